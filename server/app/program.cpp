#include "app/program.h"

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <thread>

#include "app/command_line.h"
#include "app/server_main_form.h"
#include "app/tray_application.h"
#include "common/files.h"
#include "common/text.h"
#include "data/odbc_backend.h"
#include "demo/demo_platform_files.h"
#include "demo/demo_school.h"
#include "platform/control_window.h"
#include "platform/files.h"
#include "platform/process.h"
#include "platform/service_host.h"
#include "platform/terminal.h"
#include "platform/version.h"

namespace varenda::app {
namespace fs = std::filesystem;
namespace {

bool SwitchTo8080Setting() {
  const char* value = std::getenv("VARENDA_SWITCH_TO_8080");
  return value == nullptr || !SameText(Trim(value), "no");
}

int RunServiceControl(TRunMode mode) {
  const auto host = platform::CreateServiceHost();
  switch (mode) {
    case TRunMode::RestartService:
      host->Stop(6000);
      std::this_thread::sleep_for(std::chrono::milliseconds(1500));
      host->Start();
      break;
    case TRunMode::Install:
      if (host->Install())
        host->Start();
      break;
    case TRunMode::Uninstall:
      host->Stop(6000);
      host->Uninstall();
      break;
    case TRunMode::StartService:
      host->Start();
      break;
    case TRunMode::StopService:
      host->Stop(6000);
      break;
    default:
      break;
  }
  return 0;
}

bool PrepareDemo(const TCommandLine& line, fs::path& dataDir) {
  fs::path dir = line.DemoDir.empty() ? dataDir / "demo" : PathFromUtf8(line.DemoDir);
  std::error_code ec;
  dir = fs::absolute(dir, ec);
  std::string error;
  if (!demo::EnsureDemoFolder(dir, line.DemoScale, error)) {
    std::fprintf(stderr, "Cannot prepare the demo school in %s: %s\n", PathToUtf8(dir).c_str(),
                 error.c_str());
    return false;
  }
  std::fprintf(stderr, "Demo school in %s\n", PathToUtf8(dir).c_str());
  if (!line.DemoPlatformDir.empty()) {
    const fs::path samples = fs::absolute(PathFromUtf8(line.DemoPlatformDir), ec);
    if (!demo::WriteDemoPlatformFiles(dir / "db" / "DB3.rar", samples, error)) {
      std::fprintf(stderr, "Cannot write the platform's exports in %s: %s\n",
                   PathToUtf8(samples).c_str(), error.c_str());
      return false;
    }
    std::fprintf(stderr, "Platform exports of the demo school in %s\n", PathToUtf8(samples).c_str());
  }
  dataDir = dir;
  return true;
}

// The service: started and stopped by the system's service manager. Whatever keeps the server
// from starting (a school database folder that is not valid, a port that cannot be bound) is
// logged and reported to the manager as a failed start, never as a running service.
int RunService(const TFormOptions& options) {
  TServerMainForm form(options, platform::CreateConsoleUiPort());
  bool created = false;
  const bool started = platform::CreateServiceHost()->RunDispatcher(
      [&](std::string& reason) {
        if (!created)
          created = form.FormCreate();
        if (created && form.StartServer())
          return true;
        reason = form.LastStartError();
        return false;
      },
      [&] { form.StopServer(); });
  form.FormDestroy();
  return started ? 0 : 1;
}

// The office's own copy: the control window and its tray icon where the system has them, else a
// console host that runs until it is asked to stop.
int RunTray(const TFormOptions& options) {
  if (const std::optional<int> code = RunTrayApplication(options))
    return *code;
  TServerMainForm form(options, platform::CreateConsoleUiPort());
  if (!form.FormCreate())
    return 0;
  platform::WaitForStopRequest();
  form.FormDestroy();
  return 0;
}

}  // namespace

int RunProgram(const std::vector<std::string>& args) {
  platform::PrepareStopSignals();
  platform::RaiseOpenFileLimit();
  // The ODBC layer needs a UTF-8 character type; set it while this is the only thread.
  data::PrepareOdbcLocale();
  const TCommandLine line = ParseCommandLine(args);
  if (line.Help) {
    std::fputs(kUsage, stdout);
    return 0;
  }
  if (line.Version) {
    std::printf("VarendaServer %s\n", platform::ExecutableVersion().c_str());
    return 0;
  }
  if (!line.Error.empty()) {
    std::fprintf(stderr, "%s\n", line.Error.c_str());
    return 2;
  }
  if (line.Mode != TRunMode::Service && line.Mode != TRunMode::Tray)
    return RunServiceControl(line.Mode);

  // The console host stands in for the control window, which allows one running copy; the
  // service is started by its manager, which already keeps it single.
  std::unique_ptr<platform::TSingleInstanceGuard> singleCopy;
  if (line.Mode == TRunMode::Tray) {
    singleCopy = platform::AcquireSingleInstance();
    if (!singleCopy) {
      platform::ActivateRunningControlWindow();
      std::fprintf(stderr, "Varenda WebServer is already running.\n");
      return 0;
    }
  }

  const fs::path exeDir = platform::ExecutableDir();
  fs::path dataDir = line.DataDir.empty() ? exeDir : PathFromUtf8(line.DataDir);
  if (line.Demo && !PrepareDemo(line, dataDir))
    return 1;

  TFormOptions options{dataDir, exeDir, line.Mode == TRunMode::Service, SwitchTo8080Setting()};
  if (line.Mode == TRunMode::Service)
    return RunService(options);
  return RunTray(options);
}

}  // namespace varenda::app
