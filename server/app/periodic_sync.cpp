/*
 * Runs a background thread that wakes every tick and replays pending absences once the interval
 * has passed. Start and Stop share the stop flag with that thread under FLock, and Stop joins it.
 */
#include "app/periodic_sync.h"

#include "common/clock.h"
#include "school/absences/absence_sync.h"

namespace varenda::app {

TPeriodicSync::TPeriodicSync(school::TAbsenceSync& sync, const TClock& clock,
                             std::chrono::milliseconds tick, std::chrono::minutes interval)
    : FSync(sync), FClock(clock), FTick(tick), FIntervalDays(interval.count() / (24.0 * 60.0)) {}

TPeriodicSync::~TPeriodicSync() { Stop(); }

void TPeriodicSync::Start() {
  if (FThread.joinable()) return;
  {
    std::lock_guard lock(FLock);
    FStopping = false;
  }
  // Reset before the thread exists, because afterwards only that thread touches it.
  FLastRun = TDateTime{};
  FThread = std::thread([this] {
    std::unique_lock lock(FLock);
    while (!FWake.wait_for(lock, FTick, [this] { return FStopping; })) {
      // Released during the tick so that Stop can set the flag meanwhile; its join then waits for
      // the run.
      lock.unlock();
      Tick();
      lock.lock();
    }
  });
}

void TPeriodicSync::Stop() {
  if (!FThread.joinable()) return;
  {
    std::lock_guard lock(FLock);
    FStopping = true;
  }
  FWake.notify_all();
  FThread.join();
}

void TPeriodicSync::Tick() {
  const TDateTime now = FClock.Now();
  if (FLastRun.IsZero()) {
    FLastRun = now;
    return;
  }
  // A second short of the interval counts: the ticks do not fall on the exact minute.
  if (now.Value - FLastRun.Value < FIntervalDays - 1.0 / 86400.0) return;
  FLastRun = now;
  FSync.RunIfPending();
}

}  // namespace varenda::app
