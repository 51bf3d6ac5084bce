/*
 * Checks the messages sent to a service manager over the socket named in NOTIFY_SOCKET, and the
 * watchdog that repeats WATCHDOG=1. Each test plays the manager or leaves it out, and sets the
 * variables before the calls that read them.
 */
#include "platform/service_notify.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include "support/notify_socket.h"
#include "support/scoped_env.h"
#include "support/temp_dir.h"

namespace varenda::platform {
namespace {

using test::TNotifySocket;

TEST(ServiceNotifyTest, MessagesReachTheSocketTheManagerNamed) {
  test::TTempDir dir;
  // A leading @ marks a Linux abstract socket, which has no file. The process id keeps parallel
  // runs from sharing the name.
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
  // Empty, relative and unreachable addresses must all return false rather than fail the caller.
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
    // A second message shows that the keeper repeats itself.
    EXPECT_EQ(manager.Receive(), "WATCHDOG=1");
  }
  // Zero is what WatchdogInterval gave for another process, so a keeper must accept it.
  const TWatchdogKeeper none(std::chrono::microseconds(0));
}

}  // namespace
}  // namespace varenda::platform
