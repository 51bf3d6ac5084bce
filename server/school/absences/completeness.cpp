/*
 * Works out, for the classes and sessions asked for, whether a lesson of the day has its
 * attendance sheet, and writes the result as JSON text. CompletenessText groups the sheets by
 * class, passes over classes with no lesson to show, then takes the latest sheet for a cell or
 * judges the missing one by the clock. It counts the lessons while it writes the cells, so the
 * counts and the cells come from one pass. CompletenessView parses that same text, so the two
 * forms cannot disagree. Nothing is kept between calls: classes, sheets and the present time come
 * in as arguments.
 */
#include "school/absences/completeness.h"

#include <algorithm>

#include <map>

#include "common/json_writer.h"
#include "common/text.h"
#include "school/records/arabic_search.h"

namespace varenda::school {
namespace {

// Day numbers as DayOfWeek gives them: with Friday 6 and Saturday 7, the school week is 1 (Sunday)
// to 5 (Thursday).
constexpr int kFridayOfWeek = 6;
constexpr int kSaturdayOfWeek = 7;

// The two names are joined in both orders, since a timetable may put either first. A name that
// normalises to nothing matches nobody, even a teacher whose own names are empty.
bool IsTeacher(const std::string& named, const std::pair<std::string, std::string>& teacher) {
  const std::u32string name = NormalizeArabicUtf8(named);
  return !name.empty() && (name == NormalizeArabicUtf8(teacher.first + teacher.second) ||
                           name == NormalizeArabicUtf8(teacher.second + teacher.first));
}

// The sheet of the class that covers the session, the latest saved when several do.
const store::TAttendanceSheet* SheetFor(const TClassDay& c, int session,
                                        const std::vector<store::TAttendanceSheet>& sheets) {
  const store::TAttendanceSheet* found = nullptr;
  for (const store::TAttendanceSheet& sheet : sheets) {
    // A sheet keeps the class as the browser sent it, which may be the code or the name. The check
    // on an empty name stops a nameless class from claiming sheets saved without a class.
    const bool ofClass = SameText(Trim(sheet.Classe), c.Code) ||
                         (!c.Name.empty() && SameText(Trim(sheet.Classe), c.Name));
    if (!ofClass ||
        std::find(sheet.Sessions.begin(), sheet.Sessions.end(), session) == sheet.Sessions.end())
      continue;
    // The comparison is strict: of two sheets with the same SavedAt, the one earlier in the list
    // stays.
    if (!found || sheet.SavedAt > found->SavedAt)
      found = &sheet;
  }
  return found;
}

// Another day is settled by its date alone; today goes by the minute. Session 1 starts at 8:00
// (minute 480): at 7:59 it is "upcoming", from 8:00 to 8:59 "late", and from 9:00 "missing".
const char* StatusWithoutSheet(const TCompletenessQuery& q, int session) {
  const double day = q.Day.DatePart().Value;
  const double today = q.Now.DatePart().Value;
  if (day < today)
    return "missing";
  if (day > today)
    return "upcoming";
  const int minutes = q.Now.Hour() * 60 + q.Now.Minute();
  const int start = SessionStartHour(session) * 60;
  if (minutes < start)
    return "upcoming";
  return minutes < start + 60 ? "late" : "missing";
}

Json SheetJson(const store::TAttendanceSheet& sheet) {
  return {{"saved_by", sheet.SavedBy},           {"saved_by_name", sheet.SavedByName},
          {"saved_at", sheet.SavedAt},           {"absent_count", sheet.AbsentCount},
          {"pending_count", sheet.PendingCount}, {"period", sheet.Period}};
}

}  // namespace

// Every separator is first turned into "/", so one split is enough: "A + B" becomes "A / B" and
// gives A and B. Empty parts are dropped, so a trailing separator adds no nameless teacher.
std::vector<std::string> TeachersOfCell(const std::string& cell) {
  std::string text = cell;
  for (const char* separator : {"+", "،", "|", "\\"})
    text = ReplaceAll(text, separator, "/");
  std::vector<std::string> teachers;
  for (const std::string& part : Split(text, '/')) {
    const std::string name = Trim(part);
    if (!name.empty())
      teachers.push_back(name);
  }
  return teachers;
}

// The step after session 4 leaves out the hour from 12 to 13: session 4 gives 11, session 5 gives
// 13. The range is not checked here.
int SessionStartHour(int session) {
  return session <= 4 ? 7 + session : 8 + session;
}

// Whether the class has a lesson of the teacher asked for (any lesson without one).
bool HasLessonShown(const TClassDay& c, const TCompletenessQuery& query, bool schoolDay) {
  // On Friday and Saturday the general view still lists the class, with its cells "free", while a
  // teacher's view lists none.
  if (!schoolDay)
    return !query.Teacher;
  if (!query.Teacher)
    return true;
  return std::any_of(c.Lessons.begin(), c.Lessons.end(), [&](const TLesson& l) {
    return std::find(query.Sessions.begin(), query.Sessions.end(), l.Session) !=
               query.Sessions.end() &&
           std::any_of(l.Teachers.begin(), l.Teachers.end(),
                       [&](const std::string& t) { return IsTeacher(t, *query.Teacher); });
  });
}

TTextBlocks CompletenessText(const std::vector<TClassDay>& classes,
                             const std::vector<store::TAttendanceSheet>& sheets,
                             const TCompletenessQuery& query, bool withClasses) {
  const int weekday = query.Day.DayOfWeek();
  const bool schoolDay = weekday != kFridayOfWeek && weekday != kSaturdayOfWeek;
  // The sheets by class, so that a cell looks only at its own class's.
  std::map<std::string, std::vector<store::TAttendanceSheet>> byClass;
  // Keys are trimmed and lower-cased, as the lookup below expects; an unfolded key here would make
  // a marked class look unmarked.
  for (const store::TAttendanceSheet& sheet : sheets)
    byClass[ToLowerAscii(Trim(sheet.Classe))].push_back(sheet);
  long long lessons = 0, taken = 0, late = 0, missing = 0, upcoming = 0;

  TJsonTextWriter out;
  out.BeginObject();
  out.Key("status");
  out.String("ok");
  out.Key("date");
  out.String(FormatDate(query.Day));
  out.Key("weekday");
  out.Integer(weekday);
  out.Key("school_day");
  out.Boolean(schoolDay);
  out.Key("now");
  out.String(FormatDateTime(query.Now));
  out.Key("sessions");
  out.BeginArray();
  for (int session : query.Sessions)
    out.Integer(session);
  out.EndArray();
  if (withClasses) {
    out.Key("classes");
    out.BeginArray();
  }
  for (const TClassDay& c : classes) {
    if (!HasLessonShown(c, query, schoolDay))
      continue;
    std::vector<store::TAttendanceSheet> own;
    // A class whose code equals its name collects its sheets twice, which changes nothing because
    // SheetFor picks one.
    for (const std::string& key : {ToLowerAscii(c.Code), ToLowerAscii(c.Name)}) {
      const auto found = byClass.find(key);
      if (!key.empty() && found != byClass.end())
        own.insert(own.end(), found->second.begin(), found->second.end());
    }
    if (withClasses) {
      out.BeginObject();
      out.Key("classe");
      out.String(c.Code);
      out.Key("class_name");
      out.String(c.Name);
      out.Key("has_timetable");
      out.Boolean(c.HasTimetable);
      out.Key("cells");
      out.BeginArray();
    }
    for (int session : query.Sessions) {
      const auto lesson = std::find_if(c.Lessons.begin(), c.Lessons.end(),
                                       [&](const TLesson& l) { return l.Session == session; });
      // The test against end() must come before the teacher test, which reads through the
      // iterator. The later uses of lesson rely on shown for the same reason.
      const bool shown =
          schoolDay && lesson != c.Lessons.end() &&
          (!query.Teacher ||
           std::any_of(lesson->Teachers.begin(), lesson->Teachers.end(),
                       [&](const std::string& t) { return IsTeacher(t, *query.Teacher); }));
      const store::TAttendanceSheet* sheet = shown ? SheetFor(c, session, own) : nullptr;
      const char* status = !shown ? "free" : sheet ? "taken" : StatusWithoutSheet(query, session);
      if (shown) {
        ++lessons;
        // Held as a string_view so that == compares the text; on the bare pointers it would
        // compare addresses.
        const std::string_view s = status;
        (s == "taken" ? taken : s == "late" ? late : s == "missing" ? missing : upcoming)++;
      }
      // The skip comes after the counting, so the summary gives the same counts as the full view.
      if (!withClasses)
        continue;
      out.BeginObject();
      out.Key("session");
      out.Integer(session);
      out.Key("status");
      out.String(status);
      if (shown) {
        out.Key("subject");
        out.String(lesson->Subject);
        out.Key("teachers");
        out.BeginArray();
        for (const std::string& teacher : lesson->Teachers)
          out.String(teacher);
        out.EndArray();
      }
      if (sheet) {
        out.Key("sheet");
        out.Value(SheetJson(*sheet));
      }
      out.EndObject();
    }
    if (withClasses) {
      out.EndArray();
      out.EndObject();
    }
  }
  if (withClasses)
    out.EndArray();
  out.Key("counts");
  out.Value({{"lessons", lessons},
             {"taken", taken},
             {"late", late},
             {"missing", missing},
             {"upcoming", upcoming}});
  out.EndObject();
  return out.TakeBlocks();
}

Json CompletenessView(const std::vector<TClassDay>& classes,
                      const std::vector<store::TAttendanceSheet>& sheets,
                      const TCompletenessQuery& query) {
  return ParseJson(CompletenessText(classes, sheets, query, true).Join()).value_or(Json());
}

}  // namespace varenda::school
