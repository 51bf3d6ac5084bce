/*
 * Drives the settings route through a module harness and checks the places where a change can
 * show: the answer, the settings held in memory and the settings file. Each test that talks to the
 * route builds a fresh harness and takes a token for a role first, since the token decides between
 * 200, 401 and 403. Refused and unsaved changes are judged against a copy of the settings taken
 * before the request. The last test needs no harness and compares folder spellings directly.
 */
#include "system/settings_routes.h"

#include <gtest/gtest.h>

#include "gates/demo_harness.h"
#include "support/module_harness.h"

namespace varenda::system {
namespace {

using test::TModuleHarness;

// A body that does not parse fails the test without ending it. The empty object returned then lets
// lookups with a default, such as `value("error", "")`, go on.
Json BodyOf(const http::TResponse& response) {
  const std::optional<Json> body = ParseJson(response.Body);
  EXPECT_TRUE(body) << response.Body;
  return body.value_or(Json::object());
}

TEST(SettingsRoutesTest, ReadsTheSettingsInTheirOrderForEveryRoleAndChangesThemForTheDirector) {
  test::TDemoHarness demo;
  TModuleHarness& harness = *demo;
  const http::TResponse read = harness.Call("GET", "/api/config", "", harness.TeacherToken());
  ASSERT_EQ(read.Status, 200) << read.Body;
  std::vector<std::string> keys;
  const Json body = BodyOf(read);
  // The comparison covers order as well as names, so both the answer and the parsed object must
  // keep the order of insertion. Sorted keys would put "db_dir" before "success".
  for (const auto& [key, value] : body.items())
    keys.push_back(key);
  EXPECT_EQ(keys, (std::vector<std::string>{
                      "success", "db_dir", "port", "print_date", "show_supervisor", "show_advisor",
                      "show_studies", "show_director", "use_print_date", "topbar_show_registration",
                      "topbar_show_transfers", "topbar_show_supervisor", "topbar_show_teacher",
                      "topbar_show_date"}));
  // Searches the raw text, so a secret is found whether it stands in a key, a value or a nested
  // object.
  for (const std::string& secret : {"password", "4739", "vexil", "token"})
    EXPECT_EQ(read.Body.find(secret), std::string::npos) << secret;

  // An empty object is a valid change for the director, so these two statuses come from the caller
  // alone: signed in with the wrong role gives 403, no token gives 401.
  EXPECT_EQ(harness.Call("POST", "/api/config", "{}", harness.UserToken()).Status, 403);
  EXPECT_EQ(harness.Call("POST", "/api/config", "{}").Status, 401);
}

TEST(SettingsRoutesTest, FlagsAndTextsAreStoredAsTheDashboardSendsThem) {
  TModuleHarness harness;
  const std::string token = harness.AdminToken();
  // Flags arrive as booleans, numbers or text. The text "True" counts as true whatever its
  // capitals, while "yes" and 0 both end as false.
  const http::TResponse r =
      harness.Call("POST", "/api/config",
                   R"({"show_director": "True", "show_advisor": false, "topbar_show_date": "yes",
          "use_print_date": 0, "print_date": "  12/12/2026 ", "calendar_fetch_mode": " web "})",
                   token);
  ASSERT_EQ(r.Status, 200) << r.Body;
  const config::TServerSettings s = harness.Config->Settings();
  EXPECT_TRUE(s.ShowDirector);
  EXPECT_FALSE(s.ShowAdvisor);
  EXPECT_FALSE(s.TopbarShowDate);
  EXPECT_FALSE(s.UsePrintDate);
  EXPECT_EQ(s.PrintDate, "  12/12/2026 ");  // as given
  // Unlike the print date, this text loses its outer spaces before it is stored.
  EXPECT_EQ(s.CalendarFetchMode, "web");
  const Json body = BodyOf(r);
  EXPECT_EQ(body["calendar_fetch_mode"], "web");
  // The answer to a change does not repeat the whole settings object: the port was not sent, and
  // it is absent here.
  EXPECT_FALSE(body.contains("port"));
  // Saved to the file, not only held in memory.
  config::TServerConfig reread(harness.Config->ConfigPath());
  reread.Load();
  EXPECT_FALSE(reread.Settings().ShowAdvisor);
}

TEST(SettingsRoutesTest, ARefusedChangeChangesNothing) {
  test::TDemoHarness demo;
  TModuleHarness& harness = *demo;
  const std::string token = harness.AdminToken();
  // The teacher's token is requested first and its value dropped; the account list is read after
  // that, with at(0), which throws on an empty list.
  const std::string teacherPassword = [&] {
    harness.TeacherToken();
    return harness.Teachers->Accounts().at(0).Password;
  }();
  const int port = harness.Config->Settings().Port;
  // Several bodies put a refused field beside acceptable ones, so a handler that applied fields
  // one by one would leave a trace. "same1" against "SAME1" shows that the two office passwords
  // are compared without regard to case.
  const struct {
    const char* Name;
    std::string Body;
    int Status;
    std::string ErrorStart;
  } cases[] = {
      {"not an object", "[1, 2]", 400, "Invalid JSON"},
      {"not JSON", "{\"show_director\":", 400, "Invalid JSON"},
      {"a folder that does not open",
       R"({"db_dir": "/no/such/folder", "admin_password": "new-one", "show_director": false})", 400,
       kFolderTestFailed},
      {"another port", R"({"port": )" + std::to_string(port + 1) + R"(, "show_director": false})",
       400, kPortNotHere},
      {"the two office passwords alike", R"({"admin_password": "same1", "user_password": "SAME1"})",
       409, kSamePasswords},
      {"the director's password is the counsellor's", R"({"admin_password": "4739"})", 409,
       kSamePasswords},
      {"a teacher's password", R"({"user_password": ")" + teacherPassword + R"("})", 409,
       auth::kSecretTaken},
  };
  // Taken once for the whole loop: every case must leave the settings as they were, so each one
  // also starts from this state.
  const config::TServerSettings before = harness.Config->Settings();
  for (const auto& c : cases) {
    const http::TResponse r = harness.Call("POST", "/api/config", c.Body, token);
    EXPECT_EQ(r.Status, c.Status) << c.Name << ": " << r.Body;
    // rfind with position 0 can match at the very start only, which makes this a prefix test; the
    // message may go on after it.
    EXPECT_EQ(BodyOf(r).value("error", "").rfind(c.ErrorStart, 0), 0u) << c.Name << ": " << r.Body;
    // Comparing the serialized forms covers all that Serialize writes, without naming each field
    // here.
    EXPECT_EQ(config::TServerConfig::Serialize(harness.Config->Settings()),
              config::TServerConfig::Serialize(before))
        << c.Name;
  }
  // The same port may come back with the rest of a settings object read earlier.
  EXPECT_EQ(harness.Call("POST", "/api/config", R"({"port": )" + std::to_string(port) + "}", token)
                .Status,
            200);
}

TEST(SettingsRoutesTest, AChangeThatCannotBeSavedIsNotKept) {
  TModuleHarness harness;
  const std::string token = harness.AdminToken();
  // A folder where the file should be: the file cannot be written over it.
  std::filesystem::remove(harness.Config->ConfigPath());
  std::filesystem::create_directory(harness.Config->ConfigPath());
  const config::TServerSettings before = harness.Config->Settings();
  // The change itself is valid, so the 500 comes from the write, and the value in memory must be
  // the earlier one again.
  const http::TResponse r = harness.Call("POST", "/api/config", R"({"show_director": false})", token);
  EXPECT_EQ(r.Status, 500) << r.Body;
  EXPECT_EQ(BodyOf(r).value("error", "").rfind(kSettingsNotSaved, 0), 0u) << r.Body;
  EXPECT_EQ(harness.Config->Settings().ShowDirector, before.ShowDirector);
  // The tunnel's settings live in the same object and file, so this route has to undo its change
  // as well.
  const http::TResponse tunnel =
      harness.Call("POST", "/api/tunnel/save", R"({"custom_domain": "x.dz"})", token);
  EXPECT_EQ(tunnel.Status, 500) << tunnel.Body;
  EXPECT_EQ(harness.Config->Settings().TunnelCustomDomain, before.TunnelCustomDomain);
}

TEST(SettingsRoutesTest, ANewOfficePasswordEndsTheOldTokensAndOpensTheOffice) {
  TModuleHarness harness;
  const std::string admin = harness.AdminToken();
  const std::string user = harness.UserToken();
  // A swap of the two passwords is one change, not a clash.
  ASSERT_EQ(harness
                .Call("POST", "/api/config",
                      R"({"admin_password": " 4739 ", "user_password": "vexil"})", admin)
                .Status,
            200);
  // Both passwords changed, so the tokens of both roles end, including the one that made the
  // change.
  EXPECT_EQ(harness.Call("GET", "/api/config", "", admin).Status, 401);
  EXPECT_EQ(harness.Call("GET", "/api/config", "", user).Status, 401);
  EXPECT_EQ(harness.Config->Settings().AdminPassword, "4739");  // trimmed

  const std::string newAdmin = harness.LoginWith("4739");
  ASSERT_FALSE(newAdmin.empty());
  // This password belonged to the other role before the swap. The 200 shows that it now opens the
  // director's role, since the other role would get 403.
  EXPECT_EQ(harness.Call("POST", "/api/config", "{}", newAdmin).Status, 200);
  // An empty password keeps the one in force.
  ASSERT_EQ(harness.Call("POST", "/api/config", R"({"admin_password": "  "})", newAdmin).Status,
            200);
  EXPECT_EQ(harness.Config->Settings().AdminPassword, "4739");
  // Nothing changed in the password, so the token issued for it stays valid.
  EXPECT_EQ(harness.Call("POST", "/api/config", "{}", newAdmin).Status, 200);
}

TEST(SettingsRoutesTest, ANewDatabaseFolderIsTestedThenKept) {
  TModuleHarness harness;
  const std::string token = harness.AdminToken();
  const std::filesystem::path other = harness.Dir() / "other";
  std::filesystem::create_directories(other);
  // The new folder must hold a database that opens, or the change would be refused like the
  // missing folder in the test of refused changes.
  std::filesystem::copy_file(harness.SchoolDbFile(), other / "DB3.rar");
  const http::TResponse r =
      harness.Call("POST", "/api/config", R"({"db_dir": "  )" + other.string() + R"(  "})", token);
  ASSERT_EQ(r.Status, 200) << r.Body;
  // The spaces around the path in the request are gone from the stored value.
  EXPECT_EQ(harness.Config->Settings().DbDir, other.string());
  EXPECT_EQ(BodyOf(r)["db_dir"], other.string());
  // The office's sessions go on across the change.
  EXPECT_EQ(harness.Call("GET", "/api/config", "", token).Status, 200);
}

TEST(SettingsRoutesTest, FoldersCompareAsOneFolderWhateverTheirSpelling) {
  // Slash direction, letter case, outer spaces and a single trailing slash make no difference. In
  // the last row "/srv/school//" loses one slash and becomes "/srv/school/", which still differs
  // from "/srv/school".
  const struct {
    const char* A;
    const char* B;
    bool Same;
  } cases[] = {
      {"D:\\Varenda", "d:/varenda/", true},
      {"D:\\Varenda\\", " D:\\VARENDA ", true},
      {"D:\\Varenda", "D:\\Varenda2", false},
      {"/srv/school", "/srv/school//", false},  // one trailing "/" only
  };
  for (const auto& c : cases)
    EXPECT_EQ(NormalizeFolderForCompare(c.A) == NormalizeFolderForCompare(c.B), c.Same)
        << c.A << " | " << c.B;
}

}  // namespace
}  // namespace varenda::system
