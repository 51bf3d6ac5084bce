/*
 * Gives the importers their common steps: reading values out of JSON, bringing dates to one form,
 * cutting texts to a column's width and searching tbleleve rows in memory. TStudentIndex::Load has
 * to run before any search. The searches return positions in the row list, which BornOn and
 * InClass then narrow. Both look-up maps store such positions too, so rows must not be added,
 * removed or reordered after loading.
 */
#include "school/imports/platform_records.h"

#include <algorithm>

#include "common/datetime.h"
#include "common/text.h"

namespace varenda::school {

// The result points into body, which must outlive it. A key holding anything but an array is
// passed over, so {"items": null, "data": []} gives the empty data array.
const Json* RecordArray(const Json& body, std::initializer_list<const char*> keys) {
  if (body.is_array())
    return &body;
  if (!body.is_object())
    return nullptr;
  for (const char* key : keys) {
    const auto found = body.find(key);
    if (found != body.end() && found->is_array())
      return &*found;
  }
  return nullptr;
}

std::string RecordText(const Json& record, std::string_view key) {
  if (!record.is_object())
    return {};
  const auto found = record.find(std::string(key));
  if (found == record.end())
    return {};
  if (found->is_string())
    return Trim(found->get_ref<const std::string&>());
  if (found->is_number_integer())
    return std::to_string(found->get<long long>());
  // Written as JSON writes them: 12.5 as "12.5", true as "true". Arrays and objects fall through
  // to empty text.
  if (found->is_number() || found->is_boolean())
    return found->dump();
  return {};
}

namespace {

std::optional<int> Number(std::string_view part) {
  const std::optional<long long> value = ParseInteger(Trim(part));
  // The bound keeps the narrowing to int exact and a year within the four digits IsoDate lays out.
  if (!value || *value < 0 || *value > 9999)
    return std::nullopt;
  return static_cast<int>(*value);
}

std::string IsoDate(int year, int month, int day) {
  char text[16];
  std::snprintf(text, sizeof text, "%.4d-%.2d-%.2d", year, month, day);
  return text;
}

}  // namespace

std::string NormalizePlatformDate(std::string_view text) {
  const std::string trimmed = Trim(text);
  if (trimmed.find('/') == std::string::npos)
    return trimmed;
  const std::vector<std::string> parts = Split(trimmed, '/');
  if (parts.size() != 3)
    return trimmed;
  const std::optional<int> a = Number(parts[0]);
  const std::optional<int> b = Number(parts[1]);
  const std::optional<int> c = Number(parts[2]);
  if (!a || !b || !c)
    return trimmed;
  // The part with four characters is the year. "3/9/2012" and "2012/9/3" both become "2012-09-03";
  // "03/09/12" has no such part and "31/02/2012" is no real day, so both come back as they were.
  if (Trim(parts[2]).size() == 4 && IsValidDate(*c, *b, *a))
    return IsoDate(*c, *b, *a);
  if (Trim(parts[0]).size() == 4 && IsValidDate(*a, *b, *c))
    return IsoDate(*a, *b, *c);
  return trimmed;
}

std::string FitColumn(std::string_view text, size_t columnChars) {
  return Utf8Substr(text, 0, columnChars);
}

std::string BatchFailure(const std::exception& error) {
  // The message states that nothing of the batch was written, so it fits only work run through
  // InTransaction.
  return std::string("فشل تحديث قاعدة البيانات: ") + error.what() + " — لم يُكتب شيء من هذه الدفعة.";
}

std::string TStudentIndex::NameKey(std::string_view nom, std::string_view prenom) {
  // The separator keeps ("ab", "c") and ("a", "bc") from sharing a key.
  return ToLowerAscii(Trim(nom)) + '\x1f' + ToLowerAscii(Trim(prenom));
}

void TStudentIndex::Load(data::TConnection& connection) {
  FRows.clear();
  FByNationalId.clear();
  FByName.clear();
  const std::unique_ptr<data::TQuery> query = connection.CreateQuery();
  query->SetSQL(
      "SELECT ideleve, [id_national], [اللقب], [الاسم], sex, [date de naissance], classe, "
      "redoublant, [peur], [meur], [responsable], [adresse], [tel] FROM tbleleve");
  query->Open();
  std::string buffer;
  // The column numbers follow the order of the SELECT list, so change both together. One buffer
  // serves every field, which works because Trim returns a string of its own.
  const auto text = [&](int column) { return Trim(query->Fields(column).AsStringView(buffer)); };
  for (; !query->Eof(); query->Next()) {
    TStudentRow row;
    row.Ideleve = query->Fields(0).AsInteger();
    row.NationalId = text(1);
    row.Nom = text(2);
    row.Prenom = text(3);
    row.Sex = text(4);
    // Drops a time of day: "2012-09-03 00:00:00" becomes "2012-09-03", the form BornOn compares.
    row.BirthDate = text(5).substr(0, 10);
    row.Classe = text(6);
    row.Redoublant = text(7);
    row.Father = text(8);
    row.Mother = text(9);
    row.Guardian = text(10);
    row.Address = text(11);
    row.Phone = text(12);
    FRows.push_back(std::move(row));
  }
  for (size_t i = 0; i < FRows.size(); ++i) {
    // Students without a number stay out of this map, or they would all be filed under the empty
    // text.
    if (!FRows[i].NationalId.empty())
      FByNationalId.emplace(FRows[i].NationalId, i);
    FByName.emplace(NameKey(FRows[i].Nom, FRows[i].Prenom), i);
  }
}

std::vector<size_t> TStudentIndex::ByNationalId(std::string_view nationalId) const {
  std::vector<size_t> rows;
  const std::string key = Trim(nationalId);
  if (key.empty())
    return rows;
  const auto [first, last] = FByNationalId.equal_range(key);
  for (auto it = first; it != last; ++it)
    rows.push_back(it->second);
  std::sort(rows.begin(), rows.end());
  return rows;
}

std::vector<size_t> TStudentIndex::ByName(std::string_view nom, std::string_view prenom) const {
  std::vector<size_t> rows;
  // When nom and prenom are equal both keys are the same and every row is found twice; the sort
  // and unique below remove the repeats.
  for (const std::string& key : {NameKey(nom, prenom), NameKey(prenom, nom)}) {
    const auto [first, last] = FByName.equal_range(key);
    for (auto it = first; it != last; ++it)
      rows.push_back(it->second);
  }
  std::sort(rows.begin(), rows.end());
  rows.erase(std::unique(rows.begin(), rows.end()), rows.end());
  return rows;
}

void TStudentIndex::ChangeNationalId(size_t row, const std::string& nationalId) {
  TStudentRow& student = FRows.at(row);
  // Looked up under the old number, so this must come before the assignment below. Several rows
  // may share that number, and only this row's entry goes.
  const auto [first, last] = FByNationalId.equal_range(student.NationalId);
  for (auto it = first; it != last; ++it) {
    if (it->second == row) {
      FByNationalId.erase(it);
      break;
    }
  }
  student.NationalId = Trim(nationalId);
  if (!student.NationalId.empty())
    FByNationalId.emplace(student.NationalId, row);
}

std::vector<size_t> BornOn(const TStudentIndex& index, const std::vector<size_t>& rows,
                           const std::string& birthDate) {
  // No date means no filter. With a date, a row whose own birth date is empty is dropped.
  if (birthDate.empty())
    return rows;
  std::vector<size_t> born;
  for (size_t row : rows) {
    if (index.Rows()[row].BirthDate == birthDate)
      born.push_back(row);
  }
  return born;
}

std::vector<size_t> InClass(const TStudentIndex& index, const std::vector<size_t>& rows,
                            const std::string& classe) {
  std::vector<size_t> kept;
  // Unlike BornOn, a missing class selects nothing: it cannot tell candidates apart.
  if (classe.empty())
    return kept;
  for (size_t row : rows) {
    const std::string& own = index.Rows()[row].Classe;
    if (Contains(own, classe) || (!own.empty() && Contains(classe, own)))
      kept.push_back(row);
  }
  return kept;
}

}  // namespace varenda::school
