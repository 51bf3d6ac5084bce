/*
 * Sends absence sheets, justifications and deletes through a test harness and checks the traces
 * they leave in the JSON answers, in the absanceleve rows of the school database, and in the store
 * that holds staged records. The day list is read back after a post because it combines the
 * database rows with the records still waiting. Raw SQL run on the database file plays the other
 * program, and triggers that abort a write keep records waiting until they are dropped.
 */
#include <gtest/gtest.h>

#include <thread>

#include "store/absence_staging.h"
#include "support/absence_school.h"
#include "support/module_harness.h"

namespace varenda::school {
namespace {

using test::TModuleHarness;

// A harness whose clock says Tuesday 15 December 2026, with a teacher account to log in with.
class StudentAbsencesTest : public ::testing::Test {
 protected:
  // The clock is set before any request goes out. Sheets are dated Tuesday by default, and a
  // teacher's sheet for another day is refused with 403, so a real clock would make the teacher's
  // saves fail.
  StudentAbsencesTest() : FHarness(test::AbsenceSchool()) {
    FHarness.Clock->Set(TDateTime::FromParts(2026, 12, 15, 9, 30));
  }

  http::TResponse Post(const std::string& path, const std::string& body,
                       const std::string& token) const {
    return FHarness.Call("POST", path, body, token);
  }
  // The argument replaces the whole query string, so a caller that adds a class filter has to
  // repeat the date. A failed call is reported by EXPECT and gives an empty array, so a test
  // should check the size before it indexes the result.
  Json Day(const std::string& query = std::string("date=") + test::kTuesday) const {
    const http::TResponse r =
        FHarness.Call("GET", "/api/absences/students?" + query, "", FHarness.UserToken());
    EXPECT_EQ(r.Status, 200) << r.Body;
    return r.Status == 200 ? Json::parse(r.Body) : Json::array();
  }
  // Runs statements on the school database, as the office program would.
  void Office(const std::vector<std::string>& sql) const {
    // Goes straight to the file, past the routes and the store. A trigger made here stays in the
    // database and also stops the module's own writes until it is dropped.
    test::ExecuteSql(FHarness.SchoolDbFile(), sql);
  }
  long long RowCount(const std::string& where = "1=1") const {
    auto connection = FHarness.SchoolDb->Open();
    auto q = connection->CreateQuery();
    q->SetSQL("SELECT COUNT(*) FROM absanceleve WHERE " + where);
    q->Open();
    return q->Fields(0).AsInteger();
  }
  store::TPendingCounts Pending() const { return FHarness.Services->Staging->PendingCounts(); }

  // Marks are JSON objects already built by Mark, joined by the caller with commas. Nothing is
  // escaped, so a quote in a name or class would break the body. An empty class is sent as an
  // empty string, not left out.
  static std::string Sheet(const std::string& period, const std::string& marks,
                           const std::string& date = test::kTuesday,
                           const std::string& classe = "1م1") {
    return R"({"date": ")" + date + R"(", "classe": ")" + classe + R"(", "period": ")" + period +
           R"(", "absences": [)" + marks + "]}";
  }
  // False is not the same as leaving the pupil out: it takes back an absence recorded earlier for
  // the same period.
  static std::string Mark(int id, const std::string& name, bool absent) {
    return R"({"ideleve": )" + std::to_string(id) + R"(, "nameleve": ")" + name +
           R"(", "is_absent": )" + (absent ? "true" : "false") + "}";
  }

  TModuleHarness FHarness;
};

// The token matters in the date cases. Friday and Saturday are sent as the director, who may
// record other days, so the 400 comes from the weekend rule; Sunday is sent as a teacher to reach
// the 403. The counts after the loop cover all the refusals and must stay above the director's
// save, which does record a row.
TEST_F(StudentAbsencesTest, RequestsThatRecordNothing) {
  const std::string user = FHarness.UserToken();
  const std::string admin = FHarness.AdminToken();
  const std::string mark = Mark(1, "بن علي فاطمة", true);
  struct Case {
    std::string Body;
    std::string Token;
    int Status;
    std::string Error;
  };
  // An array is refused as an invalid body although it parses, because the save needs an object.
  // 2026-13-01 has the right shape but names no real month, and gets the same message as
  // 15/12/2026.
  const Case cases[] = {
      {"[1]", user, 400, "Invalid JSON body"},
      {R"({"classe": "1م1"})", user, 400, "Missing 'date' field"},
      {R"({"date": "2026-13-01", "classe": "1م1"})", user, 400, "Invalid date format. Use YYYY-MM-DD"},
      {R"({"date": "15/12/2026", "classe": "1م1"})", user, 400, "Invalid date format. Use YYYY-MM-DD"},
      {Sheet("morning", mark, test::kFriday), admin, 400,
       "لا يمكن تسجيل غيابات التلاميذ يومي الجمعة والسبت لعدم وجود دراسة في عطلة نهاية الأسبوع!"},
      {Sheet("morning", mark, test::kSaturday), admin, 400,
       "لا يمكن تسجيل غيابات التلاميذ يومي الجمعة والسبت لعدم وجود دراسة في عطلة نهاية الأسبوع!"},
      {Sheet("morning", mark, test::kSunday), user, 403,
       "تسجيل غيابات التلاميذ لأيام أخرى غير اليوم الحالي يتطلب صلاحية المشرف (Admin)!"},
      {Sheet("morning", mark, test::kTuesday, ""), user, 400,
       "القسم مطلوب لتسجيل غيابات القسم. لتبرير غياب واحد أرسل معرّفه مع mode = \"justify\"."},
      {Sheet("evening", mark), user, 400,
       "الفترة غير معروفة: استعمل morning (الصباح) أو afternoon (المساء) أو full (اليوم كله)."},
  };
  for (const Case& c : cases) {
    const http::TResponse r = Post("/api/absences/students/save", c.Body, c.Token);
    EXPECT_EQ(r.Status, c.Status) << c.Body << " -> " << r.Body;
    EXPECT_EQ(Json::parse(r.Body)["error"], c.Error) << c.Body;
  }
  EXPECT_EQ(Pending().Total(), 0);
  EXPECT_EQ(RowCount(), 0);
  EXPECT_EQ(Post("/api/absences/students/save", Sheet("morning", mark), "").Status, 401);
  // The director may record another day.
  EXPECT_EQ(Post("/api/absences/students/save", Sheet("morning", mark, test::kSunday), admin).Status, 200);
}

// The hours follow from the timetable of 1م1 for that Tuesday: the morning plans sessions 1 and 3,
// giving 2 hours, and the afternoon adds 4 more, giving 6. The steps build on one another, since
// each save changes the same row.
TEST_F(StudentAbsencesTest, SessionsFollowTheClassTimetable) {
  const std::string user = FHarness.UserToken();
  http::TResponse r = Post("/api/absences/students/save",
                           Sheet("morning", Mark(1, "بن علي فاطمة", true) + ", " +
                                                Mark(2, "قاسمي مصطفى", false)),
                           user);
  ASSERT_EQ(r.Status, 200) << r.Body;
  // The count is of pupils marked absent, not of marks sent: two marks, one of them false, give 1.
  EXPECT_EQ(r.Body, R"({"status":"ok","saved_count":1})");
  Json day = Day();
  ASSERT_EQ(day.size(), 1u);
  EXPECT_EQ(day[0]["s1"], true);
  EXPECT_EQ(day[0]["s2"], false);
  EXPECT_EQ(day[0]["s3"], true);
  EXPECT_EQ(day[0]["s4"], false);
  EXPECT_EQ(day[0]["hours"], 2);
  EXPECT_EQ(day[0]["classe"], "1م1");
  EXPECT_EQ(day[0]["raw_classe"], "أولى 1");
  // A record stays in the store after it has been written; synced tells a written one from one
  // that still waits.
  EXPECT_EQ(day[0]["staged"], true);
  EXPECT_EQ(day[0]["synced"], true);
  EXPECT_EQ(RowCount("n_heur = 2 AND annescolaire = '2026/2027' AND semestaire = 'الفصل الأول'"), 1);

  // The afternoon keeps the morning and adds its own planned sessions.
  ASSERT_EQ(Post("/api/absences/students/save", Sheet("afternoon", Mark(1, "بن علي فاطمة", true)), user)
                .Status,
            200);
  day = Day();
  ASSERT_EQ(day.size(), 1u);
  EXPECT_EQ(day[0]["hours"], 6);
  EXPECT_EQ(day[0]["s1"], true);
  EXPECT_EQ(day[0]["s8"], true);
  EXPECT_EQ(RowCount(), 1);

  // Un-marking the afternoon keeps the morning; un-marking the morning too removes the row and
  // its staged record.
  Post("/api/absences/students/save", Sheet("afternoon", Mark(1, "بن علي فاطمة", false)), user);
  EXPECT_EQ(Day()[0]["hours"], 2);
  r = Post("/api/absences/students/save", Sheet("morning", Mark(1, "بن علي فاطمة", false)), user);
  EXPECT_EQ(r.Body, R"({"status":"ok","saved_count":0})");
  EXPECT_TRUE(Day().empty());
  EXPECT_EQ(RowCount(), 0);
  EXPECT_TRUE(FHarness.Services->Staging->StudentsForDate(test::kTuesday).empty());

  // A class without a timetable gets every session of the period.
  Post("/api/absences/students/save", Sheet("full", Mark(3, "حداد سوسن", true), test::kTuesday, "1م2"), user);
  day = Day("date=" + std::string(test::kTuesday) + "&classe=1م2");
  ASSERT_EQ(day.size(), 1u);
  EXPECT_EQ(day[0]["hours"], 8);
}

TEST_F(StudentAbsencesTest, DayListRules) {
  Office({
      // Four sessions and nomb_abs 4, no run: one day of four hours.
      "INSERT INTO absanceleve (ideleve, nameleve, dateabsance, justifie, classe, nomb_abs, "
      "n_heur, s1, s2, s3, s4, s5, s6, s7, s8) VALUES (1, 'بن علي فاطمة', '2026-12-15', 0, 'أولى "
      "1', 4, 4, 1, 1, 1, 1, 0, 0, 0, 0)",
      "INSERT INTO absanceleve (ideleve, nameleve, dateabsance, justifie, classe, nomb_abs) VALUES "
      "(1, 'بن علي فاطمة', '2026-12-14', 0, 'أولى 1', 1)",
      // A run started on the 7th, no sessions: n_heur gives the hours.
      "INSERT INTO absanceleve (ideleve, nameleve, dateabsance, justifie, classe, nomb_abs, "
      "n_heur, date_debut_abs) VALUES (3, 'حداد سوسن', '2026-12-15 00:00:00', 1, 'أولى 2', 1, 3, "
      "'2026-12-07')",
      "INSERT INTO absanceleve (ideleve, nameleve, dateabsance, classe) VALUES (2, 'قاسمي مصطفى', "
      "'2026-12-16', 'أولى 1')",
  });
  const Json day = Day();
  ASSERT_EQ(day.size(), 2u);
  // Without a run start the day counts as 1, although nomb_abs holds 4. The 4 hours are the
  // session flags that are set, and total_abs is 2 because the pupil has rows on the 14th and the
  // 15th.
  EXPECT_EQ(day[0]["nomb_abs"], 1);
  EXPECT_EQ(day[0]["hours"], 4);
  EXPECT_EQ(day[0]["total_abs"], 2);
  EXPECT_EQ(day[0]["date"], test::kTuesday);
  // Days run from the start of the run to this row, both included: 15 - 7 + 1 = 9, although 1 is
  // stored. With no session set, the hours come from n_heur.
  EXPECT_EQ(day[1]["nomb_abs"], 9);
  EXPECT_EQ(day[1]["hours"], 3);
  EXPECT_EQ(day[1]["date_debut"], "2026-12-07");
  EXPECT_EQ(day[1]["justifie"], true);
  std::vector<std::string> keys;
  for (const auto& [key, value] : day[0].items()) keys.push_back(key);
  // The comparison includes order, so moving a field fails as well as renaming one. The fields
  // staged and synced are absent because this row did not come through the store.
  EXPECT_EQ(keys, (std::vector<std::string>{"id", "ideleve", "name", "date", "justifie", "classe",
                                            "raw_classe", "habitation", "sex", "nomb_abs", "hours",
                                            "total_abs", "s1", "s2", "s3", "s4", "s5", "s6", "s7",
                                            "s8", "date_debut", "obs"}));
  for (const char* filter : {"1م2", "أولى 2"}) {
    const Json filtered = Day(std::string("date=") + test::kTuesday + "&classe=" + filter);
    ASSERT_EQ(filtered.size(), 1u) << filter;
    EXPECT_EQ(filtered[0]["name"], "حداد سوسن");
  }
  const http::TResponse missing = FHarness.Call("GET", "/api/absences/students", "", FHarness.UserToken());
  EXPECT_EQ(missing.Status, 400);
  EXPECT_EQ(missing.Body, R"({"error":"Missing 'date' parameter"})");
}

// A delete that the database refuses is kept in the store, so the caller gets success while the
// row is still there. The test checks that waiting record, then lets a second delete of the same
// id finish the work.
TEST_F(StudentAbsencesTest, DeletingRetiresTheStagedRecord) {
  const std::string admin = FHarness.AdminToken();
  Post("/api/absences/students/save", Sheet("morning", Mark(1, "بن علي فاطمة", true)), admin);
  const long long id = Day()[0]["id"];
  struct Case {
    std::string Body;
    int Status;
  };
  const Case refused[] = {{"[]", 400}, {R"({"id": 0})", 400}, {R"({"id": "x"})", 400}};
  for (const Case& c : refused)
    EXPECT_EQ(Post("/api/absences/students/delete", c.Body, admin).Status, c.Status) << c.Body;
  EXPECT_EQ(Post("/api/absences/students/delete", R"({"id": 1})", FHarness.UserToken()).Status, 403);

  // The office program holds the database: the delete waits in the store, and the day list
  // already leaves the absence out.
  Office({"CREATE TRIGGER held BEFORE DELETE ON absanceleve BEGIN SELECT RAISE(ABORT, 'locked'); END"});
  EXPECT_EQ(Post("/api/absences/students/delete", R"({"id": )" + std::to_string(id) + "}", admin).Body,
            R"({"success":true,"status":"ok"})");
  EXPECT_TRUE(Day().empty());
  EXPECT_EQ(RowCount(), 1);
  const auto pending = FHarness.Services->Staging->PendingStudents();
  ASSERT_EQ(pending.size(), 1u);
  EXPECT_EQ(pending[0].ActionType, "delete");
  EXPECT_EQ(pending[0].AccessId, id);

  Office({"DROP TRIGGER held"});
  EXPECT_EQ(Post("/api/absences/students/delete", R"({"id": )" + std::to_string(id) + "}", admin).Status, 200);
  EXPECT_EQ(RowCount(), 0);
  // Zero waiting records shows that the repeated delete settled the first one rather than leaving
  // another beside it.
  EXPECT_EQ(Pending().Total(), 0);
  EXPECT_TRUE(Day().empty());
}

TEST_F(StudentAbsencesTest, JustificationsAreRecordsOfTheirOwn) {
  const std::string admin = FHarness.AdminToken();
  Post("/api/absences/students/save",
       Sheet("morning", Mark(1, "بن علي فاطمة", true) + ", " + Mark(2, "قاسمي مصطفى", true)), admin);
  const Json before = Day();
  ASSERT_EQ(before.size(), 2u);
  Office({"CREATE TRIGGER held BEFORE UPDATE ON absanceleve BEGIN SELECT RAISE(ABORT, 'locked'); END"});
  // A justification names its absence by id and needs no class. The Arabic word for yes is read as
  // true, and the number in the note tells the two records apart in the day list.
  for (int i = 0; i < 2; ++i) {
    const std::string body = R"({"date": ")" + std::string(test::kTuesday) + R"(", "mode": "justify", "id": )" +
                             std::to_string(before[i]["id"].get<long long>()) +
                             R"(, "justifie": "نعم", "obs": "شهادة طبية )" + std::to_string(i) + R"("})";
    EXPECT_EQ(Post("/api/absences/students/save", body, admin).Body, R"({"status":"ok","saved_count":1})");
  }
  // Both wait, each under its own absence's id, and the day list shows both.
  const auto pending = FHarness.Services->Staging->PendingStudents();
  ASSERT_EQ(pending.size(), 2u);
  EXPECT_TRUE(pending[0].JustifyOnly && pending[1].JustifyOnly);
  EXPECT_NE(pending[0].AccessId, pending[1].AccessId);
  const Json day = Day();
  EXPECT_EQ(day[0]["justifie"], true);
  EXPECT_EQ(day[0]["obs"], "شهادة طبية 0");
  EXPECT_EQ(day[1]["obs"], "شهادة طبية 1");
  EXPECT_EQ(day[0]["hours"], 2);  // the sessions are untouched

  Office({"DROP TRIGGER held"});
  const std::string none = R"({"date": ")" + std::string(test::kTuesday) + R"(", "mode": "justify", "id": 999})";
  // An id that matches no row is not answered as an error: the status is ok and the count is 0.
  EXPECT_EQ(Post("/api/absences/students/save", none, admin).Body, R"({"status":"ok","saved_count":0})");
}

// A written record does not hide what the office program changed later.
TEST_F(StudentAbsencesTest, OnlyPendingRecordsChangeTheDayList) {
  const std::string user = FHarness.UserToken();
  Post("/api/absences/students/save",
       Sheet("morning", Mark(1, "بن علي فاطمة", true) + ", " + Mark(2, "قاسمي مصطفى", true)), user);
  // Sessions 1 and 3 go and 4 comes in, while n_heur keeps its saved value of 2. The list then
  // gives 1 hour, so the session flags win over n_heur.
  Office({"UPDATE absanceleve SET s1 = 0, s3 = 0, s4 = 1, justifie = 1 WHERE ideleve = 1",
          "DELETE FROM absanceleve WHERE ideleve = 2"});
  const Json day = Day();
  ASSERT_EQ(day.size(), 1u);
  EXPECT_EQ(day[0]["hours"], 1);
  EXPECT_EQ(day[0]["s4"], true);
  EXPECT_EQ(day[0]["justifie"], true);
  EXPECT_EQ(day[0]["synced"], true);
}

// The year set in ecole wins; with no row there it is worked out from the date. 2030/2031 cannot
// come from a 2026 date, so it shows which source was used. March 2027 still belongs to the year
// begun in 2026, hence 2026/2027, and falls in the second term.
TEST_F(StudentAbsencesTest, SchoolYearComesFromTheSchoolOrTheDate) {
  const std::string admin = FHarness.AdminToken();
  Post("/api/absences/students/save", Sheet("morning", Mark(1, "بن علي فاطمة", true)), admin);
  Office({"INSERT INTO ecole VALUES ('م', '2030/2031')"});
  Post("/api/absences/students/save", Sheet("morning", Mark(2, "قاسمي مصطفى", true)), admin);
  // The clock moves along with the sheet's date, so that sheet is again for the current day,
  // another Tuesday.
  FHarness.Clock->Set(TDateTime::FromParts(2027, 3, 9));
  Office({"DELETE FROM ecole"});
  Post("/api/absences/students/save", Sheet("morning", Mark(2, "قاسمي مصطفى", true), "2027-03-09"), admin);
  EXPECT_EQ(RowCount("ideleve = 1 AND annescolaire = '2026/2027' AND semestaire = 'الفصل الأول'"), 1);
  EXPECT_EQ(RowCount("ideleve = 2 AND annescolaire = '2030/2031'"), 1);
  EXPECT_EQ(RowCount("ideleve = 2 AND annescolaire = '2026/2027' AND semestaire = 'الفصل الثاني'"), 1);
}

TEST_F(StudentAbsencesTest, MonthAndNotices) {
  std::vector<std::string> rows;
  // A run from the 2nd to the 12th (eleven days), rows on each school day.
  for (int d : {2, 3, 6, 7, 8, 9, 10, 12}) {
    rows.push_back("INSERT INTO absanceleve (ideleve, nameleve, dateabsance, classe, nomb_abs, "
                   "date_debut_abs) VALUES (1, 'بن علي فاطمة', '2026-11-" +
                   std::string(d < 10 ? "0" : "") + std::to_string(d) + "', 'أولى 1', 1, '2026-11-02')");
  }
  rows.push_back("INSERT INTO absanceleve (ideleve, nameleve, dateabsance, classe, nomb_abs) VALUES "
                 "(2, 'قاسمي مصطفى', '2026-11-04', 'أولى 1', 2)");
  Office(rows);
  const http::TResponse notices =
      FHarness.Call("GET", "/api/absences/students/notices", "", FHarness.UserToken());
  ASSERT_EQ(notices.Status, 200) << notices.Body;
  const Json list = Json::parse(notices.Body);
  ASSERT_EQ(list.size(), 1u);
  // Counted from the start of the run to its last row, both included: 12 - 2 + 1 = 11, although it
  // has 8 rows. total_year_abs gives those 8.
  EXPECT_EQ(list[0]["consecutive_days"], 11);
  EXPECT_EQ(list[0]["notice_code"], "notice2");
  EXPECT_EQ(list[0]["notice_title"], "إشعار 2");
  EXPECT_EQ(list[0]["total_year_abs"], 8);
  EXPECT_EQ(list[0]["date_absence"], "2026-11-12");
  EXPECT_EQ(list[0]["matricule"], "M1");
  EXPECT_EQ(list[0]["birth_date"], "2012-05-01");
  EXPECT_EQ(list[0]["adresse"], "وهران");

  const http::TResponse month =
      FHarness.Call("GET", "/api/absences/students/monthly?year=2026&month=11", "", FHarness.UserToken());
  ASSERT_EQ(month.Status, 200) << month.Body;
  const Json rowsOfMonth = Json::parse(month.Body);
  ASSERT_EQ(rowsOfMonth.size(), 9u);
  EXPECT_EQ(rowsOfMonth[0]["date"], "2026-11-02");
  EXPECT_EQ(rowsOfMonth[0]["classe"], "1م1");
  EXPECT_EQ(FHarness.Call("GET", "/api/absences/students/monthly?year=2026", "", FHarness.UserToken()).Status,
            400);
}

TEST_F(StudentAbsencesTest, SampleRowsAreForTheDirectorAndWriteFalse) {
  EXPECT_EQ(Post("/api/mock-absence", "", FHarness.UserToken()).Status, 403);
  const http::TResponse r = Post("/api/mock-absence", "", FHarness.AdminToken());
  ASSERT_EQ(r.Status, 200) << r.Body;
  EXPECT_EQ(Json::parse(r.Body)["student"], "بن علي فاطمة");
  EXPECT_EQ(Json::parse(r.Body)["teacher"], "بوعلام كريم");
  // In SQL a null does not equal 0, so this row is found only if justifie was written as 0 and not
  // left empty.
  EXPECT_EQ(RowCount("justifie = 0 AND dateabsance = '2026-12-15' AND annescolaire = '2026/2027'"), 1);
}

// Saves of two classes at once both land; the store serialises them.
TEST_F(StudentAbsencesTest, TwoSheetsAtOnce) {
  const std::string user = FHarness.UserToken();
  // Neither thread looks at its response; the counts after the join are the check. Reading them
  // before the join would race with the other save.
  std::thread other([&] {
    Post("/api/absences/students/save", Sheet("full", Mark(3, "حداد سوسن", true), test::kTuesday, "1م2"), user);
  });
  Post("/api/absences/students/save",
       Sheet("full", Mark(1, "بن علي فاطمة", true) + ", " + Mark(2, "قاسمي مصطفى", true)), user);
  other.join();
  EXPECT_EQ(RowCount(), 3);
  EXPECT_EQ(Pending().Total(), 0);
}

}  // namespace
}  // namespace varenda::school
