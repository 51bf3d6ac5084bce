/*
 * Carries a query through its life independently of the backend. SetSQL turns the text into a list
 * of parameters, the SetParam calls fill that list, and Open or ExecSQL then hands over to the
 * backend's DoOpen or DoExecute, which can fetch the values through ParamValue. After Open, Next
 * advances the row through DoNext, while FActive and FEof record whether there is a result and
 * whether a row is current. A TDbError leaves its text in FLastError and is rethrown; the Try
 * forms turn it into false.
 */
#include "data/query_base.h"

#include "data/sql_tokenizer.h"
#include "common/text.h"

namespace varenda::data {

// Rebuilding the list discards earlier values, even when the new text uses the same names, so
// parameters must be set after this call.
void TQueryBase::SetSQL(std::string sql) {
  Close();
  FSql = std::move(sql);
  FParams.clear();
  for (std::string& name : ListParameterNames(FSql)) {
    FParams.push_back(TParam{std::move(name), TParamValue{}, false});
  }
  FRowsAffected = 0;
}

TQueryBase::TParam& TQueryBase::FindParam(std::string_view name) {
  std::string_view wanted = name;
  // One leading colon is dropped, so ":id" and "id" reach the same entry.
  if (!wanted.empty() && wanted.front() == ':') {
    wanted.remove_prefix(1);
  }
  for (TParam& p : FParams) {
    if (SameParameterName(p.Name, wanted)) {
      return p;
    }
  }
  throw TDbError("Parameter '" + std::string(wanted) + "' not found");
}

void TQueryBase::SetParam(std::string_view name, std::string_view text) {
  TParam& p = FindParam(name);
  // Starting from a fresh value leaves nothing behind from an earlier assignment of another type.
  p.Value = TParamValue{};
  p.Value.Type = TParamType::Text;
  p.Value.Text.assign(text.data(), text.size());
  p.Assigned = true;
}

void TQueryBase::SetParam(std::string_view name, long long value) {
  TParam& p = FindParam(name);
  p.Value = TParamValue{};
  p.Value.Type = TParamType::Integer;
  p.Value.Integer = value;
  p.Assigned = true;
}

void TQueryBase::SetParamDouble(std::string_view name, double value) {
  TParam& p = FindParam(name);
  p.Value = TParamValue{};
  p.Value.Type = TParamType::Double;
  p.Value.Double = value;
  p.Assigned = true;
}

void TQueryBase::SetParamBool(std::string_view name, bool value) {
  TParam& p = FindParam(name);
  p.Value = TParamValue{};
  p.Value.Type = TParamType::Boolean;
  p.Value.Integer = value ? 1 : 0;
  p.Assigned = true;
}

void TQueryBase::SetParamDate(std::string_view name, TDateTime value) {
  TParam& p = FindParam(name);
  p.Value = TParamValue{};
  p.Value.Type = TParamType::DateTime;
  p.Value.Date = value;
  p.Assigned = true;
}

void TQueryBase::SetParamNull(std::string_view name) {
  TParam& p = FindParam(name);
  p.Value = TParamValue{};
  // Marking it assigned separates a deliberate null from a parameter nobody set, which ParamValue
  // rejects.
  p.Assigned = true;
}

const TParamValue& TQueryBase::ParamValue(std::string_view name) const {
  for (const TParam& p : FParams) {
    if (SameParameterName(p.Name, name)) {
      if (!p.Assigned) {
        break;
      }
      return p.Value;
    }
  }
  throw TDbError("No value given for parameter '" + std::string(name) + "'.");
}

void TQueryBase::Fail(const std::exception& error) {
  FLastError = error.what();
  Close();
}

void TQueryBase::Open() {
  Close();
  FLastError.clear();
  FRowsAffected = 0;
  try {
    // Both flags are set before DoOpen so that a backend finding no rows can still switch FEof to
    // true.
    FActive = true;
    FEof = false;
    DoOpen();
    FFieldIndex.clear();
    for (size_t i = 0; i < FFields.size(); ++i) {
      FFieldIndex.emplace(ToLowerAscii(FFields[i]->Name()), i);  // keeps the first of duplicates
    }
  } catch (const TDbError& e) {
    Fail(e);
    throw;
  }
}

bool TQueryBase::TryOpen() {
  try {
    Open();
    return true;
  } catch (const TDbError&) {
    return false;
  }
}

void TQueryBase::ExecSQL() {
  Close();
  FLastError.clear();
  FRowsAffected = 0;
  try {
    FRowsAffected = DoExecute();
  } catch (const TDbError& e) {
    Fail(e);
    throw;
  }
  DoClose();
}

bool TQueryBase::TryExecSQL() {
  try {
    ExecSQL();
    return true;
  } catch (const TDbError&) {
    return false;
  }
}

// The SQL text, the parameter values, the affected-row count and the last error survive, so the
// query can be reopened with the same values.
void TQueryBase::Close() {
  DoClose();  // also when not active: a failed ExecSQL may have left a statement
  FActive = false;
  FEof = true;
  FFields.clear();
  FFieldIndex.clear();
}

void TQueryBase::Next() {
  if (!FActive) {
    throw TDbError("Cannot perform this operation on a closed dataset");
  }
  if (FEof) {
    return;
  }
  try {
    if (!DoNext()) {
      FEof = true;
      // The fields themselves stay in place and read as null past the end, instead of still
      // showing the last row.
      ClearRow();
    }
  } catch (const TDbError& e) {
    FLastError = e.what();
    // Ends a loop that tests Eof, though the query stays active until it is closed.
    FEof = true;
    ClearRow();
    throw;
  }
}

void TQueryBase::ClearRow() {
  for (auto& field : FFields) {
    field->Value().SetNull();
  }
}

TField& TQueryBase::Fields(int index) {
  if (!FActive) {
    throw TDbError("Cannot perform this operation on a closed dataset");
  }
  if (index < 0 || static_cast<size_t>(index) >= FFields.size()) {
    throw TDbError("Field index out of range: " + std::to_string(index));
  }
  return *FFields[static_cast<size_t>(index)];
}

TField* TQueryBase::FindField(std::string_view name) {
  if (!FActive) {
    return nullptr;
  }
  const auto it = FFieldIndex.find(ToLowerAscii(name));
  return it == FFieldIndex.end() ? nullptr : FFields[it->second].get();
}

TValueField& TQueryBase::AddField(std::string name, TFieldType type) {
  // Each field has its own allocation, so the returned reference survives growth of the vector and
  // lasts until Close.
  FFields.push_back(std::make_unique<TValueField>(std::move(name), type));
  return *FFields.back();
}

}  // namespace varenda::data
