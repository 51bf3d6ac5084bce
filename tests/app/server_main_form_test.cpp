/*
 * Runs the server form with a real config file, database and port, and checks which failures end a
 * start and which leave the form usable. A missing database folder makes FormCreate fail; a port
 * held by another server does not. What the user would have seen is read from a list of balloon
 * texts that each test owns.
 */
#include "app/server_main_form.h"

#include <gtest/gtest.h>
#include <httplib.h>

#include <fstream>

#include "app/program.h"
#include "config/server_config.h"
#include "support/school_fixture.h"
#include "support/temp_dir.h"

namespace varenda::app {
namespace {

using test::TTempDir;

// Records what the office would have been shown; answers questions with a fixed answer.
class TRecordingUi final : public platform::TUiPort {
 public:
  // The form takes over this object through a unique_ptr, so the test keeps no handle on it. The
  // texts go to a list of the test's own, which has to outlive the form.
  explicit TRecordingUi(std::vector<std::string>& balloons) : FBalloons(balloons) {}
  void ShowBalloon(const std::string& title, const std::string& text,
                   platform::TBalloonKind) override {
    FBalloons.push_back(title + ": " + text);
  }
  void SetTrayHint(const std::string&) override {}
  bool AskYesNo(const std::string&, const std::string&, bool) override { return false; }
  void ShowMessage(const std::string&, const std::string&) override {}
  std::optional<std::string> ChooseFolder(const std::string&) override { return std::nullopt; }

 private:
  std::vector<std::string>& FBalloons;
};

void WriteConfig(const TTempDir& dir, const std::string& dbDir, int port) {
  config::TServerConfig config(dir / "config.json");
  config.Update([&](config::TServerSettings& s) {
    s.DbDir = dbDir;
    s.Port = port;
  });
  ASSERT_TRUE(config.Save());
}

TEST(ServerMainFormTest, AServiceWithoutItsSchoolDatabaseEndsAsFailed) {
  TTempDir dir;
  // The folder is named but not created. The same config is used twice: for the exit code 1 of the
  // whole program and then for the balloon text of a form built directly.
  WriteConfig(dir, (dir / "missing").string(), 0);
  EXPECT_EQ(RunProgram({"/service", "--data", dir.Path().string()}), 1);

  std::vector<std::string> balloons;
  TServerMainForm form({dir.Path(), dir.Path(), true, false},
                       std::make_unique<TRecordingUi>(balloons));
  EXPECT_FALSE(form.FormCreate());
  ASSERT_FALSE(balloons.empty());
  EXPECT_NE(balloons.back().find("Directory not found: " + (dir / "missing").string()),
            std::string::npos)
      << balloons.back();
}

TEST(ServerMainFormTest, APortThatCannotBeBoundLeavesTheProcessRunning) {
  // Another server holds the port.
  auto other = std::make_unique<httplib::Server>();
  // Lets the system pick a free port and holds it before the form tries to bind the same one.
  const int port = other->bind_to_any_port("::");
  ASSERT_GT(port, 0);
  std::thread otherThread([&] { other->listen_after_bind(); });
  while (!other->is_running()) std::this_thread::sleep_for(std::chrono::milliseconds(1));
  TTempDir dir;
  std::filesystem::create_directories(dir / "db");
  test::ExecuteSql(dir / "db" / "DB3.rar", test::MinimalSchoolSchema());
  WriteConfig(dir, (dir / "db").string(), port);
  std::vector<std::string> balloons;
  TServerMainForm form({dir.Path(), dir.Path(), true, false},
                       std::make_unique<TRecordingUi>(balloons));
  // True although nothing is being served: the taken port is reported in a balloon and can be
  // retried.
  EXPECT_TRUE(form.FormCreate());
  EXPECT_FALSE(form.IsRunning());
  const bool reported = std::any_of(balloons.begin(), balloons.end(), [](const std::string& b) {
    return b.find("فشل تشغيل السيرفر") != std::string::npos;
  });
  EXPECT_TRUE(reported);
  // Once the port is free, a start succeeds.
  other->stop();
  // Waits until the listener has ended before the port is tried again. A std::thread that is still
  // joinable when destroyed would also terminate the process.
  otherThread.join();
  form.StartServer();
  EXPECT_TRUE(form.IsRunning());
}

}  // namespace
}  // namespace varenda::app
