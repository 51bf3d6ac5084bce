/*
 * Parks the calling thread until the OnStopRequest callback sets a flag; testing the flag covers
 * spurious wake-ups and a request that comes before the wait.
 */
#include <condition_variable>
#include <mutex>

#include "platform/terminal.h"

namespace varenda::platform {

void WaitForStopRequest() {
  std::mutex lock;
  std::condition_variable stopped;
  bool stopRequested = false;  // guarded by lock
  OnStopRequest([&] {
    std::lock_guard guard(lock);
    stopRequested = true;
    stopped.notify_all();
  });
  std::unique_lock guard(lock);
  stopped.wait(guard, [&] { return stopRequested; });
}

}  // namespace varenda::platform
