#pragma once
// Control of the system service that runs the server, and the service's own dispatcher.
//
// Windows registers the program with the service control manager as "VarendaServerService";
// other systems leave installing and controlling services to their own manager (systemd), and
// the host there only runs the server in the foreground and tells the manager how it goes.

#include <functional>
#include <memory>
#include <string>

namespace varenda::platform {

// The service-specific exit code reported when the server could not start.
constexpr unsigned long kServiceStartFailedCode = 1066;

class TServiceHost {
 public:
  virtual ~TServiceHost() = default;
  // Whether this system's services are controlled by the program itself.
  virtual bool Available() const = 0;
  virtual bool Install() = 0;
  virtual bool Uninstall() = 0;
  virtual bool Start() = 0;
  // Waits up to waitMs for the service to stop.
  virtual bool Stop(int waitMs) = 0;
  virtual bool Exists() = 0;
  virtual bool IsRunning() = 0;
  // Runs the service: onStart when the manager starts it (false, with the reason, when the
  // server could not start: the service then reports stopped), onStop when it stops it; returns
  // when the service has stopped: true when it had started.
  virtual bool RunDispatcher(const std::function<bool(std::string& reason)>& onStart,
                             const std::function<void()>& onStop) = 0;
};

std::unique_ptr<TServiceHost> CreateServiceHost();

}  // namespace varenda::platform
