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

// Parses text; nullopt when it is not JSON. Never throws. A leading UTF-8 byte-order mark is
// skipped.
std::optional<Json> ParseJson(std::string_view text);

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
