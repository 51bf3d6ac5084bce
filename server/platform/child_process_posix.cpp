#include <errno.h>
#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <cstring>
#include <thread>

#include "platform/child_process.h"
#include "platform/files.h"

extern char** environ;

namespace varenda::platform {
namespace {

constexpr auto kTerminateWait = std::chrono::milliseconds(1500);

void CloseDescriptor(int& fd) {
  if (fd >= 0)
    close(fd);
  fd = -1;
}

// Moves a descriptor above the three standard ones, so that placing the child's standard
// descriptors cannot overwrite it before it is copied.
bool MoveAboveStandard(int& fd) {
  if (fd > STDERR_FILENO)
    return true;
  const int moved = fcntl(fd, F_DUPFD_CLOEXEC, STDERR_FILENO + 1);
  if (moved < 0)
    return false;
  close(fd);
  fd = moved;
  return true;
}

// The server's environment with the given variables put in (replacing any of the same name).
std::vector<std::string> ChildEnvironment(
    const std::vector<std::pair<std::string, std::string>>& extra) {
  std::vector<std::string> entries;
  for (char** entry = environ; entry != nullptr && *entry != nullptr; ++entry) {
    const std::string_view text(*entry);
    bool replaced = false;
    for (const auto& [name, value] : extra) {
      if (text.size() > name.size() && text.compare(0, name.size(), name) == 0 &&
          text[name.size()] == '=') {
        replaced = true;
        break;
      }
    }
    if (!replaced)
      entries.emplace_back(text);
  }
  for (const auto& [name, value] : extra)
    entries.push_back(name + "=" + value);
  return entries;
}

class TSpawnActions {
 public:
  TSpawnActions() { FError = posix_spawn_file_actions_init(&FActions); }
  ~TSpawnActions() {
    if (FError == 0)
      posix_spawn_file_actions_destroy(&FActions);
  }
  TSpawnActions(const TSpawnActions&) = delete;
  TSpawnActions& operator=(const TSpawnActions&) = delete;

  // Records the first failure; later steps are skipped.
  void Add(int result) {
    if (FStatus == 0)
      FStatus = result;
  }
  int Status() const { return FError != 0 ? FError : FStatus; }
  posix_spawn_file_actions_t* Get() { return &FActions; }

 private:
  posix_spawn_file_actions_t FActions{};
  int FError = 0;
  int FStatus = 0;
};

class TSpawnAttributes {
 public:
  TSpawnAttributes() { FError = posix_spawnattr_init(&FAttributes); }
  ~TSpawnAttributes() {
    if (FError == 0)
      posix_spawnattr_destroy(&FAttributes);
  }
  TSpawnAttributes(const TSpawnAttributes&) = delete;
  TSpawnAttributes& operator=(const TSpawnAttributes&) = delete;

  // The child starts with no blocked signal and every signal at its default action: the
  // server's own signal mask and ignored signals (a broken pipe, for one) are not the helper's.
  int ResetSignals() {
    if (FError != 0)
      return FError;
    sigset_t none;
    sigemptyset(&none);
    sigset_t all;
    sigfillset(&all);
    sigdelset(&all, SIGKILL);
    sigdelset(&all, SIGSTOP);
    int result = posix_spawnattr_setsigmask(&FAttributes, &none);
    if (result == 0)
      result = posix_spawnattr_setsigdefault(&FAttributes, &all);
    if (result == 0)
      result =
          posix_spawnattr_setflags(&FAttributes, POSIX_SPAWN_SETSIGMASK | POSIX_SPAWN_SETSIGDEF);
    return result;
  }
  const posix_spawnattr_t* Get() const { return &FAttributes; }

 private:
  posix_spawnattr_t FAttributes{};
  int FError = 0;
};

}  // namespace

void TPipeReader::Close() {
  if (FHandle != kNone)
    close(static_cast<int>(FHandle));
  FHandle = kNone;
}

size_t TPipeReader::Read(char* buffer, size_t size) {
  if (FHandle == kNone || size == 0)
    return 0;
  for (;;) {
    const ssize_t count = read(static_cast<int>(FHandle), buffer, size);
    if (count >= 0)
      return static_cast<size_t>(count);
    if (errno != EINTR)
      return 0;
  }
}

TChildProcess::~TChildProcess() {
  Terminate();
}

bool TChildProcess::Start(const TChildStart& start, TChildStartFailure& failure) {
  failure = {};
  if (HasChild()) {
    failure.Code = EBUSY;
    return false;
  }
  int fds[2] = {-1, -1};
  if (pipe2(fds, O_CLOEXEC) != 0) {
    failure = {true, errno};
    return false;
  }
  int readEnd = fds[0];
  int writeEnd = fds[1];
  if (!MoveAboveStandard(readEnd) || !MoveAboveStandard(writeEnd)) {
    failure = {true, errno};
    CloseDescriptor(readEnd);
    CloseDescriptor(writeEnd);
    return false;
  }

  const std::string program = start.Program.string();
  const std::string folder = start.Program.parent_path().string();
  TSpawnActions actions;
  actions.Add(
      posix_spawn_file_actions_addopen(actions.Get(), STDIN_FILENO, "/dev/null", O_RDONLY, 0));
  actions.Add(posix_spawn_file_actions_adddup2(actions.Get(), writeEnd, STDOUT_FILENO));
  actions.Add(posix_spawn_file_actions_adddup2(actions.Get(), writeEnd, STDERR_FILENO));
  // Descriptors opened without close-on-exec (by a library, or by another thread between its
  // open and its fcntl) are closed as well.
  actions.Add(posix_spawn_file_actions_addclosefrom_np(actions.Get(), STDERR_FILENO + 1));
  if (!folder.empty())
    actions.Add(posix_spawn_file_actions_addchdir_np(actions.Get(), folder.c_str()));
  TSpawnAttributes attributes;
  int status = actions.Status();
  if (status == 0)
    status = attributes.ResetSignals();

  if (status == 0) {
    std::vector<std::string> arguments;
    arguments.reserve(start.Arguments.size() + 1);
    arguments.push_back(program);
    arguments.insert(arguments.end(), start.Arguments.begin(), start.Arguments.end());
    std::vector<char*> argv;
    for (std::string& argument : arguments)
      argv.push_back(argument.data());
    argv.push_back(nullptr);
    std::vector<std::string> environment = ChildEnvironment(start.Environment);
    std::vector<char*> envp;
    for (std::string& entry : environment)
      envp.push_back(entry.data());
    envp.push_back(nullptr);

    pid_t pid = 0;
    status = posix_spawn(&pid, program.c_str(), actions.Get(), attributes.Get(), argv.data(),
                         envp.data());
    if (status == 0) {
      FId = pid;
      FProcess = pid;
    }
  }
  CloseDescriptor(writeEnd);
  if (status != 0) {
    CloseDescriptor(readEnd);
    failure.Code = status;
    return false;
  }
  FOutput = TPipeReader(readEnd);
  return true;
}

bool TChildProcess::IsRunning() {
  if (!HasChild())
    return false;
  int status = 0;
  const pid_t result = waitpid(static_cast<pid_t>(FProcess), &status, WNOHANG);
  if (result == 0)
    return true;
  if (result < 0 && errno == EINTR)
    return true;
  // Ended and reaped (or no longer ours to wait for).
  Release();
  return false;
}

void TChildProcess::Terminate() {
  if (!HasChild())
    return;
  const pid_t pid = static_cast<pid_t>(FProcess);
  kill(pid, SIGKILL);
  const auto deadline = std::chrono::steady_clock::now() + kTerminateWait;
  for (;;) {
    int status = 0;
    const pid_t result = waitpid(pid, &status, WNOHANG);
    if (result != 0 && !(result < 0 && errno == EINTR))
      break;
    if (std::chrono::steady_clock::now() >= deadline) {
      // A child that a kill does not end at once is stuck in the kernel; it is reaped when it
      // gets out, so that it never stays a zombie.
      std::thread([pid] {
        int ignored = 0;
        while (waitpid(pid, &ignored, 0) < 0 && errno == EINTR) {
        }
      }).detach();
      break;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(2));
  }
  Release();
}

void TChildProcess::Release() {
  FProcess = -1;
}

std::string ProgramFileName(std::string_view baseName) {
  return std::string(baseName);
}

std::filesystem::path FindProgram(std::string_view baseName) {
  const std::string name = ProgramFileName(baseName);
  const std::filesystem::path beside = ExecutableDir() / name;
  std::error_code ec;
  if (std::filesystem::is_regular_file(beside, ec))
    return beside;
  const char* searchPath = std::getenv("PATH");
  std::string_view folders = searchPath != nullptr ? searchPath : "";
  while (!folders.empty()) {
    const size_t colon = folders.find(':');
    const std::string_view folder = folders.substr(0, colon);
    folders = colon == std::string_view::npos ? std::string_view() : folders.substr(colon + 1);
    // An empty entry or a relative one would make the program depend on the current folder.
    if (folder.empty() || folder.front() != '/')
      continue;
    const std::filesystem::path candidate = std::filesystem::path(folder) / name;
    if (std::filesystem::is_regular_file(candidate, ec) && access(candidate.c_str(), X_OK) == 0)
      return candidate;
  }
  return beside;
}

}  // namespace varenda::platform
