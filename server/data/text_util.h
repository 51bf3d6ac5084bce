#pragma once
// Small text helpers of the data layer: ASCII case folding (the school database compares names
// ignoring ASCII letter case; Arabic has no case), UTF-8 code points and UTF-16 for ODBC.

#include <cstddef>
#include <string>
#include <string_view>

namespace varenda::data {

char AsciiUpper(char c);
char AsciiLower(char c);
std::string AsciiUpperCase(std::string_view text);
std::string AsciiLowerCase(std::string_view text);
bool EqualsIgnoreAsciiCase(std::string_view a, std::string_view b);
std::string_view TrimAscii(std::string_view text);

// Number of code points of UTF-8 text (an invalid byte counts as one).
size_t Utf8Length(std::string_view text);
// Byte offset of code point `index` (clamped to the end of the text).
size_t Utf8Offset(std::string_view text, size_t index);
// Code points [start, start + count) (0-based), clamped to the text.
std::string Utf8Substr(std::string_view text, size_t start, size_t count = std::string::npos);
// Appends the UTF-8 form of a code point (invalid ones as U+FFFD).
void AppendUtf8(std::string& out, char32_t codePoint);
// First code point of the text, or 0 for empty text.
char32_t FirstCodePoint(std::string_view text);

// UTF-8 <-> UTF-16; invalid sequences become U+FFFD.
std::u16string Utf8ToUtf16(std::string_view text);
std::string Utf16ToUtf8(std::u16string_view text);

}  // namespace varenda::data
