/*
 * Guesses the class of a transferred pupil, tested from the raw sheet up to the stored document.
 * Cells are cut out of HTML rows, a row is found by its number, and its level, stream and section
 * cells become a class name by one rule for secondary and another for middle schools.
 * GuessTransferClasses then decides which entries of the document need a class and asks a callback
 * for it, so the document tests run without a sheet.
 */
#include "school/imports/class_guess.h"

#include <gtest/gtest.h>

#include "common/text.h"
#include "school/imports/transfers_document.h"

namespace varenda::school {
namespace {

// A sheet row of cells 0..13: the national number first, then the given level, stream and
// section in cells 10, 11 and 12.
std::string SheetRow(const std::string& number, const std::string& level, const std::string& stream,
                     const std::string& section) {
  std::string row = "<tr height=20>";
  // The other cells hold their own index, x1 to x9 and x13, so a value taken from a neighbouring
  // cell shows up in the failure. An empty argument leaves its cell empty instead of falling back
  // to that filler.
  for (int i = 0; i < 14; ++i) {
    std::string cell = "x" + std::to_string(i);
    if (i == 0)
      cell = number;
    if (i == kLevelCell)
      cell = level;
    if (i == kStreamCell)
      cell = stream;
    if (i == kSectionCell)
      cell = section;
    row += "<td class=xl65 x:str>" + cell + "</td>";
  }
  return row + "</tr>\n";
}

// A cell ends at its closing tag, at the next cell or at a row tag, whichever comes first, which
// is why "<td>a<td>b" gives two cells. Empty cells must be kept, since later code picks cells by
// position.
TEST(ClassGuessCellsTest, CellsAreTheTrimmedTextsBetweenTheCellTags) {
  const struct {
    const char* Name;
    std::string Html;
    size_t Max;
    std::vector<std::string> Cells;
  } cases[] = {
      {"plain", "<td>a</td><td>b</td>", 14, {"a", "b"}},
      {"attributes and letter case", "<TD class=x>  a </Td><tD>b</TD>", 14, {"a", "b"}},
      {"a cell ended by the next one", "<td>a<td>b", 14, {"a", "b"}},
      {"a cell ended by a row", "<td>a<TR><td>b</td>", 14, {"a", "b"}},
      {"empty cells count", "<td></td><td> </td><td>c</td>", 14, {"", "", "c"}},
      {"no more than asked", "<td>a</td><td>b</td><td>c</td>", 2, {"a", "b"}},
      {"a tag that never closes ends the reading", "<td>a</td><td class=", 14, {"a"}},
      {"a closing tag is no opening one", "</td>a</td><td>b", 14, {"b"}},
      {"no cells", "<tr><th>a</th></tr>", 14, {}},
  };
  for (const auto& c : cases)
    EXPECT_EQ(ReadCells(c.Html, c.Max), c.Cells) << c.Name;
}

TEST(ClassGuessCellsTest, ARowIsReadInAWindowOfCharactersNotBytes) {
  // 14 cells of 60 Arabic letters each: 120 bytes but 60 characters a cell, so the window of
  // 800 characters ends inside cell 11; one of 800 bytes would end inside cell 6.
  const std::string letters = ReplaceAll(std::string(60, '*'), "*", "ع");
  std::string row = "<tr>";
  for (int i = 0; i < 14; ++i)
    row += "<td>" + letters + "</td>";
  // Each cell takes 69 characters with its tags, so eleven of them and "<tr>" fill 763. Cell 11
  // starts its text at 767 and gets 33 of its 60 letters before the window of 800 closes.
  const std::vector<std::string> cells = RowCells(row, 0);
  ASSERT_EQ(cells.size(), 12u);
  EXPECT_EQ(cells[10], letters);
  EXPECT_LT(Utf8Length(cells[11]), 60u);
  // Reading stops after 14 cells even when the window holds more.
  const std::string twenty = ReplaceAll(std::string(20, '*'), "*", "<td>c</td>");
  // This row has 204 characters, well inside the window, so it is the limit of 14 cells that ends
  // the reading.
  EXPECT_EQ(RowCells("<tr>" + twenty, 0).size(), 14u);
}

TEST(ClassGuessSheetTest, ANumberIsFoundOnlyAsAWholeCell) {
  // The rows are set as traps for a plain text search: 1234 is part of 123456 in the first row and
  // part of a longer text in the second. The third row holds it with spaces around it, and the
  // fourth repeats it to show that the earlier row wins.
  const TStudentSheet sheet(
      "<html><table>" + SheetRow("123456", "longer number", "", "") +
      "<TR><td>رقم 1234</td><td>inside a text</td></TR>" + SheetRow(" 1234 ", "whole", "", "") +
      SheetRow("1234", "second row with the number", "", "") + "</table></html>");
  EXPECT_EQ(sheet.RowCount(), 4u);
  const struct {
    const char* Number;
    const char* Level;  // empty: no row
  } cases[] = {
      {"1234", "whole"}, {" 1234\t", "whole"}, {"123456", "longer number"},
      {"123", ""},       {"12345", ""},        {"", ""},
      {"  ", ""},        {"رقم", ""},
  };
  // The blank numbers matter because the sheet does contain empty cells, which a blank search
  // would otherwise match.
  for (const auto& c : cases) {
    const auto cells = sheet.RowOf(c.Number);
    if (*c.Level == '\0') {
      EXPECT_FALSE(cells) << c.Number;
      continue;
    }
    ASSERT_TRUE(cells) << c.Number;
    // Rows may be short, as the two-cell one above is, so the size is checked before a cell is
    // taken by position.
    ASSERT_GT(cells->size(), kLevelCell);
    EXPECT_EQ((*cells)[kLevelCell], c.Level) << c.Number;
  }
}

TEST(ClassGuessSheetTest, ArabicCodePageSheetsAreDecoded) {
  EXPECT_EQ(DecodeSheet("\xEF\xBB\xBF<td>علي</td>"), "<td>علي</td>");
  // The bytes DA E1 ED are not valid UTF-8, since DA must be followed by a continuation byte. That
  // is what sends the text through the Arabic code page, while the line before it loses only its
  // byte order mark.
  EXPECT_EQ(DecodeSheet("<td>\xDA\xE1\xED</td>"), "<td>علي</td>");
}

TEST(ClassGuessSecondaryTest, StreamsAndLevelsAreRecognised) {
  const struct {
    const char* Level;
    const char* Stream;
    bool Secondary;
    const char* Code;
  } cases[] = {
      {"", "جذع مشترك علوم وتكنولوجيا", true, "ج م ع ت"},
      {"", "جدع مشترك آداب", true, "ج م آ"},
      {"", "علوم تجريبية", true, "ع ت"},
      {"السنة الثانية ثانوي", "تقني رياضي", true, "ت ر"},
      {"", "رياضيات", true, "ر"},
      {"", "تسيير واقتصاد", true, "ت ق"},
      {"", "آداب وفلسفة", true, "آ ف"},
      {"", "لغات أجنبية", true, "ل أ"},
      {"السنة الأولى ثانوي", " هندسة ", true, "هندسة"},
      {"السنة الثانية متوسط", "4", false, "4"},
  };
  // Either cell can mark a row as secondary: a known stream does it with an empty level, and a
  // secondary level does it for a stream without a code. Such a stream is returned trimmed in
  // place of a code, as " هندسة " is.
  for (const auto& c : cases) {
    EXPECT_EQ(IsSecondaryRow(c.Level, c.Stream), c.Secondary) << c.Stream;
    EXPECT_EQ(StreamCode(c.Stream), c.Code) << c.Stream;
  }
}

TEST(ClassGuessSecondaryTest, EveryYearIsReadFromItsLevel) {
  const struct {
    const char* Level;
    bool Middle;
    const char* Year;
  } cases[] = {
      {"السنة الأولى ثانوي", false, "1"},
      {"السنة الثانية ثانوي", false, "2"},
      {"السنة الثالثة ثانوي", false, "3"},
      {"3 ثانوي", false, "3"},
      {"ثانوي", false, ""},
      {"السنة الرابعة متوسط", false, ""},
      {"السنة الرابعة متوسط", true, "4"},
      {"السنة الثالثة متوسط", true, "3"},
      {"2AS", false, "2"},
  };
  // The flag chooses which kind of level is being read. The fourth year gives "4" for a middle
  // school and nothing for a secondary one, so a wrong flag loses the year without an error.
  for (const auto& c : cases)
    EXPECT_EQ(LevelYear(c.Level, c.Middle), c.Year) << c.Level;
}

TEST(ClassGuessSecondaryTest, TheFirstFittingClassOfTheSchoolIsChosen) {
  const std::vector<std::string> classes = {
      "3 ج م ع ت 3",    // another year
      "1 ج م ع ت 2",    // another section
      "1 ج م آ 3",      // another stream
      "",               // a class without a name fits nothing
      " 1 جم ع ت 3 ",   // the same code spaced otherwise
      "1 ج م ع ت 3 ب",  // fits too, but comes later
  };
  // Year 1, the stream code and section 3 are compared with the names with spaces ignored, so " 1
  // جم ع ت 3 " fits. The result is the school's own spelling, trimmed, not the name built from the
  // cells. The last entry would fit as well, so the order of the list decides.
  EXPECT_EQ(SecondaryClass("السنة الأولى ثانوي", "جذع مشترك علوم و تكنولوجيا", " 3 ", classes),
            "1 جم ع ت 3");
  const struct {
    const char* Level;
    const char* Stream;
    const char* Section;
    const char* Class;
  } made[] = {
      {"السنة الثالثة ثانوي", "رياضيات", "1", "3 ر 1"},
      {"السنة الثالثة ثانوي", "رياضيات", "", "3 ر"},
      {"ثانوي", "هندسة مدنية", "2", "هندسة مدنية 2"},
      {"السنة الثالثة ثانوي", "", "1", ""},
  };
  // The one class offered fits none of these rows, so the name is made from year, stream code and
  // section, leaving out an empty year or section. Without a stream there is nothing to build on
  // and the result is empty.
  for (const auto& c : made)
    EXPECT_EQ(SecondaryClass(c.Level, c.Stream, c.Section, {"2 ع ت 1"}), c.Class) << c.Stream;
}

TEST(ClassGuessMiddleTest, TheYearIsFollowedByTheStreamCell) {
  const struct {
    const char* Level;
    const char* Stream;
    const char* Class;
  } cases[] = {
      {"السنة الثانية متوسط", "4", "2م4"},
      {"السنة الأولى متوسط", " 1 ", "1م1"},
      {"السنة الرابعة متوسط", "3", "4م3"},
      {"السنة الثالثة متوسط", "2", "3م2"},
      {"", "4", ""},
      {"السنة الثانية متوسط", "", ""},
      {"تحضيري", "1", ""},
  };
  // Second year and stream cell 4 give "2م4": here the stream cell holds the class number. If the
  // year or that cell is missing, the result is empty and not half a name.
  for (const auto& c : cases)
    EXPECT_EQ(MiddleClass(c.Level, c.Stream), c.Class) << c.Level << "/" << c.Stream;
}

TEST(ClassGuessSchoolNameTest, MiddleSchoolNamesAreShortened) {
  const struct {
    const char* Name;
    const char* Short;
  } cases[] = {
      {"1متوسط 2", "1م2"},
      {" 4 متوسط 1 ", "4م1"},
      {"أولى متوسط 2", "أولىمتوسط2"},
      {" 1 ج م ع ت 2 ", "1 ج م ع ت 2"},
      {"5متوسط1", "5متوسط1"},
      {"", ""},
  };
  // The long word is shortened when a year digit from the middle school stands before it, as in
  // "1متوسط 2". The year 5 and the year written as a word keep it, though the latter still loses
  // its inner spaces. Names without the word are just trimmed.
  for (const auto& c : cases)
    EXPECT_EQ(ShortClassName(c.Name), c.Short) << c.Name;
}

Json Transfer(const char* number, const char* decision, const char* cls = nullptr) {
  Json entry = {{"matricule", number}, {"nom", "بن علي"}, {"decision", decision}};
  // A null class leaves the key out, while an empty string stores a blank one. The tests below
  // depend on that difference.
  if (cls)
    entry[kClassKey] = cls;
  return entry;
}

TEST(ClassGuessDocumentTest, OnlyPlacedIncomingTransfersKeepOrGetAClass) {
  Json document = DefaultTransfersDocument();
  document[kIncomingKey] = Json::array({
      Transfer("1", "مقبول ومفوج"),                            // guessed
      Transfer("2", "مقبول ومفوج", "قديم"),                    // kept
      Transfer("3", "مقبول ومفوج في انتظار التفويج", "قديم"),  // removed
      Transfer("4", "مقبول", "قديم"),                          // removed
      Transfer("5", "مقبول"),                                  // nothing to remove
      "not an object",
  });
  std::vector<std::string> asked;
  // The callback records who was asked, which proves more than the result does. The entry that is
  // a plain string must be passed over before this point, because looking up a member in it would
  // fail.
  const bool changed = GuessTransferClasses(document, [&](const Json& entry) {
    asked.push_back(entry["matricule"].get<std::string>());
    return std::string("1م1");
  });
  EXPECT_TRUE(changed);
  EXPECT_EQ(asked, std::vector<std::string>{"1"});
  const Json& incoming = document[kIncomingKey];
  EXPECT_EQ(incoming[0].value(kClassKey, ""), "1م1");
  EXPECT_EQ(incoming[1].value(kClassKey, ""), "قديم");
  // This decision begins with the accepted text but goes on to say that placement is pending, so
  // the decision has to be compared as a whole and not by its beginning.
  EXPECT_FALSE(incoming[2].contains(kClassKey));
  EXPECT_FALSE(incoming[3].contains(kClassKey));
  EXPECT_FALSE(incoming[4].contains(kClassKey));
}

TEST(ClassGuessDocumentTest, OutgoingTransfersAreAskedForOnlyWhenTheyNeedAClass) {
  Json document = DefaultTransfersDocument();
  // With neither a number nor a name there is nothing to look a pupil up by, so this entry is not
  // asked about. The next one has a name, and its class of two spaces counts as missing.
  Json nameless = {{"matricule", " "}, {"nom", ""}};
  Json named = {{"matricule", ""}, {"nom", "سعدي"}, {kClassKey, "  "}};
  document[kOutgoingKey] =
      Json::array({Transfer("1", ""), Transfer("2", "", "2م1"), nameless, named});
  std::vector<std::string> asked;
  const auto guess = [&](const Json& entry) {
    asked.push_back(entry.value("nom", "") + "/" + entry.value("matricule", ""));
    return std::string();
  };
  // Nothing found: nothing changed, so nothing is written back.
  EXPECT_FALSE(GuessTransferClasses(document, guess));
  EXPECT_EQ(asked, (std::vector<std::string>{"بن علي/1", "سعدي/"}));
}

TEST(ClassGuessDocumentTest, AClassSetByHandIsNeverReplacedOrRemoved) {
  Json document = DefaultTransfersDocument();
  // Without the manual mark this entry would lose its class, as its decision is not a placement,
  // and the other two would be given one, since theirs are blank. A blank class set by hand is a
  // choice and stays blank.
  Json unplaced = Transfer("1", "مقبول", "3م2");
  unplaced[kManualClassKey] = "1";
  Json blank = Transfer("2", "مقبول ومفوج", "");
  blank[kManualClassKey] = "1";
  document[kIncomingKey] = Json::array({unplaced, blank});
  Json outgoing = Transfer("3", "", "");
  outgoing[kManualClassKey] = "1";
  document[kOutgoingKey] = Json::array({outgoing});
  // The whole document is compared with a copy, because the returned flag alone would not reveal
  // an entry changed on the way.
  const Json before = document;
  EXPECT_FALSE(GuessTransferClasses(document, [](const Json&) { return std::string("1م1"); }));
  EXPECT_EQ(document, before);
}

}  // namespace
}  // namespace varenda::school
