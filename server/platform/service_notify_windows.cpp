/*
 * Stubs for Windows: messages report unsent, and the zero interval starts no watchdog thread.
 */
#include "platform/service_notify.h"

namespace varenda::platform {

bool NotifyServiceManager(std::string_view) {
  return false;
}

std::chrono::microseconds WatchdogInterval() {
  return std::chrono::microseconds(0);
}

}  // namespace varenda::platform
