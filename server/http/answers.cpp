/*
 * Builds the HTTP answers and reads values out of requests and JSON. The JSON senders end in
 * TResponse::Send, all but SendJSONUncached setting the no-cache headers first. The readers come
 * in two kinds: the GetJson functions look at one member and fall back when it is unusable, while
 * the ReadJson functions follow a path and throw TJsonConversionError when a value is there but
 * has the wrong type. Helpers for query strings, tokens, file types and percent-encoding complete
 * the set.
 */
#include "http/answers.h"

#include <cmath>
#include <utility>

#include "common/json_writer.h"
#include "common/text.h"

namespace varenda::http {
namespace {

void SetNoCache(TResponse& response) {
  response.Headers["Cache-Control"] = "no-cache, no-store, must-revalidate";
  response.Headers["Pragma"] = "no-cache";
  response.Headers["Expires"] = "0";
}

// A null pointer, a value that is not an object, a missing key and a JSON null all give nullptr,
// so callers need a single test before using their fallback.
const Json* FindMember(const Json* object, std::string_view key) {
  if (object == nullptr || !object->is_object()) return nullptr;
  const auto it = object->find(key);
  if (it == object->end() || it->is_null()) return nullptr;
  return &*it;
}

// For an array read as text the message is "Conversion from array to string is not supported".
[[noreturn]] void ThrowConversion(const Json& value, const char* target) {
  throw TJsonConversionError(std::string("Conversion from ") + value.type_name() + " to " + target +
                             " is not supported");
}

// Walks "a.b[2].c"; nullptr when a step is missing.
const Json* FindPath(const Json& root, std::string_view path) {
  // For "a.b[2].c" the steps are a, b, index 2 and c. An empty path gives the root itself, and
  // dots are just skipped, so "a..b" reads like "a.b".
  const Json* current = &root;
  size_t pos = 0;
  while (pos < path.size() && current != nullptr) {
    if (path[pos] == '.') {
      ++pos;
      continue;
    }
    if (path[pos] == '[') {
      const size_t close = path.find(']', pos);
      if (close == std::string_view::npos) return nullptr;
      const auto index = ParseInteger(path.substr(pos + 1, close - pos - 1));
      // The sign is tested before the cast, because -1 as size_t would become a huge number. The
      // array test comes before size() is used as the limit.
      if (!index || !current->is_array() || *index < 0 ||
          static_cast<size_t>(*index) >= current->size()) {
        return nullptr;
      }
      current = &(*current)[static_cast<size_t>(*index)];
      pos = close + 1;
      continue;
    }
    const size_t end = path.find_first_of(".[", pos);
    const std::string_view name = path.substr(pos, end == std::string_view::npos ? path.size() - pos : end - pos);
    if (!current->is_object()) return nullptr;
    const auto it = current->find(name);
    if (it == current->end()) return nullptr;
    current = &*it;
    // The name has at least one character, since the separators were handled above, so each round
    // moves forward. pos now stands on the next separator or at the end.
    pos += name.size();
  }
  return current;
}

}  // namespace

void SendJSON(TResponse& response, const Json& value, int status) {
  SetNoCache(response);
  response.Send(status, "application/json; charset=utf-8", WriteJson(value));
}

// Leaves the cache headers alone, so whatever the caller has set on the response stays in force.
void SendJSONUncached(TResponse& response, const Json& value, int status) {
  response.Send(status, "application/json; charset=utf-8", WriteJson(value));
}

// Takes JSON that is already written; the text is sent as it is and not checked.
void SendJSONText(TResponse& response, TTextBlocks text, int status) {
  SetNoCache(response);
  response.Send(status, "application/json; charset=utf-8", std::move(text));
}

// Shares ownership of the finished text, so several responses can hold the same blocks.
void SendJSONText(TResponse& response, std::shared_ptr<const TTextBlocks> text, int status) {
  SetNoCache(response);
  response.Send(status, "application/json; charset=utf-8", std::move(text));
}

// The status is the caller's choice; the text ends up in the "error" member of a JSON object.
void SendError(TResponse& response, std::string_view text, int status) {
  Json body = Json::object();
  body["error"] = std::string(text);
  SendJSON(response, body, status);
}

void SendSuccess(TResponse& response) {
  Json body = Json::object();
  body["success"] = true;
  body["status"] = "ok";
  SendJSON(response, body, 200);
}

// Names are compared without regard to case and the first match wins: for "?Class=3A&class=4B",
// asking for "CLASS" gives "3A". Only the value is decoded, not the name. A missing parameter
// gives an empty text, just as an empty value would.
std::string GetQueryParam(const TRequest& request, std::string_view name) {
  std::string_view query = request.QueryString;
  if (!query.empty() && query.front() == '?') query.remove_prefix(1);
  const std::string wanted = ToLowerAscii(name);
  for (const std::string& piece : Split(query, '&')) {
    const std::vector<std::string> parts = Split(piece, '=');
    // A piece must split into exactly a name and a value, so an "=" inside a value has to arrive
    // percent-encoded.
    if (parts.size() != 2) continue;
    if (ToLowerAscii(parts[0]) == wanted) return QueryDecode(parts[1]);
  }
  return {};
}

// The Authorization header comes first. If it is absent or not of the form "Bearer token", the
// query's token parameter is read, but only when fromQuery is set. The header's token is returned
// as it stands, while the query's is decoded.
std::string ExtractToken(const TRequest& request, bool fromQuery) {
  const std::string header = request.Header("Authorization");
  if (!header.empty()) {
    const std::vector<std::string> parts = Split(header, ' ');
    if (parts.size() == 2 && ToLowerAscii(parts[0]) == "bearer")
      return parts[1];
  }
  if (!fromQuery)
    return {};
  std::string_view query = request.QueryString;
  if (!query.empty() && query.front() == '?')
    query.remove_prefix(1);
  for (const std::string& piece : Split(query, '&')) {
    const std::vector<std::string> parts = Split(piece, '=');
    if (parts.size() == 2 && ToLowerAscii(parts[0]) == "token")
      return QueryDecode(parts[1]);
  }
  return {};
}

std::string GetJsonString(const Json* object, std::string_view key, std::string_view fallback) {
  const Json* member = FindMember(object, key);
  return member ? JsonTextForm(*member) : std::string(fallback);
}

// Does not report a bad value: whatever cannot be read as an integer gives the fallback. Fractions
// are cut toward zero, so 3.9 gives 3 and -3.9 gives -3.
long long GetJsonInt(const Json* object, std::string_view key, long long fallback) {
  const Json* member = FindMember(object, key);
  if (member == nullptr) return fallback;
  if (member->is_number_float()) {
    // Whole part of a number that fits; anything else (1e300, NaN) is no integer at all.
    const double number = std::trunc(member->get<double>());
    return JsonInteger(Json(number)).value_or(fallback);
  }
  if (member->is_number()) return JsonInteger(*member).value_or(fallback);
  return ParseInteger(Trim(JsonTextForm(*member))).value_or(fallback);
}

// A missing or non-numeric member counts as 0 and so becomes 1; 4 becomes 5 and 2.7 becomes 3. A
// number that does not fit an integer starts again at 1.
void IncrementJsonCounter(Json& object, std::string_view key) {
  long long current = 0;
  const auto it = object.find(key);
  if (it != object.end() && it->is_number())
    current = JsonInteger(it->is_number_float() ? Json(std::trunc(it->get<double>())) : *it).value_or(0);
  object[std::string(key)] = current + 1;
}

// The fallback serves only a missing path or a JSON null. A value that is present but is no
// integer throws, unlike in GetJsonInt.
long long ReadJsonInt(const Json& value, std::string_view path, long long fallback) {
  const Json* found = FindPath(value, path);
  if (found == nullptr || found->is_null()) return fallback;
  if (found->is_number_float()) {
    const std::optional<long long> number = JsonInteger(Json(std::trunc(found->get<double>())));
    if (!number) ThrowConversion(*found, "Integer");
    return *number;
  }
  if (found->is_number()) {
    const std::optional<long long> number = JsonInteger(*found);
    if (!number) ThrowConversion(*found, "Integer");
    return *number;
  }
  if (found->is_string()) {
    // Text holding a number is accepted, so " 42 " reads as 42. Other text falls through to the
    // throw below, as do Booleans, arrays and objects.
    if (const auto parsed = ParseInteger(Trim(found->get<std::string>()))) return *parsed;
  }
  ThrowConversion(*found, "Integer");
}

// Numbers and Booleans are given in their text form; only objects and arrays are refused.
std::string ReadJsonString(const Json& value, std::string_view path, std::string_view fallback) {
  const Json* found = FindPath(value, path);
  if (found == nullptr || found->is_null()) return std::string(fallback);
  if (found->is_object() || found->is_array()) ThrowConversion(*found, "string");
  return JsonTextForm(*found);
}

// The result keeps its dot and is in lower case, the form the table in GetMimeType uses: "a/B.PDF"
// gives ".pdf" and "x.tar.gz" gives ".gz".
std::string ExtensionOf(std::string_view path) {
  const size_t slash = path.find_last_of("/\\");
  const size_t dot = path.rfind('.');
  // A dot before the last slash belongs to a folder: in "dir.v2/readme" the dot is at 3 and the
  // slash at 6, so there is no extension.
  if (dot == std::string_view::npos || (slash != std::string_view::npos && dot < slash)) return {};
  return ToLowerAscii(path.substr(dot));
}

// Expects the leading dot, so "pdf" without it is not found. Unknown and empty extensions get the
// general binary type.
std::string GetMimeType(std::string_view extension) {
  static const std::pair<const char*, const char*> kTable[] = {
      {".html", "text/html; charset=utf-8"},
      {".css", "text/css; charset=utf-8"},
      {".js", "application/javascript; charset=utf-8"},
      {".png", "image/png"},
      {".jpg", "image/jpeg"},
      {".jpeg", "image/jpeg"},
      {".svg", "image/svg+xml"},
      {".ico", "image/x-icon"},
      {".zip", "application/zip"},
      {".rar", "application/vnd.rar"},
      {".pdf", "application/pdf"},
      {".doc", "application/msword"},
      {".docx", "application/vnd.openxmlformats-officedocument.wordprocessingml.document"},
      {".xls", "application/vnd.ms-excel"},
      {".xlsx", "application/vnd.openxmlformats-officedocument.spreadsheetml.sheet"},
      {".ppt", "application/vnd.ms-powerpoint"},
      {".pptx", "application/vnd.openxmlformats-officedocument.presentationml.presentation"},
      {".gif", "image/gif"},
      {".webp", "image/webp"},
      {".txt", "text/plain; charset=utf-8"},
      {".csv", "text/csv; charset=utf-8"},
  };
  const std::string lowered = ToLowerAscii(extension);
  for (const auto& [ext, type] : kTable) {
    if (lowered == ext) return type;
  }
  return "application/octet-stream";
}

// Works on bytes, not characters: in UTF-8 "é" becomes "%C3%A9". A space becomes "%20", not "+".
std::string PercentEncode(std::string_view text) {
  static constexpr char kHex[] = "0123456789ABCDEF";
  std::string out;
  for (const char c : text) {
    // char may be signed; without the cast a byte above 127 could turn negative and index outside
    // kHex.
    const unsigned char u = static_cast<unsigned char>(c);
    const bool plain = (u >= 'A' && u <= 'Z') || (u >= 'a' && u <= 'z') || (u >= '0' && u <= '9') || c == '-' ||
                       c == '.' || c == '_' || c == '~';
    if (plain) {
      out += c;
    } else {
      out += '%';
      // The high four bits give the first digit and the low four the second: 0xC3 gives 12 and 3,
      // hence "C3".
      out += kHex[u >> 4];
      out += kHex[u & 15];
    }
  }
  return out;
}

}  // namespace varenda::http
