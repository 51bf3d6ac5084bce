#include "app/update_driver.h"

#include "common/files.h"
#include "platform/https_get.h"
#include "platform/launch.h"
#include "school/calendar/calendar_fetch.h"
#include "update/update_files.h"
#include "update/update_manifest.h"

namespace varenda::app {
namespace fs = std::filesystem;
using platform::TBalloonKind;

namespace {

// The manifest is a few lines; the executable a few tens of megabytes.
constexpr size_t kMaxManifestBytes = 4096;
constexpr std::uint64_t kMaxDownloadBytes = 512ull * 1024 * 1024;

bool Fetch(const std::string& address, size_t maxBytes, int readSeconds, const std::string& caFile,
           std::string& body, std::string& error) {
  platform::THttpsGetRequest request;
  // Only https addresses are fetched: a plain http update server could hand anyone's file over.
  if (!school::ParseHttpsAddress(address, request, error))
    return false;
  request.MaxBodyBytes = maxBytes;
  request.ReadTimeoutSeconds = readSeconds;
  request.CaFile = caFile;
  platform::THttpsGetResult result = platform::HttpsGet(request);
  if (!result.Ok) {
    error = result.Error;
    return false;
  }
  if (result.Status != 200) {
    error = "HTTP " + std::to_string(result.Status);
    return false;
  }
  body = std::move(result.Body);
  return true;
}

}  // namespace

TUpdateDriver::TUpdateDriver(TUpdateSettings settings, platform::TUiPort& ui, TUpdateHooks hooks)
    : FSettings(std::move(settings)), FUi(ui), FHooks(std::move(hooks)) {}

TUpdateDriver::~TUpdateDriver() {
  if (FWorker.joinable())
    FWorker.join();
}

std::optional<std::chrono::steady_clock::time_point> TUpdateDriver::LastAttempt() const {
  std::lock_guard lock(FLock);
  return FLastUpdateCheckAttempt;
}

void TUpdateDriver::CheckForUpdates(bool manual) {
  if (FIsCheckingUpdate) {
    if (manual)
      FUi.ShowBalloon("تحديثات", "عملية التحقق من التحديثات جارية بالفعل، يرجى الانتظار...",
                      TBalloonKind::Info);
    return;
  }
  FIsCheckingUpdate = true;
  {
    std::lock_guard lock(FLock);
    FLastUpdateCheckAttempt = std::chrono::steady_clock::now();
  }
  FPendingNewVer.clear();
  if (FWorker.joinable())
    FWorker.join();
  FWorker = std::thread([this, manual] {
    const TOutcome outcome = RunCheck();
    FHooks.PostToWindow([this, manual, outcome] { Finish(manual, outcome); });
  });
}

// On the worker: the manifest, its signature and version, then the download and its checks.
// Nothing is written beside the program until all of them hold.
TUpdateDriver::TOutcome TUpdateDriver::RunCheck() {
  TOutcome outcome;
  std::string text;
  if (!Fetch(FSettings.ManifestUrl, kMaxManifestBytes, 10, FSettings.CaFile, text, outcome.Error))
    return outcome;
  update::TUpdateManifest manifest;
  if (!update::ReadSignedManifest(text, FSettings.PublicKey, manifest, outcome.Error))
    return outcome;
  if (!update::IsNewerVersion(manifest.Version, FSettings.CurrentVersion))
    return outcome;
  if (manifest.Size > kMaxDownloadBytes) {
    outcome.Error = "ملف التحديث أكبر من المسموح";
    return outcome;
  }
  std::string bytes;
  if (!Fetch(manifest.Url, static_cast<size_t>(manifest.Size), 120, FSettings.CaFile, bytes,
             outcome.Error))
    return outcome;
  if (!update::MatchesManifest(manifest, bytes, outcome.Error))
    return outcome;
  // The updater checks both files again before it replaces anything.
  if (!WriteFileAtomic(FSettings.ExeDir / update::kDownloadName, bytes, outcome.Error) ||
      !WriteFileAtomic(FSettings.ExeDir / update::kDownloadManifestName, text, outcome.Error))
    return outcome;
  outcome.Found = true;
  outcome.Version = manifest.Version;
  return outcome;
}

void TUpdateDriver::Finish(bool manual, const TOutcome& outcome) {
  FIsCheckingUpdate = false;
  if (!outcome.Error.empty()) {
    if (manual)
      FUi.ShowBalloon("خطأ في التحديث", "تعذّر الاتصال بخادم التحديثات: " + outcome.Error,
                      TBalloonKind::Error);
    return;
  }
  if (!outcome.Found) {
    if (manual)
      FUi.ShowBalloon("لا توجد تحديثات", "السيرفر محدّث وجاهز على أحدث إصدار.", TBalloonKind::Info);
    return;
  }
  FPendingNewVer = outcome.Version;
  FUpdateCheckDone = true;
  FUi.ShowBalloon("تحديث متاح", "جاري تنزيل تحديث جديد (الإصدار " + FPendingNewVer + ")...",
                  TBalloonKind::Info);
  if (FHooks.StopTunnel)
    FHooks.StopTunnel();
  Restart();
}

// The running executable cannot replace itself: the updater waits for this process to end,
// swaps the files and starts the new version. It is started before the server stops, so a
// refused elevation or a missing updater leaves the server running as it was.
void TUpdateDriver::Restart() {
  if (FHooks.BeforeUpdate)
    FHooks.BeforeUpdate();
  const fs::path updater = FSettings.ExeDir / update::kUpdaterExeName;
  // Controlling the service needs administrator rights; the office's own copy does not.
  const bool elevated = FHooks.ServiceInstalled && FHooks.ServiceInstalled();
  std::string error = std::string("لم يتم العثور على ") + update::kUpdaterExeName;
  const bool launched =
      FileExists(updater) &&
      (FHooks.LaunchUpdater ? FHooks.LaunchUpdater(updater, elevated, error)
                            : platform::LaunchProgram(updater, {}, elevated, error));
  if (!launched) {
    FUi.ShowBalloon("خطأ في التحديث", "تعذر تشغيل برنامج التحديث: " + error, TBalloonKind::Error);
    return;
  }
  if (FHooks.StopServer)
    FHooks.StopServer();
  FUi.ShowBalloon(
      "تم التحديث بنجاح! 🚀",
      "تم تثبيت الإصدار الجديد " + FPendingNewVer + ".\r\nجاري إعادة تشغيل السيرفر تلقائياً...",
      TBalloonKind::Info);
  if (FHooks.ExitApplication)
    FHooks.ExitApplication();
}

}  // namespace varenda::app
