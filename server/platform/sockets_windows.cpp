// The socket headers first: <windows.h> would bring the old socket interface otherwise.
#include <winsock2.h>
#include <ws2tcpip.h>

#include <iphlpapi.h>
#include <windows.h>

#include <algorithm>
#include <vector>

#include "platform/sockets.h"

namespace varenda::platform {

// SO_REUSEADDR on Windows lets another process take over a bound port; exclusive use makes a
// second copy fail to bind instead.
void SetListenSocketOptions(std::uintptr_t socket) {
  BOOL yes = TRUE;
  setsockopt(static_cast<SOCKET>(socket), SOL_SOCKET, SO_EXCLUSIVEADDRUSE,
             reinterpret_cast<const char*>(&yes), sizeof yes);
}

void ShutdownSending(std::uintptr_t socket) {
  shutdown(static_cast<SOCKET>(socket), SD_SEND);
}

TMachineAddresses MachineAddresses() {
  TMachineAddresses machine;
  char name[256] = {};
  DWORD length = sizeof name;
  if (GetComputerNameExA(ComputerNameDnsHostname, name, &length))
    machine.HostName.assign(name, length);
  // The adapters' list, in a buffer the call says is large enough (it may grow in between).
  std::vector<unsigned char> buffer(16 * 1024);
  ULONG size = static_cast<ULONG>(buffer.size());
  const ULONG flags = GAA_FLAG_SKIP_ANYCAST | GAA_FLAG_SKIP_MULTICAST | GAA_FLAG_SKIP_DNS_SERVER;
  ULONG result = ERROR_BUFFER_OVERFLOW;
  for (int attempt = 0; attempt < 3 && result == ERROR_BUFFER_OVERFLOW; ++attempt) {
    buffer.resize(size);
    result = GetAdaptersAddresses(AF_UNSPEC, flags, nullptr,
                                  reinterpret_cast<IP_ADAPTER_ADDRESSES*>(buffer.data()), &size);
  }
  if (result != NO_ERROR)
    return machine;
  for (auto* adapter = reinterpret_cast<IP_ADAPTER_ADDRESSES*>(buffer.data()); adapter != nullptr;
       adapter = adapter->Next) {
    for (auto* unicast = adapter->FirstUnicastAddress; unicast != nullptr;
         unicast = unicast->Next) {
      const sockaddr* socketAddress = unicast->Address.lpSockaddr;
      if (socketAddress == nullptr)
        continue;
      std::string address;
      if (socketAddress->sa_family == AF_INET) {
        const auto* in = reinterpret_cast<const sockaddr_in*>(socketAddress);
        address = FormatIpAddress(reinterpret_cast<const std::uint8_t*>(&in->sin_addr), 4);
      } else if (socketAddress->sa_family == AF_INET6) {
        const auto* in = reinterpret_cast<const sockaddr_in6*>(socketAddress);
        address = FormatIpAddress(reinterpret_cast<const std::uint8_t*>(&in->sin6_addr), 16);
      }
      if (!address.empty() && std::find(machine.Addresses.begin(), machine.Addresses.end(),
                                        address) == machine.Addresses.end())
        machine.Addresses.push_back(std::move(address));
    }
  }
  return machine;
}

}  // namespace varenda::platform
