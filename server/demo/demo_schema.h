#pragma once
// The tables of the school-management program's database as the demo school writes them, in
// the SQLite form of that database: the program's own table and column names (Arabic names
// and names with spaces included), Access declared types, counters as
// INTEGER PRIMARY KEY AUTOINCREMENT.
//
// Tables that the server creates itself when they are missing (supervisor absences, daily
// report) are deliberately absent, so the demo exercises that creation path.

#include <string>
#include <string_view>
#include <variant>
#include <vector>

namespace varenda::demo {

// NULL, an integer (also BIT 0/1), a real number, or text (dates as "yyyy-mm-dd[ hh:nn:ss]").
using TDemoValue = std::variant<std::monostate, long long, double, std::string>;

struct TColumnDef {
  std::string Name;
  std::string Type;  // "COUNTER", "LONG", "INTEGER", "TEXT(n)", "MEMO", "BIT", "DATETIME", "DOUBLE"
};

struct TTableDef {
  std::string Name;
  std::vector<TColumnDef> Columns;

  // -1 when the table has no such column.
  int ColumnIndex(std::string_view column) const;
};

// Every table of the demo school database, in creation order.
const std::vector<TTableDef>& DemoTables();
// The definition of one table; throws std::logic_error for a name that is not a demo table.
const TTableDef& DemoTable(std::string_view name);

std::string QuoteIdentifier(std::string_view name);
// The table's definition in the office program's own DDL (Access types, COUNTER keys); it is
// put into the SQLite form by the same translator as every other statement.
std::string CreateTableStatement(const TTableDef& table);
// INSERT naming every column, one positional parameter per column.
std::string InsertStatement(const TTableDef& table);

// One row of a table, every column NULL until set.
class TDemoRow {
 public:
  explicit TDemoRow(const TTableDef& table);

  // Throws std::logic_error for a column the table does not have: that is a generator bug.
  TDemoRow& Set(std::string_view column, TDemoValue value);
  TDemoRow& SetText(std::string_view column, std::string_view text);
  TDemoRow& SetInt(std::string_view column, long long value);

  const TTableDef& Table() const { return *FTable; }
  const std::vector<TDemoValue>& Values() const { return FValues; }

 private:
  const TTableDef* FTable;
  std::vector<TDemoValue> FValues;
};

}  // namespace varenda::demo
