#pragma once
// Text helpers shared by every subsystem. Texts are UTF-8; "ignoring case" folds ASCII letters
// only, which is all the case the school's texts (Arabic, French codes) have.

#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace varenda {

// Removes leading and trailing characters up to and including the blank (controls and spaces).
std::string Trim(std::string_view text);
std::string_view TrimView(std::string_view text);

std::string ToLowerAscii(std::string_view text);
std::string ToUpperAscii(std::string_view text);
bool SameText(std::string_view a, std::string_view b);
bool StartsWith(std::string_view text, std::string_view prefix);
bool EndsWith(std::string_view text, std::string_view suffix);
bool Contains(std::string_view text, std::string_view part);

std::vector<std::string> Split(std::string_view text, char separator);
std::string Join(const std::vector<std::string>& parts, std::string_view separator);
std::string ReplaceAll(std::string_view text, std::string_view from, std::string_view to);

// Percent escapes decoded; "+" is kept as it stands. Malformed escapes stay as written.
std::string UrlDecode(std::string_view text);

// Decimal integer of the whole (untrimmed) text, optionally signed; nullopt otherwise.
std::optional<long long> ParseInteger(std::string_view text);
std::optional<double> ParseDouble(std::string_view text);

// Reads one code point at pos and advances pos; an invalid sequence gives U+FFFD and skips one
// byte.
char32_t DecodeUtf8(std::string_view text, size_t& pos);
void AppendUtf8(std::string& out, char32_t cp);
std::u32string ToU32(std::string_view text);
std::string FromU32(std::u32string_view text);

std::string_view SkipUtf8Bom(std::string_view text);
inline constexpr std::string_view kUtf8Bom = "\xEF\xBB\xBF";

}  // namespace varenda
