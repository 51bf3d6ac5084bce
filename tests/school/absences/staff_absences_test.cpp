/*
 * Runs the absence routes for teachers and supervisors against a school database built for each
 * test from SQL statements. A request goes through the harness with the token of one role, and its
 * effect is read back through the listing routes or by counting rows in the school tables. Two
 * questions run through the tests: which role may do what, and whether a change reached the school
 * table or waits in staging. The derived fixtures add or replace a table before the harness is
 * built, to cover other table layouts.
 */
#include <gtest/gtest.h>

#include "auth/account_stores.h"
#include "school/absences/absence_rules.h"
#include "store/absence_staging.h"
#include "support/absence_school.h"
#include "support/module_harness.h"

namespace varenda::school {
namespace {

using test::TModuleHarness;

// extra runs last, so a derived fixture can drop or add tables once the standard ones exist. One
// of the two staff rows has an empty post, which the supervisor test needs to see a stored post
// kept.
std::vector<std::string> StaffSchool(std::vector<std::string> extra = {}) {
  std::vector<std::string> sql = test::AbsenceSchool();
  sql.insert(sql.end(), {
      "INSERT INTO tbl_travail VALUES ('داودي', 'سمير', 'مشرف التربية')",
      "INSERT INTO tbl_travail VALUES ('رحال', 'هدى', '')",
  });
  sql.insert(sql.end(), extra.begin(), extra.end());
  return sql;
}

class StaffAbsencesTest : public ::testing::Test {
 protected:
  // The statements come in as a parameter because the tables must be in place when FHarness is
  // built; the body of a derived constructor would run too late.
  explicit StaffAbsencesTest(std::vector<std::string> sql = StaffSchool()) : FHarness(std::move(sql)) {
    FHarness.Clock->Set(TDateTime::FromParts(2026, 12, 15, 9, 30));
  }

  http::TResponse Call(const std::string& method, const std::string& path, const std::string& body,
                       const std::string& token) const {
    return FHarness.Call(method, path, body, token);
  }
  Json GetOk(const std::string& path, const std::string& token) const {
    const http::TResponse r = Call("GET", path, "", token);
    EXPECT_EQ(r.Status, 200) << path << " " << r.Body;
    return r.Status == 200 ? Json::parse(r.Body) : Json();
  }
  void Office(const std::vector<std::string>& sql) const { test::ExecuteSql(FHarness.SchoolDbFile(), sql); }
  long long Count(const std::string& table, const std::string& where = "1=1") const {
    auto connection = FHarness.SchoolDb->Open();
    auto q = connection->CreateQuery();
    q->SetSQL("SELECT COUNT(*) FROM " + table + " WHERE " + where);
    q->Open();
    return q->Fields(0).AsInteger();
  }
  // The accounts are listed through the admin route first and the answer is dropped: the call is
  // there so that Accounts() has an entry for at(0). Only the part of the password after the first
  // hyphen is sent, so "ab-1234" logs in with 1234. Without a hyphen, npos + 1 wraps to 0 and the
  // whole password goes.
  std::string TeacherToken() const {
    Call("GET", "/api/admin/teachers-accounts", "", FHarness.AdminToken());
    const auth::TTeacherAccount teacher = FHarness.Teachers->Accounts().at(0);
    const std::string pin = teacher.Password.substr(teacher.Password.find('-') + 1);
    return Json::parse(Call("POST", "/api/login", R"({"password": ")" + pin + R"("})", "").Body)["token"];
  }
  std::string SupervisorToken() const {
    Call("GET", "/api/admin/supervisors-accounts", "", FHarness.AdminToken());
    const std::string pin = FHarness.Supervisors->Accounts().at(0).Password;
    return Json::parse(Call("POST", "/api/login", R"({"password": ")" + pin + R"("})", "").Body)["token"];
  }
  // extra must hold at least one member and no closing comma, since the fixed part already ends in
  // a comma and the brace follows at once.
  static std::string Teacher(const std::string& extra) {
    return R"({"date": "2026-12-15", "id_prof": 4, "name": "بوعلام كريم", "subject": "الرياضيات", )" + extra + "}";
  }

  TModuleHarness FHarness;
};

TEST_F(StaffAbsencesTest, TeachersDoNotReadTheStaffsAbsences) {
  const std::string teacher = TeacherToken();
  for (const char* path : {"/api/absences/teachers?date=2026-12-15", "/api/absences/teachers/monthly?year=2026&month=12"}) {
    const http::TResponse r = Call("GET", path, "", teacher);
    EXPECT_EQ(r.Status, 403) << path;
    EXPECT_EQ(Json::parse(r.Body)["error"], "غير مصرح للأساتذة بالاطلاع على غيابات الطاقم التربوي");
  }
  EXPECT_EQ(Call("GET", "/api/absences/teachers/months", "", teacher).Status, 200);
  GetOk("/api/absences/teachers?date=2026-12-15", SupervisorToken());
}

TEST_F(StaffAbsencesTest, TeacherAbsenceRecordingRules) {
  const std::string user = FHarness.UserToken();
  const std::string admin = FHarness.AdminToken();
  struct Case {
    std::string Body;
    std::string Token;
    int Status;
  };
  // The Friday is refused with 400 even to the admin token, because the day itself is wrong. The
  // day before gets 403, because there it is the user's right that is lacking.
  const Case refused[] = {
      {"[]", user, 400},
      {R"({"date": "15-12-2026"})", user, 400},
      {R"({"date": "2026-12-18", "name": "س"})", admin, 400},
      {R"({"date": "2026-12-14", "name": "س"})", user, 403},
  };
  for (const Case& c : refused)
    EXPECT_EQ(Call("POST", "/api/absences/teachers/save", c.Body, c.Token).Status, c.Status) << c.Body;

  // Slots as an array of twelve: the first eleven count.
  const std::string slots = R"("slots": ["1م1", "1م1", "", "1م2", "", "", "", "", "", "", "", "1م3"], "obs": "مرض")";
  http::TResponse r = Call("POST", "/api/absences/teachers/save", Teacher(slots), user);
  ASSERT_EQ(r.Status, 200) << r.Body;
  Json day = GetOk("/api/absences/teachers?date=2026-12-15", user);
  ASSERT_EQ(day.size(), 1u);
  // Slots 1, 2 and 4 are filled among the first eleven, which makes three hours; the twelfth would
  // have made four. The class that fills two slots appears once in classes.
  EXPECT_EQ(day[0]["hours"], 3);
  EXPECT_EQ(day[0]["classes"], "1م1 - 1م2");
  EXPECT_EQ(day[0]["id_prof"], 4);
  EXPECT_EQ(day[0]["obs"], "مرض");
  EXPECT_EQ(day[0]["synced"], true);
  std::vector<std::string> keys;
  for (const auto& [key, value] : day[0].items()) keys.push_back(key);
  // The order of the members is checked, not just their presence, so Json has to keep them as they
  // were sent. The row needs at least twelve members, or begin() + 12 would run past the end.
  EXPECT_EQ(std::vector<std::string>(keys.begin(), keys.begin() + 12),
            (std::vector<std::string>{"id", "id_prof", "name", "date", "justified", "justified_bool",
                                      "subject", "cause", "slots", "hours", "classes", "obs"}));

  // One absence per teacher and day; correcting the row itself is accepted.
  r = Call("POST", "/api/absences/teachers/save", Teacher(R"("slots": {"s1": "1م1"})"), user);
  EXPECT_EQ(r.Status, 400);
  EXPECT_EQ(Json::parse(r.Body)["error"],
            "تم تسجيل غياب هذا الأستاذ مسبقاً في هذا التاريخ! لا يمكن تسجيل نفس الأستاذ مرتين في نفس اليوم.");
  const long long id = day[0]["id"];
  // A correction names the row: an edit, the director's alone, like a delete.
  EXPECT_EQ(Call("POST", "/api/absences/teachers/save",
                 Teacher(R"("id": )" + std::to_string(id) + R"(, "justified": "نعم", "s2": "1م2")"), user)
                .Status,
            403);
  EXPECT_EQ(Count("absancProf", "justifie = 1 AND s2 = '1م2' AND s1 = ''"), 0);
  EXPECT_EQ(Call("POST", "/api/absences/teachers/save",
                 Teacher(R"("id": )" + std::to_string(id) + R"(, "justified": "نعم", "s2": "1م2")"),
                 FHarness.AdminToken())
                .Status,
            200);
  // s1 held 1م1 from the first save and the correction does not name it, so it is cleared rather
  // than kept. The word نعم is stored as justified.
  EXPECT_EQ(Count("absancProf", "justifie = 1 AND s2 = '1م2' AND s1 = ''"), 1);
  // Without a teacher id, the name alone matches; an empty name matches nothing.
  EXPECT_EQ(Call("POST", "/api/absences/teachers/save",
                 R"({"date": "2026-12-15", "name": "بوعلام كريم"})", user).Status, 400);
  EXPECT_EQ(Call("POST", "/api/absences/teachers/save", R"({"date": "2026-12-15", "name": ""})", user).Status, 200);
  EXPECT_EQ(Call("POST", "/api/absences/teachers/save", R"({"date": "2026-12-15", "name": ""})", user).Status, 200);

  // The GET forms work as the POST ones.
  EXPECT_EQ(Call("GET", "/api/absences/teachers/delete", R"({"id": )" + std::to_string(id) + "}", user).Status, 403);
  EXPECT_EQ(Call("GET", "/api/absences/teachers/delete", R"({"id": )" + std::to_string(id) + "}", admin).Status, 200);
  EXPECT_EQ(Count("absancProf", "id = " + std::to_string(id)), 0);
  // An id of 0 is an error here, whereas the supervisors' delete route answers it with success and
  // removes nothing.
  EXPECT_EQ(Call("POST", "/api/absences/teachers/delete", R"({"id": 0})", admin).Status, 400);

  const Json months = GetOk("/api/absences/teachers/months", user);
  ASSERT_EQ(months.size(), 1u);
  EXPECT_EQ(months[0], Json({{"year", 2026}, {"month", 12}}));
  const Json month = GetOk("/api/absences/teachers/monthly?year=2026&month=12", user);
  // The two rows saved with an empty name are left; the one for بوعلام كريم was deleted above.
  EXPECT_EQ(month.size(), 2u);
  const http::TResponse notANumber = Call("GET", "/api/absences/teachers/monthly?year=x&month=12", "", user);
  EXPECT_EQ(notANumber.Status, 400);
  EXPECT_EQ(Json::parse(notANumber.Body)["error"], "'x' is not a valid integer value");
}

// A pending change of a teacher's justification shows on the listed absence.
TEST_F(StaffAbsencesTest, PendingTeacherChangesShowOnTheList) {
  const std::string user = FHarness.UserToken();
  Call("POST", "/api/absences/teachers/save", Teacher(R"("s1": "1م1")"), user);
  const long long id = GetOk("/api/absences/teachers?date=2026-12-15", user)[0]["id"];
  // The trigger makes updates of absancProf fail while inserts and reads still work, so the
  // correction cannot reach the school table and has to wait in staging. The save before it has
  // already put a real row there to correct.
  Office({"CREATE TRIGGER held BEFORE UPDATE ON absancProf BEGIN SELECT RAISE(ABORT, 'locked'); END"});
  EXPECT_EQ(Call("POST", "/api/absences/teachers/save",
                 Teacher(R"("id": )" + std::to_string(id) + R"(, "justified": true, "s1": "1م1", "obs": "تكوين")"),
                 FHarness.AdminToken())
                .Status,
            200);
  // The row in the table still has its old values. The list lays the pending change over it, and
  // staged and synced show that it has not been written yet.
  const Json day = GetOk("/api/absences/teachers?date=2026-12-15", user);
  ASSERT_EQ(day.size(), 1u);
  EXPECT_EQ(day[0]["justified_bool"], true);
  EXPECT_EQ(day[0]["justified"], "True");
  EXPECT_EQ(day[0]["justifie"], true);
  EXPECT_EQ(day[0]["obs"], "تكوين");
  EXPECT_EQ(day[0]["staged"], true);
  EXPECT_EQ(day[0]["synced"], false);
}

TEST_F(StaffAbsencesTest, SupervisorAbsences) {
  const std::string user = FHarness.UserToken();
  // The first call makes the table.
  EXPECT_TRUE(GetOk("/api/absences/supervisors?date=2026-12-15", user).empty());
  // The count would fail on a table that does not exist, so it also proves that the table was
  // made.
  EXPECT_EQ(Count("tbl_abs_mochref"), 0);
  EXPECT_EQ(Call("POST", "/api/absences/supervisors/save",
                 R"({"name_mochref": "داودي سمير", "abs_sabah": true, "abs_soir": "true", "cause": "مرض", "la_date": "2026-12-15", "travail": "قديم"})",
                 user)
                .Status,
            200);
  Call("GET", "/api/absences/supervisors/save",
       R"({"name_mochref": "رحال هدى", "abs_soir": true, "la_date": "2026-12-15", "travail": "مخزنة"})", user);
  const Json day = GetOk("/api/absences/supervisors?date=2026-12-15", user);
  ASSERT_EQ(day.size(), 2u);
  EXPECT_EQ(day[0]["abs_sabah"], true);
  EXPECT_EQ(day[0]["abs_soir"], false);  // only the JSON literal true counts
  EXPECT_EQ(day[0]["travail"], "مشرف التربية");  // the staff table's post wins
  EXPECT_EQ(day[1]["travail"], "مخزنة");          // an empty post there keeps the stored one
  EXPECT_EQ(day[0]["synced"], true);
  const Json month = GetOk("/api/absences/supervisors/monthly?year=2026&month=12", user);
  EXPECT_EQ(month.size(), 2u);
  EXPECT_EQ(Call("POST", "/api/absences/supervisors/delete", R"({"id": 0})", user).Body,
            R"({"success":true,"status":"ok"})");
  EXPECT_EQ(Count("tbl_abs_mochref"), 2);
  // An ordinary user may delete a supervisor's absence, unlike a teacher's, which takes the
  // director.
  Call("POST", "/api/absences/supervisors/delete", R"({"id": )" + day[1]["id"].dump() + "}", user);
  EXPECT_EQ(Count("tbl_abs_mochref"), 1);
}

// A supervisor whose account has lost the right to manage absences reads them but records and
// deletes none; the school database is left as it was.
TEST_F(StaffAbsencesTest, ASupervisorWithoutTheAbsenceRightRecordsNothing) {
  const std::string supervisor = SupervisorToken();
  // Recorded while the account still has the right. This shows that the same account could save
  // before the change, and it gives the delete case below a real row.
  ASSERT_EQ(Call("POST", "/api/absences/supervisors/save",
                 R"({"name_mochref": "رحال هدى", "abs_sabah": true, "la_date": "2026-12-15"})", supervisor)
                .Status,
            200);
  const long long id = GetOk("/api/absences/supervisors?date=2026-12-15", supervisor)[0]["id"];
  const auth::TSupervisorAccount held = FHarness.Supervisors->Accounts().at(0);
  // The id, username and password go back as they were, so the account stays the same one and
  // can_manage_absences is what the test changes.
  const Json account = {{"id", held.Id},         {"username", held.Username}, {"password", held.Password},
                        {"active", true},        {"can_manage_absences", false}};
  ASSERT_EQ(Call("POST", "/api/admin/supervisors-accounts/save", account.dump(), FHarness.AdminToken()).Status, 200);

  struct Case {
    const char* Method;
    const char* Path;
    std::string Body;
  };
  const Case cases[] = {
      {"POST", "/api/absences/supervisors/save", R"({"name_mochref": "داودي سمير", "abs_soir": true, "la_date": "2026-12-15"})"},
      {"GET", "/api/absences/supervisors/save", R"({"name_mochref": "داودي سمير", "abs_soir": true, "la_date": "2026-12-15"})"},
      {"POST", "/api/absences/supervisors/delete", R"({"id": )" + std::to_string(id) + "}"},
      {"POST", "/api/absences/teachers/save", Teacher(R"("matin": true)")},
      {"POST", "/api/absences/students/save", R"({"date": "2026-12-15", "absences": []})"},
  };
  // The token dates from before the change, so the right has to be looked up when a request comes
  // in, not fixed at login.
  for (const Case& c : cases) {
    const http::TResponse r = Call(c.Method, c.Path, c.Body, supervisor);
    EXPECT_EQ(r.Status, 403) << c.Method << " " << c.Path << " " << r.Body;
    EXPECT_EQ(ParseJson(r.Body).value_or(Json())["error"], kNoAbsenceRight) << r.Body;
  }
  // This is still the row from the start: neither save added one, and the delete was refused
  // before it acted.
  EXPECT_EQ(Count("tbl_abs_mochref"), 1);
  EXPECT_EQ(Count("absancProf"), 0);
  EXPECT_EQ(GetOk("/api/absences/supervisors?date=2026-12-15", supervisor).size(), 1u);
}

// This table has no travail column. It exists before the first request, so the routes find it
// instead of making their own.
class OlderSupervisorTable : public StaffAbsencesTest {
 protected:
  OlderSupervisorTable()
      : StaffAbsencesTest(StaffSchool({"CREATE TABLE tbl_abs_mochref (id INTEGER PRIMARY KEY "
                                       "AUTOINCREMENT, name_mochref TEXT(150), abs_sabah BIT, abs_soir "
                                       "BIT, cause TEXT(255), la_date DATETIME)"})) {}
};

TEST_F(OlderSupervisorTable, GainsThePostColumn) {
  const std::string user = FHarness.UserToken();
  EXPECT_EQ(Call("POST", "/api/absences/supervisors/save",
                 R"({"name_mochref": "س", "abs_sabah": true, "la_date": "2026-12-15", "travail": "مساعد"})", user)
                .Status,
            200);
  EXPECT_EQ(Count("tbl_abs_mochref", "travail = 'مساعد'"), 1);
}

class OtherTeacherKey : public StaffAbsencesTest {
 protected:
  // An absancProf whose first column is not named id, and which has no codprof nor d_abs2.
  OtherTeacherKey()
      : StaffAbsencesTest(StaffSchool({"DROP TABLE absancProf",
                                       "CREATE TABLE absancProf (num INTEGER PRIMARY KEY AUTOINCREMENT, "
                                       "namprof TEXT(100), dateabsance DATETIME, justifie BIT, tmodule "
                                       "TEXT(50), cause TEXT(100), s1 TEXT(20), s2 TEXT(20), s3 TEXT(20), "
                                       "s4 TEXT(20), s5 TEXT(20), s6 TEXT(20), s7 TEXT(20), s8 TEXT(20), "
                                       "s9 TEXT(20), s10 TEXT(20), s11 TEXT(20))"})) {}
};

TEST_F(OtherTeacherKey, SavesCorrectsAndDeletesByTheFirstColumn) {
  const std::string admin = FHarness.AdminToken();
  ASSERT_EQ(Call("POST", "/api/absences/teachers/save", Teacher(R"("s1": "1م1")"), admin).Status, 200);
  // Nothing pending means that the row went into the table itself, although it lacks codprof and
  // d_abs2.
  EXPECT_EQ(FHarness.Services->Staging->PendingCounts().Teachers, 0);
  const Json day = GetOk("/api/absences/teachers?date=2026-12-15", admin);
  ASSERT_EQ(day.size(), 1u);
  const long long id = day[0]["id"];
  EXPECT_GT(id, 0);
  // Teacher() sends id_prof 4, but without a codprof column the list gives 0.
  EXPECT_EQ(day[0]["id_prof"], 0);
  // The listed id is the value of num, so the correction and the delete must both find the row by
  // that column.
  EXPECT_EQ(Call("POST", "/api/absences/teachers/save", Teacher(R"("id": )" + std::to_string(id) + R"(, "s2": "1م2")"), admin).Status, 200);
  EXPECT_EQ(Count("absancProf", "num = " + std::to_string(id) + " AND s2 = '1م2'"), 1);
  EXPECT_EQ(Call("POST", "/api/absences/teachers/delete", R"({"id": )" + std::to_string(id) + "}", admin).Status, 200);
  EXPECT_EQ(Count("absancProf"), 0);
}

}  // namespace
}  // namespace varenda::school
