#include "platform/files.h"

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <system_error>

namespace varenda::platform {

bool ReplaceFile(const std::filesystem::path& source, const std::filesystem::path& target,
                 std::string& error) {
  if (std::rename(source.c_str(), target.c_str()) != 0) {
    error = "Cannot replace " + target.string() + ": " + std::strerror(errno);
    return false;
  }
  return true;
}

std::filesystem::path ExecutableDir() {
  std::error_code ec;
  const auto exe = std::filesystem::read_symlink("/proc/self/exe", ec);
  if (ec) return std::filesystem::current_path(ec);
  return exe.parent_path();
}

}  // namespace varenda::platform
