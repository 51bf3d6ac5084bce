/*
 * Folds secrets to one comparable form and answers whether any key of a set already opens an
 * office login or an account in a store other than the asking one.
 */
#include "auth/credential_registry.h"

#include "auth/account_stores.h"
#include "common/text.h"
#include "config/server_config.h"

namespace varenda::auth {

std::string SecretKey(std::string_view secret) { return ToLowerAscii(TrimView(secret)); }

TCredentialRegistry::TCredentialRegistry(const config::TServerConfig& config, TStores stores)
    : FConfig(config), FStores(stores) {}

bool TCredentialRegistry::TakenOutside(TAuthRole asking, const std::vector<std::string>& keys) const {
  if (keys.empty())
    return false;
  const config::TServerSettings settings = FConfig.Settings();
  for (const std::string* office : {&settings.AdminPassword, &settings.UserPassword}) {
    const std::string key = SecretKey(*office);
    for (const std::string& wanted : keys) {
      if (!key.empty() && key == wanted)
        return true;
    }
  }
  // The asking store is passed over because it already holds its own lock here, and HoldsSecret
  // would lock that std::mutex a second time on the same thread.
  if (asking != TAuthRole::arTeacher && FStores.Teachers && FStores.Teachers->HoldsSecret(keys))
    return true;
  if (asking != TAuthRole::arSupervisor && FStores.Supervisors &&
      FStores.Supervisors->HoldsSecret(keys))
    return true;
  return asking != TAuthRole::arSecretariat && FStores.Secretariat &&
         FStores.Secretariat->HoldsSecret(keys);
}

}  // namespace varenda::auth
