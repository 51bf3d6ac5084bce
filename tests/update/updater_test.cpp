/*
 * Runs the updater on real files in a temporary folder, with a fake in place of services and
 * processes. Each test puts the old server and, if wanted, a download with its manifest in the
 * folder, calls Run, and then checks the result, the files left, the recorded calls and the log.
 * Versions and failed starts depend on what the server's executable holds at that moment, so
 * swapping files changes how the fake behaves.
 */
#include "update/updater.h"

#include <gtest/gtest.h>

#include "common/files.h"
#include "support/temp_dir.h"
#include "support/update_signing.h"

namespace varenda::update {
namespace {

const std::string kOld = "MZ the running build";
const std::string kNew = "MZ the new build, a little longer";

// The system as the updater sees it: versions by file content, a service, processes; every
// call recorded. A start "fails" when the executable holds the bytes set in BrokenBuild.
class TFakeSystem final : public platform::TUpdaterSystem {
 public:
  std::string FileVersion(const std::filesystem::path& exe) override {
    const auto bytes = ReadFileBytes(exe);
    return bytes && *bytes == kOld ? "1.1.4.0" : bytes ? "1.1.5.0" : "";
  }
  bool ServiceInstalled() override { return Service; }
  bool StopService(std::string&) override {
    Calls.push_back("stop service");
    return true;
  }
  bool StartService(std::string& error) override {
    Calls.push_back("start service");
    return Starts(error);
  }
  bool EndProcesses(const std::filesystem::path& exe, int, std::string&) override {
    Calls.push_back("end " + exe.filename().string());
    return true;
  }
  // A settle time above zero asks to watch the program after its start, and only then can a broken
  // build be reported. With zero the start counts as good; in the service tests it is StartService
  // that notices the failure.
  bool StartProgram(const std::filesystem::path& exe, int settleMs, std::string& error) override {
    Calls.push_back("start " + exe.filename().string() + (settleMs > 0 ? " watched" : ""));
    return settleMs == 0 || Starts(error);
  }

  bool Service = false;
  // No test executable holds "-", so starts succeed unless a test sets this.
  std::string BrokenBuild = "-";
  std::string Target;
  std::vector<std::string> Calls;

 private:
  // Reads Target anew at each start. With BrokenBuild set to kNew, the new build fails, and once
  // kOld is back in place the next start succeeds.
  bool Starts(std::string& error) {
    if (ReadFileBytes(Target) != BrokenBuild)
      return true;
    error = "ended at once";
    return false;
  }
};

class UpdaterTest : public ::testing::Test {
 protected:
  // Also called by hand in the rollback test, to put the old build back between rounds.
  void SetUp() override {
    Put(kServerExeName, kOld);
    FSystem.Target = (FDir / kServerExeName).string();
  }
  void Put(const char* name, const std::string& bytes) {
    std::string error;
    ASSERT_TRUE(WriteFileAtomic(FDir / name, bytes, error)) << error;
  }
  // Writes both files under the names the updater looks for; the manifest need not fit the bytes,
  // which is how the refusal cases are made.
  void Download(const std::string& bytes, const std::string& manifest) {
    Put(kDownloadName, bytes);
    Put(kDownloadManifestName, manifest);
  }
  std::string Signed(const std::string& version, const std::string& announced) {
    return test::SignedManifest(
        test::ManifestBody(version, "https://u.example/new.exe", announced));
  }
  TUpdateResult Run() {
    return RunUpdater({FDir.Path(), test::TestUpdatePublicKey(), 10, 10}, FSystem);
  }
  // A missing file reads as "(none)", which keeps it distinct from an empty one.
  std::string Read(const char* name) { return ReadFileBytes(FDir / name).value_or("(none)"); }
  std::string Log() { return Read(kUpdaterLogName); }

  test::TTempDir FDir;
  TFakeSystem FSystem;
};

TEST_F(UpdaterTest, AVerifiedBuildReplacesTheServerAndThePreviousIsKept) {
  Download(kNew, Signed("1.1.5.0", kNew));
  EXPECT_EQ(Run(), TUpdateResult::Replaced) << Log();
  EXPECT_EQ(Read(kServerExeName), kNew);
  EXPECT_EQ(Read(kPreviousExeName), kOld);
  EXPECT_FALSE(FileExists(FDir / kDownloadName));
  EXPECT_FALSE(FileExists(FDir / kDownloadManifestName));
  // No service is installed, so no service calls appear, and the start is watched because a
  // rollback depends on its outcome.
  EXPECT_EQ(FSystem.Calls,
            (std::vector<std::string>{"end VarendaServer.exe", "start VarendaServer.exe watched"}));
  EXPECT_NE(Log().find("verified version 1.1.5.0"), std::string::npos) << Log();
}

TEST_F(UpdaterTest, ARefusedDownloadLeavesTheServerAsItWasAndRestartsIt) {
  std::string otherSigned = Signed("1.1.5.0", kNew);
  // Picks whichever of 'A' and 'B' is not there already, so the character is sure to change while
  // remaining a valid Base64 one.
  otherSigned[otherSigned.size() - 10] = otherSigned[otherSigned.size() - 10] == 'A' ? 'B' : 'A';
  // The wrong hash is made by replacing the last byte of kNew with "!", which keeps the size; the
  // wrong size by adding a byte. Each row also names the text the log must hold, so a refusal for
  // another reason does not pass unnoticed.
  const struct {
    const char* Name;
    std::string Manifest;
    const char* Logged;
  } cases[] = {
      {"a wrong signature", otherSigned, "توقيع"},
      {"a wrong hash", Signed("1.1.5.0", kNew.substr(0, kNew.size() - 1) + "!"), "بصمة"},
      {"a wrong size", Signed("1.1.5.0", kNew + "!"), "حجم"},
      {"an older version", Signed("1.1.3.0", kNew), "is not newer"},
      {"the same version", Signed("1.1.4.0", kNew), "is not newer"},
      {"no manifest", "", "refused"},
  };
  for (const auto& c : cases) {
    Download(kNew, c.Manifest);
    // Download has just written an empty manifest file; removing it makes the case one of a
    // missing manifest.
    if (c.Manifest.empty())
      std::filesystem::remove(FDir / kDownloadManifestName);
    FSystem.Calls.clear();
    EXPECT_EQ(Run(), TUpdateResult::Refused) << c.Name;
    EXPECT_EQ(Read(kServerExeName), kOld) << c.Name;
    EXPECT_FALSE(FileExists(FDir / kPreviousExeName)) << c.Name;
    EXPECT_FALSE(FileExists(FDir / kDownloadName)) << c.Name;
    // Even after a refusal the last call must start the server, since the updater has ended it by
    // then.
    EXPECT_EQ(FSystem.Calls.back(), "start VarendaServer.exe watched") << c.Name;
    EXPECT_NE(Log().find(c.Logged), std::string::npos) << c.Name << "\n" << Log();
  }
}

TEST_F(UpdaterTest, WithNoDownloadTheServerIsOnlyRestarted) {
  FSystem.Service = true;
  EXPECT_EQ(Run(), TUpdateResult::NothingToDo);
  EXPECT_EQ(Read(kServerExeName), kOld);
  // The service is stopped before the processes are ended and started before the program. The
  // program's own start is not watched here.
  EXPECT_EQ(FSystem.Calls, (std::vector<std::string>{"stop service", "end VarendaServer.exe",
                                                     "start service", "start VarendaServer.exe"}));
}

TEST_F(UpdaterTest, ABuildThatDoesNotStartIsReplacedByThePreviousOne) {
  for (const bool service : {false, true}) {
    // The folder is shared by both rounds, so the old build is put back and the kept previous one
    // removed before each.
    SetUp();
    std::filesystem::remove(FDir / kPreviousExeName);
    FSystem.Service = service;
    FSystem.BrokenBuild = kNew;
    FSystem.Calls.clear();
    Download(kNew, Signed("1.1.5.0", kNew));
    EXPECT_EQ(Run(), TUpdateResult::RolledBack) << Log();
    EXPECT_EQ(Read(kServerExeName), kOld) << service;
    // The last call is the start after the rollback. It is watched only without a service, where
    // the program's own start is what shows whether the build runs.
    EXPECT_EQ(FSystem.Calls.back(),
              service ? "start VarendaServer.exe" : "start VarendaServer.exe watched");
    EXPECT_NE(Log().find("putting the previous executable back"), std::string::npos);
  }
}

}  // namespace
}  // namespace varenda::update
