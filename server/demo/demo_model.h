#pragma once
// The demo school while it is being built: its classes, teachers and students, cross-referenced
// by index, and the table rows written so far. Shared by the generator's parts (timetable,
// students, absences); not an interface of the server.

#include <array>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "common/datetime.h"
#include "demo/demo_generator.h"
#include "demo/demo_random.h"

namespace varenda::demo {

constexpr int kLevels = 4;
constexpr int kClassesPerLevel = 6;
constexpr int kDays = 5;     // Sunday (1) to Thursday (5)
constexpr int kPeriods = 8;  // sessions 1-4 morning, 5-8 afternoon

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
  int AbsenceSchoolDays = 40;
  int StartYear = 0;  // the academic year runs from September of this year
  std::string AcademicYear;
  std::vector<TClass> Classes;
  std::vector<TTeacher> Teachers;
  std::vector<TStudent> Students;
  std::vector<TDemoTableRows> Tables;
};

std::string Text(std::string_view text);
// "yyyy-mm-dd".
std::string Date(int year, int month, int day);
std::string RandomDate(TDemoRandom& random, int year);
std::string RandomDateBetween(TDemoRandom& random, TDateTime first, TDateTime last);
std::string Digits(TDemoRandom& random, int count);
std::string Phone(TDemoRandom& random);
// The term written with absences: "الفصل الأول", "الفصل الثاني" or "الفصل الثالث".
std::string TermOf(TDateTime day);
TPerson RandomPerson(TDemoRandom& random, bool female);
// The subject a teacher of the group is registered with.
std::string_view SubjectOfGroup(int group);
// Digits of a timetable column for a zero-based day and period: "11" ... "58".
std::string Cell(int day, int period);

TDemoTableRows& TableRows(TSchool& school, std::string_view name);
// Appends an empty row to the table and returns it; valid until the next row of that table.
TDemoRow& NewRow(TSchool& school, std::string_view table);

// demo_timetable.cpp
void BuildClasses(TSchool& school, int scale);
void BuildTeachers(TSchool& school, TDemoRandom& random, int scale);
bool BuildTimetable(TSchool& school, TDemoRandom& random, std::string& error);

// demo_students.cpp
void BuildStudents(TSchool& school, TDemoRandom& random);
void ApplyNameVariants(TSchool& school);
void AddMovements(TSchool& school, TDemoRandom& random, int scale);
void AddDelegatesAndGroups(TSchool& school);

// demo_absences.cpp
void AddStudentAbsenceRows(TSchool& school, TDemoRandom& random, int scale);
void AddTeacherAbsenceRows(TSchool& school, TDemoRandom& random, int scale);

}  // namespace varenda::demo
