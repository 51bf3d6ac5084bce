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
// Removes leading and trailing white space only (blank, tab, line breaks, form feed).
std::string_view TrimSpace(std::string_view text);

inline char AsciiLower(char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; }
inline char AsciiUpper(char c) { return c >= 'a' && c <= 'z' ? static_cast<char>(c - 'a' + 'A') : c; }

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
// A value of a query string: "+" is a space there (forms and most clients send spaces so), and
// percent escapes are decoded after. Paths keep UrlDecode.
std::string QueryDecode(std::string_view text);

// Decimal integer of the whole (untrimmed) text, optionally signed; nullopt otherwise.
std::optional<long long> ParseInteger(std::string_view text);
std::optional<double> ParseDouble(std::string_view text);

// Reads one code point at pos and advances pos; an invalid sequence gives U+FFFD and skips one
// byte.
char32_t DecodeUtf8(std::string_view text, size_t& pos);
// Appends the UTF-8 form of a code point (surrogates and values past U+10FFFF as U+FFFD).
void AppendUtf8(std::string& out, char32_t cp);
std::u32string ToU32(std::string_view text);
std::string FromU32(std::u32string_view text);

// Number of code points of UTF-8 text (an invalid byte counts as one).
size_t Utf8Length(std::string_view text);
// Byte offset of code point `index` (clamped to the end of the text).
size_t Utf8Offset(std::string_view text, size_t index);
// Code points [start, start + count) (0-based), clamped to the text.
std::string Utf8Substr(std::string_view text, size_t start, size_t count = std::string::npos);
// First code point of the text, or 0 for empty text.
char32_t FirstCodePoint(std::string_view text);

// UTF-8 <-> UTF-16; invalid sequences become U+FFFD.
std::u16string Utf8ToUtf16(std::string_view text);
std::string Utf16ToUtf8(std::u16string_view text);

// UTF-8 text of a file written by any of the school's tools: UTF-16 (little or big endian) with
// its mark, or UTF-8 with or without one.
std::string DecodeTextFile(std::string_view bytes);

std::string_view SkipUtf8Bom(std::string_view text);
inline constexpr std::string_view kUtf8Bom = "\xEF\xBB\xBF";

}  // namespace varenda
