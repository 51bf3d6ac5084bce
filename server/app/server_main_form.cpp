/*
 * Runs the life of the web server: builds the services, checks the school database folder, then
 * starts and stops the HTTP server together with its periodic jobs and tunnel. FormCreate must
 * come before StartServer, which uses the services and the port set there; FormDestroy takes
 * everything down again. Server state is guarded by FServerLock, which these methods take again
 * while already holding it, so it must stay recursive. The automatic tunnel start runs on its own
 * thread with a separate lock and cancel flag, through which StopTunnel ends it.
 */
#include "app/server_main_form.h"

#include "backup/backup_service.h"

#include <chrono>
#include <cstdlib>
#include <functional>
#include <system_error>
#include <thread>

#include "common/files.h"
#include "common/text.h"
#include "common/version.h"
#include "config/server_config.h"
#include "http/school_module.h"
#include "school/absences/absence_sync.h"
#include "school/db/school_database.h"
#include "tunnel/tunnel_manager.h"

namespace varenda::app {
namespace fs = std::filesystem;
using platform::TBalloonKind;

namespace {

// How long the automatic start at server start waits for the tunnel.
constexpr int kAutoStartWaitSeconds = 20;

// Runs its action on every way out of a scope, early returns and exceptions included.
class TScopeExit {
 public:
  explicit TScopeExit(std::function<void()> action) : FAction(std::move(action)) {}
  ~TScopeExit() { FAction(); }
  TScopeExit(const TScopeExit&) = delete;
  TScopeExit& operator=(const TScopeExit&) = delete;

 private:
  std::function<void()> FAction;
};

void RemoveIfPresent(const fs::path& file) {
  // With an error code the removal does not throw, so a missing or locked file cannot stop the
  // start-up.
  std::error_code ignored;
  fs::remove(file, ignored);
}

std::string PortText(const char* pattern, int port) {
  // Every %d is replaced, not just the first: the start message names the port twice, and for 8080
  // both places read 8080.
  return ReplaceAll(pattern, "%d", std::to_string(port));
}

}  // namespace

std::string ProgramTitle() {
  return std::string("Varenda WebServer v") + kProgramVersion;
}

TServerMainForm::TServerMainForm(TFormOptions options, std::unique_ptr<platform::TUiPort> ui)
    : FOptions(std::move(options)), FUi(std::move(ui)) {}

TServerMainForm::~TServerMainForm() {
  FormDestroy();
}

void TServerMainForm::RemoveStaleFiles() {
  const fs::path html = FOptions.ExeDir / "html";
  if (DirectoryExists(html)) {
    for (const char* name : {"index.html", "app.js", "style.css", "favicon.ico"}) {
      RemoveIfPresent(html / name);
    }
  }
  RemoveIfPresent(FOptions.ExeDir / "VarendaServer_.exe");
  const char* temp = std::getenv("TEMP");
  if (temp != nullptr && *temp != '\0') {
    const fs::path leftover = PathFromUtf8(temp) / "VarendaServer_.exe";
    // The thread is detached and may outlive the form, so it captures its own copy of the path and
    // nothing of the form.
    std::thread([leftover] {
      std::this_thread::sleep_for(std::chrono::milliseconds(2000));
      RemoveIfPresent(leftover);
    }).detach();
  }
}

bool TServerMainForm::FormCreate() {
  RemoveStaleFiles();
  FUi->SetTrayHint(ProgramTitle());

  FServices = CreateServices(FOptions.DataDir, FOptions.ExeDir);
  platform::TUiPort* ui = FUi.get();
  // The callback keeps a plain pointer to the form's FUi, so the services must be gone before FUi
  // is; FormDestroy, also run by the destructor, sees to that.
  FServices->Notify = [ui](const std::string& title, const std::string& text) {
    ui->ShowBalloon(title, text, TBalloonKind::Info);
  };
  FPeriodicSync = std::make_unique<TPeriodicSync>(*FServices->AbsenceSync, *FServices->Clock);
  FBackupScheduler = std::make_unique<backup::TBackupScheduler>(*FServices->Backups);
  // Must be set before the validation below, which may start the server on this port.
  FCurrentPort = FServices->Config->Settings().Port;
  return ValidateDatabaseAtStartup();
}

// True means a valid folder is configured, not that the server is running: the result of
// StartServer is not passed on. The service run therefore calls StartServer again, which returns
// true at once if the server is already up.
bool TServerMainForm::ValidateDatabaseAtStartup() {
  const std::string folder = FServices->Config->Settings().DbDir;
  std::string reason;
  if (school::ValidateDbPath(folder, reason)) {
    StartServer();
    FUi->ShowBalloon("Varenda WebServer", PortText("يعمل على المنفذ %d", FCurrentPort),
                     TBalloonKind::Info);
    return true;
  }
  FUi->ShowBalloon("خطأ: مسار قاعدة البيانات", "لم يتم العثور على قاعدة بيانات صالحة في: " + folder,
                   TBalloonKind::Error);
  if (FOptions.ServiceMode) {
    // Nobody can answer a question in a service session: the reason goes to the log, and the
    // service ends as failed.
    {
      std::lock_guard lock(FServerLock);
      FLastStartError = "مسار قاعدة البيانات غير صالح: " + folder + " (" + reason + ")";
    }
    FUi->ShowBalloon("خطأ في قاعدة البيانات", "السبب: " + reason, TBalloonKind::Error);
    return false;
  }
  const std::string question =
      "تنبيه: مسار قاعدة البيانات غير صالح أو الملف مفقود!\r\nالمسار الحالي: " + folder +
      "\r\nالسبب: " + reason + "\r\n\r\nهل ترغب في تحديد المجلد الصحيح لقاعدة البيانات الآن؟";
  if (!FUi->AskYesNo("خطأ في قاعدة البيانات", question, false))
    return false;
  const auto chosen =
      FUi->ChooseFolder("اختر مجلد قاعدة بيانات برنامج الرقمنة (المجلد الذي يحتوي DB3.rar)");
  if (!chosen)
    return false;
  if (!school::ValidateDbPath(*chosen, reason)) {
    FUi->ShowMessage("خطأ في قاعدة البيانات",
                     "المجلد المختار لا يحتوي على قاعدة بيانات صالحة. سيتم إغلاق السيرفر.");
    return false;
  }
  // Stored before StartServer, which reads the folder from the settings and validates it again.
  FServices->Config->Update([&](config::TServerSettings& s) { s.DbDir = *chosen; });
  FServices->Config->Save();
  FUi->ShowBalloon("تم تغيير المجلد", "تم تغيير مجلد قاعدة البيانات بنجاح.", TBalloonKind::Info);
  StartServer();
  return true;
}

int TServerMainForm::BoundPort() const {
  std::lock_guard lock(FServerLock);
  // Zero stands for no server.
  return FServer ? FServer->Port() : 0;
}

std::string TServerMainForm::LastStartError() const {
  std::lock_guard lock(FServerLock);
  return FLastStartError;
}

bool TServerMainForm::StartServer() {
  std::lock_guard lock(FServerLock);
  if (FIsRunning)
    return true;
  std::string reason;
  if (!school::ValidateDbPath(FServices->Config->Settings().DbDir, reason)) {
    FIsRunning = false;
    FLastStartError = "مسار قاعدة البيانات غير صالح: " + reason;
    FUi->ShowBalloon("فشل تشغيل السيرفر", FLastStartError, TBalloonKind::Error);
    return false;
  }
  const int port = FCurrentPort;
  // Kept local until it has started, so FServer is replaced only by a server that is bound to its
  // port.
  std::unique_ptr<http::THttpServer> server;
  std::string error;
  bool started = false;
  try {
    auto module = CreateModule(*FServices, "http://localhost:" + std::to_string(port) + "/");
    server = std::make_unique<http::THttpServer>(std::move(module));
    started = server->Start(port, error);
  } catch (const std::exception& e) {
    // A thread that cannot start, or any other failure of the start, leaves the server stopped
    // and the process running, like a port that cannot be bound.
    error = e.what();
  }
  if (!started) {
    FIsRunning = false;
    FLastStartError = error;
    // Only port 80 leads to the question, so the nested start on 8080 cannot ask again.
    const bool switchPort =
        port == 80 &&
        FUi->AskYesNo(
            "تعارض في المنفذ 80",
            "تعذر ربط السيرفر بالمنفذ 80 (غالباً بسبب تشغيل خادم ميكروسوفت IIS المدمج في "
            "ويندوز أو برنامج آخر).\r\n\r\nهل تريد التبديل تلقائياً إلى المنفذ 8080 لتشغيل "
            "السيرفر بدون تعارض؟",
            FOptions.SwitchToPort8080);
    if (switchPort) {
      SwitchPort(8080);
    } else {
      FUi->ShowBalloon("فشل تشغيل السيرفر", error, TBalloonKind::Error);
    }
    // SwitchPort has run StartServer a second time by now, so the flag tells whether that attempt
    // succeeded: true if 8080 could be bound, false if the switch was declined or failed too.
    return FIsRunning;
  }
  FServer = std::move(server);
  FIsRunning = true;
  FLastStartError.clear();
  FPeriodicSync->Start();
  FBackupScheduler->Start();
  FUi->ShowBalloon(
      "تم تشغيل السيرفر",
      PortText("يعمل على المنفذ %d\r\nرابط الموقع: http://localhost:%d", FServer->Port()),
      TBalloonKind::Info);
  CheckAndStartAutoTunnel();
  return true;
}

void TServerMainForm::CheckAndStartAutoTunnel() {
  std::lock_guard serverLock(FServerLock);
  // A copy, which the thread below captures, so later changes to the settings do not affect a
  // start under way.
  const config::TServerSettings settings = FServices->Config->Settings();
  if (!settings.TunnelAutoStart || !FIsRunning)
    return;
  // One automatic start at a time: the box ticked again while one waits starts nothing more.
  if (FAutoTunnel.joinable()) {
    if (!FAutoTunnelDone)
      return;
    // The earlier thread has finished but must still be joined: assigning to a joinable
    // std::thread ends the process.
    FAutoTunnel.join();
  }
  {
    std::lock_guard lock(FAutoLock);
    // Clears what an earlier StopTunnel left set; otherwise the new thread would give up at once.
    FAutoCancelled = false;
  }
  // Cleared before the thread exists, so that a quick finish cannot be overwritten.
  FAutoTunnelDone = false;
  FAutoTunnel = std::thread([this, settings] {
    const TScopeExit done([this] { FAutoTunnelDone = true; });
    {
      // A moment for the server to answer before the tunnel brings the first visitors.
      std::unique_lock lock(FAutoLock);
      // True means the wait was cancelled, and the tunnel is then not started at all.
      if (FAutoWake.wait_for(lock, std::chrono::milliseconds(1500),
                             [this] { return FAutoCancelled; }))
        return;
    }
    const bool started = FServices->Tunnel->StartTunnel(
        static_cast<std::uint32_t>(settings.Port), SameText(settings.TunnelType, "custom"),
        settings.TunnelCustomDomain, kAutoStartWaitSeconds, settings.TunnelCustomToken);
    const tunnel::TTunnelInfo info = FServices->Tunnel->GetTunnelInfo();
    if (started)
      FUi->ShowBalloon("النفق يعمل", info.PublicUrl, TBalloonKind::Info);
    else
      FUi->ShowBalloon("تعذر تشغيل النفق", info.LastError, TBalloonKind::Warning);
  });
}

// StopServer calls this with FServerLock held and the thread is joined here, so the body of the
// automatic start must not take that lock.
void TServerMainForm::StopTunnel() {
  {
    std::lock_guard lock(FAutoLock);
    FAutoCancelled = true;
  }
  FAutoWake.notify_all();
  if (!FServices || !FServices->Tunnel)
    return;
  // A start under way ends at once when the tunnel is stopped. The automatic start may begin
  // just after a stop, so the tunnel is stopped until its thread has ended.
  while (FAutoTunnel.joinable() && !FAutoTunnelDone) {
    FServices->Tunnel->StopTunnel();
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
  if (FAutoTunnel.joinable())
    FAutoTunnel.join();
  // Also covers a tunnel that is already up and has no automatic start waiting.
  FServices->Tunnel->StopTunnel();
}

void TServerMainForm::StopServer() {
  std::lock_guard lock(FServerLock);
  if (!FIsRunning)
    return;
  // The timer is stopped first, so the final run here does not overlap one of its ticks. An
  // exception in this block does not keep the tunnel and the server from being stopped.
  try {
    // What is still pending goes into the school database before the server stops.
    FPeriodicSync->Stop();
    FBackupScheduler->Stop();
    FServices->AbsenceSync->RunIfPending();
  } catch (...) {
  }
  StopTunnel();
  try {
    if (FServer)
      FServer->Stop();
  } catch (...) {
  }
  FServer.reset();
  FIsRunning = false;
  FUi->SetTrayHint(ProgramTitle() + " [متوقف]");
  if (FServices)
    FServices->Config->Save();
}

// Returns true only when the backup was made; without services there is nothing to back up and the
// answer is false.
bool TServerMainForm::BackupBeforeUpdate() {
  if (!FServices)
    return false;
  const backup::TBackupOutcome outcome = FServices->Backups->Create(backup::TBackupKind::PreUpdate);
  if (!outcome.Ok)
    FUi->ShowBalloon("النسخ الاحتياطي", outcome.Error, TBalloonKind::Error);
  return outcome.Ok;
}

// StopServer returns at once when nothing runs, so this also serves a start that has just failed.
// FCurrentPort changes between the stop and the start because StartServer binds to it, not to the
// saved setting.
void TServerMainForm::SwitchPort(int port) {
  std::lock_guard lock(FServerLock);
  FServices->Config->Update([port](config::TServerSettings& s) { s.Port = port; });
  FServices->Config->Save();
  StopServer();
  FCurrentPort = port;
  StartServer();
}

void TServerMainForm::FormDestroy() {
  // Comes first because stopping still uses the jobs and services released below. A second call,
  // as from the destructor, finds nothing running and only resets empty pointers.
  StopServer();
  // Members go in the reverse of their creation order, so nothing outlives what it refers to.
  FBackupScheduler.reset();
  FPeriodicSync.reset();
  FServices.reset();
}

}  // namespace varenda::app
