#pragma once
// The answer writers and request readers every handler shares.

#include <string>
#include <string_view>

#include "common/json.h"
#include "http/http_types.h"

namespace varenda::http {

// Compact JSON with the no-cache headers.
void SendJSON(TResponse& response, const Json& value, int status = 200);
// The same answer for a value already written as JSON text (TJsonTextWriter).
void SendJSONText(TResponse& response, TTextBlocks text, int status = 200);
void SendJSONText(TResponse& response, std::shared_ptr<const TTextBlocks> text, int status = 200);
// Compact JSON without the cache headers (the local-store records' answers).
void SendJSONUncached(TResponse& response, const Json& value, int status = 200);
// {"error": text}
void SendError(TResponse& response, std::string_view text, int status);
// {"success": true, "status": "ok"} with 200.
void SendSuccess(TResponse& response);

// Value of the query parameter (name compared ignoring case, value percent-decoded), or empty.
// Pieces that do not split into exactly one name and one value are skipped.
std::string GetQueryParam(const TRequest& request, std::string_view name);
// Every byte but letters, digits and "-._~" as %XX: a value for filename*=UTF-8''.
std::string PercentEncode(std::string_view text);

// The request's token: the "Authorization" header "Bearer <token>" (scheme in any letter case,
// exactly one blank), else, where the route allows it, the query parameter "token" (name in any
// case); empty when neither.
std::string ExtractToken(const TRequest& request, bool fromQuery);

// Member readers of the tolerant kind: absent or null members give the default.
std::string GetJsonString(const Json* object, std::string_view key, std::string_view fallback = {});
long long GetJsonInt(const Json* object, std::string_view key, long long fallback = 0);
void IncrementJsonCounter(Json& object, std::string_view key);

// Path readers ("a.b[2].c"): absent or null gives the default; a value that cannot be
// converted throws TJsonConversionError.
class TJsonConversionError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};
long long ReadJsonInt(const Json& value, std::string_view path, long long fallback);
std::string ReadJsonString(const Json& value, std::string_view path, std::string_view fallback);

// Content type for a file extension with its dot, compared ignoring case.
std::string GetMimeType(std::string_view extension);

// Lower-cased extension with its dot, or empty.
std::string ExtensionOf(std::string_view path);

}  // namespace varenda::http
