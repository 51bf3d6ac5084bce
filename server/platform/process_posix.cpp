#include <fcntl.h>
#include <sys/file.h>
#include <sys/resource.h>
#include <unistd.h>

#include <cstdlib>
#include <string>

#include "platform/process.h"

namespace varenda::platform {
namespace {

class TLockFileGuard final : public TSingleInstanceGuard {
 public:
  explicit TLockFileGuard(int fd) : FFd(fd) {}
  ~TLockFileGuard() override {
    if (FFd >= 0)
      close(FFd);
  }
  TLockFileGuard(const TLockFileGuard&) = delete;
  TLockFileGuard& operator=(const TLockFileGuard&) = delete;

 private:
  int FFd;
};

}  // namespace

std::vector<std::string> CommandLineArguments(int argc, char** argv) {
  if (argc <= 1)
    return {};
  return std::vector<std::string>(argv + 1, argv + argc);
}

// One running copy per login session: the lock lives in the session's private runtime folder.
// Without one (a bare shell, a container) there is no session to guard and a second copy is
// stopped only by the port it cannot bind.
std::unique_ptr<TSingleInstanceGuard> AcquireSingleInstance() {
  const char* runtimeDir = std::getenv("XDG_RUNTIME_DIR");
  if (runtimeDir == nullptr || *runtimeDir == '\0')
    return std::make_unique<TLockFileGuard>(-1);
  const std::string path = std::string(runtimeDir) + "/VarendaWebServer.lock";
  const int fd = open(path.c_str(), O_RDWR | O_CREAT | O_CLOEXEC | O_NOFOLLOW, 0600);
  if (fd < 0)
    return std::make_unique<TLockFileGuard>(-1);
  if (flock(fd, LOCK_EX | LOCK_NB) != 0) {
    close(fd);
    return nullptr;
  }
  return std::make_unique<TLockFileGuard>(fd);
}

void RaiseOpenFileLimit() {
  rlimit limit{};
  if (getrlimit(RLIMIT_NOFILE, &limit) != 0 || limit.rlim_cur >= limit.rlim_max) return;
  limit.rlim_cur = limit.rlim_max;
  setrlimit(RLIMIT_NOFILE, &limit);
}

}  // namespace varenda::platform
