#pragma once
// Files attached to chat messages and mails: how an upload is read, where it is kept, and how it
// goes back to a reader.

#include <cstdint>
#include <filesystem>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>

namespace varenda {
class TClock;
}
namespace varenda::http {
struct TResponse;
}

namespace varenda::messaging {

inline constexpr std::uint64_t kMaxAttachmentBytes = 15728640;  // 15 MiB

// "" for 0, "512 B", "1.5 KB", "2.25 MB".
std::string SizeText(std::int64_t bytes);

// The file name's extension with its dot, lower-cased; empty when it has none.
std::string ExtensionOf(std::string_view fileName);
// True when the extension is in the comma-enclosed list (",.pdf,.png,").
bool ExtensionAllowed(std::string_view extension, std::string_view commaList);
bool IsImageExtension(std::string_view extension);

// The bytes of an upload sent as Base64, or as a data URL (only the part after ";base64," is
// read). Nothing with the Arabic message to answer (400) when it cannot be decoded, is empty or
// is too large.
std::optional<std::string> DecodeUpload(std::string_view fileData, std::string& error);

// A folder of stored attachments, made on first use.
class TAttachmentFolder {
 public:
  explicit TAttachmentFolder(std::filesystem::path folder) : FFolder(std::move(folder)) {}

  const std::filesystem::path& Path() const { return FFolder; }

  // Stores the bytes under a new name "<prefix>_<yyyymmdd_hhnnss>_<random><extension>", made
  // exclusively: an existing file is never overwritten, another name is tried. The name, or
  // nothing with the system's message.
  std::optional<std::string> Store(std::string_view prefix, std::string_view extension, std::string_view bytes,
                                   const TClock& clock, std::string& error);

  // The stored file's path, when the name is a plain file name inside the folder.
  std::optional<std::filesystem::path> FileOf(std::string_view storedName) const;

  // Removes a stored file; errors are ignored.
  void Remove(std::string_view storedName) const;

 private:
  bool EnsureFolder(std::string& error);

  const std::filesystem::path FFolder;
  std::once_flag FMade;
};

// Answers the stored file as a download: its type from the name's extension, "inline" or
// "attachment" with the name made safe for the quoted form and kept whole in filename*, and the
// cache rule given (personal files are private). False when the file cannot be opened.
bool SendAttachment(http::TResponse& response, const std::filesystem::path& file, const std::string& name,
                    bool inlineShown, const std::string& cacheControl);

// The Content-Disposition header for a name.
std::string ContentDisposition(bool inlineShown, const std::string& name);

}  // namespace varenda::messaging
