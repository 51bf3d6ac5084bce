#pragma once
// Refuses login attempts from a client address that failed too often recently: PINs are short
// and the server is reachable from the internet through the tunnel.
//
// Thread safety: every operation takes FLock. State lives in memory only.

#include <atomic>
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

  // True when the client may try to log in (or present a token) now. The address is the key
  // ClientKey gives.
  bool Allowed(const std::string& address, TClock::time_point now = TClock::now());
  void RecordFailure(const std::string& address, TClock::time_point now = TClock::now());

  // The client a request counts against. peer: the connection's address; tunnelClient: the
  // address the tunnel says it forwards for ("CF-Connecting-IP"), trusted only when the peer is
  // this machine and the tunnel runs. An IPv6 client counts by its /64, which one household or
  // phone holds whole; an IPv4 address written as IPv6 counts as the IPv4 address.
  std::string ClientKey(const std::string& peer, const std::string& tunnelClient) const;

  // The tunnel tells when it starts and stops.
  void SetTunnelRunning(bool running) { FTunnelRunning = running; }

 private:
  void ForgetOld(std::deque<TClock::time_point>& failures, TClock::time_point now) const;

  const int FMaxFailures;
  const std::chrono::seconds FWindow;
  std::mutex FLock;
  std::unordered_map<std::string, std::deque<TClock::time_point>> FFailures;  // guarded by FLock
  std::atomic<bool> FTunnelRunning{false};
};

// The address in the form it is counted by: an IPv6 address cut to its /64 ("2001:db8:1:2::/64"),
// "::ffff:a.b.c.d" as "a.b.c.d"; anything else as it is.
std::string AddressKey(const std::string& address);

inline constexpr const char* kTooManyLoginAttempts =
    "محاولات دخول فاشلة كثيرة. يرجى الانتظار بضع دقائق ثم المحاولة من جديد.";

}  // namespace varenda::auth
