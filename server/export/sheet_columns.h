#pragma once
// What each exported list puts in its spreadsheet: the list's route, the title the file and its
// heading carry, where its rows are in the answer, and its columns in reading order.

#include <string_view>
#include <vector>

namespace varenda::exports {

enum class TCellKind {
  Text,       // the member as text
  Number,     // a number, or a text of digits; anything else stays text
  Date,       // "YYYY-MM-DD…" as a date shown dd/mm/yyyy; anything else stays text
  DateTime,   // "YYYY-MM-DD hh:mm[:ss]" as a date and time
  Flag,       // true, 1 or "1" gives Yes, false, 0 or "0" gives No; anything else stays text
  Pin,        // the PIN in a stored password (a teacher's is "username-PIN")
  List,       // an array, its items joined with "، "
  RowNumber,  // 1, 2, 3… in the list's order
};

struct TColumn {
  std::string_view Key;
  std::string_view Header;
  TCellKind Kind = TCellKind::Text;
  std::string_view Yes = "نعم";
  std::string_view No = "لا";
  // Only in a file the caller asks for with "pins=1" (the director's account slips).
  bool Secret = false;
  // What a Flag shows when the row has no value.
  std::string_view Unset = "";
};

struct TSheetLayout {
  std::string_view Path;
  std::string_view Title;
  // The member of the answer that holds the rows; empty: the answer is the array of rows.
  std::string_view RowsMember;
  std::vector<TColumn> Columns;
};

// The layout of the list served at path; null when that list has no export.
const TSheetLayout* FindSheetLayout(std::string_view path);

// Every list that has an export.
const std::vector<TSheetLayout>& SheetLayouts();

}  // namespace varenda::exports
