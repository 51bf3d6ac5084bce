/*
 * Builds one zip archive from the local store, the files and folders of the data directory and,
 * when possible, the school database. WriteBackup insists on a store, then WriteAll adds
 * everything in a fixed order and closes with the manifest. Entries other than the manifest pass
 * through TArchive::Add, which writes the bytes and records them in the caller's manifest. The
 * first failure stops the work, and WriteBackup deletes the partial archive.
 */
#include "backup/backup_writer.h"

#include <algorithm>
#include <optional>
#include <vector>

#include "backup/backup_files.h"
#include "common/files.h"
#include "platform/crypto.h"
#include "store/data_storage.h"
#include "system/zip_archive.h"

namespace varenda::backup {
namespace {

namespace fs = std::filesystem;

// Keeps the zip and the manifest in step. The manifest is held by reference, so the caller's
// object must outlive this one.
class TArchive {
 public:
  TArchive(const fs::path& file, TManifest& manifest) : FZip(file), FManifest(manifest) {}

  bool Add(const std::string& path, std::string_view bytes, std::string& error) {
    if (!FZip.Add(path, bytes, error))
      return false;
    // Recorded only once the zip has taken the entry. Size and hash come from the very bytes that
    // were written, not from a second read of the file.
    FManifest.Files.push_back({path, bytes.size(), platform::Sha256Hex(bytes)});
    return true;
  }

  bool AddFile(const std::string& path, const fs::path& file, std::string& error) {
    const std::optional<std::string> bytes = ReadFileBytes(file);
    if (!bytes) {
      error = "تعذرت قراءة الملف " + PathToUtf8(file);
      return false;
    }
    return Add(path, *bytes, error);
  }

  // The manifest goes straight to FZip, so it does not list itself. Its text is built here, so
  // this must follow the last Add.
  bool Finish(std::string& error) {
    return FZip.Add(std::string(kManifestName), ManifestText(FManifest), error) &&
           FZip.Finish(error);
  }

 private:
  system::TZipWriter FZip;
  TManifest& FManifest;
};

bool AddStore(const TBackupSources& sources, const fs::path& file, TArchive& archive,
              std::string& error) {
  // The store is copied beside the archive and the copy is archived: backup.zip gives
  // backup.zip.db.tmp.
  fs::path copy = file;
  copy += ".db.tmp";
  std::string reason;
  if (!sources.Storage->CopyTo(copy, reason)) {
    error = "تعذر نسخ قاعدة البيانات المحلية data.db: " + reason;
    return false;
  }
  const bool added =
      archive.AddFile(std::string(kDataPrefix) + std::string(kStoreFile), copy, error);
  std::error_code ignored;
  fs::remove(copy, ignored);
  return added;
}

// The plain files of the folder, by name, so that two archives of the same files are alike.
std::vector<fs::path> FolderFiles(const fs::path& folder) {
  // A folder that cannot be opened gives an empty list, not an error.
  std::vector<fs::path> files;
  std::error_code ec;
  for (fs::directory_iterator it(folder, ec), end; !ec && it != end; it.increment(ec)) {
    std::error_code kind;
    if (it->is_regular_file(kind) && IsPlainFileName(PathToUtf8(it->path().filename())))
      files.push_back(it->path());
  }
  std::sort(files.begin(), files.end());
  return files;
}

// Separates a skip from a failure. No path, no file or a lock file leaves a reason in the manifest
// and the backup goes on; a file that cannot be read or added sets failed and ends it.
void AddSchoolDb(const TBackupSources& sources, TArchive& archive, TManifest& manifest,
                 std::string& error, bool& failed) {
  manifest.SchoolDbIncluded = false;
  if (sources.SchoolDb.empty()) {
    manifest.SchoolDbSkipped = "لم يُحدد مجلد قاعدة بيانات المدرسة";
    return;
  }
  if (!FileExists(sources.SchoolDb)) {
    manifest.SchoolDbSkipped =
        "ملف قاعدة بيانات المدرسة غير موجود: " + PathToUtf8(sources.SchoolDb);
    return;
  }
  if (const auto lock = SchoolDbLockFile(sources.SchoolDb)) {
    manifest.SchoolDbSkipped = "برنامج تسيير المدرسة يفتح قاعدة البيانات (يوجد ملف القفل " +
                               PathToUtf8(lock->filename()) + ")، فلم تُنسخ";
    return;
  }
  const std::string path = std::string(kSchoolPrefix) + PathToUtf8(sources.SchoolDb.filename());
  if (!archive.AddFile(path, sources.SchoolDb, error)) {
    failed = true;
    return;
  }
  manifest.SchoolDbIncluded = true;
  manifest.SchoolDbSkipped.clear();
}

bool WriteAll(const TBackupSources& sources, const fs::path& file, TManifest& manifest,
              std::string& error) {
  manifest.Files.clear();
  TArchive archive(file, manifest);
  if (!AddStore(sources, file, archive, error))
    return false;
  for (std::string_view name : kDataFiles) {
    const fs::path path = sources.DataDir / std::string(name);
    if (!FileExists(path))
      continue;
    if (!archive.AddFile(std::string(kDataPrefix) + std::string(name), path, error))
      return false;
  }
  // After the stores: a message is written after its attachment, so every attachment the
  // copied stores name is there by now.
  for (std::string_view folder : kDataFolders) {
    for (const fs::path& path : FolderFiles(sources.DataDir / std::string(folder))) {
      const std::string entry =
          std::string(kDataPrefix) + std::string(folder) + "/" + PathToUtf8(path.filename());
      // A file removed since the folder was listed was dropped with its message: not an error.
      if (!FileExists(path))
        continue;
      if (!archive.AddFile(entry, path, error))
        return false;
    }
  }
  bool failed = false;
  // Must run before Finish, because the manifest text includes the school database's state.
  AddSchoolDb(sources, archive, manifest, error, failed);
  if (failed)
    return false;
  return archive.Finish(error);
}

}  // namespace

bool WriteBackup(const TBackupSources& sources, const fs::path& file, TManifest& manifest,
                 std::string& error) {
  if (sources.Storage == nullptr) {
    error = "لا توجد قاعدة بيانات محلية";
    return false;
  }
  const bool written = WriteAll(sources, file, manifest, error);
  if (!written) {
    std::error_code ignored;
    fs::remove(file, ignored);
  }
  return written;
}

}  // namespace varenda::backup
