/*
 * Decides where an archive path lands by matching it against fixed prefixes, file names and folder
 * names, and finds the lock file beside a database. A path that matches no rule gets no target,
 * which the restore takes as a reason to refuse the archive.
 */
#include "backup/backup_files.h"

#include "common/files.h"
#include "common/text.h"

namespace varenda::backup {

bool IsPlainFileName(std::string_view name) {
  if (name.empty() || name == "." || name == "..")
    return false;
  for (char c : name) {
    // Where char is signed, the bytes of non-ASCII UTF-8 text are negative and would fail the
    // control-character test below without this cast.
    const auto byte = static_cast<unsigned char>(c);
    if (byte < 0x20 || c == '/' || c == '\\' || c == ':')
      return false;
  }
  return true;
}

std::optional<TTarget> TargetOf(std::string_view archivePath) {
  if (StartsWith(archivePath, kSchoolPrefix)) {
    const std::string_view name = archivePath.substr(kSchoolPrefix.size());
    if (!IsPlainFileName(name))
      return std::nullopt;
    return TTarget{TTarget::TKind::SchoolDb, "", std::string(name)};
  }
  if (!StartsWith(archivePath, kDataPrefix))
    return std::nullopt;
  const std::string_view rest = archivePath.substr(kDataPrefix.size());
  if (rest == kStoreFile)
    return TTarget{TTarget::TKind::Store, "", std::string(rest)};
  for (std::string_view file : kDataFiles) {
    if (rest == file)
      return TTarget{TTarget::TKind::DataFile, "", std::string(rest)};
  }
  // Only the first slash splits. "data/chat_attachments/a/b.png" leaves "a/b.png" as the name,
  // which the plain-name check refuses.
  const size_t slash = rest.find('/');
  if (slash == std::string_view::npos)
    return std::nullopt;
  const std::string_view folder = rest.substr(0, slash);
  const std::string_view name = rest.substr(slash + 1);
  for (std::string_view known : kDataFolders) {
    if (folder == known && IsPlainFileName(name))
      return TTarget{TTarget::TKind::FolderFile, std::string(folder), std::string(name)};
  }
  return std::nullopt;
}

std::optional<std::filesystem::path> SchoolDbLockFile(const std::filesystem::path& dbFile) {
  const std::filesystem::path folder = dbFile.parent_path();
  const std::string stem = PathToUtf8(dbFile.stem());
  std::error_code ec;
  // The error code keeps an unreadable folder from throwing: the loop ends and the answer is the
  // same as for no lock file.
  for (std::filesystem::directory_iterator it(folder, ec), end; !ec && it != end;
       it.increment(ec)) {
    const std::filesystem::path& path = it->path();
    if (!SameText(PathToUtf8(path.stem()), stem))
      continue;
    const std::string extension = PathToUtf8(path.extension());
    if (SameText(extension, ".ldb") || SameText(extension, ".laccdb"))
      return path;
  }
  return std::nullopt;
}

}  // namespace varenda::backup
