#include <cstdio>

#include "platform/service_host.h"
#include "platform/terminal.h"

namespace varenda::platform {
namespace {

// Under systemd and similar managers a service is a process that stays in the foreground and
// ends on SIGTERM; installing and controlling it is the manager's business. Windows uses the same
// host until the program registers with the service control manager itself: /service then runs
// in the foreground until Ctrl+C or the console closes.
class TForegroundServiceHost final : public TServiceHost {
 public:
  bool Available() const override { return false; }
  bool Install() override { return Refuse(); }
  bool Uninstall() override { return Refuse(); }
  bool Start() override { return Refuse(); }
  bool Stop(int) override { return Refuse(); }

  void RunDispatcher(const std::function<void()>& onStart,
                     const std::function<void()>& onStop) override {
    onStart();
    WaitForStopRequest();
    onStop();
  }

 private:
  static bool Refuse() {
    std::fprintf(stderr,
                 "Service control is not available in this build; run the program with the "
                 "switch /service under the system's service manager.\n");
    return false;
  }
};

}  // namespace

std::unique_ptr<TServiceHost> CreateServiceHost() {
  return std::make_unique<TForegroundServiceHost>();
}

}  // namespace varenda::platform
