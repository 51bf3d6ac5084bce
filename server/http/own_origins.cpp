/*
 * Decides whether a web origin is the server's own by cutting the host out of it and testing that
 * against loopback, the request's Host header, the tunnel and the machine's names and addresses.
 * HostOf brings origin, Host header and tunnel address to one lower-case form without a port, so
 * they compare as plain text. The tunnel host and the last machine answer are shared under gLock,
 * which the helpers take themselves, so their caller must not hold it.
 */
#include "http/own_origins.h"

#include <algorithm>
#include <chrono>
#include <mutex>

#include "common/text.h"
#include "platform/sockets.h"

namespace varenda::http {
namespace {

// How long the machine's names and addresses are reused before they are asked again (a laptop
// changes networks, DHCP hands out another address).
constexpr std::chrono::seconds kMachineRefresh{30};

std::mutex gLock;
std::string gTunnelHost;                              // guarded by gLock
platform::TMachineAddresses gMachine;                 // guarded by gLock
std::chrono::steady_clock::time_point gMachineAsked;  // guarded by gLock
bool gMachineKnown = false;                           // guarded by gLock

// The host of "host", "host:port", "[v6]" or "[v6]:port", lower-cased; empty when the text is
// none of these.
std::string HostOf(std::string_view authority) {
  std::string_view host = authority;
  std::string_view rest;
  if (StartsWith(authority, "[")) {
    const size_t close = authority.find(']');
    if (close == std::string_view::npos)
      return {};
    host = authority.substr(0, close + 1);
    rest = authority.substr(close + 1);
  } else {
    // An IPv6 address without brackets is refused: "::1" is cut at its first colon, and what
    // follows is no port.
    const size_t colon = authority.find(':');
    host = authority.substr(0, colon);
    if (colon != std::string_view::npos)
      rest = authority.substr(colon);
  }
  if (!rest.empty() &&
      (rest[0] != ':' || rest.find_first_not_of("0123456789", 1) != std::string_view::npos))
    return {};
  // A name or an address, nothing that could hide another part of an address.
  constexpr std::string_view kNameCharacters =
      "abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789.-_";
  // The brackets come off only for the check; the result keeps them, so "[::1]:8080" gives
  // "[::1]".
  const std::string_view inner = StartsWith(host, "[") ? host.substr(1, host.size() - 2) : host;
  const std::string_view allowed =
      StartsWith(host, "[") ? std::string_view("0123456789abcdefABCDEF:.") : kNameCharacters;
  if (inner.empty() || inner.find_first_not_of(allowed) != std::string_view::npos)
    return {};
  return ToLowerAscii(host);
}

bool IsLoopbackHost(std::string_view host) {
  if (host == "localhost" || host == "[::1]" || StartsWith(host, "[::ffff:7f"))
    return true;
  if (!StartsWith(host, "127."))
    return false;
  // Exactly four parts are required, so a name such as "127.0.0.1.example.com" is not taken for
  // loopback.
  const std::vector<std::string> parts = Split(std::string(host), '.');
  return parts.size() == 4 && std::all_of(parts.begin(), parts.end(), [](const std::string& part) {
           // The length and digit checks must come before std::stoi, which throws on text without
           // a number or a number too large.
           return !part.empty() && part.size() <= 3 &&
                  part.find_first_not_of("0123456789") == std::string::npos &&
                  std::stoi(part) < 256;
         });
}

bool IsTunnelHost(std::string_view host) {
  std::lock_guard lock(gLock);
  return !gTunnelHost.empty() && gTunnelHost == host;
}

bool IsMachineHost(std::string_view host) {
  platform::TMachineAddresses machine;
  {
    std::lock_guard lock(gLock);
    const auto now = std::chrono::steady_clock::now();
    // The lock stays held while the system is asked, so threads arriving meanwhile wait and reuse
    // the one answer. gMachineKnown forces the first asking whatever the clock reads.
    if (!gMachineKnown || now - gMachineAsked > kMachineRefresh) {
      gMachine = platform::MachineAddresses();
      gMachineAsked = now;
      gMachineKnown = true;
    }
    machine = gMachine;
  }
  if (!machine.HostName.empty() && ToLowerAscii(machine.HostName) == host)
    return true;
  // An origin writes an IPv6 address in brackets.
  const std::string_view bare = StartsWith(host, "[") ? host.substr(1, host.size() - 2) : host;
  return std::find(machine.Addresses.begin(), machine.Addresses.end(), bare) !=
         machine.Addresses.end();
}

}  // namespace

bool IsOwnOrigin(std::string_view origin, std::string_view requestHost) {
  const size_t separator = origin.find("://");
  if (separator == std::string_view::npos)
    return false;
  const std::string scheme = ToLowerAscii(origin.substr(0, separator));
  const std::string_view authority = origin.substr(separator + 3);
  // What follows an extension's scheme names the extension, not a host, so only its form is
  // tested.
  if (scheme == "chrome-extension" || scheme == "moz-extension")
    return !authority.empty() && authority.find('/') == std::string_view::npos;
  if (scheme != "http" && scheme != "https")
    return false;
  const std::string host = HostOf(authority);
  if (host.empty())
    return false;
  if (IsLoopbackHost(host))
    return true;
  // host is not empty here, so a missing or malformed Host header, for which HostOf returns empty
  // text, matches nothing.
  if (host == HostOf(Trim(std::string(requestHost))))
    return true;
  return IsTunnelHost(host) || IsMachineHost(host);
}

void SetTunnelAddress(std::string address) {
  std::string_view text = address;
  const size_t separator = text.find("://");
  if (separator != std::string_view::npos)
    text = text.substr(separator + 3);
  text = text.substr(0, text.find('/'));
  std::string host = HostOf(text);
  std::lock_guard lock(gLock);
  gTunnelHost = std::move(host);
}

}  // namespace varenda::http
