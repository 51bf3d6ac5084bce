/*
 * The tests check the school profile and the statistics by asking /api/school and /api/stats over
 * small databases, and call the counting helpers directly on a query. StatsSchool holds the fixed
 * set of students, classes, teachers and absences that the SchoolStatsTest cases share. Their
 * expected figures are worked out by hand from its rows, so changing one row can shift numbers in
 * several tests.
 */
#include <gtest/gtest.h>

#include "data/connection_string.h"
#include "data/database.h"
#include "school/records/school_profile.h"
#include "school/db/school_catalog.h"
#include "support/module_harness.h"

namespace varenda::school {
namespace {

using test::TModuleHarness;

// Kept apart from the minimal schema, which has no student table; the last test depends on that
// absence. The two leaving dates at the end, d_sortie2 and [date sortie], decide whether a student
// still counts as enrolled.
const char* const kStudentTable =
    "CREATE TABLE tbleleve (ideleve INTEGER PRIMARY KEY AUTOINCREMENT, [اللقب] TEXT(50), [الاسم] "
    "TEXT(50), "
    "sex TEXT(10), [date de naissance] DATETIME, [lieu de naissance] TEXT(50), redoublant TEXT(5), "
    "yatim TEXT(20), "
    "fakir TEXT(5), habitation TEXT(20), malade TEXT(5), refsport LONG, iben_kita TEXT(5), talag "
    "TEXT(5), "
    "mamnouh TEXT(10), prix_engage LONG, niveau TEXT(50), classe TEXT(50), n_groupe LONG, "
    "type_sortie TEXT(20), "
    "eleve_entre BIT, d_sortie2 DATETIME, [date sortie] DATETIME)";

// A wrong status is recorded but does not stop the test; the body is parsed in either case.
Json Get(const TModuleHarness& h, const std::string& target, const std::string& token) {
  const http::TResponse r = h.Call("GET", target, "", token);
  EXPECT_EQ(r.Status, 200) << target << " -> " << r.Body;
  return Json::parse(r.Body);
}

// The start of the afternoon is tested against three forms of the ecole table: a date column, a
// text column, and an older form without the column.
TEST(SchoolProfileTest, AfternoonStartAndDefaults) {
  const std::string full =
      "CREATE TABLE ecole (nom TEXT, wilaya TEXT, [anne scolaire] TEXT, commune TEXT, filiere "
      "TEXT, "
      "type_education LONG, debut_heur_soir DATETIME)";
  const std::string fullText =
      "CREATE TABLE ecole (nom TEXT, wilaya TEXT, [anne scolaire] TEXT, commune TEXT, filiere "
      "TEXT, "
      "type_education LONG, debut_heur_soir TEXT)";
  const std::string old =
      "CREATE TABLE ecole (nom TEXT, wilaya TEXT, [anne scolaire] TEXT, commune TEXT, filiere "
      "TEXT, "
      "type_education LONG)";
  // Left open after the sixth value, so each case adds its own seventh value, or only the closing
  // bracket for the table that lacks the column.
  const std::string row =
      "INSERT INTO ecole VALUES ('متوسطة النور', 'وهران', '2024/2025', 'السانية', 'تعليم متوسط', 2";
  struct Case {
    std::string Create;
    std::string Insert;
    std::string Expected;
  };
  // In the date column only the time of day matters, and an hour outside the afternoon gives way
  // to 13:30: 11:45 and 17:00 are replaced, while 12:05 and 14:00 stay. In the text column ' 14h15
  // ' is trimmed and otherwise kept as written, but a bare '2' is not taken as a time.
  const Case cases[] = {
      {full, row + ", '1899-12-30 11:45:00')", "13:30"},
      {full, row + ", '1899-12-30 17:00:00')", "13:30"},
      {full, row + ", '1899-12-30 14:00:00')", "14:00"},
      {full, row + ", '1899-12-30 12:05:00')", "12:05"},
      {full, row + ", NULL)", "13:30"},
      // A time kept alone reads as that time; the hour rule still applies to it.
      {full, row + ", '14:15:00')", "14:15"},
      {full, row + ", '14:15')", "14:15"},
      {full, row + ", '11:45:00')", "13:30"},
      {fullText, row + ", ' 14h15 ')", "14h15"},
      {fullText, row + ", '2')", "13:30"},
      {old, row + ")", "13:30"},
  };
  for (const Case& c : cases) {
    TModuleHarness h({c.Create, c.Insert});
    const Json profile = Get(h, "/api/school", h.UserToken());
    EXPECT_EQ(profile["debut_heur_soir"], c.Expected) << c.Insert;
    EXPECT_EQ(profile["name"], "متوسطة النور");
    EXPECT_EQ(profile["filiere"], "تعليم متوسط");
    EXPECT_EQ(profile["phase_prefix"], "متوسطة");
    EXPECT_EQ(profile["type_education"], 2);
  }

  // The prefix follows filiere: a text for general secondary education gives the secondary prefix,
  // where the middle school text above gave the other one.
  TModuleHarness secondary(
      {full, "INSERT INTO ecole (nom, filiere) VALUES ('ثانوية', 'ثانوي عام')"});
  EXPECT_EQ(Get(secondary, "/api/school", secondary.UserToken())["phase_prefix"], "ثانوية");

  TModuleHarness empty({old});
  const Json defaults = Get(empty, "/api/school", empty.UserToken());
  // An ecole table without rows gives placeholders, not an error. Comparing the dumped text fixes
  // the order of the keys as well as their values.
  EXPECT_EQ(defaults.dump(), Json({{"name", "...................."},
                                   {"wilaya", "...................."},
                                   {"academic_year", "----/----"},
                                   {"commune", "...................."},
                                   {"phase_prefix", "متوسطة"},
                                   {"type_education", 1},
                                   {"debut_heur_soir", "13:30"}})
                                 .dump());

  // A missing ecole table is an error, unlike an empty one. A request without a token gets 401 and
  // not 500 on the same database, so the caller is refused before the table matters.
  TModuleHarness missing(test::MinimalSchoolSchema());
  EXPECT_EQ(missing.Call("GET", "/api/school", "", missing.UserToken()).Status, 500);
  EXPECT_EQ(missing.Call("GET", "/api/school").Status, 401);
}

TEST(SchoolProfileTest, TeacherTableProbeTriesEveryName) {
  for (const std::string name : kTeacherTableNames) {
    // The brackets let a name contain spaces or non-Latin letters. Each name gets its own
    // directory and database, so exactly one candidate table exists and a hit cannot come from
    // another name.
    const std::string table = "[" + name + "]";
    test::TTempDir dir;
    test::ExecuteSql(dir / "s.db",
                     {"CREATE TABLE " + table + " (x LONG)", "INSERT INTO " + table + " VALUES (1)",
                      "INSERT INTO " + table + " VALUES (2)"});
    auto connection = data::OpenConnection(data::SqliteConnectionString((dir / "s.db").string()));
    auto query = connection->CreateQuery();
    EXPECT_EQ(CountTeachers(*query, TSchoolCatalog::Resolve(*query)), 2) << name;
    // The helper must leave the query closed, because callers go on to use the same query object
    // for the next count.
    EXPECT_FALSE(query->Active());
  }
  test::TTempDir dir;
  test::ExecuteSql(dir / "s.db", {"CREATE TABLE other (x LONG)"});
  auto connection = data::OpenConnection(data::SqliteConnectionString((dir / "s.db").string()));
  auto query = connection->CreateQuery();
  // With none of the known teacher tables present the count is 0. The checks that follow ask the
  // same of a missing table, an empty one and a range of days in a missing absence table: 0 and no
  // exception.
  EXPECT_EQ(CountTeachers(*query, TSchoolCatalog::Resolve(*query)), 0);
  EXPECT_EQ(ScalarCount(*query, "SELECT COUNT(*) FROM missing"), 0);
  EXPECT_EQ(ScalarCount(*query, "SELECT COUNT(*) FROM other"), 0);
  EXPECT_EQ(CountDays(*query, "absanceleve", TDateTime::FromParts(2025, 1, 1),
                      TDateTime::FromParts(2025, 1, 2)),
            0);
  // The query must also be closed after the statements that failed.
  EXPECT_FALSE(query->Active());
}

// Six students, of whom four are enrolled: one left by d_sortie2 and one by [date sortie]. The
// enrolled ones are two boys and two girls. The places to sleep and eat are written both as text
// and as the codes '2' and '3', so both spellings have to be counted.
std::vector<std::string> StatsSchool() {
  std::vector<std::string> sql = test::MinimalSchoolSchema();
  // Shared start of each student insert; the fifteen values that follow must keep this order.
  // Columns not named here, such as fakir and malade, stay NULL.
  const std::string cols =
      "INSERT INTO tbleleve ([اللقب], [الاسم], sex, [date de naissance], redoublant, yatim, "
      "habitation, mamnouh, "
      "prix_engage, niveau, classe, type_sortie, eleve_entre, d_sortie2, [date sortie]) VALUES ";
  sql.insert(
      sql.end(),
      {
          kStudentTable,
          "CREATE TABLE ecole (nom TEXT, wilaya TEXT, [anne scolaire] TEXT, commune TEXT, filiere "
          "TEXT, "
          "type_education LONG)",
          "CREATE TABLE absanceleve (id INTEGER PRIMARY KEY AUTOINCREMENT, dateabsance DATETIME)",
          "CREATE TABLE absancProf (id INTEGER PRIMARY KEY AUTOINCREMENT, dateabsance DATETIME)",
          "INSERT INTO tblclasse (codclasse, classe, niveau) VALUES ('1م1', 'أولى 1', 'أولى'), "
          "('1م2', 'أولى "
          "2', 'أولى'), ('2م1', 'ثانية 1', 'ثانية'), (NULL, 'بلا رمز', 'أولى')",
          "INSERT INTO [جدول الأساتذة] ([الرقم], [اللقب], [الاسم], [المادة], s11) VALUES (4, "
          "'بوعلام', "
          "'كريم', 'الرياضيات', '1م1')",
          cols + "('أحمد', 'علي', 'ذكر', '2012-05-01', 'نعم', NULL, 'نصف داخلي', NULL, 1, 'أولى', "
                 "'أولى 1', "
                 "NULL, 0, NULL, NULL)",
          cols + "('بكري', 'سارة', 'أنثى', '2012-07-01', 'لا', 'نعم', '3', NULL, 0, 'أولى', 'أولى "
                 "1', NULL, "
                 "0, NULL, NULL)",
          cols + "('جابر', 'ليلى', 'أنثى', '2010-01-01', 'لا', 'لا', '2', 'مساهم', NULL, 'ثالثة', "
                 "'ثالثة 9', "
                 "NULL, NULL, NULL, NULL)",
          cols +
              "('دراجي', 'يوسف', 'ذكر', '2012-02-02', 'لا', NULL, NULL, NULL, 1, 'أولى', 'أولى 1', "
              "'انقطاع', 0, '2024-10-01', NULL)",
          cols +
              "('عمور', 'نبيل', 'ذكر', '2012-02-02', 'لا', NULL, NULL, NULL, 1, 'أولى', 'أولى 2', "
              "'تحويل', 0, NULL, '2024-11-01')",
          cols + "('فرحات', 'منير', 'ذكر', '2011-03-03', 'لا', '', 'داخلي', NULL, 0, 'ثانية', "
                 "'ثانية 1', "
                 "NULL, 1, NULL, NULL)",
          "INSERT INTO absanceleve (dateabsance) VALUES ('2025-03-07'), ('2025-03-06 08:00:00'), "
          "('2025-03-06 10:00:00'), ('2025-03-05'), ('2025-02-16'), ('2025-02-13'), "
          "('2025-03-08'), (NULL)",
          "INSERT INTO absancProf (dateabsance) VALUES ('2025-03-06'), ('2025-03-08')",
      });
  return sql;
}

TEST(SchoolStatsTest, FiguresOverEnrolledStudents) {
  TModuleHarness h(StatsSchool());
  const Json stats = Get(h, "/api/stats?date=2025-03-07", h.AdminToken());
  // The half boarders are the boy with the text and the girl with '2'; the boarders are the girl
  // with '3' and the boy with the text. Only prix_engage 1 counts as paid, so two zeros and a NULL
  // make three unpaid. The class without a code is left out of total_classes. Dropouts and
  // transfers are counted among the two who left, while total_students leaves them out.
  const std::pair<const char*, int> figures[] = {
      {"total_students", 4},
      {"boys", 2},
      {"girls", 2},
      {"redoublants", 1},
      {"redoublants_boys", 1},
      {"redoublants_girls", 0},
      {"yatim", 1},
      {"half_boarders", 2},
      {"half_boarders_boys", 1},
      {"half_boarders_girls", 1},
      {"boarders", 2},
      {"boarders_boys", 1},
      {"boarders_girls", 1},
      {"half_boarders_ordinary", 1},
      {"half_boarders_mousahim", 1},
      {"half_boarders_mamnouh", 0},
      {"half_boarders_redoublants", 1},
      {"half_boarders_redoublants_boys", 1},
      {"registration_paid", 1},
      {"registration_unpaid", 3},
      {"total_teachers", 1},
      {"total_classes", 3},
      {"dropouts", 1},
      {"transferred", 1},
      {"status_changed", 0},
      {"incoming_students", 1},
      {"student_abs_today", 1},
      {"student_abs_yesterday", 2},
      {"teacher_abs_today", 0},
      {"teacher_abs_yesterday", 1},
  };
  for (const auto& [key, value] : figures)
    EXPECT_EQ(stats[key], value) << key;

  // Levels are taken from the enrolled students, so the third level appears although no class of
  // that level exists. The dumped text also fixes their order.
  EXPECT_EQ(
      stats["levels"].dump(),
      R"([{"level":"أولى","count":2},{"level":"ثالثة","count":1},{"level":"ثانية","count":1}])");
  // The first level has the boy who repeats the year as a half boarder and the girl whose '3'
  // makes her a boarder. The two leavers of that level add nothing.
  const Json& first = stats["level_gender"][0];
  EXPECT_EQ(first["level"], "أولى");
  EXPECT_EQ(first["boys"], 1);
  EXPECT_EQ(first["girls"], 1);
  EXPECT_EQ(first["half_boarders_redoublants_boys"], 1);
  EXPECT_EQ(first["boarders"], 1);
  EXPECT_EQ(stats["level_gender"].size(), 3u);

  // One entry for each class with a code, even an empty one: the only student of the second class
  // has left, so its total is 0. The student whose class is not in tblclasse appears in none of
  // them.
  ASSERT_EQ(stats["class_stats"].size(), 3u);
  EXPECT_EQ(stats["class_stats"][0]["classe"], "1م1");
  EXPECT_EQ(stats["class_stats"][0]["total"], 2);
  EXPECT_EQ(stats["class_stats"][0]["boarders"], 1);
  EXPECT_EQ(stats["class_stats"][0]["half_boarders"], 1);
  EXPECT_EQ(stats["class_stats"][1]["total"], 0);
  EXPECT_EQ(stats["class_stats"][2]["classe_name"], "ثانية 1");
  EXPECT_EQ(stats["class_stats"][2]["boarders"], 1);

  // The entries below are read by index, so the test stops here if this is not an array.
  ASSERT_TRUE(stats["birth_years"].is_array()) << stats.dump();
  EXPECT_EQ(stats["birth_years"][0]["level"], "أولى");
  EXPECT_EQ(stats["birth_years"][0]["year"], 2012);
  EXPECT_EQ(stats["birth_years"][0]["count"], 2);
  // Students are grouped by level and birth year and listed as surname, first name and class,
  // joined by CR LF. The four enrolled students form three groups, as only the first two share
  // both.
  EXPECT_EQ(stats["birth_years"][0]["students"], "أحمد علي (أولى 1)\r\nبكري سارة (أولى 1)");
  EXPECT_EQ(stats["birth_years"].size(), 3u);
  // This ecole table has no rows and no column for the afternoon, so the default applies inside
  // the statistics too.
  EXPECT_EQ(stats["school_info"]["debut_heur_soir"], "13:30");
  EXPECT_FALSE(stats.contains("role"));
}

TEST(SchoolStatsTest, AChangeToTheSchoolDatabaseShowsInTheNextAnswer) {
  TModuleHarness h(StatsSchool());
  EXPECT_EQ(Get(h, "/api/stats?date=2025-03-07", h.AdminToken())["total_students"], 4);
  // The new student has only a level and a class. Both leaving dates are NULL, so the student
  // counts as enrolled and the total must go from 4 to 5 within the same running module.
  test::ExecuteSql(h.SchoolDbFile(), {"INSERT INTO tbleleve (niveau, classe) VALUES ('أولى', 'أولى 1')"});
  EXPECT_EQ(Get(h, "/api/stats?date=2025-03-07", h.AdminToken())["total_students"], 5);
}

TEST(SchoolStatsTest, HistorySkipsTheWeekendBeforeAFriday) {
  TModuleHarness h(StatsSchool());
  const Json history = Get(h, "/api/stats?date=2025-03-07", h.AdminToken())["student_abs_history"];
  // 7 March 2025 is a Friday, so the fifteen days end on Thursday the 6th. Counting back over
  // Sunday to Thursday takes five days in each of three weeks and reaches Sunday 16 February.
  ASSERT_EQ(history.size(), 15u);
  EXPECT_EQ(history[0].dump(), R"({"date":"2025-02-16","short_date":"16/02","count":1})");
  EXPECT_EQ(history[13].dump(), R"({"date":"2025-03-05","short_date":"05/03","count":1})");
  EXPECT_EQ(history[14].dump(), R"({"date":"2025-03-06","short_date":"06/03","count":2})");
  int total = 0;
  for (const Json& day : history) {
    const auto parsed = TDateTime::Parse(day["date"].get<std::string>());
    ASSERT_TRUE(parsed);
    EXPECT_LT(parsed->DayOfWeek(), 6) << day.dump();
    total += day["count"].get<int>();
  }
  // The four are one on 16 February, one on 5 March and two on 6 March. The absences of 13
  // February, 7 March and 8 March fall outside the listed days, and the one without a date is
  // never counted.
  EXPECT_EQ(total, 4);
  // A malformed date means today; the answer still comes.
  EXPECT_EQ(Get(h, "/api/stats?date=2025-13-45", h.AdminToken())["student_abs_history"].size(),
            15u);
}

TEST(SchoolStatsTest, TeacherCallerGetsOwnFieldsAndFailuresPropagate) {
  TModuleHarness h(StatsSchool());
  // The accounts have to be there before the first one is read; at(0) throws when the list is
  // empty.
  h.Call("GET", "/api/admin/teachers-accounts", "", h.AdminToken());
  const auth::TTeacherAccount teacher = h.Teachers->Accounts().at(0);
  const std::string pin = teacher.Password.substr(teacher.Password.find('-') + 1);
  const Json login =
      Json::parse(h.Call("POST", "/api/login", R"({"password": ")" + pin + R"("})").Body);
  const Json stats = Get(h, "/api/stats", login["token"]);
  EXPECT_EQ(stats["role"], "teacher");
  EXPECT_EQ(stats["teacher_id_prof"], 4);
  // The name is given as first name and then surname, the reverse of the column order in the
  // teacher table.
  EXPECT_EQ(stats["teacher_name"], "كريم بوعلام");
  // No call in this test assigns classes; the same code stands in the teacher's s11 column.
  EXPECT_EQ(stats["teacher_classes"], Json::array({"1م1"}));
  // The figures cover the whole school, not only the teacher's class, which has two enrolled
  // students.
  EXPECT_EQ(stats["total_students"], 4);
  // The school's figures are shared between callers; the teacher's own members are not.
  EXPECT_FALSE(Get(h, "/api/stats", h.AdminToken()).contains("role"));

  // Without tbleleve the aggregate fails and so does the request.
  std::vector<std::string> noStudents = test::MinimalSchoolSchema();
  // The ecole table is added so that its absence cannot be what causes the 500 below.
  noStudents.push_back(
      "CREATE TABLE ecole (nom TEXT, wilaya TEXT, [anne scolaire] TEXT, commune TEXT, filiere "
      "TEXT, type_education LONG)");
  TModuleHarness broken(noStudents);
  EXPECT_EQ(broken.Call("GET", "/api/stats", "", broken.AdminToken()).Status, 500);
}

}  // namespace
}  // namespace varenda::school
