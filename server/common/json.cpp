/*
 * Parses JSON text under a nesting limit, turns values into text or integers, and writes them to
 * files. ParseJson skips a byte-order mark and WriteJsonFile puts one in, so files written here
 * can be read back. The integer conversions return nullopt for a value that does not fit, so
 * callers need not check its type first.
 */
#include "common/json.h"

#include <cmath>
#include <limits>

#include "common/files.h"
#include "common/json_writer.h"
#include "common/text.h"

namespace varenda {

// Counts open brackets outside strings and validates nothing else; mismatched ones are left to the
// parser. With maxDepth 2, [[1]] passes and [[[1]]] fails.
bool JsonNestsWithin(std::string_view text, int maxDepth) {
  int depth = 0;
  bool inString = false;
  for (size_t i = 0; i < text.size(); ++i) {
    const char c = text[i];
    if (inString) {
      if (c == '\\') {
        // Steps over the escaped character, so an escaped quote does not end the string.
        ++i;
      } else if (c == '"') {
        inString = false;
      }
    } else if (c == '"') {
      inString = true;
    } else if (c == '[' || c == '{') {
      if (++depth > maxDepth) return false;
    } else if (c == ']' || c == '}') {
      --depth;
    }
  }
  return true;
}

std::optional<Json> ParseJson(std::string_view text, int maxDepth) {
  text = SkipUtf8Bom(text);
  // Checked before parsing: the parser itself would take any depth, and what is made of its
  // value afterwards would not.
  if (!JsonNestsWithin(text, maxDepth)) return std::nullopt;
  Json value = Json::parse(text.begin(), text.end(), nullptr, /*allow_exceptions=*/false);
  if (value.is_discarded()) {
    return std::nullopt;
  }
  return value;
}

// Strings come out bare, without JSON quotes, and null as empty text.
std::string JsonTextForm(const Json& value) {
  switch (value.type()) {
    case Json::value_t::string:
      return value.get<std::string>();
    case Json::value_t::boolean:
      return value.get<bool>() ? "true" : "false";
    case Json::value_t::null:
      return {};
    case Json::value_t::number_integer:
    case Json::value_t::number_unsigned:
    case Json::value_t::number_float:
      return value.dump();
    default:
      return WriteJson(value);
  }
}

std::optional<long long> JsonInteger(const Json& value) {
  // Tested first because is_number_integer is also true for unsigned values, and one above the
  // signed maximum must be refused, not wrapped.
  if (value.is_number_unsigned()) {
    const auto number = value.get<unsigned long long>();
    if (number > static_cast<unsigned long long>(std::numeric_limits<long long>::max()))
      return std::nullopt;
    return static_cast<long long>(number);
  }
  if (value.is_number_integer())
    return value.get<long long>();
  if (value.is_number_float()) {
    // Only whole numbers pass: 3.0 gives 3, 3.5 gives nothing.
    const double number = value.get<double>();
    // 2^63 is the first double outside the range; the comparison is exact.
    if (!std::isfinite(number) || number != std::floor(number) || number >= 9223372036854775808.0 ||
        number < -9223372036854775808.0)
      return std::nullopt;
    return static_cast<long long>(number);
  }
  if (value.is_string())
    return ParseInteger(Trim(value.get<std::string>()));
  return std::nullopt;
}

// Drops the fraction towards zero, so -2.7 gives -2; unlike JsonInteger it takes no strings.
std::optional<long long> JsonTruncatedInteger(const Json& value) {
  if (!value.is_number_float())
    return value.is_number() ? JsonInteger(value) : std::nullopt;
  const double number = std::trunc(value.get<double>());
  if (!std::isfinite(number) || number >= 9223372036854775808.0 || number < -9223372036854775808.0)
    return std::nullopt;
  return static_cast<long long>(number);
}

bool WriteJsonFile(const std::filesystem::path& path, const Json& value, int indent,
                   std::string& error) {
  // The replace handler substitutes invalid UTF-8, where the default handler would throw.
  const std::string text = value.dump(indent, ' ', false, Json::error_handler_t::replace);
  return WriteUtf8BomFile(path, text, error);
}

}  // namespace varenda
