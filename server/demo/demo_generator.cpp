/*
 * Generates a whole demo school from a fixed seed and returns it as table rows. GenerateDemoRows
 * first builds a model of classes, teachers and timetable, then the Add functions translate it
 * into rows, several tables often repeating the same fact in different columns. One TSchool
 * carries both the model and the rows through all steps, and one random generator is passed along,
 * so the order of the steps affects the data as well as the dependencies. A timetable that cannot
 * be built ends the work before any row is added.
 */
#include "demo/demo_generator.h"

#include <set>

#include "demo/demo_model.h"
#include "demo/demo_names.h"

namespace varenda::demo {
namespace {

// The draws repeat from run to run because the seed is constant. Adding, removing or moving a draw
// shifts the values of all steps after it.
constexpr std::uint32_t kSeed = 20262027;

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

// Returns one name per entry of kSubjects, in that order, so callers can index it by subject.
// Subjects of the same group share a teacher and repeat the name.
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
    // Level is 1-based, hence the - 1. The responsible teacher is drawn from the first six
    // subjects' teachers, so kSubjects must hold at least six entries.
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
    // These rows name the teacher for every class, including those whose own columns were left
    // unset above. moduleId keeps counting across classes, which keeps idmodule unique.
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
    // Both references stay in use through the loops below. Rows are kept in one vector per table,
    // so a further row added to either table in the meantime could leave its reference dangling.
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
        // Each lesson is written twice, once to the row keyed by class id and once to the row
        // keyed by class name; only the first also gets the room. Free periods leave their columns
        // unset.
        annex.SetText("s" + cell, subject).SetText("prof" + cell, teacher);
        annex.SetText("sal" + cell, lesson.Room);
        byName.SetText("s" + cell, subject).SetText("prof" + cell, teacher);
      }
    }
  }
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
    // Recruitment comes at age 23 to 30 but at the latest the year before the school year starts.
    // With StartYear 2026, someone born in 1998 who draws 30 would reach 2028 and is set to 2025.
    const int recruitYear = std::min(school.StartYear - 1, birthYear + random.Uniform(23, 30));
    const std::string recruited = Date(recruitYear, random.Uniform(9, 11), random.Uniform(1, 28));
    // Installed in this school at a later September, or on recruitment when that came first.
    const int installYear = std::min(school.StartYear, recruitYear + random.Uniform(0, 8));
    // In the recruitment year the same date is reused. A fresh early September date could fall
    // before a recruitment in October or November.
    const std::string installed =
        installYear == recruitYear ? recruited : Date(installYear, 9, random.Uniform(1, 10));
    const bool senior = school.StartYear - recruitYear > 15 && random.PerMille(500);
    // insert().second is true only the first time a group is seen, so the order of school.Teachers
    // decides who coordinates.
    const bool coordinator = coordinated.insert(t.Group).second;  // first teacher of a subject
    TDemoRow& row = NewRow(school, "جدول الأساتذة");
    // Grade and status follow from the years since recruitment. Recruited in 2006 for StartYear
    // 2026 gives 20 / 3 = 6 by integer division; under two years gives the probationary status in
    // place of the permanent one.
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
        // The teacher's grid holds only a class index, so the subject is read from the same slot
        // of that class's grid. The two grids must agree, or the teacher would be shown with
        // another's subject.
        const TLesson& lesson = c.Grid[static_cast<size_t>(d)][static_cast<size_t>(p)];
        row.SetText("s" + Cell(d, p), c.Code);
        // Day and period are both written 1-based: d = 1, p = 2 gives "modul23".
        annex.SetText("modul" + std::to_string(d + 1) + std::to_string(p + 1),
                      kSubjects[static_cast<size_t>(lesson.Subject)].Name);
      }
    }
  }
}

void AddRoomRows(TSchool& school) {
  int id = 0;
  // Captures `id` by reference, so classrooms, labs and the two fixed rooms share one sequence
  // without gaps.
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
    // Several teachers can name the same lab; the set lets only the first of them add it. Teachers
    // without a lab are skipped before the set is touched.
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
  // Starts with the teachers' names, so no staff member shares a full name with a teacher or with
  // another staff member.
  std::set<std::string> used;
  for (const auto& t : school.Teachers) {
    used.insert(t.Person.FullName());
  }
  int id = 0;
  for (const auto& post : posts) {
    for (int k = 0; k < post.Count; ++k) {
      TPerson person;
      // Draws a new person, sex included, until the full name is unused; insert both tests and
      // reserves the name.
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

}  // namespace

// `tables` is replaced only on success; after a failure the caller's vector is as it was.
bool GenerateDemoRows(const TDemoOptions& options, std::vector<TDemoTableRows>& tables,
                      std::string& error) {
  const int scale = std::max(1, options.Scale);
  TSchool school;
  school.ReferenceDay = options.ReferenceDay.DatePart();
  // Ten school days are the least the absence steps get. They leave room for a three-day teacher
  // leave and, whatever weekday the window starts on, for a run of six days from its first Sunday.
  school.AbsenceSchoolDays = std::max(10, options.AbsenceSchoolDays);
  // The school year begins in September: a reference day in March 2027 gives 2026 and "2026/2027",
  // and one in September 2026 gives the same.
  school.StartYear = school.ReferenceDay.Year() - (school.ReferenceDay.Month() >= 9 ? 0 : 1);
  school.AcademicYear =
      std::to_string(school.StartYear) + "/" + std::to_string(school.StartYear + 1);
  // Every table gets an entry in schema order before any row is added, so a table that stays empty
  // still reaches the caller.
  for (const auto& table : DemoTables()) {
    school.Tables.push_back({&table, {}});
  }
  TDemoRandom random(kSeed);
  BuildClasses(school, scale);
  BuildTeachers(school, random, scale);
  // Must precede the class, timetable and teacher rows, which read the grids and the assigned
  // teachers.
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
  // The absence steps come after the students are built and the timetable is final, since they
  // pick among enrolled students and mark the lessons actually held.
  AddStudentAbsenceRows(school, random, scale);
  AddTeacherAbsenceRows(school, random, scale);
  tables = std::move(school.Tables);
  return true;
}

}  // namespace varenda::demo
