#include "platform/child_process.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <optional>
#include <string>
#include <system_error>
#include <thread>

#include "platform/files.h"
#include "support/file_utils.h"
#include "support/temp_dir.h"

namespace varenda::platform {
namespace {

namespace fs = std::filesystem;

// A shell script in the test's folder, executable.
fs::path Script(const test::TTempDir& dir, const std::string& name, const std::string& body) {
  const fs::path path = dir / name;
  test::WriteText(path, "#!/bin/sh\n" + body + "\n");
  fs::permissions(path, fs::perms::owner_all);
  return path;
}

std::string ReadAll(TPipeReader& reader) {
  std::string text;
  char buffer[64];
  while (const size_t count = reader.Read(buffer, sizeof buffer))
    text.append(buffer, count);
  return text;
}

// Runs the program to the end of its output.
std::string Output(const TChildStart& start) {
  TChildProcess child;
  TChildStartFailure failure;
  EXPECT_TRUE(child.Start(start, failure)) << failure.Code;
  TPipeReader output = child.TakeOutput();
  return ReadAll(output);
}

// A process that has ended and been waited for has no entry left; a zombie still has one.
bool ProcessEntryExists(long long id) {
  return fs::exists("/proc/" + std::to_string(id));
}

// Sets an environment variable for one test and puts the old value back.
class TEnvOverride {
 public:
  TEnvOverride(const char* name, const char* value) : FName(name) {
    if (const char* old = std::getenv(name))
      FOld = old;
    setenv(name, value, 1);
  }
  ~TEnvOverride() {
    if (FOld)
      setenv(FName.c_str(), FOld->c_str(), 1);
    else
      unsetenv(FName.c_str());
  }

 private:
  std::string FName;
  std::optional<std::string> FOld;
};

TEST(ChildProcess, ReadsOutputAndErrorsOnOnePipeAndGetsArgumentsAsGiven) {
  test::TTempDir dir;
  const fs::path program =
      Script(dir, "show.sh", "printf '%s\\n' \"$@\"\necho to-errors >&2\necho after");
  EXPECT_EQ(Output({program, {"a b", "", "quo\"te", "عربي", "$HOME"}, {}}),
            "a b\n\nquo\"te\nعربي\n$HOME\nto-errors\nafter\n");
}

TEST(ChildProcess, RunsInTheProgramsFolderWithTheEnvironmentAdded) {
  test::TTempDir dir;
  TEnvOverride replaced("VARENDA_CHILD_REPLACED", "old");
  TEnvOverride kept("VARENDA_CHILD_KEPT", "kept");
  const fs::path program =
      Script(dir, "env.sh",
             "pwd\necho \"$VARENDA_CHILD_ADDED $VARENDA_CHILD_REPLACED "
             "$VARENDA_CHILD_KEPT\"\nenv | grep -c '^VARENDA_CHILD_REPLACED='");
  EXPECT_EQ(
      Output({program, {}, {{"VARENDA_CHILD_ADDED", "added"}, {"VARENDA_CHILD_REPLACED", "new"}}}),
      fs::canonical(dir.Path()).string() + "\nadded new kept\n1\n");
}

TEST(ChildProcess, InputIsTheNullDeviceNotTheServers) {
  test::TTempDir dir;
  test::WriteText(dir / "typed.txt", "typed at the console");
  // The test's own standard input has something to read; the child must not see it.
  ASSERT_NE(std::freopen((dir / "typed.txt").c_str(), "r", stdin), nullptr);
  const fs::path program = Script(dir, "count.sh", "wc -c");
  const std::string output = Output({program, {}, {}});
  std::freopen("/dev/null", "r", stdin);
  EXPECT_EQ(output, "0\n");
}

TEST(ChildProcess, InheritsNoOtherDescriptor) {
  test::TTempDir dir;
  const fs::path marker = dir / "server-file.txt";
  test::WriteText(marker, "x");
  // Opened without close-on-exec, as some libraries do.
  std::FILE* open = std::fopen(marker.c_str(), "r");
  ASSERT_NE(open, nullptr);
  // The shell's descriptors, listed by a separate ls so that the listing opens none of them (and
  // the commands given on the command line, as a script file would take one).
  const std::string output = Output({"/bin/sh", {"-c", "ls /proc/$$/fd; true"}, {}});
  std::fclose(open);
  EXPECT_EQ(output, "0\n1\n2\n");
}

TEST(ChildProcess, StartFailureGivesTheSystemErrorNumber) {
  test::TTempDir dir;
  test::WriteText(dir / "not-a-program", "data");
  struct TCase {
    fs::path Program;
    std::errc Expected;
  } cases[] = {{dir / "missing", std::errc::no_such_file_or_directory},
               {dir / "not-a-program", std::errc::permission_denied}};
  for (const TCase& c : cases) {
    TChildProcess child;
    TChildStartFailure failure;
    EXPECT_FALSE(child.Start({c.Program, {}, {}}, failure)) << c.Program;
    EXPECT_FALSE(failure.AtPipe);
    EXPECT_EQ(failure.Code, static_cast<int>(c.Expected)) << c.Program;
    EXPECT_FALSE(child.HasChild());
    EXPECT_FALSE(child.TakeOutput().IsOpen());
  }
}

TEST(ChildProcess, TerminateKillsWaitsAndEndsTheOutput) {
  test::TTempDir dir;
  const fs::path program = Script(dir, "wait.sh", "echo ready\nexec sleep 60");
  TChildProcess child;
  TChildStartFailure failure;
  ASSERT_TRUE(child.Start({program, {}, {}}, failure));
  TPipeReader output = child.TakeOutput();
  EXPECT_FALSE(child.TakeOutput().IsOpen());
  char buffer[16];
  ASSERT_EQ(std::string(buffer, output.Read(buffer, sizeof buffer)), "ready\n");
  EXPECT_TRUE(child.IsRunning());
  const long long id = child.Id();

  child.Terminate();
  EXPECT_FALSE(child.HasChild());
  EXPECT_FALSE(child.IsRunning());
  EXPECT_FALSE(ProcessEntryExists(id));
  EXPECT_EQ(output.Read(buffer, sizeof buffer), 0u);
}

TEST(ChildProcess, AChildThatEndsIsNoticedAndWaitedFor) {
  test::TTempDir dir;
  const fs::path program = Script(dir, "end.sh", "echo bye\nexit 3");
  TChildProcess child;
  TChildStartFailure failure;
  ASSERT_TRUE(child.Start({program, {}, {}}, failure));
  TPipeReader output = child.TakeOutput();
  EXPECT_EQ(ReadAll(output), "bye\n");
  // The output ends as the child exits; the exit itself completes a moment later.
  for (int i = 0; i < 2500 && child.IsRunning(); ++i)
    std::this_thread::sleep_for(std::chrono::milliseconds(2));
  EXPECT_FALSE(child.IsRunning());
  EXPECT_FALSE(ProcessEntryExists(child.Id()));
}

TEST(ChildProcess, TheOutputOutlivesTheProcessObject) {
  test::TTempDir dir;
  const fs::path program = Script(dir, "wait.sh", "exec sleep 60");
  TPipeReader output;
  long long id = 0;
  {
    TChildProcess child;
    TChildStartFailure failure;
    ASSERT_TRUE(child.Start({program, {}, {}}, failure));
    output = child.TakeOutput();
    id = child.Id();
  }
  EXPECT_FALSE(ProcessEntryExists(id));
  EXPECT_EQ(ReadAll(output), "");
}

TEST(FindProgram, BesideTheExecutableThenOnTheSearchPath) {
  test::TTempDir dir;
  fs::create_directories(dir / "plain");
  fs::create_directories(dir / "runnable");
  const std::string name = "varenda-helper-for-test";
  test::WriteText(dir / "plain" / name, "data");
  Script(dir, "runnable/" + name, "true");

  EXPECT_EQ(ProgramFileName("helper"), "helper");
  {
    // A file that cannot run is passed over.
    TEnvOverride path("PATH",
                      ((dir / "plain").string() + ":" + (dir / "runnable").string()).c_str());
    EXPECT_EQ(FindProgram(name), dir / "runnable" / name);
  }
  TEnvOverride path("PATH", (dir / "plain").string().c_str());
  EXPECT_EQ(FindProgram(name), ExecutableDir() / name);
}

}  // namespace
}  // namespace varenda::platform
