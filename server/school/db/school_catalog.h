#pragma once
// What one school database contains, as far as this program depends on it: which of the
// program's teacher tables it has and its key column, and which optional tables and columns
// exist. Schools run different versions of the office program, so these differ from school to
// school; they are worked out once per database (TSchoolDatabase::Catalog), not per request.

#include <map>
#include <set>
#include <string>
#include <string_view>

namespace varenda::data {
class TQuery;
}

namespace varenda::school {

// A student still enrolled: neither leaving date is set.
inline constexpr const char* kEnrolledCondition = "([d_sortie2] IS NULL) AND ([date sortie] IS NULL)";

// The teacher table names in the order the office program's versions used them.
inline constexpr const char* kTeacherTableNames[] = {"جدول الأساتذة", "الأساتذة", "أساتذة المادة",
                                                      "أساتذة"};

class TSchoolCatalog {
 public:
  // Probes the database on the query's connection; never throws. The query is closed after.
  static TSchoolCatalog Resolve(data::TQuery& query);

  // The teacher table as SQL writes it ("[جدول الأساتذة]"). When the database has none, the last
  // of the names, so statements fail with the engine's own message as they always did.
  std::string TeacherTable() const { return "[" + FTeacherTable + "]"; }
  const std::string& TeacherTableName() const { return FTeacherTable; }
  bool HasTeacherTable() const { return FHasTeacherTable; }
  // The teacher table's key column as SQL writes it: "[الرقم]", else "[رقم]", else "[id_prof]",
  // else its first column.
  std::string TeacherIdColumn() const { return "[" + FTeacherId + "]"; }
  const std::string& TeacherIdColumnName() const { return FTeacherId; }

  // Whether an optional table the program probes for exists, and whether it has a column
  // (names compared ignoring ASCII case). Tables outside the probed list answer false.
  bool HasTable(std::string_view table) const;
  bool HasColumn(std::string_view table, std::string_view column) const;
  // The table's first column, as the table names it; empty when the table is not there. The
  // teacher absences (absancProf) are keyed by it, whatever its name.
  std::string FirstColumn(std::string_view table) const;

  // The optional tables probed.
  static const std::set<std::string>& OptionalTables();

 private:
  std::string FTeacherTable = kTeacherTableNames[3];
  bool FHasTeacherTable = false;
  std::string FTeacherId = "الرقم";
  // Lower-cased table name -> lower-cased column names, for every table that answered.
  std::map<std::string, std::set<std::string>> FColumns;
  // Lower-cased table name -> its first column as named.
  std::map<std::string, std::string> FFirstColumns;
};

}  // namespace varenda::school
