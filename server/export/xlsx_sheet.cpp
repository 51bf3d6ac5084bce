/*
 * Turns a grid of typed cells into a one-sheet workbook through libxlsxwriter. WriteXlsx drives
 * everything: it opens the workbook, makes the shared formats, sets up the page, sizes the columns
 * from the data, then writes the heading, the header row and the cells. The library keeps the
 * sheet in memory, and the file is only assembled when the workbook is closed, so that last call
 * decides success. Library errors that pass through Check become std::runtime_error, and the smart
 * pointer then closes the workbook.
 */
#include "export/xlsx_sheet.h"

#include <xlsxwriter.h>

#include <algorithm>
#include <stdexcept>

#include "common/files.h"
#include "common/text.h"
#include "export/sheet_cells.h"

namespace varenda::exports {

namespace {

// Rows count from 0: the school is row 0, the title row 1, row 2 stays blank and the data starts
// at row 4. Printing, freezing and the cell loop all derive from this value.
constexpr lxw_row_t kHeaderRow = 3;  // after the school, the title and a blank line
constexpr double kMinWidth = 6;
constexpr double kMaxWidth = 60;
constexpr size_t kMaxCellText = 32767;

// Closes the workbook when an exception leaves WriteXlsx, because workbook_close is also what
// frees it. The error code is dropped here; the normal path releases the pointer first and checks
// the code itself.
struct TWorkbookCloser {
  void operator()(lxw_workbook* workbook) const { workbook_close(workbook); }
};
using TWorkbook = std::unique_ptr<lxw_workbook, TWorkbookCloser>;

// The workbook owns these formats and frees them on closing, so the pointers must not be used
// after workbook_close.
struct TFormats {
  lxw_format* School = nullptr;
  lxw_format* Title = nullptr;
  lxw_format* Header = nullptr;
  lxw_format* Date = nullptr;
  lxw_format* DateTime = nullptr;
};

TFormats MakeFormats(lxw_workbook* workbook) {
  TFormats formats;
  formats.School = workbook_add_format(workbook);
  format_set_bold(formats.School);
  format_set_font_size(formats.School, 13);
  format_set_align(formats.School, LXW_ALIGN_CENTER);
  formats.Title = workbook_add_format(workbook);
  format_set_bold(formats.Title);
  format_set_align(formats.Title, LXW_ALIGN_CENTER);
  formats.Header = workbook_add_format(workbook);
  format_set_bold(formats.Header);
  format_set_bg_color(formats.Header, 0xDCE6F0);
  format_set_border(formats.Header, LXW_BORDER_THIN);
  format_set_align(formats.Header, LXW_ALIGN_CENTER);
  format_set_align(formats.Header, LXW_ALIGN_VERTICAL_CENTER);
  format_set_text_wrap(formats.Header);
  formats.Date = workbook_add_format(workbook);
  format_set_num_format(formats.Date, "dd/mm/yyyy");
  format_set_align(formats.Date, LXW_ALIGN_CENTER);
  formats.DateTime = workbook_add_format(workbook);
  format_set_num_format(formats.DateTime, "dd/mm/yyyy hh:mm");
  return formats;
}

void Check(lxw_error error, const char* what) {
  if (error != LXW_NO_ERROR)
    throw std::runtime_error(std::string(what) + ": " + lxw_strerror(error));
}

// A sheet's name: at most 31 characters, none of those Excel refuses.
std::string SheetName(const std::string& title) {
  std::string name;
  size_t pos = 0;
  size_t count = 0;
  // The limit of 31 counts characters, not bytes: an Arabic letter takes two bytes. Refused
  // characters do not use up the limit, so "a/b" becomes "ab" with a count of 2.
  while (pos < title.size() && count < 31) {
    const size_t start = pos;
    const char32_t cp = DecodeUtf8(title, pos);
    if (cp < 0x20 || std::u32string_view(U"[]:*?/\\'").find(cp) != std::u32string_view::npos)
      continue;
    // DecodeUtf8 has moved pos past the character, so the original bytes from start to pos are
    // copied without encoding them again.
    name.append(title, start, pos - start);
    ++count;
  }
  // A title made only of refused characters or spaces would leave an empty name, which Excel does
  // not accept.
  return Trim(name).empty() ? "Sheet1" : Trim(name);
}

// Gives one width per header: the longest of the header and the cells below it. Cells beyond the
// last header are ignored.
std::vector<double> ColumnWidths(const std::vector<std::string_view>& headers,
                                 const std::vector<std::vector<TCell>>& cells) {
  std::vector<double> widths;
  for (const std::string_view header : headers)
    widths.push_back(static_cast<double>(Utf8Length(header)));
  for (const std::vector<TCell>& row : cells)
    for (size_t c = 0; c < row.size() && c < widths.size(); ++c) {
      const TCell& cell = row[c];
      // Text is measured in characters, since its UTF-8 byte size would make Arabic columns about
      // twice too wide.
      const size_t shown =
          cell.Type == TCell::TType::Text ? Utf8Length(cell.Text) : ShownText(cell).size();
      widths[c] = std::max(widths[c], static_cast<double>(shown));
    }
  // The factor and the 2 leave some room around the text. 10 characters give 13.5; 1 gives 3.15,
  // raised to 6; 51 give 60.65, cut to 60.
  for (double& width : widths)
    width = std::clamp(width * 1.15 + 2, kMinWidth, kMaxWidth);
  return widths;
}

lxw_datetime DateTimeOf(const TCell& cell) {
  lxw_datetime value{};
  value.year = cell.Year;
  value.month = cell.Month;
  value.day = cell.Day;
  value.hour = cell.Hour;
  value.min = cell.Minute;
  value.sec = cell.Second;
  return value;
}

void WriteCell(lxw_worksheet* sheet, lxw_row_t row, lxw_col_t col, const TCell& cell,
               const TFormats& formats) {
  switch (cell.Type) {
    case TCell::TType::Blank:
      return;
    // A text never has more characters than bytes, so the cheap byte test settles short texts, and
    // only longer ones are counted.
    case TCell::TType::Text: {
      // A cell holds at most 32,767 characters; a longer text is cut rather than the file lost.
      if (cell.Text.size() <= kMaxCellText || Utf8Length(cell.Text) <= kMaxCellText) {
        Check(worksheet_write_string(sheet, row, col, cell.Text.c_str(), nullptr), "cell");
        return;
      }
      const std::string cut = Utf8Substr(cell.Text, 0, kMaxCellText);
      Check(worksheet_write_string(sheet, row, col, cut.c_str(), nullptr), "cell");
      return;
    }
    case TCell::TType::Number:
      Check(worksheet_write_number(sheet, row, col, cell.Number, nullptr), "cell");
      return;
    case TCell::TType::Date:
    case TCell::TType::DateTime: {
      lxw_datetime value = DateTimeOf(cell);
      // A date is stored as a plain number; without one of these formats the cell would show that
      // number.
      lxw_format* format = cell.Type == TCell::TType::Date ? formats.Date : formats.DateTime;
      Check(worksheet_write_datetime(sheet, row, col, &value, format), "cell");
      return;
    }
  }
}

void WriteHeading(lxw_worksheet* sheet, const TSheetHeading& heading, lxw_col_t lastColumn,
                  const TFormats& formats) {
  const std::string title = heading.Title + " — " + heading.Day;
  // The library refuses to merge a single cell, and Check would turn that into a failed export, so
  // a one-column sheet gets plain cells.
  if (lastColumn == 0) {
    Check(worksheet_write_string(sheet, 0, 0, heading.School.c_str(), formats.School), "heading");
    Check(worksheet_write_string(sheet, 1, 0, title.c_str(), formats.Title), "heading");
    return;
  }
  Check(worksheet_merge_range(sheet, 0, 0, 0, lastColumn, heading.School.c_str(), formats.School),
        "heading");
  Check(worksheet_merge_range(sheet, 1, 0, 1, lastColumn, title.c_str(), formats.Title), "heading");
}

void SetUpPrinting(lxw_worksheet* sheet, size_t columnCount) {
  worksheet_set_paper(sheet, 9);  // A4
  // From 8 columns on the page is turned sideways.
  if (columnCount > 7)
    worksheet_set_landscape(sheet);
  // One page wide and, with 0, as many pages long as the rows need; the header row is then
  // repeated on each printed page.
  worksheet_fit_to_pages(sheet, 1, 0);
  worksheet_repeat_rows(sheet, kHeaderRow, kHeaderRow);
}

}  // namespace

void WriteXlsx(const std::filesystem::path& file, const TSheetHeading& heading,
               const std::vector<std::string_view>& headers,
               const std::vector<std::vector<TCell>>& cells) {
  const std::string name = PathToUtf8(file);
  TWorkbook workbook(workbook_new(name.c_str()));
  if (!workbook)
    throw std::runtime_error("cannot create the spreadsheet");
  const TFormats formats = MakeFormats(workbook.get());
  lxw_worksheet* sheet = workbook_add_worksheet(workbook.get(), SheetName(heading.Title).c_str());
  if (sheet == nullptr)
    throw std::runtime_error("cannot add the sheet");
  worksheet_right_to_left(sheet);
  SetUpPrinting(sheet, headers.size());

  const std::vector<double> widths = ColumnWidths(headers, cells);
  for (size_t c = 0; c < headers.size(); ++c)
    Check(worksheet_set_column(sheet, static_cast<lxw_col_t>(c), static_cast<lxw_col_t>(c),
                               widths[c], nullptr),
          "column");
  // With no headers, size() - 1 would wrap around to a huge number, so column 0 is used.
  const lxw_col_t lastColumn = headers.empty() ? 0 : static_cast<lxw_col_t>(headers.size() - 1);
  WriteHeading(sheet, heading, lastColumn, formats);
  worksheet_set_row(sheet, kHeaderRow, 22, nullptr);
  for (size_t c = 0; c < headers.size(); ++c)
    Check(worksheet_write_string(sheet, kHeaderRow, static_cast<lxw_col_t>(c),
                                 std::string(headers[c]).c_str(), formats.Header),
          "header");
  // The split is above row 4, so rows 0 to 3, heading and header row, stay in view while
  // scrolling.
  worksheet_freeze_panes(sheet, kHeaderRow + 1, 0);

  for (size_t r = 0; r < cells.size(); ++r) {
    const lxw_row_t row = kHeaderRow + 1 + static_cast<lxw_row_t>(r);
    for (size_t c = 0; c < cells[r].size(); ++c)
      WriteCell(sheet, row, static_cast<lxw_col_t>(c), cells[r][c], formats);
  }
  // release() comes first so that the deleter does not close the workbook a second time. Closing
  // by hand is the only way to learn that the file could not be written.
  const lxw_error closed = workbook_close(workbook.release());
  Check(closed, "cannot write the spreadsheet");
}

}  // namespace varenda::exports
