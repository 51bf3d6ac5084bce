/*
 * Gathers the download places from the shell's known folders, the profile folder and the user's
 * shell-folder registry values. The same folder can be listed more than once, and a known folder
 * the shell cannot name goes in as an empty path, so the list needs filtering before use.
 * DownloadsFolder takes a shorter way: the shell's folder if it exists, else the one in the
 * profile.
 */
#include "platform/download_folders.h"

#include <windows.h>
// After <windows.h>, which it builds on.
#include <shlobj.h>

#include <cstdlib>
#include <string>

#include "platform/windows_text.h"

namespace varenda::platform {
namespace fs = std::filesystem;
namespace {

fs::path KnownFolder(REFKNOWNFOLDERID id) {
  PWSTR path = nullptr;
  fs::path result;
  if (SUCCEEDED(SHGetKnownFolderPath(id, 0, nullptr, &path)) && path != nullptr)
    result = fs::path(path);
  // The buffer is the caller's to free whether the call succeeded or not; CoTaskMemFree accepts
  // null.
  CoTaskMemFree(path);
  return result;
}

fs::path EnvironmentFolder(const wchar_t* name) {
  const wchar_t* value = _wgetenv(name);
  return value && *value ? fs::path(value) : fs::path();
}

// A value of the user's shell folders, as written (it may hold %USERPROFILE%).
std::wstring ShellFolderValue(HKEY key, const wchar_t* name) {
  wchar_t buffer[1024];
  DWORD size = sizeof(buffer);
  DWORD type = 0;
  if (RegQueryValueExW(key, name, nullptr, &type, reinterpret_cast<BYTE*>(buffer), &size) !=
          ERROR_SUCCESS ||
      (type != REG_SZ && type != REG_EXPAND_SZ))
    return {};
  // size counts bytes, so it is divided to give characters. Registry text may be stored with or
  // without its closing null; going through c_str() ends the result at the first null, so none is
  // left inside it.
  return std::wstring(buffer, size / sizeof(wchar_t)).c_str();
}

}  // namespace

std::string ExpandEnvironment(const std::string& text) {
  const std::wstring wide = WideFromUtf8(text);
  wchar_t buffer[521];
  const DWORD length = ExpandEnvironmentStringsW(wide.c_str(), buffer, 521);
  // The length includes the closing null. Zero means failure and more than 521 means the result
  // did not fit; in both cases the text comes back unexpanded.
  return length == 0 || length > 521 ? text : Utf8FromWide(buffer);
}

TDownloadPlaces DownloadPlaces() {
  TDownloadPlaces places;
  places.CurrentFolderToo = true;
  const fs::path profile = EnvironmentFolder(L"USERPROFILE");
  places.Folders.push_back(KnownFolder(FOLDERID_Downloads));
  if (!profile.empty())
    places.Folders.push_back(profile / "Downloads");
  HKEY key = nullptr;
  if (RegOpenKeyExW(HKEY_CURRENT_USER,
                    L"Software\\Microsoft\\Windows\\CurrentVersion\\Explorer\\User Shell Folders",
                    0, KEY_READ, &key) == ERROR_SUCCESS) {
    for (const wchar_t* name : {L"{374DE290-123F-4565-9164-39C4925E467B}",
                                L"{7D83EE9B-2244-4E70-B1F5-5393042AF1E4}", L"Desktop"}) {
      const std::wstring value = ShellFolderValue(key, name);
      // RegQueryValueExW does not expand variables itself. ExpandEnvironment takes and returns
      // UTF-8, hence the conversion there and back.
      if (!value.empty())
        places.Folders.push_back(fs::path(WideFromUtf8(ExpandEnvironment(Utf8FromWide(value)))));
    }
    RegCloseKey(key);
  }
  places.Folders.push_back(KnownFolder(FOLDERID_Desktop));
  if (!profile.empty())
    places.Folders.push_back(profile / "Desktop");
  if (const fs::path local = EnvironmentFolder(L"LOCALAPPDATA"); !local.empty()) {
    places.BrowserPreferences.push_back(local / "Google" / "Chrome" / "User Data" / "Default" /
                                        "Preferences");
    places.BrowserPreferences.push_back(local / "Microsoft" / "Edge" / "User Data" / "Default" /
                                        "Preferences");
  }
  return places;
}

fs::path DownloadsFolder() {
  std::error_code ec;
  // The error_code form makes a folder that cannot be examined count as missing instead of
  // throwing.
  if (const fs::path known = KnownFolder(FOLDERID_Downloads);
      !known.empty() && fs::is_directory(known, ec))
    return known;
  const fs::path profile = EnvironmentFolder(L"USERPROFILE");
  return profile.empty() ? fs::path() : profile / "Downloads";
}

}  // namespace varenda::platform
