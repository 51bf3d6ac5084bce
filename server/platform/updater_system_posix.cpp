/*
 * Supplies no updater: callers must test the pointer before using it.
 */
#include "platform/updater_system.h"

namespace varenda::platform {

std::unique_ptr<TUpdaterSystem> CreateUpdaterSystem() {
  return nullptr;
}

}  // namespace varenda::platform
