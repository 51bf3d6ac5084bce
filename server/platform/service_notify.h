#pragma once
// systemd's readiness protocol, for a unit of Type=notify: one datagram per message to the
// socket that NOTIFY_SOCKET names (a path, or an abstract name written with a leading "@").
// Windows has its own service manager; there these do nothing.

#include <chrono>
#include <condition_variable>
#include <mutex>
#include <string_view>
#include <thread>

namespace varenda::platform {

// False when the process was not started with a notify socket, or the message could not go.
bool NotifyServiceManager(std::string_view message);

// The watchdog period systemd asked for (WATCHDOG_USEC, when WATCHDOG_PID is absent or names
// this process); zero when none.
std::chrono::microseconds WatchdogInterval();

// While it lives, tells the watchdog "WATCHDOG=1" at half its period, so that a server that
// hangs is restarted and one that works is not.
class TWatchdogKeeper {
 public:
  explicit TWatchdogKeeper(std::chrono::microseconds interval);
  ~TWatchdogKeeper();
  TWatchdogKeeper(const TWatchdogKeeper&) = delete;
  TWatchdogKeeper& operator=(const TWatchdogKeeper&) = delete;

 private:
  std::mutex FLock;
  std::condition_variable FWake;
  bool FStopping = false;  // guarded by FLock
  std::thread FThread;
};

}  // namespace varenda::platform
