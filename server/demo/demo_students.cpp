/*
 * Fills the student table and keeps it in step with the in-memory student list. BuildStudents
 * fills the classes, ApplyNameVariants and AddDelegatesAndGroups edit rows already made, and
 * AddMovements adds leavers and newcomers. TStudentFactory::Add appends one TStudent and one
 * tbleleve row per call, so the same index reaches both, and the functions that edit rows depend
 * on that. The draws come from one shared TDemoRandom, so adding or moving a draw changes what is
 * generated after it.
 */
#include "demo/demo_model.h"

#include <algorithm>

#include "demo/demo_names.h"

namespace varenda::demo {
namespace {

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
    // Level 1 means born 11 years before StartYear; each further level, a repeated year and a 4
    // per cent draw take off one more. With StartYear 2026, a repeater in level 3 gets 2026 - 11 -
    // 2 - 1 = 2012, or 2011 if the last draw hits.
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

  // A twin takes over the parents, address and birth date cell by cell, so the birth year computed
  // for it in Add goes unused.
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
    // Only half boarders get a value here: 3 in 10 the first, 2 in 10 the second, and the other
    // half stay NULL like the remaining students.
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
    // A first-year pupil who is not repeating comes from a primary school; the others have a
    // previous class. Level 3 gives a class of level 2, or of level 3 for a repeater. The class
    // number stays within kClassesPerLevel at any scale.
    if (c.Level == 1 && !repeater) {
      row.SetText("ecole_origine", Random.Pick(PrimarySchools()));
    } else {
      const int previousLevel = repeater ? c.Level : c.Level - 1;
      row.SetText("classe_org", std::to_string(previousLevel) + " متوسط " +
                                    std::to_string(Random.Uniform(1, kClassesPerLevel)));
    }
    if (Random.PerMille(900)) {
      // std::get throws unless the cell holds text, so the family step must have set the birth
      // date by now. A date of 2013-05-07 gives "1", then 2013, then 11 more digits: 16 characters
      // in all.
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

}  // namespace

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
      // Twins count towards the class size, and the check on count keeps a pair from overshooting
      // it when no place is left.
      if (count < size && random.PerMille(8)) {  // twins, in the same class
        TPerson twin = RandomPerson(random, random.PerMille(500));
        // The family name is set before Add because the guardian text copied from the first twin
        // already contains it.
        twin.Nom = person.Nom;
        // A copy, not a reference: the next Add appends to the same table, which may move the row
        // that the reference points at.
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
    // The step of 97 spreads the picks: 13, 110, 207 and so on, wrapping at the end of the list.
    // With 850 students the tenth pick, 886, becomes 36. count must not be zero.
    const size_t index = (k * 97 + 13) % count;
    TStudent& student = school.Students[index];
    // Both the list and the row change, since AddDelegatesAndGroups reads names from the list. A
    // name changed after that would differ from the copy in the class row.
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
    // The first half rounds down: of 35 members, 17 go to group 1 and 18 to group 2.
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
  // Continues the numbering of BuildStudents, which used one number per student from 1201: after
  // 850 students the next is 2051.
  TStudentFactory factory{school, random, 1201 + static_cast<int>(school.Students.size())};
  const TDateTime yearStart = TDateTime::FromParts(school.StartYear, 9, 20);
  const TDateTime lastDay = school.ReferenceDay.AddDays(-3);
  const int classCount = static_cast<int>(school.Classes.size());
  // One counter runs through the three loops of departures, so at scale 1 the numbers go from 1 to
  // 13 without a gap.
  int departed = 0;
  auto leave = [&](std::string_view type) {
    const int classIndex = random.Uniform(classCount / 2, classCount - 1);
    TDemoRow& row = factory.Add(classIndex, RandomPerson(random, random.PerMille(450)), nullptr);
    // A leaver gets a row and a list entry but no place in the class's Students, so
    // AddDelegatesAndGroups passes over it.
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
    // Newcomers, unlike leavers, join the class list, and their order numbers start from 1 on
    // their own.
    school.Classes[static_cast<size_t>(classIndex)].Students.push_back(
        static_cast<int>(school.Students.size()) - 1);
    row.SetInt("eleve_entre", 1)
        .SetText("date entre", RandomDateBetween(random, yearStart, lastDay))
        .SetInt("num ord entre", k + 1)
        .SetText("last_ecole", random.Pick(OtherMiddleSchools()));
  }
}

}  // namespace varenda::demo
