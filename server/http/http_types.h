#pragma once
// The request and answer as the dispatcher sees them, independent of the HTTP library, so the
// whole decision procedure can be exercised without a socket.

#include <map>
#include <string>
#include <string_view>

#include "common/text.h"

namespace varenda::http {

struct TCaseInsensitiveLess {
  bool operator()(const std::string& a, const std::string& b) const {
    return ToLowerAscii(a) < ToLowerAscii(b);
  }
};

using THeaders = std::map<std::string, std::string, TCaseInsensitiveLess>;

struct TRequest {
  std::string Method;       // as received
  std::string Path;         // percent-decoded absolute path, without the query string
  std::string QueryString;  // raw, without the leading "?"
  THeaders Headers;
  std::string Body;
  std::string RemoteAddress;

  std::string Header(const std::string& name) const {
    const auto it = Headers.find(name);
    return it == Headers.end() ? std::string() : it->second;
  }
};

struct TResponse {
  int Status = 400;
  THeaders Headers;
  std::string Body;
  bool Sent = false;

  void Send(int status, std::string contentType, std::string body) {
    Status = status;
    if (!contentType.empty()) Headers["Content-Type"] = std::move(contentType);
    Headers["Content-Length"] = std::to_string(body.size());
    Body = std::move(body);
    Sent = true;
  }
};

}  // namespace varenda::http
