/*
 * Keeps one random token for each of the two offices and finds which office or staff account a
 * presented token stands for. Before an office token is used, RefreshOfficeTokensLocked brings it
 * in line with the password now configured: FollowPassword decides whether a new token is needed
 * and SaveOfficeTokensLocked writes both to the token file. Staff tokens are left to the three
 * account stores, each of which may be null. FLock covers the office state alone and is released
 * before a store is called, so it is not held while a store's own lock is waited for.
 */
#include "auth/server_auth.h"

#include <cstdio>

#include "auth/account_common.h"
#include "auth/account_stores.h"
#include "auth/token.h"
#include "common/files.h"
#include "common/json.h"
#include "common/text.h"
#include "config/server_config.h"
#include "platform/crypto.h"

namespace varenda::auth {

// arNone, like a value outside the enumeration, gives an empty string rather than a null pointer,
// so the result can be used as text without a check.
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

TServerAuth::TServerAuth(const config::TServerConfig& config, TStores stores,
                         std::filesystem::path tokenFile)
    : FConfig(config), FStores(stores), FTokenFile(std::move(tokenFile)) {
  {
    std::lock_guard lock(FLock);
    // Loading comes first so that a kept token can be tested against the password. The other way
    // round, both offices would get new tokens and a restart would end their sessions.
    LoadOfficeTokensLocked();
    RefreshOfficeTokensLocked();
  }
  RefreshTokens();
}

void TServerAuth::Reload() {
  {
    std::lock_guard lock(FLock);
    // Loading leaves a token as it is when the file or its entry is missing, so the old ones are
    // emptied first; otherwise a token from before the reload would stay in use.
    FAdmin = {};
    FUser = {};
    // Makes the refresh below compare the passwords even when the change count is the same as
    // before.
    FOfficeRead = false;
    LoadOfficeTokensLocked();
    RefreshOfficeTokensLocked();
  }
  RefreshTokens();
}

void TServerAuth::LoadOfficeTokensLocked() {
  if (FTokenFile.empty())
    return;
  const std::optional<std::string> bytes = ReadFileBytes(FTokenFile);
  const std::optional<Json> root = bytes ? ParseJson(*bytes) : std::nullopt;
  if (!root || !root->is_object())
    return;  // none kept yet, or unusable: new tokens are made, and the offices log in again
  auto read = [&](const char* name, TOfficeToken& office) {
    const auto entry = root->find(name);
    if (entry == root->end() || !entry->is_object())
      return;
    // A missing token or check becomes empty. FollowPassword finds no match in either case and
    // makes a new token if the office has a password.
    office.Token = ReadText(*entry, "token").value_or("");
    office.Check = ReadText(*entry, "check").value_or("");
  };
  read("admin", FAdmin);
  read("user", FUser);
}

void TServerAuth::SaveOfficeTokensLocked() const {
  if (FTokenFile.empty())
    return;
  Json root = Json::object();
  root["admin"] = {{"token", FAdmin.Token}, {"check", FAdmin.Check}};
  root["user"] = {{"token", FUser.Token}, {"check", FUser.Check}};
  std::string error;
  // A failed write is reported and nothing more: the tokens in memory go on working, but a restart
  // may not find them.
  if (!WriteJsonFile(FTokenFile, root, 2, error))
    std::fprintf(stderr, "Could not keep the office sessions: %s\n", error.c_str());
}

// An empty password clears token and check, and the result is true if there was a token to clear.
// Otherwise the digest of token, newline and password is compared with Check: equal means the
// token was made for this password and stays. With a token made for "abc", the password "abd"
// gives another digest, so a new token and check are stored.
bool TServerAuth::FollowPassword(TOfficeToken& office, const std::string& password) {
  if (password.empty()) {
    const bool had = !office.Token.empty();
    office = {};
    return had;
  }
  if (!office.Token.empty() &&
      TokensEqual(office.Check, platform::Sha256Hex(office.Token + '\n' + password)))
    return false;
  office.Token = NewToken();
  office.Check = platform::Sha256Hex(office.Token + '\n' + password);
  return true;
}

void TServerAuth::RefreshOfficeTokensLocked() const {
  // While config.json cannot be read the passwords in memory are the defaults: the tokens kept
  // for the school's own passwords wait, unchanged, and open nothing meanwhile.
  if (!FConfig.ReadFromDisk())
    return;
  // The count is read before the settings. If the configuration changes between the two reads, the
  // older count is stored, differs at the next call, and the passwords are compared again.
  const unsigned long long count = FConfig.ChangeCount();
  if (FOfficeRead && count == FOfficeChangeCount)
    return;
  const config::TServerSettings settings = FConfig.Settings();
  const bool adminChanged = FollowPassword(FAdmin, settings.AdminPassword);
  const bool userChanged = FollowPassword(FUser, settings.UserPassword);
  if (adminChanged || userChanged)
    SaveOfficeTokensLocked();
  FOfficeChangeCount = count;
  FOfficeRead = true;
}

void TServerAuth::RefreshTokens() {
  if (FStores.Teachers)
    FStores.Teachers->RefreshTokens();
  if (FStores.Supervisors)
    FStores.Supervisors->RefreshTokens();
  if (FStores.Secretariat)
    FStores.Secretariat->RefreshTokens();
}

std::string TServerAuth::AdminToken() const {
  std::lock_guard lock(FLock);
  RefreshOfficeTokensLocked();
  // Asked again after the refresh, which returns early and leaves the kept token in place while
  // the configuration is unread.
  return FConfig.ReadFromDisk() ? FAdmin.Token : std::string();
}

std::string TServerAuth::UserToken() const {
  std::lock_guard lock(FLock);
  RefreshOfficeTokensLocked();
  return FConfig.ReadFromDisk() ? FUser.Token : std::string();
}

bool TServerAuth::EndSession(const std::string& token) {
  if (token.empty())
    return false;
  {
    std::lock_guard lock(FLock);
    RefreshOfficeTokensLocked();
    for (TOfficeToken* office : {&FAdmin, &FUser}) {
      if (office->Token.empty() || !TokensEqual(office->Token, token))
        continue;
      // A new token for the same password: the office signs in again to learn it.
      office->Token.clear();
      FollowPassword(*office, office == &FAdmin ? FConfig.Settings().AdminPassword
                                                : FConfig.Settings().UserPassword);
      // Saved at once, or a restart would load the ended token from the file and accept it again.
      SaveOfficeTokensLocked();
      return true;
    }
  }
  // FLock is released by now. The stores are asked in turn, and the first one that ends the token
  // stops the search.
  return (FStores.Teachers && FStores.Teachers->EndToken(token)) ||
         (FStores.Supervisors && FStores.Supervisors->EndToken(token)) ||
         (FStores.Secretariat && FStores.Secretariat->EndToken(token));
}

namespace {

template <typename TAccount>
std::string DisplayName(const TAccount& account) {
  // Trim removes the blank left over when one of the two names is empty; with both empty the
  // username stands in.
  std::string name = Trim(account.Prenom + " " + account.Nom);
  return name.empty() ? account.Username : name;
}

}  // namespace

TCaller TServerAuth::ResolveCaller(const std::string& token) const {
  TCaller caller;
  if (token.empty())
    return caller;
  // Only the office tokens depend on the configuration; staff tokens are still looked up while it
  // is unread.
  if (FConfig.ReadFromDisk()) {
    std::lock_guard lock(FLock);
    RefreshOfficeTokensLocked();
    if (!FAdmin.Token.empty() && TokensEqual(FAdmin.Token, token)) {
      caller.Role = TAuthRole::arAdmin;
      caller.UserId = "admin";
      caller.UserName = "إدارة المؤسسة / المدير";
      return caller;
    }
    if (!FUser.Token.empty() && TokensEqual(FUser.Token, token)) {
      caller.Role = TAuthRole::arUser;
      caller.UserId = "user";
      caller.UserName = "مستشار التوجيه / المستخدم";
      return caller;
    }
  }
  if (FStores.Teachers) {
    if (auto account = FStores.Teachers->FindByToken(token)) {
      caller.Role = TAuthRole::arTeacher;
      // The prefix keeps the ids of different stores apart: teacher 7 is prof_7 and supervisor 7
      // is sup_7.
      caller.UserId = "prof_" + std::to_string(account->IdProf);
      caller.UserName = DisplayName(*account);
      // This moves the account's contents away, so the id and the display name have to be taken
      // before it.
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
