/*
 * Unpacks a zip archive held in memory into a folder, and gives the path of the extension's folder
 * under the user's documents. A failure while writing throws and leaves the files already written
 * in place.
 */
#include "system/extension_install.h"

#include <fstream>
#include <stdexcept>

#include "common/files.h"
#include "platform/known_folders.h"
#include "system/zip_archive.h"

namespace varenda::system {
namespace fs = std::filesystem;
namespace {

// The names were checked when the archive was read; this is the last word before writing.
fs::path InsideTarget(const fs::path& target, const std::string& name) {
  const fs::path path = (target / PathFromUtf8(name)).lexically_normal();
  // With target /d/ext, the name ../a normalises to /d/a, whose relative path ../a starts with
  // ".." and is refused. The comparison is purely textual, so the target must be normalised too.
  const fs::path relative = path.lexically_relative(target);
  if (relative.empty() || *relative.begin() == "..")
    throw std::runtime_error("مسار يخرج من مجلد الإضافة مرفوض: " + name);
  return path;
}

void WriteFile(const fs::path& path, const std::string& bytes) {
  // The archive may list a file without an entry for its folder.
  fs::create_directories(path.parent_path());
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
  out.close();
  // Tested after close, which flushes, so a full disk shows up here.
  if (!out)
    throw std::runtime_error("تعذرت كتابة الملف " + PathToUtf8(path));
}

}  // namespace

void ExtractArchive(std::string_view archive, const fs::path& target) {
  // Everything is read and checked before the first file is written.
  const std::vector<TZipEntry> entries = ReadZip(archive);
  fs::create_directories(target);
  const fs::path base = target.lexically_normal();
  for (const TZipEntry& entry : entries) {
    const fs::path path = InsideTarget(base, entry.Name);
    if (entry.IsFolder) {
      fs::create_directories(path);
      continue;
    }
    WriteFile(path, entry.Bytes);
  }
}

fs::path ExtensionFolder() {
  const fs::path documents = platform::DocumentsFolder();
  if (documents.empty())
    throw std::runtime_error("لا يوجد مجلد المستندات لهذا المستخدم");
  return documents / "Varenda_Extension";
}

}  // namespace varenda::system
