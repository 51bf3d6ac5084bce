/*
 * Wraps POSIX calls so that failures come back as values: false, zero or, for ExecutableDir, the
 * current folder. SyncDirectory is best effort and reports nothing.
 */
#include "platform/files.h"

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <system_error>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace varenda::platform {

bool MoveFileOver(const std::filesystem::path& source, const std::filesystem::path& target,
                 std::string& error) {
  // rename replaces the target in one step only within one file system; across two it fails, so
  // source must be on the same one as target.
  if (std::rename(source.c_str(), target.c_str()) != 0) {
    error = "Cannot replace " + target.string() + ": " + std::strerror(errno);
    return false;
  }
  return true;
}

bool SyncFile(const std::filesystem::path& path) {
  // A read-only descriptor is enough: fsync flushes the file's data whichever descriptor wrote it.
  const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return false;
  const bool synced = ::fsync(fd) == 0;
  ::close(fd);
  return synced;
}

void SyncDirectory(const std::filesystem::path& folder) {
  // An empty folder is what parent_path() gives for a bare file name, so it means the current one.
  const int fd = ::open(folder.empty() ? "." : folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (fd < 0) return;
  ::fsync(fd);
  ::close(fd);
}

std::filesystem::path ExecutableDir() {
  std::error_code ec;
  const auto exe = std::filesystem::read_symlink("/proc/self/exe", ec);
  if (ec) return std::filesystem::current_path(ec);
  return exe.parent_path();
}

unsigned long long FileIdentity(const std::filesystem::path& path) {
  struct stat info {};
  if (::stat(path.c_str(), &info) != 0) return 0;
  // Device and inode together: an inode number alone repeats across file systems.
  return (static_cast<unsigned long long>(info.st_dev) << 40) ^
         static_cast<unsigned long long>(info.st_ino);
}

}  // namespace varenda::platform
