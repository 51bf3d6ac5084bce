#pragma once
// The user's folders the server puts things in for the office to find, and showing one of them.

#include <filesystem>

namespace varenda::platform {

// The user's Documents folder: on Windows the shell's, else "Documents" in the profile folder,
// else the roaming application-data folder; elsewhere "Documents" in the home folder. Empty
// when none is known.
std::filesystem::path DocumentsFolder();

// Opens the folder in the file explorer on the server's desktop where there is one (Windows);
// false where the system has no such thing to open, or when it could not be started.
bool ShowFolder(const std::filesystem::path& folder);

}  // namespace varenda::platform
