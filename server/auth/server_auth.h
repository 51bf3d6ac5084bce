#pragma once
// Turns a request into a role and, for account roles, into the account behind it. Tokens are
// deterministic digests of the holder's credentials and the machine identifier: no sessions,
// no expiry.
//
// Thread safety: tokens are recomputed (RegenerateTokens) while request threads read them; the
// office tokens live under FLock and each account store guards its own list.

#include <mutex>
#include <string>

#include "http/http_types.h"

namespace varenda::config {
class TServerConfig;
}

namespace varenda::auth {

class TTeacherAccountsManager;
class TSupervisorAccountsManager;
class TSecretariatAccountsManager;
struct TTeacherAccount;
struct TSupervisorAccount;
struct TSecretariatAccount;

enum class TAuthRole { arNone, arUser, arAdmin, arTeacher, arSupervisor, arSecretariat };

const char* RoleText(TAuthRole role);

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

struct TUserIdentifier {
  std::string UserId;
  std::string UserName;
  std::string RoleStr;
};

class TServerAuth {
 public:
  // Computes every token at once.
  TServerAuth(const config::TServerConfig& config, TStores stores);

  void RegenerateTokens();

  std::string AdminToken() const;
  std::string UserToken() const;

  static std::string ExtractToken(const http::TRequest& request);
  TAuthRole GetRole(const http::TRequest& request) const;
  TAuthRole RoleOfToken(const std::string& token) const;
  bool IsAuthorized(const http::TRequest& request) const;
  bool IsAdmin(const http::TRequest& request) const;
  bool IsTeacher(const http::TRequest& request) const;
  bool IsSupervisor(const http::TRequest& request) const;
  bool IsSecretariat(const http::TRequest& request) const;

  // Copies of the account behind the request's token; false when there is none.
  bool GetTeacherAccount(const http::TRequest& request, TTeacherAccount& account) const;
  bool GetSupervisorAccount(const http::TRequest& request, TSupervisorAccount& account) const;
  bool GetSecretariatAccount(const http::TRequest& request, TSecretariatAccount& account) const;

  bool GetUserIdentifier(const http::TRequest& request, TUserIdentifier& out) const;

  // The machine identifier the tokens are computed with.
  static std::string MachineId();

 private:
  const config::TServerConfig& FConfig;
  const TStores FStores;
  mutable std::mutex FLock;
  std::string FAdminToken;  // guarded by FLock
  std::string FUserToken;   // guarded by FLock
};

}  // namespace varenda::auth
