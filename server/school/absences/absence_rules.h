#pragma once
// Rules the absence routes share: how dates are read, the school year and term written with an
// absence, the sessions a class has on a weekday, and the lock that keeps one absence writer at
// a time.

#include <array>
#include <mutex>
#include <optional>
#include <string>

#include "common/datetime.h"

namespace varenda::data {
class TQuery;
}

namespace varenda::auth {
struct TCaller;
}

namespace varenda::school {

// A supervisor whose account has lost the right to manage absences records and deletes none;
// every other caller the route's gate admits may.
bool MayRecordAbsences(const auth::TCaller& caller);
inline constexpr const char* kNoAbsenceRight = "لا تملك صلاحية تسجيل الغيابات أو حذفها";
// A recorded absence changes as it is deleted: by the director only.
inline constexpr const char* kEditDirectorOnly =
    "تعديل غياب مسجل من صلاحية المدير فقط. أضف غياباً جديداً أو اطلب من المدير تعديله.";

// Serialises "stage, write to the school database, mark" of the absence routes with the
// synchronisation run, so a run never writes an absence a route is writing too.
class TAbsenceWriter {
 public:
  std::unique_lock<std::mutex> Lock() { return std::unique_lock(FLock); }

 private:
  std::mutex FLock;
};

// A date read by position, as the dashboard sends it: year in characters 1 to 4, month in 6
// and 7, day in 9 and 10. Nothing when they do not make a valid date.
std::optional<TDateTime> ReadDateByPosition(const std::string& text);

// A timetable slot that holds no lesson: empty, "/", "\\", "-", "0" or "فراغ".
bool IsEmptySlot(const std::string& text);
// The text of a timetable column of the current row; empty when the column is missing or NULL.
std::string SlotText(data::TQuery& query, const std::string& column);

// "الفصل الأول" (September to December), "الفصل الثاني" (January to March), "الفصل الثالث"
// (April to August).
std::string TermOf(TDateTime date);

// The school year a date falls in: from September, "2026/2027"; before, "2025/2026".
std::string SchoolYearOf(TDateTime date);

// The school year of table ecole when it gives one, else the year the date falls in.
std::string ReadSchoolYear(data::TQuery& query, TDateTime date);

// Sessions 1 to 8 of a class on a weekday (1 = Sunday to 5 = Thursday) that have a lesson in
// the class timetable; all eight when the class has no timetable or it cannot be read.
std::array<bool, 8> PlannedSessions(data::TQuery& query, const std::string& classCode,
                                    const std::string& className, int weekday);

// The bounds of a day for "dateabsance >= :d0 AND dateabsance < :d1": dates are bound, never
// written into the statement.
struct TDayBounds {
  TDateTime From;
  TDateTime To;
};
inline TDayBounds DayOf(TDateTime date) { return {date.DatePart(), date.DatePart().AddDays(1)}; }

}  // namespace varenda::school
