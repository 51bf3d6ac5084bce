#pragma once
// The thread that takes the daily backup while the server runs: every tick it asks the backup
// service whether the day's backup is due (the configured time has come and the day has none),
// so a server started after that time takes it at once.
//
// Thread safety: Start and Stop are called by the thread that starts and stops the server.

#include <chrono>
#include <condition_variable>
#include <mutex>
#include <thread>

namespace varenda::backup {

class TBackupService;

class TBackupScheduler {
 public:
  explicit TBackupScheduler(TBackupService& service,
                            std::chrono::milliseconds tick = std::chrono::seconds(30));
  ~TBackupScheduler();
  TBackupScheduler(const TBackupScheduler&) = delete;
  TBackupScheduler& operator=(const TBackupScheduler&) = delete;

  void Start();
  // Waits for a backup in progress to end.
  void Stop();

 private:
  TBackupService& FService;
  const std::chrono::milliseconds FTick;
  std::mutex FLock;
  std::condition_variable FWake;
  bool FStopping = false;  // guarded by FLock
  std::thread FThread;
};

}  // namespace varenda::backup
