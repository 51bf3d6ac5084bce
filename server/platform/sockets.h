#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace varenda::platform {

// Options of the listening socket: the address may be reused after a restart, but a second
// copy of the server must fail to bind the same port instead of silently sharing it.
void SetListenSocketOptions(std::uintptr_t socket);

// Ends the sending side of a connected socket (the peer reads the end of the stream) while what
// the peer still sends can be read.
void ShutdownSending(std::uintptr_t socket);

// The machine's own name and the addresses of its network interfaces, written as a browser
// writes them in a page's origin. Parts the system does not tell are left empty.
struct TMachineAddresses {
  std::string HostName;
  std::vector<std::string> Addresses;
};
TMachineAddresses MachineAddresses();

// An IPv4 (4 bytes) or IPv6 (16 bytes) address as a browser writes it: dotted decimal, or lower
// case hexadecimal groups with the first longest run of two or more zero groups written "::"
// (no brackets, no zone). Empty for any other size.
std::string FormatIpAddress(const std::uint8_t* bytes, std::size_t size);

}  // namespace varenda::platform
