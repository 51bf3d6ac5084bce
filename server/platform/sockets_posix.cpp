/*
 * Sets socket options and collects the host name and interface addresses through POSIX calls.
 * MachineAddresses returns whatever it gathered when a step fails.
 */
#include "platform/sockets.h"

#include <ifaddrs.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>

namespace varenda::platform {

void SetListenSocketOptions(std::uintptr_t socket) {
  int yes = 1;
  // Lets the port be bound again while old connections linger in TIME_WAIT.
  setsockopt(static_cast<int>(socket), SOL_SOCKET, SO_REUSEADDR, &yes, sizeof yes);
}

void ShutdownSending(std::uintptr_t socket) {
  shutdown(static_cast<int>(socket), SHUT_WR);
}

TMachineAddresses MachineAddresses() {
  TMachineAddresses machine;
  // One byte is held back from gethostname, so the name stays terminated even if cut.
  char name[256] = {};
  if (gethostname(name, sizeof name - 1) == 0)
    machine.HostName = name;
  ifaddrs* list = nullptr;
  if (getifaddrs(&list) != 0)
    return machine;
  for (const ifaddrs* entry = list; entry != nullptr; entry = entry->ifa_next) {
    // An interface may have no address at all.
    if (entry->ifa_addr == nullptr)
      continue;
    std::string address;
    if (entry->ifa_addr->sa_family == AF_INET) {
      const auto* in = reinterpret_cast<const sockaddr_in*>(entry->ifa_addr);
      address = FormatIpAddress(reinterpret_cast<const std::uint8_t*>(&in->sin_addr), 4);
    } else if (entry->ifa_addr->sa_family == AF_INET6) {
      const auto* in = reinterpret_cast<const sockaddr_in6*>(entry->ifa_addr);
      address = FormatIpAddress(in->sin6_addr.s6_addr, 16);
    }
    // Other address families leave the string empty and are dropped; an address seen on two
    // interfaces is listed once.
    if (!address.empty() && std::find(machine.Addresses.begin(), machine.Addresses.end(),
                                      address) == machine.Addresses.end())
      machine.Addresses.push_back(std::move(address));
  }
  freeifaddrs(list);
  return machine;
}

}  // namespace varenda::platform
