#pragma once
// What a backup holds and where each file of an archive lands on a restore. Archive paths are
// "data/<file>" for the files of the data folder, "data/<folder>/<file>" for the attachments,
// and "school/<file>" for the school database; no other path is ever written or restored.

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

namespace varenda::backup {

// The store, copied through SQLite rather than read as a file.
inline constexpr std::string_view kStoreFile = "data.db";

// The other files of the data folder, each kept when it exists: the configuration, the account
// stores and office tokens, the chat and mailbox stores, and the JSON documents.
inline constexpr std::string_view kDataFiles[] = {
    "config.json",
    "office_tokens.json",
    "teachers_accounts.json",
    "supervisors_accounts.json",
    "secretariat_accounts.json",
    "chat_data.json",
    "private_messages.json",
    "subjects_dict.json",
    "teachers_data.json",
    "supervisors_data.json",
    "sectors_data.json",
    "custom_groups_data.json",
    "important_dates.json",
    "transfers_data.json",
    "last_comparison.json",
    "compensations_data.json",
};

// Folders of the data folder kept whole (their plain files; they hold no sub-folders).
inline constexpr std::string_view kDataFolders[] = {"chat_attachments", "mailbox_attachments"};

inline constexpr std::string_view kDataPrefix = "data/";
inline constexpr std::string_view kSchoolPrefix = "school/";

// The folder of the archives, inside the data folder.
inline constexpr std::string_view kBackupFolder = "backups";

struct TTarget {
  enum class TKind { Store, DataFile, FolderFile, SchoolDb };
  TKind Kind = TKind::DataFile;
  std::string Folder;  // for FolderFile: one of kDataFolders
  std::string Name;    // the file's own name
};

// Where an archive path lands; nothing for a path a backup never writes (another folder, a
// file the server does not keep, "..", an absolute path, a drive, a back-slash).
std::optional<TTarget> TargetOf(std::string_view archivePath);

// A plain file name: not empty, not "." or "..", no folder separator, drive colon, control
// character or NUL.
bool IsPlainFileName(std::string_view name);

// The lock file the office program keeps beside the school database while it has it open
// ("<stem>.ldb" or "<stem>.laccdb", any letter case); nothing when there is none.
std::optional<std::filesystem::path> SchoolDbLockFile(const std::filesystem::path& dbFile);

}  // namespace varenda::backup
