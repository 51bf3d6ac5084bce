/*
 * Works out which archives may go by collecting the names to keep and returning the rest.
 * ArchivesToPrune sorts the archives newest first, then KeepNewest adds names to one shared set, a
 * pass per rule, so a single rule is enough to save an archive. No file is touched here: the
 * caller gets names and does the deleting.
 */
#include "backup/backup_retention.h"

#include <algorithm>
#include <set>

namespace varenda::backup {
namespace {

bool Newer(const TArchiveName& a, const TArchiveName& b) {
  if (a.When != b.When)
    return a.When > b.When;
  return a.Sequence > b.Sequence;
}

// Keeps the first `count` (at least one) of the archives that pass, newest first.
template <typename TPredicate>
void KeepNewest(const std::vector<TArchiveName>& newestFirst, int count, TPredicate passes,
                std::set<std::string>& kept) {
  int left = std::max(count, 1);
  for (const TArchiveName& archive : newestFirst) {
    if (left == 0)
      break;
    if (!passes(archive))
      continue;
    kept.insert(archive.Name);
    --left;
  }
}

}  // namespace

std::vector<std::string> ArchivesToPrune(std::vector<TArchiveName> archives,
                                         const TRetention& retention) {
  std::sort(archives.begin(), archives.end(), Newer);
  std::set<std::string> kept;
  KeepNewest(
      archives, retention.KeepDaily, [](const TArchiveName& a) { return IsScheduled(a.Kind); },
      kept);
  // The rules overlap: with KeepDaily 2 and a monthly archive older than two daily ones, the pass
  // above keeps the two daily ones and this one still saves the monthly.
  KeepNewest(
      archives, retention.KeepMonthly,
      [](const TArchiveName& a) { return a.Kind == TBackupKind::Monthly; }, kept);
  for (TBackupKind kind : {TBackupKind::Manual, TBackupKind::PreRestore, TBackupKind::PreUpdate}) {
    KeepNewest(
        archives, retention.KeepOther, [kind](const TArchiveName& a) { return a.Kind == kind; },
        kept);
  }
  std::vector<std::string> pruned;
  for (auto it = archives.rbegin(); it != archives.rend(); ++it) {
    if (!kept.count(it->Name))
      pruned.push_back(it->Name);
  }
  return pruned;
}

}  // namespace varenda::backup
