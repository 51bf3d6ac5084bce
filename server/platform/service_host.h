#pragma once
// Control of the system service that runs the server, and the service's own dispatcher.

#include <functional>
#include <memory>
#include <string>

namespace varenda::platform {

class TServiceHost {
 public:
  virtual ~TServiceHost() = default;
  virtual bool Available() const = 0;
  virtual bool Install() = 0;
  virtual bool Uninstall() = 0;
  virtual bool Start() = 0;
  // Waits up to waitMs for the service to stop.
  virtual bool Stop(int waitMs) = 0;
  // Runs the service: onStart when the manager starts it, onStop when it stops it; returns
  // when the service has stopped.
  virtual void RunDispatcher(const std::function<void()>& onStart,
                             const std::function<void()>& onStop) = 0;
};

std::unique_ptr<TServiceHost> CreateServiceHost();

}  // namespace varenda::platform
