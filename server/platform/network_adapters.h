#pragma once
// The machine's name and its network adapters, as the control window needs them to tell the
// office at which address the school's computers and phones reach the server.

#include <optional>
#include <string>
#include <vector>

namespace varenda::platform {

// Interface types the system reports for wired and wireless adapters.
inline constexpr unsigned long kInterfaceTypeEthernet = 6;
inline constexpr unsigned long kInterfaceTypeWireless = 71;

struct TNetworkAdapter {
  std::string Description;  // as the system names the adapter (UTF-8)
  unsigned long InterfaceType = 0;
  std::vector<std::string> Ipv4Addresses;  // dotted decimal, in the system's order
  std::string Gateway;                     // first default gateway, empty when none is known
  // The adapter the system would use to reach the internet (false when that is unknown).
  bool IsBestInterface = false;
};

// Every adapter with its IPv4 addresses; nullopt when the system could not list them.
std::optional<std::vector<TNetworkAdapter>> ListNetworkAdapters();

// The computer's name, trimmed; the COMPUTERNAME environment variable when the system does not
// tell it. Empty when neither is known.
std::string ComputerName();

// The first IPv4 address the computer's own name resolves to; empty when it resolves to none.
std::string HostNameAddress();

}  // namespace varenda::platform
