/*
 * Replaces the server's executable with a downloaded build and starts the server again, going back
 * to the earlier executable when the new one does not start. RunUpdater first decides whether the
 * download may be used, then stops the server, swaps the files, clears the download and starts the
 * server. The helpers share the four paths of one TFiles and one log. Their failures come back as
 * false with the reason already logged, so RunUpdater only chooses the next step and the result. A
 * refused or missing download still ends in a restart.
 */
#include "update/updater.h"

#include <chrono>
#include <ctime>
#include <fstream>

#include "common/files.h"
#include "platform/files.h"
#include "update/update_manifest.h"

namespace varenda::update {
namespace fs = std::filesystem;

namespace {

// Flushes after each line, so the steps logged so far are in the file even if the updater ends
// abruptly.
class TUpdaterLog {
 public:
  // Append mode keeps the lines of earlier runs; binary mode keeps "\n" as a single byte.
  explicit TUpdaterLog(const fs::path& file) : FOut(file, std::ios::app | std::ios::binary) {}
  void Line(const std::string& text) {
    const std::time_t now = std::time(nullptr);
    char stamp[32];
    std::strftime(stamp, sizeof(stamp), "%Y-%m-%d %H:%M:%S", std::localtime(&now));
    FOut << stamp << "  " << text << "\n";
    FOut.flush();
  }

 private:
  std::ofstream FOut;
};

// RunUpdater fills this by position and the four members share one type, so a changed order would
// still compile and mix up the files.
struct TFiles {
  fs::path Target, Download, Manifest, Previous;
};

// The download is taken only when the manifest beside it is signed by the maker, the bytes
// are the announced ones and the version is newer than the executable it replaces.
bool DownloadHolds(const TFiles& files, const TUpdaterOptions& options,
                   platform::TUpdaterSystem& system, TUpdaterLog& log) {
  const auto text = ReadFileBytes(files.Manifest);
  const auto bytes = ReadFileBytes(files.Download);
  TUpdateManifest manifest;
  std::string error;
  // One unreadable file is enough to refuse; the checks below dereference both.
  if (!text || !bytes) {
    error = "the download or its manifest cannot be read";
  } else if (ReadSignedManifest(*text, options.PublicKey, manifest, error) &&
             MatchesManifest(manifest, *bytes, error)) {
    const std::string current = system.FileVersion(files.Target);
    if (IsNewerVersion(manifest.Version, current)) {
      log.Line("verified version " + manifest.Version + " (installed: " + current + ")");
      return true;
    }
    error = "version " + manifest.Version + " is not newer than the installed " +
            (current.empty() ? "(unknown)" : current);
  }
  log.Line("refused the download: " + error);
  return false;
}

// Errors are dropped because a file may already be gone: a refused download is removed before the
// stop and this runs again after it.
void RemoveDownload(const TFiles& files) {
  std::error_code ignored;
  fs::remove(files.Download, ignored);
  fs::remove(files.Manifest, ignored);
}

// Two moves: Target to Previous, then Download to Target. When the first fails nothing has
// changed; when the second fails the previous executable is moved back, so the restart still has
// one to run.
bool Swap(const TFiles& files, TUpdaterLog& log) {
  std::string error;
  if (FileExists(files.Target) && !platform::MoveFileOver(files.Target, files.Previous, error)) {
    log.Line("cannot keep the previous executable: " + error);
    return false;
  }
  if (!platform::MoveFileOver(files.Download, files.Target, error)) {
    log.Line("cannot put the new executable in place: " + error);
    std::string again;
    if (FileExists(files.Previous) && !platform::MoveFileOver(files.Previous, files.Target, again))
      log.Line("cannot put the previous executable back: " + again);
    return false;
  }
  log.Line("replaced " + files.Target.filename().string() + ", previous kept as " +
           files.Previous.filename().string());
  return true;
}

// The server comes back as it ran before: through the service when one is installed (the
// office's own copy then only shows its window), otherwise as the office's own copy.
bool StartServer(const TFiles& files, bool service, const TUpdaterOptions& options,
                 platform::TUpdaterSystem& system, TUpdaterLog& log) {
  std::string error;
  if (service) {
    if (!system.StartService(error)) {
      log.Line("the service did not start: " + error);
      return false;
    }
    log.Line("the service runs");
    // The service already runs here, so a window that does not open is logged but does not count
    // as a failed start, which would set off the rollback.
    if (!system.StartProgram(files.Target, 0, error))
      log.Line("the control window did not open: " + error);
    return true;
  }
  if (!system.StartProgram(files.Target, options.SettleMs, error)) {
    log.Line("the server did not start: " + error);
    return false;
  }
  log.Line("the server runs");
  return true;
}

void StopServer(const TFiles& files, bool service, const TUpdaterOptions& options,
                platform::TUpdaterSystem& system, TUpdaterLog& log) {
  std::string error;
  // StopService is called only when a service is installed. A failure here or below is logged and
  // the run goes on to the swap.
  if (service && !system.StopService(error))
    log.Line("the service did not stop: " + error);
  if (!system.EndProcesses(files.Target, options.ProcessWaitMs, error))
    log.Line("a server process is left: " + error);
}

}  // namespace

TUpdateResult RunUpdater(const TUpdaterOptions& options, platform::TUpdaterSystem& system) {
  TUpdaterLog log(options.Folder / kUpdaterLogName);
  const TFiles files{options.Folder / kServerExeName, options.Folder / kDownloadName,
                     options.Folder / kDownloadManifestName, options.Folder / kPreviousExeName};
  log.Line("updater started in " + PathToUtf8(options.Folder));
  // Read once and kept, because the file is gone by the time the result is chosen.
  const bool present = FileExists(files.Download);
  const bool verified = present && DownloadHolds(files, options, system, log);
  if (present && !verified)
    RemoveDownload(files);
  if (!present)
    log.Line("no download: the server is only restarted");

  // Asked once, so that both starts and both stops treat the server the same way.
  const bool service = system.ServiceInstalled();
  StopServer(files, service, options, system, log);
  const bool swapped = verified && Swap(files, log);
  // After a swap only the manifest is left to remove; after a failed swap the download goes too,
  // so the next run does not find it.
  RemoveDownload(files);
  if (StartServer(files, service, options, system, log))
    return swapped ? TUpdateResult::Replaced
                   : (present ? TUpdateResult::Refused : TUpdateResult::NothingToDo);
  // Without a swap the executable that failed to start is the one installed before, so there is
  // nothing to roll back.
  if (!swapped)
    return TUpdateResult::Failed;

  log.Line("putting the previous executable back");
  // The new build may have left a process or a service running although its start counted as
  // failed; it is ended before its file is replaced.
  StopServer(files, service, options, system, log);
  std::string error;
  if (!platform::MoveFileOver(files.Previous, files.Target, error)) {
    log.Line("cannot put the previous executable back: " + error);
    return TUpdateResult::Failed;
  }
  return StartServer(files, service, options, system, log) ? TUpdateResult::RolledBack
                                                           : TUpdateResult::Failed;
}

}  // namespace varenda::update
