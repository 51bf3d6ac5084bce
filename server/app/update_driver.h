#pragma once
// The tray application's self-update: a check of the maker's signed update manifest, the
// download of the newer executable beside the running one, and the restart through the updater
// program. Nothing is replaced unless the manifest's signature, the download's size and SHA-256
// and the version (never older) all hold; the updater checks them again before it swaps.
//
// Thread safety: CheckForUpdates, IsChecking and LastAttempt are called on the window's thread.
// The check runs on a thread of its own; its results reach the window's thread through
// TUpdateHooks::PostToWindow.

#include <atomic>
#include <chrono>
#include <filesystem>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>

#include "platform/ui_port.h"

namespace varenda::app {

struct TUpdateHooks {
  // Runs the task on the window's thread (the tray window's message loop).
  std::function<void(std::function<void()>)> PostToWindow;
  // Backs the server's files up before the program is replaced.
  std::function<void()> BeforeUpdate;
  std::function<void()> StopTunnel;
  std::function<void()> StopServer;
  // The Windows service is installed (running or not).
  std::function<bool()> ServiceInstalled;
  // Ends the tray application once the updater has been started.
  std::function<void()> ExitApplication;
  // Starts the updater program (elevated when the service must be controlled); the system's
  // launcher when not set.
  std::function<bool(const std::filesystem::path& updater, bool elevated, std::string& error)>
      LaunchUpdater;
};

struct TUpdateSettings {
  std::string ManifestUrl;       // https only
  std::filesystem::path ExeDir;  // where VarendaServer.exe and the updater live
  std::string CurrentVersion;    // the running program's version
  std::string CaFile;            // tests: the authority to trust (Linux only)
  std::string PublicKey;         // the maker's key (update::UpdatePublicKey())
};

class TUpdateDriver {
 public:
  TUpdateDriver(TUpdateSettings settings, platform::TUiPort& ui, TUpdateHooks hooks);
  ~TUpdateDriver();
  TUpdateDriver(const TUpdateDriver&) = delete;
  TUpdateDriver& operator=(const TUpdateDriver&) = delete;

  // Starts a check in the background; a manual check reports every outcome in a balloon, an
  // automatic one only a found update.
  void CheckForUpdates(bool manual);
  bool IsChecking() const { return FIsCheckingUpdate; }
  // The start of the last check; nullopt before the first.
  std::optional<std::chrono::steady_clock::time_point> LastAttempt() const;

 private:
  struct TOutcome {
    bool Found = false;
    std::string Version;
    std::string Error;
  };
  TOutcome RunCheck();
  void Finish(bool manual, const TOutcome& outcome);
  void Restart();

  const TUpdateSettings FSettings;
  platform::TUiPort& FUi;
  const TUpdateHooks FHooks;

  std::atomic<bool> FIsCheckingUpdate{false};
  bool FUpdateCheckDone = false;  // window thread only
  std::string FPendingNewVer;     // window thread only
  mutable std::mutex FLock;
  std::optional<std::chrono::steady_clock::time_point> FLastUpdateCheckAttempt;  // guarded by FLock
  std::thread FWorker;  // started and joined on the window thread
};

}  // namespace varenda::app
