#pragma once
// Access to the school database, in the shape the handlers are written in: a connection, a
// query bound to it with SQL text and named :parameters, Open for statements that return rows
// and ExecSQL for the others, fields by name or position.
//
// Contract:
//  - Open, ExecSQL, BeginTrans, Commit and Rollback throw TDbError on failure; the Try forms
//    return false and leave the message in LastError(). Handlers use the throwing forms where
//    a failure must end the request and the Try forms where they fall back to another
//    statement.
//  - A connection and its queries belong to one thread. A query must not outlive its
//    connection.
//  - Field look-ups by name ignore letter case, as the school database's own engine does.

#include <memory>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

#include "common/datetime.h"

namespace varenda::data {

class TDbError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

enum class TFieldType { Unknown, Integer, Double, Text, Memo, Boolean, DateTime, Blob };

class TField {
 public:
  virtual ~TField() = default;
  virtual const std::string& Name() const = 0;
  virtual TFieldType DataType() const = 0;
  virtual bool IsNull() const = 0;
  // Text form: a yes/no column gives "True"/"False", a number its digits, a date-time
  // "yyyy-mm-dd" or "yyyy-mm-dd hh:nn:ss", NULL the empty text.
  virtual std::string AsString() const = 0;
  // The same text without a copy where the value already holds it, else made in `buffer`.
  // Valid until the row moves or `buffer` changes.
  virtual std::string_view AsStringView(std::string& buffer) const;
  // Throw TDbError when the value cannot be converted; NULL reads as 0 / false / zero date.
  virtual long long AsInteger() const = 0;
  virtual double AsFloat() const = 0;
  virtual bool AsBoolean() const = 0;
  virtual TDateTime AsDateTime() const = 0;
};

enum class TParamType { Null, Text, Integer, Double, Boolean, DateTime };

struct TParamValue {
  TParamType Type = TParamType::Null;
  std::string Text;
  long long Integer = 0;
  double Double = 0.0;
  TDateTime Date;
};

class TQuery {
 public:
  virtual ~TQuery() = default;

  // Setting the SQL text closes the query and clears the parameters.
  virtual void SetSQL(std::string sql) = 0;
  virtual const std::string& SQL() const = 0;

  // Parameters are named in the SQL as :name; a name used several times takes one value.
  // Names ignore ASCII case. Setting a name the SQL text does not use throws TDbError; opening
  // with a parameter that was never set fails ("No value given for parameter 'x'."). A zero
  // date binds NULL.
  virtual void SetParam(std::string_view name, std::string_view text) = 0;
  virtual void SetParam(std::string_view name, long long value) = 0;
  virtual void SetParamDouble(std::string_view name, double value) = 0;
  virtual void SetParamBool(std::string_view name, bool value) = 0;
  virtual void SetParamDate(std::string_view name, TDateTime value) = 0;
  virtual void SetParamNull(std::string_view name) = 0;

  virtual void Open() = 0;
  virtual bool TryOpen() = 0;
  virtual void ExecSQL() = 0;
  virtual bool TryExecSQL() = 0;
  virtual long long RowsAffected() const = 0;
  virtual void Close() = 0;
  virtual bool Active() const = 0;
  virtual const std::string& LastError() const = 0;

  // Row walking on an open query: Eof is true past the last row (and at once for no rows).
  virtual bool Eof() const = 0;
  virtual void Next() = 0;
  bool IsEmpty() const { return Eof(); }

  virtual int FieldCount() const = 0;
  virtual TField& Fields(int index) = 0;
  virtual TField* FindField(std::string_view name) = 0;
  // Throws TDbError("Field '<name>' not found") when the row set has no such column.
  TField& FieldByName(std::string_view name);
  std::vector<std::string> FieldNames();
};

class TConnection {
 public:
  virtual ~TConnection() = default;
  virtual std::unique_ptr<TQuery> CreateQuery() = 0;
  virtual void BeginTrans() = 0;
  virtual void Commit() = 0;
  virtual void Rollback() = 0;
  virtual bool InTransaction() const = 0;
};

// Opens a connection described by a connection string (see connection_string.h for the forms
// understood). Throws TDbError with the engine's message when the database cannot be opened.
// The school database in SQLite form and the Access dialect translator are described in
// docs/school-database-sqlite.md.
std::unique_ptr<TConnection> OpenConnection(const std::string& connectionString);

}  // namespace varenda::data
