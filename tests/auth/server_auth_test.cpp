/*
 * Checks how a token is read from a request and how the server turns it into a role and a caller.
 * Tokens come from two sources: office tokens for admin and user, kept in office_tokens.json and
 * tied to the configured passwords, and account tokens handed out by the three account stores at
 * login. The tests take a token from the harness, change something (a password, a PIN, the active
 * flag, a logout, a restart) and ask RoleOfToken or ResolveCaller what the token is still worth.
 */
#include "auth/server_auth.h"

#include <gtest/gtest.h>

#include "auth/token.h"
#include "common/files.h"
#include "http/answers.h"
#include "office/office_fixture.h"
#include "support/module_harness.h"

namespace varenda::auth {
namespace {

using test::TModuleHarness;

http::TRequest RequestWith(const std::string& header, const std::string& query) {
  http::TRequest request;
  // An empty header argument leaves Authorization out altogether, so those cases test a missing
  // header, not a blank one.
  if (!header.empty()) request.Headers["Authorization"] = header;
  request.QueryString = query;
  return request;
}

TEST(ServerAuthTest, ExtractToken) {
  struct Case {
    const char* Header;
    const char* Query;
    bool FromQuery;
    const char* Token;
  };
  // The header wins over the query, and the scheme's letter case is ignored. Exactly one space
  // must follow it: "Bearer  abc" gives no token, so the query's "q" is used where allowed. In the
  // query a leading "?" is skipped, the name ignores case, %20 is decoded, the first of two tokens
  // wins, and a value with a second "=" is refused.
  const Case cases[] = {
      {"Bearer abc", "", true, "abc"},
      {"bearer abc", "", false, "abc"},
      {"BEARER abc", "token=q", true, "abc"},
      {"Bearer  abc", "token=q", true, "q"},
      {"Bearer  abc", "token=q", false, ""},
      {"Basic abc", "", true, ""},
      {"", "?Token=q%20r", true, "q r"},
      {"", "?Token=q%20r", false, ""},
      {"", "token=a=b", true, ""},
      {"", "x=1&token=t&token=u", true, "t"},
      {"", "", true, ""},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(http::ExtractToken(RequestWith(c.Header, c.Query), c.FromQuery), c.Token)
        << c.Header << " " << c.Query << " " << c.FromQuery;
  }
}

TEST(ServerAuthTest, TokensAreRandomAndComparedExactly) {
  const std::string a = NewToken();
  const std::string b = NewToken();
  EXPECT_EQ(a.size(), 64u);
  // 64 lowercase hex digits carry 32 bytes.
  EXPECT_EQ(a.find_first_not_of("0123456789abcdef"), std::string::npos) << a;
  EXPECT_NE(a, b);
  EXPECT_TRUE(TokensEqual(a, a));
  EXPECT_FALSE(TokensEqual(a, b));
  // Lengths of 64 and 63 must compare as unequal.
  EXPECT_FALSE(TokensEqual(a, a.substr(1)));
  EXPECT_FALSE(TokensEqual("", a));
}

TEST(ServerAuthTest, OfficeTokensAndRoles) {
  TModuleHarness h;
  // Both roles get the same password on purpose: the token alone has to tell them apart.
  h.Config->Update([](config::TServerSettings& s) { s.UserPassword = s.AdminPassword = "same"; });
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

  // Another school with the same passwords has other tokens: nothing known computes them.
  TModuleHarness other;
  other.Config->Update([](config::TServerSettings& s) { s.UserPassword = s.AdminPassword = "same"; });
  EXPECT_NE(other.AdminToken(), admin);
  EXPECT_EQ(other.Auth->RoleOfToken(admin), TAuthRole::arNone);
}

TEST(ServerAuthTest, OfficeSessionsOutliveARestartButNotAPasswordChange) {
  TModuleHarness h;
  const std::filesystem::path file = h.DataDir() / "office_tokens.json";
  const std::string admin = h.AdminToken();
  ASSERT_TRUE(FileExists(file));

  // A second server object on the same settings and token file plays the restarted program. The
  // tokens must come from the file, since new ones would be random.
  TServerAuth restarted(*h.Config, {}, file);
  EXPECT_EQ(restarted.AdminToken(), admin);
  EXPECT_EQ(restarted.UserToken(), h.UserToken());

  h.Config->Update([](config::TServerSettings& s) { s.AdminPassword = "another"; });
  // The password change is noticed while the server runs: asking for the token again yields a new
  // one, and the old one loses its role.
  const std::string changed = h.AdminToken();
  EXPECT_NE(changed, admin);
  EXPECT_EQ(h.Auth->RoleOfToken(admin), TAuthRole::arNone);
  EXPECT_EQ(h.Auth->RoleOfToken(changed), TAuthRole::arAdmin);

  // A restart with the password changed in the file meanwhile opens nothing with the old token.
  config::TServerConfig edited(h.DataDir() / "config.json");
  edited.Load();
  edited.Update([](config::TServerSettings& s) { s.UserPassword = "edited-by-hand"; });
  const std::string user = h.UserToken();
  TServerAuth afterEdit(edited, {}, file);
  EXPECT_NE(afterEdit.UserToken(), user);
  EXPECT_EQ(afterEdit.RoleOfToken(user), TAuthRole::arNone);
}

TEST(ServerAuthTest, SignOutEndsTheSession) {
  TModuleHarness h(office::OfficeSchool());
  const std::string admin = h.AdminToken();
  const std::string teacher = h.TeacherToken();
  ASSERT_FALSE(teacher.empty());
  // One office session and one account session, since the two kinds are kept in different places.
  // The second logout gets 401 because the token no longer stands for anyone.
  for (const std::string& token : {admin, teacher}) {
    EXPECT_EQ(h.Call("POST", "/api/logout", "", token).Status, 200);
    EXPECT_EQ(h.Auth->RoleOfToken(token), TAuthRole::arNone) << token;
    EXPECT_EQ(h.Call("POST", "/api/logout", "", token).Status, 401);
  }
  // A new login opens a new session.
  const std::string again = h.TeacherToken();
  // The teacher's PIN is unchanged, so a different token shows that it is not computed from the
  // PIN.
  EXPECT_NE(again, teacher);
  EXPECT_EQ(h.Auth->RoleOfToken(again), TAuthRole::arTeacher);
  EXPECT_NE(h.AdminToken(), admin);
  EXPECT_EQ(h.Auth->RoleOfToken(h.AdminToken()), TAuthRole::arAdmin);
}

TEST(ServerAuthTest, AccountTokensFollowTheirStores) {
  TModuleHarness h;
  TSecretariatAccount added;
  h.Secretariat->AddCustomAccount("ن", "ب", "", "", "1234", added);
  h.Supervisors->Load();
  TSecretariatAccount clerk;
  ASSERT_TRUE(h.Secretariat->AuthenticateByPin("1234", clerk));
  EXPECT_EQ(h.Auth->RoleOfToken(clerk.Token), TAuthRole::arSecretariat);
  EXPECT_EQ(h.Auth->RoleOfToken(ToUpperAscii(clerk.Token)), TAuthRole::arNone);
  // A second device logging in shares the session; the first stays signed in.
  TSecretariatAccount second;
  ASSERT_TRUE(h.Secretariat->AuthenticateByPin("1234", second));
  EXPECT_EQ(second.Token, clerk.Token);

  // The empty strings keep the account's data, and the first flag switches it off, which ends the
  // session at once.
  h.Secretariat->UpdateAccount(clerk.Id, "", "", "", "", "", false, true, true);
  EXPECT_EQ(h.Auth->RoleOfToken(clerk.Token), TAuthRole::arNone);

  const TCaller admin = h.Auth->ResolveCaller(h.AdminToken());
  EXPECT_EQ(admin.UserId, "admin");
  EXPECT_EQ(admin.UserName, "إدارة المؤسسة / المدير");
  const TCaller nobody = h.Auth->ResolveCaller("nope");
  EXPECT_FALSE(nobody.IsAuthenticated());
  EXPECT_EQ(nobody.UserId, "");

  h.Secretariat->UpdateAccount(clerk.Id, "", "", "", "", "", true, true, true);
  // Switched on again, the account logs in anew, and the test continues with the token from this
  // login.
  ASSERT_TRUE(h.Secretariat->AuthenticateByPin("1234", clerk));
  const TCaller secretary = h.Auth->ResolveCaller(clerk.Token);
  EXPECT_EQ(secretary.UserId, "sec_" + std::to_string(clerk.Id));
  // The first name comes before the family name, though AddCustomAccount takes them the other way
  // round.
  EXPECT_EQ(secretary.UserName, "ب ن");
  ASSERT_TRUE(secretary.Secretariat);
  EXPECT_EQ(secretary.Secretariat->Id, clerk.Id);

  // A new PIN ends the session of the old one.
  const std::string before = clerk.Token;
  h.Secretariat->UpdateAccount(clerk.Id, "", "", "", "", "5678", true, true, true);
  EXPECT_EQ(h.Auth->RoleOfToken(before), TAuthRole::arNone);
}

// Every bulk PIN reset ends the sessions of the PINs it replaced, in all three stores.
TEST(ServerAuthTest, BulkPinResetEndsOldTokens) {
  TModuleHarness h(office::OfficeSchool());
  // Taken before the resets, one from each store, so that they belong to the PINs about to be
  // replaced.
  const std::string tokens[] = {h.TeacherToken(), h.SupervisorToken(), h.SecretariatToken()};
  const std::string admin = h.AdminToken();
  for (const char* store : {"teachers", "supervisors", "secretariat"}) {
    // The store's name completes the path, as in /api/admin/teachers-accounts/generate-all. The
    // same admin token serves all three calls, so a reset of account PINs must leave the office
    // session alone.
    const http::TResponse r = h.Call("POST", std::string("/api/admin/") + store + "-accounts/generate-all",
                                     R"({"force_reset_passwords": true})", admin);
    EXPECT_EQ(r.Status, 200) << store << r.Body;
  }
  for (const std::string& token : tokens) {
    // An empty token has no role either and would pass the next check without proving anything.
    ASSERT_FALSE(token.empty());
    EXPECT_EQ(h.Auth->RoleOfToken(token), TAuthRole::arNone) << token;
  }
}

}  // namespace
}  // namespace varenda::auth
