/*
 * Builds the list of SQL statements for the school but runs none of them. The caller must execute
 * them in order, since the inserts rely on tables made earlier, some of them by
 * MinimalSchoolSchema. The dates are chosen to fit the timetable, which covers five days from
 * Sunday.
 */
#pragma once
// A small school for the absence routes: two classes (one with a Tuesday timetable), a few
// students, the absence tables of the school database.

#include <string>
#include <vector>

#include "support/school_fixture.h"

namespace varenda::test {

// Sunday 13, Tuesday 15, Friday 18 and Saturday 19 December 2026.
inline constexpr const char* kSunday = "2026-12-13";
// Day 3 of a week that starts on Sunday, so its lessons are in the columns s31 to s38.
inline constexpr const char* kTuesday = "2026-12-15";
// Friday and Saturday come after the five timetable days and have no columns at all.
inline constexpr const char* kFriday = "2026-12-18";
inline constexpr const char* kSaturday = "2026-12-19";

inline std::vector<std::string> AbsenceSchool() {
  std::vector<std::string> sql = MinimalSchoolSchema();
  // The statement is left open here; the loops add 5 * 8 * 3 = 120 columns and the bracket is
  // closed afterwards. Day 3, session 4 gives s34, prof34 and sal34.
  std::string annex = "CREATE TABLE tbl_classe_annex (id INTEGER PRIMARY KEY AUTOINCREMENT, id_classe LONG";
  for (int d = 1; d <= 5; ++d) {
    for (int i = 1; i <= 8; ++i) {
      const std::string n = std::to_string(d) + std::to_string(i);
      annex += ", s" + n + " TEXT(50), prof" + n + " TEXT(100), sal" + n + " TEXT(50)";
    }
  }
  sql.push_back(annex + ")");
  // Students get explicit ids 1 to 3 so tests can name them: the first two are in class 1, the
  // third in class 2, which has no timetable row. Timetable columns left out of the insert stay
  // NULL.
  sql.insert(sql.end(), {
      "CREATE TABLE ecole (nom TEXT(50), [anne scolaire] TEXT(20))",
      "INSERT INTO tblclasse (idclasse, codclasse, classe, niveau) VALUES (1, '1م1', 'أولى 1', "
      "'أولى'), (2, '1م2', 'أولى 2', 'أولى')",
      // Class 1M1 has lessons on Tuesday in sessions 1 and 3 (a room alone counts) and 5 to 8;
      // session 2 holds only "فراغ", session 4 only "-".
      "INSERT INTO tbl_classe_annex (id_classe, s31, prof31, s32, s33, sal33, s34, s35, s36, s37, "
      "s38) VALUES (1, 'رياضيات', 'أ', 'فراغ', '', 'قاعة 3', '-', 'عربية', 'عربية', 'علوم', 'علوم')",
      "CREATE TABLE tbleleve (ideleve INTEGER PRIMARY KEY AUTOINCREMENT, [id] TEXT(20), [اللقب] "
      "TEXT(50), [الاسم] TEXT(50), [date de naissance] DATETIME, responsable TEXT(50), peur "
      "TEXT(50), adresse TEXT(100), classe TEXT(50))",
      "INSERT INTO tbleleve (ideleve, [id], [اللقب], [الاسم], [date de naissance], responsable, "
      "peur, adresse, classe) VALUES (1, 'M1', 'بن علي', 'فاطمة', '2012-05-01', 'الأب', 'علي', "
      "'وهران', 'أولى 1'), (2, 'M2', 'قاسمي', 'مصطفى', '2012-06-01', 'الأم', 'أحمد', 'سعيدة', "
      "'أولى 1'), (3, 'M3', 'حداد', 'سوسن', '2012-07-01', '', '', '', 'أولى 2')",
      "CREATE TABLE absanceleve (id INTEGER PRIMARY KEY AUTOINCREMENT, ideleve LONG, nameleve "
      "TEXT(100), dateabsance DATETIME, justifie BIT, classe TEXT(50), habitation TEXT(20), sex "
      "TEXT(10), nomb_abs INTEGER, n_heur INTEGER, date_debut_abs DATETIME, obs TEXT(255), s1 "
      "BIT, s2 BIT, s3 BIT, s4 BIT, s5 BIT, s6 BIT, s7 BIT, s8 BIT, annescolaire TEXT(20), "
      "semestaire TEXT(30))",
      "CREATE TABLE absancProf (id INTEGER PRIMARY KEY AUTOINCREMENT, codprof LONG, namprof "
      "TEXT(100), dateabsance DATETIME, justifie BIT, tmodule TEXT(50), cause TEXT(100), obs "
      "TEXT(255), s1 TEXT(20), s2 TEXT(20), s3 TEXT(20), s4 TEXT(20), s5 TEXT(20), s6 TEXT(20), s7 "
      "TEXT(20), s8 TEXT(20), s9 TEXT(20), s10 TEXT(20), s11 TEXT(20), semestaire TEXT(30), "
      "annescolaire TEXT(20), d_abs2 DATETIME)",
      "INSERT INTO [جدول الأساتذة] ([الرقم], [اللقب], [الاسم], [المادة]) VALUES (4, 'بوعلام', "
      "'كريم', 'الرياضيات')",
  });
  return sql;
}

}  // namespace varenda::test
