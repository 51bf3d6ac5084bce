#include <cstdio>

#include "platform/service_host.h"
#include "platform/service_notify.h"
#include "platform/terminal.h"

namespace varenda::platform {
namespace {

// Under systemd a service is a process that stays in the foreground, says when it is ready
// (Type=notify) and ends on SIGTERM; installing and controlling it is the manager's business.
class TSystemdServiceHost final : public TServiceHost {
 public:
  bool Available() const override { return false; }
  bool Install() override { return Refuse(); }
  bool Uninstall() override { return Refuse(); }
  bool Start() override { return Refuse(); }
  bool Stop(int) override { return Refuse(); }
  bool Exists() override { return false; }
  bool IsRunning() override { return false; }

  bool RunDispatcher(const std::function<bool(std::string&)>& onStart,
                     const std::function<void()>& onStop) override {
    std::string reason;
    if (!onStart(reason)) {
      std::fprintf(stderr, "The server could not start: %s\n", reason.c_str());
      NotifyServiceManager("STATUS=" + reason);
      return false;
    }
    NotifyServiceManager("READY=1\nSTATUS=serving");
    {
      const TWatchdogKeeper watchdog(WatchdogInterval());
      WaitForStopRequest();
    }
    NotifyServiceManager("STOPPING=1");
    onStop();
    return true;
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
  return std::make_unique<TSystemdServiceHost>();
}

}  // namespace varenda::platform
