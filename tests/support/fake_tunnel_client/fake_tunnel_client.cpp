// A stand-in for Cloudflare's tunnel client: it prints what the real one prints in the scenario
// named by FAKE_TUNNEL_SCENARIO and records how it was started.
//
//   quick              the quick-tunnel banner with its address, then silence until killed
//   registered         a named tunnel's "Registered tunnel connection" line, then silence
//   invalid-token      the error of a refused token, then exit code 1 (as the real client does)
//   silent             nothing until killed
//   exit-after-output  a few lines, then exit code 1
//
// FAKE_TUNNEL_DELAY_MS waits that long before the output. FAKE_TUNNEL_RECORD names a file to
// which each run appends one block: "start pid=<id>", one "arg <argument>" line per argument,
// "token <TUNNEL_TOKEN or <unset>>", "stdin_bytes <bytes read from standard input>",
// "open_fds <descriptors from 3 up that are open>" (POSIX only), "end".
// Silence ends by itself after two minutes, so that a crashed test leaves no client behind.

#ifdef _WIN32
#include <process.h>
#else
#include <fcntl.h>
#include <unistd.h>
#endif

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <iostream>
#include <sstream>
#include <string>
#include <string_view>
#include <thread>

#include "fake_tunnel_script.h"

namespace {

namespace script = varenda::test::fake_tunnel;

long long ProcessId() {
#ifdef _WIN32
  return _getpid();
#else
  return getpid();
#endif
}

std::string OpenDescriptors() {
#ifdef _WIN32
  return "?";
#else
  std::string open;
  for (int fd = 3; fd < 1024; ++fd) {
    if (fcntl(fd, F_GETFD) != -1)
      open += (open.empty() ? "" : " ") + std::to_string(fd);
  }
  return open;
#endif
}

std::string Variable(const char* name, const char* absent) {
  const char* value = std::getenv(name);
  return value != nullptr ? value : absent;
}

void Record(int argc, char** argv) {
  // Looked at before anything here opens a file of its own.
  const std::string descriptors = OpenDescriptors();
  size_t stdinBytes = 0;
  char buffer[512];
  while (const size_t count = std::fread(buffer, 1, sizeof buffer, stdin))
    stdinBytes += count;

  const std::string path = Variable("FAKE_TUNNEL_RECORD", "");
  if (path.empty())
    return;
  std::ostringstream block;
  block << "start pid=" << ProcessId() << "\n";
  for (int i = 1; i < argc; ++i)
    block << "arg " << argv[i] << "\n";
  block << "token " << Variable("TUNNEL_TOKEN", "<unset>") << "\n";
  block << "stdin_bytes " << stdinBytes << "\n";
  block << "open_fds " << descriptors << "\n";
  block << "end\n";
  // One write, so that the blocks of two clients started together do not mix.
  std::ofstream(path, std::ios::binary | std::ios::app) << block.str() << std::flush;
}

void Print(std::string_view lines) {
  size_t start = 0;
  while (start < lines.size()) {
    const size_t end = lines.find('\n', start);
    const size_t stop = end == std::string_view::npos ? lines.size() : end + 1;
    std::fwrite(lines.data() + start, 1, stop - start, stdout);
    std::fflush(stdout);
    start = stop;
  }
}

void StaySilent() {
  std::this_thread::sleep_for(std::chrono::minutes(2));
}

}  // namespace

int main(int argc, char** argv) {
  Record(argc, argv);
  const std::string delay = Variable("FAKE_TUNNEL_DELAY_MS", "0");
  std::this_thread::sleep_for(std::chrono::milliseconds(std::atoi(delay.c_str())));

  const std::string scenario = Variable("FAKE_TUNNEL_SCENARIO", "silent");
  if (scenario == "quick") {
    Print(script::kQuickOutput);
  } else if (scenario == "registered") {
    Print(script::kRegisteredOutput);
  } else if (scenario == "invalid-token") {
    Print(script::kInvalidTokenOutput);
    return 1;
  } else if (scenario == "exit-after-output") {
    Print(std::string(script::kExitLine1) + "\n" + std::string(script::kExitLine2) + "\n");
    return 1;
  } else if (scenario != "silent") {
    std::fprintf(stderr, "unknown scenario %s\n", scenario.c_str());
    return 2;
  }
  StaySilent();
  return 0;
}
