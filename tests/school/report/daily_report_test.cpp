/*
 * Tests the daily report of a school: the attendance picture it computes for a date, the numbering
 * of reports, and the saving of their texts. The harness gets a school built by ReportSchool and a
 * clock set to a fixed day, so dates and totals can be worked out by hand. Saved texts concern two
 * tables, tbl_raport_jour, which the office program also uses, and tbl_daily_report_notes; several
 * tests write to the first directly to play that program's part. The report is then read back
 * through the API to see which text and number win.
 */
#include <gtest/gtest.h>

#include "store/absence_staging.h"
#include "support/module_harness.h"

namespace varenda::school {
namespace {

using test::TModuleHarness;

// A middle school with three classes, five students (one gone), two teachers with lessons on
// Tuesdays and one without, and a day of absences: Tuesday 15 December 2026.
std::vector<std::string> ReportSchool() {
  // The timetable has one column per lesson, s followed by the day and the hour: s11 to s58, 5
  // days of 8 lessons. Day 1 is Sunday, so s31 and s32 are the first two lessons of Tuesday.
  std::string teachers = "CREATE TABLE [جدول الأساتذة] ([الرقم] LONG, [اللقب] TEXT(50), [الاسم] TEXT(50)";
  for (int d = 1; d <= 5; ++d)
    for (int i = 1; i <= 8; ++i) teachers += ", s" + std::to_string(d) + std::to_string(i) + " TEXT(20)";
  teachers += ")";
  // Students and absences name their class by the long name, such as أولى 1, while the report
  // shows the code 1م1 from tblclasse. The levels are written in two ways, as a word and as السنة
  // 3, and both must be recognized. One absence carries a time of day and must still fall on the
  // 15th; the one of the 14th must stay out.
  return {
      "CREATE TABLE ecole (nom TEXT(50), wilaya TEXT(50), [anne scolaire] TEXT(20), commune "
      "TEXT(50), filiere TEXT(50), type_education INTEGER)",
      "INSERT INTO ecole VALUES ('متوسطة الأمل', 'سعيدة', '2026/2027', 'سعيدة', '', 1)",
      "CREATE TABLE tblclasse (idclasse INTEGER PRIMARY KEY AUTOINCREMENT, codclasse TEXT(20), "
      "classe TEXT(50), niveau TEXT(50))",
      "INSERT INTO tblclasse (codclasse, classe, niveau) VALUES ('1م1', 'أولى 1', 'أولى'), "
      "('4م1', 'رابعة 1', 'رابعة'), ('3م1', 'ثالثة 1', 'السنة 3')",
      teachers,
      // Teacher 1 teaches on Tuesday (s31); teacher 2's Tuesday holds only "/" and "--";
      // teacher 3 teaches on Tuesday too.
      "INSERT INTO [جدول الأساتذة] ([الرقم], [اللقب], s31, s32) VALUES (1, 'أ', 'رياضيات', NULL), "
      "(2, 'ب', '/', '--'), (3, 'ج', NULL, 'علوم')",
      "CREATE TABLE tbl_travail (nom TEXT(50), prenom TEXT(50), travail TEXT(100))",
      "INSERT INTO tbl_travail VALUES ('س', 'ع', 'مشرف التربية'), ('ص', 'ف', 'مساعد التربية'), "
      "('ق', 'ر', 'عون')",
      "CREATE TABLE tbleleve (ideleve INTEGER PRIMARY KEY AUTOINCREMENT, nom TEXT(50), classe "
      "TEXT(50), d_sortie2 DATETIME, [date sortie] DATETIME)",
      "INSERT INTO tbleleve (nom, classe, d_sortie2) VALUES ('a', 'أولى 1', NULL), ('b', 'أولى 1', "
      "NULL), ('c', 'رابعة 1', NULL), ('d', 'ثالثة 1', NULL), ('e', 'ثالثة 1', '2026-11-01')",
      "CREATE TABLE absanceleve (id INTEGER PRIMARY KEY AUTOINCREMENT, ideleve LONG, nameleve "
      "TEXT(100), dateabsance DATETIME, justifie BIT, classe TEXT(50), habitation TEXT(20), "
      "nomb_abs INTEGER, n_heur INTEGER, date_debut_abs DATETIME, obs TEXT(255), s1 BIT, s2 BIT, "
      "s3 BIT, s4 BIT, s5 BIT, s6 BIT, s7 BIT, s8 BIT)",
      // Hours: n_heur first, else the sessions, else nomb_abs when 1 to 8, else 6.
      "INSERT INTO absanceleve (nameleve, dateabsance, classe, habitation, nomb_abs, n_heur, "
      "date_debut_abs, obs, s1, s2) VALUES "
      "('أحمد', '2026-12-15', 'أولى 1', 'نصف داخلي', 0, 3, '2026-12-13', ' مرض ', 0, 0), "
      "('بشير', '2026-12-15', 'أولى 1', 'داخلي', 0, 0, NULL, '', 1, 1), "
      "('جمال', '2026-12-15', 'رابعة 1', '', 12, 0, NULL, '', 0, 0), "
      "('دنيا', '2026-12-15 08:00:00', 'ثالثة 1', 'خارجي', 4, 0, NULL, '', 0, 0), "
      "('هدى', '2026-12-14', 'ثالثة 1', '', 1, 2, NULL, '', 0, 0)",
      "CREATE TABLE absancProf (id INTEGER PRIMARY KEY AUTOINCREMENT, codprof LONG, namprof "
      "TEXT(100), dateabsance DATETIME, justifie BIT, tmodule TEXT(50), obs TEXT(255), s1 "
      "TEXT(20), s2 TEXT(20), s3 TEXT(20), s4 TEXT(20), s5 TEXT(20), s6 TEXT(20), s7 TEXT(20), s8 "
      "TEXT(20))",
      "INSERT INTO absancProf (codprof, namprof, dateabsance, tmodule, obs, s1, s3) VALUES "
      "(1, 'أ', '2026-12-15', 'رياضيات', 'عطلة مرضية', '1م1', '4م1'), (3, 'ج', '2026-12-16', 'علوم', "
      "'', '', '')",
  };
}

class DailyReportTest : public ::testing::Test {
 protected:
  // The clock is set in the body because the harness that owns it has to be built first.
  DailyReportTest() : FHarness(ReportSchool()) { SetToday(2026, 12, 15); }

  void SetToday(int y, int m, int d) { FHarness.Clock->Set(TDateTime::FromParts(y, m, d, 10, 0)); }

  // Fails the test on any status but 200, so it suits only requests that should succeed.
  Json Report(const std::string& query = "") const {
    const http::TResponse r = FHarness.Call("GET", "/api/daily-report" + query, "", FHarness.AdminToken());
    EXPECT_EQ(r.Status, 200) << r.Body;
    return Json::parse(r.Body);
  }
  // Returns the raw response, since several tests expect the save to be refused.
  http::TResponse Save(const std::string& body) const {
    return FHarness.Call("POST", "/api/daily-report/save", body, FHarness.AdminToken());
  }
  // Builds the body by joining text. The numero goes in without quotes, so "12" becomes the number
  // 12, and an empty one leaves the member out, which asks the server to choose. Nothing is
  // escaped: date and ijraat must not contain quotes or backslashes.
  static std::string Texts(const std::string& date, const std::string& numero, const std::string& ijraat) {
    std::string body = R"({"date": ")" + date + R"(", )";
    if (!numero.empty()) body += R"("numero": )" + numero + ", ";
    return body + R"("ijraat": ")" + ijraat +
           R"(", "observation": "o", "obs_varenda": "v", "obs_nader": "n", "obs_direct": "d"})";
  }
  // Opens a connection of its own for each query. Without a row it gives -1, which no count can
  // be.
  long long Scalar(const std::string& sql) const {
    auto connection = FHarness.SchoolDb->Open();
    auto q = connection->CreateQuery();
    q->SetSQL(sql);
    q->Open();
    return q->Eof() ? -1 : q->Fields(0).AsInteger();
  }
  std::string Text(const std::string& sql) const {
    auto connection = FHarness.SchoolDb->Open();
    auto q = connection->CreateQuery();
    q->SetSQL(sql);
    q->Open();
    return q->Eof() ? "<none>" : q->Fields(0).AsString();
  }
  // Changes the school file behind the server's back, as the office program would.
  void Office(const std::vector<std::string>& sql) const { test::ExecuteSql(FHarness.SchoolDbFile(), sql); }

  TModuleHarness FHarness;
};

TEST_F(DailyReportTest, AttendancePictureOfTheDay) {
  const Json r = Report("?date=2026-12-15");
  EXPECT_EQ(r["date"], "2026-12-15");
  EXPECT_EQ(r["day_name_ar"], "الثلاثاء");
  EXPECT_EQ(r["formatted_date_ar"], "15 ديسمبر 2026");
  EXPECT_EQ(r["school_info"]["name"], "متوسطة الأمل");

  // Teacher 3 is absent too, but on the 16th, so one entry remains. Its s1 and s3 hold the classes
  // that missed a lesson, not the subject.
  ASSERT_EQ(r["teachers_lessons"].size(), 1u);
  EXPECT_EQ(r["teachers_lessons"][0]["name"], "أ");
  EXPECT_EQ(r["teachers_lessons"][0]["subject"], "رياضيات");
  EXPECT_EQ(r["teachers_lessons"][0]["s1"], "1م1");
  EXPECT_EQ(r["teachers_lessons"][0]["s3"], "4م1");
  EXPECT_EQ(r["teachers_lessons"][0]["obs"], "عطلة مرضية");

  // Ordered by class code, then name; hours, consecutive days and boarding status by the rules.
  struct Expected {
    const char* Name;
    const char* Classe;
    int Hours;
    int Days;
    const char* Status;
    const char* Obs;
  };
  // Hours: أحمد has n_heur 3; بشير has none but two marked sessions; دنيا falls back on nomb_abs
  // 4; the 12 of جمال is no possible number of hours, hence 6. Days: from 13 to 15 December, both
  // included, makes 3; without a start date nomb_abs counts, 4 or 12, and a 0 becomes 1. An empty
  // boarding status is shown as خ, like a day pupil.
  const Expected expected[] = {
      {"أحمد", "1م1", 3, 3, "ن", "مرض"},
      {"بشير", "1م1", 2, 1, "د", ""},
      {"دنيا", "3م1", 4, 4, "خ", ""},
      {"جمال", "4م1", 6, 12, "خ", ""},
  };
  const Json& list = r["students_absent_list"];
  // Must be an ASSERT: the loop indexes both lists and would run past the end of the expected rows
  // if the answer were longer.
  ASSERT_EQ(list.size(), std::size(expected));
  for (size_t i = 0; i < list.size(); ++i) {
    EXPECT_EQ(list[i]["name"], expected[i].Name) << i;
    EXPECT_EQ(list[i]["classe"], expected[i].Classe) << i;
    EXPECT_EQ(list[i]["daily_hours"], expected[i].Hours) << i;
    EXPECT_EQ(list[i]["consecutive_days"], expected[i].Days) << i;
    EXPECT_EQ(list[i]["status"], expected[i].Status) << i;
    EXPECT_EQ(list[i]["obs"], expected[i].Obs) << i;
  }

  // A middle school: levels 4, 3, 2, 1; sizes of students still enrolled.
  const Json& levels = r["levels"];
  ASSERT_EQ(levels.size(), 4u);
  EXPECT_EQ(levels[0]["level_name"], "4 متوسط");
  EXPECT_EQ(levels[0]["classes"][0]["class_code"], "4م1");
  // Sizes leave out whoever has an exit date: level 3 has two rows in the table but counts 1.
  EXPECT_EQ(levels[0]["total_students"], 1);
  EXPECT_EQ(levels[0]["total_absent"], 1);
  EXPECT_DOUBLE_EQ(levels[0]["absence_rate"].get<double>(), 100.0);
  EXPECT_EQ(levels[1]["level_name"], "3 متوسط");
  EXPECT_EQ(levels[1]["total_students"], 1);
  EXPECT_EQ(levels[1]["total_absent"], 1);
  // A level without classes still has its entry, so the positions in the list stay fixed for the
  // type of school.
  EXPECT_EQ(levels[2]["classes"].size(), 0u);
  EXPECT_EQ(levels[3]["level_name"], "1 متوسط");
  EXPECT_EQ(levels[3]["total_students"], 2);
  EXPECT_EQ(levels[3]["total_absent"], 2);

  const Json& s = r["summary"];
  EXPECT_EQ(s["students"]["total"], 4);
  EXPECT_EQ(s["students"]["absent"], 4);
  EXPECT_EQ(s["students"]["present"], 0);
  // The total of 28 works out at 7 hours for each of the 4 enrolled students. The lost hours are
  // the sum of the list above: 3 + 2 + 4 + 6 = 15.
  EXPECT_EQ(s["students"]["total_hours"], 28);
  EXPECT_EQ(s["students"]["lost_hours"], 15);
  // Teachers 1 and 3 teach on Tuesday; teacher 2's marks are not lessons.
  EXPECT_EQ(s["teachers"]["total"], 2);
  EXPECT_EQ(s["teachers"]["absent"], 1);
  EXPECT_DOUBLE_EQ(s["teachers"]["absence_rate"].get<double>(), 50.0);
  // Two supervisors on the staff list.
  EXPECT_EQ(s["supervisors"]["total"], 2);
  EXPECT_EQ(s["supervisors"]["absent"], 0);
  EXPECT_EQ(r["supervisors_absence"].size(), 0u);
}

TEST_F(DailyReportTest, SecondarySchoolLevelsAndWeekendTotals) {
  // Only the name changes and type_education stays 1, so it is the name that switches the report
  // to three secondary levels.
  Office({"UPDATE ecole SET nom = 'ثانوية النور'"});
  // Saturday: no timetable day, so every teacher counts.
  const Json r = Report("?date=2026-12-19");
  ASSERT_EQ(r["levels"].size(), 3u);
  EXPECT_EQ(r["levels"][0]["level_name"], "3 ثانوي");
  EXPECT_EQ(r["levels"][2]["level_name"], "1 ثانوي");
  // This includes teacher 2, whose "/" and "--" kept him out of the Tuesday total.
  EXPECT_EQ(r["summary"]["teachers"]["total"], 3);
  EXPECT_EQ(r["students_absent_list"].size(), 0u);
}

TEST_F(DailyReportTest, FirstReportAndNeighboursAcrossTheWeekend) {
  struct Case {
    const char* Date;
    const char* Prev;
    const char* Next;
  };
  // Sunday's previous working day is Thursday; Thursday's next is Sunday.
  const Case cases[] = {{"2026-12-13", "2026-12-10", "2026-12-14"}, {"2026-12-17", "2026-12-16", "2026-12-20"}};
  // Both dates get number 1, which also shows that merely reading a report does not use up a
  // number. The previous number stops at 1 and does not drop to 0.
  for (const Case& c : cases) {
    const Json r = Report(std::string("?date=") + c.Date);
    EXPECT_EQ(r["report_info"]["numero"], 1) << c.Date;
    EXPECT_EQ(r["prev_numero"], 1) << c.Date;
    EXPECT_EQ(r["prev_date"], c.Prev) << c.Date;
    EXPECT_EQ(r["next_numero"], 2) << c.Date;
    EXPECT_EQ(r["next_date"], c.Next) << c.Date;
  }
  // Without a date, today's (the clock's) report.
  SetToday(2026, 12, 14);
  EXPECT_EQ(Report()["date"], "2026-12-14");
}

TEST_F(DailyReportTest, NumbersFindReportsAndFollowTheLastOne) {
  // The two reports leave a gap of days around them, so the checks below can ask for days before,
  // between and after saved reports.
  ASSERT_EQ(Save(Texts("2026-12-10", "12", "اثنا عشر")).Status, 200);
  ASSERT_EQ(Save(Texts("2026-12-13", "13", "ثلاثة عشر")).Status, 200);

  const Json byNumber = Report("?numero=12");
  EXPECT_EQ(byNumber["date"], "2026-12-10");
  EXPECT_EQ(byNumber["report_info"]["ijraat"], "اثنا عشر");
  EXPECT_EQ(byNumber["next_numero"], 13);
  EXPECT_EQ(byNumber["next_date"], "2026-12-13");

  // A day without a report follows the last report before it.
  const Json fresh = Report("?date=2026-12-15");
  // The number is one more than that of the last report, 13 + 1. The previous date is that
  // report's 13 December and not Monday the 14th, the working day before.
  EXPECT_EQ(fresh["report_info"]["numero"], 14);
  EXPECT_EQ(fresh["report_info"]["ijraat"], "");
  EXPECT_EQ(fresh["prev_numero"], 13);
  EXPECT_EQ(fresh["prev_date"], "2026-12-13");
  // This day lies between the two reports. It counts on from number 12, the last one before it,
  // and not from the highest number in the table.
  EXPECT_EQ(Report("?date=2026-12-11")["report_info"]["numero"], 13);

  // A date with a number of another day shows the date's own report, not the other day's texts.
  const Json dated = Report("?date=2026-12-15&numero=12");
  EXPECT_EQ(dated["date"], "2026-12-15");
  EXPECT_EQ(dated["report_info"]["ijraat"], "");
}

TEST_F(DailyReportTest, SavingKeepsOneRowPerDayAndNeverTouchesAnotherDay) {
  // Three saves for two days must leave two rows in each table: the second save for the 15th
  // replaces the first.
  ASSERT_EQ(Save(Texts("2026-12-14", "1", "الإثنين")).Status, 200);
  ASSERT_EQ(Save(Texts("2026-12-15", "2", "أول")).Status, 200);
  ASSERT_EQ(Save(Texts("2026-12-15", "2", "ثان")).Status, 200);
  for (const char* table : {"tbl_raport_jour", "tbl_daily_report_notes"})
    EXPECT_EQ(Scalar(std::string("SELECT COUNT(*) FROM ") + table), 2) << table;
  EXPECT_EQ(Report("?date=2026-12-15")["report_info"]["ijraat"], "ثان");

  // Number 1 is Monday's: Tuesday cannot take it, and nothing changes.
  const http::TResponse clash = Save(Texts("2026-12-15", "1", "سرقة"));
  // The conflict is reported with the day that owns the number, written day first, so the user can
  // find that report.
  EXPECT_EQ(clash.Status, 409);
  EXPECT_NE(Json::parse(clash.Body)["error"].get<std::string>().find("14/12/2026"), std::string::npos);
  EXPECT_EQ(Report("?date=2026-12-14")["report_info"]["ijraat"], "الإثنين");
  EXPECT_EQ(Report("?date=2026-12-15")["report_info"]["numero"], 2);

  // Without a number the day keeps its own; a new day gets the next one.
  ASSERT_EQ(Save(Texts("2026-12-15", "", "ثالث")).Status, 200);
  EXPECT_EQ(Report("?date=2026-12-15")["report_info"]["numero"], 2);
  EXPECT_EQ(Report("?numero=1")["report_info"]["ijraat"], "الإثنين");
  ASSERT_EQ(Save(Texts("2026-12-16", "", "رابع")).Status, 200);
  EXPECT_EQ(Report("?date=2026-12-16")["report_info"]["numero"], 3);

  // Rows the office program keeps twice for one day become one.
  Office({"INSERT INTO tbl_raport_jour (numero, date_jour, ijraat) VALUES (2, '2026-12-15', 'x')"});
  // The extra row has the same day and number as the saved one, so it is no conflict with another
  // day; saving removes the duplicate.
  ASSERT_EQ(Save(Texts("2026-12-15", "2", "خامس")).Status, 200);
  EXPECT_EQ(Scalar("SELECT COUNT(*) FROM tbl_raport_jour WHERE date_jour = '2026-12-15'"), 1);
}

TEST_F(DailyReportTest, LongTextsAreKeptWhole) {
  // 300 characters are more than the office column takes, which is what sends the text down the
  // separate path.
  const std::string longText(300, 'x');
  ASSERT_EQ(Save(Texts("2026-12-15", "1", longText)).Status, 200);
  EXPECT_EQ(Report("?date=2026-12-15")["report_info"]["ijraat"], longText);
  // The office program's short column gets no cut text; the texts that fit are there in full.
  EXPECT_EQ(Text("SELECT ijraat FROM tbl_raport_jour"), "");
  EXPECT_EQ(Text("SELECT observation FROM tbl_raport_jour"), "o");
}

TEST_F(DailyReportTest, AnOfficeTableThatRefusesLeavesTheNotes) {
  // An office program whose report column is shorter than the server expects.
  Office({"CREATE TABLE tbl_raport_jour (id INTEGER PRIMARY KEY AUTOINCREMENT, numero INTEGER, "
          "date_jour DATETIME, ijraat TEXT(255), observation TEXT(255) CHECK(length(observation) <= 1), "
          "obs_varenda TEXT, obs_direct TEXT(255), obs_nader TEXT(100))"});
  const std::string body = R"({"date": "2026-12-15", "numero": 1, "observation": "ملاحظة طويلة"})";
  // One table that takes the texts is enough for success: the office table stays empty, yet the
  // report shows the observation.
  ASSERT_EQ(Save(body).Status, 200);
  EXPECT_EQ(Report("?date=2026-12-15")["report_info"]["observation"], "ملاحظة طويلة");
  EXPECT_EQ(Scalar("SELECT COUNT(*) FROM tbl_raport_jour"), 0);

  // When neither table takes the texts, the save says so.
  Office({"CREATE TRIGGER refuse BEFORE INSERT ON tbl_daily_report_notes BEGIN SELECT "
          "RAISE(ABORT, 'disk full'); END",
          "DELETE FROM tbl_daily_report_notes"});
  const http::TResponse failed = Save(body);
  EXPECT_EQ(failed.Status, 500);
  // The database's own message is passed on in the answer, not replaced by a general one.
  EXPECT_NE(Json::parse(failed.Body)["error"].get<std::string>().find("disk full"), std::string::npos);
}

TEST_F(DailyReportTest, RichTextFromTheOfficeProgramReadsAsPlainText) {
  Report();  // makes the tables
  // SQL doubles the single quotes, so \''e1 reaches the column as the RTF escape \'e1. The escapes
  // are Arabic letters in Windows-1256: e1 c7 gives لا and d4 ed c1 gives شيء. The font table and
  // the control words must not show up in the text.
  Office({R"sql(INSERT INTO tbl_raport_jour (numero, date_jour, ijraat) VALUES (5, '2026-12-15', '{\rtf1\ansi {\fonttbl{\f0 Arial;}}\f0 \''e1\''c7 \''d4\''ed\''c1\par}'))sql"});
  const Json r = Report("?date=2026-12-15");
  // Only the office row exists for this day, so its number and text are used.
  EXPECT_EQ(r["report_info"]["numero"], 5);
  EXPECT_EQ(r["report_info"]["ijraat"], "لا شيء");
}

TEST_F(DailyReportTest, PendingAbsencesOfTheDayAreReported) {
  store::TStagedStudent pending;
  pending.IdEleve = 1;
  pending.NameEleve = "أحمد";
  pending.DateAbsance = "2026-12-15";
  pending.Classe = "أولى 1";
  long long stagingId = 0;
  std::string error;
  // The absence goes to staging and not into absanceleve. The report counts it apart, under its
  // own date: 1 on the 15th and 0 on the 14th.
  ASSERT_TRUE(FHarness.Services->Staging->SaveStudent(pending, false, stagingId, error)) << error;
  const Json r = Report("?date=2026-12-15");
  EXPECT_EQ(r["pending_absences"]["students"], 1);
  EXPECT_EQ(r["pending_absences"]["teachers"], 0);
  EXPECT_EQ(Report("?date=2026-12-14")["pending_absences"]["students"], 0);
}

TEST_F(DailyReportTest, RequestsThatSaveNothing) {
  struct Case {
    std::string Body;
    std::string Token;
    int Status;
    std::string Error;
  };
  // Dates are taken only in the form year-month-day. The last body has a valid date, so its 403
  // comes from the token alone.
  const Case cases[] = {
      {"[1]", FHarness.AdminToken(), 400, "Invalid JSON body"},
      {R"({"numero": 1})", FHarness.AdminToken(), 400, "Missing date"},
      {R"({"date": "15/12/2026"})", FHarness.AdminToken(), 400, "Invalid date format"},
      {R"({"date": "2026-12-15"})", FHarness.UserToken(), 403, "Forbidden: Admin access required"},
  };
  for (const Case& c : cases) {
    const http::TResponse r = FHarness.Call("POST", "/api/daily-report/save", c.Body, c.Token);
    EXPECT_EQ(r.Status, c.Status) << c.Body;
    EXPECT_EQ(Json::parse(r.Body)["error"], c.Error) << c.Body;
  }
  // Reading is for administrators too; a plain user is refused here as well as on saving.
  EXPECT_EQ(FHarness.Call("GET", "/api/daily-report", "", FHarness.UserToken()).Status, 403);
}

}  // namespace
}  // namespace varenda::school
