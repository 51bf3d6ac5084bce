/*
 * Gives each scanned value a typed cell, so that the sheet holds real numbers and dates where the
 * text allows it and plain text otherwise. KeysOf fixes the order of members that ScanRows stores;
 * ColumnsOf then picks the visible columns and records each one's index in that order, and CellsOf
 * uses those indexes to send each value through CellOf. All three must be given the same layout,
 * or the indexes point at other members. A value that does not fit its column's kind is shown as
 * text rather than rejected.
 */
#include "export/sheet_cells.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <optional>

#include "common/datetime.h"
#include "common/text.h"

namespace varenda::exports {

namespace {

// Reads exactly count digits from position at, and fails if the text is too short. On a non-digit,
// value is left half read, so callers must not use it after false.
bool ReadDigits(std::string_view text, size_t at, size_t count, int& value) {
  if (at + count > text.size())
    return false;
  value = 0;
  for (size_t i = at; i < at + count; ++i) {
    if (text[i] < '0' || text[i] > '9')
      return false;
    value = value * 10 + (text[i] - '0');
  }
  return true;
}

// "YYYY-MM-DD", "YYYY-MM-DD hh:mm", "YYYY-MM-DDThh:mm:ss…" or "dd/mm/yyyy"; false for anything
// else, including impossible days.
bool ParseDay(std::string_view text, TCell& cell, bool withTime) {
  text = TrimView(text);
  // The size test comes before text[4] and text[7] are read. For "05/09/2025" this attempt stops
  // at the first slash with Year at 5; the second attempt overwrites all three fields.
  bool parsed = ReadDigits(text, 0, 4, cell.Year) && text.size() >= 10 && text[4] == '-' &&
                ReadDigits(text, 5, 2, cell.Month) && text[7] == '-' &&
                ReadDigits(text, 8, 2, cell.Day);
  if (!parsed)
    parsed = text.size() >= 10 && ReadDigits(text, 0, 2, cell.Day) && text[2] == '/' &&
             ReadDigits(text, 3, 2, cell.Month) && text[5] == '/' &&
             ReadDigits(text, 6, 4, cell.Year);
  if (!parsed || !IsValidDate(cell.Year, cell.Month, cell.Day))
    return false;
  // What follows the ten characters of the day. In "2025-09-01T08:05:30" it is "T08:05:30": hour
  // at 1, minute at 4, second at 7. Seconds may be missing and stay 0, and anything after them,
  // such as a zone, is ignored.
  std::string_view rest = text.substr(10);
  if (rest.empty())
    return true;
  // A column of plain dates refuses a value with a time, which Day then shows whole as text
  // instead of losing the time.
  if (!withTime || (rest[0] != ' ' && rest[0] != 'T'))
    return false;
  if (!ReadDigits(rest, 1, 2, cell.Hour) || rest.size() < 6 || rest[3] != ':' ||
      !ReadDigits(rest, 4, 2, cell.Minute))
    return false;
  if (rest.size() >= 9 && rest[6] == ':' && !ReadDigits(rest, 7, 2, cell.Second))
    return false;
  return cell.Hour < 24 && cell.Minute < 60 && cell.Second < 60;
}

TCell TextCell(std::string text) {
  TCell cell;
  // An empty text gives a Blank cell, not a Text cell with nothing in it; the other functions here
  // rely on this for missing labels.
  if (text.empty())
    return cell;
  cell.Type = TCell::TType::Text;
  cell.Text = std::move(text);
  return cell;
}

TCell NumberCell(double value) {
  TCell cell;
  cell.Type = TCell::TType::Number;
  cell.Number = value;
  return cell;
}

// A text of digits that reads as the same number: no leading zero (a telephone number keeps
// it), no more digits than a double holds exactly.
bool IsPlainNumber(std::string_view text) {
  // Any integer of 15 digits is below 2^53 = 9007199254740992, so a double holds it exactly, and
  // std::stod cannot overflow on it.
  if (text.empty() || text.size() > 15)
    return false;
  if (text.size() > 1 && text[0] == '0')
    return false;
  for (char c : text)
    if (c < '0' || c > '9')
      return false;
  return true;
}

TCell Number(const TValue& value) {
  if (value.Type == TValue::TType::Number) {
    char* end = nullptr;
    const double number = std::strtod(value.Text.c_str(), &end);
    // strtod must consume the whole text; otherwise the value is shown as written.
    if (end != value.Text.c_str() && *end == '\0')
      return NumberCell(number);
    return TextCell(value.Text);
  }
  const std::string text = Trim(value.Text);
  // A JSON string becomes a number only when it is all digits: "42" does, while "0042" and "12.5"
  // stay text.
  if (IsPlainNumber(text))
    return NumberCell(std::stod(text));
  return TextCell(text);
}

TCell Day(const TValue& value, bool withTime) {
  TCell cell;
  if (value.Type != TValue::TType::String || !ParseDay(value.Text, cell, withTime))
    return TextCell(Trim(value.Text));
  // A time of 00:00:00 counts as no time, so "2025-09-01 00:00" in a DateTime column becomes a
  // Date cell.
  const bool hasTime = cell.Hour || cell.Minute || cell.Second;
  cell.Type = withTime && hasTime ? TCell::TType::DateTime : TCell::TType::Date;
  return cell;
}

// True, false or nothing for a value that is no flag.
std::optional<bool> FlagOf(const TValue& value) {
  // Works on the text, so the JSON values 1, true, "1" and "true" all give true.
  const std::string text = Trim(value.Text);
  if (text == "1" || text == "true")
    return true;
  if (text == "0" || text == "false")
    return false;
  return std::nullopt;
}

TCell Flag(const TValue& value, const TColumn& column) {
  // Null and missing both show the column's Unset label; if that is empty the cell is blank.
  if (value.Type == TValue::TType::Null || value.Type == TValue::TType::Absent)
    return TextCell(std::string(column.Unset));
  const std::optional<bool> flag = FlagOf(value);
  if (!flag)
    return TextCell(Trim(value.Text));
  return TextCell(std::string(*flag ? column.Yes : column.No));
}

TCell Pin(const TValue& value, std::string_view username) {
  std::string password = value.Text;
  // Strips a leading username and dash: "ali-4821" for user "ali" gives "4821". The length test
  // comes first so that the dash can be read at username.size(). Without a username the password
  // is shown whole.
  if (!username.empty() && password.size() > username.size() && StartsWith(password, username) &&
      password[username.size()] == '-')
    password = password.substr(username.size() + 1);
  return TextCell(password);
}

}  // namespace

TCell CellOf(const TValue& value, const TColumn& column, size_t index, std::string_view username) {
  // Row numbers and flags are handled before the blank return below: a row number has no value at
  // all, and a flag has a label for a missing one.
  if (column.Kind == TCellKind::RowNumber)
    return NumberCell(static_cast<double>(index + 1));
  if (column.Kind == TCellKind::Flag)
    return Flag(value, column);
  if (value.Type == TValue::TType::Absent || value.Type == TValue::TType::Null)
    return TCell();
  switch (column.Kind) {
    case TCellKind::Number:
      return Number(value);
    case TCellKind::Date:
      return Day(value, false);
    case TCellKind::DateTime:
      return Day(value, true);
    case TCellKind::Pin:
      return Pin(value, username);
    // Also serves K::List, whose items the scanner has already joined into one text.
    default:
      return TextCell(Trim(value.Text));
  }
}

std::string ShownText(const TCell& cell) {
  char text[32];
  switch (cell.Type) {
    case TCell::TType::Blank:
      return "";
    case TCell::TType::Text:
      return cell.Text;
    case TCell::TType::Number: {
      // Fifteen significant digits show every number that IsPlainNumber accepts in full, and hide
      // the rounding noise of decimals such as 0.1.
      std::snprintf(text, sizeof text, "%.15g", cell.Number);
      return text;
    }
    case TCell::TType::Date:
      std::snprintf(text, sizeof text, "%02d/%02d/%04d", cell.Day, cell.Month, cell.Year);
      return text;
    case TCell::TType::DateTime:
      std::snprintf(text, sizeof text, "%02d/%02d/%04d %02d:%02d", cell.Day, cell.Month, cell.Year,
                    cell.Hour, cell.Minute);
      return text;
  }
  return "";
}

std::vector<std::string_view> KeysOf(const TSheetLayout& layout) {
  std::vector<std::string_view> keys;
  bool pins = false;
  for (const TColumn& column : layout.Columns) {
    // A PIN cell needs the row's username even when the layout has no column for it, so the key is
    // added after the loop unless a column already asked for it.
    pins = pins || column.Kind == TCellKind::Pin;
    if (column.Kind != TCellKind::RowNumber &&
        std::find(keys.begin(), keys.end(), column.Key) == keys.end())
      keys.push_back(column.Key);
  }
  if (pins && std::find(keys.begin(), keys.end(), "username") == keys.end())
    keys.push_back("username");
  return keys;
}

std::vector<TSheetColumn> ColumnsOf(const TSheetLayout& layout, const TRows& rows,
                                    bool withSecrets) {
  const std::vector<std::string_view> keys = KeysOf(layout);
  std::vector<TSheetColumn> columns;
  for (const TColumn& column : layout.Columns) {
    if (column.Secret && !withSecrets)
      continue;
    // For a row number this is normally keys.size(), past the last member. It is never used as an
    // index here, since carried starts true, and CellsOf checks the range.
    const size_t key =
        static_cast<size_t>(std::find(keys.begin(), keys.end(), column.Key) - keys.begin());
    // An empty list keeps its columns, so the file still has headers. Otherwise one row with the
    // member is enough, even with null as its value, because only Absent counts as missing.
    bool carried = rows.empty() || column.Kind == TCellKind::RowNumber;
    for (size_t i = 0; !carried && i < rows.size(); ++i)
      carried = rows[i][key].Type != TValue::TType::Absent;
    if (carried)
      columns.push_back({&column, key});
  }
  return columns;
}

std::vector<std::vector<TCell>> CellsOf(const TSheetLayout& layout,
                                        const std::vector<TSheetColumn>& columns,
                                        const TRows& rows) {
  const std::vector<std::string_view> keys = KeysOf(layout);
  const size_t username =
      static_cast<size_t>(std::find(keys.begin(), keys.end(), "username") - keys.begin());
  static const TValue kAbsent;
  std::vector<std::vector<TCell>> cells;
  cells.reserve(rows.size());
  for (size_t r = 0; r < rows.size(); ++r) {
    const std::vector<TValue>& row = rows[r];
    // A view into the row, which stays unchanged while its cells are made; empty when the layout
    // reads no username.
    const std::string_view user =
        username < row.size() ? std::string_view(row[username].Text) : std::string_view();
    std::vector<TCell>& line = cells.emplace_back();
    line.reserve(columns.size());
    for (const TSheetColumn& column : columns) {
      const TValue& value = column.Key < row.size() ? row[column.Key] : kAbsent;
      line.push_back(CellOf(value, *column.Column, r, user));
    }
  }
  return cells;
}

}  // namespace varenda::exports
