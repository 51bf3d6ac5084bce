#include "school/absences/completeness.h"

#include <algorithm>

#include "common/text.h"
#include "school/records/arabic_search.h"

namespace varenda::school {
namespace {

constexpr int kFridayOfWeek = 6;
constexpr int kSaturdayOfWeek = 7;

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
    const bool ofClass = SameText(Trim(sheet.Classe), c.Code) ||
                         (!c.Name.empty() && SameText(Trim(sheet.Classe), c.Name));
    if (!ofClass ||
        std::find(sheet.Sessions.begin(), sheet.Sessions.end(), session) == sheet.Sessions.end())
      continue;
    if (!found || sheet.SavedAt > found->SavedAt)
      found = &sheet;
  }
  return found;
}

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

int SessionStartHour(int session) {
  return session <= 4 ? 7 + session : 8 + session;
}

Json CompletenessView(const std::vector<TClassDay>& classes,
                      const std::vector<store::TAttendanceSheet>& sheets,
                      const TCompletenessQuery& query) {
  const int weekday = query.Day.DayOfWeek();
  const bool schoolDay = weekday != kFridayOfWeek && weekday != kSaturdayOfWeek;
  Json counts = {{"lessons", 0}, {"taken", 0}, {"late", 0}, {"missing", 0}, {"upcoming", 0}};
  Json list = Json::array();
  for (const TClassDay& c : classes) {
    Json cells = Json::array();
    bool mine = false;
    for (int session : query.Sessions) {
      const auto lesson = std::find_if(c.Lessons.begin(), c.Lessons.end(),
                                       [&](const TLesson& l) { return l.Session == session; });
      const bool isLesson = schoolDay && lesson != c.Lessons.end();
      const bool ofTeacher =
          isLesson &&
          (!query.Teacher ||
           std::any_of(lesson->Teachers.begin(), lesson->Teachers.end(),
                       [&](const std::string& t) { return IsTeacher(t, *query.Teacher); }));
      Json cell = {{"session", session}};
      if (!ofTeacher) {
        cell["status"] = "free";
        cells.push_back(std::move(cell));
        continue;
      }
      mine = true;
      cell["subject"] = lesson->Subject;
      cell["teachers"] = lesson->Teachers;
      const store::TAttendanceSheet* sheet = SheetFor(c, session, sheets);
      const char* status = sheet ? "taken" : StatusWithoutSheet(query, session);
      cell["status"] = status;
      if (sheet)
        cell["sheet"] = SheetJson(*sheet);
      counts["lessons"] = counts["lessons"].get<int>() + 1;
      counts[status] = counts[status].get<int>() + 1;
      cells.push_back(std::move(cell));
    }
    if (query.Teacher && !mine)
      continue;
    list.push_back({{"classe", c.Code},
                    {"class_name", c.Name},
                    {"has_timetable", c.HasTimetable},
                    {"cells", std::move(cells)}});
  }
  return {{"status", "ok"},
          {"date", FormatDate(query.Day)},
          {"weekday", weekday},
          {"school_day", schoolDay},
          {"now", FormatDateTime(query.Now)},
          {"sessions", query.Sessions},
          {"counts", std::move(counts)},
          {"classes", std::move(list)}};
}

}  // namespace varenda::school
