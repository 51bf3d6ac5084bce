#pragma once
// What the three account stores share: their file, their list under one lock, look-ups that
// return copies, and the tokens. A format type states what differs between them:
//
//   struct TFormat {
//     // The account array of the file's parsed content, or nullptr when it has none.
//     static const Json* AccountArray(const Json& root);
//     // The file's content for the account array.
//     static Json FileContent(Json accounts);
//     static long long IdOf(const TAccount& account);
//     // The credentials a token is made for: a change of any of them ends the token.
//     static std::string CredentialsOf(const TAccount& account);
//     // Whether a presented token opens the account (which holds a non-empty token); in
//     // constant time.
//     static bool TokenMatches(const std::string& held, const std::string& presented);
//     // The SecretKey forms of what a password-only login accepts for the account.
//     static std::vector<std::string> SecretKeys(const TAccount& account);
//     static constexpr TAuthRole kRole;
//   };
//
// A file that does not parse is moved aside and the store starts empty. A file that exists but
// cannot be read (held by another program, no permission) is different: the store keeps what it
// had, retries the file at the next operation, and refuses to write it until it has read it, so
// a passing sharing violation never replaces every account with new ones.
//
// Thread safety: every operation takes FLock. A derived store's own operations take FLock as
// well and call the *Locked members while they hold it. Stores that create or change passwords
// take the credential registry's lock before their own (see credential_registry.h).

#include <filesystem>
#include <mutex>
#include <optional>
#include <stdexcept>
#include <string>
#include <utility>
#include <vector>

#include "auth/account_common.h"
#include "auth/credential_registry.h"
#include "auth/token.h"
#include "common/json.h"

namespace varenda::auth {

class TCredentialRegistry;

// How an edit of an account ended.
enum class TAccountChange {
  Done,
  NotFound,
  // The password would also open another login; nothing was changed.
  SecretTaken,
};

// Thrown by an operation that needs the store's file when the file could not be read.
class TStoreUnreadable : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

template <typename TAccount, typename TFormat>
class TAccountStore {
 public:
  void Load() {
    std::lock_guard lock(FLock);
    LoadLocked();
  }

  // Throws std::runtime_error when the file cannot be written or was never read.
  void Save() {
    std::lock_guard lock(FLock);
    SaveLocked();
  }

  std::optional<TAccount> FindById(long long id) const {
    std::lock_guard lock(FLock);
    const TAccount* account = FindLocked(id);
    return account ? std::optional<TAccount>(*account) : std::nullopt;
  }

  // None for an empty trimmed name; else the first account with that name, ignoring case.
  std::optional<TAccount> FindByUsername(const std::string& username) const {
    std::lock_guard lock(FLock);
    const TAccount* account = FindByUsernameIn(FAccounts, username);
    return account ? std::optional<TAccount>(*account) : std::nullopt;
  }

  // The active account the token opens, or none.
  std::optional<TAccount> FindByToken(const std::string& token) const {
    if (Trim(token).empty())
      return std::nullopt;
    std::lock_guard lock(FLock);
    for (const TAccount& account : FAccounts) {
      if (account.Active && !account.Token.empty() && TFormat::TokenMatches(account.Token, token))
        return account;
    }
    return std::nullopt;
  }

  // Gives every account that can log in a token for its present credentials.
  void RefreshTokens() {
    std::lock_guard lock(FLock);
    RefreshTokensLocked();
  }

  // Ends the session the token opens: the account keeps no token until its next login. False
  // when no account holds it.
  bool EndToken(const std::string& token) {
    if (Trim(token).empty())
      return false;
    std::lock_guard lock(FLock);
    for (TAccount& account : FAccounts) {
      if (!account.Token.empty() && TFormat::TokenMatches(account.Token, token)) {
        account.Token.clear();
        account.TokenBasis.clear();
        return true;
      }
    }
    return false;
  }

  Json ToJSONArray() const {
    std::lock_guard lock(FLock);
    return AccountArrayJson(FAccounts);
  }

  std::vector<TAccount> Accounts() const {
    std::lock_guard lock(FLock);
    return FAccounts;
  }

  const std::filesystem::path& FilePath() const { return FFilePath; }

  // Lets the store keep passwords unique across every store and the office passwords.
  void SetCredentialRegistry(TCredentialRegistry* registry) { FRegistry = registry; }

  // True when an account of this store (active or not: it may be switched back on) accepts one
  // of the secret keys.
  bool HoldsSecret(const std::vector<std::string>& keys) const {
    std::lock_guard lock(FLock);
    return HoldsSecretLocked(keys, nullptr);
  }

 protected:
  explicit TAccountStore(std::filesystem::path filePath) : FFilePath(std::move(filePath)) {}
  ~TAccountStore() = default;

  void LoadLocked() {
    FAccounts.clear();
    const TAccountFile file = ReadAccountFile(FFilePath);
    FUnreadable = file.Unreadable;
    if (!file.Content)
      return;
    const Json* array = TFormat::AccountArray(*file.Content);
    if (array == nullptr || !array->is_array())
      return;
    for (const Json& element : *array) {
      if (!element.is_object())
        continue;
      TAccount account;
      account.FromJSON(element);
      FAccounts.push_back(std::move(account));
    }
  }

  // Reads the file again when the last attempt could not; throws TStoreUnreadable while it
  // still cannot. Every operation that changes the store starts with it.
  void EnsureReadableLocked() {
    RetryUnreadableLocked();
    if (FUnreadable)
      throw TStoreUnreadable(kUnreadableStore);
  }

  // Log-ins try the file again too, so a store that could not be read at start-up opens again
  // once the file can be read.
  void RetryUnreadableLocked() {
    if (FUnreadable)
      LoadLocked();
  }

  void SaveLocked() {
    EnsureWritableLocked();
    WriteAccountFile(FFilePath, TFormat::FileContent(AccountArrayJson(FAccounts)));
  }

  void EnsureWritableLocked() const {
    if (FUnreadable)
      throw TStoreUnreadable(kUnreadableStore);
  }

  TAccount* FindLocked(long long id) {
    for (TAccount& account : FAccounts) {
      if (TFormat::IdOf(account) == id)
        return &account;
    }
    return nullptr;
  }
  const TAccount* FindLocked(long long id) const {
    return const_cast<TAccountStore*>(this)->FindLocked(id);
  }

  // The token an account holds after its credentials were set or read: none while it cannot log
  // in; a new random one when it has none or its credentials changed since its token was made
  // (so the old token opens nothing); else the one it has, so its other devices stay signed in.
  static void RefreshToken(TAccount& account) {
    if (!account.Active || account.Password.empty()) {
      account.Token.clear();
      account.TokenBasis.clear();
      return;
    }
    std::string basis = TFormat::CredentialsOf(account);
    if (!account.Token.empty() && account.TokenBasis == basis)
      return;
    account.Token = NewToken();
    account.TokenBasis = std::move(basis);
  }

  void RefreshTokensLocked() {
    for (TAccount& account : FAccounts)
      RefreshToken(account);
  }

  // The registry's lock, when the store has a registry; taken before FLock by every operation
  // that creates or changes a password.
  std::unique_lock<std::mutex> LockCredentials() {
    return FRegistry ? FRegistry->Lock() : std::unique_lock<std::mutex>();
  }

  // True when an account other than `except` accepts one of the keys.
  bool HoldsSecretLocked(const std::vector<std::string>& keys, const TAccount* except) const {
    for (const TAccount& account : FAccounts) {
      if (&account == except)
        continue;
      for (const std::string& held : TFormat::SecretKeys(account)) {
        for (const std::string& key : keys) {
          if (!held.empty() && held == key)
            return true;
        }
      }
    }
    return false;
  }

  // True when the account's password would also open another login: another account of this
  // store, another store's account, or an office login. FLock and the registry's lock held.
  bool SecretTakenLocked(const TAccount& account) const {
    const std::vector<std::string> keys = TFormat::SecretKeys(account);
    if (HoldsSecretLocked(keys, &account))
      return true;
    return FRegistry && FRegistry->TakenOutside(TFormat::kRole, keys);
  }

  mutable std::mutex FLock;
  std::vector<TAccount> FAccounts;  // guarded by FLock
  TCredentialRegistry* FRegistry = nullptr;

 private:
  const std::filesystem::path FFilePath;
  bool FUnreadable = false;  // guarded by FLock
};

}  // namespace varenda::auth
