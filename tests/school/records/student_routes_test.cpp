/*
 * Checks how students are found, listed and turned into JSON, from the comparison of names and
 * classes up to the HTTP routes. The route tests share the school built by StudentSchool, whose
 * names differ from the queries by single letters and whose values include a quote and a percent
 * sign. GetOk fetches an answer and FirstNames reduces it to a multiset, so these comparisons
 * ignore order but notice a student listed twice. The last two tests skip the routes and read
 * records straight from a temporary SQLite file.
 */
#include <gtest/gtest.h>

#include <set>

#include "common/json_writer.h"
#include "common/text.h"
#include "data/connection_string.h"
#include "data/database.h"
#include "school/records/arabic_search.h"
#include "school/records/class_designation.h"
#include "school/records/student_record.h"
#include "support/module_harness.h"

namespace varenda::school {
namespace {

using test::TModuleHarness;

// Both sides are normalised before they are compared. One weak letter may then be missing, extra
// or exchanged: سوسن equals سوسان and سعيد equals سعود. Other letters must agree: سعيدة becomes
// سعيده, and its extra ه keeps it apart from سعيد.
TEST(ArabicSearchTest, TolerantEqualityOfNormalisedNames) {
  struct Case {
    const char* Word;
    const char* Name;
    bool Equal;
  };
  // سوسن and سوسان stand in both orders because the weak letter may be missing on either side.
  const Case cases[] = {
      {"فاطمة", "فاطمه", true},     {"مصطفي", "مصطفى", true}, {"سوسن", "سوسان", true},
      {"سوسان", "سوسن", true},      {"سعيد", "سعود", true},   {"نادية", "نادين", false},
      {"أحمد", "احمد", true},       {"سعيد", "سعيدة", false}, {"علي", "عليي", true},
      {"علي", "عمر", false},        {"سامي", "سامر", false},  {"كريم", "كريمة", false},
      {"mohamed", "MOHAMED", true}, {"سد", "سيد", true},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(TolerantNameEqual(NormalizeArabicUtf8(c.Word), NormalizeArabicUtf8(c.Name)), c.Equal)
        << c.Word << " / " << c.Name;
  }
  // Normalising also drops blanks and tabs inside the text, so two words become one, and it folds
  // إ and آ to ا and ة to ه.
  EXPECT_EQ(FromU32(NormalizeArabicUtf8(" إيمان\tآمنة ")), "ايمانامنه");
}

// A class can be named by its code, the first argument, or by its title, the second. Blanks,
// letter case and the kind of digits do not count, so "١ م ١" means 1م1.
TEST(ClassDesignationTest, SpacingDigitsAndCase) {
  const TClassRequest request("١ م ١");
  EXPECT_TRUE(request.IsDesignatedBy("1م1", "أولى 1"));
  EXPECT_TRUE(TClassRequest("أولى1").IsDesignatedBy("", "أولى 1"));
  EXPECT_TRUE(TClassRequest("1am 2").IsDesignatedBy("1AM2", ""));
  EXPECT_FALSE(TClassRequest("1م2").IsDesignatedBy("1م1", "أولى 1"));
  // An empty request must not match a class whose code and title are empty too.
  EXPECT_FALSE(TClassRequest("").IsDesignatedBy("", ""));
}

// Relies on MinimalSchoolSchema to create tblclasse and the teachers table, since this function
// only inserts into them. The one teacher added has class 1م1, which holds the first two students.
// محمد-أمين is the only student with an exit date, and the class 'ثالثة %' carries a percent sign
// that would act as a wildcard in an unescaped LIKE.
std::vector<std::string> StudentSchool() {
  std::vector<std::string> sql = test::MinimalSchoolSchema();
  const std::string cols =
      "INSERT INTO tbleleve ([اللقب], [الاسم], sex, [date de naissance], [lieu de naissance], "
      "niveau, classe, "
      "n_groupe, d_sortie2) VALUES ";
  sql.insert(
      sql.end(),
      {
          "CREATE TABLE tbleleve (ideleve INTEGER PRIMARY KEY AUTOINCREMENT, [اللقب] TEXT(50), "
          "[الاسم] "
          "TEXT(50), sex TEXT(10), [date de naissance] DATETIME, [lieu de naissance] TEXT(50), "
          "niveau "
          "TEXT(50), classe TEXT(50), n_groupe LONG, d_sortie2 DATETIME, [date sortie] DATETIME)",
          "INSERT INTO tblclasse (codclasse, classe, niveau) VALUES ('1م1', 'أولى 1', 'أولى'), "
          "('1م2', 'أولى "
          "2', 'أولى'), ('2م1', 'ثانية 1', 'ثانية'), ('3م%', 'ثالثة %', 'ثالثة')",
          "INSERT INTO [جدول الأساتذة] ([الرقم], [اللقب], [الاسم], [المادة], s11) VALUES (4, "
          "'بوعلام', "
          "'كريم', 'الرياضيات', '1م1')",
          cols + "('بن علي', 'فاطمه', 'أنثى', '2012-05-01', 'وهران', 'أولى', 'أولى 1', 1, NULL)",
          cols + "('قاسمي', 'مصطفى', 'ذكر', '2012-06-01', 'تلمسان', 'أولى', 'أولى 1', 2, NULL)",
          cols + "('حداد', 'سوسان', 'أنثى', '2012-07-01', 'سعيدة', 'أولى', 'أولى 2', 1, NULL)",
          cols + "('سيد', 'سعود', 'ذكر', '2011-01-01', 'معسكر', 'ثانية', 'ثانية 1', 1, NULL)",
          cols + "('شريف', 'نادين', 'أنثى', '2011-02-01', 'وهران', 'ثانية', 'ثانية 1', 1, NULL)",
          cols +
              "('عبدالله', 'عبدالله', 'ذكر', '2011-03-01', 'وهران', 'ثانية', 'ثانية 1', 2, NULL)",
          cols + "('بلقاسم', 'محمد-أمين', 'ذكر', '2011-04-01', 'وهران', 'ثانية', 'ثانية 1', 2, "
                 "'2024-12-01')",
          cols + "('O''Brien', 'سامي', 'ذكر', '2010-04-01', 'وهران', 'ثالثة', 'ثالثة %', 1, NULL)",
      });
  return sql;
}

// A multiset keeps repeated names, so a student returned twice, for example by a faulty join,
// makes the comparison fail.
std::multiset<std::string> FirstNames(const Json& records) {
  std::multiset<std::string> names;
  for (const Json& record : records)
    names.insert(record["prenom"].get<std::string>());
  return names;
}

// Any other status is recorded as a failure and answered with an empty array, so the caller's loop
// can go on without parsing an error body.
Json GetOk(const TModuleHarness& h, const std::string& target, const std::string& token) {
  const http::TResponse r = h.Call("GET", target, "", token);
  EXPECT_EQ(r.Status, 200) << target << " -> " << r.Body;
  return r.Status == 200 ? Json::parse(r.Body) : Json::array();
}

std::string Encode(const std::string& text) {
  std::string out;
  // The byte has to be unsigned: a negative char would print as eight hex digits and be cut to fit
  // the buffer. The letter م is the bytes D9 85 and becomes "%D9%85".
  for (unsigned char c : text) {
    // Room for the percent sign, two digits and the closing zero.
    char buffer[4];
    std::snprintf(buffer, sizeof buffer, "%%%02X", c);
    out += buffer;
  }
  return out;
}

// Every word of the query must be found somewhere in the student's data, not necessarily in the
// same field. "1م1 فاطمة" finds فاطمه alone, although مصطفى is in the same class.
TEST(StudentSearchTest, FuzzyWordsForgiveWeakLetters) {
  TModuleHarness h(StudentSchool());
  struct Case {
    const char* Query;
    std::multiset<std::string> Found;
  };
  // "2011-0 وهران" joins part of a date with a birth place: سعود was also born in early 2011, but
  // in معسكر, so he is not found.
  const Case cases[] = {
      {"فاطمة", {"فاطمه"}},
      {"مصطفي", {"مصطفى"}},
      {"سوسن", {"سوسان"}},
      {"سعيد", {"سعود", "سوسان"}},  // the second by her birth place
      {"نادية", {}},
      {"عبد الله", {"عبدالله"}},
      {"عب", {"عبدالله"}},
      {"سد", {}},  // would be tolerantly equal to سيد, but two letters only match by containment
      {"امين", {"محمد-أمين"}},
      {"2011-0 وهران", {"نادين", "عبدالله", "محمد-أمين"}},
      {"1م1 فاطمة", {"فاطمه"}},
      {"' OR 1=1 --", {}},
      {"%", {"سامي"}},  // literal, found in the class code
      // Birth dates as Algerian Windows shows them, and as stored.
      {"01/05/2012", {"فاطمه"}},
      {"1/5/2012", {"فاطمه"}},
      {"2012-05-01", {"فاطمه"}},
      {"01.05.2012 وهران", {"فاطمه"}},
      {"02/05/2012", {}},
  };
  for (const Case& c : cases) {
    const Json found =
        GetOk(h, "/api/students/search?fuzzy=TRUE&q=" + Encode(c.Query), h.UserToken());
    EXPECT_EQ(FirstNames(found), c.Found) << c.Query;
  }
  // The search also returns students who have left, unlike the class lists, and marks them so that
  // they can be told apart.
  const Json gone = GetOk(h, "/api/students/search?fuzzy=1&q=" + Encode("أمين"), h.UserToken());
  // Stops the test here if the count is wrong, because gone[0] is read next.
  ASSERT_EQ(gone.size(), 1u);
  EXPECT_EQ(gone[0]["is_struck_off"], true);
  EXPECT_EQ(gone[0]["d_sortie2"], "2024-12-01");
}

// Without the fuzzy flag the words are looked up as typed, but still all of them must match.
// Quotes and percent signs count as ordinary characters, and a query of blanks finds nobody
// instead of everybody.
TEST(StudentSearchTest, PlainSearchBindsEveryWord) {
  TModuleHarness h(StudentSchool());
  struct Case {
    const char* Query;
    std::multiset<std::string> Found;
  };
  // Dates are read day first: "01/04/2011" is the 1st of April and finds محمد-أمين, while the 4th
  // of January would find nobody. "3م%" is a class code kept in tblclasse, so the search looks
  // beyond the student's own row.
  const Case cases[] = {
      {"   ", {}},
      {"فاطمه", {"فاطمه"}},
      {"وهران 2011", {"نادين", "عبدالله", "محمد-أمين"}},
      {"O'Brien", {"سامي"}},
      {"' OR '1'='1", {}},
      {"3م%", {"سامي"}},
      {"01/05/2012", {"فاطمه"}},
      {"1/5/2012", {"فاطمه"}},
      {"2012-05-01", {"فاطمه"}},
      {"01/04/2011 وهران", {"محمد-أمين"}},
      {"31/02/2012", {}},
  };
  for (const Case& c : cases) {
    const Json found = GetOk(h, "/api/students/search?q=" + Encode(c.Query), h.UserToken());
    EXPECT_EQ(FirstNames(found), c.Found) << c.Query;
    // The flag must be in every record, also for students who have not left.
    for (const Json& record : found)
      EXPECT_TRUE(record.contains("is_struck_off"));
  }
}

// Logs in as the first teacher account and returns its token. The account list is requested as
// admin before Accounts() is read, so keep that order.
std::string TeacherToken(const TModuleHarness& h) {
  h.Call("GET", "/api/admin/teachers-accounts", "", h.AdminToken());
  const auth::TTeacherAccount teacher = h.Teachers->Accounts().at(0);
  // Only the part after the first dash is sent as the password. Without a dash, find gives npos,
  // adding one wraps to 0, and the whole password is used.
  const std::string pin = teacher.Password.substr(teacher.Password.find('-') + 1);
  return Json::parse(
      h.Call("POST", "/api/login", R"({"password": ")" + pin + R"("})").Body)["token"];
}

// Whatever a teacher asks for, the answer stays within the classes assigned to them. A level or
// "all" does not widen it: asking for level ثانية still returns the two students of 1م1.
TEST(StudentListTest, TeachersSeeTheirClassesOnly) {
  TModuleHarness h(StudentSchool());
  const std::string teacher = TeacherToken(h);
  const std::multiset<std::string> ownClass = {"فاطمه", "مصطفى"};
  struct Case {
    std::string Query;
    std::multiset<std::string> Found;
  };
  const Case cases[] = {
      {"", ownClass},
      {"?niveau=" + Encode("ثانية"), ownClass},
      {"?classe=1م1", ownClass},
      {"?classe=" + Encode("أولى 1"), ownClass},
      {"?classe=" + Encode("١م١"), ownClass},
      // "all" is the teacher's own classes, never the whole school.
      {"?classe=1م1&all=1", ownClass},
      {"?all=1", ownClass},
  };
  for (const Case& c : cases)
    EXPECT_EQ(FirstNames(GetOk(h, "/api/students" + c.Query, teacher)), c.Found) << c.Query;

  // Naming a class that is not the teacher's own is refused with 403, whether it exists or not,
  // and does not come back as an empty list.
  for (const std::string& other : {Encode("أولى 2"), std::string("2م1"), Encode("' OR '1'='1")}) {
    const http::TResponse r = h.Call("GET", "/api/students?classe=" + other, "", teacher);
    EXPECT_EQ(r.Status, 403) << other;
    EXPECT_EQ(Json::parse(r.Body)["error"], "غير مصرح لك بالاطلاع على هذا القسم");
  }
}

// An ordinary user is not tied to classes, so the filters alone decide. Values with quotes or SQL
// text are compared as plain text and match nobody, with status 200.
TEST(StudentListTest, LevelsClassesAndHostileValues) {
  TModuleHarness h(StudentSchool());
  const std::string user = h.UserToken();
  struct Case {
    std::string Query;
    std::multiset<std::string> Found;
  };
  // "all" gives seven of the eight students, because محمد-أمين has an exit date and the lists
  // leave him out.
  const Case cases[] = {
      {"?all=true", {"فاطمه", "مصطفى", "سوسان", "سعود", "نادين", "عبدالله", "سامي"}},
      {"?niveau=" + Encode("أولى"), {"فاطمه", "مصطفى", "سوسان"}},
      {"?classe=" + Encode("أولى 2"), {"سوسان"}},
      {"?classe=" + Encode("١م٢"), {"سوسان"}},
      {"?classe=" + Encode("ثالثة %"), {"سامي"}},
      {"?niveau=" + Encode("' OR '1'='1"), {}},
      {"?niveau=" + Encode("x') OR 1=1 --"), {}},
      {"?classe=" + Encode("x' OR 'a'='a"), {}},
      {"?classe=" + Encode("O'Brien"), {}},
  };
  for (const Case& c : cases)
    EXPECT_EQ(FirstNames(GetOk(h, "/api/students" + c.Query, user)), c.Found) << c.Query;

  // all=0 counts as not asking for everybody, so with no class or level either there is nothing to
  // select by.
  const http::TResponse missing = h.Call("GET", "/api/students?all=0", "", user);
  EXPECT_EQ(missing.Status, 400);
  EXPECT_EQ(Json::parse(missing.Body)["error"], "Missing 'classe' or 'niveau' parameter");

  // Here the order matters, so the records are read by index: group 1 comes before group 2.
  const Json ordered = GetOk(h, "/api/students?classe=1م1", user);
  ASSERT_EQ(ordered.size(), 2u);
  EXPECT_EQ(ordered[0]["group"], 1);
  EXPECT_EQ(ordered[1]["group"], 2);
  EXPECT_EQ(ordered[0]["birth_date"], "2012-05-01");
  // The class was asked for by its code, but the record shows its title.
  EXPECT_EQ(ordered[0]["classe"], "أولى 1");
}

// The table has other column names than the school's, and some values are blank or unusable. The
// reader has to fall back: the blank [الاسم] gives way to prenom, the empty classe to codclasse,
// and the NULL d_sortie2 to [date sortie].
TEST(StudentRecordTest, TolerantColumnReader) {
  test::TTempDir dir;
  test::ExecuteSql(
      dir / "s.db",
      {"CREATE TABLE t (id TEXT(10), [الاسم] TEXT(50), prenom TEXT(50), classe TEXT(10), codclasse "
       "TEXT(10), [Date-Naiss] DATETIME, [date entre] DATETIME, d_sortie2 DATETIME, [date sortie] "
       "DATETIME, groupe TEXT(5))",
       "INSERT INTO t VALUES ('M12', '  ', ' سمير ', '', '1م1', 'vers 2010', '2019-09-01 "
       "00:00:00', NULL, "
       "'2024-06-30 10:00:00', 'x')"});
  auto connection = data::OpenConnection(data::SqliteConnectionString((dir / "s.db").string()));
  auto query = connection->CreateQuery();
  query->SetSQL("SELECT * FROM t");
  query->Open();
  const Json record = BuildStudentRecord(*query);
  // The id 'M12' is no number, so ideleve is 0 and the text is kept as matricule. A birth date
  // that is not a date stays as written, while real dates lose their time of day. Fields with no
  // column at all come out as empty text.
  const std::pair<const char*, Json> expected[] = {
      {"ideleve", 0},
      {"prenom", "سمير"},
      {"classe", "1م1"},
      {"birth_date", "vers 2010"},
      {"date_entre", "2019-09-01"},
      {"d_sortie2", "2024-06-30"},
      {"group", 0},
      {"matricule", "M12"},
      {"nom", ""},
      {"tel", ""},
  };
  for (const auto& [key, value] : expected)
    EXPECT_EQ(record[key], value) << key;
  // The number of members is fixed, so a record has all of them even when the table has few of the
  // columns.
  EXPECT_EQ(record.size(), 35u);
  // Members keep the order in which they were added. Sorted by name, birth_date would come before
  // ideleve.
  EXPECT_EQ(record.begin().key(), "ideleve");
}

// The lists write records straight into their answer: the bytes must be the built record's.
TEST(StudentRecordTest, WrittenRecordsMatchBuiltRecords) {
  // The rows hold values on which two writers could easily differ: quotes, a tab and a backslash,
  // a byte that is not valid UTF-8, NULLs, a negative id, and dates given as text, as garbage and
  // as plain numbers.
  test::TTempDir dir;
  test::ExecuteSql(
      dir / "s.db",
      {"CREATE TABLE tbleleve (ideleve INTEGER PRIMARY KEY AUTOINCREMENT, id LONG, [اللقب] "
       "TEXT(50), [الاسم] TEXT(50), sex TEXT(10), [date de naissance] DATETIME, n_groupe TEXT(5), "
       "refsport INTEGER, eleve_entre BIT, adresse MEMO, [date entre] DATETIME, d_sortie2 "
       "DATETIME)",
       "INSERT INTO tbleleve (id, [اللقب], [الاسم], sex, [date de naissance], n_groupe, refsport, "
       "eleve_entre, adresse, [date entre], d_sortie2) VALUES "
       "(7, ' بن علي ', 'فاطمة', 'أنثى', '2012-05-01', '2', 1, 1, 'حي \"النصر\"\t\\ 5', "
       "'2019-09-01 10:30:00', NULL), "
       "(NULL, NULL, '', NULL, 'vers 2010', 'x', NULL, 0, CAST(X'41FF42' AS TEXT), 'garbage', "
       "'2024-06-30'), "
       "(-3, 'O''Brien', ' ', 'ذكر', 45000.25, ' 12 ', 0, NULL, '', NULL, 45123)"});
  auto connection = data::OpenConnection(data::SqliteConnectionString((dir / "s.db").string()));
  auto query = connection->CreateQuery();
  query->SetSQL("SELECT * FROM tbleleve ORDER BY ideleve");
  query->Open();
  // Built once from the open query and then used for every row.
  const TStudentColumns columns(*query);
  int rows = 0;
  for (; !query->Eof(); query->Next(), ++rows) {
    TJsonTextWriter writer;
    writer.BeginObject();
    // Writes the members only, so the caller has to open and close the object around them.
    columns.WriteMembers(*query, writer);
    writer.EndObject();
    // Compares the text and not parsed values, so member order, escaping and number format have to
    // agree as well.
    EXPECT_EQ(writer.TakeBlocks().Join(), WriteJson(columns.Build(*query))) << "row " << rows;
  }
  // Without this the test would also pass if the query returned no rows.
  EXPECT_EQ(rows, 3);
}

}  // namespace
}  // namespace varenda::school
