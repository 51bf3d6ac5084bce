#include <condition_variable>
#include <cstdio>
#include <mutex>

#include "platform/service_host.h"
#include "platform/terminal.h"

namespace varenda::platform {
namespace {

// Registration with the service control manager comes with the service host's own work; until
// then /service runs the server in the foreground until Ctrl+C or the console closes, and the
// control switches say they are not available.
class TWindowsServiceHost final : public TServiceHost {
 public:
  bool Available() const override { return false; }
  bool Install() override { return Refuse(); }
  bool Uninstall() override { return Refuse(); }
  bool StartService() override { return Refuse(); }
  bool StopService(int) override { return Refuse(); }

  void RunDispatcher(const std::function<void()>& onStart,
                     const std::function<void()>& onStop) override {
    std::mutex lock;
    std::condition_variable stopped;
    bool stopRequested = false;
    OnStopRequest([&] {
      std::lock_guard guard(lock);
      stopRequested = true;
      stopped.notify_all();
    });
    onStart();
    std::unique_lock guard(lock);
    stopped.wait(guard, [&] { return stopRequested; });
    guard.unlock();
    onStop();
  }

 private:
  static bool Refuse() {
    std::fprintf(stderr, "Windows service control is not available in this build.\n");
    return false;
  }
};

}  // namespace

std::unique_ptr<TServiceHost> CreateServiceHost() { return std::make_unique<TWindowsServiceHost>(); }

}  // namespace varenda::platform
