#pragma once
// A helper program run as a hidden child of the server, whose console output the server reads.
// The child gets nothing of the server's but what it is given: standard input from the null
// device, standard output and standard error on one pipe, and no other inherited handle or
// descriptor (an open socket or database file of the server must not live on in a helper that
// outlasts it, nor a helper read what the server's own console types).
//
// Thread safety: a TChildProcess is used by one thread at a time (its owner guards it). The
// TPipeReader taken from it is independent of it and may be read on another thread.

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace varenda::platform {

// The read end of a child's output pipe. Whoever reads owns it; it is closed with the object.
class TPipeReader {
 public:
  TPipeReader() = default;
  ~TPipeReader();
  TPipeReader(TPipeReader&& other) noexcept;
  TPipeReader& operator=(TPipeReader&& other) noexcept;
  TPipeReader(const TPipeReader&) = delete;
  TPipeReader& operator=(const TPipeReader&) = delete;

  bool IsOpen() const { return FHandle != kNone; }
  // Blocks until output comes; the number of bytes read, or 0 once the output has ended (every
  // writer has closed or ended) or the read fails.
  size_t Read(char* buffer, size_t size);

 private:
  friend class TChildProcess;
  // A descriptor on POSIX, a HANDLE on Windows; -1 is invalid for both.
  static constexpr std::intptr_t kNone = -1;
  explicit TPipeReader(std::intptr_t handle) : FHandle(handle) {}
  void Close();

  std::intptr_t FHandle = kNone;
};

struct TChildStartFailure {
  bool AtPipe = false;  // the output pipe could not be made; otherwise the program did not start
  int Code = 0;         // the system's error number
};

struct TChildStart {
  std::filesystem::path Program;       // full path; the child runs in its folder
  std::vector<std::string> Arguments;  // UTF-8, without the program name
  // Added to the server's environment, replacing a variable of the same name.
  std::vector<std::pair<std::string, std::string>> Environment;
};

class TChildProcess {
 public:
  TChildProcess() = default;
  // Terminates a child still running.
  ~TChildProcess();
  TChildProcess(const TChildProcess&) = delete;
  TChildProcess& operator=(const TChildProcess&) = delete;

  // Starts the program. False, with what failed, when it cannot be started (then nothing is
  // left open). Only on an object that holds no child.
  bool Start(const TChildStart& start, TChildStartFailure& failure);
  // The read end of the output pipe, once; an empty reader after that.
  TPipeReader TakeOutput();

  bool HasChild() const;
  // False once the child has ended (it is then reaped and its handles closed).
  bool IsRunning();
  // Kills the child, waits for its end up to 1500 ms and forgets it.
  void Terminate();
  // The system's process id of the child, 0 when none was started.
  long long Id() const { return FId; }

 private:
  void Release();

  long long FId = 0;
  std::intptr_t FProcess = -1;  // the process id on POSIX, the process handle on Windows
  TPipeReader FOutput;
};

// The file name a program has on this system: "name.exe" on Windows, "name" elsewhere.
std::string ProgramFileName(std::string_view baseName);

// Where a helper program installed with the server is found: beside the executable; otherwise
// where the system finds programs named bare (Windows: the current folder; elsewhere: the
// folders of PATH). When found nowhere, the path beside the executable.
std::filesystem::path FindProgram(std::string_view baseName);

}  // namespace varenda::platform
