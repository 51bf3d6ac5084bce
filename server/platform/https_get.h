#pragma once
// One GET over HTTPS, for the few things the server fetches from the maker's sites. The server's
// certificate is always verified (chain and host name) and TLS 1.2 is the oldest version
// accepted; the connection and each read have a time limit, and the body a size limit, so a
// slow or hostile site can neither hang a request thread nor fill the memory.
//
// Thread safety: each call is independent; any thread may call it.

#include <string>

namespace varenda::platform {

struct THttpsGetRequest {
  std::string Host;
  int Port = 443;
  std::string Path = "/";  // with its query, if any
  int ConnectTimeoutSeconds = 5;
  int ReadTimeoutSeconds = 10;
  size_t MaxBodyBytes = 1024 * 1024;
  // A PEM file of the certification authorities to trust instead of the system's (tests trust
  // their own authority with it). Windows always uses the system's store and refuses the
  // request when one is given.
  std::string CaFile;
};

struct THttpsGetResult {
  bool Ok = false;   // an answer came: Status and Body are set
  int Status = 0;
  std::string Body;  // as received
  std::string Error; // why no answer came (refused certificate, time-out, too large, ...)
};

THttpsGetResult HttpsGet(const THttpsGetRequest& request);

}  // namespace varenda::platform
