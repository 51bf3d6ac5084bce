#pragma once
// The request and answer as the dispatcher sees them, independent of the HTTP library, so the
// whole decision procedure can be exercised without a socket.

#include <cstdint>
#include <istream>
#include <map>
#include <memory>
#include <string>
#include <string_view>

#include "common/text.h"
#include "common/text_blocks.h"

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
  // A long body goes out in the blocks it was written in; Body is then empty. Shared, because
  // the HTTP layer keeps it until the last block is sent.
  std::shared_ptr<const TTextBlocks> BodyBlocks;
  // A body read from an open file while it is sent (attachments); Body is then empty. The file
  // is opened by the handler, so a file removed meanwhile is still sent whole.
  std::shared_ptr<std::istream> BodyStream;
  bool Sent = false;

  void Send(int status, std::string contentType, std::string body) {
    Status = status;
    if (!contentType.empty()) Headers["Content-Type"] = std::move(contentType);
    Headers["Content-Length"] = std::to_string(body.size());
    Body = std::move(body);
    BodyBlocks.reset();
    BodyStream.reset();
    Sent = true;
  }

  void SendStream(int status, std::string contentType, std::shared_ptr<std::istream> stream,
                  std::uint64_t size) {
    Send(status, std::move(contentType), std::string());
    Headers["Content-Length"] = std::to_string(size);
    BodyStream = std::move(stream);
  }

  void Send(int status, std::string contentType, TTextBlocks body) {
    Send(status, std::move(contentType), std::make_shared<const TTextBlocks>(std::move(body)));
  }
  // A body shared with other answers (a kept answer); it is never changed.
  void Send(int status, std::string contentType, std::shared_ptr<const TTextBlocks> body) {
    Send(status, std::move(contentType), std::string());
    Headers["Content-Length"] = std::to_string(body->Size());
    BodyBlocks = std::move(body);
  }
};

}  // namespace varenda::http
