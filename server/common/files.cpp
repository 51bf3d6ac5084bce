/*
 * Reads whole files, replaces them by way of a temporary file and sets damaged ones aside under a
 * dated name. WriteUtf8BomFile only adds the mark and leaves the rest to WriteFileAtomic. Failures
 * come back as nullopt, as false with a message, or as an empty path.
 */
#include "common/files.h"

#include <atomic>
#include <cstdio>
#include <fstream>
#include <sstream>
#include <system_error>

#include "common/datetime.h"
#include "common/text.h"
#include "platform/files.h"

namespace varenda {
namespace fs = std::filesystem;

std::optional<std::string> ReadFileBytes(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  if (!in) return std::nullopt;
  std::ostringstream buffer;
  // For an empty file this sets the fail bit on buffer, not on in, so the result is an empty
  // string rather than nullopt.
  buffer << in.rdbuf();
  if (in.bad()) return std::nullopt;
  return std::move(buffer).str();
}

bool WriteFileAtomic(const fs::path& path, std::string_view bytes, std::string& error) {
  static std::atomic<unsigned> counter{0};
  fs::path temp = path;
  // The counter gives threads of this process separate temporary names, and the same folder keeps
  // the move a plain rename.
  temp += ".tmp" + std::to_string(counter.fetch_add(1));
  {
    // The stream lives only in this block, so the file is closed before it is synced and moved.
    std::ofstream out(temp, std::ios::binary | std::ios::trunc);
    if (!out) {
      error = "Cannot create file " + PathToUtf8(temp);
      return false;
    }
    out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
    // Buffered bytes may fail only when flushed, and the destructor would not report it.
    out.flush();
    if (!out) {
      error = "Cannot write file " + PathToUtf8(temp);
      std::error_code ignored;
      fs::remove(temp, ignored);
      return false;
    }
  }
  // The data reaches the disk before the name moves to it, and the move reaches it after:
  // a power cut leaves either the old file or the new one, never a name on an empty file.
  if (!platform::SyncFile(temp)) {
    error = "Cannot write file " + PathToUtf8(temp) + " to the disk";
    std::error_code ignored;
    fs::remove(temp, ignored);
    return false;
  }
  if (!platform::MoveFileOver(temp, path, error)) {
    std::error_code ignored;
    fs::remove(temp, ignored);
    return false;
  }
  platform::SyncDirectory(path.parent_path());
  return true;
}

bool WriteUtf8BomFile(const fs::path& path, std::string_view text, std::string& error) {
  std::string bytes(kUtf8Bom);
  bytes += text;
  return WriteFileAtomic(path, bytes, error);
}

bool FileExists(const fs::path& path) {
  // With an error code, a path that cannot be examined counts as absent instead of throwing.
  std::error_code ec;
  return fs::is_regular_file(path, ec);
}

bool DirectoryExists(const fs::path& path) {
  std::error_code ec;
  return fs::is_directory(path, ec);
}

namespace {

fs::path AsidePath(const fs::path& path) {
  const TDateTime now = TDateTime::Now();
  char stamp[32];
  std::snprintf(stamp, sizeof stamp, ".bad-%04d%02d%02d-%02d%02d%02d", now.Year(), now.Month(),
                now.Day(), now.Hour(), now.Minute(), now.Second());
  fs::path target = path;
  // Appended after the extension: data.json becomes data.json.bad-20240305-083000.
  target += stamp;
  return target;
}

}  // namespace

fs::path MoveAside(const fs::path& path) {
  const fs::path target = AsidePath(path);
  std::error_code ec;
  fs::rename(path, target, ec);
  return ec ? fs::path() : target;
}

fs::path CopyAside(const fs::path& path) {
  const fs::path target = AsidePath(path);
  std::error_code ec;
  fs::copy_file(path, target, fs::copy_options::overwrite_existing, ec);
  return ec ? fs::path() : target;
}

fs::path PathFromUtf8(std::string_view text) {
  // char8_t marks the bytes as UTF-8; plain char would be read in the system code page on Windows.
  return fs::path(std::u8string(reinterpret_cast<const char8_t*>(text.data()), text.size()));
}

std::string PathToUtf8(const fs::path& path) {
  const std::u8string u8 = path.u8string();
  return std::string(reinterpret_cast<const char*>(u8.data()), u8.size());
}

}  // namespace varenda
