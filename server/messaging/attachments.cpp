/*
 * Keeps uploaded attachments as files in one folder and sends them back. An upload is decoded and
 * its size checked by DecodeUpload, then Store writes it under a generated name and returns that
 * name alone; FileOf later turns the name back into a path, for sending or removal. The name shown
 * to the user is separate from the stored one and decides the content type and the download
 * headers. Uploads in the same second cannot overwrite each other, because a file is created only
 * when its name is free.
 */
#include "messaging/attachments.h"

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <random>

#include "common/base64.h"
#include "common/clock.h"
#include "common/files.h"
#include "common/text.h"
#include "http/answers.h"
#include "http/http_types.h"

#ifdef _WIN32
#include <fcntl.h>
#include <io.h>
#include <share.h>
#include <sys/stat.h>
#else
#include <fcntl.h>
#include <unistd.h>
#endif

namespace varenda::messaging {
namespace {

// Creates the file only when it does not exist yet, and writes the bytes. False with errno's
// message; exists is set when the name was taken.
bool CreateExclusive(const std::filesystem::path& path, std::string_view bytes, bool& exists, std::string& error) {
  exists = false;
#ifdef _WIN32
  int fd = -1;
  const errno_t opened = _wsopen_s(&fd, path.wstring().c_str(), _O_WRONLY | _O_CREAT | _O_EXCL | _O_BINARY,
                                   _SH_DENYNO, _S_IREAD | _S_IWRITE);
  // The exists flag separates a taken name, where Store tries another one, from failures that a
  // new name would not cure.
  if (opened != 0) {
    exists = opened == EEXIST;
    error = std::strerror(opened);
    return false;
  }
  const auto write = [&](const char* data, size_t size) { return _write(fd, data, static_cast<unsigned>(size)); };
  const auto close = [&] { return _close(fd); };
#else
  // O_EXCL makes the existence check and the creation one step, so two threads or processes cannot
  // both get the same name. O_CLOEXEC keeps the descriptor out of programs started meanwhile.
  const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0644);
  if (fd < 0) {
    exists = errno == EEXIST;
    error = std::strerror(errno);
    return false;
  }
  const auto write = [&](const char* data, size_t size) { return ::write(fd, data, size); };
  const auto close = [&] { return ::close(fd); };
#endif
  size_t done = 0;
  while (done < bytes.size()) {
    // A write may take fewer bytes than offered, so the loop goes on from done. Pieces are at most
    // 1 MiB: 2,621,440 bytes go out as 1,048,576 twice and then 524,288, if each write is
    // complete.
    const auto wrote = write(bytes.data() + done, std::min<size_t>(bytes.size() - done, 1 << 20));
    if (wrote <= 0) {
      // The message is read before close and remove, which could change errno. The partial file is
      // then deleted so that no cut-off attachment stays under a valid name.
      error = std::strerror(errno);
      close();
      std::error_code ignored;
      std::filesystem::remove(path, ignored);
      return false;
    }
    done += static_cast<size_t>(wrote);
  }
  // Some file systems report a failed write only at close, so success is not claimed before it.
  if (close() != 0) {
    error = std::strerror(errno);
    return false;
  }
  return true;
}

std::string Stamp(const TClock& clock) {
  const TDateTime now = clock.Now();
  char text[32];
  // Zero-padded from year to second, so names with the same prefix sort by time.
  std::snprintf(text, sizeof text, "%04d%02d%02d_%02d%02d%02d", now.Year(), now.Month(), now.Day(), now.Hour(),
                now.Minute(), now.Second());
  return text;
}

int RandomNumber() {
  // Each thread has its own engine, so no lock is needed. Both bounds are included, which makes
  // the number six digits long in every case.
  static thread_local std::mt19937 engine{std::random_device{}()};
  return std::uniform_int_distribution<int>(100000, 999999)(engine);
}

// The name as the quoted filename parameter may carry it: no quote, backslash or control
// character (a CR or LF would end the header), only its last path part.
std::string QuotedNameOf(const std::string& name) {
  // For example, docs/my"list.pdf becomes my_list.pdf. Bytes from 0x80 up are kept, so UTF-8
  // letters survive.
  std::string base = name;
  const size_t slash = base.find_last_of("/\\");
  if (slash != std::string::npos) base = base.substr(slash + 1);
  for (char& c : base) {
    const unsigned char u = static_cast<unsigned char>(c);
    if (c == '"' || c == '\\' || u < 0x20 || u == 0x7F) c = '_';
  }
  return base;
}


}  // namespace

std::string SizeText(std::int64_t bytes) {
  // Zero and negative sizes give an empty text. Otherwise 1023 gives "1023 B", 1536 gives "1.5 KB"
  // and 1572864 gives "1.50 MB".
  if (bytes <= 0) return std::string();
  char text[32];
  if (bytes < 1024) return std::to_string(bytes) + " B";
  if (bytes < 1048576) {
    std::snprintf(text, sizeof text, "%.1f KB", static_cast<double>(bytes) / 1024.0);
    return text;
  }
  std::snprintf(text, sizeof text, "%.2f MB", static_cast<double>(bytes) / 1048576.0);
  return text;
}

std::string ExtensionOf(std::string_view fileName) {
  const size_t dot = fileName.find_last_of('.');
  const size_t slash = fileName.find_last_of("/\\");
  // A dot before the last separator belongs to a folder: "v1.2/readme" has no extension. The
  // result keeps its dot and is lower case, so "Photo.JPG" gives ".jpg".
  if (dot == std::string_view::npos || (slash != std::string_view::npos && slash > dot)) return std::string();
  return ToLowerAscii(fileName.substr(dot));
}

bool ExtensionAllowed(std::string_view extension, std::string_view commaList) {
  if (extension.empty()) return false;
  // The commas on both sides force a whole match, so ".jp" does not pass for ".jpg". The list must
  // therefore begin and end with a comma, and its entries need the dot and lower case that
  // ExtensionOf returns.
  return Contains(commaList, "," + std::string(extension) + ",");
}

bool IsImageExtension(std::string_view extension) {
  return ExtensionAllowed(extension, ",.jpg,.jpeg,.png,.gif,.webp,");
}

std::optional<std::string> DecodeUpload(std::string_view fileData, std::string& error) {
  const size_t marker = fileData.find(";base64,");
  // Accepts a data URL as well as bare base64: everything up to and including the 8 characters of
  // the marker is cut off.
  if (marker != std::string_view::npos) fileData = fileData.substr(marker + 8);
  std::string decodeError;
  std::optional<std::string> bytes = DecodeBase64(fileData, decodeError);
  if (!bytes) {
    error = "فشل في معالجة الملف المرفق: " + decodeError;
    return std::nullopt;
  }
  if (bytes->empty()) {
    error = "الملف المرفق فارغ";
    return std::nullopt;
  }
  // The limit applies to the decoded bytes, not to the longer base64 text; a file of exactly the
  // limit is accepted.
  if (bytes->size() > kMaxAttachmentBytes) {
    error = "حجم الملف المرفق يتجاوز الحد المسموح (15 ميغابايت)";
    return std::nullopt;
  }
  return bytes;
}

bool TAttachmentFolder::EnsureFolder(std::string& error) {
  std::error_code code;
  std::filesystem::create_directories(FFolder, code);
  // An error is ignored when the folder is there after all, for instance because another request
  // created it at the same moment.
  if (code && !std::filesystem::is_directory(FFolder)) {
    error = code.message();
    return false;
  }
  return true;
}

std::optional<std::string> TAttachmentFolder::Store(std::string_view prefix, std::string_view extension,
                                                    std::string_view bytes, const TClock& clock,
                                                    std::string& error) {
  if (!EnsureFolder(error)) return std::nullopt;
  for (int attempt = 0; attempt < 50; ++attempt) {
    // Time and random number are taken anew on each attempt. With prefix "msg" and extension
    // ".pdf" the name is msg_, the stamp, an underscore, six digits and .pdf.
    const std::string name =
        std::string(prefix) + "_" + Stamp(clock) + "_" + std::to_string(RandomNumber()) + std::string(extension);
    bool exists = false;
    if (CreateExclusive(FFolder / PathFromUtf8(name), bytes, exists, error)) return name;
    // Only a taken name is worth another attempt; for any other failure, error already holds the
    // reason.
    if (!exists) return std::nullopt;
  }
  error = "no free file name";
  return std::nullopt;
}

std::optional<std::filesystem::path> TAttachmentFolder::FileOf(std::string_view storedName) const {
  const std::string name = Trim(storedName);
  // A stored name must be a single part within the folder, so separators, a colon and the dot
  // names are refused. Whether the file exists is not checked here.
  if (name.empty() || name == "." || name == ".." || name.find_first_of("/\\:") != std::string::npos)
    return std::nullopt;
  return FFolder / PathFromUtf8(name);
}

void TAttachmentFolder::Remove(std::string_view storedName) const {
  if (const auto file = FileOf(storedName)) {
    std::error_code ignored;
    // Removal is best effort: a file that is already gone or cannot be deleted is not reported.
    std::filesystem::remove(*file, ignored);
  }
}

std::string ContentDisposition(bool inlineShown, const std::string& name) {
  // Sends the name twice: filename for clients that know only the plain form, and filename* with
  // the percent-encoded UTF-8 name, which newer clients prefer.
  return std::string(inlineShown ? "inline" : "attachment") + "; filename=\"" + QuotedNameOf(name) +
         "\"; filename*=UTF-8''" + http::PercentEncode(name);
}

bool SendAttachment(http::TResponse& response, const std::filesystem::path& file, const std::string& name,
                    bool inlineShown, const std::string& cacheControl) {
  auto stream = std::make_shared<std::ifstream>(file, std::ios::binary);
  // Both failure returns come before the response is touched, so the caller can still send its own
  // error.
  if (!*stream) return false;
  stream->seekg(0, std::ios::end);
  const std::streamoff size = stream->tellg();
  // The size must be known before the stream is handed over; tellg gives -1 when the position
  // cannot be read. The seek back matters because sending starts at the current position.
  if (size < 0) return false;
  stream->seekg(0);
  response.SendStream(200, http::GetMimeType(ExtensionOf(name)), std::move(stream),
                      static_cast<std::uint64_t>(size));
  response.Headers["Content-Disposition"] = ContentDisposition(inlineShown, name);
  response.Headers["Cache-Control"] = cacheControl;
  return true;
}

}  // namespace varenda::messaging
