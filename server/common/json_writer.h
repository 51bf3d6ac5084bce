#pragma once
// The one JSON writer of every answer: compact, members in insertion order, every character
// above code 127 written as \uXXXX in upper-case hexadecimal (surrogate pairs above U+FFFF), so
// Arabic text travels as plain ASCII. It never throws: invalid UTF-8 in user text is written as
// U+FFFD instead of failing the answer.

#include <string>

#include "common/json.h"

namespace varenda {

std::string WriteJson(const Json& value);

// Writes a JSON string literal (with its quotes) in the same escaping.
void AppendJsonString(std::string& out, std::string_view text);

}  // namespace varenda
