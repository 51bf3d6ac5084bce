#include <cstdio>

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
    onStart();
    WaitForStopRequest();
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
