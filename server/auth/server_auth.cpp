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

void TServerAuth::RefreshOfficeTokensLocked() const {
  const unsigned long long count = FConfig.ChangeCount();
  if (count == FOfficeChangeCount && !FAdminToken.empty())
    return;
  const std::string machineId = MachineId();
  const config::TServerSettings settings = FConfig.Settings();
  const std::string admin =
      settings.AdminPassword.empty() ? kEmptyAdminPassword : settings.AdminPassword;
  const std::string user =
      settings.UserPassword.empty() ? kEmptyUserPassword : settings.UserPassword;
  FAdminToken = platform::Sha256Hex(std::string(role_tag::kAdmin) + admin + "_" + machineId);
  FUserToken = platform::Sha256Hex(std::string(role_tag::kUser) + user + "_" + machineId);
  FOfficeChangeCount = count;
}

void TServerAuth::RegenerateTokens() {
  {
    std::lock_guard lock(FLock);
    FAdminToken.clear();
    RefreshOfficeTokensLocked();
  }
  const std::string machineId = MachineId();
  if (FStores.Teachers)
    FStores.Teachers->RegenerateTokens(machineId);
  if (FStores.Supervisors)
    FStores.Supervisors->RegenerateTokens(machineId);
  if (FStores.Secretariat)
    FStores.Secretariat->RegenerateTokens(machineId);
}

std::string TServerAuth::AdminToken() const {
  std::lock_guard lock(FLock);
  RefreshOfficeTokensLocked();
  return FAdminToken;
}

std::string TServerAuth::UserToken() const {
  std::lock_guard lock(FLock);
  RefreshOfficeTokensLocked();
  return FUserToken;
}

namespace {

template <typename TAccount>
std::string DisplayName(const TAccount& account) {
  std::string name = Trim(account.Prenom + " " + account.Nom);
  return name.empty() ? account.Username : name;
}

}  // namespace

TCaller TServerAuth::ResolveCaller(const std::string& token) const {
  TCaller caller;
  if (token.empty())
    return caller;
  {
    std::lock_guard lock(FLock);
    RefreshOfficeTokensLocked();
    if (token == FAdminToken) {
      caller.Role = TAuthRole::arAdmin;
      caller.UserId = "admin";
      caller.UserName = "إدارة المؤسسة / المدير";
      return caller;
    }
    if (token == FUserToken) {
      caller.Role = TAuthRole::arUser;
      caller.UserId = "user";
      caller.UserName = "مستشار التوجيه / المستخدم";
      return caller;
    }
  }
  if (FStores.Teachers) {
    if (auto account = FStores.Teachers->FindByToken(token)) {
      caller.Role = TAuthRole::arTeacher;
      caller.UserId = "prof_" + std::to_string(account->IdProf);
      caller.UserName = DisplayName(*account);
      caller.Teacher = std::make_shared<const TTeacherAccount>(std::move(*account));
      return caller;
    }
  }
  if (FStores.Supervisors) {
    if (auto account = FStores.Supervisors->FindByToken(token)) {
      caller.Role = TAuthRole::arSupervisor;
      caller.UserId = "sup_" + std::to_string(account->Id);
      caller.UserName = DisplayName(*account);
      caller.Supervisor = std::make_shared<const TSupervisorAccount>(std::move(*account));
      return caller;
    }
  }
  if (FStores.Secretariat) {
    if (auto account = FStores.Secretariat->FindByToken(token)) {
      caller.Role = TAuthRole::arSecretariat;
      caller.UserId = "sec_" + std::to_string(account->Id);
      caller.UserName = DisplayName(*account);
      caller.Secretariat = std::make_shared<const TSecretariatAccount>(std::move(*account));
      return caller;
    }
  }
  return caller;
}

}  // namespace varenda::auth
