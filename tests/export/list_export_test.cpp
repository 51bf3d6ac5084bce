/*
 * Checks the spreadsheet export from single cells up to whole files. The first tests feed JSON to
 * ScanRows, pick columns with FindSheetLayout and ColumnsOf, and turn values into cells with
 * CellOf and ShownText, with no server involved. ListExportTest then sends list requests through
 * the demo harness with format=xlsx and checks the status, the headers and the unpacked sheet. It
 * points TMPDIR at a folder of its own to see that the export's files are removed.
 */
#include "export/list_export.h"

#include <gtest/gtest.h>

#include "export/sheet_cells.h"
#include "gates/demo_harness.h"
#include "support/scoped_env.h"
#include "support/temp_dir.h"
#include "system/zip_archive.h"

namespace varenda::exports {
namespace {

using TType = TCell::TType;

// The cell of column for the first row of a JSON list.
TCell FirstCell(const std::string& json, const TColumn& column) {
  // Each row holds its values in the order of the keys asked for, so 0 is the column's own member
  // and 1 the username, which a PIN cell needs to cut its prefix: "his1-82205" for his1 shows
  // 82205.
  const TRows rows = ScanRows(json, "", {column.Key, "username"});
  return CellOf(rows.at(0).at(0), column, 0, rows.at(0).at(1).Text);
}

TEST(SheetCellTest, EachKindReadsTheListsValuesAsASpreadsheetWould) {
  const TColumn number{"v", "", TCellKind::Number};
  const TColumn day{"v", "", TCellKind::Date};
  const TColumn moment{"v", "", TCellKind::DateTime};
  const TColumn justified{"v", "", TCellKind::Flag, "مبرَّر", "غير مبرَّر"};
  const TColumn fee{"v", "", TCellKind::Flag, "مدفوعة", "غير مدفوعة", false, "غير محددة"};
  const TColumn pin{"v", "", TCellKind::Pin};
  const TColumn text{"v", "", TCellKind::Text};
  // Digits become a number only when nothing is lost: a leading zero would vanish, and a
  // spreadsheet keeps 15 significant digits, so the 16-digit value stays text. A date that does
  // not exist is likewise kept as written.
  const struct {
    const char* Name;
    const TColumn& Column;
    std::string Row;
    TType Type;
    std::string Shown;
  } cases[] = {
      {"a number", number, R"({"v": 12})", TType::Number, "12"},
      {"digits", number, R"({"v": "1204"})", TType::Number, "1204"},
      {"a leading zero stays text", number, R"({"v": "0550001947"})", TType::Text, "0550001947"},
      {"too long for a number", number, R"({"v": "1201438871533436"})", TType::Text,
       "1201438871533436"},
      {"not a number", number, R"({"v": "12a"})", TType::Text, "12a"},
      {"an ISO day", day, R"({"v": "2015-06-28"})", TType::Date, "28/06/2015"},
      {"a written day", day, R"({"v": "28/06/2015"})", TType::Date, "28/06/2015"},
      {"an impossible day", day, R"({"v": "2015-02-30"})", TType::Text, "2015-02-30"},
      {"a remark in a date column", day, R"({"v": "\u064a\u062a\u064a\u0645"})", TType::Text,
       "يتيم"},
      {"an empty day", day, R"({"v": ""})", TType::Blank, ""},
      {"a moment", moment, R"({"v": "2026-12-15 02:01:08"})", TType::DateTime, "15/12/2026 02:01"},
      {"a moment at a bad hour", moment, R"({"v": "2026-12-15 25:01"})", TType::Text,
       "2026-12-15 25:01"},
      {"a true flag", justified, R"({"v": true})", TType::Text, "مبرَّر"},
      {"a zero flag", justified, R"({"v": 0})", TType::Text, "غير مبرَّر"},
      {"an unset flag", fee, R"({"v": null})", TType::Text, "غير محددة"},
      {"a teacher's PIN", pin, R"({"username": "his1", "v": "his1-82205"})", TType::Text, "82205"},
      {"a supervisor's PIN", pin, R"({"username": "sup01", "v": "2363"})", TType::Text, "2363"},
      {"a list", text, R"({"v": ["1م1", null, "2م2", {"x": 1}]})", TType::Text, "1م1، 2م2"},
      {"a missing member", text, R"({"w": {"v": 1}})", TType::Blank, ""},
      {"escapes decoded", text, R"({"w": "\"}", "v": "a\"b\\c \ud83d\ude00"})", TType::Text,
       "a\"b\\c 😀"},
      {"text kept as written", text, R"j({"v": "=SUM(A1)"})j", TType::Text, "=SUM(A1)"},
  };
  for (const auto& c : cases) {
    // The brackets make the row a one-element list. Some rows try the scanner too: a v nested
    // inside w is not the row's own, and an escaped quote or a brace inside a string must not end
    // anything.
    const TCell cell = FirstCell("[" + c.Row + "]", c.Column);
    EXPECT_EQ(cell.Type, c.Type) << c.Name;
    EXPECT_EQ(ShownText(cell), c.Shown) << c.Name;
  }
  EXPECT_EQ(ShownText(CellOf(TValue(), {"", "#", TCellKind::RowNumber}, 4)), "5");
}

TEST(RowScannerTest, FindsTheRowsWhereTheListKeepsThemAndRefusesWhatIsNotJson) {
  // The keys are asked for as b, a, so b comes first in each row whatever its place in the JSON.
  // The skip member has to be stepped over with its nested array, and the bare 7 still takes a
  // row, which keeps later rows at their index.
  const TRows rows = ScanRows(
      R"({"success": true, "skip": [[{"a": 1}]], "accounts": [{"a": 1, "b": "x"}, 7, {"b": 2}]})",
      "accounts", {"b", "a"});
  ASSERT_EQ(rows.size(), 3u);
  EXPECT_EQ(rows[0][0].Text, "x");
  EXPECT_EQ(rows[0][1].Text, "1");
  EXPECT_EQ(rows[1][0].Type, TValue::TType::Absent) << "a row that is no object has no members";
  EXPECT_EQ(rows[2][0].Type, TValue::TType::Number);
  EXPECT_TRUE(ScanRows("[]", "", {"a"}).empty());
  // Only b is asked for and none of these texts has it, so errors must be found even in members
  // the caller does not want. The last text is well-formed, but its arrays nest deeper than the
  // limit of 8 passed here.
  for (const char* bad : {"", "{", "[{\"a\": 1}", "{\"rows\": []}", "[{\"a\" 1}]", "[\"\\u12\"]",
                          "{\"accounts\": 5}", "[{\"a\": [[[[[[[[[[1]]]]]]]]]]}]"})
    EXPECT_THROW(
        ScanRows(bad,
                 std::string_view(bad).find("accounts") != std::string_view::npos ? "accounts" : "",
                 {"b"}, 8),
        std::runtime_error)
        << bad;
}

TEST(SheetCellTest, PinsOnlyWhenAskedAndNoColumnTheListLeftOut) {
  const TSheetLayout* accounts = FindSheetLayout("/api/admin/supervisors-accounts");
  ASSERT_NE(accounts, nullptr);
  const TRows rows =
      ScanRows(R"({"accounts": [{"nom": "ب", "prenom": "خ", "rank": "م", "username": "sup01",
                                  "password": "2363", "active": true}]})",
               "accounts", KeysOf(*accounts));
  const auto headers = [](const std::vector<TSheetColumn>& columns) {
    std::vector<std::string> names;
    for (const TSheetColumn& c : columns)
      names.emplace_back(c.Column->Header);
    return names;
  };
  // The password member is present in the rows, yet without the flag it gets no column; the flag
  // adds that one, making six.
  EXPECT_EQ(headers(ColumnsOf(*accounts, rows, false)),
            (std::vector<std::string>{"اللقب", "الاسم", "المنصب", "اسم المستخدم", "الحالة"}));
  EXPECT_EQ(headers(ColumnsOf(*accounts, rows, true)).size(), 6u);

  // A teacher's health list carries no office members: their columns go, not stand empty.
  const TSheetLayout* health = FindSheetLayout("/api/medical/list");
  ASSERT_NE(health, nullptr);
  const TRows teacherRows = ScanRows(R"([{"nom": "ب", "prenom": "ف", "classe": "1م1",
      "has_chronic_disease": 1, "chronic_disease_type": "ربو", "emergency_contact_name": "علي"}])",
                                     "", KeysOf(*health));
  const std::vector<std::string> shown = headers(ColumnsOf(*health, teacherRows, false));
  // No row holds a blood group, so its column is dropped; the chronic disease is there, so its
  // column stays.
  EXPECT_EQ(std::count(shown.begin(), shown.end(), "زمرة الدم"), 0);
  EXPECT_EQ(std::count(shown.begin(), shown.end(), "المرض المزمن"), 1);
}

// The worksheet's XML of an exported file, followed by its shared strings.
std::string SheetXml(const http::TResponse& response) {
  std::string sheet;
  std::string strings;
  for (const system::TZipEntry& entry : system::ReadZip(response.Body)) {
    if (entry.Name == "xl/worksheets/sheet1.xml")
      sheet = entry.Bytes;
    if (entry.Name == "xl/sharedStrings.xml")
      strings = entry.Bytes;
  }
  EXPECT_FALSE(sheet.empty()) << "no worksheet in the file";
  // Cell text may sit in the sheet itself or in the shared strings, so callers search both as one
  // text.
  return sheet + strings;
}

// The exporter's files waiting in folder.
size_t ExportFilesIn(const std::filesystem::path& folder) {
  size_t count = 0;
  for (const auto& entry : std::filesystem::directory_iterator(folder))
    count += entry.path().filename().string().rfind("varenda-export-", 0) == 0;
  return count;
}

size_t CountOf(const std::string& text, const std::string& part) {
  size_t count = 0;
  for (size_t at = text.find(part); at != std::string::npos; at = text.find(part, at + 1))
    ++count;
  return count;
}

class ListExportTest : public ::testing::Test {
 protected:
  ListExportTest() : FTmp("TMPDIR", FFiles.Path().string()) {}

  // Members are built in this order: FFiles must exist before FTmp takes its path, and TMPDIR must
  // be set before the harness starts. Destruction runs the other way round, so the folder goes
  // last.
  test::TTempDir FFiles;
  test::TScopedEnv FTmp;  // the exporter's files land here, where the test can see them go
  test::TDemoHarness FHarness;
};

TEST_F(ListExportTest, TheFileHoldsTheListsRowsAndIsGoneOnceSent) {
  const std::string admin = FHarness->AdminToken();
  const http::TResponse list = FHarness->Call("GET", "/api/students?all=1", "", admin);
  ASSERT_EQ(list.Status, 200);
  const Json students = Json::parse(list.Body);
  ASSERT_FALSE(students.empty());
  {
    // The harness reads the file as a client would, and lets the answer go.
    const http::TResponse file =
        FHarness->Call("GET", "/api/students?all=1&format=xlsx", "", admin);
    ASSERT_EQ(file.Status, 200);
    EXPECT_EQ(file.Headers.at("Content-Type"),
              "application/vnd.openxmlformats-officedocument.spreadsheetml.sheet");
    // The name travels percent-encoded as UTF-8; these bytes spell قائمة, the Arabic for list.
    EXPECT_NE(file.Headers.at("Content-Disposition")
                  .find("filename*=UTF-8''%D9%82%D8%A7%D8%A6%D9%85%D8%A9"),
              std::string::npos);
    const std::string xml = SheetXml(file);
    EXPECT_NE(xml.find("rightToLeft=\"1\""), std::string::npos);
    EXPECT_NE(xml.find("<pane ySplit=\"4\""), std::string::npos) << "the header row stays in view";
    // The school, the title, the header, then one row per student.
    EXPECT_EQ(CountOf(xml, "<row "), students.size() + 3);
    for (const Json& student : students)
      EXPECT_NE(xml.find(student.value("nom", "")), std::string::npos) << student.dump();
  }
  // Checked only after the block above has destroyed the answer, since the file may exist for as
  // long as the answer does.
  EXPECT_EQ(ExportFilesIn(FFiles.Path()), 0u) << "the file outlived its answer";
}

TEST_F(ListExportTest, AnExportIsRefusedExactlyWhereItsListIs) {
  const std::string teacher = FHarness->TeacherToken();
  const std::string office = FHarness->UserToken();
  const struct {
    const char* Target;
    std::string Token;
    int Status;
  } cases[] = {
      {"/api/students?all=1", "", 401},
      {"/api/students?all=1", "not-a-token", 401},
      {"/api/admin/teachers-accounts", teacher, 403},
      {"/api/admin/teachers-accounts", office, 403},
      {"/api/audit", office, 403},
      {"/api/absences/students?date=bad", FHarness->AdminToken(), 400},
  };
  // Each target is asked for twice with the same token, as a list and as a file, and both must
  // give the same status. A refusal carrying Content-Disposition would be saved by a browser as a
  // file.
  for (const auto& c : cases) {
    const std::string target = c.Target;
    const char* joiner = target.find('?') == std::string::npos ? "?" : "&";
    EXPECT_EQ(FHarness->Call("GET", target, "", c.Token).Status, c.Status) << target;
    const http::TResponse file =
        FHarness->Call("GET", target + joiner + "format=xlsx", "", c.Token);
    EXPECT_EQ(file.Status, c.Status) << target;
    EXPECT_EQ(file.Headers.count("Content-Disposition"), 0u) << target;
  }
  // Sent with the director's token, so that the 404 speaks of the missing export and not of
  // rights.
  const http::TResponse none =
      FHarness->Call("GET", "/api/classes?format=xlsx", "", FHarness->AdminToken());
  EXPECT_EQ(none.Status, 404);
  EXPECT_EQ(Json::parse(none.Body).value("error", ""), "لا يوجد تصدير Excel لهذه القائمة");
}

TEST_F(ListExportTest, ATitleFromTheAddressNamesTheFileButCannotBreakItsHeader) {
  // The title decodes to ../../a, a line break, Set-Cookie: x and a quote. A raw line break would
  // start a new header and a slash could name a folder, so neither may reach the file name.
  const http::TResponse file = FHarness->Call(
      "GET", "/api/students?all=1&format=xlsx&title=..%2F..%2Fa%0D%0ASet-Cookie:%20x%22", "",
      FHarness->AdminToken());
  ASSERT_EQ(file.Status, 200);
  const std::string disposition = file.Headers.at("Content-Disposition");
  EXPECT_EQ(disposition.find_first_of("\r\n"), std::string::npos) << disposition;
  EXPECT_EQ(disposition.find("%2F"), std::string::npos)
      << "no folder in the saved name: " << disposition;
  EXPECT_EQ(disposition.find("%0D"), std::string::npos) << disposition;
  // The sheet keeps the slashes and loses the line break, which joins a to Set-Cookie.
  EXPECT_NE(SheetXml(file).find("../../aSet-Cookie: x"), std::string::npos)
      << "the title heads the sheet";
}

TEST_F(ListExportTest, PinsAreInTheAccountsFileOnlyWhenTheDirectorAsks) {
  const std::string admin = FHarness->AdminToken();
  FHarness->Call("GET", "/api/admin/supervisors-accounts", "", admin);
  const std::string pin = FHarness->Supervisors->Accounts().at(0).Password;
  const std::string plain =
      SheetXml(FHarness->Call("GET", "/api/admin/supervisors-accounts?format=xlsx", "", admin));
  // The angle brackets match the PIN only as the whole text of an element: >2363< is found where a
  // cell holds 2363, not where one holds 12363.
  EXPECT_EQ(plain.find(">" + pin + "<"), std::string::npos);
  EXPECT_EQ(plain.find("الرمز السري"), std::string::npos);
  const std::string slips = SheetXml(
      FHarness->Call("GET", "/api/admin/supervisors-accounts?format=xlsx&pins=1", "", admin));
  EXPECT_NE(slips.find(">" + pin + "<"), std::string::npos);
}

}  // namespace
}  // namespace varenda::exports
