#pragma once
// Mechanics the three account stores share: reading their files, tolerant member readers, the
// PIN generator.

#include <filesystem>
#include <optional>
#include <string>

#include "common/json.h"

namespace varenda::auth {

// Parsed content of an account file; nullopt when the file is missing. A file that exists but
// does not parse is moved aside as "<name>.bad-<timestamp>" (so the accounts it held are not
// lost to the next save) and reads as an empty Json null.
std::optional<Json> ReadAccountFile(const std::filesystem::path& path);

// Writes the store's JSON (indent 2, UTF-8 with byte-order mark) atomically; throws
// std::runtime_error when it cannot.
void WriteAccountFile(const std::filesystem::path& path, const Json& content);

// A JSON Boolean, or a text equal to "true" ignoring case; nullopt when absent.
std::optional<bool> ReadFlag(const Json& object, const char* key);
// A number, or a numeric text (0 when it is not a number); nullopt when absent.
std::optional<int> ReadId(const Json& object, const char* key);
std::optional<std::string> ReadText(const Json& object, const char* key);

// Uniform in [low, high] from a generator seeded once from the system's random source.
// Thread-safe.
int RandomInt(int low, int high);

// Four-digit default PIN ((n × multiplier + addend) mod 9000) + 1000, as "%04d".
std::string DefaultPin(int n, int multiplier, int addend);

// Case-insensitive ordering for the stores' sorted sets.
struct TTextLessIgnoringCase {
  bool operator()(const std::string& a, const std::string& b) const;
};

}  // namespace varenda::auth
