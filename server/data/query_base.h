#pragma once
// What the two backends' queries share: SQL text and named parameters, the Try forms and
// LastError, the fields of the current row and the look-up by name. A backend implements
// DoOpen (execute and read the first row), DoExecute, DoNext and DoClose.

#include <memory>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "data/database.h"
#include "data/field_value.h"

namespace varenda::data {

class TQueryBase : public TQuery {
 public:
  ~TQueryBase() override = default;

  void SetSQL(std::string sql) override;
  const std::string& SQL() const override { return FSql; }

  // Throw TDbError("Parameter 'x' not found") for a name the SQL text does not use.
  void SetParam(std::string_view name, std::string_view text) override;
  void SetParam(std::string_view name, long long value) override;
  void SetParamDouble(std::string_view name, double value) override;
  void SetParamBool(std::string_view name, bool value) override;
  void SetParamDate(std::string_view name, TDateTime value) override;
  void SetParamNull(std::string_view name) override;

  void Open() override;
  bool TryOpen() override;
  void ExecSQL() override;
  bool TryExecSQL() override;
  long long RowsAffected() const override { return FRowsAffected; }
  void Close() override;
  bool Active() const override { return FActive; }
  const std::string& LastError() const override { return FLastError; }

  bool Eof() const override { return !FActive || FEof; }
  void Next() override;

  int FieldCount() const override { return FActive ? static_cast<int>(FFields.size()) : 0; }
  TField& Fields(int index) override;
  TField* FindField(std::string_view name) override;

 protected:
  struct TParam {
    std::string Name;
    TParamValue Value;
    bool Assigned = false;
  };

  // Open: run the statement and read its first row (set FEof or fill the fields), having made
  // the fields with AddField. Throws TDbError; the base closes the query on failure.
  virtual void DoOpen() = 0;
  // ExecSQL: run the statement to its end; return the rows affected.
  virtual long long DoExecute() = 0;
  // Read the next row into the fields; false at the end.
  virtual bool DoNext() = 0;
  // Release the statement (must not throw).
  virtual void DoClose() noexcept = 0;

  // The value for a parameter name; throws TDbError when it was never set.
  const TParamValue& ParamValue(std::string_view name) const;
  TValueField& AddField(std::string name, TFieldType type);
  std::vector<std::unique_ptr<TValueField>>& FieldList() { return FFields; }
  void SetEof(bool eof) { FEof = eof; }
  void ClearRow();

 private:
  std::string FSql;
  std::vector<TParam> FParams;
  std::vector<std::unique_ptr<TValueField>> FFields;
  std::unordered_map<std::string, size_t> FFieldIndex;  // ASCII-lower-cased name -> first index
  bool FActive = false;
  bool FEof = true;
  long long FRowsAffected = 0;
  std::string FLastError;

  TParam& FindParam(std::string_view name);
  void Fail(const std::exception& error);
};

}  // namespace varenda::data
