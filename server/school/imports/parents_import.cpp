/*
 * Updates the parent columns of the school's students from the platform's parents export. Each
 * record is matched by national number first and by name second, then compared with the stored row
 * and written only if something would change. A shared in-memory index of students serves both the
 * matching and the comparison, so every write is copied back into it for the records that follow.
 * Records that cannot be matched, and numbers held by someone else, are collected in lists for the
 * answer.
 */
#include "school/imports/parents_import.h"

#include "common/text.h"
#include "school/imports/platform_records.h"

namespace varenda::school {
namespace {

struct TParentsRecord {
  std::string Matricule;
  std::string Nom;
  std::string Prenom;
  std::string BirthDate;
  std::string Classe;
  std::string Niveau;
  std::string Father;
  std::string Mother;
  std::string Address;
  std::string Phone;
};

TParentsRecord ReadRecord(const Json& item) {
  TParentsRecord r;
  r.Matricule = RecordText(item, "matricule");
  r.Nom = RecordText(item, "nom_eleve");
  r.Prenom = RecordText(item, "prenom_eleve");
  // Normalized here because the matching compares birth dates as plain text.
  r.BirthDate = NormalizePlatformDate(RecordText(item, "date_naiss"));
  r.Classe = RecordText(item, "classe");
  r.Niveau = RecordText(item, "niveau");
  r.Father = RecordText(item, "nom_pere");
  // The outer Trim removes the joining blank when either part of the mother's name is missing.
  r.Mother = Trim(RecordText(item, "nom_mere") + " " + RecordText(item, "prenom_mere"));
  r.Address = RecordText(item, "adresse");
  r.Phone = RecordText(item, "tel");
  return r;
}

Json ListEntry(const TParentsRecord& r) {
  Json entry = Json::object();
  entry["matricule"] = r.Matricule;
  entry["nom"] = r.Nom;
  entry["prenom"] = r.Prenom;
  return entry;
}

// Carries one import: construct it on a loaded index, call Import for each record, then Answer
// once. The index is held by reference and must outlive it.
class TParentsImport {
 public:
  TParentsImport(data::TConnection& connection, TStudentIndex& index)
      : FIndex(index), FUpdate(connection.CreateQuery()) {
    FUpdate->SetSQL(
        "UPDATE tbleleve SET [peur] = :peur, [meur] = :meur, [responsable] = :resp, [adresse] = "
        ":adr, [tel] = :tel, [id_national] = :mat WHERE ideleve = :id");
  }

  void Import(const Json& item) {
    if (!item.is_object())
      return;
    const TParentsRecord record = ReadRecord(item);
    std::optional<size_t> row = MatchByNationalId(record);
    // The name is tried also when the number found a student whose details disagreed, so a wrong
    // number in the export can still lead to the right row.
    if (!row)
      row = MatchByName(record);
    if (row)
      return Update(*row, record);
    // Records reported as a mismatch arrive here too and then appear in both lists. Updated,
    // already updated and not found therefore add up to the records that are objects.
    FNotFound++;
    Json entry = ListEntry(record);
    entry["date_naiss"] = record.BirthDate;
    entry["niveau"] = record.Niveau;
    entry["classe"] = record.Classe;
    entry["reason"] = "غير مسجل في المؤسسة";
    FNotFoundList.push_back(std::move(entry));
  }

  // Moves the lists out, so a second call would not have them. The size of each list is read
  // before it is moved.
  Json Answer(size_t total) {
    Json answer = Json::object();
    answer["status"] = "ok";
    answer["total"] = total;
    answer["updated"] = FUpdated;
    answer["already_updated"] = FAlreadyUpdated;
    answer["not_found"] = FNotFound;
    answer["mismatch"] = FMismatchList.size();
    answer["not_found_list"] = std::move(FNotFoundList);
    answer["mismatch_list"] = std::move(FMismatchList);
    answer["id_conflicts"] = FConflictList.size();
    answer["id_conflict_list"] = std::move(FConflictList);
    answer["message"] = "تم استيراد وتحديث بيانات الأولياء بنجاح";
    return answer;
  }

 private:
  std::optional<size_t> MatchByNationalId(const TParentsRecord& r) {
    const std::vector<size_t> rows = FIndex.ByNationalId(r.Matricule);
    if (rows.empty())
      return std::nullopt;
    const TStudentRow& student = FIndex.Rows()[rows.front()];
    // A number alone is not enough. The birth date or both names must agree as well, so a
    // differing date is accepted when the names match. With neither, the number decides only if
    // both dates are missing.
    if (!r.BirthDate.empty() && r.BirthDate == student.BirthDate)
      return rows.front();
    if (!r.Nom.empty() && !r.Prenom.empty() && SameText(r.Nom, student.Nom) &&
        SameText(r.Prenom, student.Prenom))
      return rows.front();
    if (r.BirthDate.empty() && student.BirthDate.empty())
      return rows.front();
    Mismatch(r, "تعارض في تاريخ الإزدياد أو الاسم مع رقم التعريف", student.BirthDate);
    return std::nullopt;
  }

  // Narrows by name, then birth date, then class, and accepts only a single remaining student. Of
  // three namesakes, two born on the date and one of those in the class, that last one is taken.
  std::optional<size_t> MatchByName(const TParentsRecord& r) {
    if (r.Nom.empty() || r.Prenom.empty())
      return std::nullopt;
    const std::vector<size_t> named = FIndex.ByName(r.Nom, r.Prenom);
    const std::vector<size_t> candidates = BornOn(FIndex, named, r.BirthDate);
    if (candidates.size() == 1)
      return candidates.front();
    if (candidates.size() > 1) {
      const std::vector<size_t> inClass = InClass(FIndex, candidates, r.Classe);
      if (inClass.size() == 1)
        return inClass.front();
      Json& entry = Mismatch(r, kSeveralCandidates, "");
      entry["candidates_count"] = candidates.size();
      return std::nullopt;
    }
    // The name exists but no namesake fits the date, so the first namesake's date is shown for
    // comparison.
    if (!named.empty())
      Mismatch(r, "تعارض في تاريخ الإزدياد", FIndex.Rows()[named.front()].BirthDate);
    return std::nullopt;
  }

  // The returned reference lets the caller add fields to the entry; use it before the next entry
  // is appended, which may move the array's elements.
  Json& Mismatch(const TParentsRecord& r, const char* reason, const std::string& dbDate) {
    Json entry = ListEntry(r);
    entry["file_date_naiss"] = r.BirthDate;
    entry["db_date_naiss"] = dbDate;
    entry["niveau"] = r.Niveau;
    entry["classe"] = r.Classe;
    entry["reason"] = reason;
    FMismatchList.push_back(std::move(entry));
    return FMismatchList.back();
  }

  // The number to keep: the stored one when it differs, and never one another student holds.
  std::string NationalIdFor(size_t row, const TParentsRecord& r) {
    const TStudentRow& student = FIndex.Rows()[row];
    if (r.Matricule.empty() || (!student.NationalId.empty() && student.NationalId != r.Matricule))
      return student.NationalId;
    // The student's own row may hold the number already and is skipped. If another row holds it,
    // the conflict is listed and the stored number stays, while the other columns are still
    // updated.
    for (size_t other : FIndex.ByNationalId(r.Matricule)) {
      if (other == row)
        continue;
      Json entry = ListEntry(r);
      entry["ideleve"] = student.Ideleve;
      entry["held_by"] = FIndex.Rows()[other].Ideleve;
      entry["reason"] = "رقم التعريف مسجل لتلميذ آخر، لم يُنسخ";
      FConflictList.push_back(std::move(entry));
      return student.NationalId;
    }
    return FitColumn(r.Matricule, kNationalIdChars);
  }

  void Update(size_t row, const TParentsRecord& r) {
    TStudentRow& s = FIndex.Rows()[row];
    // An empty value in the export never erases a stored one.
    const auto given = [](const std::string& value, const std::string& stored, size_t width) {
      return value.empty() ? stored : FitColumn(value, width);
    };
    const std::string father = given(r.Father, s.Father, kFatherChars);
    const std::string mother = given(r.Mother, s.Mother, kMotherChars);
    // The export's father is also written as guardian, with the guardian column's own width.
    const std::string guardian = given(r.Father, s.Guardian, kGuardianChars);
    const std::string address = given(r.Address, s.Address, kAddressChars);
    const std::string phone = given(r.Phone, s.Phone, kPhoneChars);
    const std::string nationalId = NationalIdFor(row, r);
    // Compared after the values are cut to their columns, so a long text cut by an earlier import
    // counts as unchanged the next time.
    if (father == s.Father && mother == s.Mother && guardian == s.Guardian &&
        address == s.Address && phone == s.Phone && nationalId == s.NationalId) {
      FAlreadyUpdated++;
      return;
    }
    FUpdate->SetParam("peur", father);
    FUpdate->SetParam("meur", mother);
    FUpdate->SetParam("resp", guardian);
    FUpdate->SetParam("adr", address);
    FUpdate->SetParam("tel", phone);
    FUpdate->SetParam("mat", nationalId);
    FUpdate->SetParam("id", s.Ideleve);
    FUpdate->ExecSQL();
    // The index follows only once the statement has run, since later records are compared with it.
    s.Father = father;
    s.Mother = mother;
    s.Guardian = guardian;
    s.Address = address;
    s.Phone = phone;
    // Goes through the index rather than the field, so that lookups by number find the student
    // under the new one.
    if (nationalId != s.NationalId)
      FIndex.ChangeNationalId(row, nationalId);
    FUpdated++;
  }

  TStudentIndex& FIndex;
  std::unique_ptr<data::TQuery> FUpdate;
  size_t FUpdated = 0;
  size_t FAlreadyUpdated = 0;
  size_t FNotFound = 0;
  Json FNotFoundList = Json::array();
  Json FMismatchList = Json::array();
  Json FConflictList = Json::array();
};

}  // namespace

Json ImportParents(data::TConnection& connection, const Json& records) {
  TStudentIndex index;
  index.Load(connection);
  TParentsImport import(connection, index);
  // One transaction spans the whole batch; the students were loaded once before it.
  InTransaction(connection, [&] {
    for (const Json& item : records)
      import.Import(item);
  });
  return import.Answer(records.size());
}

}  // namespace varenda::school
