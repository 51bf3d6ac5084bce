/*
 * Builds the JSON picture of one school day: report number and texts, neighbouring reports,
 * absences, class and level figures, and totals. AssembleDailyReport settles the day first,
 * because the later reads are bound to it, then runs the main reads one after another on a single
 * shared query, closing it between them through Guarded. StudentAbsences and ClassSizes produce
 * maps keyed by ClassKey, and Levels joins the two in memory. The totals come last, since they are
 * derived from the lists and maps already read, and those lists are moved into the answer only
 * after they have been counted.
 */
#include "school/report/daily_report.h"

#include <map>
#include <vector>

#include "common/clock.h"
#include "common/files.h"
#include "common/text.h"
#include "data/database.h"
#include "school/absences/absence_rules.h"
#include "school/absences/absence_writes.h"
#include "school/db/record_fields.h"
#include "school/db/school_catalog.h"
#include "school/db/school_database.h"
#include "school/records/school_profile.h"
#include "school/report/report_store.h"
#include "store/absence_staging.h"

namespace varenda::school {
namespace {

// Indexed by DayOfWeek() - 1, so the order must stay Sunday first: 1 gives Sunday, 7 gives
// Saturday.
constexpr const char* kDayNames[] = {"الأحد",  "الإثنين", "الثلاثاء", "الأربعاء",
                                     "الخميس", "الجمعة",  "السبت"};
// The spaces around each word are the separators of the finished date; FormattedDateAr adds none
// of its own.
constexpr const char* kMonthWords[] = {" جانفي ", " فيفري ", " مارس ",  " أفريل ",
                                       " ماي ",   " جوان ",  " جويلية ", " أوت ",
                                       " سبتمبر ", " أكتوبر ", " نوفمبر ", " ديسمبر "};
// The hours of a school week, against which the day's lost hours are read.
constexpr int kWeeklyHours = 28;
// Supervisors a school has when nothing says how many.
constexpr int kDefaultSupervisors = 6;

// Days 6 and 7 are Friday and Saturday in the numbering of kDayNames, so the working week runs
// from Sunday to Thursday.
bool IsWeekend(TDateTime day) { return day.DayOfWeek() == 6 || day.DayOfWeek() == 7; }

// Steps back at least once, so the given day itself is not returned even when it is a working day.
// From a Sunday it passes Saturday and Friday and stops on Thursday.
TDateTime PreviousWorkingDay(TDateTime day) {
  do day = day.AddDays(-1);
  while (IsWeekend(day));
  return day;
}

// The mirror of PreviousWorkingDay: from a Thursday it passes Friday and Saturday and stops on
// Sunday.
TDateTime NextWorkingDay(TDateTime day) {
  do day = day.AddDays(1);
  while (IsWeekend(day));
  return day;
}

// A percentage, with 0 for an empty whole instead of a division by zero. The casts come before the
// division so the fraction survives: 3 of 40 gives 7.5. The result is not capped at 100.
double Rate(long long part, long long whole) {
  return whole == 0 ? 0.0 : static_cast<double>(part) / static_cast<double>(whole) * 100.0;
}

// Class names are compared trimmed and without regard to case.
std::string ClassKey(const std::string& name) { return ToLowerAscii(Trim(name)); }

// Runs one part of the report; a part that fails leaves what it would have filled untouched.
template <typename TStep>
void Guarded(data::TQuery& q, TStep&& step) {
  // The steps assign their outer variable from a finished result, so an exception halfway through
  // the rows leaves the starting value and not a partial list.
  try {
    step();
  } catch (const std::exception&) {
  }
  // Reached after success and after a caught failure alike, so the next step finds the shared
  // query closed.
  q.Close();
}

// Binds the half-open range from midnight to the next midnight, so a row stored with a time of day
// still belongs to its day. The statement must use both :d0 and :d1.
void BindDay(data::TQuery& q, TDateTime day) {
  q.SetParamDate(":d0", day.DatePart());
  q.SetParamDate(":d1", day.DatePart().AddDays(1));
}

// ---- the report's number, texts and neighbours ----

struct TReportIdentity {
  // The day that the attendance reads are bound to. For a report found by its number, it comes
  // from the stored row.
  TDateTime Day;
  TReportTexts Texts;
};

// A number counts only when no date was sent. If it finds no report, control falls through to the
// date branch, where the empty date leads to today. A day without a stored report gets empty texts
// and a proposed number.
TReportIdentity IdentifyReport(data::TQuery& q, const TReportSources& sources,
                               const TReportQuery& query) {
  if (query.Numero > 0 && query.Date.empty()) {
    if (std::optional<TStoredReport> stored = FindReportByNumber(q, query.Numero))
      return {stored->Day, stored->Texts};
  }
  const TDateTime day = ReadDateByPosition(query.Date).value_or(sources.Clock.Today()).DatePart();
  if (std::optional<TStoredReport> stored = FindReportOfDay(q, day)) return {day, stored->Texts};
  TReportIdentity fresh{day, {}};
  // NumberForNewDay only reads, so opening a day reserves nothing; the number becomes the day's
  // own when SaveReport writes it.
  fresh.Texts.Numero = NumberForNewDay(q, day);
  return fresh;
}

// The keys are the ones HandleSave reads from its body, so the two must be changed together.
Json ReportInfo(const TReportTexts& texts) {
  Json info = Json::object();
  info["numero"] = texts.Numero;
  info["ijraat"] = texts.Ijraat;
  info["observation"] = texts.Observation;
  info["obs_varenda"] = texts.ObsVarenda;
  info["obs_nader"] = texts.ObsNader;
  info["obs_direct"] = texts.ObsDirect;
  return info;
}

// The day is not padded: 5 March 2024 starts with "5", not "05". Month() must be 1 to 12 to stay
// inside kMonthWords.
std::string FormattedDateAr(TDateTime day) {
  return std::to_string(day.Day()) + kMonthWords[day.Month() - 1] + std::to_string(day.Year());
}

// ---- teachers ----

Json TeacherLessons(data::TQuery& q, const TSchoolCatalog& catalog, TDateTime day) {
  Json lessons = Json::array();
  // Without the table the list is empty, and the summary then shows no absent teachers.
  if (!catalog.HasTable("absancProf")) return lessons;
  std::string columns = "dateabsance";
  for (const char* column : {"namprof", "tmodule", "s1", "s2", "s3", "s4", "s5", "s6", "s7", "s8", "obs"}) {
    // Only columns the catalog knows enter the statement, since naming an absent one would make
    // the whole SELECT fail. The date column is taken as given because the WHERE clause needs it
    // anyway.
    if (catalog.HasColumn("absancProf", column)) columns += std::string(", ") + column;
  }
  // The rows are ordered by the table's first column, bracketed in case its name needs quoting;
  // with no known column the ORDER BY is left out.
  const std::string key = catalog.FirstColumn("absancProf");
  q.SetSQL("SELECT " + columns + " FROM absancProf WHERE dateabsance >= :d0 AND dateabsance < :d1" +
           (key.empty() ? std::string() : " ORDER BY [" + key + "]"));
  BindDay(q, day);
  q.Open();
  for (; !q.Eof(); q.Next()) {
    Json lesson = Json::object();
    lesson["name"] = FieldString(q, "namprof");
    lesson["subject"] = FieldString(q, "tmodule");
    for (int i = 1; i <= 8; ++i) {
      const std::string session = "s" + std::to_string(i);
      lesson[session] = FieldString(q, session);
    }
    lesson["obs"] = FieldString(q, "obs");
    lessons.push_back(std::move(lesson));
  }
  return lessons;
}

// Teachers expected at school that day: those with a lesson in the teacher timetable on a
// school day, else every teacher.
long long TeachersOfDay(data::TQuery& q, const TSchoolCatalog& catalog, TDateTime day) {
  const int weekday = day.DayOfWeek();
  long long count = 0;
  // Weekdays 1 to 5 are Sunday to Thursday. On other days, or without a teacher table, count stays
  // 0 and the fallback below takes over.
  if (catalog.HasTeacherTable() && weekday >= 1 && weekday <= 5) {
    std::vector<std::string> conditions;
    for (int i = 1; i <= 8; ++i) {
      // The column name joins weekday and session: the third session on a Monday, weekday 2, is
      // s23.
      const std::string c = "s" + std::to_string(weekday) + std::to_string(i);
      if (!catalog.HasColumn(catalog.TeacherTableName(), c)) {
        // One missing session column drops the timetable count altogether, as a count over part of
        // the day would leave out teachers who teach only in the missing session.
        conditions.clear();
        break;
      }
      // A session filled with 0, a slash, a backslash or two dashes counts as free. The doubled
      // backslash is C++ escaping; the SQL text holds a single one.
      conditions.push_back("(Len(Trim(" + c + ")) > 0 AND " + c + " <> '0' AND " + c + " <> '/' AND " +
                           c + " <> '\\' AND " + c + " <> '--')");
    }
    if (!conditions.empty())
      count = ScalarCount(q, "SELECT COUNT(*) FROM " + catalog.TeacherTable() + " WHERE " +
                                 Join(conditions, " OR "));
  }
  // A timetable that yields nobody is treated like no timetable, so an unfilled one does not bring
  // the total to 0 by itself.
  if (count < 1) count = CountTeachers(q, catalog);
  return count;
}

// ---- supervisors ----

Json SupervisorAbsences(data::TQuery& q, TSchoolDatabase& schoolDb, TDateTime day) {
  // The table is ensured before the SELECT, which names it without asking the catalog.
  EnsureSupervisorAbsenceTable(q, schoolDb);
  q.SetSQL(
      "SELECT name_mochref, abs_sabah, abs_soir, cause, la_date FROM tbl_abs_mochref WHERE "
      "la_date >= :d0 AND la_date < :d1 ORDER BY id");
  BindDay(q, day);
  Json list = Json::array();
  try {
    q.Open();
  } catch (const std::exception& error) {
    // A missing table means the remembered catalog no longer matches the database, so it is
    // forgotten before the error goes on to Guarded, which leaves the list empty.
    if (IsMissingObjectError(error.what())) schoolDb.ForgetCatalog();
    throw;
  }
  for (; !q.Eof(); q.Next()) {
    Json absence = Json::object();
    absence["name"] = FieldString(q, "name_mochref");
    absence["morning"] = FieldBool(q, "abs_sabah");
    absence["evening"] = FieldBool(q, "abs_soir");
    absence["cause"] = FieldString(q, "cause");
    list.push_back(std::move(absence));
  }
  return list;
}

// The director's file wins when it parses to a non-empty array, and its length is the count. A
// missing file, invalid JSON or an empty array leads to the job titles in tbl_travail.
long long SupervisorsOnStaff(data::TQuery& q, const TReportSources& sources) {
  const std::optional<std::string> bytes = ReadFileBytes(sources.DataDir / "supervisors_data.json");
  const std::optional<Json> kept = bytes ? ParseJson(*bytes) : std::nullopt;
  if (kept && kept->is_array() && !kept->empty()) return static_cast<long long>(kept->size());
  long long count = ScalarCount(
      q,
      "SELECT COUNT(*) FROM tbl_travail WHERE (travail LIKE '%مشرف التربية%') OR (travail LIKE "
      "'%مشرف رئيسي للتربية%') OR (travail LIKE '%مشرف رئيس للتربية%') OR (travail LIKE '%مساعد "
      "التربية%') OR (travail LIKE '%مساعد رئيسي للتربية%')");
  // The broader pattern runs only when the exact titles match nobody, as it accepts any title
  // containing the word for supervisor.
  if (count == 0) count = ScalarCount(q, "SELECT COUNT(*) FROM tbl_travail WHERE travail LIKE '%مشرف%'");
  return count;
}

// ---- students ----

struct TStudentPicture {
  Json Absent = Json::array();
  std::map<std::string, long long> AbsentByClass;  // by ClassKey of the class name
  long long AbsentCount = 0;
  long long LostHours = 0;
};

// Takes the first usable source: the recorded hours, then the number of marked sessions, then
// nomb_abs if it lies between 1 and 8, else 6. With no hours and s1, s2 and s5 marked the result
// is 3; with no marks and nomb_abs 12 it is 6.
long long DailyHours(data::TQuery& q) {
  const long long hours = FieldInt(q, "n_heur");
  if (hours > 0) return hours;
  long long sessions = 0;
  for (int i = 1; i <= 8; ++i) sessions += FieldBool(q, "s" + std::to_string(i)) ? 1 : 0;
  if (sessions > 0) return sessions;
  const long long days = FieldInt(q, "nomb_abs");
  return days >= 1 && days <= 8 ? days : 6;
}

// Counts both the first day and the report's day: an absence begun two days earlier gives 1 + 2 =
// 3. Adding 0.5 before the cast rounds the day difference to the nearest whole number. A start
// after the report's day is ignored, and nomb_abs is used only when the dates give no more than 1.
long long ConsecutiveDays(data::TQuery& q, TDateTime day) {
  long long days = 1;
  const std::optional<TDateTime> since = FieldDay(q, "date_debut_abs");
  if (since && *since <= day) days = 1 + static_cast<long long>(day.Value - since->Value + 0.5);
  const long long counted = FieldInt(q, "nomb_abs");
  return days == 1 && counted > 1 ? counted : days;
}

// The comparison is exact, so an empty or differently spelled value falls to the last letter.
std::string BoardingStatus(const std::string& habitation) {
  if (habitation == "نصف داخلي") return "ن";
  if (habitation == "داخلي") return "د";
  return "خ";
}

// The LEFT JOIN keeps absences whose class is not in tblclasse; they have no code, so the class
// name is shown in its place. List, counts and lost hours are built in the same pass and therefore
// describe the same rows.
TStudentPicture StudentAbsences(data::TQuery& q, TDateTime day) {
  q.SetSQL(
      "SELECT a.nameleve, a.dateabsance, a.classe, a.habitation, a.nomb_abs, a.n_heur, "
      "a.date_debut_abs, a.obs, a.s1, a.s2, a.s3, a.s4, a.s5, a.s6, a.s7, a.s8, c.codclasse FROM "
      "absanceleve a LEFT JOIN tblclasse c ON a.classe = c.classe WHERE a.dateabsance >= :d0 AND "
      "a.dateabsance < :d1 ORDER BY c.codclasse ASC, a.classe ASC, a.nameleve ASC");
  BindDay(q, day);
  q.Open();
  TStudentPicture picture;
  for (; !q.Eof(); q.Next()) {
    const std::string className = FieldText(q, "classe");
    const std::string code = FieldText(q, "codclasse");
    const long long hours = DailyHours(q);
    Json student = Json::object();
    student["name"] = FieldString(q, "nameleve");
    student["classe"] = code.empty() ? className : code;
    student["daily_hours"] = hours;
    student["consecutive_days"] = ConsecutiveDays(q, day);
    student["status"] = BoardingStatus(FieldText(q, "habitation"));
    student["obs"] = FieldText(q, "obs");
    picture.Absent.push_back(std::move(student));
    picture.LostHours += hours;
    picture.AbsentCount += 1;
    // Keyed by the class name and not the displayed code, since Lookup tries the name first.
    picture.AbsentByClass[ClassKey(className)] += 1;
  }
  return picture;
}

// Sizes are added and not assigned because ClassKey can fold two database groups into one: names
// differing only in outer spaces or ASCII case end up under the same key.
std::map<std::string, long long> ClassSizes(data::TQuery& q) {
  q.SetSQL(std::string("SELECT classe, COUNT(*) AS cnt FROM tbleleve WHERE ") + kEnrolledCondition +
           " GROUP BY classe");
  q.Open();
  std::map<std::string, long long> sizes;
  for (; !q.Eof(); q.Next()) sizes[ClassKey(q.Fields(0).AsString())] += q.Fields(1).AsInteger();
  return sizes;
}

// The order of the tests matters. The Arabic for "third secondary" contains the stems of both
// "third" and "second", and gives 3 because 3 is tested first. Text matching nothing, including
// empty text, gives level 1.
int LevelOf(const std::string& niveau) {
  if (Contains(niveau, "3") || Contains(niveau, "ثالث")) return 3;
  if (Contains(niveau, "4") || Contains(niveau, "رابع")) return 4;
  if (Contains(niveau, "2") || Contains(niveau, "ثان")) return 2;
  return 1;
}

// Tries the class name and then its code, for rows that hold the code in their class column. The
// first hit is returned and the two are not added; a class without rows gives 0.
long long Lookup(const std::map<std::string, long long>& map, const std::string& name,
                 const std::string& code) {
  if (auto it = map.find(ClassKey(name)); it != map.end()) return it->second;
  if (auto it = map.find(ClassKey(code)); it != map.end()) return it->second;
  return 0;
}

// Groups the classes by level and sums each level from its own entries, with the highest level
// first. Only classes that have a code are listed, so the level totals can be lower than the
// school's totals in the summary.
Json Levels(data::TQuery& q, bool secondary, const std::map<std::string, long long>& sizes,
            const std::map<std::string, long long>& absent) {
  const std::vector<int> numbers = secondary ? std::vector<int>{3, 2, 1} : std::vector<int>{4, 3, 2, 1};
  std::map<int, Json> classes;
  // Each level gets an empty array beforehand, so a level without classes still appears in the
  // answer with zeros.
  for (int n : numbers) classes[n] = Json::array();
  q.SetSQL("SELECT codclasse, classe, niveau FROM tblclasse WHERE codclasse IS NOT NULL ORDER BY niveau, codclasse");
  q.Open();
  for (; !q.Eof(); q.Next()) {
    const int level = LevelOf(FieldString(q, "niveau"));
    // A secondary school has no level 4 here, so a class read as level 4 is left out.
    if (!classes.contains(level)) continue;
    const std::string code = FieldText(q, "codclasse");
    const std::string name = FieldText(q, "classe");
    Json entry = Json::object();
    entry["class_code"] = code;
    entry["total_students"] = Lookup(sizes, name, code);
    entry["absent_count"] = Lookup(absent, name, code);
    classes[level].push_back(std::move(entry));
  }
  Json levels = Json::array();
  for (int n : numbers) {
    long long size = 0;
    long long away = 0;
    for (const Json& entry : classes[n]) {
      size += entry["total_students"].get<long long>();
      away += entry["absent_count"].get<long long>();
    }
    Json level = Json::object();
    level["level_id"] = n;
    level["level_name"] = std::to_string(n) + (secondary ? " ثانوي" : " متوسط");
    level["total_students"] = size;
    level["total_absent"] = away;
    level["absence_rate"] = Rate(away, size);
    // Moved only after the sums above have read the entries.
    level["classes"] = std::move(classes[n]);
    levels.push_back(std::move(level));
  }
  return levels;
}

// Present stops at 0 when more are absent than the total holds, while the rate is left as it
// comes: 7 absent of 5 gives 0 present and a rate of 140.
Json Group(long long total, long long absent) {
  Json group = Json::object();
  group["total"] = total;
  group["absent"] = absent;
  group["present"] = total > absent ? total - absent : 0;
  group["absence_rate"] = Rate(absent, total);
  return group;
}

// Either field may carry the word for secondary. An empty profile, as after a failed read, gives
// false and so the four levels of a middle school.
bool IsSecondary(const Json& profile) {
  for (const char* key : {"phase_prefix", "name"}) {
    if (profile.contains(key) && profile[key].is_string() &&
        Contains(profile[key].get<std::string>(), "ثانوي"))
      return true;
  }
  return false;
}

// Absences recorded through the server for the day that the school database has not taken
// yet: the picture above does not count them, and the page says so.
Json PendingOfDay(store::TAbsenceStaging& staging, TDateTime day) {
  const std::string date = FormatDate(day);
  // The generic parameter lets one lambda count all three lists; it needs only a SyncStatus
  // member, where 0 marks a record still waiting.
  const auto pending = [](const auto& records) {
    long long count = 0;
    for (const auto& record : records) count += record.SyncStatus == 0 ? 1 : 0;
    return count;
  };
  Json counts = Json::object();
  counts["students"] = pending(staging.StudentsForDate(date));
  counts["teachers"] = pending(staging.TeachersForDate(date));
  counts["supervisors"] = pending(staging.SupervisorsForDate(date));
  return counts;
}

}  // namespace

Json AssembleDailyReport(data::TQuery& q, const TReportSources& sources, const TReportQuery& query) {
  Guarded(q, [&] { EnsureReportTables(q, sources.SchoolDb); });
  // Today is the starting value, so the report still has a day if identifying it fails.
  TReportIdentity report{sources.Clock.Today(), {}};
  Guarded(q, [&] { report = IdentifyReport(q, sources, query); });
  const TDateTime day = report.Day;
  const long long numero = report.Texts.Numero;

  std::optional<TReportLink> before;
  std::optional<TReportLink> after;
  Guarded(q, [&] { before = ReportBefore(q, numero, day); });
  Guarded(q, [&] { after = ReportAfter(q, numero, day); });

  std::shared_ptr<const TSchoolCatalog> catalog;
  Guarded(q, [&] { catalog = sources.SchoolDb.Catalog(q); });
  // The calls below dereference the catalog, so a failed read is replaced by an empty one and not
  // left null.
  if (!catalog) catalog = std::make_shared<TSchoolCatalog>();

  Json profile = Json::object();
  Guarded(q, [&] { profile = ReadSchoolProfile(q, *catalog); });
  // Needed before Levels runs, because it decides which levels exist.
  const bool secondary = IsSecondary(profile);

  Json lessons = Json::array();
  Guarded(q, [&] { lessons = TeacherLessons(q, *catalog, day); });
  Json supervisors = Json::array();
  Guarded(q, [&] { supervisors = SupervisorAbsences(q, sources.SchoolDb, day); });
  std::map<std::string, long long> sizes;
  // Tells a failed read from a school without students: both leave the map empty, but only the
  // failure calls for the separate count below.
  bool sized = false;
  Guarded(q, [&] {
    sizes = ClassSizes(q);
    sized = true;
  });
  TStudentPicture students;
  // Must come before Levels, which takes its absent counts from AbsentByClass.
  Guarded(q, [&] { students = StudentAbsences(q, day); });
  Json levels = Json::array();
  Guarded(q, [&] { levels = Levels(q, secondary, sizes, students.AbsentByClass); });

  // The classes' sizes add up to the school's: one pass over the students instead of two.
  long long studentTotal = 0;
  for (const auto& [name, size] : sizes) studentTotal += size;
  if (!sized)
    studentTotal = ScalarCount(q, std::string("SELECT COUNT(*) FROM tbleleve WHERE ") + kEnrolledCondition);
  const long long teacherTotal = TeachersOfDay(q, *catalog, day);
  const long long teachersAbsent = static_cast<long long>(lessons.size());
  const long long supervisorsAbsent = static_cast<long long>(supervisors.size());
  long long supervisorTotal = SupervisorsOnStaff(q, sources);
  // The total is raised to the absences before the default is considered. With nobody on staff and
  // 2 absent it becomes 2, and 6 is used only when both are 0.
  if (supervisorTotal < supervisorsAbsent) supervisorTotal = supervisorsAbsent;
  if (supervisorTotal == 0) supervisorTotal = kDefaultSupervisors;

  Json answer = Json::object();
  answer["status"] = "ok";
  answer["date"] = FormatDate(day);
  answer["day_name_ar"] = kDayNames[day.DayOfWeek() - 1];
  answer["formatted_date_ar"] = FormattedDateAr(day);
  // A stored neighbour wins over the calendar, so the arrows follow existing reports and move to
  // the nearest working day only where there is none.
  answer["prev_date"] = FormatDate(before ? before->Day : PreviousWorkingDay(day));
  answer["next_date"] = FormatDate(after ? after->Day : NextWorkingDay(day));
  // Without a stored neighbour the previous number stops at 1, so report 1 points to itself.
  answer["prev_numero"] = before ? before->Numero : std::max<long long>(1, numero - 1);
  answer["next_numero"] = after ? after->Numero : numero + 1;
  answer["school_info"] = std::move(profile);
  answer["report_info"] = ReportInfo(report.Texts);
  answer["teachers_lessons"] = std::move(lessons);
  answer["levels"] = std::move(levels);

  Json studentGroup = Group(studentTotal, students.AbsentCount);
  studentGroup["total_hours"] = kWeeklyHours;
  studentGroup["lost_hours"] = students.LostHours;
  Json summary = Json::object();
  summary["students"] = std::move(studentGroup);
  summary["teachers"] = Group(teacherTotal, teachersAbsent);
  summary["supervisors"] = Group(supervisorTotal, supervisorsAbsent);
  answer["summary"] = std::move(summary);
  answer["supervisors_absence"] = std::move(supervisors);
  answer["students_absent_list"] = std::move(students.Absent);
  answer["pending_absences"] = PendingOfDay(sources.Staging, day);
  return answer;
}

}  // namespace varenda::school
