#pragma once
// Which archives a new backup makes redundant: the newest scheduled backups cover the last days,
// the monthly ones the last months, and the others (asked for, before a restore, before an
// update) are kept in a smaller number of each kind.

#include <string>
#include <vector>

#include "backup/backup_names.h"

namespace varenda::backup {

struct TRetention {
  int KeepDaily = 14;    // newest scheduled backups (daily and monthly alike) kept
  int KeepMonthly = 12;  // newest monthly backups kept
  int KeepOther = 10;    // newest of each other kind kept
};

// The names to delete, oldest first. The newest archive of each kind is always kept, whatever
// the counts say.
std::vector<std::string> ArchivesToPrune(std::vector<TArchiveName> archives,
                                         const TRetention& retention);

}  // namespace varenda::backup
