/*
 * Checks what the audit log keeps of a request and who may read it. The first tests call EntryOf,
 * RedactedSummary and DescribeChange directly with made-up requests and values. The later ones
 * send requests through a test harness and read the result back from /api/audit with the
 * director's token. Running through all of it is the rule that passwords, pins and tokens may show
 * up as changed but not with their value.
 */
#include "audit/audit_recorder.h"

#include <map>

#include <gtest/gtest.h>

#include "audit/audit_change.h"
#include "auth/account_stores.h"
#include "auth/caller.h"
#include "http/http_types.h"
#include "store/audit_log.h"
#include "support/absence_school.h"
#include "support/module_harness.h"

namespace varenda::audit {
namespace {

// The fixed remote address stands in for a client on the local network; the tests that use this
// helper do not check it.
http::TRequest Request(const char* method, const char* path, std::string body = "") {
  http::TRequest request;
  request.Method = method;
  request.Path = path;
  request.Body = std::move(body);
  request.RemoteAddress = "192.168.1.20";
  return request;
}

TEST(AuditEntryTest, WritesRefusalsAndSignInsAreRecordedAndReadsAreNot) {
  auth::TCaller director;
  director.Role = auth::TAuthRole::arAdmin;
  director.UserId = "admin";
  const auth::TCaller nobody;
  // Default-built, for requests without a signed-in account. The table below holds callers by
  // reference, so both have to live as long as it does.
  const struct {
    const char* Name;
    const char* Method;
    const char* Path;
    int Status;
    const auth::TCaller& Caller;
    const char* Kind;
  } cases[] = {
      {"a write", "POST", "/api/absences/students/save", 200, director, "write"},
      {"a write refused for its content", "POST", "/api/absences/students/save", 400, director,
       "failed"},
      {"a write that failed", "POST", "/api/groups/save", 500, director, "failed"},
      {"a read", "GET", "/api/students", 200, director, ""},
      {"a read refused", "GET", "/api/admin/teachers-accounts", 403, director, "refused"},
      {"a read without sign-in", "GET", "/api/students", 401, nobody, ""},
      {"a write without sign-in", "POST", "/api/groups/save", 401, nobody, ""},
      {"a sign-in", "POST", "/api/login", 200, director, "login"},
      {"a failed sign-in", "POST", "/api/login", 401, nobody, "login_failed"},
      {"throttled", "POST", "/api/login", 429, nobody, "throttled"},
      {"a sign-out", "POST", "/api/logout", 200, director, ""},
  };
  // An empty kind means the request is not recorded. The status matters as much as the method: the
  // same save is "write" with 200 and "failed" with 400, and a read counts only when refused with
  // 403. A 401 is left out except on /api/login, where it is a failed sign-in.
  for (const auto& c : cases) {
    http::TResponse response;
    response.Status = c.Status;
    const store::TAuditEntry entry =
        EntryOf(Request(c.Method, c.Path, R"({"username": "prof_3"})"), c.Caller, response, "at");
    EXPECT_EQ(entry.Kind, c.Kind) << c.Name;
  }
}

TEST(AuditEntryTest, SecretsAreNeverWrittenOnlyThatTheyChanged) {
  // Mixes secrets with harmless members. The 5000 letters in file_data check that bulky content is
  // replaced by its size, "(5000 bytes)", while username has to survive as it is.
  const std::string body =
      R"({"admin_password": "s3cret-A", "user_password": "s3cret-U", "pin": "4821", )"
      R"("custom_token": "eyJhIjoiYiJ9-tunnel", "password": "s3cret-P", "file_data": ")" +
      std::string(5000, 'Q') + R"(", "username": "prof_3", "id": 7})";
  const std::string summary = RedactedSummary(body);
  // Looks for fragments rather than full values, so a secret that was merely shortened would be
  // caught too. "s3cret" covers three of the passwords.
  for (const char* secret : {"s3cret", "4821", "eyJhIjoiYiJ9", "QQQQ"})
    EXPECT_EQ(summary.find(secret), std::string::npos) << secret << " in " << summary;
  EXPECT_NE(summary.find("admin_password=changed"), std::string::npos) << summary;
  EXPECT_NE(summary.find("custom_token=changed"), std::string::npos) << summary;
  EXPECT_NE(summary.find("file_data=(5000 bytes)"), std::string::npos) << summary;
  EXPECT_NE(summary.find("username=prof_3"), std::string::npos) << summary;

  http::TResponse refused;
  refused.Status = 401;
  const store::TAuditEntry failed =
      EntryOf(Request("POST", "/api/login", R"({"password": "guess-1", "username": "prof_3"})"),
              auth::TCaller(), refused, "at");
  // Nobody is signed in after a failed attempt, so the name has to come from the request body. The
  // guessed password sent with it must not.
  EXPECT_EQ(failed.Name, "prof_3");
  EXPECT_EQ(failed.Summary.find("guess-1"), std::string::npos);
}

class AuditLogTest : public ::testing::Test {
 protected:
  // Sets the harness clock to a fixed moment. The times in entries and the day filters below rest
  // on it.
  AuditLogTest() : FHarness(test::AbsenceSchool()) {
    FHarness.Clock->Set(TDateTime::FromParts(2026, 12, 15, 9, 0));
  }
  // Asks as the director, the role that may read the log. A status other than 200 marks the test
  // as failed, with the reply's text, but does not stop it.
  Json Log(const std::string& query = "") {
    const http::TResponse r = FHarness.Call("GET", "/api/audit" + query, "", FHarness.AdminToken());
    EXPECT_EQ(r.Status, 200) << r.Body;
    return ParseJson(r.Body).value_or(Json());
  }
  test::TModuleHarness FHarness;
};

TEST_F(AuditLogTest, ASheetIsFoundByItsStudentAndTheOfficeByItsRole) {
  const http::TResponse saved =
      FHarness.Call("POST", "/api/absences/students/save",
                    R"({"date": "2026-12-15", "classe": "1م1", "period": "morning", "absences": [)"
                    R"({"ideleve": 2, "nameleve": "قاسمي مصطفى", "is_absent": true}]})",
                    FHarness.UserToken());
  ASSERT_EQ(saved.Status, 200) << saved.Body;
  // A second entry that has nothing to do with student 2, so the filter below has something to
  // leave out.
  FHarness.Call("POST", "/api/login", R"({"password": "wrong-guess"})");

  const Json sheet = Log("?student=2");
  ASSERT_EQ(sheet["entries"].size(), 1u) << sheet.dump();
  EXPECT_EQ(sheet["entries"][0]["route"], "/api/absences/students/save");
  EXPECT_EQ(sheet["entries"][0]["kind"], "write");
  EXPECT_EQ(sheet["entries"][0]["account"], "user");
  EXPECT_EQ(sheet["entries"][0]["at"], "2026-12-15 09:00:00");
  EXPECT_EQ(Log("?student=3")["entries"].size(), 0u);

  const Json failed = Log("?kind=login_failed");
  // Makes sure there is an entry before index 0 is used.
  ASSERT_GE(failed["entries"].size(), 1u);
  EXPECT_EQ(failed["entries"][0].dump().find("wrong-guess"), std::string::npos);
  // Everything the "user" account did falls on the clock's day, so adding that day must not change
  // the total. Comparing two queries avoids a fixed count, which would depend on how many requests
  // the harness makes.
  EXPECT_EQ(Log("?person=user&day=2026-12-15")["total"], Log("?person=user")["total"]);
  EXPECT_EQ(Log("?day=2026-12-14")["total"], 0);
}

// Equal members, here username and same, are left out. An empty string is written as "" and a
// member that did not exist before as a dash, so the two can be told apart in obs and rank.
TEST(AuditChangeTest, AnEditIsWrittenMemberByMemberWithSecretsOnlyAsChanged) {
  const Json before = {
      {"username", "sup01"}, {"password", "2363"}, {"active", true}, {"obs", ""}, {"same", 1}};
  const Json after = {{"username", "sup01"}, {"password", "9071"}, {"active", false},
                      {"obs", "مرض"},        {"same", 1},          {"rank", "مشرف"}};
  const std::string change = DescribeChange(before, after);
  EXPECT_EQ(change, "password: changed; active: true → false; obs: \"\" → مرض; rank: — → مشرف");
  EXPECT_EQ(change.find("2363"), std::string::npos);
  EXPECT_EQ(change.find("9071"), std::string::npos);
  // Saving without a change gives an empty text, and an empty object as the state before describes
  // a new record, with a dash in front of each arrow.
  EXPECT_EQ(DescribeChange(before, before), "");
  EXPECT_EQ(DescribeChange(Json::object(), {{"id", 7}}), "id: — → 7");
}

TEST_F(AuditLogTest, EditsOfAbsencesAccountsAndSettingsKeepTheirValuesBeforeAndAfter) {
  const std::string office = FHarness.UserToken();
  ASSERT_EQ(
      FHarness
          .Call("POST", "/api/absences/students/save",
                R"({"date": "2026-12-15", "classe": "1م1", "period": "morning", "absences": [)"
                R"({"ideleve": 2, "nameleve": "قاسمي مصطفى", "is_absent": true}]})",
                office)
          .Status,
      200);
  // The id is given by the server when the sheet is saved, so it is read back before the absence
  // can be justified and deleted.
  const Json day =
      ParseJson(FHarness.Call("GET", "/api/absences/students?date=2026-12-15", "", office).Body)
          .value();
  ASSERT_EQ(day.size(), 1u) << day.dump();
  const std::string id = std::to_string(day[0]["id"].get<long long>());
  ASSERT_EQ(FHarness
                .Call("POST", "/api/absences/students/save",
                      R"({"mode": "justify", "date": "2026-12-15", "id": )" + id +
                          R"(, "justifie": true, "obs": "شهادة طبية"})",
                      office)
                .Status,
            200);
  const std::string admin = FHarness.AdminToken();
  ASSERT_EQ(
      FHarness.Call("POST", "/api/absences/students/delete", R"({"id": )" + id + "}", admin).Status,
      200);

  // The reply is not looked at. The account is then taken from the store, where at(0) throws
  // instead of reading past the end if there is none.
  FHarness.Call("GET", "/api/admin/teachers-accounts", "", admin);
  // A copy, so it still holds the password from before the save and the last loop can search the
  // log for it.
  const auth::TTeacherAccount teacher = FHarness.Teachers->Accounts().at(0);
  ASSERT_EQ(FHarness
                .Call("POST", "/api/admin/teachers-accounts/save",
                      R"({"id_prof": )" + std::to_string(teacher.IdProf) +
                          R"(, "password": "58213", "active": false})",
                      admin)
                .Status,
            200);
  ASSERT_EQ(FHarness
                .Call("POST", "/api/config",
                      R"({"print_date": true, "admin_password": "new-director-9"})", admin)
                .Status,
            200);

  const Json entries = Log("?kind=write")["entries"];
  // One entry for each of the five changes above: save, justify, delete, teacher account and
  // settings.
  ASSERT_GE(entries.size(), 5u) << entries.dump();
  // Joined by route because saving and justifying share one. The checks then do not depend on the
  // order in which the entries come back.
  std::map<std::string, std::string> changes;
  for (const Json& entry : entries)
    changes[entry["route"]] += entry["before_after"].get<std::string>();
  const std::string justified = changes["/api/absences/students/save"];
  EXPECT_NE(justified.find("obs: \"\" → شهادة طبية"), std::string::npos) << justified;
  EXPECT_NE(justified.find("justifie: "), std::string::npos) << justified;
  // A deletion is written as a change to nothing, so the entry still tells whose absence it was.
  EXPECT_NE(changes["/api/absences/students/delete"].find("ideleve: 2 → —"), std::string::npos)
      << changes["/api/absences/students/delete"];
  const std::string account = changes["/api/admin/teachers-accounts/save"];
  EXPECT_NE(account.find("password: changed"), std::string::npos) << account;
  EXPECT_NE(account.find("active: true → false"), std::string::npos) << account;
  const std::string settings = changes["/api/config"];
  EXPECT_NE(settings.find("admin_password: changed"), std::string::npos) << settings;
  // Searches the complete entries, not just the before and after text, for both new passwords and
  // the teacher's old one.
  for (const char* secret : {"58213", "new-director-9", teacher.Password.c_str()})
    EXPECT_EQ(entries.dump().find(secret), std::string::npos) << secret;
}

// Getting the token signs the teacher in, which is the entry looked for. The whole reply is
// searched for the token, as it would let its reader act as that teacher.
TEST_F(AuditLogTest, ASignInNamesWhoItOpenedTheDoorToAndNotTheirToken) {
  const std::string token = FHarness.TeacherToken();
  ASSERT_FALSE(token.empty());
  const Json logins = Log("?kind=login");
  ASSERT_GE(logins["entries"].size(), 1u);
  const Json& teacher = logins["entries"][0];
  EXPECT_EQ(teacher["role"], "teacher");
  EXPECT_FALSE(teacher["account"].get<std::string>().empty());
  EXPECT_EQ(logins.dump().find(token), std::string::npos);
}

TEST_F(AuditLogTest, OnlyTheDirectorReadsTheLogAndTheRefusalIsLogged) {
  EXPECT_EQ(FHarness.Call("GET", "/api/audit", "", FHarness.UserToken()).Status, 403);
  EXPECT_EQ(FHarness.Call("GET", "/api/audit").Status, 401);
  const Json refused = Log("?kind=refused");
  // Two requests were turned away but one entry is expected: the 403 of a known account is logged,
  // the 401 without sign-in is not.
  ASSERT_EQ(refused["entries"].size(), 1u);
  EXPECT_EQ(refused["entries"][0]["route"], "/api/audit");
  // A day in another format, an unknown kind and a student that is not a number are each answered
  // with 400, so a mistyped filter cannot pass for an empty log.
  for (const char* query : {"?day=15/12/2026", "?kind=delete", "?student=x"})
    EXPECT_EQ(
        FHarness.Call("GET", std::string("/api/audit") + query, "", FHarness.AdminToken()).Status,
        400)
        << query;
}

TEST_F(AuditLogTest, EntriesOlderThanTheRetentionAreDroppedOnceADay) {
  // Goes straight to the store, because an entry made by a request would carry the clock's time
  // and could not be old.
  store::TAuditLog& log = *FHarness.Services->AuditLog;
  std::string error;
  // With the clock at 2026-12-15, this entry of 2024-12-14 is past the retention and the next one,
  // of 2025-01-10, is still within it.
  ASSERT_TRUE(log.Record(
      {"2024-12-14 10:00:00", "admin", "admin", "", "", "POST", "/old", 200, "write", "", "", ""},
      error));
  ASSERT_TRUE(log.Record(
      {"2025-01-10 10:00:00", "admin", "admin", "", "", "POST", "/kept", 200, "write", "", "", ""},
      error));
  FHarness.Call("POST", "/api/login", R"({"password": "wrong-guess"})");  // the day's first entry
  const Json routes = Log();
  // Collects the routes in one string so that a failed check prints everything that was left in
  // the log.
  std::string seen;
  for (const Json& entry : routes["entries"])
    seen += entry["route"].get<std::string>() + " ";
  EXPECT_EQ(seen.find("/old"), std::string::npos) << seen;
  EXPECT_NE(seen.find("/kept"), std::string::npos) << seen;
}

}  // namespace
}  // namespace varenda::audit
