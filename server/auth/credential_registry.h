#pragma once
// The web client logs in with a password alone, so everything that such a login accepts must
// belong to one holder only: the two office passwords, each teacher's password and its PIN part,
// each supervisor's and each secretariat account's PIN. The registry answers whether a secret is
// already taken elsewhere; the stores ask it before they hand out or accept a password.
//
// Lock order: FLock, then the lock of the store that asks, then the locks of the other stores
// (read one at a time). Every operation that creates or changes a password takes FLock first,
// so two of them never wait on each other's store.

#include <mutex>
#include <string>
#include <vector>

#include "auth/caller.h"
#include "auth/server_auth.h"

namespace varenda::config {
class TServerConfig;
}

namespace varenda::auth {

// The forms of a secret that a password-only login compares: trimmed, letters folded.
std::string SecretKey(std::string_view secret);

class TCredentialRegistry {
 public:
  TCredentialRegistry(const config::TServerConfig& config, TStores stores);

  // Taken by every operation that creates or changes a password, before the store's own lock.
  std::unique_lock<std::mutex> Lock() { return std::unique_lock(FLock); }

  // True when one of the secrets (their SecretKey forms) opens an office login or an account of
  // another store than `asking`. The asking store checks its own accounts itself.
  bool TakenOutside(TAuthRole asking, const std::vector<std::string>& keys) const;

 private:
  const config::TServerConfig& FConfig;
  const TStores FStores;
  std::mutex FLock;
};

// The message an edit gets when the password it sets is already someone else's.
inline constexpr const char* kSecretTaken =
    "كلمة المرور أو الرمز مستعمل في حساب آخر، والدخول بالرمز وحده لا يميز بينهما. اختر رمزاً آخر.";

}  // namespace varenda::auth
