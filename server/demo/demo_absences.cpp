/*
 * Plans absences in memory and turns them into rows for students and teachers. Student absences go
 * through a plan indexed by student and day: long runs are laid first, daily absences fill free
 * days around them, and the finished plan is then written out day by day. Teacher absences are
 * gathered in a map ordered by day and teacher, which drops duplicates before writing. Both parts
 * derive the same list of school days from the reference day and need the classes, teachers,
 * timetable and students to exist already.
 */
#include "demo/demo_model.h"

#include <algorithm>
#include <map>
#include <set>

namespace varenda::demo {
namespace {

// Walks back from `last`, which counts if it is a school day itself, and keeps weekdays 1 to 5,
// where 1 is Sunday. The list is then reversed, so a higher index means a later date; run planning
// relies on that.
std::vector<TDateTime> SchoolDaysUpTo(TDateTime last, int count) {
  std::vector<TDateTime> days;
  for (TDateTime day = last.DatePart(); static_cast<int>(days.size()) < count;
       day = day.AddDays(-1)) {
    if (day.DayOfWeek() <= 5) {
      days.push_back(day);
    }
  }
  std::reverse(days.begin(), days.end());
  return days;
}

enum class TAbsenceKind { None, FullDay, Morning, Afternoon };

struct TPlannedAbsence {
  TAbsenceKind Kind = TAbsenceKind::None;
  int FirstDay = -1;  // index of the first day of a run of absence days; -1 for a lone day
  int DayNumber = 1;  // position of this day in its run
  bool Justified = false;
};

// `weekday` is 0-based, one less than DayOfWeek(). Periods 0 to 3 are the morning. A period
// without a lesson stays false, so a half-day can come back with no session at all, which the
// caller has to handle.
std::array<bool, kPeriods> PlannedSessions(const TClass& c, int weekday, TAbsenceKind kind) {
  std::array<bool, kPeriods> sessions{};
  for (int p = 0; p < kPeriods; ++p) {
    const bool inPart = kind == TAbsenceKind::FullDay || (kind == TAbsenceKind::Morning && p < 4) ||
                        (kind == TAbsenceKind::Afternoon && p >= 4);
    sessions[static_cast<size_t>(p)] =
        inPart && !c.Grid[static_cast<size_t>(weekday)][static_cast<size_t>(p)].Empty();
  }
  return sessions;
}

using TAbsencePlan = std::vector<std::vector<TPlannedAbsence>>;  // [student][day]

// Overwrites whatever was planned on those days and checks no bounds: the caller must make sure
// that first + length stays within the window.
void PlanRun(TAbsencePlan& plan, int student, int first, int length, bool justified) {
  for (int k = 0; k < length; ++k) {
    plan[static_cast<size_t>(student)][static_cast<size_t>(first + k)] = {TAbsenceKind::FullDay,
                                                                          first, k + 1, justified};
  }
}

// Runs long enough for every notice level (4-10, 11-17, 18-31 and 32+ calendar days), each
// starting on a Sunday.
void PlanNoticeRuns(TSchool& school, TDemoRandom& random, const std::vector<TDateTime>& days,
                    TAbsencePlan& plan, int scale) {
  struct TRunKind {
    int Count;
    int MinLength;
    int MaxLength;
  };
  // Lengths are in school days, while the levels are in calendar days. From a Sunday, 4 to 6
  // school days span 4 to 8 calendar days, 9 to 11 span 11 to 15, 14 to 18 span 18 to 24, and 25
  // to 27 span 33 to 37, weekends included.
  const TRunKind kinds[] = {{4, 4, 6}, {3, 9, 11}, {2, 14, 18}, {1, 25, 27}};
  std::vector<int> sundays;
  for (int d = 0; d < static_cast<int>(days.size()); ++d) {
    if (days[static_cast<size_t>(d)].DayOfWeek() == 1) {
      sundays.push_back(d);
    }
  }
  std::set<int> chosen;
  for (const auto& kind : kinds) {
    for (int k = 0; k < kind.Count * scale; ++k) {
      const int length = random.Uniform(kind.MinLength, kind.MaxLength);
      std::vector<int> starts;
      for (int s : sundays) {
        if (s + length <= static_cast<int>(days.size())) {
          starts.push_back(s);
        }
      }
      // A short window may have no Sunday early enough for the longer runs; those are left out
      // instead of being cut short.
      if (starts.empty()) {
        continue;
      }
      int student = 0;
      // Each run goes to a different enrolled student. The enrolment test comes first, so a
      // student who is not enrolled never enters `chosen`. The loop ends only if enough enrolled
      // students remain, up to 10 * scale in total.
      do {
        student = random.Uniform(0, static_cast<int>(school.Students.size()) - 1);
      } while (!school.Students[static_cast<size_t>(student)].Enrolled ||
               !chosen.insert(student).second);
      // Only the second run of a kind is justified, so at scale 1 the longest kind, with a single
      // run, has none.
      PlanRun(plan, student, random.Pick(starts), length, k == 1);
    }
  }
}

void PlanDailyAbsences(TSchool& school, TDemoRandom& random, int dayCount, TAbsencePlan& plan) {
  for (int d = 0; d < dayCount; ++d) {
    for (size_t s = 0; s < school.Students.size(); ++s) {
      // Days taken by a long run, or by an earlier short illness, are passed over. This is why the
      // long runs must be planned first.
      if (!school.Students[s].Enrolled ||
          plan[s][static_cast<size_t>(d)].Kind != TAbsenceKind::None || !random.PerMille(22)) {
        continue;
      }
      const int roll = random.Uniform(0, 99);
      const bool justified = random.PerMille(200);
      if (roll < 10) {  // a short illness: two or three days
        int length = random.Uniform(2, 3);
        // Testing only the last day is enough. Day d is free, so a taken day d + 1 can only be the
        // start of a notice run, which lasts at least four days and so covers d + 2 as well. In
        // that case length drops from 3 to 1 and the absence becomes a lone full day below.
        while (length > 1 &&
               (d + length > dayCount ||
                plan[s][static_cast<size_t>(d + length - 1)].Kind != TAbsenceKind::None)) {
          --length;
        }
        if (length > 1) {
          PlanRun(plan, static_cast<int>(s), d, length, justified);
          continue;
        }
      }
      // Rolls 0 to 59 give a full day, 60 to 84 a morning and 85 to 99 an afternoon. Rolls under
      // 10 arrive here only when no run of two days fitted.
      const TAbsenceKind kind = roll < 60   ? TAbsenceKind::FullDay
                                : roll < 85 ? TAbsenceKind::Morning
                                            : TAbsenceKind::Afternoon;
      plan[s][static_cast<size_t>(d)] = {kind, -1, 1, justified};
    }
  }
}

void AddTeacherAbsenceRow(TSchool& school, const TTeacher& teacher, TDateTime day,
                          std::string_view cause, bool justified, long long id) {
  const int weekday = day.DayOfWeek() - 1;
  TDemoRow& row = NewRow(school, "absancProf");
  row.SetInt("id", id)
      .SetInt("codprof", teacher.Id)
      .SetText("namprof", teacher.Person.FullName())
      .SetText("dateabsance", FormatDate(day))
      .SetInt("justifie", justified ? 1 : 0)
      .SetText("tmodule", SubjectOfGroup(teacher.Group))
      .SetText("cause", cause)
      .SetText("obs", "")
      .SetText("semestaire", TermOf(day))
      .SetText("annescolaire", school.AcademicYear)
      .SetText("d_abs2", FormatDate(day));
  // The row has eleven session columns whatever kPeriods is; those beyond it get empty text.
  // Unlike the 0/1 flags of the student rows, these hold the code of the class missed.
  for (int p = 0; p < 11; ++p) {
    std::string taught;
    if (p < kPeriods) {
      const int c = teacher.Grid[static_cast<size_t>(weekday)][static_cast<size_t>(p)];
      taught = c < 0 ? "" : school.Classes[static_cast<size_t>(c)].Code;
    }
    row.SetText("s" + std::to_string(p + 1), taught);
  }
}

bool TeachesOn(const TTeacher& teacher, int weekday) {
  const auto& day = teacher.Grid[static_cast<size_t>(weekday)];
  return std::any_of(day.begin(), day.end(), [](int c) { return c >= 0; });
}

}  // namespace

void AddStudentAbsenceRows(TSchool& school, TDemoRandom& random, int scale) {
  const std::vector<TDateTime> days = SchoolDaysUpTo(school.ReferenceDay, school.AbsenceSchoolDays);
  TAbsencePlan plan(school.Students.size(), std::vector<TPlannedAbsence>(days.size()));
  PlanNoticeRuns(school, random, days, plan, scale);
  PlanDailyAbsences(school, random, static_cast<int>(days.size()), plan);

  // With days in the outer loop, ids rise with the date.
  long long id = 0;
  for (size_t d = 0; d < days.size(); ++d) {
    const int weekday = days[d].DayOfWeek() - 1;
    for (size_t s = 0; s < school.Students.size(); ++s) {
      const TPlannedAbsence& planned = plan[s][d];
      if (planned.Kind == TAbsenceKind::None) {
        continue;
      }
      const TStudent& student = school.Students[s];
      const TClass& c = school.Classes[static_cast<size_t>(student.Class)];
      std::array<bool, kPeriods> sessions = PlannedSessions(c, weekday, planned.Kind);
      // A half-day on which the class has no lessons is widened to the full day, otherwise the row
      // would record an absence of zero hours.
      if (std::none_of(sessions.begin(), sessions.end(), [](bool b) { return b; })) {
        sessions = PlannedSessions(c, weekday, TAbsenceKind::FullDay);  // Tuesday afternoon
      }
      TDemoRow& row = NewRow(school, "absanceleve");
      row.SetInt("id", ++id)
          .SetInt("ideleve", student.Id)
          .SetText("nameleve", student.Person.FullName())
          .SetText("dateabsance", FormatDate(days[d]))
          .SetInt("justifie", planned.Justified ? 1 : 0)
          .SetText("classe", c.Name)
          .SetText("habitation", student.Habitation)
          .SetText("sex", student.Person.Sex())
          .SetInt("nomb_abs", planned.DayNumber)
          .SetInt("n_heur", std::count(sessions.begin(), sessions.end(), true))
          .SetText("obs", planned.Justified ? "شهادة طبية" : "")
          .SetText("annescolaire", school.AcademicYear)
          .SetText("semestaire", TermOf(days[d]));
      // Lone days leave the start date unset; every day of a run repeats the date of the run's
      // first day.
      if (planned.FirstDay >= 0) {
        row.SetText("date_debut_abs", FormatDate(days[static_cast<size_t>(planned.FirstDay)]));
      }
      for (int p = 0; p < kPeriods; ++p) {
        row.SetInt("s" + std::to_string(p + 1), sessions[static_cast<size_t>(p)] ? 1 : 0);
      }
    }
  }
}

void AddTeacherAbsenceRows(TSchool& school, TDemoRandom& random, int scale) {
  const std::vector<TDateTime> days = SchoolDaysUpTo(school.ReferenceDay, school.AbsenceSchoolDays);
  // A few sick leaves of three school days, the rest single days.
  std::map<std::pair<int, int>, std::string_view> planned;  // (day, teacher) -> cause
  for (int k = 0; k < scale; ++k) {
    const int teacher = random.Uniform(0, static_cast<int>(school.Teachers.size()) - 1);
    // Needs at least three days in the window, so that first + 2 is still a valid index.
    const int first = random.Uniform(0, static_cast<int>(days.size()) - 3);
    for (int d = first; d < first + 3; ++d) {
      planned[{d, teacher}] = "عطلة مرضية";
    }
  }
  static constexpr std::array<std::string_view, 4> kCauses = {
      "عطلة مرضية", "ظرف عائلي", "مهمة رسمية (تكوين)", "غياب غير مبرر"};
  for (int d = 0; d < static_cast<int>(days.size()); ++d) {
    for (int t = 0; t < static_cast<int>(school.Teachers.size()); ++t) {
      // The draw comes before the lookup, so one is made for every day and teacher, and a planned
      // sick leave keeps its cause.
      if (random.PerMille(12) && !planned.contains({d, t})) {
        planned[{d, t}] = random.Pick(std::span<const std::string_view>(kCauses));
      }
    }
  }
  long long id = 0;
  for (const auto& [key, cause] : planned) {
    const TTeacher& teacher = school.Teachers[static_cast<size_t>(key.second)];
    const TDateTime day = days[static_cast<size_t>(key.first)];
    // A teacher without lessons that day gets no row and uses up no id, so a three-day leave may
    // produce fewer than three rows.
    if (!TeachesOn(teacher, day.DayOfWeek() - 1)) {
      continue;
    }
    AddTeacherAbsenceRow(school, teacher, day, cause, cause != "غياب غير مبرر", ++id);
  }
}

}  // namespace varenda::demo
