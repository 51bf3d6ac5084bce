// Query-string and path decoding on any request target: the path as the HTTP library decodes
// it for the dispatcher, the query string as the handlers and the token reader take it apart.

#include <httplib.h>

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "common/server_files.h"
#include "common/text.h"
#include "fuzz_support.h"
#include "http/answers.h"
#include "http/http_types.h"
#include "http/static_assets.h"

namespace {

using namespace varenda;

// Every byte but the unreserved ones as %XX, in either letter case of the hex digits.
std::string PercentEncode(std::string_view text, bool upper) {
  static constexpr char kUpper[] = "0123456789ABCDEF";
  static constexpr char kLower[] = "0123456789abcdef";
  const char* digits = upper ? kUpper : kLower;
  std::string out;
  for (unsigned char c : text) {
    if ((c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '-' ||
        c == '.' || c == '_' || c == '~') {
      out += static_cast<char>(c);
    } else {
      out += '%';
      out += digits[c >> 4];
      out += digits[c & 15];
    }
  }
  return out;
}

// The request the listener hands to the dispatcher for this target (see http_server.cpp), or
// false when the library refuses the target.
bool ListenerRequest(std::string target, http::TRequest& request) {
  const size_t fragment = target.find('#');
  if (fragment != std::string::npos) target.erase(fragment);
  const size_t question = target.find('?');
  if (question != std::string::npos && target.find('?', question + 1) != std::string::npos)
    return false;  // the library answers 400 itself
  request.Path = httplib::detail::decode_url(target.substr(0, question), false);
  if (question != std::string::npos) request.QueryString = target.substr(question + 1);
  return true;
}

void CheckTarget(std::string_view target) {
  http::TRequest request;
  if (!ListenerRequest(std::string(target), request)) return;
  for (const char* name : {"token", "date", "id", "class", "q", ""}) {
    const std::string value = http::GetQueryParam(request, name);
    fuzz::Check(value.size() <= request.QueryString.size(), "a query value outgrew the query",
                target);
  }
  fuzz::Check(http::ExtractToken(request, true).size() <= request.QueryString.size(),
              "a token outgrew the query", target);

  // A path naming a file of the server's own in any segment is never one the fallbacks serve.
  if (http::IsServableWebPath(request.Path)) {
    const std::string lower = ToLowerAscii(ReplaceAll(request.Path, "\\", "/"));
    for (const std::string& segment : Split(lower, '/')) {
      for (std::string_view file : kServerFiles)
        fuzz::Check(segment != ToLowerAscii(file), "a server file's path is servable", target);
      for (std::string_view folder : kServerFolders)
        fuzz::Check(segment != folder, "a private folder's path is servable", target);
    }
  }
  (void)http::AssetForPath(ToLowerAscii(request.Path));
}

void CheckRoundTrip(std::string_view value) {
  const std::string decoded = UrlDecode(value);
  fuzz::Check(decoded.size() <= value.size(), "decoding made the text longer", value);
  if (value.find('%') == std::string_view::npos)
    fuzz::Check(decoded == value, "text without escapes was changed", value);
  fuzz::Check(UrlDecode(PercentEncode(value, true)) == value, "upper-case escapes do not decode",
              value);
  fuzz::Check(UrlDecode(PercentEncode(value, false)) == value, "lower-case escapes do not decode",
              value);

  // A value sent escaped comes back whole, wherever it stands in the query.
  http::TRequest request;
  request.QueryString = "a=1&date=" + PercentEncode(value, true) + "&token=" +
                        PercentEncode(value, false) + "&z";
  fuzz::Check(http::GetQueryParam(request, "DATE") == value, "a query value was not read back",
              value);
  fuzz::Check(http::ExtractToken(request, true) == value, "the query's token was not read back", value);
  if (value.find(' ') == std::string_view::npos && !value.empty()) {
    request.Headers["Authorization"] = "bearer " + std::string(value);
    fuzz::Check(http::ExtractToken(request, true) == value, "the header's token was not read back",
                value);
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string_view text(reinterpret_cast<const char*>(data), size);
  CheckTarget(text);
  CheckRoundTrip(text);
  return 0;
}
