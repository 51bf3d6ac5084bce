#include "auth/server_auth.h"

#include <gtest/gtest.h>

#include "support/module_harness.h"

namespace varenda::auth {
namespace {

using test::TModuleHarness;

http::TRequest RequestWith(const std::string& header, const std::string& query) {
  http::TRequest request;
  if (!header.empty()) request.Headers["Authorization"] = header;
  request.QueryString = query;
  return request;
}

TEST(ServerAuthTest, ExtractToken) {
  struct Case {
    const char* Header;
    const char* Query;
    const char* Token;
  };
  const Case cases[] = {
      {"Bearer abc", "", "abc"},
      {"bearer abc", "", "abc"},
      {"BEARER abc", "token=q", "abc"},
      {"Bearer  abc", "token=q", "q"},
      {"Basic abc", "", ""},
      {"", "?Token=q%20r", "q r"},
      {"", "token=a=b", ""},
      {"", "x=1&token=t&token=u", "t"},
      {"", "", ""},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(TServerAuth::ExtractToken(RequestWith(c.Header, c.Query)), c.Token) << c.Header << c.Query;
  }
}

TEST(ServerAuthTest, OfficeTokensAndRoles) {
  TModuleHarness h;
  h.Config->Update([](config::TServerSettings& s) { s.UserPassword = s.AdminPassword = "same"; });
  h.Auth->RegenerateTokens();
  const std::string admin = h.AdminToken();
  const std::string user = h.UserToken();
  EXPECT_EQ(admin.size(), 64u);
  EXPECT_NE(admin, user);
  EXPECT_EQ(h.Auth->RoleOfToken(admin), TAuthRole::arAdmin);
  EXPECT_EQ(h.Auth->RoleOfToken(user), TAuthRole::arUser);
  EXPECT_EQ(h.Auth->RoleOfToken(ToUpperAscii(admin)), TAuthRole::arNone);
  EXPECT_EQ(h.Auth->RoleOfToken(""), TAuthRole::arNone);

  const http::TRequest userRequest = RequestWith("Bearer " + user, "");
  EXPECT_TRUE(h.Auth->IsAuthorized(userRequest));
  EXPECT_FALSE(h.Auth->IsAdmin(userRequest));

  // Tokens depend on nothing but credentials and machine: a second object agrees.
  TServerAuth again(*h.Config, {});
  EXPECT_EQ(again.AdminToken(), admin);
}

TEST(ServerAuthTest, MachineIdentifierForm) {
  const std::string id = TServerAuth::MachineId();
  if (id == "UNKNOWN-HW") GTEST_SKIP() << "this machine has no identity file";
  ASSERT_EQ(id.size(), 8u);
  for (char c : id) EXPECT_TRUE((c >= '0' && c <= '9') || (c >= 'A' && c <= 'F')) << id;
  EXPECT_EQ(TServerAuth::MachineId(), id);
}

TEST(ServerAuthTest, AccountTokensFollowTheirStores) {
  TModuleHarness h;
  const std::string machine = TServerAuth::MachineId();
  h.Secretariat->AddCustomAccount("ن", "ب", "", "", "1234");
  h.Supervisors->Load();
  TTeacherAccount teacher;
  TSecretariatAccount clerk;
  ASSERT_TRUE(h.Secretariat->AuthenticateByPin("1234", machine, clerk));
  EXPECT_EQ(h.Auth->RoleOfToken(clerk.Token), TAuthRole::arSecretariat);
  EXPECT_EQ(h.Auth->RoleOfToken(ToUpperAscii(clerk.Token)), TAuthRole::arNone);

  h.Secretariat->UpdateAccount(clerk.Id, "", "", "", "", "", false, true, true);
  EXPECT_EQ(h.Auth->RoleOfToken(clerk.Token), TAuthRole::arNone);

  http::TRequest request = RequestWith("Bearer " + h.AdminToken(), "");
  TUserIdentifier who;
  ASSERT_TRUE(h.Auth->GetUserIdentifier(request, who));
  EXPECT_EQ(who.UserId, "admin");
  EXPECT_EQ(who.UserName, "إدارة المؤسسة / المدير");
  EXPECT_FALSE(h.Auth->GetUserIdentifier(RequestWith("Bearer nope", ""), who));
  EXPECT_EQ(who.UserId, "");
}

}  // namespace
}  // namespace varenda::auth
