/*
 * Works out the download places from HOME, the XDG setting and fixed folder names, without
 * checking that they exist. DownloadPlaces and DownloadsFolder both ask XdgDownloadDir first and
 * pass its text through ExpandEnvironment, because that setting is usually written in terms of
 * $HOME. With no HOME, the XDG folder is the only one that can be reported.
 */
#include <cstdlib>
#include <fstream>
#include <string>

#include "common/files.h"
#include "common/text.h"
#include "platform/download_folders.h"

namespace varenda::platform {
namespace fs = std::filesystem;
namespace {

std::string Home() {
  const char* home = std::getenv("HOME");
  return home ? home : "";
}

// XDG_DOWNLOAD_DIR, from the environment or from the user's user-dirs.dirs.
std::string XdgDownloadDir() {
  if (const char* value = std::getenv("XDG_DOWNLOAD_DIR"); value && *value)
    return value;
  const char* config = std::getenv("XDG_CONFIG_HOME");
  const fs::path file =
      (config && *config ? fs::path(config) : fs::path(Home()) / ".config") / "user-dirs.dirs";
  std::ifstream in(file);
  std::string line;
  while (std::getline(in, line)) {
    const std::string trimmed = Trim(line);
    // A line that starts with "#" fails this test too, so commented-out settings are skipped.
    if (!StartsWith(trimmed, "XDG_DOWNLOAD_DIR="))
      continue;
    std::string value = trimmed.substr(std::string("XDG_DOWNLOAD_DIR=").size());
    if (value.size() >= 2 && value.front() == '"' && value.back() == '"')
      value = value.substr(1, value.size() - 2);
    return value;
  }
  return "";
}

}  // namespace

std::string ExpandEnvironment(const std::string& text) {
  std::string out;
  for (size_t i = 0; i < text.size(); ++i) {
    // "~" stands for the home folder only as the whole text or before a slash; "~other/x" stays as
    // written.
    if (i == 0 && text[0] == '~' && (text.size() == 1 || text[1] == '/')) {
      out += Home();
      continue;
    }
    if (text[i] != '$') {
      out += text[i];
      continue;
    }
    const bool braced = i + 1 < text.size() && text[i + 1] == '{';
    size_t start = i + (braced ? 2 : 1);
    size_t end = start;
    while (end < text.size() &&
           (std::isalnum(static_cast<unsigned char>(text[end])) || text[end] == '_'))
      ++end;
    // A "$" with no name after it, or with an unclosed brace, is copied as it stands and the scan
    // goes on behind it: "5$" and "${HOME" come out unchanged.
    if (end == start || (braced && (end >= text.size() || text[end] != '}'))) {
      out += text[i];
      continue;
    }
    const char* value = std::getenv(text.substr(start, end - start).c_str());
    out += value ? value : "";
    // Leaves i on the last character used, since the loop adds one: in "$HOME/x" end is 5 and i
    // becomes 4, so the slash is read next. With braces, end is the closing brace itself.
    i = braced ? end : end - 1;
  }
  return out;
}

TDownloadPlaces DownloadPlaces() {
  TDownloadPlaces places;
  const std::string home = Home();
  if (const std::string xdg = XdgDownloadDir(); !xdg.empty())
    places.Folders.push_back(PathFromUtf8(ExpandEnvironment(xdg)));
  if (home.empty())
    return places;
  places.Folders.push_back(fs::path(home) / "Downloads");
  places.Folders.push_back(fs::path(home) / "Desktop");
  for (const char* browser : {"google-chrome", "chromium", "microsoft-edge"})
    places.BrowserPreferences.push_back(fs::path(home) / ".config" / browser / "Default" /
                                        "Preferences");
  return places;
}

fs::path DownloadsFolder() {
  if (const std::string xdg = XdgDownloadDir(); !xdg.empty())
    return PathFromUtf8(ExpandEnvironment(xdg));
  const std::string home = Home();
  return home.empty() ? fs::path() : fs::path(home) / "Downloads";
}

}  // namespace varenda::platform
