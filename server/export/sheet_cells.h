#pragma once
// Turns a list's rows into the cells of its spreadsheet, independent of the file format.

#include <string>
#include <string_view>
#include <vector>

#include "export/row_scanner.h"
#include "export/sheet_columns.h"

namespace varenda::exports {

struct TCell {
  enum class TType { Blank, Text, Number, Date, DateTime };
  TType Type = TType::Blank;
  std::string Text;                                                    // Text
  double Number = 0;                                                   // Number
  int Year = 0, Month = 0, Day = 0, Hour = 0, Minute = 0, Second = 0;  // Date, DateTime
};

// The cell of column for value, in the index-th row of its list (from 0); username is the row's,
// for a PIN.
TCell CellOf(const TValue& value, const TColumn& column, size_t index,
             std::string_view username = {});

// The text a cell shows, for sizing its column: dates as dd/mm/yyyy.
std::string ShownText(const TCell& cell);

// The members the layout's columns read: each column's key once, then "username" for a PIN.
std::vector<std::string_view> KeysOf(const TSheetLayout& layout);

struct TSheetColumn {
  const TColumn* Column = nullptr;
  size_t Key = 0;  // the index of its member in KeysOf(layout) and in each row
};

// The columns of the file. A secret one only when withSecrets; a column whose member no row
// carries is left out, because the list left it out for the caller's role.
std::vector<TSheetColumn> ColumnsOf(const TSheetLayout& layout, const TRows& rows,
                                    bool withSecrets);

// The cells of the file, row by row, in the order of columns.
std::vector<std::vector<TCell>> CellsOf(const TSheetLayout& layout,
                                        const std::vector<TSheetColumn>& columns,
                                        const TRows& rows);

}  // namespace varenda::exports
