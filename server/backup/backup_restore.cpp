/*
 * Puts a backup archive back in two phases: staging, which unpacks and checks without touching the
 * live files, and a swap made of renames. The manifest is first matched against the archive's
 * entries, then the listed files are checked by size and SHA-256. Staged copies and displaced
 * originals stand beside their targets under added name endings. FStaged and FAside record them
 * for the destructor, and the move list tells Undo how far a swap got. Swap relies on an object
 * that Stage returned successfully.
 */
#include "backup/backup_restore.h"

#include <algorithm>
#include <fstream>
#include <functional>
#include <optional>
#include <set>

#include "backup/backup_files.h"
#include "common/files.h"
#include "platform/crypto.h"
#include "platform/files.h"
#include "system/zip_archive.h"

namespace varenda::backup {
namespace {

namespace fs = std::filesystem;

// The marks are added to the full name, as in "config.json.tmp-restore". Staying in the target's
// folder lets the swap rename files instead of copying them between volumes.
constexpr const char* kStagedMark = ".tmp-restore";
constexpr const char* kAsideMark = ".tmp-previous";
// The length is given because the header's sixteenth byte is a NUL, at which a view made from the
// bare literal would stop.
constexpr std::string_view kSqliteHeader{"SQLite format 3\0", 16};
// The largest file a restore takes: an Access database stops at 2 GiB, and the server's own
// files are far smaller.
constexpr size_t kMaxFileBytes = size_t{2} << 30;

fs::path Marked(const fs::path& path, const char* mark) {
  fs::path marked = path;
  marked += mark;
  return marked;
}

// Opens the archive and reads its manifest, checking that the archive holds exactly the files
// the manifest lists, each at a path a backup writes. Throws std::runtime_error with the reason.
TManifest CheckedManifest(system::TZipFile& zip) {
  const system::TZipFile::TItem* item = zip.Find(kManifestName);
  if (item == nullptr)
    throw std::runtime_error("لا يحوي الأرشيف بيان الملفات manifest.json");
  std::string error;
  std::optional<TManifest> manifest = ParseManifest(zip.Read(*item, 64u << 20), error);
  if (!manifest)
    throw std::runtime_error(error);
  std::set<std::string> names;
  // First direction of the match: what the archive holds must be allowed and listed. Duplicates
  // are refused because later look-ups go by name alone.
  for (const system::TZipFile::TItem& entry : zip.Items()) {
    if (!names.insert(entry.Name).second)
      throw std::runtime_error("ملف مكرر في الأرشيف: " + entry.Name);
    // The manifest does not list itself, and its name has no target, so it has to pass before the
    // two checks below.
    if (entry.Name == kManifestName)
      continue;
    if (!TargetOf(entry.Name))
      throw std::runtime_error("مسار غير مسموح في الأرشيف: " + entry.Name);
    if (manifest->Find(entry.Name) == nullptr)
      throw std::runtime_error("ملف في الأرشيف لا يذكره البيان: " + entry.Name);
  }
  int schoolFiles = 0;
  // Second direction: what the manifest lists must be allowed and present in the archive.
  for (const TManifestFile& file : manifest->Files) {
    const std::optional<TTarget> target = TargetOf(file.Path);
    if (!target)
      throw std::runtime_error("مسار غير مسموح في البيان: " + file.Path);
    if (target->Kind == TTarget::TKind::SchoolDb)
      ++schoolFiles;
    if (!names.count(file.Path))
      throw std::runtime_error("ملف يذكره البيان مفقود من الأرشيف: " + file.Path);
  }
  // School files are all staged to the one configured database path, so a second would overwrite
  // the first.
  if (schoolFiles > 1)
    throw std::runtime_error("البيان يذكر أكثر من قاعدة بيانات للمدرسة");
  // Swap plans the store as staged without looking, so an archive without it must be stopped here.
  if (manifest->Find(std::string(kDataPrefix) + std::string(kStoreFile)) == nullptr)
    throw std::runtime_error("لا يحوي الأرشيف قاعدة البيانات المحلية data.db");
  return *manifest;
}

// Reads each file of the manifest, checks its size and SHA-256 and hands it on. Throws
// std::runtime_error with the reason.
void ForEachCheckedFile(
    system::TZipFile& zip, const TManifest& manifest,
    const std::function<void(const TManifestFile&, const TTarget&, const std::string&)>& use) {
  for (const TManifestFile& file : manifest.Files) {
    // Not tested for null: CheckedManifest must have run on this archive first, and it refuses a
    // listed file that has no entry. The same holds for the target taken below.
    const system::TZipFile::TItem* item = zip.Find(file.Path);
    // Comparing the recorded size first turns away a mismatch before anything is unpacked.
    if (item->Size != file.Size)
      throw std::runtime_error("حجم الملف لا يطابق البيان: " + file.Path);
    const std::string bytes = zip.Read(*item, kMaxFileBytes);
    if (bytes.size() != file.Size || platform::Sha256Hex(bytes) != file.Sha256)
      throw std::runtime_error("بصمة SHA-256 لا تطابق البيان: " + file.Path);
    const TTarget target = *TargetOf(file.Path);
    // A file shorter than 16 bytes also compares unequal, so an empty store is refused too.
    if (target.Kind == TTarget::TKind::Store &&
        bytes.compare(0, kSqliteHeader.size(), kSqliteHeader) != 0)
      throw std::runtime_error("data.db في الأرشيف ليست قاعدة بيانات SQLite");
    use(file, target, bytes);
  }
}

std::string Damaged(const std::exception& failure) {
  return std::string("الأرشيف تالف أو غير صالح، ولم يُغيَّر شيء: ") + failure.what();
}

bool WriteStaged(const fs::path& path, std::string_view bytes) {
  {
    // The inner block closes the stream before SyncFile opens the same path. The flush brings out
    // a failed write, such as a full disk, while it can still be reported.
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    if (!out)
      return false;
    out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
    out.flush();
    if (!out)
      return false;
  }
  return platform::SyncFile(path);
}

}  // namespace

// Checks the manifest against the list of entries only; the contents are not read, so a damaged
// file goes unnoticed here. On failure the caller's manifest keeps its old value.
bool ReadManifest(const fs::path& archive, TManifest& manifest, std::string& error) {
  try {
    system::TZipFile zip(archive);
    manifest = CheckedManifest(zip);
    return true;
  } catch (const std::exception& failure) {
    error = failure.what();
    return false;
  }
}

// Runs the same checks as staging, with a callback that writes nothing. The manifest is assigned
// before the contents are checked, so it can be filled in even when the result is false.
bool VerifyArchive(const fs::path& archive, TManifest& manifest, std::string& error) {
  try {
    system::TZipFile zip(archive);
    manifest = CheckedManifest(zip);
    ForEachCheckedFile(zip, manifest,
                       [](const TManifestFile&, const TTarget&, const std::string&) {});
    return true;
  } catch (const std::exception& failure) {
    error = Damaged(failure);
    return false;
  }
}

// Any failure becomes an exception inside the try block. Returning nullptr then destroys the
// half-built object, whose destructor removes what was staged so far.
std::unique_ptr<TStagedRestore> TStagedRestore::Stage(const fs::path& archive,
                                                      const TRestoreTargets& targets,
                                                      std::string& error) {
  std::unique_ptr<TStagedRestore> staged(new TStagedRestore(targets));
  const fs::path& data = targets.DataDir;
  try {
    system::TZipFile zip(archive);
    staged->FManifest = CheckedManifest(zip);
    // Every folder is staged, empty when the archive holds none of its files.
    for (std::string_view folder : kDataFolders) {
      const fs::path stagedFolder = Marked(data / std::string(folder), kStagedMark);
      std::error_code ec;
      // Clears what an earlier run may have left. If that fails, create_directories finds the
      // folder already there, returns false and staging stops, so old files do not mix with the
      // archive's.
      fs::remove_all(stagedFolder, ec);
      // Recorded before it is created, so that even a half-made folder is cleaned up.
      staged->FStaged.push_back(stagedFolder);
      if (!fs::create_directories(stagedFolder, ec) || ec)
        throw std::runtime_error("تعذر إنشاء المجلد " + PathToUtf8(stagedFolder));
    }
    ForEachCheckedFile(
        zip, staged->FManifest,
        [&](const TManifestFile& file, const TTarget& target, const std::string& bytes) {
          fs::path path;
          switch (target.Kind) {
            case TTarget::TKind::Store:
            case TTarget::TKind::DataFile:
              path = Marked(data / target.Name, kStagedMark);
              break;
            case TTarget::TKind::FolderFile:
              path = Marked(data / target.Folder, kStagedMark) / PathFromUtf8(target.Name);
              break;
            case TTarget::TKind::SchoolDb:
              // With no school database configured, the archive's copy has been read and checked
              // but is not written.
              if (targets.SchoolDb.empty())
                return;
              path = Marked(targets.SchoolDb, kStagedMark);
              staged->FSchoolDbStaged = true;
              break;
          }
          // Attachments lie inside staged folders that are already recorded. Other paths are
          // recorded before the write, so a partly written file is removed as well.
          if (target.Kind != TTarget::TKind::FolderFile)
            staged->FStaged.push_back(path);
          if (!WriteStaged(path, bytes))
            throw std::runtime_error("تعذرت كتابة الملف " + PathToUtf8(path) + " (" + file.Path +
                                     ")");
        });
  } catch (const std::exception& failure) {
    error = Damaged(failure);
    return nullptr;
  }
  return staged;
}

TStagedRestore::~TStagedRestore() {
  std::error_code ignored;
  // After a successful swap these paths have been renamed away and there is nothing to remove.
  // After an undone one the staged files are back here and go now.
  for (const fs::path& path : FStaged)
    fs::remove_all(path, ignored);
  // Only once every file is in place: after a failed swap whose undoing failed too, what was
  // set aside is the server's only copy of it.
  if (FSwapped) {
    for (const fs::path& path : FAside)
      fs::remove_all(path, ignored);
  }
}

// Walks the moves backwards and reverses only the renames that the flags say took place. The new
// file must leave the target before the old one can return to it. Errors are ignored so that one
// failed rename does not stop the others from being tried.
void TStagedRestore::Undo(std::vector<TMove>& moves) {
  std::error_code ignored;
  for (auto it = moves.rbegin(); it != moves.rend(); ++it) {
    if (it->Placed)
      fs::rename(it->Target, it->Staged, ignored);
    if (it->SetAside)
      fs::rename(it->Aside, it->Target, ignored);
    it->Placed = false;
    it->SetAside = false;
  }
}

// Plans all moves first, then carries them out one by one. On the first failed rename it undoes
// the earlier ones and returns false; files set aside are deleted later, by the destructor, and
// only after success.
bool TStagedRestore::Swap(std::string& error) {
  const fs::path& data = FTargets.DataDir;
  std::vector<TMove> moves;
  const auto add = [&](const fs::path& target, bool staged) {
    moves.push_back(
        {staged ? Marked(target, kStagedMark) : fs::path(), target, Marked(target, kAsideMark)});
  };
  // Looks in FStaged as well as on disk, so a "config.json.tmp-restore" left by an earlier run is
  // not taken for part of this archive.
  const auto isStaged = [this](const fs::path& path) {
    return std::find(FStaged.begin(), FStaged.end(), path) != FStaged.end() && fs::exists(path);
  };
  const fs::path store = data / std::string(kStoreFile);
  add(store, true);
  // A journal left beside the old store must never be played into the new one.
  for (const char* companion : {"-journal", "-wal", "-shm"}) {
    fs::path path = store;
    path += companion;
    if (fs::exists(path))
      add(path, false);
  }
  for (std::string_view name : kDataFiles) {
    const fs::path target = data / std::string(name);
    const bool staged = isStaged(Marked(target, kStagedMark));
    // A file that exists now but is not in the archive is still set aside, with nothing put in its
    // place. The data folder then matches the backup and does not mix old and new documents.
    if (staged || fs::exists(target))
      add(target, staged);
  }
  // Both folders were staged even when empty, so an archive without attachments replaces the
  // present ones with empty folders.
  for (std::string_view folder : kDataFolders)
    add(data / std::string(folder), true);
  if (FSchoolDbStaged)
    add(FTargets.SchoolDb, true);

  for (TMove& move : moves) {
    std::error_code ec;
    // Something left under the aside name could make the rename below fail, as a folder with files
    // in it would.
    fs::remove_all(move.Aside, ec);
    if (fs::exists(move.Target)) {
      fs::rename(move.Target, move.Aside, ec);
      // This move has no flag set yet, so Undo passes over it and reverses the ones before it.
      if (ec) {
        error = "تعذر نقل الملف " + PathToUtf8(move.Target) + ": " + ec.message();
        Undo(moves);
        return false;
      }
      // Set only after the rename has worked. If placing the new file then fails, Undo sees
      // SetAside without Placed and just brings the old file back.
      move.SetAside = true;
      FAside.push_back(move.Aside);
    }
    // An empty Staged path marks a target that is only cleared away, such as a journal of the old
    // store.
    if (!move.Staged.empty()) {
      fs::rename(move.Staged, move.Target, ec);
      if (ec) {
        error = "تعذر وضع الملف " + PathToUtf8(move.Target) + ": " + ec.message();
        Undo(moves);
        return false;
      }
      move.Placed = true;
    }
  }
  // Renames change folder entries, so the folders are synced too. The school database may lie
  // outside the data folder and needs its own call.
  platform::SyncDirectory(data);
  if (FSchoolDbStaged)
    platform::SyncDirectory(FTargets.SchoolDb.parent_path());
  // The files set aside go with the destructor; what is in place now is the archive's.
  FSwapped = true;
  return true;
}

}  // namespace varenda::backup
