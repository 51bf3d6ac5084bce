/*
 * Runs SQL against an SQLite 3 file behind the TConnection and TQueryBase interfaces.
 * OpenSqliteConnection checks the file, opens the handle and gives it to a TSqliteConnection,
 * which creates the queries and holds the transaction. A query translates its text for the
 * connection's dialect, prepares it, binds values by parameter name and then steps through the
 * rows, with field values read from the current row only on demand. A query keeps a reference to
 * its connection and uses its handle, so the connection must outlive it. Failures surface as
 * TDbError.
 */
#include "data/sqlite_backend.h"

#include <sqlite3.h>

#include <cstring>
#include <filesystem>
#include <fstream>
#include <system_error>

#include "data/access_sql_translator.h"
#include "data/field_value.h"
#include "data/query_base.h"
#include "data/sql_tokenizer.h"
#include "data/sqlite_functions.h"

namespace varenda::data {
namespace {

constexpr int kBusyTimeoutMs = 5000;
// All 16 bytes take part in the comparison, including the closing zero byte, so the array must
// keep this exact size.
constexpr char kSqliteHeader[16] = {'S', 'Q', 'L', 'i', 't', 'e', ' ', 'f',
                                    'o', 'r', 'm', 'a', 't', ' ', '3', '\0'};

// Going through u8string makes the path read as UTF-8 on every platform; a plain narrow string
// would be read in the local code page on Windows, while sqlite3_open_v2 expects UTF-8.
std::filesystem::path Utf8Path(const std::string& path) {
  return std::filesystem::path(std::u8string(path.begin(), path.end()));
}

// Copies the message, because SQLite owns the text and may overwrite it on the next call or free
// it when the handle is closed. A null handle gives the generic text.
std::string ErrorText(sqlite3* db) {
  const char* msg = db ? sqlite3_errmsg(db) : nullptr;
  return msg ? msg : "unknown SQLite error";
}

class TSqliteConnection;

// Holds up to two statements: FStmt is the one in use and FKept the one saved between executions.
// They may be the same pointer, and then FKept decides its lifetime.
class TSqliteQuery final : public TQueryBase, private TRowSource {
 public:
  explicit TSqliteQuery(TSqliteConnection& connection) : FConnection(connection) {}
  ~TSqliteQuery() override {
    Close();
    // Comes after Close, since DoClose compares FStmt with FKept and may still reset it.
    // Finalizing a null statement does nothing.
    sqlite3_finalize(FKept);
  }

 protected:
  void DoOpen() override;
  long long DoExecute() override;
  bool DoNext() override;
  void DoClose() noexcept override {
    FOnRow = false;
    if (FStmt == nullptr) return;
    // The kept statement is only reset, which ends its run but leaves it ready for the next
    // execution; a statement from DoOpen is destroyed.
    if (FStmt == FKept)
      sqlite3_reset(FStmt);
    else
      sqlite3_finalize(FStmt);
    FStmt = nullptr;
  }

 private:
  TSqliteConnection& FConnection;
  sqlite3_stmt* FStmt = nullptr;
  bool FOnRow = false;  // FStmt stands on a row whose columns can be read
  // The last statement run by ExecSQL, kept prepared: a batch runs the same UPDATE thousands of
  // times with new values, and translating and preparing it each time would cost more than
  // running it.
  sqlite3_stmt* FKept = nullptr;
  // The text as given by SQL(), before translation, so a match skips the translator as well as the
  // prepare.
  std::string FKeptSql;
  std::vector<std::string> FKeptNames;

  void Prepare(bool keep = false);
  void PrepareKept();
  void Bind(const std::vector<std::string>& names);
  bool Step();
  void ReadColumn(int column, TDbValue& value) const override;
};

class TSqliteConnection final : public TConnection {
 public:
  // Takes ownership of the handle; the destructor closes it.
  TSqliteConnection(sqlite3* db, TSqlDialect dialect) : FDb(db), FDialect(dialect) {}
  ~TSqliteConnection() override {
    // An unfinished transaction is undone first, because sqlite3_close_v2 puts off the real close
    // while statements remain, and the transaction would stay open with it.
    if (InTransaction()) {
      sqlite3_exec(FDb, "ROLLBACK", nullptr, nullptr, nullptr);
    }
    sqlite3_close_v2(FDb);
  }

  std::unique_ptr<TQuery> CreateQuery() override { return std::make_unique<TSqliteQuery>(*this); }

  void BeginTrans() override {
    if (InTransaction()) {
      throw TDbError("A transaction is already active on this connection.");
    }
    // IMMEDIATE takes the write lock at once, so waiting for another writer happens here and not
    // at the first change inside the transaction.
    Exec("BEGIN IMMEDIATE");
  }
  void Commit() override {
    if (!InTransaction()) {
      throw TDbError("No transaction is active.");
    }
    Exec("COMMIT");
  }
  void Rollback() override {
    if (!InTransaction()) {
      throw TDbError("No transaction is active.");
    }
    Exec("ROLLBACK");
  }
  // Asks SQLite itself, so the answer stays right when SQLite rolls back on its own after a
  // serious error or when a query runs BEGIN or COMMIT as plain SQL.
  bool InTransaction() const override { return sqlite3_get_autocommit(FDb) == 0; }

  sqlite3* Handle() const { return FDb; }
  TSqlDialect Dialect() const { return FDialect; }

 private:
  sqlite3* FDb;
  TSqlDialect FDialect;

  void Exec(const char* sql) {
    char* message = nullptr;
    if (sqlite3_exec(FDb, sql, nullptr, nullptr, &message) != SQLITE_OK) {
      std::string text = message ? message : ErrorText(FDb);
      sqlite3_free(message);
      throw TDbError(text);
    }
  }
};

// Only blanks, comments and semicolons may follow the one statement of a query.
bool OnlyTrivia(std::string_view tail) {
  for (const TSqlToken& t : TokenizeSql(tail)) {
    if (t.IsSignificant() && t.Kind != TTokenKind::Semicolon) {
      return false;
    }
  }
  return true;
}

// Leaves FStmt prepared and bound. Text such as "SELECT 1; SELECT 2" is refused, because SQLite
// compiles just the first statement and hands back the rest as the tail.
void TSqliteQuery::Prepare(bool keep) {
  const TTranslatedSql translated = FConnection.Dialect() == TSqlDialect::Access
                                        ? TranslateAccessSql(SQL())
                                        : TranslateNativeSql(SQL());
  sqlite3* db = FConnection.Handle();
  const char* tail = nullptr;
  const int rc = sqlite3_prepare_v2(db, translated.Sql.c_str(),
                                    static_cast<int>(translated.Sql.size() + 1), &FStmt, &tail);
  if (rc != SQLITE_OK) {
    DoClose();
    throw TDbError(ErrorText(db));
  }
  // SQLite reports success with a null statement when the text holds only blanks or comments.
  if (FStmt == nullptr) {
    throw TDbError("The SQL statement is empty.");
  }
  if (tail != nullptr && !OnlyTrivia(tail)) {
    DoClose();
    throw TDbError("Characters found after end of SQL statement.");
  }
  // Set only after the checks above: were FKept already equal to FStmt, DoClose would reset the
  // rejected statement and keep it.
  if (keep) {
    FKept = FStmt;
    FKeptSql = SQL();
    FKeptNames = translated.ParamNames;
  }
  Bind(translated.ParamNames);
}

void TSqliteQuery::PrepareKept() {
  if (FKept != nullptr && FKeptSql == SQL()) {
    // SQLite refuses new bindings on a statement that is still running, so the reset comes first.
    // Clearing sets the old values to NULL.
    sqlite3_reset(FKept);
    sqlite3_clear_bindings(FKept);
    FStmt = FKept;
    Bind(FKeptNames);
    return;
  }
  sqlite3_finalize(FKept);
  // Cleared before Prepare, which can throw; otherwise a finalized pointer would remain for the
  // next call or the destructor.
  FKept = nullptr;
  FKeptSql.clear();
  Prepare(true);
}

// The name at position i belongs to SQLite parameter i + 1, as SQLite counts from 1. A name listed
// twice is looked up and bound at both positions.
void TSqliteQuery::Bind(const std::vector<std::string>& names) {
  for (size_t i = 0; i < names.size(); ++i) {
    const int index = static_cast<int>(i) + 1;
    const TParamValue& value = ParamValue(names[i]);
    int rc = SQLITE_OK;
    switch (value.Type) {
      case TParamType::Null:
        rc = sqlite3_bind_null(FStmt, index);
        break;
      case TParamType::Text:
        rc = sqlite3_bind_text(FStmt, index, value.Text.data(), static_cast<int>(value.Text.size()),
                               SQLITE_TRANSIENT);
        break;
      case TParamType::Integer:
      case TParamType::Boolean:  // BIT holds 0/1 in the SQLite form
        rc = sqlite3_bind_int64(FStmt, index, value.Integer);
        break;
      case TParamType::Double:
        rc = sqlite3_bind_double(FStmt, index, value.Double);
        break;
      case TParamType::DateTime:
        if (value.Date.IsZero()) {
          rc = sqlite3_bind_null(FStmt, index);
        } else {
          // This string dies at the end of the block, before the statement runs, so SQLite must
          // take its own copy through SQLITE_TRANSIENT.
          const std::string text = FormatFieldDateTime(value.Date);
          rc = sqlite3_bind_text(FStmt, index, text.data(), static_cast<int>(text.size()),
                                 SQLITE_TRANSIENT);
        }
        break;
    }
    if (rc != SQLITE_OK) {
      throw TDbError(ErrorText(FConnection.Handle()));
    }
  }
}

bool TSqliteQuery::Step() {
  MoveRow();
  // Dropped before stepping, so that after the last row or an error ReadColumn gives NULL and does
  // not touch a row that is gone.
  FOnRow = false;
  const int rc = sqlite3_step(FStmt);
  if (rc == SQLITE_ROW) {
    FOnRow = true;
    return true;
  }
  if (rc == SQLITE_DONE) {
    return false;
  }
  throw TDbError(ErrorText(FConnection.Handle()));
}

// Chooses by the type of the stored value, not the declared column type, since SQLite lets the two
// differ from row to row.
void TSqliteQuery::ReadColumn(int column, TDbValue& value) const {
  if (!FOnRow) {
    value.SetNull();
    return;
  }
  switch (sqlite3_column_type(FStmt, column)) {
    case SQLITE_INTEGER:
      value.SetInteger(sqlite3_column_int64(FStmt, column));
      break;
    case SQLITE_FLOAT:
      value.SetDouble(sqlite3_column_double(FStmt, column));
      break;
    case SQLITE_TEXT: {
      // The text is fetched before its byte count, because the fetch may convert the value and
      // change its length.
      const auto* text = reinterpret_cast<const char*>(sqlite3_column_text(FStmt, column));
      value.SetText(std::string_view(text ? text : "",
                                     static_cast<size_t>(sqlite3_column_bytes(FStmt, column))));
      break;
    }
    case SQLITE_BLOB: {
      const auto* blob = static_cast<const char*>(sqlite3_column_blob(FStmt, column));
      value.SetBlob(std::string_view(blob ? blob : "",
                                     static_cast<size_t>(sqlite3_column_bytes(FStmt, column))));
      break;
    }
    default:
      value.SetNull();
      break;
  }
}

void TSqliteQuery::DoOpen() {
  Prepare();
  const int columns = sqlite3_column_count(FStmt);
  // A statement such as UPDATE has no columns. It has not been stepped yet, so refusing it here
  // changes no data.
  if (columns == 0) {
    DoClose();
    throw TDbError("CommandText does not return a result set.");
  }
  for (int i = 0; i < columns; ++i) {
    const char* name = sqlite3_column_name(FStmt, i);
    // SQLite knows a declared type only for plain table columns; an expression such as count(*)
    // gives null and the field starts as Unknown.
    const char* declared = sqlite3_column_decltype(FStmt, i);
    AddField(name ? name : "", declared ? FieldTypeFromDeclaredType(declared) : TFieldType::Unknown)
        .ReadOnDemand(this, i);
  }
  SetEof(!Step());
}

long long TSqliteQuery::DoExecute() {
  PrepareKept();
  sqlite3* db = FConnection.Handle();
  const long long before = sqlite3_total_changes64(db);
  while (Step()) {
  }
  // sqlite3_changes64 keeps the count of the last INSERT, UPDATE or DELETE. Without this test, a
  // CREATE TABLE run after an update of 5 rows would report 5 again.
  const bool changed = sqlite3_total_changes64(db) != before;
  const long long rows = changed ? sqlite3_changes64(db) : 0;
  DoClose();
  return rows;
}

bool TSqliteQuery::DoNext() {
  if (FStmt == nullptr) {
    return false;
  }
  if (Step()) {
    return true;
  }
  // Closing at the last row ends the read early, and the null FStmt makes further calls return
  // false.
  DoClose();
  return false;
}

}  // namespace

std::unique_ptr<TConnection> OpenSqliteConnection(const std::string& path, TSqlDialect dialect) {
  const std::filesystem::path file = Utf8Path(path);
  std::error_code ec;
  if (path.empty() || !std::filesystem::is_regular_file(file, ec)) {
    throw TDbError("Could not find file '" + path + "'.");
  }
  {
    // The block closes the stream before SQLite opens the file. A file shorter than 16 bytes fails
    // the read and is refused, though SQLite would accept an empty one.
    std::ifstream in(file, std::ios::binary);
    char header[sizeof kSqliteHeader] = {};
    if (!in || !in.read(header, sizeof header) ||
        std::memcmp(header, kSqliteHeader, sizeof header) != 0) {
      throw TDbError("Unrecognized database format '" + path + "'.");
    }
  }
  sqlite3* db = nullptr;
  // NOMUTEX turns off SQLite's lock on the connection, so two threads must not use it at the same
  // time.
  const int rc =
      sqlite3_open_v2(path.c_str(), &db, SQLITE_OPEN_READWRITE | SQLITE_OPEN_NOMUTEX, nullptr);
  if (rc != SQLITE_OK) {
    const std::string message = ErrorText(db);
    // SQLite can return a handle even when opening fails, and it must still be closed, after its
    // message has been copied.
    sqlite3_close_v2(db);
    throw TDbError("Cannot open '" + path + "': " + message);
  }
  // Ownership passes here, so a throw from the steps below closes the handle.
  auto connection = std::make_unique<TSqliteConnection>(db, dialect);
  sqlite3_busy_timeout(db, kBusyTimeoutMs);
  RegisterAccessFunctions(db, dialect == TSqlDialect::Access);
  // Reading the schema now reports a damaged or encrypted file at open, as ADO does.
  if (sqlite3_exec(db, "SELECT count(*) FROM sqlite_master", nullptr, nullptr, nullptr) !=
      SQLITE_OK) {
    throw TDbError("Unrecognized database format '" + path + "': " + ErrorText(db));
  }
  return connection;
}

void CreateSqliteDatabaseFile(const std::string& path) {
  std::error_code ec;
  if (std::filesystem::exists(Utf8Path(path), ec)) {
    throw TDbError("Cannot create '" + path + "': the file already exists.");
  }
  sqlite3* db = nullptr;
  int rc = sqlite3_open_v2(path.c_str(), &db, SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE, nullptr);
  if (rc == SQLITE_OK) {
    // Writing the header now makes the file a valid SQLite 3 file even while it has no table.
    rc = sqlite3_exec(db, "PRAGMA encoding = 'UTF-8'; PRAGMA user_version = 0; VACUUM;", nullptr,
                      nullptr, nullptr);
  }
  // Read before the close, which makes the handle unusable.
  const std::string message = rc == SQLITE_OK ? "" : ErrorText(db);
  sqlite3_close_v2(db);
  if (rc != SQLITE_OK) {
    throw TDbError("Cannot create '" + path + "': " + message);
  }
}

}  // namespace varenda::data
