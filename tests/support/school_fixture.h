#pragma once
// Small school databases in the SQLite form, written statement by statement so each test shows
// exactly the rows it relies on.

#include <sqlite3.h>

#include <filesystem>
#include <stdexcept>
#include <string>
#include <vector>

namespace varenda::test {

// Creates (or extends) the SQLite file with the statements; throws on the first failure.
inline void ExecuteSql(const std::filesystem::path& file, const std::vector<std::string>& statements) {
  sqlite3* db = nullptr;
  if (sqlite3_open(file.string().c_str(), &db) != SQLITE_OK) {
    sqlite3_close(db);
    throw std::runtime_error("cannot open " + file.string());
  }
  for (const std::string& sql : statements) {
    char* error = nullptr;
    if (sqlite3_exec(db, sql.c_str(), nullptr, nullptr, &error) != SQLITE_OK) {
      const std::string message = error ? error : "unknown";
      sqlite3_free(error);
      sqlite3_close(db);
      throw std::runtime_error(message + " in: " + sql);
    }
  }
  sqlite3_close(db);
}

// The tables every session-based route touches, empty.
inline std::vector<std::string> MinimalSchoolSchema() {
  return {
      "CREATE TABLE tblclasse (idclasse INTEGER PRIMARY KEY AUTOINCREMENT, codclasse TEXT(20), "
      "classe TEXT(50), niveau TEXT(50))",
      "CREATE TABLE [جدول الأساتذة] ([الرقم] LONG, [اللقب] TEXT(50), [الاسم] TEXT(50), [المادة] "
      "TEXT(50), s11 TEXT(20), s12 TEXT(20), s21 TEXT(20), s6 TEXT(20), sa TEXT(20))",
      "CREATE TABLE tblmodule (codeclasse TEXT(20), profmodule TEXT(100))",
      "CREATE TABLE tbl_travail (nom TEXT(50), prenom TEXT(50), travail TEXT(100))",
  };
}

}  // namespace varenda::test
