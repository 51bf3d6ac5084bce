#pragma once
// A school whose student table has every column of the office program's tbleleve (the demo
// school's definition), with the rows a test inserts.

#include <string>
#include <vector>

#include "common/text.h"
#include "demo/demo_schema.h"
#include "support/school_fixture.h"

namespace varenda::test {

inline std::string StudentTableSql() {
  return ReplaceAll(demo::CreateTableStatement(demo::DemoTable("tbleleve")), "] COUNTER",
                    "] INTEGER PRIMARY KEY AUTOINCREMENT");
}

inline std::vector<std::string> SchoolWithStudents(const std::vector<std::string>& statements) {
  std::vector<std::string> sql = MinimalSchoolSchema();
  sql.push_back(StudentTableSql());
  sql.insert(sql.end(), statements.begin(), statements.end());
  return sql;
}

// One value of tbleleve, read straight from the file (NULL reads as "<null>").
inline std::string StudentColumn(const std::filesystem::path& file, long long ideleve,
                                 const std::string& column) {
  sqlite3* db = nullptr;
  sqlite3_open(file.string().c_str(), &db);
  sqlite3_stmt* statement = nullptr;
  const std::string sql = "SELECT [" + column + "] FROM tbleleve WHERE ideleve = ?";
  std::string value = "<missing>";
  if (sqlite3_prepare_v2(db, sql.c_str(), -1, &statement, nullptr) == SQLITE_OK) {
    sqlite3_bind_int64(statement, 1, ideleve);
    if (sqlite3_step(statement) == SQLITE_ROW) {
      const unsigned char* text = sqlite3_column_text(statement, 0);
      value = text ? reinterpret_cast<const char*>(text) : "<null>";
    }
  }
  sqlite3_finalize(statement);
  sqlite3_close(db);
  return value;
}

}  // namespace varenda::test
