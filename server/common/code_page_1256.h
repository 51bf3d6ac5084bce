#pragma once
// Windows Arabic (code page 1256): the encoding the office program writes its rich texts in.

#include <string>
#include <string_view>

namespace varenda {

// The character a code page 1256 byte stands for.
char32_t Cp1256ToUnicode(unsigned char byte);

// The bytes decoded as code page 1256, as UTF-8.
std::string DecodeCp1256(std::string_view bytes);

}  // namespace varenda
