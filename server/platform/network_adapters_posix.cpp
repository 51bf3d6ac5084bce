/*
 * Lists adapters from getifaddrs, which yields an entry per address rather than per interface, so
 * AdapterNamed gathers the entries of one name into one adapter. Interfaces without an IPv4
 * address are left out, and Gateway and IsBestInterface keep their defaults. ComputerName and
 * HostNameAddress both start from gethostname, but only the first falls back to the environment.
 */
#include <arpa/inet.h>
#include <ifaddrs.h>
#include <net/if.h>
#include <netdb.h>
#include <netinet/in.h>
#include <unistd.h>

#include <cstdlib>
#include <cstring>

#include "common/text.h"
#include "platform/network_adapters.h"

namespace varenda::platform {
namespace {

// The loopback interface type the other system reports; used here for the same meaning.
constexpr unsigned long kInterfaceTypeLoopback = 24;

// The address must be AF_INET, as the cast does not check it: ListNetworkAdapters filters by
// family and HostNameAddress asks for that family alone.
std::string Ipv4Text(const sockaddr* address) {
  char text[INET_ADDRSTRLEN] = {};
  const auto* in = reinterpret_cast<const sockaddr_in*>(address);
  if (!inet_ntop(AF_INET, &in->sin_addr, text, sizeof text))
    return "";
  return text;
}

unsigned long InterfaceTypeOf(const ifaddrs& entry) {
  if (entry.ifa_flags & IFF_LOOPBACK)
    return kInterfaceTypeLoopback;
  // Linux names wireless interfaces with this prefix, as in wlan0 or wlp3s0. What is neither
  // loopback nor "wl", virtual bridges included, counts as Ethernet.
  if (StartsWith(entry.ifa_name, "wl"))
    return kInterfaceTypeWireless;
  return kInterfaceTypeEthernet;
}

// The reference points into the vector, and a later call may add an element and move them all, so
// use it before calling again.
TNetworkAdapter& AdapterNamed(std::vector<TNetworkAdapter>& adapters, const ifaddrs& entry) {
  for (TNetworkAdapter& adapter : adapters) {
    if (adapter.Description == entry.ifa_name)
      return adapter;
  }
  TNetworkAdapter& adapter = adapters.emplace_back();
  adapter.Description = entry.ifa_name;
  adapter.InterfaceType = InterfaceTypeOf(entry);
  return adapter;
}

}  // namespace

// Gateways and the route to the internet are not asked for here: the interface's name and type
// are enough to tell a school network from a virtual one.
std::optional<std::vector<TNetworkAdapter>> ListNetworkAdapters() {
  ifaddrs* list = nullptr;
  if (getifaddrs(&list) != 0)
    return std::nullopt;
  std::vector<TNetworkAdapter> adapters;
  for (const ifaddrs* entry = list; entry; entry = entry->ifa_next) {
    // ifa_addr is null for an interface without an address, so it is tested before the family is
    // read.
    if (!entry->ifa_addr || entry->ifa_addr->sa_family != AF_INET)
      continue;
    const std::string address = Ipv4Text(entry->ifa_addr);
    if (!address.empty())
      AdapterNamed(adapters, *entry).Ipv4Addresses.push_back(address);
  }
  // The adapters hold their own copies of names and addresses, so the list can go.
  freeifaddrs(list);
  return adapters;
}

std::string ComputerName() {
  char name[257] = {};
  // Offering one byte less than the zeroed buffer keeps a closing null even when the name is cut
  // short.
  if (gethostname(name, sizeof name - 1) == 0) {
    const std::string trimmed = Trim(name);
    if (!trimmed.empty())
      return trimmed;
  }
  const char* fromEnvironment = std::getenv("COMPUTERNAME");
  return fromEnvironment ? Trim(fromEnvironment) : std::string();
}

std::string HostNameAddress() {
  char name[257] = {};
  if (gethostname(name, sizeof name - 1) != 0)
    return "";
  addrinfo hints{};
  hints.ai_family = AF_INET;
  addrinfo* found = nullptr;
  if (getaddrinfo(name, nullptr, &hints, &found) != 0 || !found)
    return "";
  // Only the first result is used; its text is copied out before the list is freed.
  const std::string address = Ipv4Text(found->ai_addr);
  freeaddrinfo(found);
  return address;
}

}  // namespace varenda::platform
