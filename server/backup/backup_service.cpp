/*
 * Takes, lists, prunes and restores archives in the backup folder, whose file names are the only
 * index of what exists. Create, RunScheduledIfDue and Restore each take FLock and then meet in
 * CreateLocked, which writes under a temporary name, verifies, renames and prunes. Restore stages
 * the archive first, and only then pauses requests, backs up the current files, swaps and reloads.
 * Listing takes no lock and tolerates archives vanishing while it runs.
 */
#include "backup/backup_service.h"

#include <algorithm>

#include "backup/backup_files.h"
#include "backup/backup_restore.h"
#include "backup/backup_retention.h"
#include "backup/backup_writer.h"
#include "common/clock.h"
#include "common/files.h"
#include "common/text.h"
#include "common/version.h"
#include "common/write_pause.h"
#include "config/server_config.h"
#include "platform/files.h"
#include "store/data_storage.h"

namespace varenda::backup {
namespace {

namespace fs = std::filesystem;

// Used when the configured time does not parse: 13 * 60 = 780 minutes, one in the afternoon.
constexpr int kDefaultTimeOfDay = 13 * 60;
constexpr int kKeepOther = 10;
// Times are counted in days, so this is one hour.
constexpr double kRetryAfterDays = 1.0 / 24.0;
constexpr const char* kTempMark = ".tmp";

}  // namespace

TBackupService::TBackupService(TBackupDeps deps) : FDeps(std::move(deps)) {}

fs::path TBackupService::Folder() const {
  return FDeps.DataDir / std::string(kBackupFolder);
}

TDateTime TBackupService::Now() const {
  return FDeps.Clock.Now();
}

std::optional<int> TBackupService::ParseTimeOfDay(std::string_view text) {
  if (text.size() != 5 || text[2] != ':')
    return std::nullopt;
  for (size_t i : {0, 1, 3, 4}) {
    if (text[i] < '0' || text[i] > '9')
      return std::nullopt;
  }
  const int hour = (text[0] - '0') * 10 + (text[1] - '0');
  const int minute = (text[3] - '0') * 10 + (text[4] - '0');
  if (hour > 23 || minute > 59)
    return std::nullopt;
  // For example "07:45" gives 7 * 60 + 45 = 465. "7:45" was refused above for its length.
  return hour * 60 + minute;
}

std::vector<TArchiveName> TBackupService::Archives() const {
  std::vector<TArchiveName> archives;
  std::error_code ec;
  for (fs::directory_iterator it(Folder(), ec), end; !ec && it != end; it.increment(ec)) {
    std::error_code kind;
    if (!it->is_regular_file(kind))
      continue;
    if (auto name = ParseArchiveName(PathToUtf8(it->path().filename())))
      archives.push_back(*name);
  }
  return archives;
}

std::optional<fs::path> TBackupService::ArchivePath(std::string_view name) const {
  // Parsing comes first, so that text which is not an archive name never becomes part of a path.
  if (!ParseArchiveName(name))
    return std::nullopt;
  const fs::path path = Folder() / PathFromUtf8(name);
  if (!FileExists(path))
    return std::nullopt;
  return path;
}

TBackupOutcome TBackupService::Create(TBackupKind kind) {
  std::lock_guard lock(FLock);
  // std::mutex is not recursive, so callers that already hold FLock, such as Restore, must use
  // CreateLocked and not Create.
  return CreateLocked(kind);
}

TBackupOutcome TBackupService::CreateLocked(TBackupKind kind) {
  TBackupOutcome outcome;
  const fs::path folder = Folder();
  std::error_code ec;
  fs::create_directories(folder, ec);
  // What a backup cut short by a stop left behind.
  for (fs::directory_iterator it(folder, ec), end; !ec && it != end; it.increment(ec)) {
    const std::string name = PathToUtf8(it->path().filename());
    // FLock is held, so no other backup is being written and any temporary archive found here is a
    // leftover.
    if (StartsWith(name, kArchivePrefix) && name.find(kTempMark) != std::string::npos) {
      std::error_code ignored;
      fs::remove(it->path(), ignored);
    }
  }
  const TDateTime now = FDeps.Clock.Now();
  int sequence = 1;
  // Two backups of one kind whose times give the same name are told apart by the sequence number:
  // the first free one from 1 up is taken, so an existing archive is not replaced.
  while (FileExists(folder / ArchiveName(now, kind, sequence)))
    ++sequence;
  const std::string name = ArchiveName(now, kind, sequence);
  const fs::path target = folder / name;
  fs::path temp = target;
  temp += kTempMark;

  TManifest manifest;
  manifest.Created = FormatDateTime(now);
  manifest.Kind = std::string(KindText(kind));
  manifest.Version = kProgramVersion;
  TBackupSources sources;
  sources.DataDir = FDeps.DataDir;
  sources.Storage = &FDeps.Storage;
  sources.SchoolDb = FDeps.SchoolDbPath ? FDeps.SchoolDbPath() : fs::path();
  std::string error;
  bool written = WriteBackup(sources, temp, manifest, error);
  // The archive is read back whole before it counts: a backup nobody can restore is none.
  TManifest check;
  if (written && !VerifyArchive(temp, check, error))
    written = false;
  // The contents must reach the disk before the rename gives them the final name; otherwise a
  // power cut could leave a proper archive name on incomplete data.
  if (written && !platform::SyncFile(temp)) {
    error = "تعذرت كتابة الأرشيف على القرص";
    written = false;
  }
  if (written && !platform::MoveFileOver(temp, target, error))
    written = false;
  // Every failed step ends here with its reason in error. Pruning is not reached, so a failed
  // backup never costs an old archive.
  if (!written) {
    std::error_code ignored;
    fs::remove(temp, ignored);
    outcome.Status = 500;
    outcome.Error = "تعذر إنشاء النسخة الاحتياطية: " + error;
    std::lock_guard status(FStatusLock);
    FLastFailure = outcome.Error;
    FLastFailureAt = now;
    return outcome;
  }
  platform::SyncDirectory(folder);
  {
    std::lock_guard status(FStatusLock);
    FLastFailure.clear();
    FLastFailureAt = TDateTime{};
  }
  outcome.Ok = true;
  outcome.Name = name;
  outcome.Manifest = std::move(manifest);
  // Pruning comes after the rename, so the new archive is counted among those to keep.
  outcome.Pruned = PruneLocked();
  return outcome;
}

std::vector<std::string> TBackupService::PruneLocked() {
  const config::TServerSettings settings = FDeps.Config.Settings();
  TRetention retention;
  retention.KeepDaily = settings.BackupKeepDaily;
  retention.KeepMonthly = settings.BackupKeepMonthly;
  retention.KeepOther = kKeepOther;
  std::vector<std::string> pruned;
  for (const std::string& name : ArchivesToPrune(Archives(), retention)) {
    std::error_code ec;
    // A file that could not be removed is left out of the answer and is offered for pruning again
    // after the next backup.
    if (fs::remove(Folder() / PathFromUtf8(name), ec))
      pruned.push_back(name);
  }
  return pruned;
}

std::vector<TBackupInfo> TBackupService::List() const {
  std::vector<TArchiveName> archives = Archives();
  std::sort(archives.begin(), archives.end(), [](const TArchiveName& a, const TArchiveName& b) {
    return a.When != b.When ? a.When > b.When : a.Sequence > b.Sequence;
  });
  std::vector<TBackupInfo> list;
  for (const TArchiveName& name : archives) {
    TBackupInfo info;
    info.Name = name;
    const fs::path path = Folder() / PathFromUtf8(name.Name);
    std::error_code ec;
    info.Size = fs::file_size(path, ec);
    if (ec)
      continue;  // pruned meanwhile
    info.Ok = ReadManifest(path, info.Manifest, info.Problem);
    list.push_back(std::move(info));
  }
  return list;
}

std::string TBackupService::LastFailure(TDateTime& when) const {
  std::lock_guard lock(FStatusLock);
  when = FLastFailureAt;
  return FLastFailure;
}

void TBackupService::RunScheduledIfDue() {
  const TDateTime now = FDeps.Clock.Now();
  const int due = ParseTimeOfDay(FDeps.Config.Settings().BackupTime).value_or(kDefaultTimeOfDay);
  if (now.Hour() * 60 + now.Minute() < due)
    return;
  std::lock_guard lock(FLock);
  // The last condition handles a clock set back: an attempt that seems to lie in the future does
  // not block a new one.
  if (!FLastScheduledAttempt.IsZero() &&
      now.Value - FLastScheduledAttempt.Value < kRetryAfterDays && now >= FLastScheduledAttempt)
    return;
  const TDateTime today = now.DatePart();
  bool monthHasOne = false;
  for (const TArchiveName& archive : Archives()) {
    // Only a scheduled archive settles the day; one made by hand does not.
    if (IsScheduled(archive.Kind) && archive.When.DatePart() == today)
      return;
    if (archive.Kind == TBackupKind::Monthly && archive.When.Year() == now.Year() &&
        archive.When.Month() == now.Month())
      monthHasOne = true;
  }
  // Set before the attempt, so that a failure or an exception also starts the hour's wait.
  FLastScheduledAttempt = now;
  // The month's first scheduled backup need not fall on the 1st: if the server first runs on the
  // 5th, that day's becomes the monthly one.
  CreateLocked(monthHasOne ? TBackupKind::Daily : TBackupKind::Monthly);
}

TRestoreOutcome TBackupService::Restore(const std::string& name, bool withSchoolDb) {
  TRestoreOutcome outcome;
  // Staging writes beside the server's files under fixed names: one restore at a time. It runs
  // before the pause, so that requests wait only for the swap.
  std::lock_guard restoring(FRestoreLock);
  const std::optional<fs::path> archive = ArchivePath(name);
  if (!archive) {
    outcome.Status = 404;
    outcome.Error = "النسخة الاحتياطية غير موجودة: " + name;
    return outcome;
  }
  fs::path schoolDb;
  if (withSchoolDb) {
    schoolDb = FDeps.SchoolDbPath ? FDeps.SchoolDbPath() : fs::path();
    if (schoolDb.empty()) {
      outcome.Status = 400;
      outcome.Error = "لم يُحدد مجلد قاعدة بيانات المدرسة، فلا يمكن استعادتها";
      return outcome;
    }
  }
  // Fills in the refusal and returns true when a lock file lies beside the school database. It is
  // asked twice: before staging, to refuse early, and again under the pause, since the program may
  // have been opened in between.
  const auto refuseLocked = [&]() {
    const std::optional<fs::path> lockFile = SchoolDbLockFile(schoolDb);
    if (!lockFile)
      return false;
    outcome.Status = 409;
    outcome.Error = "برنامج تسيير المدرسة يفتح قاعدة البيانات (يوجد ملف القفل " +
                    PathToUtf8(lockFile->filename()) +
                    "). أغلقه ثم أعد المحاولة، أو استعد ملفات الخادم وحدها. لم يُغيَّر شيء.";
    return true;
  };
  if (withSchoolDb && refuseLocked())
    return outcome;

  std::string error;
  // Declared before the pause, so it is destroyed after the pause ends: clearing leftover files
  // does not keep requests waiting, yet FRestoreLock still holds off the next restore.
  std::unique_ptr<TStagedRestore> staged =
      TStagedRestore::Stage(*archive, {FDeps.DataDir, schoolDb}, error);
  if (!staged) {
    outcome.Status = 400;
    outcome.Error = error;
    return outcome;
  }
  // Not an error: the server's files are still restored and the note explains the rest.
  if (withSchoolDb && !staged->HasSchoolDb())
    outcome.SchoolDbNote =
        "لا تحوي هذه النسخة قاعدة بيانات المدرسة: " + staged->Manifest().SchoolDbSkipped;

  // In the order requests take them (a pass, then FLock), so that a request asking for a backup
  // never holds up the pause it waits behind.
  const TWritePause::THold pause(FDeps.Writes);
  std::lock_guard lock(FLock);
  // Owns nothing when no hook is set; otherwise it holds the writer back until the function
  // returns, past the swap and the reload.
  std::unique_lock<std::mutex> writer;
  if (FDeps.HoldAbsenceWriter)
    writer = FDeps.HoldAbsenceWriter();
  // This backup also prunes and may delete the very archive being restored. That does no harm,
  // because its files are already staged.
  const TBackupOutcome safety = CreateLocked(TBackupKind::PreRestore);
  if (!safety.Ok) {
    outcome.Status = 500;
    outcome.Error = "تعذر حفظ نسخة من الملفات الحالية قبل الاستعادة، ولم يُغيَّر شيء. " + safety.Error;
    return outcome;
  }
  outcome.SafetyBackup = safety.Name;
  if (staged->HasSchoolDb()) {
    if (refuseLocked())
      return outcome;
    if (FDeps.ReleaseSchoolDb)
      FDeps.ReleaseSchoolDb();
  }
  {
    // The inner scope ends the suspension before Reload, which reads the restored files.
    const store::TDataStorage::TSuspension suspension(FDeps.Storage);
    if (!staged->Swap(error)) {
      outcome.Status = 500;
      outcome.Error = "تعذرت الاستعادة، وبقيت الملفات كما كانت: " + error;
      return outcome;
    }
  }
  if (FDeps.Reload)
    FDeps.Reload();
  outcome.Ok = true;
  outcome.SchoolDbRestored = staged->HasSchoolDb();
  return outcome;
}

}  // namespace varenda::backup
