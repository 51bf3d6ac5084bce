#pragma once
// ZIP archives: read from memory (the browser extension embedded in the executable, so that
// installing it needs no temporary file), and written to or read from a file one entry at a time
// (the server's backups, which are too large to hold whole). Stored and deflated entries only,
// which is what every ZIP writer produces by default; no ZIP64, so an entry and the archive stay
// under 4 GiB.

#include <cstdint>
#include <filesystem>
#include <fstream>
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

// Writes a new archive entry by entry, each deflated. Nothing is valid until Finish returned
// true: the caller writes to a temporary name and renames it into place.
//
// Thread safety: none; one thread writes an archive.
class TZipWriter {
 public:
  explicit TZipWriter(const std::filesystem::path& file);
  TZipWriter(const TZipWriter&) = delete;
  TZipWriter& operator=(const TZipWriter&) = delete;

  // False with a reason when the file cannot be written, the name is not a plain relative
  // name, or the entry or the archive would pass the format's 4 GiB.
  bool Add(const std::string& name, std::string_view bytes, std::string& error);
  // Writes the central directory and closes the file.
  bool Finish(std::string& error);

 private:
  struct TCentral {
    std::string Name;
    std::uint32_t Crc = 0;
    std::uint32_t PackedSize = 0;
    std::uint32_t Size = 0;
    std::uint32_t Offset = 0;
  };
  std::ofstream FOut;
  std::uint64_t FOffset = 0;
  std::vector<TCentral> FEntries;
};

// An archive file whose directory is read once; entries are read one at a time. The constructor
// throws std::runtime_error with a short reason for a file that is not a whole archive (cut
// short, no directory, an entry that would land outside its folder), as ReadZip does.
//
// Thread safety: none; one thread reads an archive.
class TZipFile {
 public:
  struct TItem {
    std::string Name;
    bool IsFolder = false;
    std::uint64_t Size = 0;  // uncompressed
    std::uint64_t PackedSize = 0;
    std::uint16_t Method = 0;
    std::uint32_t Crc = 0;
    std::uint64_t LocalOffset = 0;
  };

  explicit TZipFile(const std::filesystem::path& file);

  const std::vector<TItem>& Items() const { return FItems; }
  // The item of that exact name, or nullptr.
  const TItem* Find(std::string_view name) const;
  // The item's content, checked against its CRC-32; throws std::runtime_error when damaged or
  // larger than maxBytes.
  std::string Read(const TItem& item, size_t maxBytes = 1u << 30);

 private:
  std::string ReadAt(std::uint64_t offset, size_t length);

  std::ifstream FIn;
  std::uint64_t FSize = 0;
  std::vector<TItem> FItems;
};

}  // namespace varenda::system
