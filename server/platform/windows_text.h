#pragma once

// UTF-8 <-> UTF-16 for the Windows implementations of this layer (Windows only).

#include <string>
#include <string_view>

namespace varenda::platform {

std::wstring WideFromUtf8(std::string_view text);
std::string Utf8FromWide(std::wstring_view text);
// The system's message for GetLastError(), or "error N".
std::string LastErrorText();
std::string ErrorText(unsigned long code);

}  // namespace varenda::platform
