/*
 * Does the file operations with Win32 calls on native wide paths, converting to UTF-8 only for
 * error text. Durability rests on SyncFile and on the write-through rename in MoveFileOver, which
 * is why SyncDirectory is empty.
 */
#include <windows.h>

#include "platform/files.h"
#include "platform/windows_text.h"

namespace varenda::platform {

bool MoveFileOver(const std::filesystem::path& source, const std::filesystem::path& target,
                  std::string& error) {
  // Write-through so that a power cut after the call cannot leave the old name pointing nowhere.
  if (!MoveFileExW(source.c_str(), target.c_str(),
                   MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH)) {
    error = "Cannot replace " + Utf8FromWide(target.native()) + ": " + LastErrorText();
    return false;
  }
  return true;
}

bool SyncFile(const std::filesystem::path& path) {
  // FlushFileBuffers needs write access, though nothing is written here, so a read-only file gives
  // false. OPEN_EXISTING keeps a missing file from being created.
  const HANDLE file = CreateFileW(path.c_str(), GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE,
                                  nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
  if (file == INVALID_HANDLE_VALUE)
    return false;
  const bool flushed = FlushFileBuffers(file) != 0;
  CloseHandle(file);
  return flushed;
}

void SyncDirectory(const std::filesystem::path&) {}

std::filesystem::path ExecutableDir() {
  std::wstring buffer(MAX_PATH, L'\0');
  for (;;) {
    const DWORD length =
        GetModuleFileNameW(nullptr, buffer.data(), static_cast<DWORD>(buffer.size()));
    if (length == 0)
      return std::filesystem::current_path();
    // A path that does not fit is cut off and the length equals the buffer's size, so only a
    // smaller length is a whole path. Otherwise the buffer doubles, from 260 to 520 characters and
    // so on.
    if (length < buffer.size()) {
      buffer.resize(length);
      return std::filesystem::path(buffer).parent_path();
    }
    buffer.resize(buffer.size() * 2);
  }
}

unsigned long long FileIdentity(const std::filesystem::path& path) {
  // Asking only for attributes and sharing everything, deletion included, avoids disturbing others
  // who have the file open. The backup flag is what lets a folder be opened as well.
  const HANDLE file = CreateFileW(path.c_str(), FILE_READ_ATTRIBUTES,
                                  FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                                  OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, nullptr);
  if (file == INVALID_HANDLE_VALUE)
    return 0;
  BY_HANDLE_FILE_INFORMATION info{};
  const BOOL ok = GetFileInformationByHandle(file, &info);
  CloseHandle(file);
  if (!ok)
    return 0;
  const unsigned long long index =
      (static_cast<unsigned long long>(info.nFileIndexHigh) << 32) | info.nFileIndexLow;
  // A file index is unique only within its volume, so the volume's serial number is mixed in.
  return index ^ (static_cast<unsigned long long>(info.dwVolumeSerialNumber) << 40);
}

}  // namespace varenda::platform
