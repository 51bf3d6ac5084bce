#pragma once
// Where the medical files meet the school database's student row: a save writes the
// chronic-disease flag and the blood type back into tbleleve, and a student without a medical
// file is shown with what tbleleve knows. Neither ever fails a request: the school database may
// be closed or locked by the office program while the medical file is what matters.

#include <optional>
#include <set>

#include "common/json.h"
#include "health/medical_store.h"

namespace varenda::school {
class TSchoolDatabase;
}
namespace varenda::auth {
struct TTeacherAccount;
}

namespace varenda::health {

// Writes malade, type_malade and (when given) groupage of the student; failures are ignored.
void WriteBackToSchool(school::TSchoolDatabase& schoolDb, const TMedicalFile& file);

// Completes the answer for the student from tbleleve (names, class, matricule, birth date, blood
// type, guardian and phone where the answer has none; the chronic disease when the student has
// no stored file). Failures are ignored.
void CompleteFromSchool(school::TSchoolDatabase& schoolDb, long long ideleve, Json& medical);

// The students (ideleve) of the teacher's classes, the class of each as tbleleve gives it and
// matched by name or code as the class lists match a teacher's classes; with `only` above 0, that
// student alone is looked at. Nothing when the school database cannot be read: the caller then
// refuses rather than guesses.
std::optional<std::set<long long>> StudentsOfTeacher(school::TSchoolDatabase& schoolDb,
                                                     const auth::TTeacherAccount& teacher,
                                                     long long only = 0);

}  // namespace varenda::health
