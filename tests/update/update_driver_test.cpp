/*
 * Runs the update driver against a real HTTPS server on the loopback and checks what it downloads,
 * launches and tells the user. TUpdateSite serves a signed manifest and the file it names; the
 * fixture gives the driver hooks that record events instead of stopping or starting anything, and
 * a UI that keeps its balloons. A check starts with CheckForUpdates, and its outcome comes back as
 * a task posted to a queue, which the test must run itself through RunWindowTask before it looks
 * at Events, the balloons or IsChecking.
 */
#include "app/update_driver.h"

#include <gtest/gtest.h>
#include <httplib.h>

#include <condition_variable>
#include <deque>
#include <future>
#include <map>

#include "common/files.h"
#include "support/temp_dir.h"
#include "support/test_certificates.h"
#include "support/update_signing.h"
#include "update/update_files.h"

namespace varenda::app {
namespace {

// 3011 bytes in all: 2 + 3000 + 9. The tampering cases below build on that size: adding "x" gives
// 3012 bytes, while swapping the last byte for "!" keeps 3011, so size alone cannot tell that file
// apart.
const std::string kPayload = std::string("MZ") + std::string(3000, '\x90') + "new build";

// The maker's update server: a manifest and the file it names, over HTTPS on the loopback.
class TUpdateSite {
 public:
  // Returns only once the server is running, so a test can send requests straight away.
  TUpdateSite(const std::string& cert, const std::string& key)
      : FServer(cert.c_str(), key.c_str()) {
    FServer.Get("/download/update.inf", [this](const httplib::Request&, httplib::Response& res) {
      // The gate is copied under the lock but waited on outside it. Waiting with FLock held would
      // block ManifestRequests, which a test polls while the request is held.
      std::shared_future<void> gate;
      {
        std::lock_guard lock(FLock);
        gate = FGate;
        // Counted before the wait, so a held request is already visible to the test.
        ++FManifestRequests;
      }
      // A default-constructed shared_future has no state and must not be waited on; without Hold
      // the request goes straight through.
      if (gate.valid())
        gate.wait();
      std::lock_guard lock(FLock);
      res.set_content(FManifest, "text/plain");
    });
    FServer.Get("/download/new.exe", [this](const httplib::Request&, httplib::Response& res) {
      std::lock_guard lock(FLock);
      res.set_content(FFile, "application/octet-stream");
    });
    // Binding comes before the thread starts, so FPort is set before anything calls Address.
    FPort = FServer.bind_to_any_port("127.0.0.1");
    FThread = std::thread([this] { FServer.listen_after_bind(); });
    while (!FServer.is_running())
      std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
  ~TUpdateSite() {
    // Stopping makes listen_after_bind return, which lets the join finish; the thread has to be
    // joined before its std::thread is destroyed.
    FServer.stop();
    FThread.join();
  }
  std::string Address(const std::string& path) const {
    return "https://127.0.0.1:" + std::to_string(FPort) + path;
  }
  // The manifest is signed over the size and hash of announced, while served is what the download
  // returns. Passing different bytes plays a file altered on the way under a manifest that is
  // still validly signed.
  void Publish(const std::string& version, const std::string& announced,
               const std::string& served) {
    std::lock_guard lock(FLock);
    FManifest =
        test::SignedManifest(test::ManifestBody(version, Address("/download/new.exe"), announced));
    FFile = served;
  }
  // Holds manifest requests that arrive from now on until the gate is ready; the file download is
  // not held.
  void Hold(std::shared_future<void> gate) {
    std::lock_guard lock(FLock);
    FGate = std::move(gate);
  }
  int ManifestRequests() {
    std::lock_guard lock(FLock);
    return FManifestRequests;
  }

 private:
  httplib::SSLServer FServer;
  std::mutex FLock;
  std::string FManifest, FFile;    // guarded by FLock
  std::shared_future<void> FGate;  // guarded by FLock
  int FManifestRequests = 0;       // guarded by FLock
  int FPort = 0;
  std::thread FThread;
};

// Keeps each balloon as "title: text", so a test can match the title as a prefix. Questions get
// the answer the caller passed in, and choosing a folder counts as cancelled.
class TRecordingUi final : public platform::TUiPort {
 public:
  void ShowBalloon(const std::string& title, const std::string& text,
                   platform::TBalloonKind) override {
    Balloons.push_back(title + ": " + text);
  }
  void SetTrayHint(const std::string&) override {}
  bool AskYesNo(const std::string&, const std::string&, bool answer) override { return answer; }
  void ShowMessage(const std::string&, const std::string&) override {}
  std::optional<std::string> ChooseFolder(const std::string&) override { return std::nullopt; }
  std::string Last() const { return Balloons.empty() ? "" : Balloons.back(); }
  std::vector<std::string> Balloons;
};

class UpdateDriverTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(FCerts.Made) << "the openssl tool is needed";
    FSite = std::make_unique<TUpdateSite>(FCerts.File("server.pem"), FCerts.File("server.key"));
    std::string error;
    // Only the name matters here: the launch hook records the path and never runs the file.
    ASSERT_TRUE(WriteFileAtomic(FDir / update::kUpdaterExeName, "updater", error));
  }

  std::unique_ptr<TUpdateDriver> Driver(std::string manifestUrl = {}) {
    TUpdateSettings settings{
        manifestUrl.empty() ? FSite->Address("/download/update.inf") : manifestUrl, FDir.Path(),
        "1.1.4.0", FCerts.File("ca.pem"), test::TestUpdatePublicKey()};
    TUpdateHooks hooks;
    hooks.PostToWindow = [this](std::function<void()> task) {
      std::lock_guard lock(FLock);
      FWindowTasks.push_back(std::move(task));
      FWake.notify_all();
    };
    hooks.StopTunnel = [this] { Events.push_back("stop tunnel"); };
    hooks.StopServer = [this] { Events.push_back("stop server"); };
    hooks.ServiceInstalled = [this] { return FServiceInstalled; };
    hooks.ExitApplication = [this] { Events.push_back("exit"); };
    hooks.LaunchUpdater = [this](const std::filesystem::path& updater, bool elevated,
                                 std::string& error) {
      Events.push_back(std::string("launch ") + (elevated ? "elevated " : "") +
                       updater.filename().string());
      // Filled in even when the launch works; the text matters only when the hook returns false.
      error = "refused";
      return FLaunchWorks;
    };
    return std::make_unique<TUpdateDriver>(settings, FUi, hooks);
  }

  // Runs what the check posted to the window's thread, as the message loop would.
  void RunWindowTask() {
    // Waits up to 30 seconds for one task. On a timeout the assertion leaves this function, so
    // front() is not called on an empty queue.
    std::unique_lock lock(FLock);
    ASSERT_TRUE(
        FWake.wait_for(lock, std::chrono::seconds(30), [this] { return !FWindowTasks.empty(); }));
    auto task = std::move(FWindowTasks.front());
    FWindowTasks.pop_front();
    // Released before the task runs, because a task that posts another one would lock FLock again
    // on the same thread and deadlock.
    lock.unlock();
    task();
  }

  // One whole check, from the call to the posted outcome. The driver has to count as idle once
  // that task has run.
  void Check(TUpdateDriver& driver, bool manual) {
    driver.CheckForUpdates(manual);
    RunWindowTask();
    EXPECT_FALSE(driver.IsChecking());
  }

  // True if either file is present, so a manifest left behind without its executable is noticed
  // too.
  bool Downloaded() const {
    return FileExists(FDir / update::kDownloadName) ||
           FileExists(FDir / update::kDownloadManifestName);
  }

  test::TTestCertificates FCerts;
  test::TTempDir FDir;
  std::unique_ptr<TUpdateSite> FSite;
  TRecordingUi FUi;
  std::vector<std::string> Events;
  bool FServiceInstalled = false;
  bool FLaunchWorks = true;
  std::mutex FLock;
  std::condition_variable FWake;
  std::deque<std::function<void()>> FWindowTasks;  // guarded by FLock
};

TEST_F(UpdateDriverTest, ANewerSignedBuildIsDownloadedAndTheUpdaterTakesOver) {
  FSite->Publish("1.1.5.0", kPayload, kPayload);
  // With a service installed the launch is expected as "launch elevated"; the test with a failing
  // launch leaves this false and expects a plain "launch".
  FServiceInstalled = true;
  auto driver = Driver();
  Check(*driver, false);
  EXPECT_EQ(ReadFileBytes(FDir / update::kDownloadName), kPayload);
  const auto manifest = ReadFileBytes(FDir / update::kDownloadManifestName);
  ASSERT_TRUE(manifest);
  EXPECT_NE(manifest->find("version=1.1.5.0"), std::string::npos);
  // The updater starts before the server stops, elevated because the service must be stopped.
  EXPECT_EQ(Events, (std::vector<std::string>{"stop tunnel", "launch elevated VarendaUpdater.exe",
                                              "stop server", "exit"}));
  EXPECT_NE(FUi.Last().find("1.1.5.0"), std::string::npos);
  ASSERT_TRUE(driver->LastAttempt());
}

TEST_F(UpdateDriverTest, NothingIsWrittenOrStartedUnlessEveryCheckHolds) {
  const struct {
    const char* Name;
    std::string Version, Announced, Served;
    bool Manual;
    const char* Balloon;  // the last balloon's start; "" for none
  } cases[] = {
      {"the same version", "1.1.4.0", kPayload, kPayload, true, "لا توجد تحديثات"},
      {"an older version", "1.0.9.0", kPayload, kPayload, true, "لا توجد تحديثات"},
      {"an older version, automatic check", "1.0.9.0", kPayload, kPayload, false, ""},
      {"a file that is not the announced one", "1.1.5.0", kPayload, kPayload + "x", true,
       "خطأ في التحديث"},
      {"a file changed on the way, same size", "1.1.5.0", kPayload,
       "MZ" + kPayload.substr(2, kPayload.size() - 3) + "!", true, "خطأ في التحديث"},
      {"a failed automatic check says nothing", "1.1.5.0", kPayload, kPayload + "x", false, ""},
  };
  // All cases share one folder, and Events is not cleared between them, so anything a case leaves
  // behind fails the cases after it as well.
  for (const auto& c : cases) {
    FSite->Publish(c.Version, c.Announced, c.Served);
    FUi.Balloons.clear();
    auto driver = Driver();
    Check(*driver, c.Manual);
    EXPECT_FALSE(Downloaded()) << c.Name;
    EXPECT_TRUE(Events.empty()) << c.Name;
    EXPECT_EQ(FUi.Last().substr(0, std::string(c.Balloon).size()), c.Balloon)
        << c.Name << ": " << FUi.Last();
  }
}

TEST_F(UpdateDriverTest, UpdateServersThatCannotBeTrustedAreRefused) {
  FSite->Publish("1.1.5.0", kPayload, kPayload);
  // Its manifest and file are as good as the first site's. Only the certificate pair differs, and
  // the driver is given ca.pem to check it against.
  TUpdateSite untrusted(FCerts.File("self.pem"), FCerts.File("self.key"));
  untrusted.Publish("1.1.5.0", kPayload, kPayload);
  for (const std::string& address : {std::string("http://127.0.0.1:1/download/update.inf"),
                                     untrusted.Address("/download/update.inf")}) {
    FUi.Balloons.clear();
    auto driver = Driver(address);
    Check(*driver, true);
    EXPECT_FALSE(Downloaded()) << address;
    EXPECT_TRUE(Events.empty()) << address;
    // rfind with position 0 matches only at the very start, so the balloon must open with the
    // error title.
    EXPECT_EQ(FUi.Last().rfind("خطأ في التحديث", 0), 0u) << address << ": " << FUi.Last();
  }
}

TEST_F(UpdateDriverTest, AnUpdaterThatCannotStartLeavesTheServerRunning) {
  FSite->Publish("1.1.5.0", kPayload, kPayload);
  FLaunchWorks = false;
  auto driver = Driver();
  Check(*driver, false);
  // The list ends at the launch: neither "stop server" nor "exit" may follow a failed one, or the
  // user would be left with no server running.
  EXPECT_EQ(Events, (std::vector<std::string>{"stop tunnel", "launch VarendaUpdater.exe"}));
  EXPECT_NE(FUi.Last().find("refused"), std::string::npos) << FUi.Last();
}

TEST_F(UpdateDriverTest, AManualCheckDuringAnotherStartsNothing) {
  FSite->Publish("1.1.4.0", kPayload, kPayload);
  std::promise<void> release;
  FSite->Hold(release.get_future().share());
  auto driver = Driver();
  driver->CheckForUpdates(false);
  // Until the request has arrived, the first check has not provably reached the server.
  while (FSite->ManifestRequests() == 0)
    std::this_thread::sleep_for(std::chrono::milliseconds(2));
  driver->CheckForUpdates(true);
  // Read before any window task has run, so this balloon must be shown by the call itself.
  EXPECT_EQ(FUi.Last(), "تحديثات: عملية التحقق من التحديثات جارية بالفعل، يرجى الانتظار...");
  // Must come before RunWindowTask, which would otherwise wait for a task the held check cannot
  // post.
  release.set_value();
  RunWindowTask();
  EXPECT_EQ(FSite->ManifestRequests(), 1);
  EXPECT_FALSE(driver->IsChecking());
}

}  // namespace
}  // namespace varenda::app
