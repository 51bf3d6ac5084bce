#pragma once
// Reads a ZIP archive held in memory (the browser extension embedded in the executable), so
// that installing it needs no temporary file. Stored and deflated entries only, which is what
// every ZIP writer produces by default.

#include <string>
#include <string_view>
#include <vector>

namespace varenda::system {

struct TZipEntry {
  std::string Name;  // as stored, with "/" between folders
  bool IsFolder = false;
  std::string Bytes;  // the uncompressed content, checked against its CRC-32
};

// Every entry of the archive, in the order of its central directory. Throws std::runtime_error
// with a short reason for an archive that is damaged, uses another compression method, holds
// more than maxBytes once uncompressed, or names an entry that would land outside the folder it
// is extracted into (an absolute path, a drive, or a ".." part).
std::vector<TZipEntry> ReadZip(std::string_view archive, size_t maxBytes = 64u << 20);

}  // namespace varenda::system
