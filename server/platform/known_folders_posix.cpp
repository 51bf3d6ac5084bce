#include "platform/known_folders.h"

#include <cstdlib>

namespace varenda::platform {

std::filesystem::path DocumentsFolder() {
  const char* home = std::getenv("HOME");
  if (home == nullptr || *home == '\0')
    return {};
  return std::filesystem::path(home) / "Documents";
}

// A server usually runs with no desktop session to show a folder in.
bool ShowFolder(const std::filesystem::path&) {
  return false;
}

}  // namespace varenda::platform
