#include "platform/service_notify.h"

#include <gtest/gtest.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <cstring>

#include "support/scoped_env.h"
#include "support/temp_dir.h"

namespace varenda::platform {
namespace {

// The service manager's end: a datagram socket bound where NOTIFY_SOCKET will point.
class TNotifySocket {
 public:
  explicit TNotifySocket(const std::string& name) : FName(name) {
    FFd = socket(AF_UNIX, SOCK_DGRAM | SOCK_CLOEXEC, 0);
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    std::memcpy(address.sun_path, name.data(), name.size());
    if (name[0] == '@')
      address.sun_path[0] = '\0';
    const auto size = static_cast<socklen_t>(offsetof(sockaddr_un, sun_path) + name.size());
    Bound = bind(FFd, reinterpret_cast<const sockaddr*>(&address), size) == 0;
    timeval wait{5, 0};
    setsockopt(FFd, SOL_SOCKET, SO_RCVTIMEO, &wait, sizeof(wait));
  }
  ~TNotifySocket() { close(FFd); }
  std::string Receive() {
    char buffer[512];
    const ssize_t length = recv(FFd, buffer, sizeof(buffer), 0);
    return length < 0 ? "(nothing)" : std::string(buffer, static_cast<size_t>(length));
  }
  bool Bound = false;

 private:
  std::string FName;
  int FFd = -1;
};

TEST(ServiceNotifyTest, MessagesReachTheSocketTheManagerNamed) {
  test::TTempDir dir;
  const std::string abstractName = "@varenda-notify-test-" + std::to_string(getpid());
  for (const std::string& name : {(dir / "notify").string(), abstractName}) {
    TNotifySocket manager(name);
    ASSERT_TRUE(manager.Bound) << name;
    test::TScopedEnv socketVariable("NOTIFY_SOCKET", name);
    for (const char* message : {"READY=1\nSTATUS=serving", "WATCHDOG=1", "STOPPING=1"}) {
      EXPECT_TRUE(NotifyServiceManager(message)) << name;
      EXPECT_EQ(manager.Receive(), message) << name;
    }
  }
}

TEST(ServiceNotifyTest, WithoutAManagerNothingIsSent) {
  for (const char* value : {"", "relative/path", "/nonexistent/folder/notify"}) {
    test::TScopedEnv socketVariable("NOTIFY_SOCKET", value);
    EXPECT_FALSE(NotifyServiceManager("READY=1")) << value;
  }
}

TEST(ServiceNotifyTest, TheWatchdogIsFedWhileTheKeeperLives) {
  test::TTempDir dir;
  TNotifySocket manager((dir / "notify").string());
  test::TScopedEnv socketVariable("NOTIFY_SOCKET", (dir / "notify").string());
  {
    test::TScopedEnv period("WATCHDOG_USEC", "40000");
    test::TScopedEnv otherProcess("WATCHDOG_PID", std::to_string(getpid() + 1));
    EXPECT_EQ(WatchdogInterval().count(), 0) << "the period was meant for another process";
  }
  test::TScopedEnv period("WATCHDOG_USEC", "40000");
  test::TScopedEnv thisProcess("WATCHDOG_PID", std::to_string(getpid()));
  ASSERT_EQ(WatchdogInterval(), std::chrono::microseconds(40000));
  {
    const TWatchdogKeeper keeper(WatchdogInterval());
    EXPECT_EQ(manager.Receive(), "WATCHDOG=1");
    EXPECT_EQ(manager.Receive(), "WATCHDOG=1");
  }
  const TWatchdogKeeper none(std::chrono::microseconds(0));
}

}  // namespace
}  // namespace varenda::platform
