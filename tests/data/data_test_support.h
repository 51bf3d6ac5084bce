#pragma once
// Helpers of the data-layer tests: small school databases built inside the tests (no binary
// fixtures in git).

#include <filesystem>
#include <memory>
#include <string>
#include <string_view>
#include <system_error>

#include "data/database.h"
#include "data/sqlite_backend.h"
#include "support/temp_dir.h"

namespace varenda::data::testing {

using test::TTempDir;

// A new empty SQLite school database file, opened in the Access dialect.
inline std::unique_ptr<TConnection> NewSqliteDatabase(const std::string& path) {
  CreateSqliteDatabaseFile(path);
  return OpenConnection("Provider=SQLite;Data Source=" + path + ";");
}

inline void Exec(TConnection& connection, const std::string& sql) {
  auto q = connection.CreateQuery();
  q->SetSQL(sql);
  q->ExecSQL();
}

// The first column of the first row as text ("" for NULL), "<no row>" when there is none.
inline std::string Scalar(TConnection& connection, const std::string& sql) {
  auto q = connection.CreateQuery();
  q->SetSQL(sql);
  q->Open();
  if (q->Eof()) {
    return "<no row>";
  }
  return q->Fields(0).IsNull() ? "<null>" : q->Fields(0).AsString();
}

}  // namespace varenda::data::testing
