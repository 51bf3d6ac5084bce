#include <gtest/gtest.h>

#include "auth/login_throttle.h"
#include "auth/server_auth.h"
#include "support/module_harness.h"

namespace varenda::auth {
namespace {

using test::TModuleHarness;

std::vector<std::string> SchoolWithStaff() {
  std::vector<std::string> sql = test::MinimalSchoolSchema();
  sql.insert(sql.end(), {
      "INSERT INTO tblclasse (codclasse, classe, niveau) VALUES ('1م1', 'أولى 1', 'أولى')",
      "INSERT INTO [جدول الأساتذة] ([الرقم], [اللقب], [الاسم], [المادة], s11) VALUES (4, 'بوعلام', 'كريم', 'الرياضيات', '1م1')",
      "INSERT INTO tbl_travail VALUES ('داودي', 'سمير', 'مشرف التربية')",
      "INSERT INTO tbl_travail VALUES ('رحال', 'هدى', 'كاتب')",
  });
  return sql;
}

Json Login(const TModuleHarness& h, const std::string& body, int expectedStatus) {
  const http::TResponse r = h.Call("POST", "/api/login", body);
  EXPECT_EQ(r.Status, expectedStatus) << body << " -> " << r.Body;
  return Json::parse(r.Body);
}

TEST(AccountRoutesTest, OfficeLogins) {
  TModuleHarness h;
  Json admin = Login(h, R"({"password": "vexil", "client_public_ip": "1.2.3.4"})", 200);
  EXPECT_EQ(admin["role"], "admin");
  EXPECT_EQ(admin["token"], h.AdminToken());
  EXPECT_EQ(admin["db_valid"], true);
  std::vector<std::string> keys;
  for (const auto& [key, value] : admin.items()) keys.push_back(key);
  EXPECT_EQ(keys, (std::vector<std::string>{"success", "token", "role", "db_dir", "db_valid", "print_date",
                                            "show_supervisor", "show_advisor", "show_studies", "show_director",
                                            "use_print_date", "calendar_fetch_mode"}));
  EXPECT_EQ(Login(h, R"({"username": " USER ", "password": "4739"})", 200)["role"], "user");
  EXPECT_EQ(Login(h, R"({"username": "user", "password": "vexil"})", 401)["error"],
            "اسم المستخدم أو كلمة المرور غير صحيحة");
  EXPECT_EQ(Login(h, R"([{"password": "vexil"}])", 400)["error"], "Invalid JSON");
  EXPECT_EQ(Login(h, "not json", 400)["error"], "Invalid JSON");
  EXPECT_EQ(Login(h, R"({"password": 4739})", 200)["role"], "user");
}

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
  const std::string pin = teacher.Password.substr(teacher.Password.find('-') + 1);
  Json byPin = Login(h, R"({"password": ")" + pin + R"("})", 200);
  EXPECT_EQ(byPin["role"], "teacher");
  EXPECT_EQ(byPin["id_prof"], 4);
  EXPECT_EQ(byPin["name"], "كريم بوعلام");
  EXPECT_EQ(byPin["assigned_classes"], Json::array({"1م1"}));
  EXPECT_EQ(byPin["teacher"]["username"], teacher.Username);
  EXPECT_EQ(h.Auth->RoleOfToken(byPin["token"]), TAuthRole::arTeacher);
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

TEST(AccountRoutesTest, AdministrationAnswers) {
  TModuleHarness h(SchoolWithStaff());
  const std::string admin = h.AdminToken();
  h.Call("GET", "/api/admin/teachers-accounts", "", admin);
  h.Call("GET", "/api/admin/supervisors-accounts", "", admin);
  h.Call("GET", "/api/admin/secretariat-accounts", "", admin);
  struct Case {
    const char* Path;
    const char* Body;
    int Status;
    const char* Contains;
  };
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
  EXPECT_EQ(h.Call("POST", "/api/admin/teachers-accounts/save", R"({"id_prof": 4})", h.UserToken()).Status, 403);
  EXPECT_EQ(h.Call("POST", "/api/admin/teachers-accounts/save", R"({"id_prof": 4})").Status, 401);
}

TEST(AccountRoutesTest, RepeatedFailuresAreThrottledPerAddress) {
  TModuleHarness h;
  for (int i = 0; i < 10; ++i) Login(h, R"({"password": "wrong"})", 401);
  const Json blocked = Login(h, R"({"password": "vexil"})", 429);
  EXPECT_EQ(blocked["error"], kTooManyLoginAttempts);

  TLoginThrottle throttle(3, std::chrono::seconds(600));
  const auto start = TLoginThrottle::TClock::now();
  for (int i = 0; i < 3; ++i) throttle.RecordFailure("a", start);
  EXPECT_FALSE(throttle.Allowed("a", start + std::chrono::seconds(599)));
  EXPECT_TRUE(throttle.Allowed("b", start));
  EXPECT_TRUE(throttle.Allowed("a", start + std::chrono::seconds(600)));
}

}  // namespace
}  // namespace varenda::auth
