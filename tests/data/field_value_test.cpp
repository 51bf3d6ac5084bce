/*
 * Checks how stored database values are read through typed fields. A declared column type is first
 * mapped to a TFieldType; a TValueField of that type then converts whatever its TDbValue holds to
 * text, integer, boolean, float or date. The number helpers tested on their own show the rounding
 * and parsing rules that also appear in the field conversions. A read that has no sensible result
 * throws TDbError, while null reads as an empty or zero value.
 */
#include "data/field_value.h"

#include <gtest/gtest.h>

#include <functional>
#include <limits>
#include <optional>

namespace varenda::data {
namespace {

TEST(FieldValueTest, DeclaredTypesMapToFieldTypes) {
  struct Case {
    const char* Declared;
    TFieldType Type;
  };
  // Matching ignores case and a size suffix such as (150). LONGTEXT must give Memo although it
  // contains both LONG and TEXT, which alone mean Integer and Text, so a change to the matching
  // order can break it.
  const Case cases[] = {
      {"LONG", TFieldType::Integer},
      {"INTEGER", TFieldType::Integer},
      {"COUNTER", TFieldType::Integer},
      {"AUTOINCREMENT", TFieldType::Integer},
      {"SHORT", TFieldType::Integer},
      {"BYTE", TFieldType::Integer},
      {"long integer", TFieldType::Integer},
      {"DOUBLE", TFieldType::Double},
      {"SINGLE", TFieldType::Double},
      {"CURRENCY", TFieldType::Double},
      {"REAL", TFieldType::Double},
      {"FLOAT", TFieldType::Double},
      {"TEXT(150)", TFieldType::Text},
      {"text", TFieldType::Text},
      {"VARCHAR(20)", TFieldType::Text},
      {"CHAR(2)", TFieldType::Text},
      {"MEMO", TFieldType::Memo},
      {"LONGTEXT", TFieldType::Memo},
      {"BIT", TFieldType::Boolean},
      {"YESNO", TFieldType::Boolean},
      {"LOGICAL", TFieldType::Boolean},
      {"DATETIME", TFieldType::DateTime},
      {"DATE", TFieldType::DateTime},
      {"BLOB", TFieldType::Blob},
      {"UNSIGNED BIG INT", TFieldType::Integer},
      {"NVARCHAR2(5)", TFieldType::Text},
      {"", TFieldType::Unknown},
      {"WHATEVER", TFieldType::Unknown},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(FieldTypeFromDeclaredType(c.Declared), c.Type) << c.Declared;
  }
}

TEST(FieldValueTest, NumberHelpers) {
  EXPECT_EQ(FormatFloat(2.0), "2");
  EXPECT_EQ(FormatFloat(1.5), "1.5");
  // The sum is 0.30000000000000004 as a double, so the text must use fewer digits than an exact
  // round trip needs.
  EXPECT_EQ(FormatFloat(0.1 + 0.2), "0.3");
  EXPECT_EQ(FormatFloat(-0.0), "0");
  EXPECT_EQ(FormatFloat(-12.25), "-12.25");
  EXPECT_EQ(FormatFloat(1e20), "1e+20");
  // Ties go to the even neighbour, so 2.5 gives 2 but 3.5 gives 4; anything off the tie goes to
  // the nearest integer.
  EXPECT_EQ(RoundHalfEven(2.5), 2);
  EXPECT_EQ(RoundHalfEven(3.5), 4);
  EXPECT_EQ(RoundHalfEven(-2.5), -2);
  EXPECT_EQ(RoundHalfEven(2.4999), 2);
  EXPECT_EQ(RoundHalfEven(2.5001), 3);
  long long i = 0;
  EXPECT_TRUE(ParseInteger(" 42 ", i));
  EXPECT_EQ(i, 42);
  EXPECT_TRUE(ParseInteger("-9223372036854775808", i));
  EXPECT_EQ(i, std::numeric_limits<long long>::min());
  // The whole text must be a decimal integer within range: 9223372036854775808 is one above the
  // largest long long.
  for (const char* bad : {"", "12.5", "abc", "1 2", "9223372036854775808", "+", "0x10"}) {
    EXPECT_FALSE(ParseInteger(bad, i)) << bad;
  }
  double d = 0;
  EXPECT_TRUE(ParseFloat("-1.25", d));
  EXPECT_EQ(d, -1.25);
  EXPECT_TRUE(ParseFloat("+3", d));
  EXPECT_EQ(d, 3);
  // Words for infinity and not-a-number are refused, as are a decimal comma and an exponent
  // without digits.
  for (const char* bad : {"", "1,5", "inf", "nan", "1e", "x1"}) {
    EXPECT_FALSE(ParseFloat(bad, d)) << bad;
  }
}

// One stored value read through a field of a declared type; nullopt: the read throws TDbError.
struct TRead {
  TFieldType Type;
  std::function<void(TDbValue&)> Store;
  const char* AsString;
  std::optional<long long> AsInteger;
  std::optional<bool> AsBoolean;
};

TEST(FieldValueTest, ConversionsFollowTheSchoolDatabaseFields) {
  // Each helper returns a setter holding its argument by value, so a table row can be applied
  // later to a field created in the loop.
  const auto text = [](const char* t) { return [t](TDbValue& v) { v.SetText(t); }; };
  const auto integer = [](long long n) { return [n](TDbValue& v) { v.SetInteger(n); }; };
  const auto real = [](double n) { return [n](TDbValue& v) { v.SetDouble(n); }; };
  const auto null = [](TDbValue& v) { v.SetNull(); };
  const auto fails = std::nullopt;
  // Booleans normalise to 0 or 1, so a stored -1 reads as integer 1. Elsewhere truth is taken
  // before rounding: -0.5 gives integer 0 yet true. Empty text is false but fails as an integer,
  // unlike null, which gives 0. Date text is rewritten in one form, dropping a midnight time, and
  // unreadable text is kept as it is. A real date counts days from 1899-12-30: 45723.5 is noon on
  // 2025-03-07, and as an integer it rounds to the even 45724.
  const TRead cases[] = {
      {TFieldType::Boolean, integer(1), "True", 1, true},
      {TFieldType::Boolean, integer(-1), "True", 1, true},
      {TFieldType::Boolean, integer(0), "False", 0, false},
      {TFieldType::Boolean, null, "", 0, false},
      {TFieldType::Boolean, text("True"), "True", 1, true},
      {TFieldType::Boolean, text("no"), "False", 0, false},
      {TFieldType::Integer, integer(42), "42", 42, true},
      {TFieldType::Integer, real(2.5), "2.5", 2, true},
      {TFieldType::Integer, real(3.5), "3.5", 4, true},
      {TFieldType::Double, real(-0.5), "-0.5", 0, true},
      {TFieldType::Double, integer(3), "3", 3, true},
      {TFieldType::Text, text("12"), "12", 12, true},
      {TFieldType::Text, text(" 7 "), " 7 ", 7, true},
      {TFieldType::Text, text("abc"), "abc", fails, fails},
      {TFieldType::Text, text("12.5"), "12.5", fails, true},
      {TFieldType::Text, text("-1"), "-1", -1, true},
      {TFieldType::Memo, text(""), "", fails, false},
      {TFieldType::DateTime, text("2025-03-07"), "2025-03-07", fails, fails},
      {TFieldType::DateTime, text("2025/3/7"), "2025-03-07", fails, fails},
      {TFieldType::DateTime, text("2025-03-07 00:00:00"), "2025-03-07", fails, fails},
      {TFieldType::DateTime, text("2025-03-07T14:05:09"), "2025-03-07 14:05:09", fails, fails},
      {TFieldType::DateTime, text("garbage"), "garbage", fails, fails},
      {TFieldType::DateTime, real(45723.5), "2025-03-07 12:00:00", 45724, true},
      {TFieldType::Unknown, integer(5), "5", 5, true},
      {TFieldType::Unknown, null, "", 0, false},
  };
  for (const auto& c : cases) {
    TValueField field("f", c.Type);
    c.Store(field.Value());
    SCOPED_TRACE(std::string("read as ") + c.AsString);
    EXPECT_EQ(field.AsString(), c.AsString);
    // Filled beforehand so that old buffer content leaking into the result would fail the
    // comparison.
    std::string buffer = "left over";
    EXPECT_EQ(field.AsStringView(buffer), c.AsString);
    if (c.AsInteger) {
      EXPECT_EQ(field.AsInteger(), *c.AsInteger);
    } else {
      EXPECT_THROW(field.AsInteger(), TDbError);
    }
    if (c.AsBoolean) {
      EXPECT_EQ(field.AsBoolean(), *c.AsBoolean);
    } else {
      EXPECT_THROW(field.AsBoolean(), TDbError);
    }
  }
}

TEST(FieldValueTest, DatesFloatsAndTypes) {
  TValueField date("d", TFieldType::DateTime);
  date.Value().SetText("2025-03-07 14:05:09");
  EXPECT_EQ(FormatDateTime(date.AsDateTime()), "2025-03-07 14:05:09");
  EXPECT_EQ(date.DataType(), TFieldType::DateTime);
  date.Value().SetNull();
  // A null date reads as the zero date without throwing; only text that can't be parsed throws.
  EXPECT_TRUE(date.AsDateTime().IsZero());
  date.Value().SetText("nope");
  EXPECT_THROW(date.AsDateTime(), TDbError);

  TValueField text("t", TFieldType::Text);
  text.Value().SetText("1.25");
  EXPECT_EQ(text.AsFloat(), 1.25);
  text.Value().SetText("x");
  // Caught by hand because the message is checked too: it must name both the offending value and
  // the field.
  try {
    text.AsFloat();
    FAIL() << "no error";
  } catch (const TDbError& e) {
    EXPECT_STREQ(e.what(), "'x' is not a valid floating point value (field 't').");
  }

  // With no declared type, DataType follows the value held at the moment, so it changes after each
  // setter below.
  TValueField expression("e", TFieldType::Unknown);
  EXPECT_EQ(expression.DataType(), TFieldType::Unknown);
  expression.Value().SetDouble(1.5);
  EXPECT_EQ(expression.DataType(), TFieldType::Double);
  expression.Value().SetText("a");
  EXPECT_EQ(expression.DataType(), TFieldType::Text);
  // The explicit length is needed because the data starts with a zero byte, where a plain literal
  // would end and leave an empty blob.
  expression.Value().SetBlob(std::string("\0\1", 2));
  EXPECT_EQ(expression.DataType(), TFieldType::Blob);
  EXPECT_EQ(expression.AsString().size(), 2u);
  std::string buffer;
  EXPECT_EQ(expression.AsStringView(buffer), std::string_view("\0\1", 2));
  EXPECT_THROW(expression.AsInteger(), TDbError);
}

}  // namespace
}  // namespace varenda::data
