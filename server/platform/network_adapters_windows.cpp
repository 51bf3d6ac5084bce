/*
 * Lists the machine's IPv4 adapters and finds its name and one address for it. ListNetworkAdapters
 * fetches the system's adapter list into a byte buffer, asks which interface leads to the
 * internet, and turns each linked record into a TNetworkAdapter with UTF-8 text. ComputerName and
 * HostNameAddress stand apart from it and answer failure with an empty string, while a failed
 * listing gives nullopt.
 */
#include <winsock2.h>
// winsock2.h before windows.h and iphlpapi.h: they need its types and not the old winsock.h.
#include <iphlpapi.h>
#include <windows.h>
#include <ws2tcpip.h>

#include <cstdlib>
#include <vector>

#include "common/text.h"
#include "platform/network_adapters.h"
#include "platform/windows_text.h"

namespace varenda::platform {
namespace {

// The adapter list names adapters in the ANSI code page.
std::string Utf8FromAnsi(const char* text) {
  // The size counts the terminating zero: "LAN" gives 4 and is cut back to 3 below. So 0 (failure)
  // and 1 (empty text) both mean there is nothing to convert.
  const int size = MultiByteToWideChar(CP_ACP, 0, text, -1, nullptr, 0);
  if (size <= 1)
    return "";
  std::wstring wide(static_cast<size_t>(size), L'\0');
  MultiByteToWideChar(CP_ACP, 0, text, -1, wide.data(), size);
  wide.resize(static_cast<size_t>(size - 1));
  return Utf8FromWide(wide);
}

// The interface the system would route a packet to the internet through.
std::optional<DWORD> BestInterfaceIndex() {
  IN_ADDR internet{};
  if (InetPtonW(AF_INET, L"8.8.8.8", &internet) != 1)
    return std::nullopt;
  DWORD index = 0;
  // This only consults the routing table and sends nothing. The address is passed in network byte
  // order, as InetPtonW left it.
  if (GetBestInterface(internet.S_un.S_addr, &index) != NO_ERROR)
    return std::nullopt;
  return index;
}

std::optional<std::vector<unsigned char>> AdapterInfoBuffer() {
  ULONG size = 16 * 1024;
  std::vector<unsigned char> buffer;
  // The list may grow between the two calls; a few rounds settle it.
  for (int round = 0; round < 4; ++round) {
    buffer.resize(size);
    // On overflow the call writes the size it needs into size, and the next round allocates that
    // much.
    const ULONG result = GetAdaptersInfo(reinterpret_cast<IP_ADAPTER_INFO*>(buffer.data()), &size);
    if (result == ERROR_SUCCESS)
      return buffer;
    if (result != ERROR_BUFFER_OVERFLOW)
      return std::nullopt;
  }
  // The records link to each other by absolute pointers into the buffer's heap block. Moving the
  // vector keeps those pointers valid; a copy would leave them pointing at the old block.
  return std::nullopt;
}

TNetworkAdapter AdapterFrom(const IP_ADAPTER_INFO& info, std::optional<DWORD> best) {
  TNetworkAdapter adapter;
  adapter.Description = Utf8FromAnsi(info.Description);
  adapter.InterfaceType = info.Type;
  // The first address is embedded in the record, so the loop runs at least once.
  for (const IP_ADDR_STRING* address = &info.IpAddressList; address; address = address->Next)
    adapter.Ipv4Addresses.emplace_back(address->IpAddress.String);
  adapter.Gateway = info.GatewayList.IpAddress.String;
  // When no best interface was found, no adapter is marked.
  adapter.IsBestInterface = best && *best == info.Index;
  return adapter;
}

// Pairs each successful WSAStartup with one WSACleanup; a copy would clean up twice, so copying is
// deleted.
class TWinsockSession {
 public:
  TWinsockSession() { FStarted = WSAStartup(MAKEWORD(2, 2), &FData) == 0; }
  ~TWinsockSession() {
    if (FStarted)
      WSACleanup();
  }
  TWinsockSession(const TWinsockSession&) = delete;
  TWinsockSession& operator=(const TWinsockSession&) = delete;
  bool Started() const { return FStarted; }

 private:
  WSADATA FData{};
  bool FStarted = false;
};

}  // namespace

std::optional<std::vector<TNetworkAdapter>> ListNetworkAdapters() {
  const auto buffer = AdapterInfoBuffer();
  if (!buffer)
    return std::nullopt;
  const std::optional<DWORD> best = BestInterfaceIndex();
  std::vector<TNetworkAdapter> adapters;
  for (auto* info = reinterpret_cast<const IP_ADAPTER_INFO*>(buffer->data()); info;
       info = info->Next)
    adapters.push_back(AdapterFrom(*info, best));
  return adapters;
}

std::string ComputerName() {
  wchar_t name[257] = {};
  DWORD size = 257;
  // On success size becomes the length without the terminator.
  if (GetComputerNameW(name, &size)) {
    const std::string trimmed = Trim(Utf8FromWide(std::wstring_view(name, size)));
    if (!trimmed.empty())
      return trimmed;
  }
  const wchar_t* fromEnvironment = _wgetenv(L"COMPUTERNAME");
  return fromEnvironment ? Trim(Utf8FromWide(fromEnvironment)) : std::string();
}

std::string HostNameAddress() {
  const TWinsockSession session;
  if (!session.Started())
    return "";
  char name[257] = {};
  if (gethostname(name, sizeof name - 1) != 0)
    return "";
  addrinfo hints{};
  hints.ai_family = AF_INET;
  addrinfo* found = nullptr;
  if (getaddrinfo(name, nullptr, &hints, &found) != 0 || !found)
    return "";
  char text[INET_ADDRSTRLEN] = {};
  // The cast holds because the hints ask for AF_INET results only.
  const auto* in = reinterpret_cast<const sockaddr_in*>(found->ai_addr);
  const bool written = inet_ntop(AF_INET, &in->sin_addr, text, sizeof text) != nullptr;
  // The list is freed only after the text is written, because in points into it.
  freeaddrinfo(found);
  return written ? text : "";
}

}  // namespace varenda::platform
