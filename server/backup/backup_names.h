#pragma once
// The names of backup archives. A name carries when the backup was taken and what made it
// ("varenda-backup-20261214-130000-daily.zip", a second one in the same second ends "-2"), so the
// folder alone tells what it holds; a name that is not exactly of this form is none of ours.

#include <optional>
#include <string>
#include <string_view>

#include "common/datetime.h"

namespace varenda::backup {

enum class TBackupKind {
  Daily,       // the scheduled backup of a day
  Monthly,     // the first scheduled backup of a month, kept longer
  Manual,      // asked for by the director
  PreRestore,  // the files as they were just before a restore
  PreUpdate,   // the files as they were just before an update
};

std::string_view KindText(TBackupKind kind);
std::optional<TBackupKind> KindFromText(std::string_view text);
bool IsScheduled(TBackupKind kind);

inline constexpr std::string_view kArchivePrefix = "varenda-backup-";
inline constexpr std::string_view kArchiveExtension = ".zip";

struct TArchiveName {
  std::string Name;
  TDateTime When;
  TBackupKind Kind = TBackupKind::Manual;
  int Sequence = 1;  // 1, or the n of a "-n" ending
};

// The name of a backup taken at when; sequence > 1 tells apart backups of the same second.
std::string ArchiveName(TDateTime when, TBackupKind kind, int sequence = 1);
// The parts of a name of exactly that form; nothing for any other text (paths included).
std::optional<TArchiveName> ParseArchiveName(std::string_view name);

}  // namespace varenda::backup
