#pragma once
// The updater program's work: put the downloaded build in place of the server, only when its
// signed manifest, size, SHA-256 and version hold, and start the server again. The previous
// executable is kept as VarendaServer.exe.old and put back when the new one does not start.
// Every step goes to VarendaUpdater.log in the folder.

#include <filesystem>
#include <string>

#include "platform/updater_system.h"
#include "update/update_files.h"

namespace varenda::update {

struct TUpdaterOptions {
  std::filesystem::path Folder;  // where the server, the download and the updater are
  std::string PublicKey;         // the maker's key
  int ProcessWaitMs = 10000;     // how long the server may take to end by itself
  int SettleMs = 5000;           // how long a new start must stay up to count as started
};

// What happened, for the tests; the program itself ends with exit code 0 either way.
enum class TUpdateResult { Replaced, Refused, NothingToDo, RolledBack, Failed };

TUpdateResult RunUpdater(const TUpdaterOptions& options, platform::TUpdaterSystem& system);

}  // namespace varenda::update
