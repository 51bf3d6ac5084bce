/*
 * Runs one thread that sleeps on a condition variable between ticks and calls the backup service
 * with FLock released. Start does nothing while the thread exists and Stop does nothing without
 * one, so they may be repeated or alternated.
 */
#include "backup/backup_scheduler.h"

#include "backup/backup_service.h"

#include <exception>

namespace varenda::backup {

TBackupScheduler::TBackupScheduler(TBackupService& service, std::chrono::milliseconds tick)
    : FService(service), FTick(tick) {}

TBackupScheduler::~TBackupScheduler() {
  Stop();
}

void TBackupScheduler::Start() {
  if (FThread.joinable())
    return;
  {
    std::lock_guard lock(FLock);
    FStopping = false;
  }
  FThread = std::thread([this] {
    std::unique_lock lock(FLock);
    // A timeout gives false and runs the body; FStopping gives true and ends the loop without
    // waiting out the tick.
    while (!FWake.wait_for(lock, FTick, [this] { return FStopping; })) {
      // Released so that Stop can set the flag during a long backup; the loop sees it at the next
      // wait.
      lock.unlock();
      try {
        FService.RunScheduledIfDue();
      } catch (const std::exception&) {
        // Kept as the service's last failure when it got that far; tried again next tick.
      }
      lock.lock();
    }
  });
}

void TBackupScheduler::Stop() {
  if (!FThread.joinable())
    return;
  {
    std::lock_guard lock(FLock);
    FStopping = true;
  }
  FWake.notify_all();
  FThread.join();
}

}  // namespace varenda::backup
