/*
 * The tests build a school database from SQL statements, run the module over it through
 * TModuleHarness, call its HTTP routes and compare the JSON answers. SchoolWith gives the common
 * tables and takes the class table and further rows from each caller, since the column sets differ
 * between tests. Get, ByKey and Values read the answers, while TeacherToken prepares a teacher
 * account and logs in with it. The routes are asked as admin, plain user or teacher, because the
 * rows returned depend on who asks. The subject dictionary tests need no school rows and work on a
 * file in the harness's data directory instead.
 */
#include <gtest/gtest.h>

#include <set>

#include "common/files.h"
#include "support/module_harness.h"

namespace varenda::school {
namespace {

using test::TModuleHarness;

// The tables the dispatcher and the account store touch, around the given class table.
std::vector<std::string> SchoolWith(const std::string& classTable, std::vector<std::string> more) {
  // The statements run in list order, so the tables have to stand before anything that inserts
  // into them.
  std::vector<std::string> sql = {
      classTable,
      "CREATE TABLE tbleleve (classe TEXT(50), d_sortie2 DATETIME, [date sortie] DATETIME)",
      "CREATE TABLE tblmodule (codeclasse TEXT(20), profmodule TEXT(100))",
      "CREATE TABLE tbl_travail (nom TEXT(50), prenom TEXT(50), travail TEXT(100))",
  };
  // The caller's statements go last, which lets them insert into tblclasse and tbleleve as well as
  // into tables they create themselves.
  sql.insert(sql.end(), more.begin(), more.end());
  return sql;
}

// Builds the column list of a weekly grid: the key column, then a teacher and a subject column for
// 5 days of 8 periods, 80 columns in all. The first digit is the day and the second the period, so
// prof26 and s26 belong to day 2, period 6. The key has to carry its own type, as in "id_classe
// INTEGER".
std::string GridColumns(const std::string& key) {
  std::string columns = key;
  for (int d = 1; d <= 5; ++d)
    for (int p = 1; p <= 8; ++p)
      columns += ", prof" + std::to_string(d) + std::to_string(p) + " TEXT, s" + std::to_string(d) +
                 std::to_string(p) + " TEXT";
  return columns;
}

// A status other than 200 is recorded as a failure with the path and body, but the test goes on
// and the body is still parsed. An error answer in JSON therefore reaches the caller, whose own
// checks then fail too.
Json Get(const TModuleHarness& h, const std::string& path, const std::string& token) {
  const http::TResponse r = h.Call("GET", path, "", token);
  EXPECT_EQ(r.Status, 200) << path << " " << r.Body;
  return Json::parse(r.Body);
}

// Returns the first match as a pointer into the list, so the list must outlive it, or nullptr when
// nothing matches. An item without the key counts as having an empty value, so a search for ""
// would find it.
const Json* ByKey(const Json& list, const char* key, const std::string& value) {
  for (const Json& item : list)
    if (item.value(key, "") == value)
      return &item;
  return nullptr;
}

// Covers where a class gets its teachers: its own prof_module columns first, then its row in
// tbl_classe_annex, found by id, then its row in tbl_time_classe, found by class name. NULL, an
// empty text and "-" in the class table count as no teacher, which is why A1 goes on to the grid.
TEST(ClassRoutesTest, AssignmentsFallBackToTheWeeklyGrid) {
  std::vector<std::string> sixteen = {"INSERT INTO tbl_classe_annex (id_classe"};
  std::string values = ") VALUES (3";
  for (int i = 0; i < 16; ++i) {
    // Spreads sixteen teachers over two days: i = 7 gives prof18 with 'P8', i = 8 gives prof21
    // with 'P9', and i = 13 gives prof26 with 'P14'. The column list and the value list grow in
    // the same pass, so they stay in step.
    const int day = 1 + i / 8, period = 1 + i % 8;
    sixteen[0] += ", prof" + std::to_string(day) + std::to_string(period);
    values += ", 'P" + std::to_string(i + 1) + "'";
  }
  TModuleHarness h(SchoolWith(
      "CREATE TABLE tblclasse (idclasse INTEGER PRIMARY KEY, codclasse TEXT, classe TEXT, niveau "
      "TEXT, s1 TEXT, s2 "
      "TEXT, prof_module1 TEXT, prof_module2 TEXT, prof_module3 TEXT)",
      {
          "CREATE TABLE tbl_classe_annex (" + GridColumns("id_classe INTEGER") + ")",
          "CREATE TABLE tbl_time_classe (" + GridColumns("classe TEXT") + ")",
          "INSERT INTO tblclasse VALUES (1, 'A1', 'أولى 1', 'أولى', 'قديمة', 'ثانية قديمة', NULL, "
          "'', '-')",
          "INSERT INTO tblclasse VALUES (2, 'B1', 'l''équipe', 'أولى', NULL, NULL, NULL, NULL, "
          "NULL)",
          "INSERT INTO tblclasse VALUES (3, 'C1', 'ثالثة', 'ثالثة', NULL, NULL, NULL, NULL, NULL)",
          "INSERT INTO tblclasse VALUES (4, 'D1', 'رابعة', 'رابعة', 'لغة', NULL, 'صاحب', NULL, "
          "NULL)",
          // Same teacher twice with different subjects, then a teacher whose subject is "-".
          "INSERT INTO tbl_classe_annex (id_classe, prof11, s11, prof12, s12, prof13, s13, prof14) "
          "VALUES "
          "(1, ' T1 ', 'رياضيات', 'T1', 'فيزياء', 'T2', '-', '--')",
          "INSERT INTO tbl_classe_annex (id_classe, prof11, s11) VALUES (4, 'دخيل', 'تاريخ')",
          "INSERT INTO tbl_time_classe (classe, prof21, s21) VALUES ('l''équipe', 'X', 'جغرافيا')",
          sixteen[0] + values + ")",
      }));
  const Json list = Get(h, "/api/class-assignments", h.AdminToken());
  ASSERT_EQ(list.size(), 4u);
  EXPECT_EQ(list[0]["idclasse"], 1);
  // The class table above has no filiere column, yet the answer carries the key with an empty
  // text.
  EXPECT_EQ(list[0]["filiere"], "");
  // A1 shows the merging of grid cells. ' T1 ' is trimmed and joins the second T1, whose first
  // subject wins over the old s1. T2 has the subject "-", so s2 keeps the class table's text. "--"
  // is no teacher, so prof_module3 stays empty. B1 is found by a name with an apostrophe, which
  // must survive the lookup. D1 names a teacher in its own row, so its grid row is ignored
  // altogether.
  struct TCase {
    const char* Code;
    const char* Key;
    const char* Expected;
  } cases[] = {
      {"A1", "prof_module1", "T1"},
      {"A1", "s1", "رياضيات"},
      {"A1", "prof_module2", "T2"},
      {"A1", "s2", "ثانية قديمة"},
      {"A1", "prof_module3", ""},
      {"B1", "prof_module1", "X"},
      {"B1", "s1", "جغرافيا"},
      {"C1", "prof_module14", "P14"},
      {"C1", "s14", ""},
      {"D1", "prof_module1", "صاحب"},
      {"D1", "s1", "لغة"},
      {"D1", "prof_module2", ""},
  };
  for (const TCase& c : cases) {
    const Json* item = ByKey(list, "codclasse", c.Code);
    ASSERT_NE(item, nullptr) << c.Code;
    // The default "<missing>" tells an absent key from one that is present but empty, which
    // several cases expect.
    EXPECT_EQ(item->value(c.Key, "<missing>"), c.Expected) << c.Code << " " << c.Key;
  }
  const Json* full = ByKey(list, "codclasse", "C1");
  // Only fourteen teachers fit in the answer. C1 has sixteen, so the fifteenth must be dropped and
  // not turn up under another key.
  for (const auto& [key, value] : full->items())
    EXPECT_NE(value, "P15") << key;
}

// Returns a session token for the teacher with this id after setting the classes of the account.
// The order matters: the admin's accounts request comes first, then the class update, then the
// lookup, whose result is dereferenced without a check and so must exist. Calling it again for the
// same teacher replaces the earlier class list.
std::string TeacherToken(TModuleHarness& h, int idProf, const std::vector<std::string>& classes) {
  EXPECT_EQ(h.Call("GET", "/api/admin/teachers-accounts", "", h.AdminToken()).Status, 200);
  h.Teachers->UpdateAccountClasses(idProf, classes);
  const auth::TTeacherAccount account = *h.Teachers->FindByIdProf(idProf);
  // The PIN is what follows the first '-' of the password. Without a dash, find gives npos, adding
  // 1 wraps to 0, and the whole password is used.
  const std::string pin = account.Password.substr(account.Password.find('-') + 1);
  const http::TResponse r = h.Call("POST", "/api/login", R"({"password": ")" + pin + R"("})");
  // A reply without a token gives an empty string, so callers assert on the token before using it.
  return Json::parse(r.Body).value("token", "");
}

TEST(ClassRoutesTest, TeacherSeesClassesByCodeOrName) {
  TModuleHarness h(SchoolWith(
      "CREATE TABLE tblclasse (idclasse INTEGER PRIMARY KEY, codclasse TEXT, classe TEXT, niveau "
      "TEXT, [prof res de "
      "classe] TEXT, [eleve res1] TEXT, [elev res2] TEXT, [classe etude] TEXT, name_tbl_time TEXT)",
      {
          "CREATE TABLE [جدول الأساتذة] ([الرقم] LONG, [اللقب] TEXT, [الاسم] TEXT, [المادة] TEXT)",
          "INSERT INTO [جدول الأساتذة] VALUES (4, 'بوعلام', 'كريم', 'الرياضيات')",
          "INSERT INTO tblclasse VALUES (1, '1م1', 'أولى 1', 'أولى', 'كريم', 'ع1', 'ع2', 'ق3', "
          "'T1')",
          "INSERT INTO tblclasse VALUES (2, '2م1', 'ثانية 1', 'ثانية', '', '', '', '', '')",
          "INSERT INTO tblclasse VALUES (3, '3م1', 'ثالثة 1', 'ثالثة', '', '', '', '', '')",
          "INSERT INTO tbleleve VALUES ('أولى 1', NULL, NULL)",
          "INSERT INTO tbleleve VALUES ('أولى 1', NULL, NULL)",
          "INSERT INTO tbleleve VALUES ('أولى 1', '2025-01-01', NULL)",
      }));
  const Json all = Get(h, "/api/classes", h.AdminToken());
  ASSERT_EQ(all.size(), 3u);
  // Three students are in this class, but one has a d_sortie2 date and is not counted. Students
  // are tied to the class by its name here, not by its code.
  EXPECT_EQ(all[0]["total"], 2);
  EXPECT_EQ(all[0]["room"], "ق3");
  // One class is assigned by its code and the other by its name; both must be recognised, and the
  // third class stays hidden.
  const std::string token = TeacherToken(h, 4, {"1م1", "ثانية 1"});
  ASSERT_FALSE(token.empty());
  const Json mine = Get(h, "/api/classes", token);
  ASSERT_EQ(mine.size(), 2u);
  // The classe member of this answer holds the class code, even for the class that was assigned by
  // name.
  EXPECT_EQ(mine[0]["classe"], "1م1");
  EXPECT_EQ(mine[1]["classe"], "2م1");
}

TEST(ClassRoutesTest, SubjectTeacherTableAloneServesTimetablesAndSubjects) {
  TModuleHarness h(SchoolWith(
      "CREATE TABLE tblclasse (idclasse INTEGER PRIMARY KEY, codclasse TEXT, classe TEXT, niveau "
      "TEXT)",
      {
          "CREATE TABLE [أساتذة المادة] ([رقم] LONG, [اللقب] TEXT, [الاسم] TEXT, [المادة] TEXT)",
          "CREATE TABLE tbl_prof_annex (id_prof LONG, modul11 TEXT, modul12 TEXT, modul21 TEXT, "
          "modul511 TEXT)",
          "INSERT INTO [أساتذة المادة] VALUES (7, 'سعيد', 'عمر', 'رياضيات')",
          "INSERT INTO [أساتذة المادة] VALUES (8, 'زروقي', 'ليلى', 'Physique')",
          "INSERT INTO tbl_prof_annex VALUES (7, 'رياضيات', '0', '-', 'physique')",
          "INSERT INTO tbl_prof_annex VALUES (8, 'Chimie', '', NULL, 'CHIMIE')",
      }));
  // The timetable rows come from tbl_prof_annex, and the names are joined from the teacher table
  // where its number equals id_prof.
  const Json rows = Get(h, "/api/timetables/teachers", h.AdminToken());
  ASSERT_EQ(rows.size(), 2u);
  const Json* omar = ByKey(rows, "nom", "سعيد");
  ASSERT_NE(omar, nullptr);
  EXPECT_EQ((*omar)["prenom"], "عمر");
  EXPECT_EQ((*omar)["id_prof"], 7);
  // A "0" cell is passed on unchanged in the timetable, although the subject lists below leave it
  // out.
  EXPECT_EQ((*omar)["modul12"], "0");
  EXPECT_FALSE(omar->contains("id_prof") && (*omar)["id_prof"].is_string());

  const Json subjects = Get(h, "/api/subjects", h.AdminToken());
  EXPECT_EQ(subjects["teacher_subjects"], Json::array({"Physique", "رياضيات"}));
  // Cells are read along each row: "0", "-", empty and NULL are no subjects. CHIMIE repeats Chimie
  // in another case, so only the first spelling is kept.
  EXPECT_EQ(subjects["timetable_subjects"], Json::array({"رياضيات", "physique", "Chimie"}));
  // The teachers' subjects come first and the timetable adds what is new. Since physique equals
  // Physique apart from case, only Chimie is added.
  EXPECT_EQ(subjects["all_subjects"], Json::array({"Physique", "رياضيات", "Chimie"}));
}

TEST(ClassRoutesTest, SubjectsDictionaryStoresAndAnswers) {
  TModuleHarness h;
  // With no dictionary stored yet the answer is an empty object, not an error.
  EXPECT_EQ(Get(h, "/api/subjects-dict", h.AdminToken()), Json::object());
  // A body of nothing but white space is reported as empty, not as invalid JSON. The accepted body
  // is an array, so the route does not insist on an object at the top.
  struct TCase {
    std::string Body;
    int Status;
    std::string Error;
  } cases[] = {
      {"", 400, "Empty payload"},
      {"  \n", 400, "Empty payload"},
      {"{not json", 400, "Invalid JSON"},
      {R"(["رياضيات", {"fr": "Maths"}])", 200, ""},
  };
  for (const TCase& c : cases) {
    const http::TResponse r = h.Call("POST", "/api/subjects-dict", c.Body, h.AdminToken());
    EXPECT_EQ(r.Status, c.Status) << c.Body;
    if (!c.Error.empty()) {
      EXPECT_EQ(Json::parse(r.Body)["error"], c.Error);
    }
  }
  // A plain user may read the dictionary but not write it. The file is read after this refused
  // request, so the checks below also show that "[1]" did not replace the stored text.
  EXPECT_EQ(h.Call("POST", "/api/subjects-dict", "[1]", h.UserToken()).Status, 403);
  const std::string stored = *ReadFileBytes(h.DataDir() / "subjects_dict.json");
  // The body is stored as it was sent, behind a UTF-8 byte-order mark. Reading it back has to skip
  // that mark before parsing.
  EXPECT_EQ(stored, std::string(kUtf8Bom) + R"(["رياضيات", {"fr": "Maths"}])");
  EXPECT_EQ(Get(h, "/api/subjects-dict", h.UserToken()),
            Json::parse(R"(["رياضيات", {"fr": "Maths"}])"));
}

// The text as UTF-16 with its byte-order mark, in either byte order.
std::string Utf16File(const std::u16string& text, bool littleEndian) {
  std::string bytes = littleEndian ? "\xFF\xFE" : "\xFE\xFF";
  for (char16_t unit : text) {
    // Splitting works on 16-bit units, so a surrogate pair needs no special care. U+1D465 is D835
    // DC65, written as 35 D8 65 DC in little-endian order and D8 35 DC 65 in big-endian order.
    const char low = static_cast<char>(unit & 0xFF);
    const char high = static_cast<char>(unit >> 8);
    bytes += littleEndian ? std::string{low, high} : std::string{high, low};
  }
  return bytes;
}

TEST(ClassRoutesTest, SubjectsDictionaryFilesOfOtherTools) {
  // A letter beyond U+FFFF travels as a surrogate pair in UTF-16.
  const std::u16string text = u"{\"رياضيات\": \"Maths \U0001D465\"}";
  const Json expected = {{"رياضيات", "Maths \U0001D465"}};
  // The same content in three encodings must give the same answer. The last case is cut off before
  // its value, so it decodes but does not parse, and the route answers with an empty object and
  // status 200.
  struct TCase {
    const char* Name;
    std::string Bytes;
    Json Answer;
  } cases[] = {
      {"UTF-16 LE", Utf16File(text, true), expected},
      {"UTF-16 BE", Utf16File(text, false), expected},
      {"UTF-8 with mark", std::string(kUtf8Bom) + expected.dump(), expected},
      {"not JSON", Utf16File(u"{\"رياضيات\"", true), Json::object()},
  };
  for (const TCase& c : cases) {
    // A new harness for each case means that nothing read from the previous file can carry over.
    TModuleHarness h;
    std::string error;
    ASSERT_TRUE(WriteFileAtomic(h.DataDir() / "subjects_dict.json", c.Bytes, error))
        << error;
    EXPECT_EQ(Get(h, "/api/subjects-dict", h.AdminToken()), c.Answer) << c.Name;
  }
}

TEST(ClassRoutesTest, RoomsAndTimetableRowsKeepEveryColumn) {
  TModuleHarness none(
      SchoolWith("CREATE TABLE tblclasse (idclasse INTEGER PRIMARY KEY, codclasse TEXT)", {}));
  // A database without tbl_salle gives an empty list of rooms and not a failure.
  EXPECT_EQ(Get(none, "/api/rooms", none.AdminToken()), Json::array());
  TModuleHarness h(
      SchoolWith("CREATE TABLE tblclasse (idclasse INTEGER PRIMARY KEY, codclasse TEXT, classe "
                 "TEXT, niveau TEXT)",
                 {
                     "CREATE TABLE tbl_salle (name_salle TEXT, places LONG, note TEXT)",
                     "INSERT INTO tbl_salle VALUES ('ب2', 30, NULL)",
                     "INSERT INTO tbl_salle VALUES ('أ1', 24, 'مخبر')",
                     "CREATE TABLE tbl_classe_annex (id_classe LONG, prof11 TEXT, classe TEXT)",
                     "INSERT INTO tblclasse VALUES (1, '1م1', 'أولى 1', 'أولى')",
                     "INSERT INTO tbl_classe_annex VALUES (1, 'T1', 'ظل')",
                 }));
  // The rooms come sorted by name, not in the order of insertion. Numbers are given as text, so 24
  // becomes "24", and NULL becomes an empty text.
  EXPECT_EQ(Get(h, "/api/rooms", h.AdminToken()),
            Json::parse(R"([{"name_salle": "أ1", "places": "24", "note": "مخبر"},
      {"name_salle": "ب2", "places": "30", "note": ""}])"));
  const Json rows = Get(h, "/api/timetables", h.UserToken());
  ASSERT_EQ(rows.size(), 1u);
  // The annex's own class column comes first and keeps its value.
  EXPECT_EQ(rows[0]["classe"], "ظل");
  EXPECT_EQ(rows[0]["codclasse"], "1م1");
  EXPECT_EQ(rows[0]["prof11"], "T1");
}

// Gathers one column as a multiset, which ignores the order of the rows but still notices one that
// is missing or doubled. A row without the column shows up as "<missing>".
std::multiset<std::string> Values(const Json& rows, const char* key) {
  std::multiset<std::string> values;
  for (const Json& row : rows)
    values.insert(row.value(key, "<missing>"));
  return values;
}

// A timetable row belongs to the class of its code, or of its class name when it has no code.
TEST(ClassRoutesTest, TeacherSeesTimetableRowsOfTheirClassesOnly) {
  TModuleHarness h(SchoolWith(
      "CREATE TABLE tblclasse (idclasse INTEGER PRIMARY KEY, codclasse TEXT, classe TEXT, niveau "
      "TEXT)",
      {
          "CREATE TABLE [جدول الأساتذة] ([الرقم] LONG, [اللقب] TEXT, [الاسم] TEXT, [المادة] TEXT)",
          "INSERT INTO [جدول الأساتذة] VALUES (4, 'بوعلام', 'كريم', 'الرياضيات')",
          "CREATE TABLE tbl_classe_annex (id_classe LONG, prof11 TEXT)",
          "INSERT INTO tblclasse VALUES (1, '1م1', 'أولى 1', 'أولى')",
          "INSERT INTO tblclasse VALUES (2, '2م1', 'ثانية 1', 'ثانية')",
          "INSERT INTO tblclasse VALUES (3, '3م1', 'ثالثة 1', 'ثالثة')",
          "INSERT INTO tblclasse VALUES (4, '', 'رابعة 1', 'رابعة')",
          "INSERT INTO tblclasse VALUES (5, NULL, 'رابعة 2', 'رابعة')",
          "INSERT INTO tblclasse VALUES (6, NULL, NULL, 'رابعة')",
          "INSERT INTO tblclasse VALUES (7, '٤م٣', 'رابعة 3', 'رابعة')",
          "INSERT INTO tbl_classe_annex VALUES (1, 'by code')",
          "INSERT INTO tbl_classe_annex VALUES (2, 'by class name')",
          "INSERT INTO tbl_classe_annex VALUES (3, 'not theirs')",
          "INSERT INTO tbl_classe_annex VALUES (4, 'no code, their name')",
          "INSERT INTO tbl_classe_annex VALUES (5, 'no code, not theirs')",
          "INSERT INTO tbl_classe_annex VALUES (6, 'no class at all')",
          "INSERT INTO tbl_classe_annex VALUES (7, 'other digits')",
      }));
  // Admin and plain user see the seven rows unfiltered, including those whose class has no code or
  // no name.
  const std::multiset<std::string> every = {"by code",
                                            "by class name",
                                            "not theirs",
                                            "no code, their name",
                                            "no code, not theirs",
                                            "no class at all",
                                            "other digits"};
  // Each entry tests one way of matching: a code with spaces around it, the name of a class that
  // has a code, the name of a class whose code is empty, and a code in Latin digits against one
  // stored in Arabic-Indic digits. The row whose class has neither code nor name is shown to the
  // teacher as well.
  const std::string teacher = TeacherToken(h, 4, {" 1م1 ", "ثانية 1", "رابعة 1", "4م3"});
  ASSERT_FALSE(teacher.empty());
  struct TCase {
    const char* Caller;
    std::string Token;
    std::multiset<std::string> Rows;
  } cases[] = {
      {"admin", h.AdminToken(), every},
      {"user", h.UserToken(), every},
      {"teacher",
       teacher,
       {"by code", "by class name", "no code, their name", "no class at all", "other digits"}},
  };
  for (const TCase& c : cases)
    EXPECT_EQ(Values(Get(h, "/api/timetables", c.Token), "prof11"), c.Rows) << c.Caller;

  // This replaces the classes of the same account 4, so it comes after the cases above. With no
  // classes left, only the row that belongs to no class remains.
  const std::string without = TeacherToken(h, 4, {});
  EXPECT_EQ(Values(Get(h, "/api/timetables", without), "prof11"),
            std::multiset<std::string>{"no class at all"});
}

TEST(ClassRoutesTest, TeacherSeesOwnTeacherTimetableOnly) {
  TModuleHarness h(SchoolWith(
      "CREATE TABLE tblclasse (idclasse INTEGER PRIMARY KEY, codclasse TEXT, classe TEXT, niveau "
      "TEXT)",
      {
          "CREATE TABLE [جدول الأساتذة] ([الرقم] LONG, [اللقب] TEXT, [الاسم] TEXT, [المادة] TEXT)",
          "INSERT INTO [جدول الأساتذة] VALUES (4, 'بوعلام', 'كريم', 'الرياضيات')",
          "INSERT INTO [جدول الأساتذة] VALUES (5, 'زروقي', 'ليلى', 'الفيزياء')",
          "INSERT INTO [جدول الأساتذة] VALUES (6, 'سعيد', 'عمر', 'التاريخ')",
          "CREATE TABLE tbl_prof_annex (id_prof LONG, modul11 TEXT)",
          "INSERT INTO tbl_prof_annex VALUES (4, 'رياضيات 1')",
          "INSERT INTO tbl_prof_annex VALUES (5, 'فيزياء')",
          "INSERT INTO tbl_prof_annex VALUES (4, 'رياضيات 2')",
      }));
  // Here the filter is the teacher's own id, not the assigned classes. Teacher 5 has no classes
  // and still sees their row, teacher 4 has two rows and sees both, and teacher 6 has none and
  // gets an empty list with status 200.
  struct TCase {
    const char* Caller;
    std::string Token;
    std::multiset<std::string> Periods;
  } cases[] = {
      {"admin", h.AdminToken(), {"رياضيات 1", "رياضيات 2", "فيزياء"}},
      {"user", h.UserToken(), {"رياضيات 1", "رياضيات 2", "فيزياء"}},
      {"teacher 4", TeacherToken(h, 4, {"1م1"}), {"رياضيات 1", "رياضيات 2"}},
      {"teacher 5", TeacherToken(h, 5, {}), {"فيزياء"}},
      {"teacher 6", TeacherToken(h, 6, {"1م1"}), {}},
  };
  for (const TCase& c : cases) {
    ASSERT_FALSE(c.Token.empty()) << c.Caller;
    const Json rows = Get(h, "/api/timetables/teachers", c.Token);
    EXPECT_EQ(Values(rows, "modul11"), c.Periods) << c.Caller;
    if (c.Periods.empty())
      continue;
    // Checks that each row kept its owner's id as a number: the physics row belongs to teacher 5,
    // the others to teacher 4.
    for (const Json& row : rows)
      EXPECT_EQ(row["id_prof"], row["modul11"] == "فيزياء" ? 5 : 4) << c.Caller;
  }
}

}  // namespace
}  // namespace varenda::school
