#include "auth/server_auth.h"

#include "auth/account_stores.h"
#include "common/text.h"
#include "config/server_config.h"
#include "platform/crypto.h"
#include "platform/machine_id.h"

namespace varenda::auth {

const char* RoleText(TAuthRole role) {
  switch (role) {
    case TAuthRole::arUser:
      return "user";
    case TAuthRole::arAdmin:
      return "admin";
    case TAuthRole::arTeacher:
      return "teacher";
    case TAuthRole::arSupervisor:
      return "supervisor";
    case TAuthRole::arSecretariat:
      return "secretariat";
    case TAuthRole::arNone:
      break;
  }
  return "";
}

std::string TeacherToken(int idProf, const std::string& password, const std::string& machineId) {
  return platform::Sha256Hex(std::string(role_tag::kTeacher) + std::to_string(idProf) + "_" +
                             password + "_" + machineId);
}

std::string SupervisorToken(int id, const std::string& username, const std::string& password,
                            const std::string& machineId) {
  return platform::Sha256Hex(std::string(role_tag::kSupervisor) + std::to_string(id) + "_" +
                             username + "_" + password + "_" + machineId);
}

std::string SecretariatToken(int id, const std::string& username, const std::string& password,
                             const std::string& machineId) {
  return platform::Sha256Hex(std::string(role_tag::kSecretariat) + std::to_string(id) + "_" +
                             username + "_" + password + "_" + machineId);
}

TServerAuth::TServerAuth(const config::TServerConfig& config, TStores stores)
    : FConfig(config), FStores(stores) {
  RegenerateTokens();
}

std::string TServerAuth::MachineId() {
  return platform::MachineIdentifier();
}

void TServerAuth::RegenerateTokens() {
  const std::string machineId = MachineId();
  const config::TServerSettings settings = FConfig.Settings();
  const std::string admin =
      settings.AdminPassword.empty() ? kEmptyAdminPassword : settings.AdminPassword;
  const std::string user =
      settings.UserPassword.empty() ? kEmptyUserPassword : settings.UserPassword;
  {
    std::lock_guard lock(FLock);
    FAdminToken = platform::Sha256Hex(std::string(role_tag::kAdmin) + admin + "_" + machineId);
    FUserToken = platform::Sha256Hex(std::string(role_tag::kUser) + user + "_" + machineId);
  }
  if (FStores.Teachers)
    FStores.Teachers->RegenerateTokens(machineId);
  if (FStores.Supervisors)
    FStores.Supervisors->RegenerateTokens(machineId);
  if (FStores.Secretariat)
    FStores.Secretariat->RegenerateTokens(machineId);
}

std::string TServerAuth::AdminToken() const {
  std::lock_guard lock(FLock);
  return FAdminToken;
}

std::string TServerAuth::UserToken() const {
  std::lock_guard lock(FLock);
  return FUserToken;
}

std::string TServerAuth::ExtractToken(const http::TRequest& request) {
  const std::string header = request.Header("Authorization");
  if (!header.empty()) {
    const std::vector<std::string> parts = Split(header, ' ');
    if (parts.size() == 2 && ToLowerAscii(parts[0]) == "bearer")
      return parts[1];
  }
  std::string_view query = request.QueryString;
  if (!query.empty() && query.front() == '?')
    query.remove_prefix(1);
  for (const std::string& piece : Split(query, '&')) {
    const std::vector<std::string> parts = Split(piece, '=');
    if (parts.size() == 2 && ToLowerAscii(parts[0]) == "token")
      return UrlDecode(parts[1]);
  }
  return {};
}

TAuthRole TServerAuth::RoleOfToken(const std::string& token) const {
  if (token.empty())
    return TAuthRole::arNone;
  {
    std::lock_guard lock(FLock);
    if (token == FAdminToken)
      return TAuthRole::arAdmin;
    if (token == FUserToken)
      return TAuthRole::arUser;
  }
  if (FStores.Teachers && FStores.Teachers->FindByToken(token))
    return TAuthRole::arTeacher;
  if (FStores.Supervisors && FStores.Supervisors->FindByToken(token))
    return TAuthRole::arSupervisor;
  if (FStores.Secretariat && FStores.Secretariat->FindByToken(token))
    return TAuthRole::arSecretariat;
  return TAuthRole::arNone;
}

TAuthRole TServerAuth::GetRole(const http::TRequest& request) const {
  return RoleOfToken(ExtractToken(request));
}

bool TServerAuth::IsAuthorized(const http::TRequest& r) const {
  return GetRole(r) != TAuthRole::arNone;
}
bool TServerAuth::IsAdmin(const http::TRequest& r) const {
  return GetRole(r) == TAuthRole::arAdmin;
}
bool TServerAuth::IsTeacher(const http::TRequest& r) const {
  return GetRole(r) == TAuthRole::arTeacher;
}
bool TServerAuth::IsSupervisor(const http::TRequest& r) const {
  return GetRole(r) == TAuthRole::arSupervisor;
}
bool TServerAuth::IsSecretariat(const http::TRequest& r) const {
  return GetRole(r) == TAuthRole::arSecretariat;
}

bool TServerAuth::GetTeacherAccount(const http::TRequest& request, TTeacherAccount& account) const {
  const std::string token = ExtractToken(request);
  if (token.empty() || !FStores.Teachers)
    return false;
  auto found = FStores.Teachers->FindByToken(token);
  if (!found)
    return false;
  account = std::move(*found);
  return true;
}

bool TServerAuth::GetSupervisorAccount(const http::TRequest& request,
                                       TSupervisorAccount& account) const {
  const std::string token = ExtractToken(request);
  if (token.empty() || !FStores.Supervisors)
    return false;
  auto found = FStores.Supervisors->FindByToken(token);
  if (!found)
    return false;
  account = std::move(*found);
  return true;
}

bool TServerAuth::GetSecretariatAccount(const http::TRequest& request,
                                        TSecretariatAccount& account) const {
  const std::string token = ExtractToken(request);
  if (token.empty() || !FStores.Secretariat)
    return false;
  auto found = FStores.Secretariat->FindByToken(token);
  if (!found)
    return false;
  account = std::move(*found);
  return true;
}

namespace {

template <typename TAccount>
std::string DisplayName(const TAccount& account) {
  std::string name = Trim(account.Prenom + " " + account.Nom);
  return name.empty() ? account.Username : name;
}

}  // namespace

bool TServerAuth::GetUserIdentifier(const http::TRequest& request, TUserIdentifier& out) const {
  out = {};
  switch (GetRole(request)) {
    case TAuthRole::arUser:
      out = {"user", "مستشار التوجيه / المستخدم", "user"};
      return true;
    case TAuthRole::arAdmin:
      out = {"admin", "إدارة المؤسسة / المدير", "admin"};
      return true;
    case TAuthRole::arTeacher: {
      TTeacherAccount account;
      if (!GetTeacherAccount(request, account))
        return false;
      out = {"prof_" + std::to_string(account.IdProf), DisplayName(account), "teacher"};
      return true;
    }
    case TAuthRole::arSupervisor: {
      TSupervisorAccount account;
      if (!GetSupervisorAccount(request, account))
        return false;
      out = {"sup_" + std::to_string(account.Id), DisplayName(account), "supervisor"};
      return true;
    }
    case TAuthRole::arSecretariat: {
      TSecretariatAccount account;
      if (!GetSecretariatAccount(request, account))
        return false;
      out = {"sec_" + std::to_string(account.Id), DisplayName(account), "secretariat"};
      return true;
    }
    case TAuthRole::arNone:
      break;
  }
  return false;
}

}  // namespace varenda::auth
