/*
 * Reads the fixed version block from an executable's version resource and formats its four 16-bit
 * parts as text. FileVersion answers failure with an empty string; ExecutableVersion calls it on
 * the running module's path and puts a fallback version in place of an empty answer.
 */
#include <windows.h>

#include <cstdio>
#include <vector>

#include "platform/version.h"

namespace varenda::platform {
namespace {

constexpr const char* kUnreadableVersion = "1.0.0.0";

std::wstring ModulePath() {
  std::wstring buffer(MAX_PATH, L'\0');
  for (;;) {
    const DWORD length =
        GetModuleFileNameW(nullptr, buffer.data(), static_cast<DWORD>(buffer.size()));
    if (length == 0)
      return {};
    // A length equal to the buffer size means a cut path, so the buffer doubles and the call
    // repeats.
    if (length < buffer.size())
      return buffer.substr(0, length);
    buffer.resize(buffer.size() * 2);
  }
}

}  // namespace

std::string ExecutableVersion() {
  const std::wstring path = ModulePath();
  const std::string version = path.empty() ? std::string() : FileVersion(path);
  return version.empty() ? kUnreadableVersion : version;
}

std::string FileVersion(const std::filesystem::path& exe) {
  const std::wstring path = exe.native();
  constexpr const char* kUnreadableVersion = "";
  DWORD ignored = 0;
  const DWORD size = GetFileVersionInfoSizeW(path.c_str(), &ignored);
  if (size == 0)
    return kUnreadableVersion;
  std::vector<unsigned char> block(size);
  if (!GetFileVersionInfoW(path.c_str(), 0, size, block.data()))
    return kUnreadableVersion;
  // Will point into block, so it is valid only as long as block is.
  VS_FIXEDFILEINFO* info = nullptr;
  UINT infoSize = 0;
  if (!VerQueryValueW(block.data(), L"\\", reinterpret_cast<void**>(&info), &infoSize) || !info ||
      infoSize < sizeof(VS_FIXEDFILEINFO)) {
    return kUnreadableVersion;
  }
  char text[64];
  // Each 32-bit half packs two parts, the higher first: 0x00020005 in dwFileVersionMS prints as
  // "2.5".
  std::snprintf(text, sizeof text, "%d.%d.%d.%d", static_cast<int>(HIWORD(info->dwFileVersionMS)),
                static_cast<int>(LOWORD(info->dwFileVersionMS)),
                static_cast<int>(HIWORD(info->dwFileVersionLS)),
                static_cast<int>(LOWORD(info->dwFileVersionLS)));
  return text;
}

}  // namespace varenda::platform
