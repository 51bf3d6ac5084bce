/*
 * Finds the exported student list on disk and turns it into UTF-8 HTML. DownloadFolders builds the
 * search list, NewestPlatformFile picks one file out of it, and ReadPlatformHtml decodes that file
 * and swaps in the page it points to when there is one. No state is kept between calls. A folder
 * or entry that cannot be examined is passed over, so one bad place does not end the search.
 */
#include "school/imports/platform_file.h"

#include <fstream>

#include "common/code_page_1256.h"
#include "common/files.h"
#include "common/json.h"
#include "common/text.h"
#include "platform/download_folders.h"

namespace varenda::school {
namespace fs = std::filesystem;
namespace {

// Must stay in lower case, because it is searched for in a lower-cased copy of the text.
constexpr std::string_view kCompanionName = "sheet001.htm";

// A decoded U+FFFD normally marks a broken sequence, but the text may also hold that character
// itself, written as the three bytes EF BF BD. Without that exception one such character would
// send a good UTF-8 file to the 1256 decoder.
bool IsValidUtf8(std::string_view text) {
  for (size_t pos = 0; pos < text.size();) {
    const size_t start = pos;
    if (DecodeUtf8(text, pos) == U'\uFFFD' &&
        !(pos - start == 3 && text.substr(start, 3) == "\xEF\xBF\xBD"))
      return false;
  }
  return true;
}

// The bytes as text: UTF-8 when they are, else the Windows Arabic code page of the office PCs.
std::string DecodeExport(std::string_view bytes) {
  const std::string_view text = SkipUtf8Bom(bytes);
  return IsValidUtf8(text) ? std::string(text) : DecodeCp1256(bytes);
}

// Fills text on success and error on failure. The size is checked first, so an oversized file is
// not loaded into memory.
bool ReadExport(const fs::path& file, std::string& text, std::string& error) {
  std::error_code ec;
  const std::uintmax_t size = fs::file_size(file, ec);
  if (ec || size > kMaxPlatformFileBytes) {
    error = ec ? ec.message() : "الملف أكبر من المسموح (64 ميغابايت)";
    return false;
  }
  const std::optional<std::string> bytes = ReadFileBytes(file);
  if (!bytes) {
    error = "cannot read " + PathToUtf8(file);
    return false;
  }
  text = DecodeExport(*bytes);
  return true;
}

// The page a frame refers to: the text from the quote before "sheet001.htm" to its end, taken
// inside the frame's own folder only. A reference that climbs out of it or names another drive
// is not followed.
std::optional<fs::path> CompanionOf(const fs::path& file, const std::string& text) {
  // Positions found in the lower-cased copy are used to cut the original text, so the lowering
  // must leave every byte in its place.
  const std::string lower = ToLowerAscii(text);
  const size_t at = lower.find(kCompanionName);
  if (at == std::string::npos)
    return std::nullopt;
  // The nearest quote before the name opens the reference: src="eleve_files/sheet001.htm" yields
  // eleve_files/sheet001.htm.
  const size_t quote = lower.find_last_of("\"'", at);
  if (quote == std::string::npos)
    return std::nullopt;
  const std::string reference = text.substr(quote + 1, at + kCompanionName.size() - quote - 1);
  const fs::path relative = PathFromUtf8(ReplaceAll(reference, "\\", "/"));
  // The colon is tested separately because only Windows parses "C:" as a root name; elsewhere it
  // is an ordinary part of a file name.
  if (relative.empty() || relative.has_root_name() || relative.has_root_directory() ||
      reference.find(':') != std::string::npos)
    return std::nullopt;
  for (const fs::path& part : relative) {
    // Any ".." is refused, even in a path such as a/../sheet001.htm that would end up inside the
    // folder again.
    if (part == "..")
      return std::nullopt;
  }
  return file.parent_path() / relative;
}

bool IsRegularFile(const fs::path& path) {
  std::error_code ec;
  return fs::is_regular_file(path, ec);
}

}  // namespace

std::vector<fs::path> DownloadFolders(const platform::TDownloadPlaces& places,
                                      const fs::path& exeDir) {
  std::vector<fs::path> candidates = places.Folders;
  for (const fs::path& preferences : places.BrowserPreferences) {
    const std::optional<std::string> text = ReadFileBytes(preferences);
    const std::optional<Json> json = text ? ParseJson(*text) : std::nullopt;
    // A browser that is not installed or whose preferences do not parse adds no folder.
    if (!json || !json->is_object())
      continue;
    for (const char* entry : {"download", "savefile"}) {
      const auto section = json->find(entry);
      if (section == json->end() || !section->is_object())
        continue;
      const auto folder = section->find("default_directory");
      if (folder != section->end() && folder->is_string())
        candidates.push_back(PathFromUtf8(folder->get<std::string>()));
    }
  }
  candidates.push_back(exeDir / PathFromUtf8("الرقمنة"));
  std::error_code ec;
  if (places.CurrentFolderToo)
    candidates.push_back(fs::current_path(ec) / PathFromUtf8("الرقمنة"));

  std::vector<fs::path> folders;
  for (const fs::path& candidate : candidates) {
    // Trimmed a second time because an expanded variable can bring blanks of its own.
    const std::string text = Trim(platform::ExpandEnvironment(Trim(PathToUtf8(candidate))));
    if (text.empty())
      continue;
    const fs::path folder = PathFromUtf8(text);
    if (!fs::is_directory(folder, ec))
      continue;
    // Folds "." and ".." by text alone, so D:/a/../b and D:/b count as one folder. Links are not
    // resolved.
    const fs::path normal = folder.lexically_normal();
    bool seen = false;
    for (const fs::path& known : folders)
      seen = seen || SameText(PathToUtf8(known), PathToUtf8(normal));
    if (!seen)
      folders.push_back(normal);
  }
  return folders;
}

bool IsPlatformFileName(const std::string& name) {
  const std::string lower = ToLowerAscii(name);
  const size_t eleve = lower.find("eleve");
  // The extension is searched after the five letters of "eleve": "Eleve (3).xls" passes,
  // "old.xls-eleve" does not.
  return eleve != std::string::npos && lower.find(".xls", eleve + 5) != std::string::npos;
}

std::optional<fs::path> NewestFileNamed(const std::vector<fs::path>& folders,
                                        const std::function<bool(const std::string&)>& accepts) {
  std::optional<fs::path> newest;
  fs::file_time_type newestTime;
  for (const fs::path& folder : folders) {
    std::error_code ec;
    for (fs::directory_iterator it(folder, ec), end; !ec && it != end; it.increment(ec)) {
      // Kept apart from ec, so that a file vanishing during the scan costs one entry and not the
      // rest of the folder.
      std::error_code entryError;
      if (!it->is_regular_file(entryError) || !accepts(PathToUtf8(it->path().filename())))
        continue;
      const fs::file_time_type written = it->last_write_time(entryError);
      if (entryError)
        continue;
      if (!newest || written > newestTime) {
        newest = it->path();
        newestTime = written;
      }
    }
  }
  return newest;
}

std::optional<fs::path> NewestPlatformFile(const std::vector<fs::path>& folders) {
  return NewestFileNamed(folders, IsPlatformFileName);
}

bool IsReadablePlatformPath(const fs::path& path) {
  const std::string name = ToLowerAscii(PathToUtf8(path.filename()));
  std::error_code ec;
  return (EndsWith(name, ".xls") || EndsWith(name, ".htm") || EndsWith(name, ".html")) &&
         IsRegularFile(path) && fs::file_size(path, ec) <= kMaxPlatformFileBytes && !ec;
}

bool ReadPlatformHtml(const fs::path& file, std::string& html, std::string& error) {
  if (!ReadExport(file, html, error))
    return false;
  // One step only: a reference inside the companion page is not followed.
  const std::optional<fs::path> companion = CompanionOf(file, html);
  if (!companion || !IsRegularFile(*companion))
    return true;
  std::string page;
  std::string ignored;
  // Read into a separate string, so a companion that fails to load leaves the frame's own HTML as
  // the result and the call still succeeds.
  if (ReadExport(*companion, page, ignored))
    html = std::move(page);
  return true;
}

}  // namespace varenda::school
