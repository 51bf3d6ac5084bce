#pragma once
// Turns a token into the caller: a role and, for account roles, the account behind it. Tokens
// are deterministic digests of the holder's credentials and the machine identifier: no
// sessions, no expiry.
//
// Thread safety: tokens are recomputed (RegenerateTokens) while request threads read them; the
// office tokens live under FLock and each account store guards its own list.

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

// Role tags that start every token's source text; fixed, and different from each other.
namespace role_tag {
inline constexpr const char* kAdmin = "VRD-ADMIN_";
inline constexpr const char* kUser = "VRD-USER_";
inline constexpr const char* kTeacher = "VRD-PROF_";
inline constexpr const char* kSupervisor = "VRD-SUP_";
inline constexpr const char* kSecretariat = "VRD-SEC_";
}  // namespace role_tag

// Stand-ins for an empty office password in the token's source text.
inline constexpr const char* kEmptyAdminPassword = "<no-admin-password>";
inline constexpr const char* kEmptyUserPassword = "<no-user-password>";

std::string TeacherToken(int idProf, const std::string& password, const std::string& machineId);
std::string SupervisorToken(int id, const std::string& username, const std::string& password,
                            const std::string& machineId);
std::string SecretariatToken(int id, const std::string& username, const std::string& password,
                             const std::string& machineId);

struct TStores {
  TTeacherAccountsManager* Teachers = nullptr;
  TSupervisorAccountsManager* Supervisors = nullptr;
  TSecretariatAccountsManager* Secretariat = nullptr;
};

class TServerAuth {
 public:
  // Computes every token at once.
  TServerAuth(const config::TServerConfig& config, TStores stores);

  void RegenerateTokens();

  std::string AdminToken() const;
  std::string UserToken() const;

  // The caller a token stands for: the office tokens first, then the teacher, supervisor and
  // secretariat stores. An empty or unknown token gives arNone.
  TCaller ResolveCaller(const std::string& token) const;
  TAuthRole RoleOfToken(const std::string& token) const { return ResolveCaller(token).Role; }

  // The machine identifier the tokens are computed with.
  static std::string MachineId();

 private:
  // Recomputes the office tokens when the office passwords may have changed since, so a new
  // password gives a new token and the old one opens nothing. FLock held.
  void RefreshOfficeTokensLocked() const;

  const config::TServerConfig& FConfig;
  const TStores FStores;
  mutable std::mutex FLock;
  mutable std::string FAdminToken;                    // guarded by FLock
  mutable std::string FUserToken;                     // guarded by FLock
  mutable unsigned long long FOfficeChangeCount = 0;  // guarded by FLock; settings they follow
};

}  // namespace varenda::auth
