#pragma once
// Date-times in the school database's own model: a day count since 1899-12-30 with the time of
// day as the fraction. Zero is "no date"; only positive values are real dates.

#include <optional>
#include <string>
#include <string_view>

namespace varenda {

struct TDateTime {
  double Value = 0.0;

  static TDateTime FromParts(int year, int month, int day, int hour = 0, int minute = 0, int second = 0);
  static TDateTime Now();
  static TDateTime Today();
  // "yyyy-mm-dd", "yyyy/mm/dd", "yyyy-mm-dd hh:nn[:ss]" or "yyyy-mm-ddThh:nn[:ss]"; a time alone,
  // "hh:nn[:ss]", is that time on the zero date, as Access keeps it.
  static std::optional<TDateTime> Parse(std::string_view text);

  bool IsZero() const { return Value == 0.0; }
  TDateTime DatePart() const;
  int Year() const;
  int Month() const;
  int Day() const;
  int Hour() const;
  int Minute() const;
  int Second() const;
  // 1 = Sunday ... 7 = Saturday.
  int DayOfWeek() const;
  TDateTime AddDays(int days) const { return TDateTime{Value + days}; }

  friend bool operator==(TDateTime a, TDateTime b) { return a.Value == b.Value; }
  friend auto operator<=>(TDateTime a, TDateTime b) { return a.Value <=> b.Value; }
};

bool IsValidDate(int year, int month, int day);

// "yyyy-mm-dd", or empty text for the zero date.
std::string FormatDate(TDateTime value);
// "yyyy-mm-dd hh:nn:ss".
std::string FormatDateTime(TDateTime value);

// Minutes the local time is ahead of UTC at that local time (the system's time zone rules).
int LocalUtcOffsetMinutes(TDateTime local);
// "yyyy-mm-ddThh:nn:ss.zzz" followed by "Z" for a zero offset, else "+hh:mm" or "-hh:mm".
std::string FormatIso8601(TDateTime local, int offsetMinutes);
// The local date and time of such a text (the offset, when present, is read and dropped: the
// text was written in local time); also the forms TDateTime::Parse reads.
std::optional<TDateTime> ParseIso8601(std::string_view text);

// A date as people type it: year-month-day, or day/month/year as Algerian Windows shows dates,
// with "-", "/" or "." between the numbers. Nothing for any other text, including a two-digit
// year and a day the month does not have.
std::optional<TDateTime> ParseTypedDate(std::string_view text);

}  // namespace varenda
