#pragma once
// Where the office's browser saves what it downloads: the places this system names, most likely
// first. The caller keeps the ones that exist, once each.

#include <filesystem>
#include <vector>

namespace varenda::platform {

struct TDownloadPlaces {
  // Folders as the system names them: the Downloads and Desktop folders, by every name the
  // system keeps for them.
  std::vector<std::filesystem::path> Folders;
  // The browsers' settings files (JSON) whose "download" and "savefile" entries name the folder
  // the user chose.
  std::vector<std::filesystem::path> BrowserPreferences;
  // Whether the current folder is also looked in (Windows, as the office program's own tools do).
  bool CurrentFolderToo = false;
};

TDownloadPlaces DownloadPlaces();

// The user's Downloads folder, where a file handed to the office is saved; empty when none is
// known.
std::filesystem::path DownloadsFolder();

// Environment variables in a folder text expanded (%NAME% on Windows; $NAME, ${NAME} and a
// leading ~ elsewhere).
std::string ExpandEnvironment(const std::string& text);

}  // namespace varenda::platform
