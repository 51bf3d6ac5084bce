#include "data/database.h"

#include "data/access_odbc.h"
#include "data/connection_string.h"
#include "data/odbc_backend.h"
#include "data/sqlite_backend.h"
#include "common/text.h"

namespace varenda::data {
namespace {

// Only Windows has the Access ODBC drivers that stand in for the Jet and ACE providers.
#ifdef _WIN32
constexpr bool kAccessThroughOdbc = true;
#else
constexpr bool kAccessThroughOdbc = false;
#endif

}  // namespace

std::string_view TField::AsStringView(std::string& buffer) const {
  buffer = AsString();
  return buffer;
}

TField& TQuery::FieldByName(std::string_view name) {
  if (TField* field = FindField(name)) {
    return *field;
  }
  throw TDbError("Field '" + std::string(name) + "' not found");
}

std::vector<std::string> TQuery::FieldNames() {
  std::vector<std::string> names;
  const int count = FieldCount();
  names.reserve(static_cast<size_t>(count));
  for (int i = 0; i < count; ++i) {
    names.push_back(Fields(i).Name());
  }
  return names;
}

std::unique_ptr<TConnection> OpenConnection(const std::string& connectionString) {
  const TConnectionString parsed = TConnectionString::Parse(connectionString);
  // An ODBC key wins over Provider: "Provider=SQLite;Driver=x" goes to the driver manager.
  if (parsed.Has("Driver") || parsed.Has("DSN") || parsed.Has("FileDSN")) {
    return OpenOdbcConnection(WithAnsi92Wildcards(connectionString));
  }
  const auto provider = parsed.Get("Provider");
  if (provider && SameText(TrimSpace(*provider), "SQLite")) {
    const auto source = parsed.Get("Data Source");
    if (!source || source->empty()) {
      throw TDbError("The connection string names no Data Source.");
    }
    TSqlDialect dialect = TSqlDialect::Access;
    // Dialect must match one of the known names, so a misspelt value stops here instead of running
    // the SQL under the wrong rules.
    if (const auto d = parsed.Get("Dialect")) {
      if (SameText(*d, "Native") || SameText(*d, "SQLite")) {
        dialect = TSqlDialect::Native;
      } else if (!SameText(*d, "Access")) {
        throw TDbError("Unknown Dialect '" + *d + "' in the connection string.");
      }
    }
    return OpenSqliteConnection(*source, dialect);
  }
  if (provider) {
    if constexpr (kAccessThroughOdbc) {
      if (const auto odbc = AccessOdbcEquivalent(connectionString)) return OpenOdbcConnection(*odbc);
    }
    // Other OLE DB providers, and on Linux every one, do not exist in this build.
    throw TDbError("Provider cannot be found. It may not be properly installed.");
  }
  throw TDbError("The connection string names neither a Provider nor an ODBC Driver.");
}

}  // namespace varenda::data
