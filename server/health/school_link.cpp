/*
 * Exchanges data between the medical files and the school database's tbleleve and tblclasse.
 * WriteBackToSchool pushes a saved file's illness and blood type out, CompleteFromSchool fills
 * gaps in an answer, and StudentsOfTeacher finds which students a teacher has. Each call opens its
 * own connection and catches standard exceptions. The first two hide a failure from the caller,
 * while the third returns std::nullopt.
 */
#include "health/school_link.h"

#include <memory>
#include <unordered_map>

#include "auth/teacher_accounts.h"
#include "common/text.h"
#include "data/database.h"
#include "school/db/record_fields.h"
#include "school/db/school_database.h"

namespace varenda::health {
namespace {

// The texts the malade column holds for yes and no: WriteBackToSchool writes them and
// CompleteFromSchool compares with kYes, so both directions must use the same spelling.
constexpr const char* kYes = "نعم";
constexpr const char* kNo = "لا";

// Sets the member and moves it to the end of the object, as the completed answer lists them.
void Replace(Json& object, const char* name, const std::string& value) {
  object.erase(name);
  object[name] = value;
}

// A member that is missing or is not a string also counts as empty.
bool IsEmptyMember(const Json& object, const char* name) {
  const auto it = object.find(name);
  return it == object.end() || !it->is_string() || Trim(it->get<std::string>()).empty();
}

// A missing member is added even when the school has no value, so the answer gains the member with
// an empty text. A blank member is replaced only by a value that has text, and a filled one is
// left alone.
void FillWhenEmpty(Json& medical, const char* name, const std::string& value) {
  if (!medical.contains(name) || (IsEmptyMember(medical, name) && !value.empty()))
    Replace(medical, name, value);
}

}  // namespace

// The result of TryExecSQL is not used and exceptions are swallowed, so the caller cannot tell
// whether the school row changed.
void WriteBackToSchool(school::TSchoolDatabase& schoolDb, const TMedicalFile& file) {
  if (file.Ideleve <= 0) return;
  try {
    const std::unique_ptr<data::TConnection> connection = schoolDb.Open();
    const std::unique_ptr<data::TQuery> query = connection->CreateQuery();
    const bool ill = file.HasChronicDisease == 1;
    const bool withBlood = !file.BloodType.empty();
    // Without a blood type the column stays out of the SQL, so an empty value in the medical file
    // does not wipe the school's groupage. The parameter is set below under the same condition.
    query->SetSQL(std::string("UPDATE tbleleve SET malade = :malade, type_malade = :disease") +
                  (withBlood ? ", groupage = :blood" : "") + " WHERE ideleve = :id");
    query->SetParam(":malade", ill ? kYes : kNo);
    // A student who is not ill gets NULL, which clears the disease left by an earlier save.
    if (ill)
      query->SetParam(":disease", file.ChronicDiseaseType);
    else
      query->SetParamNull(":disease");
    if (withBlood) query->SetParam(":blood", file.BloodType);
    query->SetParam(":id", file.Ideleve);
    query->TryExecSQL();
  } catch (const std::exception&) {
    // The medical file is saved; the school database catches up at the next save.
  }
}

// Changes medical in place and expects an object. No matching row leaves it untouched; an
// exception partway keeps the members filled so far.
void CompleteFromSchool(school::TSchoolDatabase& schoolDb, long long ideleve, Json& medical) {
  try {
    const std::unique_ptr<data::TConnection> connection = schoolDb.Open();
    const std::unique_ptr<data::TQuery> query = connection->CreateQuery();
    query->SetSQL(
        "SELECT ideleve, [id], [الاسم], [اللقب], [classe], [date de naissance], [groupage], "
        "[malade], [type_malade], [tel], [responsable] FROM tbleleve WHERE ideleve = :id");
    query->SetParam(":id", ideleve);
    if (!query->TryOpen() || query->Eof()) return;
    data::TQuery& q = *query;
    FillWhenEmpty(medical, "nom", school::FieldText(q, "اللقب"));
    FillWhenEmpty(medical, "prenom", school::FieldText(q, "الاسم"));
    FillWhenEmpty(medical, "classe", school::FieldText(q, "classe"));
    FillWhenEmpty(medical, "matricule", school::FieldText(q, "id"));
    // The medical file has no birth date, so the school's value is taken whenever there is one.
    if (const auto birth = school::FieldDay(q, "date de naissance"))
      Replace(medical, "birth_date", school::DayText(birth));
    FillWhenEmpty(medical, "blood_type", school::FieldText(q, "groupage"));
    FillWhenEmpty(medical, "emergency_contact_phone", school::FieldText(q, "tel"));
    FillWhenEmpty(medical, "emergency_contact_name", school::FieldText(q, "responsable"));
    // For a stored file, its own illness flag stands, even when it is 0 and the school row says
    // otherwise.
    const bool stored = medical.value("exists", false);
    if (!stored && SameText(school::FieldText(q, "malade"), kYes)) {
      medical.erase("has_chronic_disease");
      medical["has_chronic_disease"] = 1;
      Replace(medical, "chronic_disease_type", school::FieldText(q, "type_malade"));
    }
  } catch (const std::exception&) {
    // The answer stays what the local store knows.
  }
}

// Reads the classes first, then matches each student's class against the teacher. An empty set
// means no student matched; std::nullopt means a read failed.
std::optional<std::set<long long>> StudentsOfTeacher(school::TSchoolDatabase& schoolDb,
                                                     const auth::TTeacherAccount& teacher, long long only) {
  try {
    const std::unique_ptr<data::TConnection> connection = schoolDb.Open();
    const std::unique_ptr<data::TQuery> query = connection->CreateQuery();
    data::TQuery& q = *query;
    // An account may hold a class by its code; students name it by its name.
    std::unordered_map<std::string, std::string> codeOfName;
    q.SetSQL("SELECT codclasse, classe FROM tblclasse");
    if (!q.TryOpen()) return std::nullopt;
    // Names are trimmed and lowered here and again at the lookup, so the two spellings meet. If
    // two classes share a name, the later row's code wins.
    for (; !q.Eof(); q.Next())
      codeOfName[ToLowerAscii(Trim(school::FieldText(q, "classe")))] = Trim(school::FieldText(q, "codclasse"));
    // The same query object serves both SELECTs, so the first is closed before its SQL is
    // replaced.
    q.Close();
    q.SetSQL(std::string("SELECT ideleve, classe FROM tbleleve") + (only > 0 ? " WHERE ideleve = :id" : ""));
    if (only > 0) q.SetParam(":id", only);
    if (!q.TryOpen()) return std::nullopt;
    std::set<long long> students;
    for (; !q.Eof(); q.Next()) {
      const std::string name = Trim(school::FieldText(q, "classe"));
      // A student without a class belongs to no teacher.
      if (name.empty()) continue;
      const auto code = codeOfName.find(ToLowerAscii(name));
      // The name is tried first, then the code behind it. With class "3A" under code "12", an
      // account holding either "3A" or "12" matches; an empty code is not tried.
      const bool taught =
          teacher.HasClass(name) || (code != codeOfName.end() && !code->second.empty() && teacher.HasClass(code->second));
      if (taught) students.insert(q.FieldByName("ideleve").AsInteger());
    }
    q.Close();
    return students;
  } catch (const std::exception&) {
    // Students collected before the failure are dropped, so a partial set does not reach the
    // caller.
    return std::nullopt;
  }
}

}  // namespace varenda::health
