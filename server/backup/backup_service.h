#pragma once
// The server's backups: taking one (on demand, on schedule, before a restore or an update),
// listing them, pruning the old ones, and restoring one while every request waits.
//
// The archives live in "backups" inside the data folder: renames from it into the data folder
// stay on one volume, and the folder goes wherever the data folder goes. It is on the
// never-served list, as are the archives' names wherever they lie.
//
// Thread safety: every member may be called from any thread. FLock runs one backup at a time; a
// restore holds FRestoreLock throughout, then the write pause (no request runs meanwhile), FLock,
// the absence writer (no replay to the school database) and, while files are swapped, the store
// suspended. A thread holding a pass of the write pause must not call Restore: the restore route
// runs alone.

#include <filesystem>
#include <functional>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "backup/backup_manifest.h"
#include "backup/backup_names.h"
#include "common/datetime.h"

namespace varenda {
class TClock;
class TWritePause;
}  // namespace varenda
namespace varenda::config {
class TServerConfig;
}
namespace varenda::store {
class TDataStorage;
}

namespace varenda::backup {

struct TBackupDeps {
  std::filesystem::path DataDir;
  config::TServerConfig& Config;
  store::TDataStorage& Storage;
  const TClock& Clock;
  TWritePause& Writes;
  // The school database's file; empty when none is configured.
  std::function<std::filesystem::path()> SchoolDbPath;
  // Lets go of the school database's file before it is replaced.
  std::function<void()> ReleaseSchoolDb;
  // Holds back the replay of absences to the school database while a restore runs.
  std::function<std::unique_lock<std::mutex>()> HoldAbsenceWriter;
  // Loads every store kept in memory again from the restored files.
  std::function<void()> Reload;
};

struct TBackupInfo {
  TArchiveName Name;
  std::uint64_t Size = 0;
  // The manifest reads and lists exactly the archive's files (the hashes are checked by a
  // restore, which reads every byte).
  bool Ok = false;
  std::string Problem;  // why not Ok
  TManifest Manifest;
};

struct TBackupOutcome {
  bool Ok = false;
  std::string Name;   // the new archive
  std::string Error;  // why it failed
  int Status = 200;   // the answer's status on failure
  TManifest Manifest;
  std::vector<std::string> Pruned;
};

struct TRestoreOutcome {
  bool Ok = false;
  std::string Error;
  int Status = 200;
  std::string SafetyBackup;  // the archive of the files as they were just before
  bool SchoolDbRestored = false;
  std::string SchoolDbNote;  // why the school database was left as it is
};

class TBackupService {
 public:
  explicit TBackupService(TBackupDeps deps);
  TBackupService(const TBackupService&) = delete;
  TBackupService& operator=(const TBackupService&) = delete;

  std::filesystem::path Folder() const;
  // The service's clock's time.
  TDateTime Now() const;

  // Takes a backup now, checks the written archive against its manifest, then prunes.
  TBackupOutcome Create(TBackupKind kind);

  // Every archive of the folder, newest first.
  std::vector<TBackupInfo> List() const;

  // The archive of exactly that name (no path, no other spelling) when it exists.
  std::optional<std::filesystem::path> ArchivePath(std::string_view name) const;

  // Restores the archive: checks and stages it, pauses every request, backs the current files up
  // ("pre-restore"), swaps the staged files in and loads the stores again. withSchoolDb: the
  // school database too, refused while the office program holds it.
  TRestoreOutcome Restore(const std::string& name, bool withSchoolDb);

  // The scheduled backup, when the day's time has come and the day has none yet: the first of a
  // month is kept as the monthly one. A failed attempt is tried again an hour later. Called by
  // the scheduler's thread.
  void RunScheduledIfDue();

  // The last failure of a backup, with its time; empty when the last one succeeded.
  std::string LastFailure(TDateTime& when) const;

  // "hh:nn" as minutes after midnight; nothing for any other text.
  static std::optional<int> ParseTimeOfDay(std::string_view text);

 private:
  TBackupOutcome CreateLocked(TBackupKind kind);
  // The archives of the folder; a backup being written has a temporary name and is not among
  // them, so no lock is needed.
  std::vector<TArchiveName> Archives() const;
  std::vector<std::string> PruneLocked();

  const TBackupDeps FDeps;
  std::mutex FRestoreLock;          // one restore at a time; taken before the pause and FLock
  mutable std::mutex FLock;         // one backup at a time; taken after the pause
  mutable std::mutex FStatusLock;   // taken alone, so the list never waits for a backup
  std::string FLastFailure;         // guarded by FStatusLock
  TDateTime FLastFailureAt;         // guarded by FStatusLock
  TDateTime FLastScheduledAttempt;  // guarded by FLock
};

}  // namespace varenda::backup
