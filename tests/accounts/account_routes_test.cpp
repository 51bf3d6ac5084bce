/*
 * Drives the account and login routes through a module harness, and the login throttle both
 * through those routes and on its own. A typical test builds a harness, lists the accounts so that
 * the stores are filled from the school database, then logs in or edits accounts and compares the
 * status and the body. The office passwords, the three account stores and the throttle belong to
 * the harness, so requests within one test build on each other and their order matters. The last
 * test runs edits, logins, listings and token checks on several threads at once.
 */
#include <gtest/gtest.h>

#include <atomic>
#include <fstream>
#include <set>
#include <thread>
#include <vector>

#include "auth/credential_registry.h"
#include "auth/login_throttle.h"
#include "auth/server_auth.h"
#include "common/files.h"
#include "config/server_config.h"
#include "office/office_fixture.h"
#include "support/module_harness.h"

namespace varenda::auth {
namespace {

using test::TModuleHarness;

// The minimal schema plus one class, one teacher with number 4 who has that class, and two staff
// rows, one of which becomes a supervisor account and the other a secretariat account. Tests rely
// on exactly one account of each kind after a listing, and take it with at(0).
std::vector<std::string> SchoolWithStaff() {
  std::vector<std::string> sql = test::MinimalSchoolSchema();
  // Appended after the schema, since the rows need its tables.
  sql.insert(sql.end(), {
      "INSERT INTO tblclasse (codclasse, classe, niveau) VALUES ('1م1', 'أولى 1', 'أولى')",
      "INSERT INTO [جدول الأساتذة] ([الرقم], [اللقب], [الاسم], [المادة], s11) VALUES (4, 'بوعلام', 'كريم', 'الرياضيات', '1م1')",
      "INSERT INTO tbl_travail VALUES ('داودي', 'سمير', 'مشرف التربية')",
      "INSERT INTO tbl_travail VALUES ('رحال', 'هدى', 'كاتب')",
  });
  return sql;
}

// The status is checked with EXPECT, so a wrong one is reported with the body sent and the answer,
// and the test goes on with whatever JSON came back.
Json Login(const TModuleHarness& h, const std::string& body, int expectedStatus) {
  const http::TResponse r = h.Call("POST", "/api/login", body);
  EXPECT_EQ(r.Status, expectedStatus) << body << " -> " << r.Body;
  return Json::parse(r.Body);
}

// Logins with the two office passwords: with or without a user name, with the wrong name, and with
// bodies of the wrong shape.
TEST(AccountRoutesTest, OfficeLogins) {
  TModuleHarness h;
  Json admin = Login(h, R"({"password": "vexil", "client_public_ip": "1.2.3.4"})", 200);
  EXPECT_EQ(admin["role"], "admin");
  EXPECT_EQ(admin["token"], h.AdminToken());
  EXPECT_EQ(admin["db_valid"], true);
  // Collected in the order of the answer, so the comparison below fails for a moved key as well as
  // for an added or missing one.
  std::vector<std::string> keys;
  for (const auto& [key, value] : admin.items()) keys.push_back(key);
  EXPECT_EQ(keys, (std::vector<std::string>{"success", "token", "role", "default_passwords", "db_dir",
                                            "db_valid", "print_date",
                                            "show_supervisor", "show_advisor", "show_studies", "show_director",
                                            "use_print_date", "calendar_fetch_mode"}));
  // The passwords every installation starts with: the director is asked to change them.
  EXPECT_EQ(admin["default_passwords"], true);
  // The user name is matched without its outer spaces and in any case, so " USER " is "user".
  EXPECT_EQ(Login(h, R"({"username": " USER ", "password": "4739"})", 200)["role"], "user");
  // A given user name narrows the login to that user: the administrator's password is right by
  // itself but refused under "user".
  EXPECT_EQ(Login(h, R"({"username": "user", "password": "vexil"})", 401)["error"],
            "اسم المستخدم أو كلمة المرور غير صحيحة");
  // An array is valid JSON, but the login needs an object and gives the same answer as for text
  // that does not parse.
  EXPECT_EQ(Login(h, R"([{"password": "vexil"}])", 400)["error"], "Invalid JSON");
  EXPECT_EQ(Login(h, "not json", 400)["error"], "Invalid JSON");
  // A password sent as a JSON number is read as its digits.
  EXPECT_EQ(Login(h, R"({"password": 4739})", 200)["role"], "user");
}

// Accounts come into being when their listing is asked for, so the listings come first and the
// logins after them.
TEST(AccountRoutesTest, EveryAccountRoleLogsInAfterListing) {
  TModuleHarness h(SchoolWithStaff());
  const std::string admin = h.AdminToken();
  for (const char* path : {"/api/admin/teachers-accounts", "/api/admin/supervisors-accounts",
                           "/api/admin/secretariat-accounts"}) {
    const http::TResponse r = h.Call("GET", path, "", admin);
    ASSERT_EQ(r.Status, 200) << path << r.Body;
    EXPECT_EQ(Json::parse(r.Body)["accounts"].size(), 1u) << path;
  }
  const Json listing = Json::parse(h.Call("GET", "/api/admin/teachers-accounts", "", admin).Body);
  EXPECT_EQ(listing["all_classes"][0]["codclasse"], "1م1");

  const TTeacherAccount teacher = h.Teachers->Accounts().at(0);
  // The PIN is what follows the first dash of the password. Without a dash find gives npos, npos +
  // 1 wraps to 0 and the whole password is taken.
  const std::string pin = teacher.Password.substr(teacher.Password.find('-') + 1);
  // The PIN alone, with no user name, has to lead to the teacher, and the answer carries what the
  // account took from the database rows.
  Json byPin = Login(h, R"({"password": ")" + pin + R"("})", 200);
  EXPECT_EQ(byPin["role"], "teacher");
  EXPECT_EQ(byPin["id_prof"], 4);
  EXPECT_EQ(byPin["name"], "كريم بوعلام");
  EXPECT_EQ(byPin["assigned_classes"], Json::array({"1م1"}));
  EXPECT_EQ(byPin["teacher"]["username"], teacher.Username);
  EXPECT_EQ(h.Auth->RoleOfToken(byPin["token"]), TAuthRole::arTeacher);
  // The user name with the full password gives the same token as the PIN did: the token belongs to
  // the account and its credentials, not to a single login.
  Json byName = Login(h, R"({"username": ")" + teacher.Username + R"(", "password": ")" + teacher.Password + R"("})", 200);
  EXPECT_EQ(byName["token"], byPin["token"]);

  const TSupervisorAccount supervisor = h.Supervisors->Accounts().at(0);
  Json sup = Login(h, R"({"password": ")" + supervisor.Password + R"("})", 200);
  EXPECT_EQ(sup["role"], "supervisor");
  EXPECT_EQ(sup["rank"], "مشرف التربية");
  EXPECT_EQ(sup["can_manage_absences"], true);

  Json clerk = Login(h, R"({"username": "sec01", "password": ")" + h.Secretariat->Accounts().at(0).Password + R"("})", 200);
  EXPECT_EQ(clerk["role"], "secretariat");
  EXPECT_EQ(clerk["title"], "كاتب");
  // Account tokens authenticate gated routes.
  EXPECT_EQ(h.Call("GET", "/api/admin/teachers-accounts", "", clerk["token"]).Status, 403);
}

// Runs one table of requests as the administrator and checks each status and a piece of each
// answer.
TEST(AccountRoutesTest, AdministrationAnswers) {
  TModuleHarness h(SchoolWithStaff());
  const std::string admin = h.AdminToken();
  // These three listings fill the stores; the ids used in the table exist only after them.
  h.Call("GET", "/api/admin/teachers-accounts", "", admin);
  h.Call("GET", "/api/admin/supervisors-accounts", "", admin);
  h.Call("GET", "/api/admin/secretariat-accounts", "", admin);
  struct Case {
    const char* Path;
    const char* Body;
    int Status;
    const char* Contains;
  };
  // The rows run in order on one harness. Saving a secretariat account without an id creates
  // number 2, which the next rows switch off, switch on again by leaving "active" out, and delete.
  // Supervisor 1 is switched off by the text "false" and then renamed without "active", which the
  // check after the loop relies on. Ids are accepted as numbers or as text, a class given twice is
  // kept once, and " p " is stored as "p".
  const Case cases[] = {
      {"/api/admin/teachers-accounts/save", "[]", 400, "Invalid JSON"},
      {"/api/admin/teachers-accounts/save", R"({"username": "x"})", 400, "\\u0645\\u0639\\u0631"},
      {"/api/admin/teachers-accounts/save", R"({"id_prof": "99"})", 404, "\\u063A\\u064A\\u0631"},
      {"/api/admin/teachers-accounts/save",
       R"({"id_prof": "4", "assigned_classes": ["2م1", "2م1"], "custom_classes": false, "password": " p "})", 200,
       R"("password":"p","active":true,"custom_classes":false,"assigned_classes":["2\u06451"])"},
      {"/api/admin/supervisors-accounts/save", R"({"id": 0})", 400, "error"},
      {"/api/admin/supervisors-accounts/save", R"({"id": 5})", 404, "error"},
      {"/api/admin/supervisors-accounts/save", R"({"id": 1, "active": "false"})", 200, R"("active":false)"},
      {"/api/admin/supervisors-accounts/save", R"({"id": 1, "username": "s9"})", 200,
       R"("username":"s9","password")"},
      {"/api/admin/secretariat-accounts/save", R"({"id": 0})", 400, "error"},
      {"/api/admin/secretariat-accounts/save", R"({"nom": "ن"})", 200, R"("id":2,"nom":"\u0646")"},
      {"/api/admin/secretariat-accounts/save", R"({"id": 2, "active": false})", 200, R"("active":false)"},
      {"/api/admin/secretariat-accounts/save", R"({"id": 2})", 200, R"("active":true)"},
      {"/api/admin/secretariat-accounts/save", R"({"id": 9})", 404, "error"},
      {"/api/admin/secretariat-accounts/delete", R"({"id": 0})", 400, "error"},
      {"/api/admin/secretariat-accounts/delete", R"({"id": 9})", 400, "error"},
      {"/api/admin/secretariat-accounts/delete", R"({"id": "2"})", 200, R"({"success":true})"},
      {"/api/admin/teachers-accounts/generate-all", "not json", 200, R"("success":true,"accounts")"},
      {"/api/admin/teachers-accounts/reset-classes", R"({"id_prof": 77})", 200, R"({"success":true})"},
  };
  for (const Case& c : cases) {
    const http::TResponse r = h.Call("POST", c.Path, c.Body, admin);
    EXPECT_EQ(r.Status, c.Status) << c.Path << " " << c.Body << " -> " << r.Body;
    EXPECT_NE(r.Body.find(c.Contains), std::string::npos) << c.Path << " " << c.Body << " -> " << r.Body;
  }
  // An active supervisor stays as it was when "active" is missing.
  EXPECT_FALSE(h.Supervisors->FindById(1)->Active);
  // The same edit without administrator rights: a known token of a lower role gets 403, no token
  // at all gets 401.
  EXPECT_EQ(h.Call("POST", "/api/admin/teachers-accounts/save", R"({"id_prof": 4})", h.UserToken()).Status, 403);
  EXPECT_EQ(h.Call("POST", "/api/admin/teachers-accounts/save", R"({"id_prof": 4})").Status, 401);
}

// A login may carry only a password, so no two holders may share one. The test checks this for
// default PINs, for edits and for newly generated PINs.
TEST(AccountRoutesTest, APasswordAloneNamesOneHolder) {
  TModuleHarness h(SchoolWithStaff());
  const std::string admin = h.AdminToken();
  for (const char* path : {"/api/admin/teachers-accounts", "/api/admin/supervisors-accounts",
                           "/api/admin/secretariat-accounts"})
    ASSERT_EQ(h.Call("GET", path, "", admin).Status, 200);
  // The default secretariat PIN would be the counsellor's office password: it gets another.
  h.Call("POST", "/api/admin/secretariat-accounts/delete", R"({"id": 1})", admin);
  h.Call("POST", "/api/admin/secretariat-accounts/delete", R"({"id": 2})", admin);
  // The clerk was deleted from the store but is still in the school database, so this listing
  // brings the account back.
  ASSERT_EQ(h.Call("GET", "/api/admin/secretariat-accounts", "", admin).Status, 200);
  const TSecretariatAccount clerk = h.Secretariat->Accounts().at(0);
  EXPECT_EQ(clerk.Nom, "رحال");
  h.Call("POST", "/api/admin/secretariat-accounts/delete", R"({"id": )" + std::to_string(clerk.Id) + "}", admin);
  // With the store empty and no database to read, the synchronisation has to supply a default
  // account, which is the one checked next.
  h.Secretariat->SyncWithDatabase(nullptr);
  const TSecretariatAccount fallback = h.Secretariat->Accounts().at(0);
  EXPECT_EQ(fallback.Username, "sec01");
  // The usual default belongs to an office user already, so another PIN of the same four
  // characters has to be chosen.
  EXPECT_NE(fallback.Password, "4739");
  EXPECT_EQ(fallback.Password.size(), 4u);
  // Both passwords still lead to their own holder, which would fail if the fallback had taken the
  // office one.
  EXPECT_EQ(Login(h, R"({"password": "4739"})", 200)["role"], "user");
  EXPECT_EQ(Login(h, R"({"password": ")" + fallback.Password + R"("})", 200)["role"], "secretariat");

  const TTeacherAccount teacher = h.Teachers->Accounts().at(0);
  const std::string teacherPin = teacher.Password.substr(teacher.Password.find('-') + 1);
  const TSupervisorAccount supervisor = h.Supervisors->Accounts().at(0);
  struct Case {
    std::string Path;
    std::string Body;
  };
  // Each row asks for a secret that somebody else holds: an office password, the teacher's PIN or
  // the supervisor's password. The row with "x-" clashes through the part after the dash, because
  // that part alone logs a teacher in. The last row has no id, so it would create an account.
  const Case clashes[] = {
      {"/api/admin/supervisors-accounts/save", R"({"id": 1, "password": "vexil"})"},
      {"/api/admin/supervisors-accounts/save", R"({"id": 1, "password": ")" + teacherPin + R"("})"},
      {"/api/admin/teachers-accounts/save", R"({"id_prof": 4, "password": ")" + supervisor.Password + R"("})"},
      {"/api/admin/teachers-accounts/save", R"({"id_prof": 4, "password": "x-)" + supervisor.Password + R"("})"},
      {"/api/admin/secretariat-accounts/save", R"({"id": )" + std::to_string(fallback.Id) + R"(, "password": "4739"})"},
      {"/api/admin/secretariat-accounts/save", R"({"nom": "ن", "password": ")" + teacherPin + R"("})"},
  };
  for (const Case& c : clashes) {
    const http::TResponse r = h.Call("POST", c.Path, c.Body, admin);
    EXPECT_EQ(r.Status, 409) << c.Path << " " << c.Body << " -> " << r.Body;
    EXPECT_EQ(Json::parse(r.Body)["error"], kSecretTaken);
  }
  // A refused save must change nothing: the old passwords stand, and the secretariat still has one
  // account, so the row without an id created none.
  EXPECT_EQ(h.Supervisors->FindById(1)->Password, supervisor.Password);
  EXPECT_EQ(h.Teachers->FindByIdProf(4)->Password, teacher.Password);
  EXPECT_EQ(h.Secretariat->Accounts().size(), 1u);

  // Fresh PINs for everyone are unique across the three stores and the office passwords.
  for (const char* path : {"/api/admin/teachers-accounts/generate-all",
                           "/api/admin/supervisors-accounts/generate-all",
                           "/api/admin/secretariat-accounts/generate-all"})
    ASSERT_EQ(h.Call("POST", path, R"({"force_reset_passwords": true})", admin).Status, 200);
  // A set drops duplicates while holders counts every insertion, so the two sizes agree only when
  // all secrets differ. With the two office passwords and three accounts that is 5 and 5; two
  // accounts sharing a PIN would give 4 against 5.
  std::set<std::string> secrets = {"vexil", "4739"};
  size_t holders = 2;
  for (const auto& a : h.Teachers->Accounts()) {
    // Only the part after the dash goes in, since that is what a teacher can log in with alone.
    secrets.insert(a.Password.substr(a.Password.find('-') + 1));
    ++holders;
  }
  // The comma keeps both steps in the body of the loop; as a separate statement the count would
  // run only once.
  for (const auto& a : h.Supervisors->Accounts()) secrets.insert(a.Password), ++holders;
  for (const auto& a : h.Secretariat->Accounts()) secrets.insert(a.Password), ++holders;
  EXPECT_EQ(secrets.size(), holders);
}

// A token lasts only as long as the credentials behind it: after a password change the old token
// is refused and a login with the new password gives a different one.
TEST(AccountRoutesTest, ChangedCredentialsEndTheOldToken) {
  TModuleHarness h(SchoolWithStaff());
  const std::string admin = h.AdminToken();
  h.Call("GET", "/api/admin/teachers-accounts", "", admin);
  h.Call("GET", "/api/admin/supervisors-accounts", "", admin);
  h.Call("GET", "/api/admin/secretariat-accounts", "", admin);
  // One change of password: what opens the account before, the request that changes it, and what
  // opens it afterwards.
  struct Case {
    std::string OldPassword;
    std::string Path;
    std::string Body;
    std::string NewPassword;
  };
  const TTeacherAccount teacher = h.Teachers->Accounts().at(0);
  // The teacher's new password is "t-55501" and the login afterwards uses only "55501", so the new
  // PIN is tested too. All OldPassword values are read here, before the loop changes the accounts.
  const Case cases[] = {
      {teacher.Password, "/api/admin/teachers-accounts/save", R"({"id_prof": 4, "password": "t-55501"})", "55501"},
      {h.Supervisors->Accounts().at(0).Password, "/api/admin/supervisors-accounts/save",
       R"({"id": 1, "password": "5502"})", "5502"},
      {h.Secretariat->Accounts().at(0).Password, "/api/admin/secretariat-accounts/save",
       R"({"id": 1, "password": "5503"})", "5503"},
  };
  for (const Case& c : cases) {
    const std::string oldToken = Login(h, R"({"password": ")" + c.OldPassword + R"("})", 200)["token"];
    // Shows that the token worked before the change; without this the 401 below could have another
    // cause.
    ASSERT_EQ(h.Call("GET", "/api/subjects-dict", "", oldToken).Status, 200) << c.Path;
    ASSERT_EQ(h.Call("POST", c.Path, c.Body, admin).Status, 200) << c.Path;
    // 401, not 403: the old token no longer stands for anybody.
    EXPECT_EQ(h.Call("GET", "/api/subjects-dict", "", oldToken).Status, 401) << c.Path;
    const std::string newToken = Login(h, R"({"password": ")" + c.NewPassword + R"("})", 200)["token"];
    EXPECT_NE(newToken, oldToken) << c.Path;
    EXPECT_EQ(h.Call("GET", "/api/subjects-dict", "", newToken).Status, 200) << c.Path;
  }
  // An office password changed in the settings gives that role a new token too.
  const std::string oldAdmin = admin;
  // Kept for the end, because the loop above needs the administrator's first token for its saves
  // and this change ends it.
  h.Config->Update([](config::TServerSettings& s) { s.AdminPassword = "n3w-secret"; });
  EXPECT_EQ(h.Call("GET", "/api/subjects-dict", "", oldAdmin).Status, 401);
  const std::string newAdmin = Login(h, R"({"password": "n3w-secret"})", 200)["token"];
  EXPECT_NE(newAdmin, oldAdmin);
  EXPECT_EQ(h.Call("GET", "/api/subjects-dict", "", newAdmin).Status, 200);
}

// With both office passwords cleared, an empty or absent password would equal the stored one in a
// plain comparison. It has to be refused in each form: alone, missing beside a user name, and
// empty beside one.
TEST(AccountRoutesTest, AnEmptyOfficePasswordOpensNothing) {
  TModuleHarness h;
  h.Config->Update([](config::TServerSettings& s) { s.AdminPassword.clear(); s.UserPassword.clear(); });
  Login(h, R"({"password": ""})", 401);
  Login(h, R"({"username": "admin"})", 401);
  Login(h, R"({"username": "user", "password": ""})", 401);
}

TEST(AccountRoutesTest, IdsOutsideTheirRangeFindNoAccount) {
  TModuleHarness h(SchoolWithStaff());
  const std::string admin = h.AdminToken();
  h.Call("GET", "/api/admin/teachers-accounts", "", admin);
  h.Call("GET", "/api/admin/supervisors-accounts", "", admin);
  // Kept to show after the loop that no request reached teacher 4.
  const std::string before = h.Teachers->FindByIdProf(4)->Username;
  struct Case {
    const char* Path;
    const char* Body;
    int Status;
  };
  // A whole number that fits in 64 signed bits is looked up and not found, hence 404 from the save
  // routes; 1e300, -1e300 and 2^64 - 1 do not fit and give 400. The id 4294967297 is 2^32 + 1,
  // which cut to 32 bits would be account 1. The delete route answers 400 for an id it does not
  // find, so its row expects that.
  const Case cases[] = {
      // 2^32 + 4: a 32-bit reading would edit teacher 4.
      {"/api/admin/teachers-accounts/save", R"({"id_prof": 4294967300, "username": "x"})", 404},
      {"/api/admin/teachers-accounts/save", R"({"id_prof": 1e300, "username": "x"})", 400},
      {"/api/admin/teachers-accounts/save", R"({"id_prof": -1e300, "username": "x"})", 400},
      {"/api/admin/teachers-accounts/save", R"({"id_prof": 18446744073709551615, "username": "x"})", 400},
      {"/api/admin/teachers-accounts/save", R"({"id_prof": "4294967300", "username": "x"})", 404},
      {"/api/admin/supervisors-accounts/save", R"({"id": 4294967297, "username": "x"})", 404},
      {"/api/admin/secretariat-accounts/delete", R"({"id": 4294967297})", 400},
  };
  for (const Case& c : cases) {
    const http::TResponse r = h.Call("POST", c.Path, c.Body, admin);
    EXPECT_EQ(r.Status, c.Status) << c.Body << " -> " << r.Body;
  }
  // The statuses alone would not show an edit made before the refusal, so the stored names are
  // compared as well.
  EXPECT_EQ(h.Teachers->FindByIdProf(4)->Username, before);
  EXPECT_NE(h.Supervisors->FindById(1)->Username, "x");
}

// Ten failed logins use up the allowance; the next attempt gets 429 even with the right password,
// so the block is checked before the password decides.
TEST(AccountRoutesTest, RepeatedFailuresAreThrottledPerAddress) {
  TModuleHarness h;
  for (int i = 0; i < 10; ++i) Login(h, R"({"password": "wrong"})", 401);
  const Json blocked = Login(h, R"({"password": "vexil"})", 429);
  EXPECT_EQ(blocked["error"], kTooManyLoginAttempts);

  // A throttle of its own, with a limit of 3 failures and a period of 600 seconds. The times are
  // passed in, so the test need not wait: "a" is still blocked at 599 seconds and free at 600,
  // while "b" has no failures and is not affected.
  TLoginThrottle throttle(3, std::chrono::seconds(600));
  const auto start = TLoginThrottle::TClock::now();
  for (int i = 0; i < 3; ++i) throttle.RecordFailure("a", start);
  EXPECT_FALSE(throttle.Allowed("a", start + std::chrono::seconds(599)));
  EXPECT_TRUE(throttle.Allowed("b", start));
  EXPECT_TRUE(throttle.Allowed("a", start + std::chrono::seconds(600)));
}

// Guessing tokens counts like guessing passwords: after ten tokens that opened nothing, the
// address may present none, and may not log in either, while others still may.
TEST(AccountRoutesTest, GuessedTokensAreThrottledLikeLogins) {
  TModuleHarness h;
  const std::string admin = h.AdminToken();
  const char* route = "/api/absences/sync-pending";
  // The guesses come from one address and the last request from another, since failures are
  // counted for each address.
  h.RemoteAddress = "203.0.113.7";
  // Every guess is a different text, "guess0" to "guess9", so it is the address that is counted
  // and not a repeated token.
  for (int i = 0; i < 10; ++i) EXPECT_EQ(h.Call("GET", route, "", "guess" + std::to_string(i)).Status, 401);
  // Even a valid token gets 429 here. A 200 would tell a guesser which token was right.
  EXPECT_EQ(h.Call("GET", route, "", admin).Status, 429);
  Login(h, R"({"password": "vexil"})", 429);
  h.RemoteAddress = "203.0.113.8";
  EXPECT_EQ(h.Call("GET", route, "", admin).Status, 200);
}

// AddressKey turns an address into the text under which its failures are counted.
TEST(AccountRoutesTest, ClientsCountByAddressBlock) {
  struct Case {
    const char* Address;
    const char* Key;
  };
  // An IPv4 address counts as itself, also when written in its IPv6-mapped form. An IPv6 address
  // counts by its first four groups, in lower case and with "::" filled out by zeros; brackets and
  // a zone such as %eth0 are dropped. Text that is no address is its own key.
  const Case cases[] = {
      {"192.0.2.10", "192.0.2.10"},
      {"::ffff:192.0.2.10", "192.0.2.10"},
      {"2001:db8:1:2:aaaa:bbbb:cccc:dddd", "2001:db8:1:2::/64"},
      {"2001:DB8:1:2::1", "2001:db8:1:2::/64"},
      {"[2001:db8:1:2::5]", "2001:db8:1:2::/64"},
      {"2001:db8::", "2001:db8:0:0::/64"},
      {"fe80::1%eth0", "fe80:0:0:0::/64"},
      {"::1", "0:0:0:0::/64"},
      {"not an address", "not an address"},
  };
  for (const Case& c : cases) EXPECT_EQ(AddressKey(c.Address), c.Key) << c.Address;

  // Behind the tunnel every client arrives from this machine: the address the tunnel names
  // counts, and only then.
  TLoginThrottle throttle;
  // The tunnel is not running yet, so the address named in the second argument is ignored.
  EXPECT_EQ(throttle.ClientKey("127.0.0.1", "198.51.100.4"), "127.0.0.1");
  throttle.SetTunnelRunning(true);
  EXPECT_EQ(throttle.ClientKey("127.0.0.1", "198.51.100.4"), "198.51.100.4");
  // The mapped form of the loopback address is taken as this machine too, and the named IPv6
  // address is cut to its block like any other.
  EXPECT_EQ(throttle.ClientKey("::ffff:127.0.0.1", "2001:db8:5:6::9"), "2001:db8:5:6::/64");
  // A client that connects directly from elsewhere cannot choose its key by naming another
  // address.
  EXPECT_EQ(throttle.ClientKey("192.0.2.3", "198.51.100.4"), "192.0.2.3");
  // With no address named, the connection's own address is what is left to count.
  EXPECT_EQ(throttle.ClientKey("127.0.0.1", ""), "127.0.0.1");
}

// One address of a /64 guessing is the whole /64 guessing.
TEST(AccountRoutesTest, AnIpv6BlockIsOneClient) {
  TModuleHarness h;
  // Ten failures from ten addresses, one each; they reach the limit only because all of them share
  // the first four groups.
  for (int i = 0; i < 10; ++i) {
    h.RemoteAddress = "2001:db8:7:7::" + std::to_string(i + 1);
    Login(h, R"({"password": "wrong"})", 401);
  }
  // An address not used before, but in the same block, so it is refused at once.
  h.RemoteAddress = "2001:db8:7:7:ffff::1";
  Login(h, R"({"password": "vexil"})", 429);
  // The fourth group differs, which makes it another client with no failures.
  h.RemoteAddress = "2001:db8:7:8::1";
  Login(h, R"({"password": "vexil"})", 200);
}

// A config.json that does not parse leaves the built-in passwords in memory: they open nothing,
// nor do the office's tokens, and the sign-in page says why.
TEST(AccountRoutesTest, AnUnreadableConfigurationRefusesTheOffice) {
  // Both tokens are taken while the configuration is still good, so that the effect of the failed
  // load on them can be compared.
  TModuleHarness h(office::OfficeSchool());
  const std::string admin = h.AdminToken();
  const std::string teacher = h.TeacherToken();
  // The JSON breaks off after the colon. The stream is a temporary, closed at the end of this
  // statement, so the text is on the disk before Load reads it.
  std::ofstream(h.DataDir() / "config.json", std::ios::trunc) << "{\"admin_password\": ";
  h.Config->Load();
  // The password is the right one for a readable configuration; 503 tells this state apart from a
  // wrong password.
  const Json refused = Login(h, R"({"password": "vexil"})", 503);
  EXPECT_EQ(refused["error"], config::kConfigUnreadable);
  // The office's token is refused, but the teacher's still works, since it rests on the account
  // store and not on this configuration.
  EXPECT_EQ(h.Call("GET", "/api/absences/sync-pending", "", admin).Status, 401);
  EXPECT_EQ(h.Call("GET", "/api/absences/sync-pending", "", teacher).Status, 200);
  // The broken file must stay byte for byte as it was; writing the defaults over it would lose
  // what the office could still repair.
  EXPECT_EQ(ReadFileBytes(h.DataDir() / "config.json"), std::string("{\"admin_password\": "));
}

// Edits, logins, listings that synchronise with the school database, and token checks, all at
// once: no login or check fails while another account changes, and the last edit is the one
// kept.
TEST(AccountRoutesTest, ConcurrentLoginsEditsListingsAndTokenChecks) {
  TModuleHarness h(SchoolWithStaff());
  const std::string admin = h.AdminToken();
  const std::string teacher = h.TeacherToken();
  const std::string secretariat = h.SecretariatToken();
  // Called for its effect: the supervisor's account has to exist before at(0) below. The token
  // itself is of no use, as the edits change that account's password.
  h.SupervisorToken();
  const long long supervisorId = h.Supervisors->Accounts().at(0).Id;
  const std::string teacherPassword = h.Teachers->Accounts().at(0).Password;
  const std::string teacherPin = teacherPassword.substr(teacherPassword.find('-') + 1);
  constexpr int kRounds = 12;
  // Threads only count their failures here, and the one expectation on the count follows after the
  // join.
  std::atomic<int> failures{0};
  std::vector<std::thread> threads;
  // The only thread that edits, so the order of the passwords is fixed: 0 up to kRounds - 1.
  threads.emplace_back([&] {
    for (int i = 0; i < kRounds; ++i) {
      const std::string body = R"({"id": )" + std::to_string(supervisorId) +
                               R"(, "password": "supervisor-pass-)" + std::to_string(i) + R"("})";
      if (h.Call("POST", "/api/admin/supervisors-accounts/save", body, admin).Status != 200)
        ++failures;
    }
  });
  threads.emplace_back([&] {
    for (int i = 0; i < kRounds; ++i) {
      // Not only must the login succeed, it must give the same token as before, since this
      // teacher's credentials do not change.
      if (h.LoginWith(teacherPin) != teacher) ++failures;
    }
  });
  threads.emplace_back([&] {
    for (int i = 0; i < kRounds; ++i) {
      if (h.Call("GET", "/api/admin/teachers-accounts", "", admin).Status != 200) ++failures;
    }
  });
  threads.emplace_back([&] {
    for (int i = 0; i < kRounds; ++i) {
      // The supervisor is left out because its token ends with each edit; these three must keep
      // their roles throughout.
      if (h.Auth->ResolveCaller(teacher).Role != TAuthRole::arTeacher ||
          h.Auth->ResolveCaller(secretariat).Role != TAuthRole::arSecretariat ||
          h.Auth->ResolveCaller(admin).Role != TAuthRole::arAdmin)
        ++failures;
    }
  });
  // The threads use local variables by reference, so all must end before the results are read and
  // the variables go.
  for (std::thread& t : threads) t.join();
  EXPECT_EQ(failures, 0);
  // With 12 rounds this is "supervisor-pass-11".
  const std::string last = "supervisor-pass-" + std::to_string(kRounds - 1);
  EXPECT_EQ(h.Supervisors->FindById(supervisorId)->Password, last);
  // A second manager loads the same file, which shows that the last edit reached the disk and not
  // just the memory of the first.
  TSupervisorAccountsManager reread(h.Supervisors->FilePath());
  reread.Load();
  EXPECT_EQ(reread.FindById(supervisorId)->Password, last);
}

}  // namespace
}  // namespace varenda::auth
