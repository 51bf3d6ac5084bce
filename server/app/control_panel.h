#pragma once
// What the tray control window does, apart from drawing: the addresses it shows, the tray
// status, the menu and button actions, the option boxes and the 5-second timer. The window
// reports the user's actions here; everything outside this process (the service, the start-up
// entry, the browser) goes through TDesktopSystem, so the logic runs the same under test.
//
// Thread safety: window thread only.

#include <chrono>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/control_window.h"
#include "platform/desktop_shell.h"
#include "platform/network_adapters.h"
#include "platform/ui_port.h"

namespace varenda::config {
class TServerConfig;
}

namespace varenda::app {

using TSteadyTime = std::chrono::steady_clock::time_point;

// ---- texts and addresses ----

// The address the school's computers most likely reach this one at. When no adapter has a
// usable one, the address of the computer's own name (asked only then), else "127.0.0.1".
std::string FindLanAddress(const std::vector<platform::TNetworkAdapter>& adapters,
                           const std::function<std::string()>& hostAddress);

std::string NameAddress(std::string_view computerName, int port);
std::string NumericAddress(std::string_view lanAddress, int port);
std::string LocalAddress(int port);
platform::TInfoPanel InfoPanel(std::string_view computerName, std::string_view lanAddress,
                               int port);
platform::TTrayMenuState TrayMenuState(bool serviceRunning, bool serverRunning, int port);
std::string TrayHint(bool serviceRunning, bool serverRunning);
std::string ExitQuestion(bool serviceRunning);

// ---- what the panel drives ----

// The server of this process and its settings.
class TServerControl {
 public:
  virtual ~TServerControl() = default;
  virtual bool IsRunning() const = 0;
  virtual int CurrentPort() const = 0;
  virtual bool StartServer() = 0;
  virtual void StopServer() = 0;
  // Saves the port and restarts this process's server on it.
  virtual void SwitchPort(int port) = 0;
  // Saves the port and makes it the current one without touching this process's server (the
  // service is restarted on it instead).
  virtual void SetPortForService(int port) = 0;
  // Starts the tunnel in the background when the settings ask for it.
  virtual void StartAutoTunnel() = 0;
  virtual config::TServerConfig& Config() = 0;
};

// The machine around the process: the service, the start-up entry, the desktop.
class TDesktopSystem {
 public:
  virtual ~TDesktopSystem() = default;
  virtual bool ServiceInstalled() = 0;
  virtual bool ServiceRunning() = 0;
  virtual bool StartService() = 0;
  virtual bool StopService() = 0;
  virtual void Pause(std::chrono::milliseconds duration) = 0;

  virtual bool StartupEntrySet() = 0;
  virtual bool SetStartupEntry(std::string& error) = 0;
  virtual bool RemoveStartupEntry(std::string& error) = 0;

  virtual void OpenUrl(const std::string& url) = 0;
  virtual void CopyText(const std::string& text) = 0;
  virtual platform::TElevatedStart StartElevatedHidden(const std::string& program,
                                                       const std::string& arguments) = 0;

  virtual std::string ComputerName() = 0;
  virtual std::optional<std::vector<platform::TNetworkAdapter>> NetworkAdapters() = 0;
  virtual std::string HostNameAddress() = 0;
  // Throws with the reason when the folder holds no usable school database.
  virtual void TestDatabaseFolder(const std::string& folder) = 0;
};

// The update component as the timer and the menu use it.
class TUpdateCheck {
 public:
  virtual ~TUpdateCheck() = default;
  virtual void CheckForUpdates(bool manual) = 0;
  virtual bool IsChecking() const = 0;
  virtual std::optional<TSteadyTime> LastAttempt() const = 0;
};

struct TControlPanelParts {
  TServerControl& Server;
  TDesktopSystem& System;
  platform::TControlView& View;
  platform::TUiPort& Ui;
  TUpdateCheck* Updates = nullptr;  // none: the update items do nothing
};

class TControlPanel final : public platform::TControlWindowListener {
 public:
  // startupTime: when the program-wide start-up began; the timer counts from it.
  TControlPanel(TControlPanelParts parts, TSteadyTime startupTime);

  // After the start-up: fills the window and shows it unless the settings say minimised.
  void Start();
  void OnTick(TSteadyTime now);

  void OnOpenDashboard() override;
  void OnShowSettings() override;
  void OnStart() override;
  void OnStop() override;
  void OnCheckForUpdates() override;
  void OnExit() override;
  void OnCloseWindow() override;
  void OnTrayClick() override;
  void OnBalloonClick() override;
  void OnChooseDatabaseFolder() override;
  void OnLinkClick(platform::TLink link) override;
  void OnLinkCopy(platform::TLink link) override;
  void OnOptionClick(platform::TOption option, bool checked) override;
  void OnPortChosen(int port) override;
  void OnDisableIis() override;
  void OnTimer() override;
  void OnEndSession() override;

 private:
  void RefreshInfo();
  void UpdateTrayStatus();
  void ShowOptions();
  void ChangePort(int port);
  void UseDatabaseFolder(const std::string& folder);
  void ChangeStartupEntry(bool checked);
  void StoreOption(platform::TOption option, bool checked);
  void CheckForUpdatesWhenDue(TSteadyTime now);
  void OpenDashboardOnceWhenDue(TSteadyTime now);
  std::string LinkAddress(platform::TLink link) const;
  void Info(const std::string& title, const std::string& text);
  void Error(const std::string& title, const std::string& text);

  TControlPanelParts FParts;
  const TSteadyTime FStartupTime;
  bool FBrowserOpened = false;
  std::string FDatabaseFolder;  // what the folder field shows
  platform::TInfoPanel FInfo;
};

}  // namespace varenda::app
