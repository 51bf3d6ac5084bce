#pragma once
// Refuses login attempts from a client address that failed too often recently: PINs are short
// and the server is reachable from the internet through the tunnel.
//
// Thread safety: every operation takes FLock. State lives in memory only.

#include <chrono>
#include <deque>
#include <mutex>
#include <string>
#include <unordered_map>

namespace varenda::auth {

class TLoginThrottle {
 public:
  using TClock = std::chrono::steady_clock;

  explicit TLoginThrottle(int maxFailures = 10,
                          std::chrono::seconds window = std::chrono::minutes(10));

  // True when the address may try to log in now.
  bool Allowed(const std::string& address, TClock::time_point now = TClock::now());
  void RecordFailure(const std::string& address, TClock::time_point now = TClock::now());

 private:
  void ForgetOld(std::deque<TClock::time_point>& failures, TClock::time_point now) const;

  const int FMaxFailures;
  const std::chrono::seconds FWindow;
  std::mutex FLock;
  std::unordered_map<std::string, std::deque<TClock::time_point>> FFailures;  // guarded by FLock
};

inline constexpr const char* kTooManyLoginAttempts =
    "محاولات دخول فاشلة كثيرة. يرجى الانتظار بضع دقائق ثم المحاولة من جديد.";

}  // namespace varenda::auth
