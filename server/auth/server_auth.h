#pragma once
// Turns a token into the caller: a role and, for account roles, the account behind it. Tokens
// are random; an account gets one when it logs in without one, and a change of its credentials
// or a sign-out ends it. The office tokens (director, counsellor's office) are kept in a private
// file beside config.json so that a restart keeps their sessions; the accounts' tokens live in
// memory.
//
// Thread safety: the office tokens live under FLock; each account store guards its own list.

#include <filesystem>
#include <mutex>
#include <string>

#include "auth/caller.h"

namespace varenda::config {
class TServerConfig;
}

namespace varenda::auth {

class TTeacherAccountsManager;
class TSupervisorAccountsManager;
class TSecretariatAccountsManager;

struct TStores {
  TTeacherAccountsManager* Teachers = nullptr;
  TSupervisorAccountsManager* Supervisors = nullptr;
  TSecretariatAccountsManager* Secretariat = nullptr;
};

class TServerAuth {
 public:
  // tokenFile: where the office tokens are kept; empty keeps them in memory only.
  TServerAuth(const config::TServerConfig& config, TStores stores,
              std::filesystem::path tokenFile = {});

  // Gives every account that can log in a token for its present credentials.
  void RefreshTokens();

  // Reads the office tokens from their file again and makes every token follow the passwords
  // now in force, as at start-up: after the server's files were replaced (a restore) and the
  // configuration and account stores were loaded again.
  void Reload();

  // The office tokens; empty while that office's password is empty. A new password gives a new
  // token, and the old one opens nothing.
  std::string AdminToken() const;
  std::string UserToken() const;

  // The caller a token stands for: the office tokens first, then the teacher, supervisor and
  // secretariat stores. An empty or unknown token gives arNone.
  TCaller ResolveCaller(const std::string& token) const;
  TAuthRole RoleOfToken(const std::string& token) const { return ResolveCaller(token).Role; }

  // Ends the session the token opens (an office's token is replaced by a new one). False when
  // the token opens nothing.
  bool EndSession(const std::string& token);

 private:
  struct TOfficeToken {
    std::string Token;
    // Digest of the token with the password it was made for: tells, after a restart too,
    // whether the password changed since.
    std::string Check;
  };

  // Makes the office tokens follow the office passwords. FLock held.
  void RefreshOfficeTokensLocked() const;
  // True when the token changed. FLock held.
  static bool FollowPassword(TOfficeToken& office, const std::string& password);
  void LoadOfficeTokensLocked();
  void SaveOfficeTokensLocked() const;

  const config::TServerConfig& FConfig;
  const TStores FStores;
  const std::filesystem::path FTokenFile;
  mutable std::mutex FLock;
  mutable TOfficeToken FAdmin;                        // guarded by FLock
  mutable TOfficeToken FUser;                         // guarded by FLock
  mutable unsigned long long FOfficeChangeCount = 0;  // guarded by FLock; settings they follow
  mutable bool FOfficeRead = false;                   // guarded by FLock
};

}  // namespace varenda::auth
