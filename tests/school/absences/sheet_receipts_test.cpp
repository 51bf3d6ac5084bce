/*
 * Posts attendance sheets that carry a sheet_id and checks that one sent again is answered from
 * its receipt instead of being applied twice. The route tests share a fixture: Sheet builds the
 * body, Save posts it and AbsentNames reads the day back, so both the answer and its effect are
 * seen. The last test uses the receipt store directly. Order matters: the receipt is looked up
 * before the date rule, and it is kept only once a sheet has been applied.
 */
#include "school/absences/sheet_receipts.h"

#include <gtest/gtest.h>

#include "store/applied_sheets.h"
#include "store/attendance_sheets.h"
#include "support/absence_school.h"
#include "support/module_harness.h"

namespace varenda::school {
namespace {

constexpr const char* kSheetId = "5f0c2a1e-7b3d-4c9a-9e21-0d4b6a8c1f33";

// The second pupil is absent in both variants, so firstAbsent changes one mark and nothing else in
// the sheet.
std::string Sheet(const std::string& sheetId, bool firstAbsent, const char* date = "2026-12-15") {
  return std::string(R"({"sheet_id": ")") + sheetId + R"(", "date": ")" + date +
         R"(", "classe": "1م1", "period": "morning", "absences": [)" +
         R"({"ideleve": 1, "nameleve": "بن علي فاطمة", "is_absent": )" +
         (firstAbsent ? "true" : "false") +
         R"(}, {"ideleve": 2, "nameleve": "قاسمي مصطفى", "is_absent": true}]})";
}

class SheetReceiptTest : public ::testing::Test {
 protected:
  SheetReceiptTest() : FHarness(test::AbsenceSchool()) {
    // The clock stands on the sheets' own day, because an ordinary user may not save a sheet for
    // an earlier one.
    FHarness.Clock->Set(TDateTime::FromParts(2026, 12, 15, 9, 0));
  }
  http::TResponse Save(const std::string& body, const std::string& token) {
    return FHarness.Call("POST", "/api/absences/students/save", body, token);
  }
  // The names absent on the day, as the day list shows them (school database and staging).
  std::string AbsentNames() {
    const http::TResponse r =
        FHarness.Call("GET", "/api/absences/students?date=2026-12-15", "", FHarness.UserToken());
    std::string names;
    for (const Json& row : ParseJson(r.Body).value_or(Json::array()))
      names += (names.empty() ? "" : "، ") + row.value("name", std::string());
    return names;
  }
  test::TModuleHarness FHarness;
};

TEST_F(SheetReceiptTest, ASheetSentAgainIsAnsweredAsBeforeAndAppliedOnce) {
  const http::TResponse first = Save(Sheet(kSheetId, true), FHarness.UserToken());
  ASSERT_EQ(first.Status, 200) << first.Body;
  EXPECT_EQ(ParseJson(first.Body).value_or(Json())["saved_count"], 2);
  EXPECT_EQ(AbsentNames(), "بن علي فاطمة، قاسمي مصطفى");

  // The office removes an absence after the sheet arrived; the browser, which never saw the
  // answer, sends the sheet again: it must not bring the absence back.
  const Json day = ParseJson(FHarness.Call("GET", "/api/absences/students?date=2026-12-15", "",
                                           FHarness.UserToken())
                                 .Body)
                       .value_or(Json());
  ASSERT_EQ(FHarness
                .Call("POST", "/api/absences/students/delete",
                      R"({"id": )" + std::to_string(day[0]["id"].get<long long>()) + "}",
                      FHarness.AdminToken())
                .Status,
            200);
  const std::string afterDelete = AbsentNames();

  const http::TResponse again = Save(Sheet(kSheetId, true), FHarness.UserToken());
  EXPECT_EQ(again.Status, 200) << again.Body;
  // saved_count is still 2 here, though one of the two absences is gone by now: the first answer
  // is repeated, not worked out afresh.
  EXPECT_EQ(ParseJson(again.Body), ParseJson(first.Body));
  EXPECT_EQ(AbsentNames(), afterDelete);
}

TEST_F(SheetReceiptTest, MembersInAnotherOrderAreTheSameSheet) {
  ASSERT_EQ(Save(Sheet(kSheetId, true), FHarness.UserToken()).Status, 200);
  Json reordered = Json::object();
  const Json sent = ParseJson(Sheet(kSheetId, true)).value();
  // Walks the members from last to first, so absences leads and sheet_id closes the body. A
  // comparison of the raw text would take this for other content and refuse it.
  for (auto it = sent.rbegin(); it != sent.rend(); ++it) reordered[it.key()] = it.value();
  EXPECT_EQ(Save(reordered.dump(), FHarness.UserToken()).Status, 200);
}

// A receipt is bound to both the content and the account. The second case sends the very same
// body, so only the account differs, and even the admin token is refused.
TEST_F(SheetReceiptTest, TheSameIdWithOtherContentOrFromAnotherAccountIsRefused) {
  ASSERT_EQ(Save(Sheet(kSheetId, true), FHarness.UserToken()).Status, 200);
  const std::string before = AbsentNames();
  const struct {
    const char* Name;
    std::string Body;
    std::string Token;
  } cases[] = {
      {"other marks", Sheet(kSheetId, false), FHarness.UserToken()},
      {"another account", Sheet(kSheetId, true), FHarness.AdminToken()},
  };
  for (const auto& c : cases) {
    const http::TResponse r = Save(c.Body, c.Token);
    EXPECT_EQ(r.Status, 409) << c.Name;
    EXPECT_EQ(ParseJson(r.Body).value_or(Json())["error"], kSheetReusedText) << c.Name;
    EXPECT_EQ(AbsentNames(), before) << c.Name;
  }
}

TEST_F(SheetReceiptTest, AnIdThatIsNotOneIsRefusedBeforeAnythingIsApplied) {
  // The ids fail by length, by characters or by type, the fourth being a number. Four of the
  // bodies also lack absences, so the error text is checked to show that the id was the reason.
  const char* bodies[] = {
      R"({"sheet_id": "short", "date": "2026-12-15", "classe": "1م1", "absences": []})",
      R"({"sheet_id": "../../../etc/passwd", "date": "2026-12-15", "classe": "1م1"})",
      R"({"sheet_id": "abc def ghi jkl", "date": "2026-12-15", "classe": "1م1"})",
      R"({"sheet_id": 1234567890, "date": "2026-12-15", "classe": "1م1"})",
      R"({"sheet_id": "x' OR '1'='1", "date": "2026-12-15", "classe": "1م1"})",
  };
  for (const char* body : bodies) {
    const http::TResponse r = Save(body, FHarness.UserToken());
    EXPECT_EQ(r.Status, 400) << body;
    EXPECT_EQ(ParseJson(r.Body).value_or(Json())["error"], kBadSheetIdText) << body;
  }
  EXPECT_EQ(FHarness.Services->Sheets->OfDay("2026-12-15").size(), 0u);
}

TEST_F(SheetReceiptTest, ASheetQueuedPastMidnightGetsItsAnswerNotARefusal) {
  ASSERT_EQ(Save(Sheet(kSheetId, true), FHarness.UserToken()).Status, 200);
  FHarness.Clock->Set(TDateTime::FromParts(2026, 12, 16, 7, 45));
  // The date rule alone would give 403 here, as it does for the new id below, so the receipt has
  // to be found first.
  EXPECT_EQ(Save(Sheet(kSheetId, true), FHarness.UserToken()).Status, 200);
  // A new sheet for the day before is still refused to anyone but the director.
  EXPECT_EQ(Save(Sheet("0d4b6a8c-1f33-4c9a", true), FHarness.UserToken()).Status, 403);
}

TEST_F(SheetReceiptTest, AReceiptIsKeptOnlyForASheetThatWasApplied) {
  // A sheet refused (a Friday) stays new: the corrected sheet sent later with the same id is
  // applied.
  EXPECT_EQ(Save(Sheet(kSheetId, true, "2026-12-18"), FHarness.UserToken()).Status, 400);
  std::optional<store::TAppliedSheet> found;
  std::string error;
  // Find returns true when the lookup itself worked; whether there is a receipt is told by found
  // alone.
  ASSERT_TRUE(FHarness.Services->AppliedSheets->Find(kSheetId, found, error));
  EXPECT_FALSE(found);
  // Had the refusal left a receipt, this body with its different date would get 409.
  EXPECT_EQ(Save(Sheet(kSheetId, true), FHarness.UserToken()).Status, 200);
}

TEST(AppliedSheetsTest, OldReceiptsAreDroppedWhenANewOneIsKept) {
  test::TModuleHarness harness(test::AbsenceSchool());
  store::TAppliedSheets& applied = *harness.Services->AppliedSheets;
  std::string error;
  // The last field dates each receipt. Counted back from the newest, the first is 75 days old and
  // the second 14, so the age limit lies between the two.
  ASSERT_TRUE(applied.Record({"old-sheet-0001", "user", "h", "{}", "2026-10-01 08:00:00"}, error));
  ASSERT_TRUE(applied.Record({"recent-sheet-02", "user", "h", "{}", "2026-12-01 08:00:00"}, error));
  ASSERT_TRUE(applied.Record({"new-sheet-0003", "user", "h", "{}", "2026-12-15 08:00:00"}, error));
  std::optional<store::TAppliedSheet> found;
  ASSERT_TRUE(applied.Find("old-sheet-0001", found, error));
  EXPECT_FALSE(found);
  ASSERT_TRUE(applied.Find("recent-sheet-02", found, error));
  EXPECT_TRUE(found);
}

}  // namespace
}  // namespace varenda::school
