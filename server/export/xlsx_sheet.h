#pragma once
// Writes a list as a one-sheet .xlsx workbook. The only file that sees the spreadsheet library.

#include <filesystem>
#include <string>
#include <vector>

#include "export/sheet_cells.h"

namespace varenda::exports {

struct TSheetHeading {
  std::string School;  // the school's name, on the first line
  std::string Title;   // the list's title, with the day, on the second
  std::string Day;     // dd/mm/yyyy
};

// Writes rows into file as a right-to-left sheet: the heading on top, then a bold header row that
// stays in view, dates as dates, numbers as numbers, columns as wide as their content. Texts go
// into the workbook's shared strings, so the class names and yes/no words a list repeats are
// stored once: a smaller file, written faster. Throws std::runtime_error when the file cannot be
// written.
void WriteXlsx(const std::filesystem::path& file, const TSheetHeading& heading,
               const std::vector<std::string_view>& headers,
               const std::vector<std::vector<TCell>>& cells);

}  // namespace varenda::exports
