// VarendaUpdater: started by the server after it downloaded and checked a new build; swaps it
// in and starts the server again. It has no window; what it did is in VarendaUpdater.log.
#include <windows.h>

#include "platform/files.h"
#include "platform/updater_system.h"
#include "update/update_manifest.h"
#include "update/updater.h"

int WINAPI wWinMain(HINSTANCE, HINSTANCE, PWSTR, int) {
  const auto system = varenda::platform::CreateUpdaterSystem();
  if (!system)
    return 0;
  varenda::update::TUpdaterOptions options;
  options.Folder = varenda::platform::ExecutableDir();
  options.PublicKey = varenda::update::UpdatePublicKey();
  try {
    varenda::update::RunUpdater(options, *system);
  } catch (...) {
    // Nothing is left to tell: each step is in the log.
  }
  return 0;
}
