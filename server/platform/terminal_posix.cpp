#include <signal.h>
#include <unistd.h>

#include <atomic>
#include <thread>

#include "platform/terminal.h"

namespace varenda::platform {

bool StdinIsTerminal() {
  return isatty(STDIN_FILENO) == 1;
}

namespace {

sigset_t StopSignals() {
  sigset_t set;
  sigemptyset(&set);
  sigaddset(&set, SIGINT);
  sigaddset(&set, SIGTERM);
  sigaddset(&set, SIGHUP);
  return set;
}

}  // namespace

void PrepareStopSignals() {
  const sigset_t set = StopSignals();
  pthread_sigmask(SIG_BLOCK, &set, nullptr);
}

void OnStopRequest(std::function<void()> onStop) {
  // The signals are taken by a waiting thread instead of a handler, so onStop may do anything.
  PrepareStopSignals();
  const sigset_t set = StopSignals();
  std::thread([set, onStop = std::move(onStop)]() mutable {
    int signal = 0;
    sigwait(&set, &signal);
    onStop();
  }).detach();
}

void ReleaseOwnConsole() {}

}  // namespace varenda::platform
