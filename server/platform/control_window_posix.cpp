#include "platform/control_window.h"

namespace varenda::platform {

// Without a desktop the server is controlled from the console and by its service manager.
std::unique_ptr<TControlWindow> CreateControlWindow(const std::string&) {
  return nullptr;
}

bool ActivateRunningControlWindow() {
  return false;
}

}  // namespace varenda::platform
