/*
 * Checks TDateTime::Parse against known dates and clock times, and FormatDate and FormatDateTime
 * by turning parsed values back into the text they came from. Malformed text must give no value at
 * all.
 */
#include "common/datetime.h"

#include <gtest/gtest.h>

namespace varenda {
namespace {

TEST(DateTimeTest, RoundTripsAndWeekdays) {
  struct Case {
    const char* Text;
    int DayOfWeek;  // 1 = Sunday
  };
  const Case cases[] = {{"1899-12-30", 7}, {"2025-03-07", 6}, {"2025-03-06", 5},
                        {"2024-02-29", 5}, {"2025-01-05", 1}, {"1970-01-01", 5}};
  for (const auto& c : cases) {
    auto value = TDateTime::Parse(c.Text);
    ASSERT_TRUE(value) << c.Text;
    // The zero date is checked for its weekday only: a default TDateTime formats as empty text, so
    // this one would not come back as written.
    if (std::string(c.Text) != "1899-12-30") {
      EXPECT_EQ(FormatDate(*value), c.Text);
    }
    EXPECT_EQ(value->DayOfWeek(), c.DayOfWeek) << c.Text;
  }
}

TEST(DateTimeTest, ParsesTimesAndRejectsNonsense) {
  auto t = TDateTime::Parse("2025-03-07 14:05:09");
  ASSERT_TRUE(t);
  EXPECT_EQ(t->Hour(), 14);
  EXPECT_EQ(t->Minute(), 5);
  EXPECT_EQ(t->Second(), 9);
  EXPECT_EQ(FormatDateTime(*t), "2025-03-07 14:05:09");
  // A time alone lies on the zero date, as Access keeps it.
  auto alone = TDateTime::Parse("14:15:30");
  ASSERT_TRUE(alone);
  EXPECT_EQ(alone->Year(), 1899);
  EXPECT_EQ(alone->Month(), 12);
  EXPECT_EQ(alone->Day(), 30);
  EXPECT_EQ(alone->Hour(), 14);
  EXPECT_EQ(alone->Minute(), 15);
  EXPECT_EQ(alone->Second(), 30);
  EXPECT_EQ(TDateTime::Parse("09:05")->Minute(), 5);
  // Hour 24, minute 60, a one-digit hour and trailing characters all fail, while 09:05 without
  // seconds passes above.
  for (const char* bad : {"", "2025-02-30", "abc", "2025-13-01", "2025-01-01x", "2025-01-01 25:00",
                          "24:00", "12:60", "12:30:00x", "1:30"}) {
    EXPECT_FALSE(TDateTime::Parse(bad)) << bad;
  }
  EXPECT_EQ(FormatDate(TDateTime{}), "");
}

}  // namespace
}  // namespace varenda
