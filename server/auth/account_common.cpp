/*
 * Reads and writes the account files, converts loosely typed JSON members, and draws and formats
 * random numbers. The readers separate an absent member (nullopt) from an unusable one, which gets
 * a fallback value. Failed writes and a failed random source throw, so callers cannot carry on
 * unaware.
 */
#include "auth/account_common.h"

#include <climits>
#include <cstdio>
#include <cstdint>
#include <stdexcept>

#include "common/files.h"
#include "common/text.h"
#include "platform/crypto.h"

namespace varenda::auth {

TAccountFile ReadAccountFile(const std::filesystem::path& path) {
  TAccountFile file;
  std::error_code ec;
  if (!std::filesystem::exists(path, ec))
    return file;
  // Something other than a regular file at this path, such as a directory, counts as unreadable,
  // not as missing.
  const std::optional<std::string> bytes =
      std::filesystem::is_regular_file(path, ec) ? ReadFileBytes(path) : std::nullopt;
  if (!bytes) {
    file.Unreadable = true;
    return file;
  }
  file.Content = ParseJson(*bytes);
  if (!file.Content)
    MoveAside(path);
  return file;
}

void WriteAccountFile(const std::filesystem::path& path, const Json& content) {
  std::string error;
  if (!WriteJsonFile(path, content, 2, error))
    throw std::runtime_error(error);
}

std::optional<bool> ReadFlag(const Json& object, const char* key) {
  const auto it = object.find(key);
  if (it == object.end())
    return std::nullopt;
  if (it->is_boolean())
    return it->get<bool>();
  return SameText(JsonTextForm(*it), "true");
}

std::optional<int> ReadId(const Json& object, const char* key) {
  const auto it = object.find(key);
  if (it == object.end())
    return std::nullopt;
  const std::optional<long long> value = JsonInteger(*it);
  // The range is tested before the cast, so a number too large for int becomes 0 instead of a
  // wrapped id.
  if (!value || *value < INT_MIN || *value > INT_MAX)
    return 0;
  return static_cast<int>(*value);
}

std::optional<std::string> ReadText(const Json& object, const char* key) {
  const auto it = object.find(key);
  if (it == object.end())
    return std::nullopt;
  return JsonTextForm(*it);
}

int RandomInt(int low, int high) {
  if (high <= low)
    return low;
  // high - low is computed as int, so the distance between the bounds must fit in one.
  const std::uint64_t span = static_cast<std::uint64_t>(high - low) + 1;
  // Draws past the largest multiple of the span are redrawn, so every value is equally likely.
  const std::uint64_t limit = UINT64_MAX - UINT64_MAX % span;
  // For 0 to 9 the span is 10 and the limit is UINT64_MAX - 5, so only the six highest draws are
  // repeated.
  for (;;) {
    std::uint64_t draw = 0;
    if (!platform::SecureRandomBytes(&draw, sizeof draw))
      throw std::runtime_error("The system's random source is unavailable");
    if (draw < limit)
      return low + static_cast<int>(draw % span);
  }
}

std::string FourDigits(int number) {
  char text[16];
  // Pads but never cuts: 42 gives "0042", 12345 keeps its five digits.
  std::snprintf(text, sizeof text, "%04d", number);
  return text;
}

// Only ASCII letters are folded; others, such as Arabic or accented ones, compare by their bytes.
bool TTextLessIgnoringCase::operator()(const std::string& a, const std::string& b) const {
  return ToLowerAscii(a) < ToLowerAscii(b);
}

}  // namespace varenda::auth
