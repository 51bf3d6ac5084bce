/*
 * Converts between calendar fields, text and the day count held in TDateTime. The date parsers
 * check their numbers and pass them to FromParts, which goes through DaysFromCivil and adds
 * kEpochOffset; the getters subtract that offset and come back through CivilFromDays. WholeDays
 * and SecondsOfDay divide a value into date and time for the getters. Time zones matter only where
 * the clock is read and in the UTC offset and ISO 8601 functions at the end.
 */
#include "common/datetime.h"

#include <charconv>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <ctime>

#include "common/text.h"

namespace varenda {
namespace {

// Days from 1970-01-01 to the civil date (proleptic Gregorian), after H. Hinnant.
long long DaysFromCivil(int y, unsigned m, unsigned d) {
  // Years are counted from March, so the leap day falls at the end and needs no special case.
  // January 1, 1970 belongs to year 1969: era 4, yoe 369, doy 306, doe 135080, and 4 * 146097 +
  // 135080 - 719468 = 0.
  y -= m <= 2;
  const long long era = (y >= 0 ? y : y - 399) / 400;
  const unsigned yoe = static_cast<unsigned>(y - era * 400);
  const unsigned doy = (153 * (m + (m > 2 ? -3 : 9)) + 2) / 5 + d - 1;
  const unsigned doe = yoe * 365 + yoe / 4 - yoe / 100 + doy;
  return era * 146097 + static_cast<long long>(doe) - 719468;
}

struct TCivil {
  int Year;
  int Month;
  int Day;
};

// The inverse of DaysFromCivil, for days before 1970 too. Day 0 gives doe 135080, yoe 369, doy 306
// and mp 10, which is January 1; January and February then move the year on, here from 1969 to
// 1970.
TCivil CivilFromDays(long long z) {
  z += 719468;
  const long long era = (z >= 0 ? z : z - 146096) / 146097;
  const unsigned doe = static_cast<unsigned>(z - era * 146097);
  const unsigned yoe = (doe - doe / 1460 + doe / 36524 - doe / 146096) / 365;
  const long long y = static_cast<long long>(yoe) + era * 400;
  const unsigned doy = doe - (365 * yoe + yoe / 4 - yoe / 100);
  const unsigned mp = (5 * doy + 2) / 153;
  const unsigned d = doy - (153 * mp + 2) / 5 + 1;
  const unsigned m = mp + (mp < 10 ? 3 : -9);
  return {static_cast<int>(y + (m <= 2)), static_cast<int>(m), static_cast<int>(d)};
}

// 1899-12-30 is day 0 of the school database's calendar.
constexpr long long kEpochOffset = 25569;  // days from 1899-12-30 to 1970-01-01

// Floor, not truncation: -0.25 belongs to day -1 with a fraction of 0.75, which keeps times of day
// from going negative.
long long WholeDays(double value) { return static_cast<long long>(std::floor(value)); }

int SecondsOfDay(double value) {
  const double fraction = value - std::floor(value);
  // Most seconds are not exact in binary, so the fraction is rounded. One just below midnight can
  // round up to 86400, which is held at 86399 so that Hour never returns 24.
  int seconds = static_cast<int>(std::lround(fraction * 86400.0));
  return seconds >= 86400 ? 86399 : seconds;
}

// Takes up to maxDigits digits at pos and leaves pos on the first character not taken. The
// callers' limits of 2 and 4 also keep the number within an int. Without a digit it returns false
// and out is unchanged.
bool ReadNumber(std::string_view text, size_t& pos, size_t maxDigits, int& out) {
  size_t start = pos;
  while (pos < text.size() && pos - start < maxDigits && text[pos] >= '0' && text[pos] <= '9') {
    ++pos;
  }
  if (pos == start) {
    return false;
  }
  std::from_chars(text.data() + start, text.data() + pos, out);
  return true;
}

}  // namespace

bool IsValidDate(int year, int month, int day) {
  if (year < 1 || year > 9999 || month < 1 || month > 12 || day < 1) {
    return false;
  }
  static constexpr int kDays[] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
  const bool leap = (year % 4 == 0 && year % 100 != 0) || year % 400 == 0;
  // The month is known to be 1 to 12 here, so the index stays inside the table. By the leap rule
  // 2000 has a February 29 and 1900 does not.
  const int last = month == 2 && leap ? 29 : kDays[month - 1];
  return day <= last;
}

// Does no checking of its own, so parsed numbers must be validated first. January 1, 1970 at 12:00
// gives 25569 + 43200 / 86400.0 = 25569.5.
TDateTime TDateTime::FromParts(int year, int month, int day, int hour, int minute, int second) {
  const long long days = DaysFromCivil(year, static_cast<unsigned>(month), static_cast<unsigned>(day)) +
                         kEpochOffset;
  return TDateTime{static_cast<double>(days) + (hour * 3600 + minute * 60 + second) / 86400.0};
}

TDateTime TDateTime::Now() {
  const std::time_t now = std::time(nullptr);
  std::tm local{};
#ifdef _WIN32
  localtime_s(&local, &now);
#else
  localtime_r(&now, &local);
#endif
  return FromParts(local.tm_year + 1900, local.tm_mon + 1, local.tm_mday, local.tm_hour,
                   local.tm_min, local.tm_sec);
}

TDateTime TDateTime::Today() { return Now().DatePart(); }

namespace {

// "hh:nn" or "hh:nn:ss": a time of day on the zero date, as Access keeps a time alone.
std::optional<TDateTime> ParseTimeOfDay(std::string_view text) {
  size_t pos = 0;
  int hour = 0, minute = 0, second = 0;
  if (!ReadNumber(text, pos, 2, hour) || pos >= text.size() || text[pos] != ':') return std::nullopt;
  ++pos;
  if (!ReadNumber(text, pos, 2, minute)) return std::nullopt;
  if (pos < text.size() && text[pos] == ':') {
    ++pos;
    if (!ReadNumber(text, pos, 2, second)) return std::nullopt;
  }
  if (pos != text.size() || hour > 23 || minute > 59 || second > 59) return std::nullopt;
  // "08:30" gives 30600 / 86400.0, about 0.354; "00:00" gives 0.0, the same value as no date.
  return TDateTime{(hour * 3600 + minute * 60 + second) / 86400.0};
}

}  // namespace

std::optional<TDateTime> TDateTime::Parse(std::string_view text) {
  // A colon in third place marks a time alone. Otherwise pos walks through the text, and anything
  // left over at the end rejects the whole: "2024-03-05 08:30" gives about 45356.354, while
  // "2024-03-05x" gives nothing.
  if (text.size() >= 3 && text[2] == ':') return ParseTimeOfDay(text);
  size_t pos = 0;
  int year = 0, month = 0, day = 0, hour = 0, minute = 0, second = 0;
  if (!ReadNumber(text, pos, 4, year) || pos >= text.size() || (text[pos] != '-' && text[pos] != '/')) {
    return std::nullopt;
  }
  ++pos;
  if (!ReadNumber(text, pos, 2, month) || pos >= text.size() || (text[pos] != '-' && text[pos] != '/')) {
    return std::nullopt;
  }
  ++pos;
  if (!ReadNumber(text, pos, 2, day) || !IsValidDate(year, month, day)) {
    return std::nullopt;
  }
  if (pos < text.size() && (text[pos] == ' ' || text[pos] == 'T')) {
    ++pos;
    if (!ReadNumber(text, pos, 2, hour) || pos >= text.size() || text[pos] != ':') {
      return std::nullopt;
    }
    ++pos;
    if (!ReadNumber(text, pos, 2, minute)) {
      return std::nullopt;
    }
    if (pos < text.size() && text[pos] == ':') {
      ++pos;
      if (!ReadNumber(text, pos, 2, second)) {
        return std::nullopt;
      }
      // Fractions of a second are accepted and dropped.
      if (pos < text.size() && text[pos] == '.') {
        ++pos;
        while (pos < text.size() && text[pos] >= '0' && text[pos] <= '9') {
          ++pos;
        }
      }
    }
    if (hour > 23 || minute > 59 || second > 59) {
      return std::nullopt;
    }
  }
  if (pos != text.size()) {
    return std::nullopt;
  }
  return FromParts(year, month, day, hour, minute, second);
}

TDateTime TDateTime::DatePart() const { return TDateTime{static_cast<double>(WholeDays(Value))}; }
int TDateTime::Year() const { return CivilFromDays(WholeDays(Value) - kEpochOffset).Year; }
int TDateTime::Month() const { return CivilFromDays(WholeDays(Value) - kEpochOffset).Month; }
int TDateTime::Day() const { return CivilFromDays(WholeDays(Value) - kEpochOffset).Day; }
int TDateTime::Hour() const { return SecondsOfDay(Value) / 3600; }
int TDateTime::Minute() const { return SecondsOfDay(Value) / 60 % 60; }
int TDateTime::Second() const { return SecondsOfDay(Value) % 60; }

int TDateTime::DayOfWeek() const {
  // 1899-12-30 was a Saturday.
  long long d = WholeDays(Value) % 7;
  // The remainder of a negative day number is negative or zero, so it is brought back to 0 to 6.
  // Day 0 then gives (0 + 6) % 7 + 1 = 7, Saturday, and day 1 gives 1, Sunday.
  if (d < 0) {
    d += 7;
  }
  return static_cast<int>((d + 6) % 7) + 1;
}

std::string FormatDate(TDateTime value) {
  if (value.IsZero()) {
    return {};
  }
  const auto civil = CivilFromDays(WholeDays(value.Value) - kEpochOffset);
  if (civil.Year < 0 || civil.Year > 9999) {
    char buf[32];
    std::snprintf(buf, sizeof buf, "%04d-%02d-%02d", civil.Year, civil.Month, civil.Day);
    return buf;
  }
  // Student lists write thousands of dates: digits by hand rather than through a format.
  std::string text = "0000-00-00";
  // Fills digits leftwards from end, which is one past the field, so the dashes stay: put(7, 3, 2)
  // writes month 3 as "03" at positions 5 and 6.
  const auto put = [&text](size_t end, int number, int digits) {
    for (int i = 1; i <= digits; ++i, number /= 10)
      text[end - static_cast<size_t>(i)] = static_cast<char>('0' + number % 10);
  };
  put(4, civil.Year, 4);
  put(7, civil.Month, 2);
  put(10, civil.Day, 2);
  return text;
}

// Unlike FormatDate, this writes the zero date out, as "1899-12-30 00:00:00".
std::string FormatDateTime(TDateTime value) {
  char buf[32];
  std::snprintf(buf, sizeof buf, "%04d-%02d-%02d %02d:%02d:%02d", value.Year(), value.Month(),
                value.Day(), value.Hour(), value.Minute(), value.Second());
  return buf;
}

std::optional<TDateTime> ParseTypedDate(std::string_view text) {
  std::string s = Trim(text);
  for (char& c : s)
    if (c == '/' || c == '.')
      c = '-';
  const std::vector<std::string> parts = Split(s, '-');
  if (parts.size() != 3)
    return std::nullopt;
  long long numbers[3];
  for (int i = 0; i < 3; ++i) {
    const std::optional<long long> n = ParseInteger(Trim(parts[i]));
    if (!n)
      return std::nullopt;
    numbers[i] = *n;
  }
  long long year = numbers[0], month = numbers[1], day = numbers[2];
  // A first number above 1900 is taken as the year, any other as the day. So 05/03/2024 is March
  // 5, while 05/03/24 gets the year 24 and is refused below.
  if (numbers[0] <= 1900) {
    year = numbers[2];
    day = numbers[0];
  }
  // A year the database cannot place (two digits, out of range) or a day the month lacks
  // would make the whole statement fail; the column is left empty instead.
  if (year <= 1900 || year > 9999 || month < 1 || month > 12 || day < 1 || day > 31)
    return std::nullopt;
  if (!IsValidDate(static_cast<int>(year), static_cast<int>(month), static_cast<int>(day)))
    return std::nullopt;
  return TDateTime::FromParts(static_cast<int>(year), static_cast<int>(month),
                              static_cast<int>(day));
}

}  // namespace varenda

namespace varenda {

int LocalUtcOffsetMinutes(TDateTime local) {
  std::tm fields{};
  fields.tm_year = local.Year() - 1900;
  fields.tm_mon = local.Month() - 1;
  fields.tm_mday = local.Day();
  fields.tm_hour = local.Hour();
  fields.tm_min = local.Minute();
  fields.tm_sec = local.Second();
  // -1 lets mktime decide whether summer time holds at that moment.
  fields.tm_isdst = -1;
  const std::time_t utc = std::mktime(&fields);
  if (utc == static_cast<std::time_t>(-1)) return 0;
  // The same fields read as if they were UTC, against the instant they name locally.
  const long long asUtc =
      (DaysFromCivil(local.Year(), static_cast<unsigned>(local.Month()), static_cast<unsigned>(local.Day()))) *
          86400LL +
      local.Hour() * 3600LL + local.Minute() * 60LL + local.Second();
  // Where local time is one hour ahead, local noon is 11:00 UTC, so the difference is 3600
  // seconds, or 60 minutes.
  return static_cast<int>((asUtc - static_cast<long long>(utc)) / 60);
}

// The offset is only appended, never applied to the time, so it must be the one that belongs to
// local.
std::string FormatIso8601(TDateTime local, int offsetMinutes) {
  const double fraction = local.Value - std::floor(local.Value);
  const long long millisOfDay = std::llround(fraction * 86400000.0) % 86400000LL;
  const int millis = static_cast<int>(millisOfDay % 1000);
  char text[48];
  std::snprintf(text, sizeof text, "%sT%02d:%02d:%02d.%03d", FormatDate(local).c_str(),
                static_cast<int>(millisOfDay / 3600000), static_cast<int>(millisOfDay / 60000 % 60),
                static_cast<int>(millisOfDay / 1000 % 60), millis);
  std::string result = text;
  if (offsetMinutes == 0) return result + "Z";
  // Split without its sign, which is printed once: -90 becomes "-01:30".
  const int magnitude = offsetMinutes < 0 ? -offsetMinutes : offsetMinutes;
  std::snprintf(text, sizeof text, "%c%02d:%02d", offsetMinutes < 0 ? '-' : '+', magnitude / 60, magnitude % 60);
  return result + text;
}

std::optional<TDateTime> ParseIso8601(std::string_view text) {
  if (text.ends_with("Z") || text.ends_with("z")) {
    text.remove_suffix(1);
  } else if (text.size() > 6 && (text[text.size() - 6] == '+' || text[text.size() - 6] == '-') &&
             text[text.size() - 3] == ':' && text.find('T') != std::string_view::npos) {
    // Cuts only an ending shaped like "+01:00", and only in a text with a "T"; "+0100" stays and
    // makes Parse refuse the text.
    text.remove_suffix(6);
  }
  return TDateTime::Parse(text);
}

}  // namespace varenda
