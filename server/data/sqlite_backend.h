#pragma once
// The sqlite backend: the school database as an SQLite 3 file (docs/school-database-sqlite.md).
// Statements in the Access dialect go through the translator (access_sql_translator.h);
// the Access functions are registered on each connection (sqlite_functions.h).

#include <memory>
#include <string>

#include "data/database.h"

namespace varenda::data {

enum class TSqlDialect { Access, Native };

// Opens an existing SQLite 3 file: it must exist and start with the SQLite 3 header, else
// TDbError ("Could not find file '<path>'." / "Unrecognized database format '<path>'.").
// Never creates a file. Busy timeout 5 s.
std::unique_ptr<TConnection> OpenSqliteConnection(const std::string& path,
                                                  TSqlDialect dialect = TSqlDialect::Access);

// Creates a new, empty SQLite 3 file (for the demo school and the tests); TDbError when the file
// already exists or cannot be created.
void CreateSqliteDatabaseFile(const std::string& path);

}  // namespace varenda::data
