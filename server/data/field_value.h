#pragma once
// The field implementation both backends share: a column's name, its type and the value of the
// current row, copied out of the engine when the row is read or, for a backend that reads on
// demand, when the field is first asked on that row (either way it stays valid until Next).
// The conversions follow the school database's ADO fields (docs/school-database-sqlite.md):
//  - AsString: yes/no "True"/"False"; a whole number its digits; a real number the shortest
//    form with up to 15 significant digits ("2", "1.5"); a date-time "yyyy-mm-dd" when its time
//    of day is zero, else "yyyy-mm-dd hh:nn:ss"; NULL "".
//  - AsInteger: a real number is rounded half to even (as ADO's Round does: 2.5 -> 2, 3.5 -> 4);
//    text must be a whole number (blanks around it allowed), else TDbError.
//  - AsFloat: numbers, and text that is a number; else TDbError.
//  - AsBoolean: numbers are true when non-zero (-1 and 1 alike); text "true"/"yes"/"on",
//    "false"/"no"/"off"/"" or a number; else TDbError.
//  - AsDateTime: text in the forms TDateTime::Parse reads; a number is a day count since
//    1899-12-30 (the Access model); else TDbError.
//  - NULL reads as "", 0, false and the zero date.

#include <string>
#include <string_view>

#include "data/database.h"

namespace varenda::data {

struct TDbValue {
  enum class TKind { Null, Integer, Double, Text, Blob };
  TKind Kind = TKind::Null;
  long long Integer = 0;
  double Double = 0.0;
  std::string Text;  // text or blob bytes

  void SetNull() {
    Kind = TKind::Null;
    Text.clear();
  }
  void SetInteger(long long v) {
    Kind = TKind::Integer;
    Integer = v;
  }
  void SetDouble(double v) {
    Kind = TKind::Double;
    Double = v;
  }
  void SetText(std::string_view v) {
    Kind = TKind::Text;
    Text.assign(v.data(), v.size());
  }
  void SetBlob(std::string_view v) {
    Kind = TKind::Blob;
    Text.assign(v.data(), v.size());
  }
};

// A result set whose rows are read column by column when a field is first asked for its value,
// so a reader pays only for the columns it reads. Row moves on every step; a column asked for
// when the set is on no row reads NULL.
class TRowSource {
 public:
  virtual void ReadColumn(int column, TDbValue& value) const = 0;
  unsigned long long Row() const { return FRow; }

 protected:
  ~TRowSource() = default;
  void MoveRow() { ++FRow; }

 private:
  unsigned long long FRow = 0;
};

class TValueField final : public TField {
 public:
  // `type` Unknown: the type follows the value's own kind, row by row.
  TValueField(std::string name, TFieldType type) : FName(std::move(name)), FType(type) {}

  const std::string& Name() const override { return FName; }
  TFieldType DataType() const override;
  bool IsNull() const override {
    Load();
    return FValue.Kind == TDbValue::TKind::Null;
  }
  std::string AsString() const override;
  std::string_view AsStringView(std::string& buffer) const override;
  long long AsInteger() const override;
  double AsFloat() const override;
  bool AsBoolean() const override;
  TDateTime AsDateTime() const override;

  // Where the backend writes the current row's value, when it reads whole rows.
  TDbValue& Value() { return FValue; }
  // The value comes from `source` when first asked for on each row.
  void ReadOnDemand(const TRowSource* source, int column) {
    FSource = source;
    FColumn = column;
  }

 private:
  std::string FName;
  TFieldType FType;
  mutable TDbValue FValue;
  const TRowSource* FSource = nullptr;
  int FColumn = 0;
  mutable unsigned long long FLoadedRow = 0;

  void Load() const {
    if (FSource != nullptr && FLoadedRow != FSource->Row()) {
      FSource->ReadColumn(FColumn, FValue);
      FLoadedRow = FSource->Row();
    }
  }

  [[noreturn]] void ConversionError(std::string_view target) const;
};

// Declared column type (Access names and SQL names) -> field type; Unknown when not recognised.
TFieldType FieldTypeFromDeclaredType(std::string_view declared);

// Shortest text of a real number with up to 15 significant digits, '.' as decimal separator.
std::string FormatFloat(double value);
// A date-time as the fields give it: "yyyy-mm-dd" without time of day, else with "hh:nn:ss".
std::string FormatFieldDateTime(TDateTime value);
// Rounds half to even, as ADO and Access's CInt/CLng do.
double RoundHalfEven(double value);
// Strict parsers (blanks around allowed); false when the text is not such a number.
bool ParseInteger(std::string_view text, long long& out);
bool ParseFloat(std::string_view text, double& out);

}  // namespace varenda::data
