#pragma once
// The JSON value type of the server: member order is insertion order, as every answer and
// every file the server writes keeps it.

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

#include <nlohmann/json.hpp>

namespace varenda {

using Json = nlohmann::ordered_json;

// How deeply arrays and objects may nest in JSON the server reads. A request needs a few levels;
// copies, comparisons and writers of a parsed value recurse once per level, so the limit keeps
// them far from the end of a thread's stack.
inline constexpr int kMaxJsonDepth = 64;
// A file the server keeps may hold a request's value some levels inside its own frame.
inline constexpr int kMaxStoredJsonDepth = 2 * kMaxJsonDepth;

// Parses text; nullopt when it is not JSON or nests deeper than maxDepth. Never throws. A leading
// UTF-8 byte-order mark is skipped.
std::optional<Json> ParseJson(std::string_view text, int maxDepth = kMaxJsonDepth);
// Whether the arrays and objects of the text nest at most maxDepth deep; strings are skipped, the
// rest of the syntax is not checked.
bool JsonNestsWithin(std::string_view text, int maxDepth);

// The text form of a scalar the way the server's reading rules take it: a string's content,
// "true"/"false" for a Boolean, the digits of a number, empty for null; objects and arrays give
// their compact JSON.
std::string JsonTextForm(const Json& value);

// A whole number held by the value: a JSON integer, a float with no fraction, or a text of
// decimal digits (surrounding blanks allowed). Nothing when the value has no such number or it
// does not fit in 64 bits.
std::optional<long long> JsonInteger(const Json& value);
// A JSON number as an integer, its fraction dropped (3.7 gives 3); nothing for a value that is no
// number or lies outside the range of long long.
std::optional<long long> JsonTruncatedInteger(const Json& value);

// Pretty-printed JSON (UTF-8 characters as they are) with a byte-order mark, replacing the file
// atomically. False with a message when it cannot be written.
bool WriteJsonFile(const std::filesystem::path& path, const Json& value, int indent,
                   std::string& error);

}  // namespace varenda
