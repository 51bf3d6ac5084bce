#pragma once
// What the supervisor and secretariat stores have in common: their file, the look-ups, the
// log-ins by username or PIN, and the tokens. Each store adds how its accounts come from the
// staff table and how they are edited.
//
// Thread safety: every operation takes FLock; look-ups return copies. A derived store's own
// operations take FLock as well and call the *Locked members while they hold it.

#include <filesystem>
#include <mutex>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "auth/account_common.h"
#include "common/json.h"

namespace varenda::auth {

template <typename TAccount>
class TPinAccountStore {
 public:
  // The token of an account on this machine.
  using TTokenFunction = std::string (*)(int id, const std::string& username,
                                         const std::string& password, const std::string& machineId);

  void Load() {
    std::lock_guard lock(FLock);
    ReadAccountArray(FFilePath, FAccounts);
  }

  void Save() {
    std::lock_guard lock(FLock);
    SaveLocked();
  }

  std::optional<TAccount> FindById(int id) const {
    std::lock_guard lock(FLock);
    for (const TAccount& account : FAccounts) {
      if (account.Id == id)
        return account;
    }
    return std::nullopt;
  }

  std::optional<TAccount> FindByUsername(const std::string& username) const {
    std::lock_guard lock(FLock);
    const TAccount* account = FindByUsernameIn(FAccounts, username);
    return account ? std::optional<TAccount>(*account) : std::nullopt;
  }

  std::optional<TAccount> FindByToken(const std::string& token) const {
    std::lock_guard lock(FLock);
    const TAccount* account = FindByTokenIn(FAccounts, token);
    return account ? std::optional<TAccount>(*account) : std::nullopt;
  }

  bool Authenticate(const std::string& username, const std::string& password,
                    const std::string& machineId, TAccount& result) {
    std::lock_guard lock(FLock);
    return LogInLocked(MatchUsernameIn(FAccounts, username, password), machineId, result);
  }

  bool AuthenticateByPin(const std::string& pin, const std::string& machineId, TAccount& result) {
    std::lock_guard lock(FLock);
    return LogInLocked(MatchPinIn(FAccounts, pin), machineId, result);
  }

  void RegenerateTokens(const std::string& machineId) {
    std::lock_guard lock(FLock);
    RegenerateTokensLocked(machineId);
  }

  Json ToJSONArray() const {
    std::lock_guard lock(FLock);
    return AccountArrayJson(FAccounts);
  }

  std::vector<TAccount> Accounts() const {
    std::lock_guard lock(FLock);
    return FAccounts;
  }

 protected:
  TPinAccountStore(std::filesystem::path filePath, TTokenFunction token)
      : FFilePath(std::move(filePath)), FToken(token) {}
  ~TPinAccountStore() = default;

  void SaveLocked() { WriteAccountFile(FFilePath, AccountArrayJson(FAccounts)); }

  void RegenerateTokensLocked(const std::string& machineId) {
    for (TAccount& account : FAccounts) {
      account.Token = account.Active && !account.Password.empty()
                          ? FToken(account.Id, account.Username, account.Password, machineId)
                          : std::string();
    }
  }

  mutable std::mutex FLock;
  std::vector<TAccount> FAccounts;  // guarded by FLock

 private:
  const std::filesystem::path FFilePath;
  const TTokenFunction FToken;

  // An account logging in without a token gets one: the whole store's tokens are recomputed.
  bool LogInLocked(TAccount* account, const std::string& machineId, TAccount& result) {
    if (account == nullptr)
      return false;
    if (account->Token.empty())
      RegenerateTokensLocked(machineId);
    result = *account;
    return true;
  }
};

}  // namespace varenda::auth
