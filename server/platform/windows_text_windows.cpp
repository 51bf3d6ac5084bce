/*
 * Converts between UTF-8 and UTF-16 and turns system error codes into UTF-8 text. Each conversion
 * calls the API twice, first to measure and then to fill a string of that length.
 */
#include <windows.h>

#include "platform/windows_text.h"

namespace varenda::platform {

std::wstring WideFromUtf8(std::string_view text) {
  // The API treats a zero size as an error, so empty text returns early.
  if (text.empty())
    return {};
  const int size = static_cast<int>(text.size());
  // With an explicit size the API adds no terminator, so length counts only the text itself.
  const int length = MultiByteToWideChar(CP_UTF8, 0, text.data(), size, nullptr, 0);
  std::wstring out(static_cast<size_t>(length), L'\0');
  MultiByteToWideChar(CP_UTF8, 0, text.data(), size, out.data(), length);
  return out;
}

std::string Utf8FromWide(std::wstring_view text) {
  if (text.empty())
    return {};
  const int size = static_cast<int>(text.size());
  const int length =
      WideCharToMultiByte(CP_UTF8, 0, text.data(), size, nullptr, 0, nullptr, nullptr);
  std::string out(static_cast<size_t>(length), '\0');
  WideCharToMultiByte(CP_UTF8, 0, text.data(), size, out.data(), length, nullptr, nullptr);
  return out;
}

std::string ErrorText(unsigned long code) {
  wchar_t* buffer = nullptr;
  const DWORD length = FormatMessageW(
      FORMAT_MESSAGE_ALLOCATE_BUFFER | FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS,
      nullptr, code, 0, reinterpret_cast<wchar_t*>(&buffer), 0, nullptr);
  std::string text =
      length ? Utf8FromWide(std::wstring_view(buffer, length)) : "error " + std::to_string(code);
  // The system allocated this buffer, and LocalFree is the matching release.
  if (buffer)
    LocalFree(buffer);
  // System messages usually end in a line break, which would split the line they are put into.
  while (!text.empty() && (text.back() == '\n' || text.back() == '\r' || text.back() == ' '))
    text.pop_back();
  return text;
}

// Call it right after the failing call, since later API calls may replace the code.
std::string LastErrorText() {
  return ErrorText(GetLastError());
}

}  // namespace varenda::platform
