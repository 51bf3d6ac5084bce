#include "auth/server_auth.h"

#include <gtest/gtest.h>

#include "http/answers.h"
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
    EXPECT_EQ(http::ExtractToken(RequestWith(c.Header, c.Query)), c.Token) << c.Header << c.Query;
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

  const TCaller userCaller = h.Auth->ResolveCaller(user);
  EXPECT_TRUE(userCaller.IsAuthenticated());
  EXPECT_FALSE(userCaller.IsAdmin());
  EXPECT_STREQ(userCaller.RoleStr(), "user");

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
  TSecretariatAccount added;
  h.Secretariat->AddCustomAccount("ن", "ب", "", "", "1234", added);
  h.Supervisors->Load();
  TTeacherAccount teacher;
  TSecretariatAccount clerk;
  ASSERT_TRUE(h.Secretariat->AuthenticateByPin("1234", machine, clerk));
  EXPECT_EQ(h.Auth->RoleOfToken(clerk.Token), TAuthRole::arSecretariat);
  EXPECT_EQ(h.Auth->RoleOfToken(ToUpperAscii(clerk.Token)), TAuthRole::arNone);

  h.Secretariat->UpdateAccount(clerk.Id, "", "", "", "", "", false, true, true);
  EXPECT_EQ(h.Auth->RoleOfToken(clerk.Token), TAuthRole::arNone);

  const TCaller admin = h.Auth->ResolveCaller(h.AdminToken());
  EXPECT_EQ(admin.UserId, "admin");
  EXPECT_EQ(admin.UserName, "إدارة المؤسسة / المدير");
  const TCaller nobody = h.Auth->ResolveCaller("nope");
  EXPECT_FALSE(nobody.IsAuthenticated());
  EXPECT_EQ(nobody.UserId, "");

  h.Secretariat->UpdateAccount(clerk.Id, "", "", "", "", "", true, true, true);
  h.Auth->RegenerateTokens();
  ASSERT_TRUE(h.Secretariat->AuthenticateByPin("1234", machine, clerk));
  const TCaller secretary = h.Auth->ResolveCaller(clerk.Token);
  EXPECT_EQ(secretary.UserId, "sec_" + std::to_string(clerk.Id));
  EXPECT_EQ(secretary.UserName, "ب ن");
  ASSERT_TRUE(secretary.Secretariat);
  EXPECT_EQ(secretary.Secretariat->Id, clerk.Id);
}

}  // namespace
}  // namespace varenda::auth
