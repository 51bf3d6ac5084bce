#pragma once
// Standard Base64 (RFC 4648), as browsers write file contents into data URLs.

#include <optional>
#include <string>
#include <string_view>

namespace varenda {

// The bytes; nothing with a message when the text is not Base64. Line breaks and blanks are
// skipped; the padding may be left out.
std::optional<std::string> DecodeBase64(std::string_view text, std::string& error);

std::string EncodeBase64(std::string_view bytes);

}  // namespace varenda
