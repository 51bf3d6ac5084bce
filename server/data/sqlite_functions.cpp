/*
 * Gives SQLite the functions that Access SQL expects, as callbacks that RegisterAccessFunctions
 * attaches to one connection. A callback reads its arguments through ValueText, ValueNumber or
 * ValueDate, which return no value when the argument cannot be read that way, and then sets a
 * single result or error on the context. Dates travel as text, since SQLite has no date type, and
 * text positions count code points, not bytes. The callbacks keep no state between calls, so what
 * they return depends on their arguments and, for Now, Date and Time, on the clock.
 */
#include "data/sqlite_functions.h"

#include <sqlite3.h>

#include <cmath>
#include <cstdio>
#include <optional>
#include <string>

#include "common/datetime.h"
#include "data/database.h"
#include "data/field_value.h"
#include "common/text.h"

namespace varenda::data {
namespace {

constexpr const char* kInvalidArgument = "Invalid procedure call or argument";
constexpr const char* kTypeMismatch = "Type mismatch";
constexpr const char* kOverflow = "Overflow";

bool IsNullArg(sqlite3_value* v) {
  return sqlite3_value_type(v) == SQLITE_NULL;
}

// The text Access would give for a value (numbers without a trailing ".0").
std::optional<std::string> ValueText(sqlite3_value* v) {
  switch (sqlite3_value_type(v)) {
    case SQLITE_NULL:
      return std::nullopt;
    case SQLITE_INTEGER:
      return std::to_string(sqlite3_value_int64(v));
    case SQLITE_FLOAT:
      return FormatFloat(sqlite3_value_double(v));
    default: {
      // Text first, then its byte count, as the first call may convert the value. The explicit
      // length keeps any zero bytes inside the text, and a blob also takes this path.
      const auto* text = reinterpret_cast<const char*>(sqlite3_value_text(v));
      const int bytes = sqlite3_value_bytes(v);
      return std::string(text ? text : "", text ? static_cast<size_t>(bytes) : 0);
    }
  }
}

// Has no value for NULL, for a blob and for text that does not parse. Callers that treat NULL
// differently from bad input must test IsNullArg themselves.
std::optional<double> ValueNumber(sqlite3_value* v) {
  switch (sqlite3_value_type(v)) {
    case SQLITE_INTEGER:
      return static_cast<double>(sqlite3_value_int64(v));
    case SQLITE_FLOAT:
      return sqlite3_value_double(v);
    case SQLITE_TEXT: {
      double d = 0;
      const auto* text = reinterpret_cast<const char*>(sqlite3_value_text(v));
      if (text &&
          ParseFloat(std::string_view(text, static_cast<size_t>(sqlite3_value_bytes(v))), d)) {
        return d;
      }
      return std::nullopt;
    }
    default:
      return std::nullopt;
  }
}

// A number becomes the raw value of TDateTime, while text is trimmed and parsed. NULL, blobs and
// unreadable text give no value.
std::optional<TDateTime> ValueDate(sqlite3_value* v) {
  switch (sqlite3_value_type(v)) {
    case SQLITE_INTEGER:
    case SQLITE_FLOAT:
      return TDateTime{sqlite3_value_double(v)};
    case SQLITE_TEXT: {
      const auto* text = reinterpret_cast<const char*>(sqlite3_value_text(v));
      if (!text) {
        return std::nullopt;
      }
      return TDateTime::Parse(
          TrimSpace(std::string_view(text, static_cast<size_t>(sqlite3_value_bytes(v)))));
    }
    default:
      return std::nullopt;
  }
}

// SQLITE_TRANSIENT makes SQLite copy the bytes, which is needed because callers pass strings that
// die when the callback returns.
void ResultText(sqlite3_context* ctx, const std::string& text) {
  sqlite3_result_text(ctx, text.data(), static_cast<int>(text.size()), SQLITE_TRANSIENT);
}

// Returns a whole number as an integer, anything else as a real.
void ResultNumber(sqlite3_context* ctx, double value) {
  // Below 9.0e15, just under 2^53, a double holds whole numbers exactly, so 3.0 becomes 3 without
  // loss. 2.5, larger values, infinity and NaN go out as reals.
  if (value == std::floor(value) && std::fabs(value) < 9.0e15) {
    sqlite3_result_int64(ctx, static_cast<sqlite3_int64>(value));
  } else {
    sqlite3_result_double(ctx, value);
  }
}

// ---- dates ----

template <int (TDateTime::*Part)() const>
void DatePartFunction(sqlite3_context* ctx, int, sqlite3_value** argv) {
  // Text that is no date gives NULL here, the same as a NULL argument, whereas DateValue and CDate
  // raise an error for it.
  const auto date = ValueDate(argv[0]);
  if (!date) {
    sqlite3_result_null(ctx);
    return;
  }
  sqlite3_result_int(ctx, ((*date).*Part)());
}

void WeekdayFunction(sqlite3_context* ctx, int argc, sqlite3_value** argv) {
  const auto date = ValueDate(argv[0]);
  if (!date) {
    sqlite3_result_null(ctx);
    return;
  }
  int first = 1;
  if (argc > 1 && !IsNullArg(argv[1])) {
    first = sqlite3_value_int(argv[1]);
    // 0 is accepted as the first day and treated as 1; a NULL second argument also leaves the
    // default of 1.
    if (first == 0) {
      first = 1;
    }
    if (first < 1 || first > 7) {
      sqlite3_result_error(ctx, kInvalidArgument, -1);
      return;
    }
  }
  // Renumbers the day so that first counts as 1. With DayOfWeek 1 and first 2 this is (1 - 2 + 7)
  // % 7 + 1 = 7. Adding 7 keeps the left side of % from going negative.
  sqlite3_result_int(ctx, (date->DayOfWeek() - first + 7) % 7 + 1);
}

void NowFunction(sqlite3_context* ctx, int, sqlite3_value**) {
  ResultText(ctx, FormatDateTime(TDateTime::Now()));
}

void DateFunction(sqlite3_context* ctx, int, sqlite3_value**) {
  ResultText(ctx, FormatDate(TDateTime::Today()));
}

void TimeFunction(sqlite3_context* ctx, int, sqlite3_value**) {
  const TDateTime now = TDateTime::Now();
  char buf[16];
  std::snprintf(buf, sizeof buf, "%02d:%02d:%02d", now.Hour(), now.Minute(), now.Second());
  ResultText(ctx, buf);
}

// Months and days outside their usual range roll over into the neighbouring years and months. NULL
// in one of the arguments gives NULL before the types are checked.
void DateSerialFunction(sqlite3_context* ctx, int, sqlite3_value** argv) {
  if (IsNullArg(argv[0]) || IsNullArg(argv[1]) || IsNullArg(argv[2])) {
    sqlite3_result_null(ctx);
    return;
  }
  const auto y = ValueNumber(argv[0]);
  const auto m = ValueNumber(argv[1]);
  const auto d = ValueNumber(argv[2]);
  if (!y || !m || !d) {
    sqlite3_result_error(ctx, kTypeMismatch, -1);
    return;
  }
  // Counts months from year 0, starting at 0. For year 2024 and month 14 this is 24288 + 14 - 1 =
  // 24301, which splits into year 2025 and month 2.
  const long long months = static_cast<long long>(RoundHalfEven(*y)) * 12 +
                           static_cast<long long>(RoundHalfEven(*m)) - 1;
  // C++ division rounds toward zero, so negative counts are shifted to round down. For -1 this
  // gives year -1 and month 12, keeping month within 1 to 12.
  const long long year = months >= 0 ? months / 12 : (months - 11) / 12;
  const int month = static_cast<int>(months - year * 12) + 1;
  if (year < 100 || year > 9999) {
    sqlite3_result_error(ctx, kInvalidArgument, -1);
    return;
  }
  const TDateTime first = TDateTime::FromParts(static_cast<int>(year), month, 1);
  // Day 1 adds nothing and day 0 steps back one day, so 2024, 3, 0 gives 29 February 2024.
  const TDateTime date = first.AddDays(static_cast<int>(RoundHalfEven(*d)) - 1);
  // Tested again because the days can carry the date out of range, as day 32 of December 9999
  // does.
  if (date.Year() < 100 || date.Year() > 9999) {
    sqlite3_result_error(ctx, kInvalidArgument, -1);
    return;
  }
  ResultText(ctx, FormatDate(date));
}

// Drops the time of day, where CDate keeps it.
void DateValueFunction(sqlite3_context* ctx, int, sqlite3_value** argv) {
  if (IsNullArg(argv[0])) {
    sqlite3_result_null(ctx);
    return;
  }
  const auto date = ValueDate(argv[0]);
  if (!date) {
    sqlite3_result_error(ctx, kTypeMismatch, -1);
    return;
  }
  ResultText(ctx, FormatFieldDateTime(date->DatePart()));
}

void CDateFunction(sqlite3_context* ctx, int, sqlite3_value** argv) {
  if (IsNullArg(argv[0])) {
    sqlite3_result_null(ctx);
    return;
  }
  const auto date = ValueDate(argv[0]);
  if (!date) {
    sqlite3_result_error(ctx, kTypeMismatch, -1);
    return;
  }
  ResultText(ctx, FormatFieldDateTime(*date));
}

// ---- null handling and conditions ----

void NzFunction(sqlite3_context* ctx, int argc, sqlite3_value** argv) {
  // sqlite3_result_value passes the argument on with its type, so a number stays a number. With
  // one argument, NULL becomes empty text.
  if (!IsNullArg(argv[0])) {
    sqlite3_result_value(ctx, argv[0]);
  } else if (argc > 1) {
    sqlite3_result_value(ctx, argv[1]);
  } else {
    sqlite3_result_text(ctx, "", 0, SQLITE_STATIC);
  }
}

// A number is true unless it is 0, so both 1 and -1 count, and text is tried as a number first,
// which makes '0' false. Otherwise only the word true, in any letter case, is true; NULL is false.
bool IsTrue(sqlite3_value* v) {
  const auto number = ValueNumber(v);
  if (number) {
    return *number != 0;
  }
  if (sqlite3_value_type(v) == SQLITE_TEXT) {
    const auto text = ValueText(v);
    return text && SameText(TrimSpace(*text), "true");
  }
  return false;
}

// SQLite has computed both branches before this call, so an error in the branch not chosen still
// fails the statement.
void IIfFunction(sqlite3_context* ctx, int, sqlite3_value** argv) {
  sqlite3_result_value(ctx, IsTrue(argv[0]) ? argv[1] : argv[2]);
}

void IsNullFunction(sqlite3_context* ctx, int, sqlite3_value** argv) {
  sqlite3_result_int(ctx, IsNullArg(argv[0]) ? 1 : 0);
}

// ---- text ----

template <char (*Fold)(char)>
void CaseFunction(sqlite3_context* ctx, int, sqlite3_value** argv) {
  auto text = ValueText(argv[0]);
  if (!text) {
    sqlite3_result_null(ctx);
    return;
  }
  // Fold sees single bytes, so it must leave bytes of 0x80 and above alone, or it would break
  // UTF-8 characters that take several bytes.
  for (char& c : *text) {
    c = Fold(c);
  }
  ResultText(ctx, *text);
}

void LenFunction(sqlite3_context* ctx, int, sqlite3_value** argv) {
  const auto text = ValueText(argv[0]);
  if (!text) {
    sqlite3_result_null(ctx);
    return;
  }
  // Numbers are measured by their text, so Len(120) is 3.
  sqlite3_result_int64(ctx, static_cast<sqlite3_int64>(Utf8Length(*text)));
}

// Reads a count argument (rounded); false (with the error set) when invalid or negative.
bool CountArg(sqlite3_context* ctx, sqlite3_value* v, long long& out, long long minimum) {
  const auto number = ValueNumber(v);
  if (!number) {
    // NULL and unreadable values both arrive here without a number and are told apart only for the
    // message.
    sqlite3_result_error(ctx, IsNullArg(v) ? "Invalid use of Null" : kTypeMismatch, -1);
    return false;
  }
  // Halves round to the even neighbour: 2.5 gives 2 and 3.5 gives 4. The minimum is tested after
  // rounding, so 0.6 passes as a start of 1.
  out = static_cast<long long>(RoundHalfEven(*number));
  if (out < minimum) {
    sqlite3_result_error(ctx, kInvalidArgument, -1);
    return false;
  }
  return true;
}

void MidFunction(sqlite3_context* ctx, int argc, sqlite3_value** argv) {
  const auto text = ValueText(argv[0]);
  long long start = 0;
  // -1 means up to the end of the text. It stays so when the third argument is absent or NULL,
  // since CountArg accepts no length below 0.
  long long length = -1;
  if (!CountArg(ctx, argv[1], start, 1)) {
    return;
  }
  if (argc > 2 && !IsNullArg(argv[2]) && !CountArg(ctx, argv[2], length, 0)) {
    return;
  }
  // NULL text is looked at only after the counts, so an invalid start is an error even then.
  if (!text) {
    sqlite3_result_null(ctx);
    return;
  }
  // The start counts from 1 and Utf8Substr from 0: Mid('abcdef', 3, 2) skips 2 code points and
  // returns 'cd'.
  ResultText(ctx, Utf8Substr(*text, static_cast<size_t>(start - 1),
                             length < 0 ? std::string::npos : static_cast<size_t>(length)));
}

void LeftFunction(sqlite3_context* ctx, int, sqlite3_value** argv) {
  const auto text = ValueText(argv[0]);
  long long count = 0;
  if (!CountArg(ctx, argv[1], count, 0)) {
    return;
  }
  if (!text) {
    sqlite3_result_null(ctx);
    return;
  }
  ResultText(ctx, Utf8Substr(*text, 0, static_cast<size_t>(count)));
}

void RightFunction(sqlite3_context* ctx, int, sqlite3_value** argv) {
  const auto text = ValueText(argv[0]);
  long long count = 0;
  if (!CountArg(ctx, argv[1], count, 0)) {
    return;
  }
  if (!text) {
    sqlite3_result_null(ctx);
    return;
  }
  const size_t length = Utf8Length(*text);
  // Capped because length - n is unsigned and would wrap to a huge offset. Right('abc', 5) uses n
  // = 3 and returns the whole text.
  const size_t n = static_cast<size_t>(count) > length ? length : static_cast<size_t>(count);
  ResultText(ctx, Utf8Substr(*text, length - n));
}

// InStr([start,] s, sub[, compare]): 1-based code-point position, 0 when absent. Compare 0 is
// binary; 1 (and the default, as in Access queries) ignores ASCII letter case.
void InStrFunction(sqlite3_context* ctx, int argc, sqlite3_value** argv) {
  long long start = 1;
  int first = 0;
  // With three or more arguments the first one is the start position and the texts move up by one.
  // A compare mode can therefore be given only together with a start.
  if (argc >= 3) {
    if (IsNullArg(argv[0])) {
      sqlite3_result_error(ctx, "Invalid use of Null", -1);
      return;
    }
    if (!CountArg(ctx, argv[0], start, 1)) {
      return;
    }
    first = 1;
  }
  bool binary = false;
  if (argc == 4 && !IsNullArg(argv[3])) {
    binary = sqlite3_value_int(argv[3]) == 0;
  }
  auto haystack = ValueText(argv[first]);
  auto needle = ValueText(argv[first + 1]);
  if (!haystack || !needle) {
    sqlite3_result_null(ctx);
    return;
  }
  const size_t length = Utf8Length(*haystack);
  // Also catches an empty text to search, whose length 0 is below the smallest start of 1. The
  // result is then 0 even when the text sought is empty too.
  if (static_cast<size_t>(start) > length) {
    sqlite3_result_int(ctx, 0);
    return;
  }
  // Empty text is found right where the search starts.
  if (needle->empty()) {
    sqlite3_result_int64(ctx, start);
    return;
  }
  if (!binary) {
    *haystack = ToLowerAscii(*haystack);
    *needle = ToLowerAscii(*needle);
  }
  // The search works on bytes, so the start is turned into a byte offset and the hit back into a
  // code-point position. In 'éab' the 'b' is at byte 3; the 3 bytes before it hold 2 code points,
  // so the result is 3.
  const size_t from = Utf8Offset(*haystack, static_cast<size_t>(start - 1));
  const size_t found = haystack->find(*needle, from);
  if (found == std::string::npos) {
    sqlite3_result_int(ctx, 0);
    return;
  }
  sqlite3_result_int64(ctx, static_cast<sqlite3_int64>(
                                Utf8Length(std::string_view(*haystack).substr(0, found)) + 1));
}

void SpaceFunction(sqlite3_context* ctx, int, sqlite3_value** argv) {
  long long count = 0;
  if (!CountArg(ctx, argv[0], count, 0)) {
    return;
  }
  ResultText(ctx, std::string(static_cast<size_t>(count), ' '));
}

void AscFunction(sqlite3_context* ctx, int, sqlite3_value** argv) {
  const auto text = ValueText(argv[0]);
  // Empty text has no first character, so it is an error, and NULL is treated the same way here
  // instead of giving NULL.
  if (!text || text->empty()) {
    sqlite3_result_error(ctx, kInvalidArgument, -1);
    return;
  }
  sqlite3_result_int64(ctx, static_cast<sqlite3_int64>(FirstCodePoint(*text)));
}

void ChrFunction(sqlite3_context* ctx, int, sqlite3_value** argv) {
  long long code = 0;
  if (!CountArg(ctx, argv[0], code, 0)) {
    return;
  }
  // 0x10FFFF is the highest Unicode code point. The test must precede the cast to char32_t, which
  // would cut a larger number down to some other character.
  if (code > 0x10FFFF) {
    sqlite3_result_error(ctx, kInvalidArgument, -1);
    return;
  }
  std::string out;
  AppendUtf8(out, static_cast<char32_t>(code));
  ResultText(ctx, out);
}

void ConcatFunction(sqlite3_context* ctx, int argc, sqlite3_value** argv) {
  std::string out;
  // Tells all NULL from all empty: joining NULL with NULL gives NULL, but NULL with '' gives ''. A
  // NULL next to other text simply adds nothing.
  bool any = false;
  for (int i = 0; i < argc; ++i) {
    if (auto text = ValueText(argv[i])) {
      out += *text;
      any = true;
    }
  }
  if (!any) {
    sqlite3_result_null(ctx);
    return;
  }
  ResultText(ctx, out);
}

// ---- conversions ----

void CStrFunction(sqlite3_context* ctx, int, sqlite3_value** argv) {
  const auto text = ValueText(argv[0]);
  if (!text) {
    sqlite3_result_null(ctx);
    return;
  }
  ResultText(ctx, *text);
}

// Min and Max are the inclusive limits of the target type, and the value is rounded before they
// are checked. CInt(32767.4) gives 32767, while CInt(32767.5) rounds to 32768 and overflows.
template <long long Min, long long Max>
void CIntegerFunction(sqlite3_context* ctx, int, sqlite3_value** argv) {
  if (IsNullArg(argv[0])) {
    sqlite3_result_null(ctx);
    return;
  }
  const auto number = ValueNumber(argv[0]);
  if (!number) {
    sqlite3_result_error(ctx, kTypeMismatch, -1);
    return;
  }
  const double rounded = RoundHalfEven(*number);
  if (rounded < static_cast<double>(Min) || rounded > static_cast<double>(Max)) {
    sqlite3_result_error(ctx, kOverflow, -1);
    return;
  }
  sqlite3_result_int64(ctx, static_cast<sqlite3_int64>(rounded));
}

void CDblFunction(sqlite3_context* ctx, int, sqlite3_value** argv) {
  if (IsNullArg(argv[0])) {
    sqlite3_result_null(ctx);
    return;
  }
  const auto number = ValueNumber(argv[0]);
  if (!number) {
    sqlite3_result_error(ctx, kTypeMismatch, -1);
    return;
  }
  // Stays a real even for a whole number, unlike the result of ResultNumber, so a later division
  // in SQL is not an integer division.
  sqlite3_result_double(ctx, *number);
}

void CBoolFunction(sqlite3_context* ctx, int, sqlite3_value** argv) {
  if (IsNullArg(argv[0])) {
    sqlite3_result_null(ctx);
    return;
  }
  if (const auto number = ValueNumber(argv[0])) {
    // True is returned as 1, not as the -1 that Access uses.
    sqlite3_result_int(ctx, *number != 0 ? 1 : 0);
    return;
  }
  const auto text = ValueText(argv[0]);
  // The text can be read without a test, because ValueText has no value only for NULL, which was
  // handled above.
  const std::string_view t = TrimSpace(*text);
  if (SameText(t, "true")) {
    sqlite3_result_int(ctx, 1);
  } else if (SameText(t, "false")) {
    sqlite3_result_int(ctx, 0);
  } else {
    sqlite3_result_error(ctx, kTypeMismatch, -1);
  }
}

// Val: blanks anywhere are skipped; the longest leading number is read; 0 when there is none.
void ValFunction(sqlite3_context* ctx, int, sqlite3_value** argv) {
  const auto text = ValueText(argv[0]);
  if (!text) {
    sqlite3_result_error(ctx, "Invalid use of Null", -1);
    return;
  }
  std::string compact;
  for (char c : *text) {
    if (c != ' ' && c != '\t' && c != '\n' && c != '\r') {
      compact.push_back(c);
    }
  }
  // At least one character must follow the prefix. A lone &H goes on to the decimal part, finds no
  // digit there and gives 0.
  if (compact.size() > 2 && compact[0] == '&' && (compact[1] == 'H' || compact[1] == 'h')) {
    long long value = 0;
    for (size_t i = 2; i < compact.size(); ++i) {
      const char c = AsciiLower(compact[i]);
      const int digit = c >= '0' && c <= '9' ? c - '0' : (c >= 'a' && c <= 'f' ? c - 'a' + 10 : -1);
      // Stops at the first character that is no hex digit, so &H1FZ gives 1 * 16 + 15 = 31. The
      // limit of 2^58 keeps the next value * 16 + digit within 64 bits; digits after that point
      // are ignored.
      if (digit < 0 || value > (1LL << 58)) {
        break;
      }
      value = value * 16 + digit;
    }
    sqlite3_result_int64(ctx, value);
    return;
  }
  size_t i = 0;
  if (i < compact.size() && (compact[i] == '+' || compact[i] == '-')) {
    ++i;
  }
  const size_t digitsStart = i;
  while (i < compact.size() && compact[i] >= '0' && compact[i] <= '9') {
    ++i;
  }
  if (i < compact.size() && compact[i] == '.') {
    ++i;
    while (i < compact.size() && compact[i] >= '0' && compact[i] <= '9') {
      ++i;
    }
  }
  // No digit was read: the text is empty, starts with something else, or has just a sign, a point
  // or both. '.5' passes, as its point is followed by a digit.
  if (i == digitsStart || (i == digitsStart + 1 && compact[digitsStart] == '.')) {
    sqlite3_result_double(ctx, 0);
    return;
  }
  size_t end = i;
  // The exponent counts only when a digit follows it, so '12e' reads as 12. A Basic-style D is
  // rewritten to e for ParseFloat, which makes '1D3' 1000.
  if (i < compact.size() &&
      (compact[i] == 'e' || compact[i] == 'E' || compact[i] == 'd' || compact[i] == 'D')) {
    size_t j = i + 1;
    if (j < compact.size() && (compact[j] == '+' || compact[j] == '-')) {
      ++j;
    }
    const size_t expDigits = j;
    while (j < compact.size() && compact[j] >= '0' && compact[j] <= '9') {
      ++j;
    }
    if (j > expDigits) {
      compact[i] = 'e';
      end = j;
    }
  }
  double value = 0;
  ParseFloat(std::string_view(compact).substr(0, end), value);
  sqlite3_result_double(ctx, value);
}

// Round decides what happens to the fraction: with Floor, -2.5 becomes -3, and with Trunc it
// becomes -2.
template <double (*Round)(double)>
void IntFunction(sqlite3_context* ctx, int, sqlite3_value** argv) {
  if (IsNullArg(argv[0])) {
    sqlite3_result_null(ctx);
    return;
  }
  // Integers pass straight through, since a trip through double would lose digits above 2^53.
  if (sqlite3_value_type(argv[0]) == SQLITE_INTEGER) {
    sqlite3_result_int64(ctx, sqlite3_value_int64(argv[0]));
    return;
  }
  const auto number = ValueNumber(argv[0]);
  if (!number) {
    sqlite3_result_error(ctx, kTypeMismatch, -1);
    return;
  }
  ResultNumber(ctx, Round(*number));
}

double Floor(double v) {
  return std::floor(v);
}
double Trunc(double v) {
  return std::trunc(v);
}

void SgnFunction(sqlite3_context* ctx, int, sqlite3_value** argv) {
  if (IsNullArg(argv[0])) {
    sqlite3_result_null(ctx);
    return;
  }
  // Text that reads as a number is accepted, so '-4' gives -1.
  const auto number = ValueNumber(argv[0]);
  if (!number) {
    sqlite3_result_error(ctx, kTypeMismatch, -1);
    return;
  }
  sqlite3_result_int(ctx, *number > 0 ? 1 : (*number < 0 ? -1 : 0));
}

// ---- Format ----

std::string FormatDatePattern(TDateTime date, std::string_view pattern) {
  std::string out;
  char buf[16];
  size_t i = 0;
  // Counts how many times the letter c repeats from position i, in either case. The count picks
  // the width of the output and is also how far i moves on.
  const auto run = [&](char c) {
    size_t n = 0;
    while (i + n < pattern.size() && AsciiLower(pattern[i + n]) == c) {
      ++n;
    }
    return n;
  };
  // Each pass consumes one run of a date letter or one literal character. With 5 March 2024,
  // 'dd.mm.yyyy' gives 05.03.2024. The letter m is always the month; minutes are written with n.
  while (i < pattern.size()) {
    const char c = AsciiLower(pattern[i]);
    size_t n = 0;
    if (c == 'y' && (n = run('y')) > 0) {
      // Three or more letters give the four-digit year; one or two give its last two digits, so
      // 2024 becomes 24.
      std::snprintf(buf, sizeof buf, n >= 3 ? "%04d" : "%02d",
                    n >= 3 ? date.Year() : date.Year() % 100);
    } else if (c == 'm' && (n = run('m')) > 0) {
      std::snprintf(buf, sizeof buf, n >= 2 ? "%02d" : "%d", date.Month());
    } else if (c == 'd' && (n = run('d')) > 0) {
      std::snprintf(buf, sizeof buf, n >= 2 ? "%02d" : "%d", date.Day());
    } else if (c == 'h' && (n = run('h')) > 0) {
      std::snprintf(buf, sizeof buf, n >= 2 ? "%02d" : "%d", date.Hour());
    } else if (c == 'n' && (n = run('n')) > 0) {
      std::snprintf(buf, sizeof buf, n >= 2 ? "%02d" : "%d", date.Minute());
    } else if (c == 's' && (n = run('s')) > 0) {
      std::snprintf(buf, sizeof buf, n >= 2 ? "%02d" : "%d", date.Second());
    } else {
      // A backslash makes the next character literal, so that a letter such as d can be printed. A
      // backslash at the very end is printed itself.
      if (pattern[i] == '\\' && i + 1 < pattern.size()) {
        ++i;
      }
      out.push_back(pattern[i]);
      ++i;
      continue;
    }
    out += buf;
    i += n;
  }
  return out;
}

std::string FormatNumberPattern(double value, std::string_view pattern) {
  const size_t dot = pattern.find('.');
  const std::string_view whole = pattern.substr(0, dot);
  size_t decimals = 0;
  if (dot != std::string_view::npos) {
    for (char c : pattern.substr(dot + 1)) {
      if (c == '0' || c == '#') {
        ++decimals;
      }
    }
  }
  size_t minDigits = 0;
  for (char c : whole) {
    if (c == '0') {
      ++minDigits;
    }
  }
  const bool grouping = whole.find(',') != std::string_view::npos;
  char buf[64];
  // Formatted without its sign, so that padding and grouping below deal with digits only; the
  // minus is added last.
  std::snprintf(buf, sizeof buf, "%.*f", static_cast<int>(decimals), std::fabs(value));
  std::string digits(buf);
  const size_t point = digits.find('.');
  std::string integer = digits.substr(0, point);
  const std::string fraction = point == std::string::npos ? "" : digits.substr(point);
  // Without a 0 before the point, a zero whole part is left out: 0.5 with '#.00' gives .50.
  if (integer == "0" && minDigits == 0) {
    integer.clear();
  }
  while (integer.size() < minDigits) {
    integer.insert(integer.begin(), '0');
  }
  if (grouping) {
    // Works from the right, so an inserted comma does not shift the places still to come: 1234567
    // gets commas at 4 and then 1, giving 1,234,567. pos is signed because it drops below 0 for
    // short numbers.
    for (int pos = static_cast<int>(integer.size()) - 3; pos > 0; pos -= 3) {
      integer.insert(static_cast<size_t>(pos), ",");
    }
  }
  std::string out = integer + fraction;
  // A negative value that rounds to zero gets no minus: -0.001 with '0.00' gives 0.00.
  if (value < 0 && out.find_first_not_of("0.,") != std::string::npos) {
    out.insert(out.begin(), '-');
  }
  return out;
}

void FormatFunction(sqlite3_context* ctx, int argc, sqlite3_value** argv) {
  if (IsNullArg(argv[0])) {
    sqlite3_result_null(ctx);
    return;
  }
  const auto text = ValueText(argv[0]);
  const std::string pattern = argc > 1 ? ValueText(argv[1]).value_or("") : "";
  if (pattern.empty()) {
    ResultText(ctx, *text);
    return;
  }
  // A pattern made only of these four characters is for numbers; one other character makes it a
  // date pattern.
  const bool numberPattern = pattern.find_first_not_of("0#.,") == std::string::npos;
  const int type = sqlite3_value_type(argv[0]);
  if (numberPattern) {
    if (const auto number = ValueNumber(argv[0])) {
      ResultText(ctx, FormatNumberPattern(*number, pattern));
      return;
    }
    // A value that does not fit the kind of pattern is returned as its plain text and raises no
    // error; the date branch does the same.
    ResultText(ctx, *text);
    return;
  }
  std::optional<TDateTime> date;
  if (type == SQLITE_TEXT) {
    date = TDateTime::Parse(TrimSpace(*text));
  } else if (type == SQLITE_INTEGER || type == SQLITE_FLOAT) {
    date = TDateTime{sqlite3_value_double(argv[0])};
  }
  if (!date) {
    ResultText(ctx, *text);
    return;
  }
  ResultText(ctx, FormatDatePattern(*date, pattern));
}

// ---- registration ----

struct TFunction {
  const char* Name;
  // The exact number of arguments; -1 lets SQLite accept a varying number.
  int ArgCount;
  void (*Fn)(sqlite3_context*, int, sqlite3_value**);
  // Lets SQLite reuse a result for equal arguments and allows the function in an index. It must
  // stay false for functions that read the clock.
  bool Deterministic;
};

// SQLite tells functions apart by name and argument count, so each count needs its own entry, and
// registering an existing pair replaces it on this connection only.
void Register(sqlite3* db, const TFunction& f) {
  const int flags = SQLITE_UTF8 | (f.Deterministic ? SQLITE_DETERMINISTIC : 0);
  if (sqlite3_create_function_v2(db, f.Name, f.ArgCount, flags, nullptr, f.Fn, nullptr, nullptr,
                                 nullptr) != SQLITE_OK) {
    throw TDbError(std::string("Cannot register SQL function ") + f.Name + ": " +
                   sqlite3_errmsg(db));
  }
}

}  // namespace

void RegisterAccessFunctions(sqlite3* db, bool accessDialect) {
  // Built on the first call and only read afterwards, so connections share it. SQLite matches
  // these names without regard to ASCII letter case.
  static const TFunction kFunctions[] = {
      {"Year", 1, DatePartFunction<&TDateTime::Year>, true},
      {"Month", 1, DatePartFunction<&TDateTime::Month>, true},
      {"Day", 1, DatePartFunction<&TDateTime::Day>, true},
      {"Hour", 1, DatePartFunction<&TDateTime::Hour>, true},
      {"Minute", 1, DatePartFunction<&TDateTime::Minute>, true},
      {"Second", 1, DatePartFunction<&TDateTime::Second>, true},
      {"Weekday", 1, WeekdayFunction, true},
      {"Weekday", 2, WeekdayFunction, true},
      {"Now", 0, NowFunction, false},
      {"DateSerial", 3, DateSerialFunction, true},
      {"DateValue", 1, DateValueFunction, true},
      {"CDate", 1, CDateFunction, true},
      {"Nz", 1, NzFunction, true},
      {"Nz", 2, NzFunction, true},
      {"access_isnull", 1, IsNullFunction, true},
      {"UCase", 1, CaseFunction<AsciiUpper>, true},
      {"LCase", 1, CaseFunction<AsciiLower>, true},
      {"Len", 1, LenFunction, true},
      {"Mid", 2, MidFunction, true},
      {"Mid", 3, MidFunction, true},
      {"access_left", 2, LeftFunction, true},
      {"access_right", 2, RightFunction, true},
      {"InStr", 3, InStrFunction, true},
      {"InStr", 4, InStrFunction, true},
      {"Space", 1, SpaceFunction, true},
      {"access_asc", 1, AscFunction, true},
      {"Chr", 1, ChrFunction, true},
      {"ChrW", 1, ChrFunction, true},
      {"access_concat", -1, ConcatFunction, true},
      {"CStr", 1, CStrFunction, true},
      {"CInt", 1, CIntegerFunction<-32768, 32767>, true},
      {"CLng", 1, CIntegerFunction<-2147483648LL, 2147483647LL>, true},
      {"CDbl", 1, CDblFunction, true},
      {"CBool", 1, CBoolFunction, true},
      {"Val", 1, ValFunction, true},
      {"Int", 1, IntFunction<Floor>, true},
      {"Fix", 1, IntFunction<Trunc>, true},
      {"Sgn", 1, SgnFunction, true},
      {"access_format", 1, FormatFunction, true},
      {"access_format", 2, FormatFunction, true},
  };
  for (const TFunction& f : kFunctions) {
    Register(db, f);
  }
  if (sqlite3_libversion_number() < 3032000) {  // SQLite has its own (short-circuit) iif since 3.32
    Register(db, {"IIf", 3, IIfFunction, true});
  }
  if (accessDialect) {
    // Access's own meaning replaces SQLite's for these names (other arities stay SQLite's).
    Register(db, {"Date", 0, DateFunction, false});
    Register(db, {"Time", 0, TimeFunction, false});
    // SQLite's own two-argument instr respects letter case, so it is replaced only for the Access
    // dialect. The forms with three and four arguments have no counterpart in SQLite and are
    // registered for both dialects.
    Register(db, {"InStr", 2, InStrFunction, true});
  }
}

}  // namespace varenda::data
