/*
 * Turns the value stored for a column into whichever type the caller asks for. Two things steer a
 * conversion: the kind of value that arrived, held in FValue, and the declared type of the column,
 * held in FType, which changes how yes/no and date-time columns read. The conversion methods call
 * Load before they look at FValue, because a field that reads on demand still holds an earlier row
 * until then. NULL gives an empty or zero result, and text that does not fit a numeric, boolean or
 * date request ends in ConversionError.
 */
#include "data/field_value.h"

#include <charconv>
#include <cmath>
#include <cstdio>
#include <limits>

#include "common/text.h"

namespace varenda::data {
namespace {

struct TTypeName {
  std::string_view Name;
  TFieldType Type;
};

// Compared with the upper-cased first word of a declaration, so a name added here must be in
// capitals and hold only A-Z, 0-9 and '_'; any other entry could not match.
constexpr TTypeName kTypeNames[] = {
    {"LONG", TFieldType::Integer},
    {"INTEGER", TFieldType::Integer},
    {"INT", TFieldType::Integer},
    {"COUNTER", TFieldType::Integer},
    {"AUTOINCREMENT", TFieldType::Integer},
    {"IDENTITY", TFieldType::Integer},
    {"SHORT", TFieldType::Integer},
    {"BYTE", TFieldType::Integer},
    {"SMALLINT", TFieldType::Integer},
    {"TINYINT", TFieldType::Integer},
    {"BIGINT", TFieldType::Integer},
    {"INTEGER1", TFieldType::Integer},
    {"INTEGER2", TFieldType::Integer},
    {"INTEGER4", TFieldType::Integer},
    {"DOUBLE", TFieldType::Double},
    {"SINGLE", TFieldType::Double},
    {"CURRENCY", TFieldType::Double},
    {"MONEY", TFieldType::Double},
    {"REAL", TFieldType::Double},
    {"FLOAT", TFieldType::Double},
    {"NUMERIC", TFieldType::Double},
    {"DECIMAL", TFieldType::Double},
    {"NUMBER", TFieldType::Double},
    {"TEXT", TFieldType::Text},
    {"VARCHAR", TFieldType::Text},
    {"CHAR", TFieldType::Text},
    {"CHARACTER", TFieldType::Text},
    {"NVARCHAR", TFieldType::Text},
    {"NCHAR", TFieldType::Text},
    {"STRING", TFieldType::Text},
    {"ALPHANUMERIC", TFieldType::Text},
    {"GUID", TFieldType::Text},
    {"MEMO", TFieldType::Memo},
    {"LONGTEXT", TFieldType::Memo},
    {"LONGCHAR", TFieldType::Memo},
    {"NOTE", TFieldType::Memo},
    {"NTEXT", TFieldType::Memo},
    {"CLOB", TFieldType::Memo},
    {"BIT", TFieldType::Boolean},
    {"YESNO", TFieldType::Boolean},
    {"LOGICAL", TFieldType::Boolean},
    {"LOGICAL1", TFieldType::Boolean},
    {"BOOLEAN", TFieldType::Boolean},
    {"DATETIME", TFieldType::DateTime},
    {"DATE", TFieldType::DateTime},
    {"TIMESTAMP", TFieldType::DateTime},
    {"BLOB", TFieldType::Blob},
    {"LONGBINARY", TFieldType::Blob},
    {"OLEOBJECT", TFieldType::Blob},
    {"VARBINARY", TFieldType::Blob},
};

// Blank text counts as false, and numbers follow the non-zero rule: "-1" is true, "0.0" is false.
// `out` is left alone when the result is false, so callers must test the result first.
bool ParseBoolText(std::string_view text, bool& out) {
  const std::string_view t = TrimSpace(text);
  if (t.empty() || SameText(t, "false") || SameText(t, "no") ||
      SameText(t, "off")) {
    out = false;
    return true;
  }
  if (SameText(t, "true") || SameText(t, "yes") ||
      SameText(t, "on")) {
    out = true;
    return true;
  }
  double number = 0;
  if (ParseFloat(t, number)) {
    out = number != 0;
    return true;
  }
  return false;
}

}  // namespace

TFieldType FieldTypeFromDeclaredType(std::string_view declared) {
  // Must stay a named local: `first` is a view into it.
  const std::string upper = ToUpperAscii(TrimSpace(declared));
  size_t end = 0;
  while (end < upper.size() && ((upper[end] >= 'A' && upper[end] <= 'Z') ||
                                (upper[end] >= '0' && upper[end] <= '9') || upper[end] == '_')) {
    ++end;
  }
  // The word ends at the first other character, so "varchar(50)" is looked up as VARCHAR and gives
  // Text.
  const std::string_view first(upper.data(), end);
  for (const TTypeName& t : kTypeNames) {
    if (first == t.Name) {
      return t.Type;
    }
  }
  // SQLite's own affinity rules for anything else.
  if (upper.find("INT") != std::string::npos) {
    // These substring tests run in order and the first hit wins, so moving one changes the answer
    // for names that hold two of the words. "MEDIUMINT" is not in the table and ends here as
    // Integer.
    return TFieldType::Integer;
  }
  if (upper.find("CHAR") != std::string::npos || upper.find("CLOB") != std::string::npos ||
      upper.find("TEXT") != std::string::npos) {
    return TFieldType::Text;
  }
  if (upper.find("REAL") != std::string::npos || upper.find("FLOA") != std::string::npos ||
      upper.find("DOUB") != std::string::npos) {
    return TFieldType::Double;
  }
  if (upper.find("BLOB") != std::string::npos || upper.find("BINARY") != std::string::npos) {
    return TFieldType::Blob;
  }
  return TFieldType::Unknown;
}

std::string FormatFloat(double value) {
  // Negative zero compares equal to 0 as well, so "-0" is not produced.
  if (value == 0) {
    return "0";
  }
  if (std::isnan(value)) {
    return "NAN";
  }
  if (std::isinf(value)) {
    return value > 0 ? "INF" : "-INF";
  }
  char buf[64];
  // Fifteen digits hide binary rounding noise: 0.1 + 0.2 gives "0.3". From 1e15 upwards the
  // general format turns to an exponent ("1e+15"), while 123456789012345 still prints in full. The
  // output does not depend on the C locale.
  const auto res = std::to_chars(buf, buf + sizeof buf, value, std::chars_format::general, 15);
  return std::string(buf, res.ptr);
}

std::string FormatFieldDateTime(TDateTime value) {
  // Midnight cannot be told from "no time given", so a date-time at exactly 00:00:00 comes out as
  // a bare date.
  if (value.Hour() == 0 && value.Minute() == 0 && value.Second() == 0) {
    char buf[16];
    std::snprintf(buf, sizeof buf, "%04d-%02d-%02d", value.Year(), value.Month(), value.Day());
    return buf;
  }
  return FormatDateTime(value);
}

// Works from the floor, so negative halves need no case of their own: -2.5 has floor -3, which is
// odd, and gives -2; 2.5 has floor 2, which is even, and stays 2. NaN and the infinities pass
// through unchanged, which leaves it to the caller to test the range.
double RoundHalfEven(double value) {
  const double floor = std::floor(value);
  const double diff = value - floor;
  if (diff > 0.5) {
    return floor + 1;
  }
  if (diff < 0.5) {
    return floor;
  }
  return std::fmod(floor, 2.0) == 0 ? floor : floor + 1;
}

bool ParseInteger(std::string_view text, long long& out) {
  std::string_view t = TrimSpace(text);
  bool negative = false;
  // The sign is taken off by hand because from_chars does not accept a leading '+'. The digit test
  // below then refuses a second sign, as in "+-5".
  if (!t.empty() && (t.front() == '+' || t.front() == '-')) {
    negative = t.front() == '-';
    t.remove_prefix(1);
  }
  if (t.empty() || t.front() < '0' || t.front() > '9') {
    return false;
  }
  unsigned long long magnitude = 0;
  const auto [ptr, ec] = std::from_chars(t.data(), t.data() + t.size(), magnitude);
  // Stopping before the end means trailing characters, so "12abc" and "1.5" are refused rather
  // than cut to 12 and 1.
  if (ec != std::errc() || ptr != t.data() + t.size()) {
    return false;
  }
  constexpr unsigned long long kMax =
      static_cast<unsigned long long>(std::numeric_limits<long long>::max());
  // The negative range reaches one further: "-9223372036854775808" is accepted, the same digits
  // without the sign are not.
  if (magnitude > kMax + (negative ? 1 : 0)) {
    return false;
  }
  // Negated while still unsigned, because the magnitude of the smallest long long does not fit in
  // the signed type.
  out = negative ? static_cast<long long>(0 - magnitude) : static_cast<long long>(magnitude);
  return true;
}

bool ParseFloat(std::string_view text, double& out) {
  std::string_view t = TrimSpace(text);
  bool negative = false;
  if (!t.empty() && (t.front() == '+' || t.front() == '-')) {
    negative = t.front() == '-';
    t.remove_prefix(1);
  }
  // Keeps out "inf" and "nan", which from_chars would accept as numbers. ".5" is allowed.
  if (t.empty() || !((t.front() >= '0' && t.front() <= '9') || t.front() == '.')) {
    return false;
  }
  double value = 0;
  const auto [ptr, ec] = std::from_chars(t.data(), t.data() + t.size(), value);
  // Only '.' is a decimal separator, so "1,5" stops at the comma and fails; "1e400" fails as out
  // of range.
  if (ec != std::errc() || ptr != t.data() + t.size()) {
    return false;
  }
  out = negative ? -value : value;
  return true;
}

// A declared type is answered without reading the row. Only an Unknown column has to load its
// value, so its answer may differ from row to row, and NULL gives Unknown.
TFieldType TValueField::DataType() const {
  if (FType != TFieldType::Unknown) {
    return FType;
  }
  Load();
  switch (FValue.Kind) {
    case TDbValue::TKind::Integer:
      return TFieldType::Integer;
    case TDbValue::TKind::Double:
      return TFieldType::Double;
    case TDbValue::TKind::Text:
      return TFieldType::Text;
    case TDbValue::TKind::Blob:
      return TFieldType::Blob;
    case TDbValue::TKind::Null:
      break;
  }
  return TFieldType::Unknown;
}

// Quotes the stored value in the message, except for a blob. Callers must have run Load, and they
// deal with NULL beforehand. As this does not return, the cases that end with it need no break.
void TValueField::ConversionError(std::string_view target) const {
  std::string shown;
  switch (FValue.Kind) {
    case TDbValue::TKind::Integer:
      shown = std::to_string(FValue.Integer);
      break;
    case TDbValue::TKind::Double:
      shown = FormatFloat(FValue.Double);
      break;
    case TDbValue::TKind::Blob:
      shown = "(binary)";
      break;
    default:
      shown = FValue.Text;
      break;
  }
  throw TDbError("'" + shown + "' is not a valid " + std::string(target) + " value (field '" +
                 FName + "').");
}

// Does not raise ConversionError: text that cannot be read as the declared yes/no or date-time
// type is returned as it was stored. Otherwise the declared type sets the form, so -1 in a yes/no
// column gives "True" and 1.5 in a date-time column gives "1899-12-31 12:00:00".
std::string TValueField::AsString() const {
  Load();
  switch (FValue.Kind) {
    case TDbValue::TKind::Null:
      return {};
    case TDbValue::TKind::Integer:
      if (FType == TFieldType::Boolean) {
        return FValue.Integer != 0 ? "True" : "False";
      }
      if (FType == TFieldType::DateTime) {
        return FormatFieldDateTime(TDateTime{static_cast<double>(FValue.Integer)});
      }
      return std::to_string(FValue.Integer);
    case TDbValue::TKind::Double:
      if (FType == TFieldType::Boolean) {
        return FValue.Double != 0 ? "True" : "False";
      }
      if (FType == TFieldType::DateTime) {
        return FormatFieldDateTime(TDateTime{FValue.Double});
      }
      return FormatFloat(FValue.Double);
    case TDbValue::TKind::Text:
      if (FType == TFieldType::Boolean) {
        bool b = false;
        if (ParseBoolText(FValue.Text, b)) {
          return b ? "True" : "False";
        }
      } else if (FType == TFieldType::DateTime) {
        if (auto parsed = TDateTime::Parse(TrimSpace(FValue.Text))) {
          return FormatFieldDateTime(*parsed);
        }
      }
      return FValue.Text;
    case TDbValue::TKind::Blob:
      return FValue.Text;
  }
  return {};
}

// Plain text and blobs are returned as a view straight into FValue, leaving `buffer` untouched;
// the rest is built by AsString and kept in `buffer`.
std::string_view TValueField::AsStringView(std::string& buffer) const {
  Load();
  switch (FValue.Kind) {
    case TDbValue::TKind::Null:
      return {};
    case TDbValue::TKind::Text:
      if (FType == TFieldType::Boolean || FType == TFieldType::DateTime) {
        break;  // AsString rewrites these
      }
      return FValue.Text;
    case TDbValue::TKind::Blob:
      return FValue.Text;
    case TDbValue::TKind::Integer:
    case TDbValue::TKind::Double:
      break;
  }
  buffer = AsString();
  return buffer;
}

long long TValueField::AsInteger() const {
  Load();
  switch (FValue.Kind) {
    case TDbValue::TKind::Null:
      return 0;
    case TDbValue::TKind::Integer:
      if (FType == TFieldType::Boolean) {
        // Brings -1 and 1 to the same answer, so callers can compare a yes/no column with 1.
        return FValue.Integer != 0 ? 1 : 0;
      }
      return FValue.Integer;
    case TDbValue::TKind::Double: {
      if (FType == TFieldType::Boolean) {
        return FValue.Double != 0 ? 1 : 0;
      }
      const double r = RoundHalfEven(FValue.Double);
      // The upper bound is exclusive because 2^63 is a double but one more than long long can
      // hold. Written as a negated test so that NaN, which fails both comparisons, is refused too;
      // casting such values would be undefined.
      if (!(r >= -9.2233720368547758e18 && r < 9.2233720368547758e18)) {
        ConversionError("integer");
      }
      return static_cast<long long>(r);
    }
    case TDbValue::TKind::Text: {
      long long v = 0;
      // Whole numbers are tried first; only a yes/no column goes on to the words, where "yes"
      // gives 1.
      if (ParseInteger(FValue.Text, v)) {
        return v;
      }
      if (FType == TFieldType::Boolean) {
        bool b = false;
        if (ParseBoolText(FValue.Text, b)) {
          return b ? 1 : 0;
        }
      }
      ConversionError("integer");
    }
    case TDbValue::TKind::Blob:
      ConversionError("integer");
  }
  return 0;
}

double TValueField::AsFloat() const {
  Load();
  switch (FValue.Kind) {
    case TDbValue::TKind::Null:
      return 0;
    case TDbValue::TKind::Integer:
      if (FType == TFieldType::Boolean) {
        return FValue.Integer != 0 ? 1 : 0;
      }
      // Whole numbers beyond 2^53 may lose their last digits here.
      return static_cast<double>(FValue.Integer);
    case TDbValue::TKind::Double:
      if (FType == TFieldType::Boolean) {
        return FValue.Double != 0 ? 1 : 0;
      }
      return FValue.Double;
    case TDbValue::TKind::Text: {
      double v = 0;
      // A number wins over a date: "2" reads as 2, while "1899-12-31" stops at its first '-',
      // fails as a number and in a date-time column goes on to give day 1.
      if (ParseFloat(FValue.Text, v)) {
        return v;
      }
      if (FType == TFieldType::DateTime) {
        if (auto parsed = TDateTime::Parse(TrimSpace(FValue.Text))) {
          return parsed->Value;
        }
      }
      ConversionError("floating point");
    }
    case TDbValue::TKind::Blob:
      ConversionError("floating point");
  }
  return 0;
}

// The declared type plays no part here; the stored value alone decides.
bool TValueField::AsBoolean() const {
  Load();
  switch (FValue.Kind) {
    case TDbValue::TKind::Null:
      return false;
    case TDbValue::TKind::Integer:
      return FValue.Integer != 0;
    case TDbValue::TKind::Double:
      return FValue.Double != 0;
    case TDbValue::TKind::Text: {
      bool b = false;
      if (ParseBoolText(FValue.Text, b)) {
        return b;
      }
      ConversionError("boolean");
    }
    case TDbValue::TKind::Blob:
      ConversionError("boolean");
  }
  return false;
}

// Numbers are taken as day counts whatever the declared type, while text must parse as a date: the
// text "2" is not treated as day 2 by this method itself.
TDateTime TValueField::AsDateTime() const {
  Load();
  switch (FValue.Kind) {
    case TDbValue::TKind::Null:
      return TDateTime{};
    case TDbValue::TKind::Integer:
      return TDateTime{static_cast<double>(FValue.Integer)};
    case TDbValue::TKind::Double:
      return TDateTime{FValue.Double};
    case TDbValue::TKind::Text:
      if (auto parsed = TDateTime::Parse(TrimSpace(FValue.Text))) {
        return *parsed;
      }
      ConversionError("date-time");
    case TDbValue::TKind::Blob:
      ConversionError("date-time");
  }
  return TDateTime{};
}

}  // namespace varenda::data
