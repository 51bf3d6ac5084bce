#pragma once
// The ministry platform's student list as the office downloads it: a small "eleve.xls" frame
// that names the page holding the table ("sheet001.htm"), or the page itself. The server finds
// the newest one, resolves the frame to its page, and hands the HTML to the dashboard, which
// compares it with the school database.

#include <cstdint>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <vector>

namespace varenda::platform {
struct TDownloadPlaces;
}

namespace varenda::school {

// A file larger than this is not a platform export.
inline constexpr std::uintmax_t kMaxPlatformFileBytes = 64ull * 1024 * 1024;

// The folders to look in, in order, each existing and listed once: the system's download and
// desktop folders, the folders the browsers were told to save in, then "الرقمنة" beside the
// executable (and in the current folder where the system asks for it).
std::vector<std::filesystem::path> DownloadFolders(const platform::TDownloadPlaces& places,
                                                   const std::filesystem::path& exeDir);

// Whether a file name is a platform export: "*eleve*.xls*", letter case ignored on every system.
bool IsPlatformFileName(const std::string& name);

// The newest regular file directly in one of the folders whose name the test accepts; the first
// one seen wins a tie. Nothing when there is none.
std::optional<std::filesystem::path> NewestFileNamed(
    const std::vector<std::filesystem::path>& folders,
    const std::function<bool(const std::string& name)>& accepts);

// The newest platform export of the folders, as above.
std::optional<std::filesystem::path> NewestPlatformFile(
    const std::vector<std::filesystem::path>& folders);

// Whether a path the dashboard names may be read: a regular file of at most the size above whose
// name ends in ".xls", ".htm" or ".html".
bool IsReadablePlatformPath(const std::filesystem::path& path);

// The HTML of the file, or of the page its frame refers to when that page lies in the file's
// own folder (or below it) and exists. UTF-8, else code page 1256. False with the reason when
// the file cannot be read.
bool ReadPlatformHtml(const std::filesystem::path& file, std::string& html, std::string& error);

}  // namespace varenda::school
