#pragma once
// Where the medical files meet the school database's student row: a save writes the
// chronic-disease flag and the blood type back into tbleleve, and a student without a medical
// file is shown with what tbleleve knows. Neither ever fails a request: the school database may
// be closed or locked by the office program while the medical file is what matters.

#include "common/json.h"
#include "health/medical_store.h"

namespace varenda::school {
class TSchoolDatabase;
}

namespace varenda::health {

// Writes malade, type_malade and (when given) groupage of the student; failures are ignored.
void WriteBackToSchool(school::TSchoolDatabase& schoolDb, const TMedicalFile& file);

// Completes the answer for the student from tbleleve (names, class, matricule, birth date, blood
// type, guardian and phone where the answer has none; the chronic disease when the student has
// no stored file). Failures are ignored.
void CompleteFromSchool(school::TSchoolDatabase& schoolDb, long long ideleve, Json& medical);

}  // namespace varenda::health
