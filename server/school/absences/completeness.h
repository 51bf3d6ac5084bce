#pragma once
// Which classes have been marked: every lesson of the day in the timetable, with the sheet that
// covers it, or why there is none yet. Pure: the caller reads the timetable and the sheets once
// and hands them in.

#include <optional>
#include <string>
#include <vector>

#include "common/datetime.h"
#include "common/json.h"
#include "common/text_blocks.h"
#include "store/attendance_sheets.h"

namespace varenda::school {

// One session of a class's day in the timetable; teachers as the timetable names them (a lesson
// split in groups names several).
struct TLesson {
  int Session = 0;  // 1 to 8
  std::string Subject;
  std::vector<std::string> Teachers;
};

struct TClassDay {
  std::string Code;
  std::string Name;
  bool HasTimetable = false;
  std::vector<TLesson> Lessons;  // sessions with a lesson, in order
};

// The teachers a timetable cell names: "A / B" and "A + B" name two.
std::vector<std::string> TeachersOfCell(const std::string& cell);

// The hour a session starts (sessions last an hour): 8 to 11 in the morning, 13 to 16 after.
int SessionStartHour(int session);

struct TCompletenessQuery {
  TDateTime Day;
  TDateTime Now;
  std::vector<int> Sessions = {1, 2, 3, 4, 5, 6, 7, 8};
  // Only the lessons of this teacher (family name and first name), when set.
  std::optional<std::pair<std::string, std::string>> Teacher;
};

// The view's answer: the classes with a cell per session asked for, each "taken", "late" (under
// way, no sheet yet), "missing" (over, no sheet), "upcoming" or "free" (no lesson), and the counts
// of the lessons.
// Written straight as the answer's text; without the classes, the counts alone. A teacher's view
// lists only the classes where they have a lesson.
TTextBlocks CompletenessText(const std::vector<TClassDay>& classes,
                             const std::vector<store::TAttendanceSheet>& sheets,
                             const TCompletenessQuery& query, bool withClasses);
Json CompletenessView(const std::vector<TClassDay>& classes,
                      const std::vector<store::TAttendanceSheet>& sheets,
                      const TCompletenessQuery& query);

}  // namespace varenda::school
