/*
 * Runs the server as a desktop program with a control window and a tray icon. RunTrayApplication
 * creates the window, the main form, the update driver and the control panel, then stays in the
 * message loop until the window quits. The small classes before it are adapters: they let the
 * panel, the form and the driver reach each other and the platform through narrow interfaces, and
 * hold references or the platform objects they forward to. Teardown order matters, because the
 * driver's hooks refer to the form and the window, and the form reports through the window.
 */
#include "app/tray_application.h"

#include <mutex>
#include <thread>

#include "app/control_panel.h"
#include "app/update_driver.h"
#include "common/version.h"
#include "config/server_config.h"
#include "platform/service_host.h"
#include "platform/startup_entry.h"
#include "platform/terminal.h"
#include "school/db/school_database.h"
#include "tunnel/tunnel_manager.h"
#include "update/update_manifest.h"

namespace varenda::app {
namespace {

// The form owns its UI port; the window keeps its own, which this one passes everything to.
class TForwardingUi final : public platform::TUiPort {
 public:
  // The target belongs to the window, so the window must outlive the form that owns this adapter.
  explicit TForwardingUi(platform::TUiPort& target) : FTarget(target) {}
  void ShowBalloon(const std::string& title, const std::string& text,
                   platform::TBalloonKind kind) override {
    FTarget.ShowBalloon(title, text, kind);
  }
  void SetTrayHint(const std::string& hint) override { FTarget.SetTrayHint(hint); }
  bool AskYesNo(const std::string& title, const std::string& text, bool defaultAnswer) override {
    return FTarget.AskYesNo(title, text, defaultAnswer);
  }
  void ShowMessage(const std::string& title, const std::string& text) override {
    FTarget.ShowMessage(title, text);
  }
  std::optional<std::string> ChooseFolder(const std::string& title) override {
    return FTarget.ChooseFolder(title);
  }

 private:
  platform::TUiPort& FTarget;
};

// Lets the panel control the form's server, and also remembers a port that was chosen for the
// installed service while this process's own server still has another.
class TFormServerControl final : public TServerControl {
 public:
  explicit TFormServerControl(TServerMainForm& form) : FForm(form) {}

  bool IsRunning() const override { return FForm.IsRunning(); }
  // A remembered service port wins over the form's own, so the panel shows the port the service
  // was given.
  int CurrentPort() const override { return FServicePort.value_or(FForm.CurrentPort()); }

  bool StartServer() override {
    // A port chosen for the service becomes this process's port at its next start.
    if (FServicePort && *FServicePort != FForm.CurrentPort()) {
      // Copied out before the reset, which empties the optional. With the form on 80 and 8080
      // remembered, the ports differ and SwitchPort(8080) saves and restarts; with 80 remembered,
      // the plain start below is enough. SwitchPort returns nothing, so the result is read from
      // IsRunning.
      const int port = *FServicePort;
      FServicePort.reset();
      FForm.SwitchPort(port);
      return FForm.IsRunning();
    }
    FServicePort.reset();
    return FForm.StartServer();
  }

  void StopServer() override { FForm.StopServer(); }

  void SwitchPort(int port) override {
    // A port chosen for this process replaces one remembered for the service; otherwise
    // CurrentPort would go on showing the old choice.
    FServicePort.reset();
    FForm.SwitchPort(port);
  }

  // Writes the port to the configuration but leaves this process's server alone; the form learns
  // of it at the next StartServer.
  void SetPortForService(int port) override {
    std::string error;
    Config().UpdateAndSave([port](config::TServerSettings& s) { s.Port = port; }, error);
    FServicePort = port;
  }

  void StartAutoTunnel() override { FForm.CheckAndStartAutoTunnel(); }
  // The form has no configuration before FormCreate or after FormDestroy, so this may only be
  // called between the two.
  config::TServerConfig& Config() override { return *FForm.Config(); }

 private:
  TServerMainForm& FForm;
  // Empty when no service port is waiting to be taken over.
  std::optional<int> FServicePort;
};

// Gives the panel the machine's functions: the service and the start-up entry through objects it
// owns, the rest through free functions.
class TSystemDesktop final : public TDesktopSystem {
 public:
  TSystemDesktop()
      : FService(platform::CreateServiceHost()), FStartupEntry(platform::CreateStartupEntry()) {}

  bool ServiceInstalled() override { return FService->Exists(); }
  bool ServiceRunning() override { return FService->IsRunning(); }
  bool StartService() override { return FService->Start(); }
  bool StopService() override { return FService->Stop(kServiceStopWaitMs); }
  void Pause(std::chrono::milliseconds duration) override { std::this_thread::sleep_for(duration); }

  bool StartupEntrySet() override { return FStartupEntry->IsSet(); }
  bool SetStartupEntry(std::string& error) override { return FStartupEntry->Set(error); }
  bool RemoveStartupEntry(std::string& error) override { return FStartupEntry->Remove(error); }

  void OpenUrl(const std::string& url) override { platform::OpenInBrowser(url); }
  void CopyText(const std::string& text) override { platform::CopyToClipboard(text); }
  platform::TElevatedStart StartElevatedHidden(const std::string& program,
                                               const std::string& arguments) override {
    return platform::StartElevatedHidden(program, arguments);
  }

  std::string ComputerName() override { return platform::ComputerName(); }
  std::optional<std::vector<platform::TNetworkAdapter>> NetworkAdapters() override {
    return platform::ListNetworkAdapters();
  }
  std::string HostNameAddress() override { return platform::HostNameAddress(); }
  void TestDatabaseFolder(const std::string& folder) override { school::TestConnection(folder); }

  platform::TServiceHost& Service() { return *FService; }

 private:
  // As long as the service control manager is given to stop the service.
  static constexpr int kServiceStopWaitMs = 6000;

  std::unique_ptr<platform::TServiceHost> FService;
  std::unique_ptr<platform::TStartupEntry> FStartupEntry;
};

// Shows the panel only the checking side of the update driver. It doesn't own the driver, so it
// must not be called once RunTrayApplication has reset it.
class TDriverUpdateCheck final : public TUpdateCheck {
 public:
  explicit TDriverUpdateCheck(TUpdateDriver& driver) : FDriver(driver) {}
  void CheckForUpdates(bool manual) override { FDriver.CheckForUpdates(manual); }
  bool IsChecking() const override { return FDriver.IsChecking(); }
  std::optional<TSteadyTime> LastAttempt() const override { return FDriver.LastAttempt(); }

 private:
  TUpdateDriver& FDriver;
};

// Needs a form whose FormCreate succeeded, since the configuration is dereferenced here. The
// manifest address is read once, so a later change in the settings doesn't reach this driver. The
// hooks capture the form, the window and the desktop system by reference, and all three must
// outlive the driver.
std::unique_ptr<TUpdateDriver> CreateUpdateDriver(const TFormOptions& options,
                                                  TServerMainForm& form,
                                                  platform::TControlWindow& window,
                                                  TSystemDesktop& system) {
  TUpdateSettings settings;
  settings.ManifestUrl = form.Config()->Settings().UpdateUrl;
  settings.PublicKey = update::UpdatePublicKey();
  settings.ExeDir = options.ExeDir;
  settings.CurrentVersion = kProgramVersion;
  TUpdateHooks hooks;
  hooks.PostToWindow = [&window](std::function<void()> task) { window.Post(std::move(task)); };
  hooks.StopTunnel = [&form] {
    // Services is null while the form has none, and then there is no tunnel to stop.
    if (TServices* services = form.Services())
      services->Tunnel->StopTunnel();
  };
  // The result is dropped because a failed backup doesn't hold the update up.
  hooks.BeforeUpdate = [&form] { form.BackupBeforeUpdate(); };
  hooks.StopServer = [&form] { form.StopServer(); };
  hooks.ServiceInstalled = [&system] { return system.ServiceInstalled(); };
  hooks.ExitApplication = [&window] { window.Quit(); };
  return std::make_unique<TUpdateDriver>(std::move(settings), window.Ui(), std::move(hooks));
}

// Carries a stop request (Ctrl+C, the console closing) to the window as long as it is there.
class TStopRequestRelay {
 public:
  explicit TStopRequestRelay(platform::TControlWindow& window)
      : FTarget(std::make_shared<TTarget>()) {
    FTarget->Window = &window;
    // The handler keeps its own share of the target and can still be called after the relay is
    // gone; it then finds a null window and does nothing.
    platform::OnStopRequest([target = FTarget] {
      // Held during Quit as well, so the destructor waits for a running request before it clears
      // the pointer, and the window can't go away in the middle of the call.
      std::lock_guard lock(target->Lock);
      if (target->Window)
        target->Window->Quit();
    });
  }
  ~TStopRequestRelay() {
    std::lock_guard lock(FTarget->Lock);
    FTarget->Window = nullptr;
  }
  TStopRequestRelay(const TStopRequestRelay&) = delete;
  TStopRequestRelay& operator=(const TStopRequestRelay&) = delete;

 private:
  struct TTarget {
    std::mutex Lock;
    platform::TControlWindow* Window = nullptr;  // guarded by Lock
  };
  std::shared_ptr<TTarget> FTarget;
};

}  // namespace

// Returns nothing when no control window could be created, which lets the caller tell that case
// from a normal end with exit code 0. The window is the first local object and so is destroyed
// last, after the form, the panel and the adapters that refer to it.
std::optional<int> RunTrayApplication(const TFormOptions& options) {
  // The window and its tray icon come first: the start-up already reports through balloons.
  const auto window = platform::CreateControlWindow(ProgramTitle());
  if (!window)
    return std::nullopt;
  // The office sees the window and the tray icon, not a console beside them.
  platform::ReleaseOwnConsole();
  const TSteadyTime startupTime = std::chrono::steady_clock::now();
  TSystemDesktop system;
  TServerMainForm form(options, std::make_unique<TForwardingUi>(window->Ui()));
  if (!form.FormCreate())
    return 0;

  // Only after FormCreate, which makes the configuration the driver reads.
  auto updateDriver = CreateUpdateDriver(options, form, *window, system);
  TDriverUpdateCheck updates(*updateDriver);
  TFormServerControl server(form);
  TControlPanel panel({server, system, *window, window->Ui(), &updates}, startupTime);
  // Attached before Start, so the panel already receives window events while it starts.
  window->SetListener(&panel);
  panel.Start();
  {
    // Lives only as long as the message loop: once the block ends, a stop request no longer
    // touches the window during the teardown below.
    const TStopRequestRelay relay(*window);
    window->RunMessageLoop();
  }
  // The window outlives the panel, so it must forget the panel before that is destroyed.
  window->SetListener(nullptr);
  // The server stops before the update component goes, as at every process end.
  form.StopServer();
  // Goes before FormDestroy, because the driver's hooks reach into the form's services, which
  // FormDestroy frees.
  updateDriver.reset();
  form.FormDestroy();
  return 0;
}

}  // namespace varenda::app
