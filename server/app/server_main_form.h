#pragma once
// The one start-up path of both running modes: FormCreate builds every process-wide object in
// order and starts the server; FormDestroy stops it and frees them in order.
//
// Thread safety: StartServer and StopServer run on the main thread (or the service
// dispatcher's thread) and are serialised by FServerLock; request threads never call them.

#include <atomic>
#include <condition_variable>
#include <filesystem>
#include <memory>
#include <mutex>
#include <string>
#include <thread>

#include "app/periodic_sync.h"
#include "app/services.h"
#include "backup/backup_scheduler.h"
#include "http/http_server.h"
#include "platform/ui_port.h"

namespace varenda::app {

struct TFormOptions {
  std::filesystem::path DataDir;  // folder of config.json and the server's own files
  std::filesystem::path ExeDir;   // folder of the executable (web file fallbacks)
  bool ServiceMode = false;
  // What the headless host answers when port 80 is taken and it is asked to move to 8080.
  bool SwitchToPort8080 = true;
};

class TServerMainForm {
 public:
  TServerMainForm(TFormOptions options, std::unique_ptr<platform::TUiPort> ui);
  ~TServerMainForm();

  // False when the program must end (the school database folder was refused and not replaced).
  bool FormCreate();
  void FormDestroy();

  // True when the server runs afterwards; otherwise LastStartError says why.
  bool StartServer();
  void StopServer();
  // Backs the server's files up before an update replaces the program; false when it could not
  // (the update goes on: the daily backups are there).
  bool BackupBeforeUpdate();
  // Saves the new port and restarts the server on it.
  void SwitchPort(int port);

  bool IsRunning() const { return FIsRunning; }
  int CurrentPort() const { return FCurrentPort; }
  int BoundPort() const;
  config::TServerConfig* Config() const { return FServices ? FServices->Config.get() : nullptr; }
  TServices* Services() const { return FServices.get(); }
  std::string LastStartError() const;
  // Starts the tunnel in the background when the settings ask for it and the server runs.
  void CheckAndStartAutoTunnel();

 private:
  void RemoveStaleFiles();
  bool ValidateDatabaseAtStartup();
  // Ends a pending automatic start and stops the tunnel.
  void StopTunnel();

  const TFormOptions FOptions;
  std::unique_ptr<platform::TUiPort> FUi;
  std::unique_ptr<TServices> FServices;
  std::unique_ptr<TPeriodicSync> FPeriodicSync;
  std::unique_ptr<backup::TBackupScheduler> FBackupScheduler;

  mutable std::recursive_mutex FServerLock;
  std::unique_ptr<http::THttpServer> FServer;  // guarded by FServerLock
  std::atomic<bool> FIsRunning{false};
  std::atomic<int> FCurrentPort{80};
  std::string FLastStartError;  // guarded by FServerLock

  // The automatic tunnel start waits a moment after the server starts, on a thread of its own.
  std::thread FAutoTunnel;  // started and joined under FServerLock
  std::mutex FAutoLock;
  std::condition_variable FAutoWake;
  bool FAutoCancelled = false;  // guarded by FAutoLock
  std::atomic<bool> FAutoTunnelDone{true};
};

std::string ProgramTitle();

}  // namespace varenda::app
