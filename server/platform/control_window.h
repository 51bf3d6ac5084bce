#pragma once
// The tray application's control window: a small right-to-left window with the server's
// addresses, the school-database folder and the start-up options, and the tray icon with its
// menu. The window only shows what it is given and reports what the user does; what the actions
// mean is decided by the listener.
//
// Thread safety: everything runs on the thread that created the window, except Post, Quit and
// the balloons and hint of Ui(), which any thread may call: they are carried to the window's
// thread.

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "platform/ui_port.h"

namespace varenda::platform {

// The option check boxes, in the order they are laid out (two to a row, the last alone).
enum class TOption {
  OpenBrowser,
  ConfirmExit,
  StartWithWindows,
  AutoUpdate,
  RunMinimized,
  MinimizeOnClose,
  TunnelAutoStart,
};

struct TOptionState {
  TOption Option;
  bool Checked;
};

// The information panel's changing texts.
struct TInfoPanel {
  std::string ComputerLine;
  std::string NameAddress;  // first link
  std::string NameHint;
  std::string NumericAddress;  // second link
  std::string NumericHint;
  std::string PortLine;
  int Port = 80;  // the port menu marks it
};

// The tray menu's state line and which of start and stop may be chosen.
struct TTrayMenuState {
  std::string Status;
  bool StartEnabled = false;
  bool StopEnabled = false;
};

enum class TLink { Name, Numeric };

// What the user does in the window, its tray icon and their menus, and the 5-second timer.
class TControlWindowListener {
 public:
  virtual ~TControlWindowListener() = default;
  virtual void OnOpenDashboard() = 0;  // the tray item and the button
  virtual void OnShowSettings() = 0;
  virtual void OnStart() = 0;
  virtual void OnStop() = 0;
  virtual void OnCheckForUpdates() = 0;
  virtual void OnExit() = 0;
  virtual void OnCloseWindow() = 0;
  virtual void OnTrayClick() = 0;
  virtual void OnBalloonClick() = 0;
  virtual void OnChooseDatabaseFolder() = 0;
  virtual void OnLinkClick(TLink link) = 0;
  virtual void OnLinkCopy(TLink link) = 0;
  virtual void OnOptionClick(TOption option, bool checked) = 0;
  virtual void OnPortChosen(int port) = 0;
  virtual void OnDisableIis() = 0;
  virtual void OnTimer() = 0;
  // The user's session ends: the system ends the process soon after this returns.
  virtual void OnEndSession() = 0;
};

// What the control logic shows through the window.
class TControlView {
 public:
  virtual ~TControlView() = default;
  virtual void ShowInfo(const TInfoPanel& info) = 0;
  virtual void ShowTrayMenuState(const TTrayMenuState& state) = 0;
  virtual void ShowDatabaseFolder(const std::string& folder) = 0;
  virtual void ShowOptions(const std::vector<TOptionState>& options) = 0;
  // Shows the window normally, at its full height with the options, in front of the others.
  virtual void ShowNormal() = 0;
  virtual void Hide() = 0;
  // Ends the message loop; the application ends after it.
  virtual void Quit() = 0;
};

class TControlWindow : public TControlView {
 public:
  virtual void SetListener(TControlWindowListener* listener) = 0;
  // Balloons, the tray hint and the message boxes of this window.
  virtual TUiPort& Ui() = 0;
  // Runs the task on the window's thread; tasks posted after the loop ended never run.
  virtual void Post(std::function<void()> task) = 0;
  // Runs the message loop until Quit; returns the exit code.
  virtual int RunMessageLoop() = 0;
};

// The window, created hidden with its tray icon; nullptr where this system has no such window.
std::unique_ptr<TControlWindow> CreateControlWindow(const std::string& title);

// Brings the running copy's control window to the front; false when there is none.
bool ActivateRunningControlWindow();

}  // namespace varenda::platform
