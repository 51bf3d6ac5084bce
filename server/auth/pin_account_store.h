#pragma once
// What the supervisor and secretariat stores have in common beyond every store's mechanics:
// a top-level array file, tokens compared exactly, log-ins by username or by PIN, and default
// PINs drawn from a per-store sequence. Each store adds how its accounts come from the staff
// table and how they are edited.
//
// Thread safety: as TAccountStore.

#include <filesystem>
#include <mutex>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "auth/account_store.h"

namespace varenda::auth {

// The file and token rules of a PIN store; TokenFunction makes the account's token.
template <typename TAccount, TAuthRole Role,
          std::string (*TokenFunction)(int, const std::string&, const std::string&,
                                       const std::string&)>
struct TPinFormat {
  static constexpr TAuthRole kRole = Role;
  static const Json* AccountArray(const Json& root) { return &root; }
  static Json FileContent(Json accounts) { return accounts; }
  static long long IdOf(const TAccount& account) { return account.Id; }
  static std::string TokenOf(const TAccount& account, const std::string& machineId) {
    return TokenFunction(account.Id, account.Username, account.Password, machineId);
  }
  // Exactly: untrimmed and case-sensitive.
  static bool TokenMatches(const std::string& held, const std::string& presented) {
    return held == presented;
  }
  static std::vector<std::string> SecretKeys(const TAccount& account) {
    return {SecretKey(account.Password)};
  }
};

template <typename TAccount, typename TFormat>
class TPinAccountStore : public TAccountStore<TAccount, TFormat> {
  using TBase = TAccountStore<TAccount, TFormat>;

 public:
  // The first account with the username logs in when active and the password matches exactly.
  bool Authenticate(const std::string& username, const std::string& password,
                    const std::string& machineId, TAccount& result) {
    std::lock_guard lock(this->FLock);
    this->RetryUnreadableLocked();
    auto* account = const_cast<TAccount*>(FindByUsernameIn(this->FAccounts, username));
    if (account == nullptr || !account->Active || account->Password != password)
      return false;
    return LogInLocked(account, machineId, result);
  }

  // The first active account whose password is exactly the PIN (untrimmed).
  bool AuthenticateByPin(const std::string& pin, const std::string& machineId, TAccount& result) {
    if (Trim(pin).empty())
      return false;
    std::lock_guard lock(this->FLock);
    this->RetryUnreadableLocked();
    for (TAccount& account : this->FAccounts) {
      if (account.Active && account.Password == pin)
        return LogInLocked(&account, machineId, result);
    }
    return false;
  }

 protected:
  using TPinOfNumber = std::string (*)(int n);

  TPinAccountStore(std::filesystem::path filePath, TPinOfNumber defaultPin)
      : TBase(std::move(filePath)), FDefaultPin(defaultPin) {}
  ~TPinAccountStore() = default;

  // The default PIN of n, or of the first number after n whose PIN nobody holds. The sequence of
  // default PINs runs through every four-digit number before it repeats, so one is always free.
  // FLock and the registry's lock held.
  std::string FreeDefaultPinLocked(TAccount& account, int n) const {
    const std::string saved = account.Password;
    for (int k = n; k < n + 9000; ++k) {
      account.Password = FDefaultPin(k);
      if (!this->SecretTakenLocked(account)) {
        std::string pin = account.Password;
        account.Password = saved;
        return pin;
      }
    }
    account.Password = saved;
    return FDefaultPin(n);
  }

 private:
  // An account logging in without a token gets one: the whole store's tokens are recomputed.
  bool LogInLocked(TAccount* account, const std::string& machineId, TAccount& result) {
    if (account->Token.empty())
      this->RegenerateTokensLocked(machineId);
    result = *account;
    return true;
  }

  const TPinOfNumber FDefaultPin;
};

}  // namespace varenda::auth
