#pragma once
// Restoring an archive, in two steps. Staging checks the whole archive against its manifest and
// writes every file out beside the one it will replace, under a temporary name; a damaged
// archive (cut short, a wrong hash, a path that would leave the data folder, a file the manifest
// does not list) stops it there with the reason, and the server's files are untouched. Swapping
// then renames the staged files into place, setting the current ones aside until every rename
// has succeeded and putting them back when one fails.
//
// Thread safety: none. The caller runs a restore alone (the write pause held, the store
// suspended during Swap).

#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "backup/backup_manifest.h"

namespace varenda::backup {

struct TRestoreTargets {
  std::filesystem::path DataDir;
  // Where the archive's school database goes; empty when it is not restored.
  std::filesystem::path SchoolDb;
};

// Reads every file of the archive and checks it against the manifest, writing nothing. False
// with the reason.
bool VerifyArchive(const std::filesystem::path& archive, TManifest& manifest, std::string& error);

// The manifest alone, for listing; false with the reason when it cannot be read.
bool ReadManifest(const std::filesystem::path& archive, TManifest& manifest, std::string& error);

class TStagedRestore {
 public:
  // The archive checked and staged; nothing, with the reason, when it is damaged or cannot be
  // staged (every staged file is then removed again).
  static std::unique_ptr<TStagedRestore> Stage(const std::filesystem::path& archive,
                                               const TRestoreTargets& targets, std::string& error);
  // Removes whatever is still staged or set aside.
  ~TStagedRestore();
  TStagedRestore(const TStagedRestore&) = delete;
  TStagedRestore& operator=(const TStagedRestore&) = delete;

  const TManifest& Manifest() const { return FManifest; }
  // Whether the school database is staged (in the archive and asked for).
  bool HasSchoolDb() const { return FSchoolDbStaged; }

  // Puts every staged file in place. The files of the data folder the archive does not hold are
  // removed, and so are the attachments it does not hold: the folder becomes what was backed up.
  // False with the reason when a rename failed; everything is then as it was before.
  bool Swap(std::string& error);

 private:
  struct TMove {
    std::filesystem::path Staged;  // empty: the target is only removed
    std::filesystem::path Target;
    std::filesystem::path Aside;
    bool SetAside = false;
    bool Placed = false;
  };

  TStagedRestore(TRestoreTargets targets) : FTargets(std::move(targets)) {}
  void Undo(std::vector<TMove>& moves);

  const TRestoreTargets FTargets;
  TManifest FManifest;
  bool FSchoolDbStaged = false;
  std::vector<std::filesystem::path> FStaged;  // removed by the destructor when still there
  std::vector<std::filesystem::path> FAside;   // removed by the destructor after a swap
  bool FSwapped = false;
};

}  // namespace varenda::backup
