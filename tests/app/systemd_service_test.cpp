// The server as systemd runs it (Type=notify): the real executable, started with /service and a
// notify socket of the test's own, then stopped with SIGTERM.
#include <gtest/gtest.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>

#include <fstream>

#include "support/notify_socket.h"
#include "support/scoped_env.h"
#include "support/temp_dir.h"

extern char** environ;

namespace varenda::app {
namespace {

using test::TNotifySocket;

class TServerProcess {
 public:
  explicit TServerProcess(const std::string& demoDir) {
    std::vector<std::string> words{VARENDA_SERVER_PROGRAM, "/service", "--demo", demoDir};
    std::vector<char*> argv;
    for (std::string& word : words)
      argv.push_back(word.data());
    argv.push_back(nullptr);
    Started = posix_spawn(&FPid, argv[0], nullptr, nullptr, argv.data(), environ) == 0;
  }
  ~TServerProcess() {
    if (FPid > 0 && !FReaped) {
      kill(FPid, SIGKILL);
      waitpid(FPid, nullptr, 0);
    }
  }
  void Terminate() { kill(FPid, SIGTERM); }
  // The exit code, or -1 when it ended otherwise.
  int Wait() {
    int status = 0;
    waitpid(FPid, &status, 0);
    FReaped = true;
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  }
  bool Started = false;

 private:
  pid_t FPid = -1;
  bool FReaped = false;
};

void WriteConfig(const test::TTempDir& dir, const std::string& dbDir) {
  std::ofstream(dir / "config.json")
      << R"({"port": 0, "open_browser": false, "db_dir": ")" << dbDir << "\"}\n";
}

TEST(SystemdServiceTest, TheServerSaysWhenItIsReadyAndWhenItStops) {
  test::TTempDir dir;
  WriteConfig(dir, (dir / "db").string());
  TNotifySocket manager((dir / "notify").string());
  ASSERT_TRUE(manager.Bound);
  test::TScopedEnv socketVariable("NOTIFY_SOCKET", (dir / "notify").string());
  TServerProcess server(dir.Path().string());
  ASSERT_TRUE(server.Started);
  EXPECT_EQ(manager.Receive(120), "READY=1\nSTATUS=serving");
  server.Terminate();
  EXPECT_EQ(manager.Receive(60), "STOPPING=1");
  EXPECT_EQ(server.Wait(), 0);
}

TEST(SystemdServiceTest, AServerThatCannotStartIsNeverReportedReady) {
  test::TTempDir dir;
  TNotifySocket manager((dir / "notify").string());
  test::TScopedEnv socketVariable("NOTIFY_SOCKET", (dir / "notify").string());
  // The demo folder is made, but the settings point at a folder with no school database.
  WriteConfig(dir, (dir / "no-such-folder").string());
  TServerProcess server(dir.Path().string());
  ASSERT_TRUE(server.Started);
  EXPECT_EQ(server.Wait(), 1);
  const std::string told = manager.Receive(1);
  EXPECT_EQ(told.rfind("STATUS=", 0), 0u) << told;
  EXPECT_NE(told.find("no-such-folder"), std::string::npos) << told;
  EXPECT_EQ(manager.Receive(1), "(nothing)");
}

}  // namespace
}  // namespace varenda::app
