/*
 * Sets a day's lessons against the saved attendance sheets, first on plain values and then through
 * the HTTP route. The CompletenessView tests pass in timetables, sheets and a query that carries
 * its own current time, so each status follows from the arguments. The route tests set the harness
 * clock, post a sheet to the save route and read it back through the completeness route. Both
 * groups compare a class's cells as one short string built by Statuses.
 */
#include "school/absences/completeness.h"

#include <gtest/gtest.h>

#include "store/attendance_sheets.h"
#include "support/absence_school.h"
#include "support/module_harness.h"

namespace varenda::school {
namespace {

// The statuses of a class's cells, session by session ("free" where there is no lesson).
std::string Statuses(const Json& view, size_t classIndex) {
  // classIndex is a position in the view, not in the input: when a teacher's query drops classes,
  // index 0 is the first class that stays.
  std::string text;
  for (const Json& cell : view["classes"][classIndex]["cells"])
    text += (text.empty() ? "" : " ") + std::to_string(cell["session"].get<int>()) + ":" +
            cell["status"].get<std::string>();
  return text;
}

const TDateTime kTuesday = TDateTime::FromParts(2026, 12, 15);

// Only the first class has lessons, in sessions 1, 3 and 5. حداد سعاد teaches session 3 alone and
// shares session 5, which the teacher filter test relies on.
std::vector<TClassDay> TwoClasses() {
  return {
      {"1م1",
       "أولى 1",
       true,
       {{1, "رياضيات", {"بوعلام كريم"}},
        {3, "عربية", {"حداد سعاد"}},
        {5, "إعلام آلي", {"بوعلام كريم", "حداد سعاد"}}}},  // two groups, two teachers
      {"1م2", "أولى 2", false, {}},                        // no timetable
  };
}

// Only the time and the sheets change between cases. At 10:30 without a sheet, session 1 is
// missing, 3 is late and 5 is upcoming. The sheet for sessions 1 to 4 settles lessons 1 and 3 but
// not 5, which is late at 13:20 and missing the next day.
TEST(CompletenessViewTest, EachLessonIsTakenLateMissingOrUpcomingAsTheDayGoes) {
  store::TAttendanceSheet morning;
  morning.Classe = "1م1";
  morning.Period = "morning";
  morning.Sessions = {1, 2, 3, 4};  // one sheet for several sessions
  morning.SavedByName = "بوعلام كريم";
  morning.SavedAt = "2026-12-15 08:10:00";
  struct TCase {
    const char* Name;
    TDateTime Now;
    std::vector<store::TAttendanceSheet> Sheets;
    const char* Expected;
  } cases[] = {
      {"before school",
       TDateTime::FromParts(2026, 12, 15, 7, 30),
       {},
       "1:upcoming 3:upcoming 5:upcoming"},
      {"during the third session",
       TDateTime::FromParts(2026, 12, 15, 10, 30),
       {},
       "1:missing 3:late 5:upcoming"},
      {"with the morning sheet",
       TDateTime::FromParts(2026, 12, 15, 13, 20),
       {morning},
       "1:taken 3:taken 5:late"},
      {"a day that has passed",
       TDateTime::FromParts(2026, 12, 16, 8, 0),
       {morning},
       "1:taken 3:taken 5:missing"},
  };
  for (const TCase& c : cases) {
    TCompletenessQuery query;
    query.Day = kTuesday;
    query.Now = c.Now;
    query.Sessions = {1, 3, 5};
    const Json view = CompletenessView(TwoClasses(), c.Sheets, query);
    EXPECT_EQ(Statuses(view, 0), c.Expected) << c.Name;
    // A class without a timetable is listed, with no lesson to count.
    EXPECT_EQ(Statuses(view, 1), "1:free 3:free 5:free") << c.Name;
    EXPECT_EQ(view["classes"][1]["has_timetable"], false);
    // Two classes with three sessions each give six cells, but free ones are not counted.
    EXPECT_EQ(view["counts"]["lessons"], 3) << c.Name;
  }
}

TEST(CompletenessViewTest, ATeacherSeesOnlyTheirLessonsAlsoWhenShared) {
  TCompletenessQuery query;
  query.Day = kTuesday;
  query.Now = TDateTime::FromParts(2026, 12, 15, 13, 30);
  query.Sessions = {1, 2, 3, 4, 5, 6, 7, 8};
  query.Teacher = {"حداد", "سعاد"};
  const Json view = CompletenessView(TwoClasses(), {}, query);
  // The class without a timetable drops out, as it holds no lesson of this teacher; a query
  // without a teacher keeps it.
  ASSERT_EQ(view["classes"].size(), 1u);
  EXPECT_EQ(Statuses(view, 0), "1:free 2:free 3:missing 4:free 5:late 6:free 7:free 8:free");
  // Cell 4 is session 5, since sessions 1 to 8 are asked for in order. The filter decides whether
  // a shared lesson shows, not which of its teachers are named.
  EXPECT_EQ(view["classes"][0]["cells"][4]["teachers"], Json::array({"بوعلام كريم", "حداد سعاد"}));
  EXPECT_EQ(view["counts"]["lessons"], 2);
}

TEST(CompletenessViewTest, FridayHasNoLessons) {
  TCompletenessQuery query;
  query.Day = TDateTime::FromParts(2026, 12, 18);
  query.Now = query.Day;
  const Json view = CompletenessView(TwoClasses(), {}, query);
  EXPECT_EQ(view["school_day"], false);
  EXPECT_EQ(view["counts"]["lessons"], 0);
}

// Names are split at a slash or a plus sign and trimmed. Empty pieces are dropped, so " / " gives
// no teacher rather than two empty names.
TEST(CompletenessViewTest, ATimetableCellNamesOneTeacherPerGroup) {
  const struct {
    const char* Cell;
    std::vector<std::string> Teachers;
  } cases[] = {
      {"بوعلام كريم", {"بوعلام كريم"}},
      {" بوعلام كريم / حداد سعاد ", {"بوعلام كريم", "حداد سعاد"}},
      {"بوعلام كريم + حداد سعاد", {"بوعلام كريم", "حداد سعاد"}},
      {" / ", {}},
  };
  for (const auto& c : cases)
    EXPECT_EQ(TeachersOfCell(c.Cell), c.Teachers) << c.Cell;
}

class CompletenessRouteTest : public ::testing::Test {
 protected:
  CompletenessRouteTest() : FHarness(test::AbsenceSchool()) {
    test::ExecuteSql(
        FHarness.SchoolDbFile(),
        {"UPDATE tbl_classe_annex SET prof35 = 'بوعلام كريم / حداد سعاد' WHERE id_classe = 1"});
    FHarness.Clock->Set(TDateTime::FromParts(2026, 12, 15, 10, 30));
  }
  Json View(const std::string& token, const std::string& query = "") {
    const http::TResponse r =
        FHarness.Call("GET", "/api/attendance/completeness" + query, "", token);
    EXPECT_EQ(r.Status, 200) << r.Body;
    return ParseJson(r.Body).value_or(Json());
  }
  // The body has no sheet_id, so a second call is a new save for the same class, day and period,
  // not a resend. A failed ASSERT leaves only this helper, and the calling test goes on.
  void SaveMorning(bool firstAbsent) {
    const std::string body =
        std::string(
            R"({"date": "2026-12-15", "classe": "1م1", "period": "morning", "absences": [)") +
        R"({"ideleve": 1, "nameleve": "بن علي فاطمة", "is_absent": )" +
        (firstAbsent ? "true" : "false") +
        R"(}, {"ideleve": 2, "nameleve": "قاسمي مصطفى", "is_absent": false}]})";
    const http::TResponse r =
        FHarness.Call("POST", "/api/absences/students/save", body, FHarness.UserToken());
    ASSERT_EQ(r.Status, 200) << r.Body;
  }
  test::TModuleHarness FHarness;
};

TEST_F(CompletenessRouteTest, ASheetWithNobodyAbsentCountsAsTakenAndASecondSaveUpdatesIt) {
  Json view = View(FHarness.UserToken());
  EXPECT_EQ(Statuses(view, 0),
            "1:missing 2:free 3:late 4:free 5:upcoming 6:upcoming 7:upcoming 8:upcoming");
  EXPECT_EQ(view["classes"][1]["has_timetable"], false);

  SaveMorning(false);
  view = View(FHarness.UserToken());
  EXPECT_EQ(Statuses(view, 0),
            "1:taken 2:free 3:taken 4:free 5:upcoming 6:upcoming 7:upcoming 8:upcoming");
  const Json sheet = view["classes"][0]["cells"][0]["sheet"];
  EXPECT_EQ(sheet["absent_count"], 0);
  EXPECT_EQ(sheet["saved_by"], "user");
  EXPECT_EQ(sheet["saved_at"], "2026-12-15 10:30:00");

  FHarness.Clock->Set(TDateTime::FromParts(2026, 12, 15, 10, 45));
  SaveMorning(true);
  EXPECT_EQ(FHarness.Services->Sheets->OfDay("2026-12-15").size(), 1u);
  view = View(FHarness.UserToken(), "?period=morning");
  EXPECT_EQ(view["classes"][0]["cells"][0]["sheet"]["absent_count"], 1);
  EXPECT_EQ(view["classes"][0]["cells"][0]["sheet"]["saved_at"], "2026-12-15 10:45:00");
  // With period=morning the afternoon lessons leave the counts as well: sessions 1 and 3 remain,
  // both taken.
  EXPECT_EQ(view["counts"],
            (Json{{"lessons", 2}, {"taken", 2}, {"late", 0}, {"missing", 0}, {"upcoming", 0}}));
}

TEST_F(CompletenessRouteTest, ATeacherSeesTheirOwnLessonsOnly) {
  const Json view = View(FHarness.TeacherToken());
  ASSERT_EQ(view["classes"].size(), 1u);
  // Sessions 1 and 3 are lessons of this class, as the user's view shows, but they read as free
  // here because they are not this teacher's.
  EXPECT_EQ(Statuses(view, 0), "1:free 2:free 3:free 4:free 5:upcoming 6:free 7:free 8:free");
}

TEST_F(CompletenessRouteTest, BadQueriesAreRefused) {
  for (const char* query : {"?date=15/12", "?period=night"}) {
    const http::TResponse r = FHarness.Call(
        "GET", std::string("/api/attendance/completeness") + query, "", FHarness.AdminToken());
    EXPECT_EQ(r.Status, 400) << query;
  }
  // A well-formed date passes with the same token, so the 400s above come from the values and not
  // from the account.
  EXPECT_EQ(View(FHarness.AdminToken(), "?date=2026-12-18")["school_day"], false);
}

}  // namespace
}  // namespace varenda::school
