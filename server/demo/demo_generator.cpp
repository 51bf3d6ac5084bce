#include "demo/demo_generator.h"

#include <algorithm>
#include <array>
#include <cstdio>
#include <map>
#include <set>
#include <string_view>

#include "demo/demo_names.h"
#include "demo/demo_random.h"

namespace varenda::demo {
namespace {

constexpr int kLevels = 4;
constexpr int kClassesPerLevel = 6;
constexpr int kDays = 5;     // Sunday (1) to Thursday (5)
constexpr int kPeriods = 8;  // sessions 1-4 morning, 5-8 afternoon
constexpr int kTeacherMaxHours = 22;
constexpr int kAbsenceSchoolDays = 40;  // eight school weeks
constexpr int kTimetableAttempts = 12;
constexpr std::uint32_t kSeed = 20262027;

constexpr std::string_view kBoy = "ذكر";
constexpr std::string_view kGirl = "أنثى";
constexpr std::string_view kYes = "نعم";
constexpr std::string_view kNo = "لا";
constexpr std::string_view kExternal = "خارجي";
constexpr std::string_view kHalfBoarder = "نصف داخلي";
constexpr std::string_view kBoarder = "داخلي";
constexpr std::string_view kStudentStream = "تعليم متوسط";
constexpr std::string_view kTimetableName = "التوقيت الرسمي";

struct TSubject {
  std::string_view Name;
  int Hours;  // per week and class
  int Group;  // subjects of one group are taught by the same teacher
};

// The weekly load of a class: 32 lessons.
constexpr std::array<TSubject, 12> kSubjects = {{
    {"اللغة العربية", 5, 0},
    {"الرياضيات", 5, 1},
    {"اللغة الفرنسية", 5, 2},
    {"اللغة الإنجليزية", 3, 3},
    {"التربية الإسلامية", 2, 4},
    {"التاريخ والجغرافيا", 3, 5},
    {"التربية المدنية", 1, 5},
    {"علوم الطبيعة والحياة", 2, 6},
    {"العلوم الفيزيائية والتكنولوجيا", 2, 7},
    {"التربية البدنية والرياضية", 2, 8},
    {"التربية التشكيلية", 1, 9},
    {"التربية الموسيقية", 1, 10},
}};
constexpr int kGroups = 11;
constexpr int kSciencesGroup = 6;
constexpr int kPhysicsGroup = 7;
constexpr int kSportGroup = 8;

constexpr std::array<std::string_view, kLevels> kLevelNames = {
    "السنة الأولى متوسط", "السنة الثانية متوسط", "السنة الثالثة متوسط", "السنة الرابعة متوسط"};

// ---------------------------------------------------------------------------------------------
// In-memory school

struct TPerson {
  std::string Nom;
  std::string Prenom;
  bool Female = false;

  std::string FullName() const { return Nom + " " + Prenom; }
  std::string_view Sex() const { return Female ? kGirl : kBoy; }
};

struct TLesson {
  int Subject = -1;
  int Teacher = -1;
  std::string Room;

  bool Empty() const { return Subject < 0; }
};

using TClassGrid = std::array<std::array<TLesson, kPeriods>, kDays>;
using TTeacherGrid = std::array<std::array<int, kPeriods>, kDays>;  // class index or -1

struct TClass {
  int Id = 0;
  int Level = 1;
  int Number = 1;
  std::string Code;
  std::string Name;
  std::string Room;
  std::array<int, kGroups> GroupTeacher{};
  TClassGrid Grid;
  std::vector<int> Students;  // indexes of enrolled students
};

struct TTeacher {
  int Id = 0;
  TPerson Person;
  int Group = 0;
  std::string Lab;  // room of the lessons that need one
  TTeacherGrid Grid;
  int Hours = 0;
};

struct TStudent {
  int Id = 0;
  TPerson Person;
  int Class = 0;
  std::string Habitation;
  bool Enrolled = true;
};

struct TSchool {
  TDateTime ReferenceDay;
  int StartYear = 0;  // the academic year runs from September of this year
  std::string AcademicYear;
  std::vector<TClass> Classes;
  std::vector<TTeacher> Teachers;
  std::vector<TStudent> Students;
  std::vector<TDemoTableRows> Tables;
};

std::string Text(std::string_view text) {
  return std::string(text);
}

std::string Date(int year, int month, int day) {
  char buffer[16];
  std::snprintf(buffer, sizeof buffer, "%04d-%02d-%02d", year, month, day);
  return buffer;
}

std::string RandomDate(TDemoRandom& random, int year) {
  const int month = random.Uniform(1, 12);
  const int days[] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
  return Date(year, month, random.Uniform(1, days[month - 1]));
}

std::string RandomDateBetween(TDemoRandom& random, TDateTime first, TDateTime last) {
  const int span = static_cast<int>(last.Value - first.Value);
  return FormatDate(first.AddDays(random.Uniform(0, std::max(span, 0))));
}

std::string Digits(TDemoRandom& random, int count) {
  std::string digits;
  for (int i = 0; i < count; ++i) {
    digits += static_cast<char>('0' + random.Uniform(0, 9));
  }
  return digits;
}

// Mobile numbers in a fixed-looking block so that they read as placeholders.
std::string Phone(TDemoRandom& random) {
  static constexpr std::array<std::string_view, 3> kPrefixes = {"0550", "0660", "0770"};
  return std::string(random.Pick(std::span<const std::string_view>(kPrefixes))) + "00" +
         Digits(random, 4);
}

std::string TermOf(TDateTime day) {
  const int month = day.Month();
  if (month >= 9) {
    return "الفصل الأول";
  }
  return month <= 3 ? "الفصل الثاني" : "الفصل الثالث";
}

TDemoTableRows& TableRows(TSchool& school, std::string_view name) {
  for (auto& table : school.Tables) {
    if (table.Table->Name == name) {
      return table;
    }
  }
  throw std::logic_error("demo school: unknown table " + std::string(name));
}

TDemoRow& NewRow(TSchool& school, std::string_view table) {
  auto& rows = TableRows(school, table);
  rows.Rows.emplace_back(*rows.Table);
  return rows.Rows.back();
}

std::string Cell(int day, int period) {
  return std::to_string(day + 1) + std::to_string(period + 1);
}

// ---------------------------------------------------------------------------------------------
// Classes and teachers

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

TPerson RandomPerson(TDemoRandom& random, bool female) {
  TPerson person;
  person.Female = female;
  person.Nom = Text(random.Pick(FamilyNames()));
  person.Prenom = Text(random.Pick(female ? GirlNames() : BoyNames()));
  return person;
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
      school.Classes[static_cast<size_t>(c)].GroupTeacher[static_cast<size_t>(group)] =
          first + c * count / classCount;
    }
  }
}

// ---------------------------------------------------------------------------------------------
// Timetable: each class in turn, lessons placed by a maximum flow from subjects through
// subject-days to free sessions, so no teacher is ever in two places at once.

class TFlow {
 public:
  explicit TFlow(int nodes) : FEdges(static_cast<size_t>(nodes)) {}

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
  return period < 4 || day != 2;
}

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
      flow.AddEdge(firstSubject + s, subjectDay, perDay);
      for (int period : PreferredPeriods(random)) {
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
      day.fill(-1);
    }
    t.Hours = 0;
  }
}

bool BuildTimetable(TSchool& school, TDemoRandom& random, std::string& error) {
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

// ---------------------------------------------------------------------------------------------
// Rows: school, classes, timetables, teachers, rooms, staff

void AddSchoolRow(TSchool& school) {
  NewRow(school, "ecole")
      .SetInt("id", 1)
      .SetText("nom", "متوسطة وادي النسيم الجديدة")
      .SetText("wilaya", "سطيف")
      .SetText("anne scolaire", school.AcademicYear)
      .SetText("commune", "وادي النسيم")
      .SetText("filiere", "التعليم المتوسط")
      .SetInt("type_education", 1)
      .SetText("debut_heur_soir", "1899-12-30 13:00:00");
}

std::vector<std::string> SubjectTeachers(const TSchool& school, const TClass& c) {
  std::vector<std::string> names;
  for (const auto& subject : kSubjects) {
    const int teacher = c.GroupTeacher[static_cast<size_t>(subject.Group)];
    names.push_back(school.Teachers[static_cast<size_t>(teacher)].Person.FullName());
  }
  return names;
}

void AddClassRows(TSchool& school, TDemoRandom& random) {
  long long moduleId = 0;
  for (const auto& c : school.Classes) {
    const std::vector<std::string> teachers = SubjectTeachers(school, c);
    TDemoRow& row = NewRow(school, "tblclasse");
    row.SetInt("idclasse", c.Id)
        .SetText("codclasse", c.Code)
        .SetText("classe", c.Name)
        .SetText("niveau", kLevelNames[static_cast<size_t>(c.Level - 1)])
        .SetText("filiere", kStudentStream)
        .SetText("prof res de classe", teachers[static_cast<size_t>(random.Uniform(0, 5))])
        .SetText("classe etude", c.Room)
        .SetText("name_tbl_time", kTimetableName);
    // Odd-numbered classes carry their subject teachers here; the others leave the columns
    // to the weekly grid, as many school databases do (one of them with a lone "-").
    const bool withTeachers = c.Number % 2 == 1;
    for (size_t n = 0; n < kSubjects.size(); ++n) {
      const std::string index = std::to_string(n + 1);
      row.SetText("s" + index, kSubjects[n].Name);
      if (withTeachers) {
        row.SetText("prof_module" + index, teachers[n]);
      }
    }
    if (!withTeachers && c.Number == 2) {
      row.SetText("prof_module3", "-");
    }
    for (size_t n = 0; n < kSubjects.size(); ++n) {
      NewRow(school, "tblmodule")
          .SetInt("idmodule", ++moduleId)
          .SetText("codeclasse", c.Code)
          .SetText("module", kSubjects[n].Name)
          .SetText("profmodule", teachers[n])
          .SetInt("nbr_heure", kSubjects[n].Hours);
    }
  }
}

void AddTimetableRows(TSchool& school) {
  for (const auto& c : school.Classes) {
    TDemoRow& annex = NewRow(school, "tbl_classe_annex");
    annex.SetInt("id", c.Id).SetInt("id_classe", c.Id);
    TDemoRow& byName = NewRow(school, "tbl_time_classe");
    byName.SetInt("id", c.Id).SetText("classe", c.Name);
    for (int d = 0; d < kDays; ++d) {
      for (int p = 0; p < kPeriods; ++p) {
        const TLesson& lesson = c.Grid[static_cast<size_t>(d)][static_cast<size_t>(p)];
        if (lesson.Empty()) {
          continue;
        }
        const std::string cell = Cell(d, p);
        const std::string subject(kSubjects[static_cast<size_t>(lesson.Subject)].Name);
        const std::string teacher =
            school.Teachers[static_cast<size_t>(lesson.Teacher)].Person.FullName();
        annex.SetText("s" + cell, subject).SetText("prof" + cell, teacher);
        annex.SetText("sal" + cell, lesson.Room);
        byName.SetText("s" + cell, subject).SetText("prof" + cell, teacher);
      }
    }
  }
}

// The subject a teacher of the group is registered with.
std::string_view SubjectOfGroup(int group) {
  for (const auto& subject : kSubjects) {
    if (subject.Group == group) {
      return subject.Name;
    }
  }
  return {};
}

std::string TeacherDiploma(TDemoRandom& random, int group) {
  static constexpr std::array<std::string_view, 3> kDegrees = {"ليسانس", "ماستر",
                                                               "شهادة المدرسة العليا للأساتذة"};
  return std::string(random.Pick(std::span<const std::string_view>(kDegrees))) + " - " +
         std::string(SubjectOfGroup(group));
}

void AddTeacherRows(TSchool& school, TDemoRandom& random) {
  static constexpr std::array<std::string_view, 5> kDayNames = {"الأحد", "الاثنين", "الثلاثاء",
                                                                "الأربعاء", "الخميس"};
  std::set<int> coordinated;
  for (const auto& t : school.Teachers) {
    const int birthYear = random.Uniform(1968, 1998);
    const int recruitYear = std::min(school.StartYear - 1, birthYear + random.Uniform(23, 30));
    const std::string recruited = Date(recruitYear, random.Uniform(9, 11), random.Uniform(1, 28));
    // Installed in this school at a later September, or on recruitment when that came first.
    const int installYear = std::min(school.StartYear, recruitYear + random.Uniform(0, 8));
    const std::string installed =
        installYear == recruitYear ? recruited : Date(installYear, 9, random.Uniform(1, 10));
    const bool senior = school.StartYear - recruitYear > 15 && random.PerMille(500);
    const bool coordinator = coordinated.insert(t.Group).second;  // first teacher of a subject
    TDemoRow& row = NewRow(school, "جدول الأساتذة");
    row.SetInt("الرقم", t.Id)
        .SetText("اللقب", t.Person.Nom)
        .SetText("الاسم", t.Person.Prenom)
        .SetText("المادة", SubjectOfGroup(t.Group))
        .SetText("المهنة", senior ? "أستاذ رئيسي للتعليم المتوسط" : "أستاذ التعليم المتوسط")
        .SetText("الحالة", "مستمر")
        .SetText("رمز الموظف", (t.Person.Female ? "11" : "10") + Digits(random, 8))
        .SetText("تاريخ الميلاد", RandomDate(random, birthYear))
        .SetText("مكان الميلاد", random.Pick(Communes()))
        .SetText("الجنس", t.Person.Sex())
        .SetText("تاريخ التنصيب", installed)
        .SetText("تاريخ التوظيف", recruited)
        .SetText("رقم الهاتف", Phone(random))
        .SetText("ccp", Digits(random, 8) + " مفتاح " + Digits(random, 2))
        .SetText("الدرجة", std::to_string(std::min(12, (school.StartYear - recruitYear) / 3)))
        .SetText("الشهادة", TeacherDiploma(random, t.Group))
        .SetText("صفة التعيين", school.StartYear - recruitYear < 2 ? "متربص" : "مرسم")
        .SetText("الصفة", "أصيل")
        .SetText("d_recept", kDayNames[static_cast<size_t>(random.Uniform(0, 4))])
        .SetText("h_recept", random.PerMille(500) ? "10:00 - 11:00" : "14:00 - 15:00")
        .SetInt("resp_module", coordinator ? 1 : 0)
        .Set("num_module", static_cast<double>(t.Hours))
        .SetText("name_tbl_time", kTimetableName);
    TDemoRow& annex = NewRow(school, "tbl_prof_annex");
    annex.SetInt("id_prof", t.Id);
    for (int d = 0; d < kDays; ++d) {
      for (int p = 0; p < kPeriods; ++p) {
        const int classIndex = t.Grid[static_cast<size_t>(d)][static_cast<size_t>(p)];
        if (classIndex < 0) {
          continue;
        }
        const TClass& c = school.Classes[static_cast<size_t>(classIndex)];
        const TLesson& lesson = c.Grid[static_cast<size_t>(d)][static_cast<size_t>(p)];
        row.SetText("s" + Cell(d, p), c.Code);
        annex.SetText("modul" + std::to_string(d + 1) + std::to_string(p + 1),
                      kSubjects[static_cast<size_t>(lesson.Subject)].Name);
      }
    }
  }
}

void AddRoomRows(TSchool& school) {
  int id = 0;
  auto add = [&](const std::string& name, std::string_view type, int capacity) {
    NewRow(school, "tbl_salle")
        .SetInt("id_salle", ++id)
        .SetText("name_salle", name)
        .SetText("type_salle", type)
        .SetInt("capacite", capacity);
  };
  for (const auto& c : school.Classes) {
    add(c.Room, "قاعة دراسة", 40);
  }
  std::set<std::string> labs;
  for (const auto& t : school.Teachers) {
    if (!t.Lab.empty() && labs.insert(t.Lab).second) {
      add(t.Lab, t.Group == kSportGroup ? "منشأة رياضية" : "مخبر",
          t.Group == kSportGroup ? 120 : 30);
    }
  }
  add("قاعة الإعلام الآلي", "قاعة متخصصة", 24);
  add("المكتبة", "مكتبة", 50);
}

void AddStaffRows(TSchool& school, TDemoRandom& random, int scale) {
  struct TPost {
    std::string_view Title;
    int Count;
  };
  // Supervisors and assistants scale with the school; so do the general workers. Titles the
  // account generation must leave out (prevention and security, workers, bursars) are here
  // on purpose.
  const TPost posts[] = {
      {"مدير", 1},
      {"مستشار التربية", 1},
      {"مشرف رئيسي للتربية", 1},
      {"مشرف التربية", 3 * scale},
      {"مساعد التربية", 2 * scale},
      {"مستشار التوجيه والإرشاد المدرسي والمهني", 1},
      {"مقتصد", 1},
      {"نائب مقتصد", 1},
      {"كاتب", 1},
      {"ملحق بالإدارة", 1},
      {"متصرف", 1},
      {"عون وقاية وأمن", 2},
      {"عامل مهني", 3 * scale},
  };
  std::set<std::string> used;
  for (const auto& t : school.Teachers) {
    used.insert(t.Person.FullName());
  }
  int id = 0;
  for (const auto& post : posts) {
    for (int k = 0; k < post.Count; ++k) {
      TPerson person;
      do {
        person = RandomPerson(random, random.PerMille(450));
      } while (!used.insert(person.FullName()).second);
      NewRow(school, "tbl_travail")
          .SetInt("id", ++id)
          .SetText("nom", person.Nom)
          .SetText("prenom", person.Prenom)
          .SetText("travail", post.Title)
          .SetText("tel", Phone(random));
    }
  }
}

// ---------------------------------------------------------------------------------------------
// Students

struct TStudentFactory {
  TSchool& School;
  TDemoRandom& Random;
  int NextRegistration = 1201;

  // A new enrolled-looking student row of the class; the caller finishes it.
  TDemoRow& Add(int classIndex, const TPerson& person, const TDemoRow* sibling) {
    const TClass& c = School.Classes[static_cast<size_t>(classIndex)];
    TStudent student;
    student.Id = static_cast<int>(School.Students.size()) + 1;
    student.Person = person;
    student.Class = classIndex;
    const int roll = Random.Uniform(0, 999);
    student.Habitation = Text(roll < 600 ? kExternal : roll < 975 ? kHalfBoarder : kBoarder);
    School.Students.push_back(student);

    TDemoRow& row = NewRow(School, "tbleleve");
    const bool repeater = Random.PerMille(120);
    const int birthYear =
        School.StartYear - 11 - (c.Level - 1) - (repeater ? 1 : 0) - (Random.PerMille(40) ? 1 : 0);
    row.SetInt("ideleve", student.Id)
        .SetInt("id", NextRegistration++)
        .SetText("اللقب", person.Nom)
        .SetText("الاسم", person.Prenom)
        .SetText("sex", person.Sex())
        .SetText("redoublant", repeater ? kYes : kNo)
        .SetText("habitation", student.Habitation)
        .SetText("classe", c.Name)
        .SetText("niveau", kLevelNames[static_cast<size_t>(c.Level - 1)])
        .SetText("filiere", kStudentStream)
        .SetInt("eleve_entre", 0);
    if (sibling != nullptr) {
      CopyFamily(*sibling, row);
    } else {
      NewFamily(row, person, birthYear);
    }
    SetPersonalDetails(row, student, c, repeater);
    return row;
  }

  void NewFamily(TDemoRow& row, const TPerson& person, int birthYear) {
    const std::string father = Text(Random.Pick(BoyNames()));
    const std::string mother =
        Text(Random.Pick(FamilyNames())) + " " + Text(Random.Pick(GirlNames()));
    const std::string commune =
        Random.PerMille(600) ? "وادي النسيم" : Text(Random.Pick(Communes()));
    row.SetText("date de naissance", RandomDate(Random, birthYear))
        .SetText("lieu de naissance", commune)
        .SetText("peur", father)
        .SetText("fonpeur", Random.Pick(FatherJobs()))
        .SetText("meur", mother)
        .SetText("fonmeur", Random.Pick(MotherJobs()))
        .SetText("responsable", person.Nom + " " + father)
        .SetText("adresse", Text(Random.Pick(Neighbourhoods())) + " - وادي النسيم")
        .SetText("tel", Phone(Random));
  }

  static void CopyFamily(const TDemoRow& from, TDemoRow& to) {
    for (const char* column : {"date de naissance", "lieu de naissance", "peur", "fonpeur", "meur",
                               "fonmeur", "responsable", "adresse", "tel"}) {
      to.Set(column, from.Values()[static_cast<size_t>(from.Table().ColumnIndex(column))]);
    }
  }

  void SetPersonalDetails(TDemoRow& row, const TStudent& student, const TClass& c, bool repeater) {
    static constexpr std::array<std::string_view, 3> kOrphan = {"يتيم الأب", "يتيم الأم",
                                                                "يتيم الأبوين"};
    row.SetText("yatim",
                Random.PerMille(50) ? Random.Pick(std::span<const std::string_view>(kOrphan)) : kNo)
        .SetText("fakir", Random.PerMille(80) ? kYes : kNo)
        .SetText("talag", Random.PerMille(40) ? kYes : kNo)
        .SetInt("refsport", Random.PerMille(30) ? 1 : 0)
        .SetText("iben_kita", Random.PerMille(30) ? kYes : kNo);
    if (Random.PerMille(50)) {
      row.SetText("malade", kYes).SetText("type_malade", Random.Pick(ChronicDiseases()));
    } else {
      row.SetText("malade", kNo);
    }
    if (Random.PerMille(10)) {
      row.SetText("handicap", kYes).SetText("type_handicap", "إعاقة حركية");
    } else {
      row.SetText("handicap", kNo);
    }
    if (Random.PerMille(300)) {
      row.SetText("groupage", Random.Pick(BloodGroups()));
    }
    if (student.Habitation == kHalfBoarder) {
      const int roll = Random.Uniform(0, 9);
      if (roll < 3) {
        row.SetText("mamnouh", kYes);
      } else if (roll < 5) {
        row.SetText("mamnouh", "مساهم");
      }
    }
    const int fee = Random.Uniform(0, 9);
    if (fee < 8) {
      row.SetInt("prix_engage", 1);
    } else if (fee == 8) {
      row.SetInt("prix_engage", 0);
    }
    if (c.Level == 1 && !repeater) {
      row.SetText("ecole_origine", Random.Pick(PrimarySchools()));
    } else {
      const int previousLevel = repeater ? c.Level : c.Level - 1;
      row.SetText("classe_org", std::to_string(previousLevel) + " متوسط " +
                                    std::to_string(Random.Uniform(1, kClassesPerLevel)));
    }
    if (Random.PerMille(900)) {
      std::string birth = std::get<std::string>(
          row.Values()[static_cast<size_t>(row.Table().ColumnIndex("date de naissance"))]);
      row.SetText("id_national", "1" + birth.substr(0, 4) + Digits(Random, 11));
    }
  }
};

// Spellings that tolerant search must bring together.
struct TVariantName {
  std::string_view Prenom;
  bool Female;
};
constexpr std::array<TVariantName, 12> kVariantNames = {{
    {"فاطمة", true},
    {"فاطمه", true},
    {"مصطفى", false},
    {"مصطفي", false},
    {"عبد الله", false},
    {"عبدالله", false},
    {"سوسن", true},
    {"سوسان", true},
    {"نادية", true},
    {"نادين", true},
    {"أسماء", true},
    {"اسماء", true},
}};

void BuildStudents(TSchool& school, TDemoRandom& random) {
  TStudentFactory factory{school, random};
  for (int c = 0; c < static_cast<int>(school.Classes.size()); ++c) {
    const int size = random.Uniform(33, 38);
    int count = 0;
    while (count < size) {
      TPerson person = RandomPerson(random, random.PerMille(500));
      TDemoRow& row = factory.Add(c, person, nullptr);
      ++count;
      school.Classes[static_cast<size_t>(c)].Students.push_back(
          static_cast<int>(school.Students.size()) - 1);
      if (count < size && random.PerMille(8)) {  // twins, in the same class
        TPerson twin = RandomPerson(random, random.PerMille(500));
        twin.Nom = person.Nom;
        const TDemoRow sibling = row;
        factory.Add(c, twin, &sibling);
        ++count;
        school.Classes[static_cast<size_t>(c)].Students.push_back(
            static_cast<int>(school.Students.size()) - 1);
      }
    }
  }
}

// Rewrites a few first names with the spelling variants, on students spread over the school.
void ApplyNameVariants(TSchool& school) {
  auto& rows = TableRows(school, "tbleleve").Rows;
  const size_t count = school.Students.size();
  for (size_t k = 0; k < kVariantNames.size(); ++k) {
    const size_t index = (k * 97 + 13) % count;
    TStudent& student = school.Students[index];
    student.Person.Prenom = Text(kVariantNames[k].Prenom);
    student.Person.Female = kVariantNames[k].Female;
    rows[index].SetText("الاسم", student.Person.Prenom).SetText("sex", student.Person.Sex());
  }
}

void AddDelegatesAndGroups(TSchool& school) {
  auto& classRows = TableRows(school, "tblclasse").Rows;
  auto& studentRows = TableRows(school, "tbleleve").Rows;
  for (size_t c = 0; c < school.Classes.size(); ++c) {
    const auto& members = school.Classes[c].Students;
    for (size_t i = 0; i < members.size(); ++i) {
      studentRows[static_cast<size_t>(members[i])].SetInt("n_groupe",
                                                          i < members.size() / 2 ? 1 : 2);
    }
    if (members.size() >= 4) {
      classRows[c].SetText("eleve res1",
                           school.Students[static_cast<size_t>(members[1])].Person.FullName());
      classRows[c].SetText("elev res2",
                           school.Students[static_cast<size_t>(members[3])].Person.FullName());
    }
  }
}

// Students who left during the year and students who came from other schools.
void AddMovements(TSchool& school, TDemoRandom& random, int scale) {
  TStudentFactory factory{school, random, 1201 + static_cast<int>(school.Students.size())};
  const TDateTime yearStart = TDateTime::FromParts(school.StartYear, 9, 20);
  const TDateTime lastDay = school.ReferenceDay.AddDays(-3);
  const int classCount = static_cast<int>(school.Classes.size());
  int departed = 0;
  auto leave = [&](std::string_view type) {
    const int classIndex = random.Uniform(classCount / 2, classCount - 1);
    TDemoRow& row = factory.Add(classIndex, RandomPerson(random, random.PerMille(450)), nullptr);
    school.Students.back().Enrolled = false;
    const std::string date = RandomDateBetween(random, yearStart, lastDay);
    row.SetText("type_sortie", type)
        .SetText("d_sortie2", date)
        .SetText("date sortie", date)
        .SetInt("num ord sortie", ++departed);
    if (type == "تحويل") {
      row.SetText("new_ecole", random.Pick(OtherMiddleSchools()));
    }
  };
  for (int k = 0; k < 5 * scale; ++k) {
    leave(k % 2 == 0 ? "إنقطاع" : "انقطاع");
  }
  for (int k = 0; k < 6 * scale; ++k) {
    leave("تحويل");
  }
  for (int k = 0; k < 2 * scale; ++k) {
    leave("تغيير الصفة");
  }
  for (int k = 0; k < 9 * scale; ++k) {
    const int classIndex = random.Uniform(0, classCount - 1);
    TDemoRow& row = factory.Add(classIndex, RandomPerson(random, random.PerMille(500)), nullptr);
    school.Classes[static_cast<size_t>(classIndex)].Students.push_back(
        static_cast<int>(school.Students.size()) - 1);
    row.SetInt("eleve_entre", 1)
        .SetText("date entre", RandomDateBetween(random, yearStart, lastDay))
        .SetInt("num ord entre", k + 1)
        .SetText("last_ecole", random.Pick(OtherMiddleSchools()));
  }
}

// ---------------------------------------------------------------------------------------------
// Absences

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
      if (starts.empty()) {
        continue;
      }
      int student = 0;
      do {
        student = random.Uniform(0, static_cast<int>(school.Students.size()) - 1);
      } while (!school.Students[static_cast<size_t>(student)].Enrolled ||
               !chosen.insert(student).second);
      PlanRun(plan, student, random.Pick(starts), length, k == 1);
    }
  }
}

void PlanDailyAbsences(TSchool& school, TDemoRandom& random, int dayCount, TAbsencePlan& plan) {
  for (int d = 0; d < dayCount; ++d) {
    for (size_t s = 0; s < school.Students.size(); ++s) {
      if (!school.Students[s].Enrolled ||
          plan[s][static_cast<size_t>(d)].Kind != TAbsenceKind::None || !random.PerMille(22)) {
        continue;
      }
      const int roll = random.Uniform(0, 99);
      const bool justified = random.PerMille(200);
      if (roll < 10) {  // a short illness: two or three days
        int length = random.Uniform(2, 3);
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
      const TAbsenceKind kind = roll < 60   ? TAbsenceKind::FullDay
                                : roll < 85 ? TAbsenceKind::Morning
                                            : TAbsenceKind::Afternoon;
      plan[s][static_cast<size_t>(d)] = {kind, -1, 1, justified};
    }
  }
}

void AddStudentAbsenceRows(TSchool& school, TDemoRandom& random, int scale) {
  const std::vector<TDateTime> days = SchoolDaysUpTo(school.ReferenceDay, kAbsenceSchoolDays);
  TAbsencePlan plan(school.Students.size(), std::vector<TPlannedAbsence>(days.size()));
  PlanNoticeRuns(school, random, days, plan, scale);
  PlanDailyAbsences(school, random, static_cast<int>(days.size()), plan);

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
      if (planned.FirstDay >= 0) {
        row.SetText("date_debut_abs", FormatDate(days[static_cast<size_t>(planned.FirstDay)]));
      }
      for (int p = 0; p < kPeriods; ++p) {
        row.SetInt("s" + std::to_string(p + 1), sessions[static_cast<size_t>(p)] ? 1 : 0);
      }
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

void AddTeacherAbsenceRows(TSchool& school, TDemoRandom& random, int scale) {
  const std::vector<TDateTime> days = SchoolDaysUpTo(school.ReferenceDay, kAbsenceSchoolDays);
  // A few sick leaves of three school days, the rest single days.
  std::map<std::pair<int, int>, std::string_view> planned;  // (day, teacher) -> cause
  for (int k = 0; k < scale; ++k) {
    const int teacher = random.Uniform(0, static_cast<int>(school.Teachers.size()) - 1);
    const int first = random.Uniform(0, static_cast<int>(days.size()) - 3);
    for (int d = first; d < first + 3; ++d) {
      planned[{d, teacher}] = "عطلة مرضية";
    }
  }
  static constexpr std::array<std::string_view, 4> kCauses = {
      "عطلة مرضية", "ظرف عائلي", "مهمة رسمية (تكوين)", "غياب غير مبرر"};
  for (int d = 0; d < static_cast<int>(days.size()); ++d) {
    for (int t = 0; t < static_cast<int>(school.Teachers.size()); ++t) {
      if (random.PerMille(12) && !planned.contains({d, t})) {
        planned[{d, t}] = random.Pick(std::span<const std::string_view>(kCauses));
      }
    }
  }
  long long id = 0;
  for (const auto& [key, cause] : planned) {
    const TTeacher& teacher = school.Teachers[static_cast<size_t>(key.second)];
    const TDateTime day = days[static_cast<size_t>(key.first)];
    if (!TeachesOn(teacher, day.DayOfWeek() - 1)) {
      continue;
    }
    AddTeacherAbsenceRow(school, teacher, day, cause, cause != "غياب غير مبرر", ++id);
  }
}

}  // namespace

bool GenerateDemoRows(const TDemoOptions& options, std::vector<TDemoTableRows>& tables,
                      std::string& error) {
  const int scale = std::max(1, options.Scale);
  TSchool school;
  school.ReferenceDay = options.ReferenceDay.DatePart();
  school.StartYear = school.ReferenceDay.Year() - (school.ReferenceDay.Month() >= 9 ? 0 : 1);
  school.AcademicYear =
      std::to_string(school.StartYear) + "/" + std::to_string(school.StartYear + 1);
  for (const auto& table : DemoTables()) {
    school.Tables.push_back({&table, {}});
  }
  TDemoRandom random(kSeed);
  BuildClasses(school, scale);
  BuildTeachers(school, random, scale);
  if (!BuildTimetable(school, random, error)) {
    return false;
  }
  AddSchoolRow(school);
  AddClassRows(school, random);
  AddTimetableRows(school);
  AddTeacherRows(school, random);
  AddRoomRows(school);
  AddStaffRows(school, random, scale);
  BuildStudents(school, random);
  ApplyNameVariants(school);
  AddMovements(school, random, scale);
  AddDelegatesAndGroups(school);
  AddStudentAbsenceRows(school, random, scale);
  AddTeacherAbsenceRows(school, random, scale);
  tables = std::move(school.Tables);
  return true;
}

}  // namespace varenda::demo
