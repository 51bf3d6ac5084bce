/*
 * Turns a list route's finished JSON answer into an .xlsx download. Convert finds the layout for
 * the path, scans the wanted members out of the answer, picks the columns, makes typed cells,
 * writes them to a randomly named temporary file and hands that file to the response as a stream.
 * The route must have filled the response first, since its JSON is the only source of rows. The
 * response is touched only in the last steps, so an exception while scanning or writing leaves it
 * as the route made it.
 */
#include "export/list_export.h"

#include <cstdio>
#include <fstream>
#include <stdexcept>

#include "common/datetime.h"
#include "common/files.h"
#include "common/text.h"
#include "export/row_scanner.h"
#include "export/sheet_cells.h"
#include "export/xlsx_sheet.h"
#include "http/answers.h"
#include "platform/crypto.h"

namespace varenda::exports {

namespace {

constexpr const char* kXlsxType =
    "application/vnd.openxmlformats-officedocument.spreadsheetml.sheet";
constexpr size_t kMaxTitle = 80;

// The file is read while it is sent and removed once the answer lets go of it, whatever happens
// to the connection meanwhile.
class TTemporaryFile final : public std::ifstream {
 public:
  explicit TTemporaryFile(std::filesystem::path file)
      : std::ifstream(file, std::ios::binary), FFile(std::move(file)) {}
  ~TTemporaryFile() override {
    // Closed before the removal because Windows normally refuses to delete a file that is still
    // open. The error_code overload keeps a failed removal from throwing out of the destructor.
    close();
    std::error_code ignored;
    std::filesystem::remove(FFile, ignored);
  }

 private:
  std::filesystem::path FFile;
};

std::filesystem::path NewFileIn(const std::filesystem::path& folder) {
  // Twelve random bytes give 24 hex digits, high half first, so 0x3F adds "3f". Existing files are
  // not looked up: concurrent exports stay apart by the randomness alone.
  unsigned char bytes[12];
  if (!platform::SecureRandomBytes(bytes, sizeof bytes))
    throw std::runtime_error("no random bytes for a file name");
  std::string name = "varenda-export-";
  static constexpr char kHex[] = "0123456789abcdef";
  for (unsigned char b : bytes) {
    name += kHex[b >> 4];
    name += kHex[b & 15];
  }
  return folder / (name + ".xlsx");
}

// The title a page gives its list ("title="), kept to one short line of text.
std::string TitleOf(const http::TRequest& request, std::string_view fallback) {
  const std::string asked = http::GetQueryParam(request, "title");
  std::string title;
  size_t pos = 0;
  while (pos < asked.size()) {
    const size_t start = pos;
    const char32_t cp = DecodeUtf8(asked, pos);
    // Control characters such as line breaks, and DEL, are dropped; the rest is copied as its
    // original bytes, from start to where DecodeUtf8 left pos.
    if (cp >= 0x20 && cp != 0x7F)
      title.append(asked, start, pos - start);
  }
  title = Trim(Utf8Substr(title, 0, kMaxTitle));
  return title.empty() ? std::string(fallback) : title;
}

std::string DayText(const TDateTime& day, char separator) {
  char text[16];
  std::snprintf(text, sizeof text, "%02d%c%02d%c%04d", day.Day(), separator, day.Month(), separator,
                day.Year());
  return text;
}

// The name the browser saves the file under: the title and the day, without the characters file
// systems refuse.
std::string FileNameOf(const std::string& title, const TDateTime& day) {
  std::string name;
  // Going byte by byte cannot split an Arabic letter: in UTF-8 its bytes are all 0x80 or above,
  // while the refused characters are ASCII.
  for (char c : title)
    if (std::string_view("/\\:*?\"<>|").find(c) == std::string_view::npos)
      name += c;
  return Trim(name) + " " + DayText(day, '-') + ".xlsx";
}

std::string AnswerText(const http::TResponse& response) {
  if (response.BodyBlocks)
    return response.BodyBlocks->Join();
  return response.Body;
}

}  // namespace

bool WantsSpreadsheet(const http::TRequest& request) {
  return http::GetQueryParam(request, "format") == "xlsx";
}

TListExporter::TListExporter(const TClock& clock, std::function<std::string()> schoolName,
                             std::filesystem::path tempDir)
    : FClock(clock), FSchoolName(std::move(schoolName)), FTempDir(std::move(tempDir)) {}

bool TListExporter::Exports(const std::string& path) const {
  return FindSheetLayout(path) != nullptr;
}

void TListExporter::Convert(const http::TRequest& request, http::TResponse& response) const {
  const TSheetLayout* layout = FindSheetLayout(request.Path);
  // A body that is already a stream has no text here to scan, so it is left alone like an error
  // answer.
  if (layout == nullptr || response.Status != 200 || response.BodyStream)
    return;
  // The joined text is a temporary that lives until ScanRows returns; that is enough, because each
  // TValue owns its text.
  const TRows rows = ScanRows(AnswerText(response), layout->RowsMember, KeysOf(*layout));

  const TDateTime today = FClock.Now();
  TSheetHeading heading;
  heading.School = FSchoolName ? FSchoolName() : std::string();
  heading.Title = TitleOf(request, layout->Title);
  heading.Day = DayText(today, '/');
  // The password member is scanned either way, since KeysOf lists it; this flag decides whether
  // ColumnsOf lets the column into the file.
  const bool withPins = http::GetQueryParam(request, "pins") == "1";
  const std::vector<TSheetColumn> columns = ColumnsOf(*layout, rows, withPins);
  std::vector<std::string_view> headers;
  for (const TSheetColumn& column : columns)
    headers.push_back(column.Column->Header);
  const std::vector<std::vector<TCell>> cells = CellsOf(*layout, columns, rows);

  const std::filesystem::path file = NewFileIn(FTempDir);
  // Until the TTemporaryFile exists nothing owns the file, so a failed write has to remove the
  // partial one here. From then on, dropping the stream removes it, as the throw below does.
  auto stream = [&] {
    try {
      WriteXlsx(file, heading, headers, cells);
    } catch (...) {
      std::error_code ignored;
      std::filesystem::remove(file, ignored);
      throw;
    }
    return std::make_shared<TTemporaryFile>(file);
  }();
  std::error_code error;
  const auto size = std::filesystem::file_size(file, error);
  if (!*stream || error)
    throw std::runtime_error("cannot read the spreadsheet back");

  // These validators described the JSON, not the spreadsheet that now replaces it.
  response.Headers.erase("ETag");
  response.Headers.erase("Last-Modified");
  response.Headers["Cache-Control"] = "no-store";
  // The plain name is for browsers that ignore filename*; every current one reads the Arabic.
  response.Headers["Content-Disposition"] = "attachment; filename=\"varenda-" +
                                            DayText(today, '-') + ".xlsx\"; filename*=UTF-8''" +
                                            http::PercentEncode(FileNameOf(heading.Title, today));
  response.SendStream(200, kXlsxType, std::move(stream), size);
}

}  // namespace varenda::exports
