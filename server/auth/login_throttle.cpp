/*
 * Counts recent failed logins per client and refuses a client that has reached the limit.
 * ClientKey reduces a connection to the key it is counted by; Allowed looks that key up and
 * RecordFailure adds a failure to it. Both work on FFailures under FLock and drop expired times as
 * they go, so no timer is needed.
 */
#include "auth/login_throttle.h"

#include <algorithm>
#include <cstdio>
#include <vector>

#include "common/text.h"

namespace varenda::auth {

TLoginThrottle::TLoginThrottle(int maxFailures, std::chrono::seconds window)
    : FMaxFailures(maxFailures), FWindow(window) {}

// Works from the front, where the older failures lie, and stops at the first one still inside the
// window; a failure exactly FWindow old is dropped. FLock held.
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
  // With the default limit of 10, nine recent failures still let the client try; the tenth shuts
  // it out until the oldest one kept leaves the window.
  return static_cast<int>(it->second.size()) < FMaxFailures;
}

namespace {

// Clients remembered at most: addresses are cheap to change, memory is not.
constexpr size_t kMaxClients = 50000;

int HexDigitValue(char c) {
  if (c >= '0' && c <= '9')
    return c - '0';
  if (c >= 'a' && c <= 'f')
    return c - 'a' + 10;
  if (c >= 'A' && c <= 'F')
    return c - 'A' + 10;
  return -1;
}

// The eight 16-bit groups of an IPv6 address in text form; false when it is not one.
bool ParseIpv6(const std::string& text, unsigned (&groups)[8]) {
  const size_t gap = text.find("::");
  auto parse = [](std::string_view part, std::vector<unsigned>& out) {
    if (part.empty())
      return true;
    for (const std::string& piece : Split(part, ':')) {
      if (piece.empty() || piece.size() > 4)
        return false;
      unsigned value = 0;
      for (const char c : piece) {
        const int digit = HexDigitValue(c);
        if (digit < 0)
          return false;
        value = value * 16 + static_cast<unsigned>(digit);
      }
      out.push_back(value);
    }
    return true;
  };
  std::vector<unsigned> head;
  std::vector<unsigned> tail;
  if (gap == std::string::npos) {
    if (!parse(text, head) || head.size() != 8)
      return false;
  } else {
    if (text.find("::", gap + 1) != std::string::npos)
      return false;
    // "::" stands for at least one zero group, so at most seven may be written out. 2001:db8::1
    // gives a head of two groups and a tail of one, which lands in groups[7] with zeros between.
    if (!parse(std::string_view(text).substr(0, gap), head) ||
        !parse(std::string_view(text).substr(gap + 2), tail) || head.size() + tail.size() > 7)
      return false;
  }
  std::fill(std::begin(groups), std::end(groups), 0u);
  std::copy(head.begin(), head.end(), groups);
  std::copy(tail.begin(), tail.end(), groups + 8 - tail.size());
  return true;
}

bool IsLoopback(const std::string& address) {
  return address == "::1" || StartsWith(address, "127.") || StartsWith(address, "::ffff:127.");
}

}  // namespace

std::string AddressKey(const std::string& address) {
  std::string text = ToLowerAscii(Trim(address));
  if (!text.empty() && text.front() == '[' && text.back() == ']')
    text = text.substr(1, text.size() - 2);
  if (const size_t zone = text.find('%'); zone != std::string::npos)
    text.resize(zone);
  // The dotted form must be caught before ParseIpv6, which accepts hexadecimal groups only.
  if (StartsWith(text, "::ffff:") && text.find('.') != std::string::npos)
    return text.substr(7);
  unsigned groups[8];
  if (text.find(':') == std::string::npos || !ParseIpv6(text, groups))
    return text;
  char key[48];
  std::snprintf(key, sizeof key, "%x:%x:%x:%x::/64", groups[0], groups[1], groups[2], groups[3]);
  return key;
}

std::string TLoginThrottle::ClientKey(const std::string& peer,
                                      const std::string& tunnelClient) const {
  // Without a tunnel address the peer itself is counted, so such requests through the tunnel share
  // one loopback key.
  if (FTunnelRunning && IsLoopback(peer) && !Trim(tunnelClient).empty())
    return AddressKey(tunnelClient);
  return AddressKey(peer);
}

void TLoginThrottle::RecordFailure(const std::string& address, TClock::time_point now) {
  std::lock_guard lock(FLock);
  // A known key does not grow the map, so only a new one starts the sweep. If the map is still
  // full of recent failures, all are forgotten to keep the bound.
  if (FFailures.size() >= kMaxClients && FFailures.find(address) == FFailures.end()) {
    for (auto it = FFailures.begin(); it != FFailures.end();) {
      ForgetOld(it->second, now);
      it = it->second.empty() ? FFailures.erase(it) : std::next(it);
    }
    if (FFailures.size() >= kMaxClients)
      FFailures.clear();
  }
  auto& failures = FFailures[address];
  ForgetOld(failures, now);
  failures.push_back(now);
  // A flood from one address must not grow memory without bound.
  while (static_cast<int>(failures.size()) > FMaxFailures)
    failures.pop_front();
}

}  // namespace varenda::auth
