#include "auth/login_throttle.h"

namespace varenda::auth {

TLoginThrottle::TLoginThrottle(int maxFailures, std::chrono::seconds window)
    : FMaxFailures(maxFailures), FWindow(window) {}

void TLoginThrottle::ForgetOld(std::deque<TClock::time_point>& failures,
                               TClock::time_point now) const {
  while (!failures.empty() && now - failures.front() >= FWindow)
    failures.pop_front();
}

bool TLoginThrottle::Allowed(const std::string& address, TClock::time_point now) {
  std::lock_guard lock(FLock);
  const auto it = FFailures.find(address);
  if (it == FFailures.end())
    return true;
  ForgetOld(it->second, now);
  if (it->second.empty()) {
    FFailures.erase(it);
    return true;
  }
  return static_cast<int>(it->second.size()) < FMaxFailures;
}

void TLoginThrottle::RecordFailure(const std::string& address, TClock::time_point now) {
  std::lock_guard lock(FLock);
  auto& failures = FFailures[address];
  ForgetOld(failures, now);
  failures.push_back(now);
  // A flood from one address must not grow memory without bound.
  while (static_cast<int>(failures.size()) > FMaxFailures)
    failures.pop_front();
}

}  // namespace varenda::auth
