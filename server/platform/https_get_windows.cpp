// HTTPS through WinHTTP, which verifies the server's certificate against the system's store
// unless told otherwise (it never is here).

#include <windows.h>
#include <winhttp.h>

#include <memory>

#include "platform/https_get.h"
#include "platform/windows_text.h"

#ifndef WINHTTP_FLAG_SECURE_PROTOCOL_TLS1_3
// SDK headers without this flag still compile; whether the running system accepts it is found out
// in RequireModernTls.
#define WINHTTP_FLAG_SECURE_PROTOCOL_TLS1_3 0x00002000
#endif

namespace varenda::platform {
namespace {

// WinHTTP closes its session, connection and request handles with the same call, so one deleter
// serves all three. unique_ptr skips null, so a failed open closes nothing.
struct THandleCloser {
  void operator()(void* handle) const { WinHttpCloseHandle(handle); }
};
using THandle = std::unique_ptr<void, THandleCloser>;

// Call it directly after the failing step, before another call can replace the thread's last
// error. The text reads like "WinHttpSendRequest failed (12002)".
std::string LastError(const char* step) {
  return std::string(step) + " failed (" + std::to_string(GetLastError()) + ")";
}

// Newer systems take TLS 1.3 as well; older ones refuse the flag and keep TLS 1.2.
void RequireModernTls(HINTERNET session) {
  DWORD protocols = WINHTTP_FLAG_SECURE_PROTOCOL_TLS1_2 | WINHTTP_FLAG_SECURE_PROTOCOL_TLS1_3;
  if (WinHttpSetOption(session, WINHTTP_OPTION_SECURE_PROTOCOLS, &protocols, sizeof protocols))
    return;
  protocols = WINHTTP_FLAG_SECURE_PROTOCOL_TLS1_2;
  WinHttpSetOption(session, WINHTTP_OPTION_SECURE_PROTOCOLS, &protocols, sizeof protocols);
}

// Appends the body chunk by chunk. On false, Error is set and Body may hold a part of the answer,
// which HttpsGet clears.
bool ReadBody(HINTERNET request, size_t limit, THttpsGetResult& result) {
  for (;;) {
    DWORD available = 0;
    if (!WinHttpQueryDataAvailable(request, &available)) {
      result.Error = LastError("WinHttpQueryDataAvailable");
      return false;
    }
    // Zero bytes available marks the end of the answer and is the only successful way out of the
    // loop.
    if (available == 0) return true;
    // Checked before the buffer grows: with a limit of 1000 and 900 bytes held, 100 more pass and
    // 101 fail.
    if (result.Body.size() + available > limit) {
      result.Error = "answer larger than " + std::to_string(limit) + " bytes";
      return false;
    }
    const size_t start = result.Body.size();
    // Makes room so that WinHTTP writes straight into the string, which is then cut to what was
    // really read: 500 bytes held, 200 available and 150 read gives 700, then 650.
    result.Body.resize(start + available);
    DWORD read = 0;
    if (!WinHttpReadData(request, result.Body.data() + start, available, &read)) {
      result.Error = LastError("WinHttpReadData");
      return false;
    }
    result.Body.resize(start + read);
  }
}

}  // namespace

// Opens session, connection and request, each from the one before; being locals, they close in
// reverse order on every return. A failing step returns at once with its name in Error, and Ok is
// set only after the whole body has been read.
THttpsGetResult HttpsGet(const THttpsGetRequest& request) {
  THttpsGetResult result;
  if (!request.CaFile.empty()) {
    result.Error = "a CA file is not supported here: the system's store is used";
    return result;
  }
  const THandle session(WinHttpOpen(L"VarendaServer", WINHTTP_ACCESS_TYPE_DEFAULT_PROXY,
                                    WINHTTP_NO_PROXY_NAME, WINHTTP_NO_PROXY_BYPASS, 0));
  if (!session) return {false, 0, {}, LastError("WinHttpOpen")};
  RequireModernTls(session.get());
  const int connectMs = request.ConnectTimeoutSeconds * 1000;
  const int readMs = request.ReadTimeoutSeconds * 1000;
  // The four limits are name resolution, connecting, sending and receiving, in milliseconds: 5 and
  // 10 seconds become 5000 for the first three and 10000 for the last.
  WinHttpSetTimeouts(session.get(), connectMs, connectMs, connectMs, readMs);

  const THandle connection(WinHttpConnect(session.get(), WideFromUtf8(request.Host).c_str(),
                                          static_cast<INTERNET_PORT>(request.Port), 0));
  if (!connection) return {false, 0, {}, LastError("WinHttpConnect")};
  const THandle call(WinHttpOpenRequest(connection.get(), L"GET",
                                        WideFromUtf8(request.Path).c_str(), nullptr,
                                        WINHTTP_NO_REFERER, WINHTTP_DEFAULT_ACCEPT_TYPES,
                                        WINHTTP_FLAG_SECURE));
  if (!call) return {false, 0, {}, LastError("WinHttpOpenRequest")};
  // Set before sending, so that a redirect comes back as its own 3xx status instead of being
  // followed.
  DWORD noRedirects = WINHTTP_DISABLE_REDIRECTS;
  WinHttpSetOption(call.get(), WINHTTP_OPTION_DISABLE_FEATURE, &noRedirects, sizeof noRedirects);
  if (!WinHttpSendRequest(call.get(), WINHTTP_NO_ADDITIONAL_HEADERS, 0, WINHTTP_NO_REQUEST_DATA,
                          0, 0, 0))
    return {false, 0, {}, LastError("WinHttpSendRequest")};
  if (!WinHttpReceiveResponse(call.get(), nullptr))
    return {false, 0, {}, LastError("WinHttpReceiveResponse")};

  DWORD status = 0;
  DWORD size = sizeof status;
  // The number flag makes WinHTTP store the status as a DWORD instead of text.
  if (!WinHttpQueryHeaders(call.get(), WINHTTP_QUERY_STATUS_CODE | WINHTTP_QUERY_FLAG_NUMBER,
                           WINHTTP_HEADER_NAME_BY_INDEX, &status, &size, WINHTTP_NO_HEADER_INDEX))
    return {false, 0, {}, LastError("WinHttpQueryHeaders")};
  if (!ReadBody(call.get(), request.MaxBodyBytes, result)) {
    result.Body.clear();
    return result;
  }
  result.Ok = true;
  result.Status = static_cast<int>(status);
  return result;
}

}  // namespace varenda::platform
