/*
 * Looks for the Documents folder in several places and shows folders through the shell.
 * DocumentsFolder takes its first two candidates only if they exist as folders; the last is
 * returned unchecked, and is empty when the shell cannot name it.
 */
#include "platform/known_folders.h"

#include <windows.h>
// After <windows.h>, which they build on.
#include <shellapi.h>
#include <shlobj.h>

#include <cstdlib>

#include "platform/windows_text.h"

namespace varenda::platform {
namespace {

std::filesystem::path KnownFolder(REFKNOWNFOLDERID id) {
  PWSTR path = nullptr;
  std::filesystem::path result;
  if (SUCCEEDED(SHGetKnownFolderPath(id, 0, nullptr, &path)) && path != nullptr)
    result = std::filesystem::path(path);
  // Needed after a failed call too; null is accepted.
  CoTaskMemFree(path);
  return result;
}

bool IsFolder(const std::filesystem::path& path) {
  // With an error_code, a path that cannot be examined counts as no folder instead of throwing.
  std::error_code error;
  return !path.empty() && std::filesystem::is_directory(path, error);
}

}  // namespace

std::filesystem::path DocumentsFolder() {
  // A Documents folder redirected to a drive that is not connected fails this test, and the
  // profile's folder is tried next.
  if (const auto documents = KnownFolder(FOLDERID_Documents); IsFolder(documents))
    return documents;
  if (const wchar_t* profile = _wgetenv(L"USERPROFILE"); profile != nullptr && *profile != L'\0') {
    const auto documents = std::filesystem::path(profile) / L"Documents";
    if (IsFolder(documents))
      return documents;
  }
  return KnownFolder(FOLDERID_RoamingAppData);
}

bool ShowFolder(const std::filesystem::path& folder) {
  // ShellExecute with the folder itself: the path is one argument, never parsed as a command.
  const auto result = reinterpret_cast<INT_PTR>(ShellExecuteW(
      nullptr, L"explore", folder.wstring().c_str(), nullptr, nullptr, SW_SHOWNORMAL));
  // The returned handle is really a number: above 32 means success, anything else is an error
  // code.
  return result > 32;
}

}  // namespace varenda::platform
