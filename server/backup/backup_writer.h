#pragma once
// Writes one backup archive: data.db through SQLite's online backup, the other files of the data
// folder as they are on disk (each is replaced whole by a rename, so a read sees one version),
// the attachment folders after the stores that name them, the school database when the office
// program does not hold it, and last the manifest of them all.

#include <filesystem>
#include <string>

#include "backup/backup_manifest.h"

namespace varenda::store {
class TDataStorage;
}

namespace varenda::backup {

struct TBackupSources {
  std::filesystem::path DataDir;
  store::TDataStorage* Storage = nullptr;
  // The school database's file; empty when none is configured.
  std::filesystem::path SchoolDb;
};

// Writes the archive at file (a temporary name: nothing there is valid until this returned
// true) and fills the manifest's file list and school database state; the caller has set its
// time, kind and version. False with the reason; the file is then removed.
bool WriteBackup(const TBackupSources& sources, const std::filesystem::path& file,
                 TManifest& manifest, std::string& error);

}  // namespace varenda::backup
