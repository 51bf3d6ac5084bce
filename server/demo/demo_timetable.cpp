/*
 * Builds the classes and teachers, then a weekly timetable in which no teacher or class has two
 * lessons at once. BuildClasses must run first, since BuildTeachers shares the classes out among
 * the teachers of each group, and BuildTimetable reads those assignments. It places one class
 * after another, each as a maximum-flow problem limited to sessions its teachers still have free,
 * and starts the whole week again when a class does not fit. Class and teacher grids are written
 * together and describe the same lessons.
 */
#include "demo/demo_model.h"

#include <algorithm>

namespace varenda::demo {
namespace {

constexpr int kTeacherMaxHours = 22;
constexpr int kTimetableAttempts = 12;

// A family name that neither occurs in another teacher's full name nor contains another
// teacher's family name: classes are matched to teachers by that substring.
bool NameClashes(const std::vector<TTeacher>& teachers, const TPerson& person) {
  const std::string full = person.FullName();
  for (const auto& other : teachers) {
    if (other.Person.FullName().find(person.Nom) != std::string::npos ||
        full.find(other.Person.Nom) != std::string::npos) {
      return true;
    }
  }
  return false;
}

// Timetable: each class in turn, lessons placed by a maximum flow from subjects through
// subject-days to free sessions, so no teacher is ever in two places at once.

class TFlow {
 public:
  explicit TFlow(int nodes) : FEdges(static_cast<size_t>(nodes)) {}

  // Each half stores the position of its partner in the other node's list, which is why
  // back.size() is read before the push and out.size() after it. from and to must differ, or both
  // halves would land in one list and the positions would be wrong.
  void AddEdge(int from, int to, int capacity) {
    auto& out = FEdges[static_cast<size_t>(from)];
    auto& back = FEdges[static_cast<size_t>(to)];
    out.push_back({to, capacity, capacity, static_cast<int>(back.size())});
    back.push_back({from, 0, 0, static_cast<int>(out.size()) - 1});
  }

  int MaxFlow(int source, int sink) {
    int total = 0;
    for (;;) {
      FSeen.assign(FEdges.size(), false);
      if (!Augment(source, sink)) {
        return total;
      }
      ++total;
    }
  }

  // Nodes that receive flow from `from` along one of its own edges.
  std::vector<int> UsedTargets(int from) const {
    std::vector<int> targets;
    for (const auto& edge : FEdges[static_cast<size_t>(from)]) {
      if (edge.Original > 0 && edge.Capacity < edge.Original) {
        targets.push_back(edge.To);
      }
    }
    return targets;
  }

 private:
  struct TEdge {
    int To;
    int Capacity;  // what is left
    int Original;  // 0 for the reverse half of an edge
    int Rev;
  };

  bool Augment(int node, int sink) {
    if (node == sink) {
      return true;
    }
    FSeen[static_cast<size_t>(node)] = true;
    for (auto& edge : FEdges[static_cast<size_t>(node)]) {
      if (edge.Capacity <= 0 || FSeen[static_cast<size_t>(edge.To)]) {
        continue;
      }
      if (Augment(edge.To, sink)) {
        // Giving the unit to the reverse edge lets a later search take it back, so an early choice
        // of session can still be moved to make room for another lesson.
        edge.Capacity -= 1;
        FEdges[static_cast<size_t>(edge.To)][static_cast<size_t>(edge.Rev)].Capacity += 1;
        return true;
      }
    }
    return false;
  }

  std::vector<std::vector<TEdge>> FEdges;
  std::vector<bool> FSeen;
};

// Tuesday afternoon is free, as in most Algerian middle schools.
bool ClassSessionOpen(int day, int period) {
  // Periods 0 to 3 are the morning. With days 0 to 4 and the eight periods of PreferredPeriods, a
  // class has 5 * 8 - 4 = 36 open sessions, the most lessons it can hold.
  return period < 4 || day != 2;
}

// The order matters: Augment tries edges in the order they were added, so mornings are favoured
// and period 7 comes last. It is a preference, not a guarantee, because later searches may move
// lessons.
std::vector<int> PreferredPeriods(TDemoRandom& random) {
  std::vector<int> morning = {0, 1, 2, 3};
  std::vector<int> afternoon = {4, 5, 6};
  random.Shuffle(morning);
  random.Shuffle(afternoon);
  morning.insert(morning.end(), afternoon.begin(), afternoon.end());
  morning.push_back(7);
  return morning;
}

bool PlaceClass(TSchool& school, int classIndex, int perDay, TDemoRandom& random) {
  TClass& theClass = school.Classes[static_cast<size_t>(classIndex)];
  const int subjectCount = static_cast<int>(kSubjects.size());
  // Nodes are numbered in blocks: source, subjects, one node per subject and day, one per session,
  // sink. A session node is firstSlot + day * kPeriods + period, so with eight periods the offset
  // 21 is day 2, period 5.
  const int source = 0;
  const int firstSubject = 1;
  const int firstSubjectDay = firstSubject + subjectCount;
  const int firstSlot = firstSubjectDay + subjectCount * kDays;
  const int sink = firstSlot + kDays * kPeriods;
  TFlow flow(sink + 1);

  int lessons = 0;
  std::vector<int> subjectOrder(kSubjects.size());
  for (int s = 0; s < subjectCount; ++s) {
    subjectOrder[static_cast<size_t>(s)] = s;
  }
  random.Shuffle(subjectOrder);
  for (int s : subjectOrder) {
    const TSubject& subject = kSubjects[static_cast<size_t>(s)];
    const int teacher = theClass.GroupTeacher[static_cast<size_t>(subject.Group)];
    const TTeacherGrid& busy = school.Teachers[static_cast<size_t>(teacher)].Grid;
    flow.AddEdge(source, firstSubject + s, subject.Hours);
    lessons += subject.Hours;
    std::vector<int> days = {0, 1, 2, 3, 4};
    random.Shuffle(days);
    for (int day : days) {
      const int subjectDay = firstSubjectDay + s * kDays + day;
      // perDay caps the lessons of the subject on one day; at 1, a subject with more than five
      // hours cannot fit in the week.
      flow.AddEdge(firstSubject + s, subjectDay, perDay);
      for (int period : PreferredPeriods(random)) {
        // A negative entry means the teacher is free, so sessions taken by earlier classes get no
        // edge.
        if (ClassSessionOpen(day, period) &&
            busy[static_cast<size_t>(day)][static_cast<size_t>(period)] < 0) {
          flow.AddEdge(subjectDay, firstSlot + day * kPeriods + period, 1);
        }
      }
    }
  }
  for (int slot = 0; slot < kDays * kPeriods; ++slot) {
    flow.AddEdge(firstSlot + slot, sink, 1);
  }
  // Nothing in school has changed up to this point, and after it the placement cannot fail, so
  // BuildTimetable can retry at once.
  if (flow.MaxFlow(source, sink) < lessons) {
    return false;
  }

  for (int s = 0; s < subjectCount; ++s) {
    const TSubject& subject = kSubjects[static_cast<size_t>(s)];
    const int teacherIndex = theClass.GroupTeacher[static_cast<size_t>(subject.Group)];
    TTeacher& teacher = school.Teachers[static_cast<size_t>(teacherIndex)];
    for (int day = 0; day < kDays; ++day) {
      for (int slotNode : flow.UsedTargets(firstSubjectDay + s * kDays + day)) {
        const int period = (slotNode - firstSlot) % kPeriods;
        TLesson& lesson = theClass.Grid[static_cast<size_t>(day)][static_cast<size_t>(period)];
        lesson.Subject = s;
        lesson.Teacher = teacherIndex;
        lesson.Room = teacher.Lab.empty() ? theClass.Room : teacher.Lab;
        teacher.Grid[static_cast<size_t>(day)][static_cast<size_t>(period)] = classIndex;
        teacher.Hours += 1;
      }
    }
  }
  return true;
}

void ClearTimetable(TSchool& school) {
  for (auto& c : school.Classes) {
    c.Grid = TClassGrid{};
  }
  for (auto& t : school.Teachers) {
    for (auto& day : t.Grid) {
      // -1 marks a free session; 0 would mean the class at index 0.
      day.fill(-1);
    }
    t.Hours = 0;
  }
}

}  // namespace

void BuildClasses(TSchool& school, int scale) {
  const int perLevel = kClassesPerLevel * scale;
  for (int level = 1; level <= kLevels; ++level) {
    for (int number = 1; number <= perLevel; ++number) {
      TClass c;
      c.Id = static_cast<int>(school.Classes.size()) + 1;
      c.Level = level;
      c.Number = number;
      c.Code = std::to_string(level) + "م" + std::to_string(number);
      c.Name = std::to_string(level) + " متوسط " + std::to_string(number);
      c.Room = "قاعة " + std::to_string(c.Id);
      school.Classes.push_back(std::move(c));
    }
  }
}

// Staffing is worked out for the school at scale 1 and multiplied, so a larger school has the
// same loads per teacher.
void BuildTeachers(TSchool& school, TDemoRandom& random, int scale) {
  const int classCount = static_cast<int>(school.Classes.size());
  std::array<int, kGroups> groupHours{};
  for (const auto& subject : kSubjects) {
    groupHours[static_cast<size_t>(subject.Group)] += subject.Hours;
  }
  for (int group = 0; group < kGroups; ++group) {
    const int total = groupHours[static_cast<size_t>(group)] * kLevels * kClassesPerLevel;
    // Rounds up, so 100 hours give (100 + 21) / 22 = 5 teachers. Rounding comes before scaling: 50
    // hours at scale 2 make 3 * 2 = 6 teachers, not the 5 that 100 hours would.
    const int count = scale * std::max(1, (total + kTeacherMaxHours - 1) / kTeacherMaxHours);
    const int first = static_cast<int>(school.Teachers.size());
    for (int k = 0; k < count; ++k) {
      TTeacher teacher;
      teacher.Id = static_cast<int>(school.Teachers.size()) + 1;
      teacher.Group = group;
      for (int attempt = 0; attempt < 200; ++attempt) {
        teacher.Person = RandomPerson(random, random.PerMille(580));
        if (!NameClashes(school.Teachers, teacher.Person)) {
          break;
        }
      }
      if (group == kSciencesGroup) {
        teacher.Lab = "مخبر العلوم " + std::to_string(k + 1);
      } else if (group == kPhysicsGroup) {
        teacher.Lab = "مخبر الفيزياء " + std::to_string(k + 1);
      } else if (group == kSportGroup) {
        teacher.Lab = "الملعب";
      }
      school.Teachers.push_back(std::move(teacher));
    }
    // Each teacher takes a run of neighbouring classes, so mostly one or two levels.
    for (int c = 0; c < classCount; ++c) {
      // Multiplying before dividing spreads the classes evenly: with 24 classes and 5 teachers,
      // class 4 gives 20 / 24 = 0, class 5 gives 25 / 24 = 1 and class 23 gives 115 / 24 = 4.
      school.Classes[static_cast<size_t>(c)].GroupTeacher[static_cast<size_t>(group)] =
          first + c * count / classCount;
    }
  }
}

bool BuildTimetable(TSchool& school, TDemoRandom& random, std::string& error) {
  // A placed class is not moved for a later one, so a dead end needs a fresh start. random carries
  // on from where it was, which gives the next attempt other orders to try.
  for (int attempt = 0; attempt < kTimetableAttempts; ++attempt) {
    ClearTimetable(school);
    bool placed = true;
    for (int c = 0; c < static_cast<int>(school.Classes.size()) && placed; ++c) {
      // One lesson of a subject per day where possible; two only when the week is too tight.
      // A failed placement leaves the grids untouched, so the looser try starts clean.
      placed = PlaceClass(school, c, 1, random) || PlaceClass(school, c, 2, random);
    }
    if (placed) {
      return true;
    }
  }
  error = "لم يتم بناء جدول توقيت للمدرسة التجريبية";
  return false;
}

}  // namespace varenda::demo
