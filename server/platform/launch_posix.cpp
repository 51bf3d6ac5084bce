#include <spawn.h>
#include <sys/wait.h>

#include <cstring>

#include "common/files.h"
#include "platform/launch.h"

extern char** environ;

namespace varenda::platform {

// Only Windows updates itself; here the program is simply started as a child, which is what the
// tests need.
bool LaunchProgram(const std::filesystem::path& program, const std::vector<std::string>& args, bool,
                   std::string& error) {
  std::vector<std::string> words{PathToUtf8(program)};
  words.insert(words.end(), args.begin(), args.end());
  std::vector<char*> argv;
  for (std::string& word : words)
    argv.push_back(word.data());
  argv.push_back(nullptr);
  pid_t pid = 0;
  const int failed = posix_spawn(&pid, argv[0], nullptr, nullptr, argv.data(), environ);
  if (failed != 0) {
    error = std::strerror(failed);
    return false;
  }
  return true;
}

}  // namespace varenda::platform
