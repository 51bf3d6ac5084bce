/*
 * Writes generated rows into a SQLite file and sets up the server folder around it.
 * CreateDemoSchool builds the rows in memory first, writes them to a temporary neighbour of the
 * target, and moves that into place once the database is committed and closed. EnsureDemoFolder
 * adds the directories and config.json, skipping what already exists. Failures travel upward as
 * false plus a text in error.
 */
#include "demo/demo_school.h"

#include <sqlite3.h>

#include <fstream>
#include <memory>
#include <nlohmann/json.hpp>
#include <system_error>

#include "data/access_sql_translator.h"
#include "demo/demo_generator.h"
#include "platform/files.h"

namespace varenda::demo {
namespace {

namespace fs = std::filesystem;

struct TSqliteCloser {
  void operator()(sqlite3* db) const { sqlite3_close_v2(db); }
};
struct TStatementFinalizer {
  void operator()(sqlite3_stmt* statement) const { sqlite3_finalize(statement); }
};
using TSqlite = std::unique_ptr<sqlite3, TSqliteCloser>;
using TStatement = std::unique_ptr<sqlite3_stmt, TStatementFinalizer>;

// u8string yields UTF-8 whatever the platform's native path encoding; sqlite3_open_v2 and the JSON
// text both need UTF-8.
std::string PathText(const fs::path& path) {
  const auto text = path.u8string();
  return std::string(text.begin(), text.end());
}

bool Exec(sqlite3* db, const std::string& sql, std::string& error) {
  char* message = nullptr;
  if (sqlite3_exec(db, sql.c_str(), nullptr, nullptr, &message) == SQLITE_OK) {
    return true;
  }
  error = message != nullptr ? message : sqlite3_errmsg(db);
  sqlite3_free(message);
  return false;
}

bool BindValue(sqlite3_stmt* statement, int index, const TDemoValue& value) {
  if (const auto* number = std::get_if<long long>(&value)) {
    return sqlite3_bind_int64(statement, index, *number) == SQLITE_OK;
  }
  if (const auto* real = std::get_if<double>(&value)) {
    return sqlite3_bind_double(statement, index, *real) == SQLITE_OK;
  }
  if (const auto* text = std::get_if<std::string>(&value)) {
    // SQLITE_STATIC means SQLite keeps only the pointer, so the string must stay alive and
    // unchanged until the statement has been stepped. That holds because the values belong to the
    // rows InsertRows is iterating over.
    return sqlite3_bind_text(statement, index, text->data(), static_cast<int>(text->size()),
                             SQLITE_STATIC) == SQLITE_OK;
  }
  return sqlite3_bind_null(statement, index) == SQLITE_OK;
}

bool InsertRows(sqlite3* db, const TDemoTableRows& table, std::string& error) {
  sqlite3_stmt* raw = nullptr;
  const std::string sql = InsertStatement(*table.Table);
  if (sqlite3_prepare_v2(db, sql.c_str(), -1, &raw, nullptr) != SQLITE_OK) {
    error = sqlite3_errmsg(db);
    return false;
  }
  TStatement statement(raw);
  for (const auto& row : table.Rows) {
    const auto& values = row.Values();
    for (size_t i = 0; i < values.size(); ++i) {
      // SQLite numbers parameters from 1, so values[0] goes to parameter 1. The order matches
      // because InsertStatement has one parameter per column.
      if (!BindValue(statement.get(), static_cast<int>(i) + 1, values[i])) {
        error = sqlite3_errmsg(db);
        return false;
      }
    }
    if (sqlite3_step(statement.get()) != SQLITE_DONE) {
      error = table.Table->Name + ": " + sqlite3_errmsg(db);
      return false;
    }
    // A stepped statement must be reset before it accepts new bindings; without this the second
    // row's bind would fail.
    sqlite3_reset(statement.get());
    sqlite3_clear_bindings(statement.get());
  }
  return true;
}

bool WriteDatabase(const fs::path& file, const std::vector<TDemoTableRows>& tables,
                   std::string& error) {
  sqlite3* raw = nullptr;
  const int opened = sqlite3_open_v2(PathText(file).c_str(), &raw,
                                     SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE, nullptr);
  // The handle is owned before the result is checked, because a failed open usually still returns
  // one that must be closed.
  TSqlite db(raw);
  if (opened != SQLITE_OK) {
    error = raw != nullptr ? sqlite3_errmsg(raw) : "out of memory";
    return false;
  }
  // The file is private until it is renamed into place: a crash only leaves a temporary file,
  // so a rollback journal would buy nothing.
  if (!Exec(db.get(), "PRAGMA journal_mode=OFF", error) || !Exec(db.get(), "BEGIN", error)) {
    return false;
  }
  // With the journal off there is no rollback to rely on, so a failure just returns and
  // CreateDemoSchool deletes the whole file.
  for (const auto& table : tables) {
    if (!Exec(db.get(), data::TranslateAccessSql(CreateTableStatement(*table.Table)).Sql, error) ||
        !InsertRows(db.get(), table, error)) {
      return false;
    }
  }
  if (!Exec(db.get(), "COMMIT", error)) {
    return false;
  }
  // Closed by hand to see the result and to let go of the file before it is renamed; release()
  // keeps the deleter from closing it a second time.
  if (sqlite3_close_v2(db.release()) != SQLITE_OK) {
    error = "cannot close the database file";
    return false;
  }
  return true;
}

// Moves a finished temporary file into place; on failure the temporary file goes.
bool ReplaceFile(const fs::path& from, const fs::path& to, std::string& error) {
  if (platform::MoveFileOver(from, to, error)) {
    return true;
  }
  std::error_code ec;
  fs::remove(from, ec);
  return false;
}

fs::path TemporaryPath(const fs::path& target) {
  fs::path temp = target;
  temp += ".tmp";
  return temp;
}

bool WriteTextFile(const fs::path& file, const std::string& text, std::string& error) {
  const fs::path temp = TemporaryPath(file);
  {
    std::ofstream out(temp, std::ios::binary | std::ios::trunc);
    out << text;
    // Closing before the test flushes the buffer, so a full disk shows up in the stream state
    // here.
    out.close();
    if (!out) {
      error = "cannot write " + PathText(temp);
      std::error_code ec;
      fs::remove(temp, ec);
      return false;
    }
  }
  return ReplaceFile(temp, file, error);
}

// Both spellings are checked because they are different files on a case-sensitive file system.
bool HasDatabaseFile(const fs::path& folder) {
  std::error_code ec;
  return fs::exists(folder / "DB3.rar", ec) || fs::exists(folder / "db3.rar", ec);
}

}  // namespace

TDateTime TDemoOptions::DefaultReferenceDay() {
  return TDateTime::FromParts(2026, 12, 10);
}

bool CreateDemoSchool(const fs::path& dbFile, int scale, std::string& error) {
  TDemoOptions options;
  options.Scale = scale;
  return CreateDemoSchool(dbFile, options, error);
}

bool CreateDemoSchool(const fs::path& dbFile, const TDemoOptions& options, std::string& error) {
  std::vector<TDemoTableRows> tables;
  // Generation finishes before the disk is touched. The schema code throws std::logic_error for an
  // unknown table or column, which becomes an error text here.
  try {
    if (!GenerateDemoRows(options, tables, error)) {
      return false;
    }
  } catch (const std::exception& e) {
    error = e.what();
    return false;
  }
  const fs::path temp = TemporaryPath(dbFile);
  std::error_code ec;
  // A leftover from an interrupted run would be opened rather than replaced, and its existing
  // tables would make CREATE TABLE fail.
  fs::remove(temp, ec);
  if (!WriteDatabase(temp, tables, error)) {
    error = "cannot create the demo school database " + PathText(dbFile) + ": " + error;
    fs::remove(temp, ec);
    return false;
  }
  return ReplaceFile(temp, dbFile, error);
}

bool EnsureDemoFolder(const fs::path& dir, int scale, std::string& error) {
  std::error_code ec;
  const fs::path root = fs::absolute(dir, ec);
  if (ec) {
    error = "cannot resolve " + PathText(dir) + ": " + ec.message();
    return false;
  }
  const fs::path dbDir = root / "db";
  fs::create_directories(dbDir, ec);
  if (ec) {
    error = "cannot create " + PathText(dbDir) + ": " + ec.message();
    return false;
  }
  const fs::path config = root / "config.json";
  if (!fs::exists(config, ec)) {
    nlohmann::ordered_json json;
    json["port"] = 8080;
    json["open_browser"] = false;
    json["db_dir"] = PathText(dbDir);
    if (!WriteTextFile(config, json.dump(2) + "\n", error)) {
      return false;
    }
  }
  if (HasDatabaseFile(dbDir)) {
    return true;
  }
  return CreateDemoSchool(dbDir / "DB3.rar", scale, error);
}

}  // namespace varenda::demo
