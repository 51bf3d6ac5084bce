#include "platform/desktop_shell.h"

namespace varenda::platform {

// A headless server has no desktop: the office opens the dashboard from its own computer.
bool OpenInBrowser(const std::string&) {
  return false;
}

bool CopyToClipboard(const std::string&) {
  return false;
}

TElevatedStart StartElevatedHidden(const std::string&, const std::string&) {
  return TElevatedStart::Failed;
}

}  // namespace varenda::platform
