/*
 * Runs queries through the ODBC driver manager and copies the rows into the shared field objects.
 * A connection owns the environment and connection handles; a query borrows the connection and
 * owns one statement handle, which lives from Execute until DoClose. Opening a query swaps named
 * parameters for markers, binds the values, executes, describes the columns and fetches the first
 * row, and later steps fetch and copy one row at a time. Text crosses the boundary as UTF-16 and
 * is UTF-8 elsewhere. Error text has to be read from a handle before it is freed or used for
 * another call, which fixes the order of several steps below.
 */
#include "data/odbc_backend.h"

// The platform's ODBC headers stay in this file. On Windows they need <windows.h> first.
#ifdef _WIN32
#ifndef WIN32_LEAN_AND_MEAN
#define WIN32_LEAN_AND_MEAN
#endif
#ifndef NOMINMAX
#define NOMINMAX
#endif
#include <windows.h>
#endif
#include <sql.h>
#include <sqlext.h>

#include <clocale>
#include <cmath>
#include <cstring>
#include <limits>
#include <mutex>
#include <string>
#include <vector>

#include "data/field_value.h"
#include "data/query_base.h"
#include "data/sql_tokenizer.h"
#include "common/text.h"

namespace varenda::data {
namespace {

// Wide and Narrow copy unit for unit between the two types; a driver manager built with 4-byte
// characters would break them and the byte counts.
static_assert(sizeof(SQLWCHAR) == sizeof(char16_t), "ODBC wide characters must be UTF-16");

// ---- text and locale ----

void EnsureUtf8Locale() {
#ifndef _WIN32
  static std::once_flag once;
  // setlocale changes the whole process, so it runs once however many connections open at the same
  // time.
  std::call_once(once, [] {
    const char* current = std::setlocale(LC_CTYPE, nullptr);
    const std::string name = current ? ToLowerAscii(current) : "";
    // A UTF-8 locale that the program has already chosen is kept.
    if (name.find("utf-8") != std::string::npos || name.find("utf8") != std::string::npos) {
      return;
    }
    // Tries names until the system knows one. If none is installed the locale stays as it was, and
    // no error is raised.
    for (const char* candidate : {"C.UTF-8", "C.utf8", "en_US.UTF-8", "en_US.utf8"}) {
      if (std::setlocale(LC_CTYPE, candidate) != nullptr) {
        return;
      }
    }
  });
#endif
}

std::vector<SQLWCHAR> Wide(std::string_view text) {
  const std::u16string u16 = Utf8ToUtf16(text);
  std::vector<SQLWCHAR> out(u16.begin(), u16.end());
  // The closing zero is what SQL_NTS relies on; code that needs the text length must take one off
  // size().
  out.push_back(0);
  return out;
}

// A wide buffer filled by the driver: up to `units` characters, cut at the first NUL (some
// driver managers report lengths in bytes of another encoding).
std::string Narrow(const SQLWCHAR* buffer, size_t units) {
  size_t length = 0;
  while (length < units && buffer[length] != 0) {
    ++length;
  }
  std::u16string u16(length, u'\0');
  for (size_t i = 0; i < length; ++i) {
    u16[i] = static_cast<char16_t>(buffer[i]);
  }
  return Utf16ToUtf8(u16);
}

// Diagnostics of a handle, joined; `fallback` when the driver gives none.
std::string Diagnostics(SQLSMALLINT handleType, SQLHANDLE handle, std::string_view fallback) {
  std::string out;
  // Records are numbered from 1 and the loop ends at the first one the driver does not have; the
  // cap of eight bounds the message. A text too long for the buffer still counts as a success and
  // is kept cut.
  for (SQLSMALLINT record = 1; record <= 8; ++record) {
    SQLWCHAR state[8] = {};
    SQLWCHAR message[1024] = {};
    SQLINTEGER nativeError = 0;
    SQLSMALLINT length = 0;
    const SQLRETURN rc = SQLGetDiagRecW(handleType, handle, record, state, &nativeError, message,
                                        static_cast<SQLSMALLINT>(std::size(message)), &length);
    if (!SQL_SUCCEEDED(rc)) {
      break;
    }
    const std::string text = Narrow(message, std::size(message));
    if (text.empty()) {
      continue;
    }
    if (!out.empty()) {
      out += "; ";
    }
    out += text;
  }
  return out.empty() ? std::string(fallback) : out;
}

// Pass the handle that holds the error. For a failed allocation that is the parent, since the new
// handle does not exist.
void Check(SQLRETURN rc, SQLSMALLINT handleType, SQLHANDLE handle, std::string_view what) {
  if (!SQL_SUCCEEDED(rc)) {
    throw TDbError(Diagnostics(handleType, handle, std::string(what) + " failed"));
  }
}

// Sets only the type a field reports; ReadRow has its own switch for how the value is fetched, so
// a type added here may need a case there. Both the ODBC 2 and ODBC 3 date codes are listed.
// Unknown lets the field follow the kind of each value.
TFieldType FieldTypeFromSqlType(SQLSMALLINT type) {
  switch (type) {
    case SQL_BIT:
      return TFieldType::Boolean;
    case SQL_TINYINT:
    case SQL_SMALLINT:
    case SQL_INTEGER:
    case SQL_BIGINT:
      return TFieldType::Integer;
    case SQL_REAL:
    case SQL_FLOAT:
    case SQL_DOUBLE:
    case SQL_NUMERIC:
    case SQL_DECIMAL:
      return TFieldType::Double;
    case SQL_CHAR:
    case SQL_VARCHAR:
    case SQL_WCHAR:
    case SQL_WVARCHAR:
    case SQL_GUID:
      return TFieldType::Text;
    case SQL_LONGVARCHAR:
    case SQL_WLONGVARCHAR:
      return TFieldType::Memo;
    case SQL_DATE:
    case SQL_TIME:
    case SQL_TIMESTAMP:
    case SQL_TYPE_DATE:
    case SQL_TYPE_TIME:
    case SQL_TYPE_TIMESTAMP:
      return TFieldType::DateTime;
    case SQL_BINARY:
    case SQL_VARBINARY:
    case SQL_LONGVARBINARY:
      return TFieldType::Blob;
    default:
      return TFieldType::Unknown;
  }
}

// ---- connection ----

class TOdbcConnection final : public TConnection {
 public:
  explicit TOdbcConnection(const std::string& connectionString) {
    EnsureUtf8Locale();
    if (!SQL_SUCCEEDED(SQLAllocHandle(SQL_HANDLE_ENV, SQL_NULL_HANDLE, &FEnv))) {
      FEnv = SQL_NULL_HANDLE;
      throw TDbError("Cannot allocate an ODBC environment.");
    }
    // The version must be set before a connection handle is allocated, or the driver manager
    // refuses the allocation as out of sequence.
    Check(SQLSetEnvAttr(FEnv, SQL_ATTR_ODBC_VERSION, reinterpret_cast<SQLPOINTER>(SQL_OV_ODBC3), 0),
          SQL_HANDLE_ENV, FEnv, "SQLSetEnvAttr");
    Check(SQLAllocHandle(SQL_HANDLE_DBC, FEnv, &FDbc), SQL_HANDLE_ENV, FEnv, "SQLAllocHandle");
    std::vector<SQLWCHAR> text = Wide(connectionString);
    SQLWCHAR out[1024] = {};
    SQLSMALLINT outLength = 0;
    // With no window and no prompting, a string that lacks something the driver needs fails
    // instead of waiting for a dialog.
    const SQLRETURN rc = SQLDriverConnectW(FDbc, nullptr, text.data(), SQL_NTS, out,
                                           static_cast<SQLSMALLINT>(std::size(out)), &outLength,
                                           SQL_DRIVER_NOPROMPT);
    if (!SQL_SUCCEEDED(rc)) {
      // The text is copied first because Release frees the handle that holds it. Release is called
      // by hand since the destructor does not run for an object whose constructor throws.
      const std::string message = Diagnostics(SQL_HANDLE_DBC, FDbc, "ODBC connection failed");
      Release();
      throw TDbError(message);
    }
    FConnected = true;
  }

  ~TOdbcConnection() override {
    // A connection with an open transaction refuses to disconnect, so unfinished work is undone
    // first.
    if (FInTransaction) {
      SQLEndTran(SQL_HANDLE_DBC, FDbc, SQL_ROLLBACK);
    }
    Release();
  }

  std::unique_ptr<TQuery> CreateQuery() override;

  void BeginTrans() override {
    if (FInTransaction) {
      throw TDbError("A transaction is already active on this connection.");
    }
    // ODBC has no call to begin a transaction: with autocommit off, the next statement starts one.
    // The flag is set only once this has succeeded, so a failure leaves the connection outside a
    // transaction.
    Check(SQLSetConnectAttr(FDbc, SQL_ATTR_AUTOCOMMIT,
                            reinterpret_cast<SQLPOINTER>(SQL_AUTOCOMMIT_OFF), 0),
          SQL_HANDLE_DBC, FDbc, "BeginTrans");
    FInTransaction = true;
  }
  void Commit() override { EndTransaction(SQL_COMMIT, "Commit"); }
  void Rollback() override { EndTransaction(SQL_ROLLBACK, "Rollback"); }
  bool InTransaction() const override { return FInTransaction; }

  // Still owned by the connection; queries use it to allocate statements and must not free it.
  SQLHDBC Handle() const { return FDbc; }

 private:
  SQLHENV FEnv = SQL_NULL_HANDLE;
  SQLHDBC FDbc = SQL_NULL_HANDLE;
  // Tells Release whether SQLDisconnect applies, as a failed connect leaves a handle that can only
  // be freed.
  bool FConnected = false;
  bool FInTransaction = false;

  void EndTransaction(SQLSMALLINT completion, std::string_view what) {
    if (!FInTransaction) {
      throw TDbError("No transaction is active.");
    }
    const SQLRETURN rc = SQLEndTran(SQL_HANDLE_DBC, FDbc, completion);
    // Read before the next call on the same handle, which would replace the diagnostics.
    const std::string message =
        SQL_SUCCEEDED(rc) ? "" : Diagnostics(SQL_HANDLE_DBC, FDbc, std::string(what) + " failed");
    SQLSetConnectAttr(FDbc, SQL_ATTR_AUTOCOMMIT, reinterpret_cast<SQLPOINTER>(SQL_AUTOCOMMIT_ON),
                      0);
    // Cleared on failure too, so after a failed Commit a call to Rollback throws "No transaction
    // is active."
    FInTransaction = false;
    if (!message.empty()) {
      throw TDbError(message);
    }
  }

  // Goes from the inside out: disconnect, free the connection, free the environment, because a
  // parent handle cannot be freed while its child exists. Handles are reset on the way, so a
  // second call does nothing.
  void Release() noexcept {
    if (FDbc != SQL_NULL_HANDLE) {
      if (FConnected) {
        SQLDisconnect(FDbc);
      }
      SQLFreeHandle(SQL_HANDLE_DBC, FDbc);
      FDbc = SQL_NULL_HANDLE;
    }
    if (FEnv != SQL_NULL_HANDLE) {
      SQLFreeHandle(SQL_HANDLE_ENV, FEnv);
      FEnv = SQL_NULL_HANDLE;
    }
    FConnected = false;
  }
};

// ---- query ----

struct TColumn {
  SQLSMALLINT SqlType = 0;
};

// One bound parameter; its buffers must live until the statement is freed.
struct TBoundParam {
  std::vector<SQLWCHAR> Text;
  SQLINTEGER Int32 = 0;
  double Double = 0;
  unsigned char Bit = 0;
  SQL_TIMESTAMP_STRUCT Timestamp{};
  // Length in bytes for text, SQL_NULL_DATA for NULL; it stays 0 for the fixed-size types.
  SQLLEN Indicator = 0;
};

// Supplies the engine steps behind TQueryBase. FStmt is null whenever no statement is held, and
// DoNext and DoClose rely on that. FColumns runs parallel to the field list of the base, index for
// index.
class TOdbcQuery final : public TQueryBase {
 public:
  explicit TOdbcQuery(TOdbcConnection& connection) : FConnection(connection) {}
  // Closing has to happen here: by the time the base destructor runs, DoClose of this class can no
  // longer be reached.
  ~TOdbcQuery() override { Close(); }

 protected:
  void DoOpen() override;
  long long DoExecute() override;
  bool DoNext() override;
  void DoClose() noexcept override {
    if (FStmt != SQL_NULL_HANDLE) {
      // Freed before the parameter buffers are cleared, because the statement holds their
      // addresses.
      SQLFreeHandle(SQL_HANDLE_STMT, FStmt);
      FStmt = SQL_NULL_HANDLE;
    }
    FParams.clear();
    FColumns.clear();
  }

 private:
  TOdbcConnection& FConnection;
  SQLHSTMT FStmt = SQL_NULL_HANDLE;
  std::vector<TBoundParam> FParams;
  std::vector<TColumn> FColumns;

  // Allocates the statement, binds the parameters and executes; returns the SQLExecDirect code.
  SQLRETURN Execute();
  void BindParameter(SQLUSMALLINT number, const TParamValue& value, TBoundParam& buffer);
  void ReadRow();
  void ReadWideText(SQLUSMALLINT column, TDbValue& value);
  void ReadBinary(SQLUSMALLINT column, TDbValue& value);
  // Needs FStmt still allocated, since the message is read from it; the statement is not freed
  // here.
  [[noreturn]] void Fail(std::string_view what) {
    throw TDbError(Diagnostics(SQL_HANDLE_STMT, FStmt, std::string(what) + " failed"));
  }
};

std::unique_ptr<TQuery> TOdbcConnection::CreateQuery() {
  return std::make_unique<TOdbcQuery>(*this);
}

// The driver is given addresses, not values, and reads them when the statement executes.
// Everything bound must therefore lie in `b`, which outlives this call, and not in locals.
void TOdbcQuery::BindParameter(SQLUSMALLINT number, const TParamValue& value, TBoundParam& b) {
  SQLRETURN rc = SQL_SUCCESS;
  switch (value.Type) {
    case TParamType::Text: {
      b.Text = Wide(value.Text);
      // Counts characters without the closing zero, while the indicator and the buffer size count
      // bytes: "abc" gives 3 units, an indicator of 6 and a buffer of 8.
      const SQLULEN units = b.Text.size() - 1;
      b.Indicator = static_cast<SQLLEN>(units * sizeof(SQLWCHAR));
      // An Access text column holds at most 255 characters, so 256 or more are declared as long
      // text. Empty text is declared with size 1 because a column size of 0 may be refused; its
      // indicator of 0 still sends an empty string, not NULL.
      rc = SQLBindParameter(FStmt, number, SQL_PARAM_INPUT, SQL_C_WCHAR,
                            units > 255 ? SQL_WLONGVARCHAR : SQL_WVARCHAR, units == 0 ? 1 : units,
                            0, b.Text.data(), static_cast<SQLLEN>(b.Text.size() * sizeof(SQLWCHAR)),
                            &b.Indicator);
      break;
    }
    case TParamType::Integer:
      if (value.Integer >= std::numeric_limits<SQLINTEGER>::min() &&
          value.Integer <= std::numeric_limits<SQLINTEGER>::max()) {
        b.Int32 = static_cast<SQLINTEGER>(value.Integer);
        rc = SQLBindParameter(FStmt, number, SQL_PARAM_INPUT, SQL_C_SLONG, SQL_INTEGER, 10, 0,
                              &b.Int32, 0, &b.Indicator);
      } else {
        // Access has no 64-bit integers: larger values go as a double.
        b.Double = static_cast<double>(value.Integer);
        rc = SQLBindParameter(FStmt, number, SQL_PARAM_INPUT, SQL_C_DOUBLE, SQL_DOUBLE, 15, 0,
                              &b.Double, 0, &b.Indicator);
      }
      break;
    case TParamType::Double:
      b.Double = value.Double;
      rc = SQLBindParameter(FStmt, number, SQL_PARAM_INPUT, SQL_C_DOUBLE, SQL_DOUBLE, 15, 0,
                            &b.Double, 0, &b.Indicator);
      break;
    case TParamType::Boolean:
      // Boolean parameters travel in the Integer member of TParamValue.
      b.Bit = value.Integer != 0 ? 1 : 0;
      rc = SQLBindParameter(FStmt, number, SQL_PARAM_INPUT, SQL_C_BIT, SQL_BIT, 1, 0, &b.Bit, 0,
                            &b.Indicator);
      break;
    case TParamType::DateTime:
      if (!value.Date.IsZero()) {
        const TDateTime d = value.Date;
        b.Timestamp.year = static_cast<SQLSMALLINT>(d.Year());
        b.Timestamp.month = static_cast<SQLUSMALLINT>(d.Month());
        b.Timestamp.day = static_cast<SQLUSMALLINT>(d.Day());
        b.Timestamp.hour = static_cast<SQLUSMALLINT>(d.Hour());
        b.Timestamp.minute = static_cast<SQLUSMALLINT>(d.Minute());
        b.Timestamp.second = static_cast<SQLUSMALLINT>(d.Second());
        b.Timestamp.fraction = 0;
        // 19 is the length of "yyyy-mm-dd hh:nn:ss", a timestamp without fractions, which is why
        // the fraction is set to 0.
        rc = SQLBindParameter(FStmt, number, SQL_PARAM_INPUT, SQL_C_TYPE_TIMESTAMP,
                              SQL_TYPE_TIMESTAMP, 19, 0, &b.Timestamp, 0, &b.Indicator);
        break;
      }
      [[fallthrough]];  // the zero date is "no date": NULL
    case TParamType::Null:
      // The indicator alone makes the value NULL; the single zero unit just gives the driver a
      // valid address.
      b.Text.assign(1, 0);
      b.Indicator = SQL_NULL_DATA;
      rc = SQLBindParameter(FStmt, number, SQL_PARAM_INPUT, SQL_C_WCHAR, SQL_WVARCHAR, 1, 0,
                            b.Text.data(), 0, &b.Indicator);
      break;
  }
  if (!SQL_SUCCEEDED(rc)) {
    Fail("SQLBindParameter");
  }
}

SQLRETURN TOdbcQuery::Execute() {
  // Markers have no names, so a name used twice is listed twice: "a = :x OR b = :x" yields two
  // markers and binds the same value to both.
  const TPositionalSql positional = ReplaceParametersWithMarkers(SQL());
  // Every value must be known before anything reaches the driver.
  std::vector<const TParamValue*> values;
  values.reserve(positional.ParamOccurrences.size());
  for (const std::string& name : positional.ParamOccurrences) {
    values.push_back(&ParamValue(name));
  }
  if (!SQL_SUCCEEDED(SQLAllocHandle(SQL_HANDLE_STMT, FConnection.Handle(), &FStmt))) {
    FStmt = SQL_NULL_HANDLE;
    // The statement does not exist, so the reason is read from the connection.
    throw TDbError(
        Diagnostics(SQL_HANDLE_DBC, FConnection.Handle(), "Cannot allocate an ODBC statement"));
  }
  FParams.assign(values.size(), TBoundParam{});  // sized once: the bound addresses stay put
  for (size_t i = 0; i < values.size(); ++i) {
    // Markers are numbered from 1, the vectors from 0.
    BindParameter(static_cast<SQLUSMALLINT>(i + 1), *values[i], FParams[i]);
  }
  std::vector<SQLWCHAR> text = Wide(positional.Sql);
  const SQLRETURN rc = SQLExecDirectW(FStmt, text.data(), SQL_NTS);
  // SQL_NO_DATA is how an UPDATE or DELETE that touches no rows reports back, so it is passed to
  // the caller and not raised.
  if (!SQL_SUCCEEDED(rc) && rc != SQL_NO_DATA) {
    Fail("SQLExecDirect");
  }
  return rc;
}

void TOdbcQuery::DoOpen() {
  Execute();
  SQLSMALLINT columns = 0;
  if (!SQL_SUCCEEDED(SQLNumResultCols(FStmt, &columns))) {
    Fail("SQLNumResultCols");
  }
  // No columns means the text was not a query. It has already been executed at this point, so the
  // exception does not undo its effect.
  if (columns <= 0) {
    DoClose();
    throw TDbError("CommandText does not return a result set.");
  }
  FColumns.resize(static_cast<size_t>(columns));
  for (SQLSMALLINT i = 1; i <= columns; ++i) {
    SQLWCHAR name[512] = {};
    SQLSMALLINT nameLength = 0;
    SQLSMALLINT type = 0;
    SQLULEN size = 0;
    SQLSMALLINT digits = 0;
    SQLSMALLINT nullable = 0;
    if (!SQL_SUCCEEDED(SQLDescribeColW(FStmt, static_cast<SQLUSMALLINT>(i), name,
                                       static_cast<SQLSMALLINT>(std::size(name)), &nameLength,
                                       &type, &size, &digits, &nullable))) {
      Fail("SQLDescribeCol");
    }
    FColumns[static_cast<size_t>(i - 1)].SqlType = type;
    // Must be called in column order, because ReadRow uses one index for the field, its SqlType
    // and the ODBC column.
    AddField(Narrow(name, std::size(name)), FieldTypeFromSqlType(type));
  }
  // Fetches the first row at once, so Eof is right as soon as the query is open and an empty
  // result starts at the end.
  SetEof(!DoNext());
}

long long TOdbcQuery::DoExecute() {
  const SQLRETURN rc = Execute();
  SQLLEN rows = 0;
  // The count has to be read before DoClose frees the statement. Drivers report -1 when they
  // cannot tell, and the return below turns that into 0.
  if (rc != SQL_NO_DATA && !SQL_SUCCEEDED(SQLRowCount(FStmt, &rows))) {
    rows = 0;
  }
  DoClose();
  return rows > 0 ? static_cast<long long>(rows) : 0;
}

bool TOdbcQuery::DoNext() {
  // The statement is gone once the last row has been passed, so a further step reports the end
  // again instead of calling the driver.
  if (FStmt == SQL_NULL_HANDLE) {
    return false;
  }
  const SQLRETURN rc = SQLFetch(FStmt);
  if (rc == SQL_NO_DATA) {
    // Frees the statement at the end of the rows without waiting for Close, which also ends its
    // cursor on the connection.
    DoClose();
    return false;
  }
  if (!SQL_SUCCEEDED(rc)) {
    Fail("SQLFetch");
  }
  ReadRow();
  return true;
}

// Collects a value of unknown length piece by piece, as each SQLGetData call continues where the
// last one stopped. For 2000 characters the first call fills 511 units and reports 4000 bytes;
// 1489 remain, the buffer grows to 1490 units and the second call fetches the rest.
void TOdbcQuery::ReadWideText(SQLUSMALLINT column, TDbValue& value) {
  std::u16string text;
  std::vector<SQLWCHAR> buffer(512);
  for (;;) {
    SQLLEN indicator = 0;
    const SQLLEN bytes = static_cast<SQLLEN>(buffer.size() * sizeof(SQLWCHAR));
    const SQLRETURN rc = SQLGetData(FStmt, column, SQL_C_WCHAR, buffer.data(), bytes, &indicator);
    // Everything had been delivered by the earlier calls; what was collected is the value.
    if (rc == SQL_NO_DATA) {
      break;
    }
    if (!SQL_SUCCEEDED(rc)) {
      Fail("SQLGetData");
    }
    if (indicator == SQL_NULL_DATA) {
      value.SetNull();
      return;
    }
    const size_t capacity = buffer.size() - 1;  // room for the terminating NUL
    // SQL_SUCCESS_WITH_INFO may carry some other warning, so the length is tested as well. With
    // 512 units, 1022 bytes fit exactly and 1024 do not, because one unit goes to the closing
    // zero.
    const bool truncated =
        rc == SQL_SUCCESS_WITH_INFO &&
        (indicator == SQL_NO_TOTAL || indicator > bytes - static_cast<SQLLEN>(sizeof(SQLWCHAR)));
    const size_t units = truncated ? capacity : static_cast<size_t>(indicator) / sizeof(SQLWCHAR);
    for (size_t i = 0; i < units && i < capacity; ++i) {
      text.push_back(static_cast<char16_t>(buffer[i]));
    }
    if (!truncated) {
      break;
    }
    // When the driver cannot give the total, the buffer keeps its size and the loop goes on in
    // equal pieces.
    if (indicator != SQL_NO_TOTAL) {
      const size_t remaining = static_cast<size_t>(indicator) / sizeof(SQLWCHAR) - capacity;
      if (remaining + 1 > buffer.size()) {
        buffer.resize(remaining + 1);
      }
    }
  }
  // Converted only after the pieces are joined, since a surrogate pair may be split between two of
  // them.
  value.SetText(Utf16ToUtf8(text));
}

// Same loop as for text, but binary data has no closing zero, so a full buffer counts whole. The
// indicator gives what was left before each call: for 10000 bytes it reads 10000, 5904 and 1808,
// and the pieces are 4096, 4096 and 1808 bytes.
void TOdbcQuery::ReadBinary(SQLUSMALLINT column, TDbValue& value) {
  std::string bytes;
  std::vector<char> buffer(4096);
  for (;;) {
    SQLLEN indicator = 0;
    const SQLRETURN rc = SQLGetData(FStmt, column, SQL_C_BINARY, buffer.data(),
                                    static_cast<SQLLEN>(buffer.size()), &indicator);
    if (rc == SQL_NO_DATA) {
      break;
    }
    if (!SQL_SUCCEEDED(rc)) {
      Fail("SQLGetData");
    }
    if (indicator == SQL_NULL_DATA) {
      value.SetNull();
      return;
    }
    const bool truncated =
        rc == SQL_SUCCESS_WITH_INFO &&
        (indicator == SQL_NO_TOTAL || indicator > static_cast<SQLLEN>(buffer.size()));
    bytes.append(buffer.data(), truncated ? buffer.size() : static_cast<size_t>(indicator));
    if (!truncated) {
      break;
    }
  }
  value.SetBlob(bytes);
}

// Reads every column from left to right, once for each row. Many drivers allow SQLGetData only in
// ascending column order, so the loop should not be rearranged.
void TOdbcQuery::ReadRow() {
  auto& fields = FieldList();
  for (size_t i = 0; i < fields.size(); ++i) {
    const SQLUSMALLINT column = static_cast<SQLUSMALLINT>(i + 1);
    TDbValue& value = fields[i]->Value();
    SQLLEN indicator = 0;
    switch (FColumns[i].SqlType) {
      case SQL_BIT:
      case SQL_TINYINT:
      case SQL_SMALLINT:
      case SQL_INTEGER: {
        // Yes/no columns come through here as 0 or 1; the Boolean type of the field turns them
        // into "False" or "True" later.
        SQLINTEGER v = 0;
        if (!SQL_SUCCEEDED(SQLGetData(FStmt, column, SQL_C_SLONG, &v, 0, &indicator))) {
          Fail("SQLGetData");
        }
        indicator == SQL_NULL_DATA ? value.SetNull() : value.SetInteger(v);
        break;
      }
      // Kept apart from the smaller types because a value beyond 32 bits would not fit
      // SQL_C_SLONG.
      case SQL_BIGINT: {
        SQLBIGINT v = 0;
        if (!SQL_SUCCEEDED(SQLGetData(FStmt, column, SQL_C_SBIGINT, &v, 0, &indicator))) {
          Fail("SQLGetData");
        }
        indicator == SQL_NULL_DATA ? value.SetNull() : value.SetInteger(v);
        break;
      }
      case SQL_REAL:
      case SQL_FLOAT:
      case SQL_DOUBLE:
      case SQL_NUMERIC:
      case SQL_DECIMAL: {
        // Exact decimal columns become doubles too, so about 15 significant digits survive.
        double v = 0;
        if (!SQL_SUCCEEDED(SQLGetData(FStmt, column, SQL_C_DOUBLE, &v, 0, &indicator))) {
          Fail("SQLGetData");
        }
        indicator == SQL_NULL_DATA ? value.SetNull() : value.SetDouble(v);
        break;
      }
      case SQL_DATE:
      case SQL_TIMESTAMP:
      case SQL_TYPE_DATE:
      case SQL_TYPE_TIMESTAMP: {
        // A pure date is also fetched as a timestamp, with the driver filling in a zero time, so
        // one path serves both.
        SQL_TIMESTAMP_STRUCT ts{};
        if (!SQL_SUCCEEDED(
                SQLGetData(FStmt, column, SQL_C_TYPE_TIMESTAMP, &ts, sizeof ts, &indicator))) {
          Fail("SQLGetData");
        }
        // NULL and a date that IsValidDate rejects give the same result, so a bad date in one
        // column does not stop the whole row from being read.
        if (indicator == SQL_NULL_DATA) {
          value.SetNull();
        } else if (!IsValidDate(ts.year, ts.month, ts.day)) {
          value.SetNull();
        } else {
          value.SetDouble(
              TDateTime::FromParts(ts.year, ts.month, ts.day, ts.hour, ts.minute, ts.second).Value);
        }
        break;
      }
      case SQL_TIME:
      case SQL_TYPE_TIME: {
        SQL_TIME_STRUCT t{};
        if (!SQL_SUCCEEDED(SQLGetData(FStmt, column, SQL_C_TYPE_TIME, &t, sizeof t, &indicator))) {
          Fail("SQLGetData");
        }
        // Stored as a fraction of a day, the form date-time fields expect: 18:00:00 is 64800 /
        // 86400 = 0.75, which a field shows as "1899-12-30 18:00:00".
        indicator == SQL_NULL_DATA
            ? value.SetNull()
            : value.SetDouble((t.hour * 3600 + t.minute * 60 + t.second) / 86400.0);
        break;
      }
      case SQL_BINARY:
      case SQL_VARBINARY:
      case SQL_LONGVARBINARY:
        ReadBinary(column, value);
        break;
      // Text, memo and GUID columns, and types with no case above, are fetched as text by letting
      // the driver convert them.
      default:
        ReadWideText(column, value);
        break;
    }
  }
}

}  // namespace

// Does the same once-only work as the connection constructor, so an early call moves the
// process-wide locale change to a moment the caller picks, such as before other threads start.
void PrepareOdbcLocale() {
  EnsureUtf8Locale();
}

// The connection is complete when this returns: the constructor connects, and a failure leaves as
// TDbError with no object to clean up.
std::unique_ptr<TConnection> OpenOdbcConnection(const std::string& connectionString) {
  return std::make_unique<TOdbcConnection>(connectionString);
}

}  // namespace varenda::data
