/*
 * Runs the thread that pings the watchdog until its keeper is destroyed.
 */
#include "platform/service_notify.h"

namespace varenda::platform {

TWatchdogKeeper::TWatchdogKeeper(std::chrono::microseconds interval) {
  if (interval.count() <= 0)
    return;
  FThread = std::thread([this, period = interval / 2] {
    std::unique_lock lock(FLock);
    // Waiting releases the lock, and the destructor's notification ends it early, so destruction
    // does not sit out the period.
    while (!FWake.wait_for(lock, period, [this] { return FStopping; }))
      NotifyServiceManager("WATCHDOG=1");
  });
}

TWatchdogKeeper::~TWatchdogKeeper() {
  {
    std::lock_guard lock(FLock);
    FStopping = true;
  }
  FWake.notify_all();
  if (FThread.joinable())
    FThread.join();
}

}  // namespace varenda::platform
