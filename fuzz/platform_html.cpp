// Reading the platform's student list on any file content: the frame's reference to its page is
// followed only inside the file's own folder, whatever the reference says, and what comes back
// is always UTF-8.

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <unistd.h>
#include <string>
#include <string_view>

#include "fuzz_support.h"
#include "school/imports/platform_file.h"

namespace {

namespace fs = std::filesystem;

constexpr std::string_view kOutside = "OUTSIDE-THE-EXPORT-FOLDER";
constexpr std::string_view kInside = "INSIDE-THE-EXPORT-FOLDER";

struct TFolders {
  fs::path Root = fs::temp_directory_path() / ("varenda-fuzz-platform-" + std::to_string(::getpid()));
  fs::path Export = Root / "downloads";
  TFolders() {
    fs::create_directories(Export / "eleve_files");
    fs::create_directories(Root / "eleve_files");
    std::ofstream(Root / "sheet001.htm") << kOutside;
    std::ofstream(Root / "eleve_files" / "sheet001.htm") << kOutside;
    std::ofstream(Export / "eleve_files" / "sheet001.htm") << kInside;
    std::ofstream(Export / "sheet001.htm") << kInside;
  }
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static const TFolders folders;
  const std::string_view bytes(reinterpret_cast<const char*>(data), size);
  const fs::path file = folders.Export / "eleve.xls";
  std::ofstream(file, std::ios::binary | std::ios::trunc).write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
  std::string html;
  std::string error;
  if (!varenda::school::ReadPlatformHtml(file, html, error)) return 0;
  varenda::fuzz::Check(varenda::fuzz::IsValidUtf8(html), "the export gave invalid UTF-8", bytes);
  varenda::fuzz::Check(html.find(kOutside) == std::string::npos || bytes.find(kOutside) != std::string_view::npos,
                       "a page outside the export's folder was read", bytes);
  return 0;
}
