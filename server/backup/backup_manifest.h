#pragma once
// The manifest inside every backup archive: when and why the backup was taken, every file it
// holds with its size and SHA-256, and whether the school database is in it or why not. A
// restore trusts nothing of the archive that the manifest does not vouch for.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace varenda::backup {

inline constexpr std::string_view kManifestName = "manifest.json";
inline constexpr int kManifestFormat = 1;

struct TManifestFile {
  std::string Path;  // the entry's name in the archive
  std::uint64_t Size = 0;
  std::string Sha256;  // lower-case hexadecimal
};

struct TManifest {
  int Format = kManifestFormat;
  std::string Created;  // "yyyy-mm-dd hh:nn:ss", local time
  std::string Kind;
  std::string Version;  // of the program that wrote it
  std::vector<TManifestFile> Files;
  bool SchoolDbIncluded = false;
  std::string SchoolDbSkipped;  // why it is not in the archive, when it is not

  const TManifestFile* Find(std::string_view path) const;
};

std::string ManifestText(const TManifest& manifest);
// Nothing, with the reason, for a text that is not a manifest this program can read: another
// format, a file listed twice, a member of the wrong type.
std::optional<TManifest> ParseManifest(std::string_view text, std::string& error);

}  // namespace varenda::backup
