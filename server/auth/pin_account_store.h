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

// The file and token rules of a PIN store.
template <typename TAccount, TAuthRole Role>
struct TPinFormat {
  static constexpr TAuthRole kRole = Role;
  static const Json* AccountArray(const Json& root) { return &root; }
  static Json FileContent(Json accounts) { return accounts; }
  static long long IdOf(const TAccount& account) { return account.Id; }
  static std::string CredentialsOf(const TAccount& account) {
    return std::to_string(account.Id) + '\n' + account.Username + '\n' + account.Password;
  }
  // Exactly: untrimmed and case-sensitive.
  static bool TokenMatches(const std::string& held, const std::string& presented) {
    return TokensEqual(held, presented);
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
                    TAccount& result) {
    std::lock_guard lock(this->FLock);
    this->RetryUnreadableLocked();
    auto* account = const_cast<TAccount*>(FindByUsernameIn(this->FAccounts, username));
    if (account == nullptr || !account->Active || account->Password != password)
      return false;
    return LogInLocked(account, result);
  }

  // The first active account whose password is exactly the PIN (untrimmed).
  bool AuthenticateByPin(const std::string& pin, TAccount& result) {
    if (Trim(pin).empty())
      return false;
    std::lock_guard lock(this->FLock);
    this->RetryUnreadableLocked();
    for (TAccount& account : this->FAccounts) {
      if (account.Active && account.Password == pin)
        return LogInLocked(&account, result);
    }
    return false;
  }

 protected:
  explicit TPinAccountStore(std::filesystem::path filePath) : TBase(std::move(filePath)) {}
  ~TPinAccountStore() = default;

  // A random four-digit PIN that nobody else holds, so that no school's default PINs can be
  // known in advance. FLock and the registry's lock held.
  std::string FreePinLocked(TAccount& account) const {
    const std::string saved = account.Password;
    std::string pin;
    for (int attempt = 0; attempt < 100 && pin.empty(); ++attempt)
      pin = PinIfFreeLocked(account, RandomInt(1000, 9999));
    // Nearly every PIN is taken: walk them all from a random start.
    const int start = RandomInt(0, 8999);
    for (int k = 0; k < 9000 && pin.empty(); ++k)
      pin = PinIfFreeLocked(account, 1000 + (start + k) % 9000);
    account.Password = saved;
    return pin.empty() ? FourDigits(RandomInt(1000, 9999)) : pin;
  }

 private:
  // An account logging in without a token gets one; one that has a token keeps it.
  bool LogInLocked(TAccount* account, TAccount& result) {
    this->RefreshToken(*account);
    result = *account;
    return true;
  }

  std::string PinIfFreeLocked(TAccount& account, int number) const {
    account.Password = FourDigits(number);
    return this->SecretTakenLocked(account) ? std::string() : account.Password;
  }
};

}  // namespace varenda::auth
