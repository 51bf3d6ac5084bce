/*
 * Merges the teachers of an already parsed staff export into the teacher table. MergeTeachers
 * first loads the existing rows into memory, then turns each JSON object into a TPlatformTeacher,
 * looks for its row and updates that row or inserts a new one. The in-memory list follows each
 * successful write, so a later element of the same export can match a row written earlier in the
 * run. Names are compared through NameKey and subjects after CollapseSpaces, on both sides.
 * Locating the export file is a separate step that the merge does not call.
 */
#include "school/records/teacher_import.h"

#include <vector>

#include "common/files.h"
#include "common/text.h"
#include "data/database.h"
#include "school/db/record_fields.h"
#include "school/db/school_catalog.h"
#include "school/db/teacher_rows.h"

namespace varenda::school {
namespace {

// Counted in characters, not bytes: an Arabic letter takes two bytes in UTF-8, so a byte limit
// would halve the room.
constexpr size_t kImportTextLimit = 50;

// One row of the teacher table as FindMatch sees it. Key is NameKey of family name followed by
// first name, computed once on loading. MergeTeachers fills this struct by position, so the field
// order matters.
struct TExistTeach {
  long long Number = 0;
  std::string Nom;
  std::string Prenom;
  std::string Subject;
  std::string Code;
  std::string Key;
};

// An export element after trimming and fallbacks. The three dates stay as typed text until
// DateColumns parses them.
struct TPlatformTeacher {
  std::string Nom;
  std::string Prenom;
  std::string Code;
  std::string BirthPlace;
  std::string Sex;
  std::string Subject;
  std::string Diploma;
  std::string Grade;
  std::string Situation;
  std::string Echelon;
  std::string Phone;
  std::string BirthDate;
  std::string InstallationDate;
  std::string RecruitmentDate;
};

// A missing key and a JSON null both read as empty text, so the fallbacks below need only test for
// empty.
std::string Member(const Json& object, const char* key) {
  const auto it = object.find(key);
  if (it == object.end() || it->is_null())
    return {};
  return Trim(JsonTextForm(*it));
}

std::string CutText(const std::string& text) {
  return CutChars(text, kImportTextLimit);
}

std::string BirthPlaceOf(const Json& object) {
  std::string place = Member(object, "lieu_naissance");
  if (place.empty() || Contains(place, "ولاية الميلاد")) {
    // The label with its colon is removed first; the other order would leave the colon behind.
    // "ولاية الميلاد: وهران" becomes "وهران", and a bare label becomes empty, which leads to
    // wilaya_naissance.
    place = Trim(ReplaceAll(ReplaceAll(place, "ولاية الميلاد:", ""), "ولاية الميلاد", ""));
    if (place.empty())
      place = Member(object, "wilaya_naissance");
  }
  return place;
}

// An explicit gender wins. Otherwise the code's first digits decide: "11" or a leading "2" gives
// أنثى, while "10", any other start or a code shorter than two bytes gives ذكر.
std::string SexOf(const Json& object, const std::string& code) {
  std::string sex = Member(object, "gender");
  if (!sex.empty())
    return sex;
  if (code.size() < 2 || StartsWith(code, "10"))
    return "ذكر";
  if (StartsWith(code, "11") || StartsWith(code, "2"))
    return "أنثى";
  return "ذكر";
}

// Takes the last entry of the diplomes array, adding the speciality in brackets unless it is blank
// or "لاشيء". If that yields nothing, the text after the last bar of diplomes_str is used: "A|B"
// gives "B".
std::string DiplomaOf(const Json& object) {
  std::string diploma;
  const auto list = object.find("diplomes");
  if (list != object.end() && list->is_array() && !list->empty() && list->back().is_object()) {
    const Json& last = list->back();
    const std::string title = Member(last, "mouahil");
    const std::string speciality = Member(last, "spec");
    diploma =
        !speciality.empty() && speciality != "لاشيء" ? title + " (" + speciality + ")" : title;
  }
  if (diploma.empty()) {
    const std::string all = Member(object, "diplomes_str");
    const size_t bar = all.rfind('|');
    diploma = Trim(bar == std::string::npos ? all : all.substr(bar + 1));
  }
  return CutText(diploma);
}

TPlatformTeacher ReadPlatformTeacher(const Json& object) {
  TPlatformTeacher t;
  t.Nom = CutText(Member(object, "nom_ar"));
  t.Prenom = CutText(Member(object, "prenom_ar"));
  t.Code = CutText(Member(object, "matricule"));
  t.BirthPlace = CutText(BirthPlaceOf(object));
  // Needs t.Code, so the code has to be read before this line.
  t.Sex = CutText(SexOf(object, t.Code));
  t.Subject = CutText(CollapseSpaces(Member(object, "matiere")));
  t.Diploma = DiplomaOf(object);
  t.Grade = CutText(Member(object, "grade"));
  t.Situation = CutText(Member(object, "situation_administrative"));
  t.Echelon = CutText(Member(object, "echelon"));
  t.Phone = Member(object, "mobile");
  if (t.Phone.empty())
    t.Phone = Member(object, "telephone");
  t.Phone = CutText(t.Phone);
  t.BirthDate = Member(object, "date_naissance");
  t.RecruitmentDate = Member(object, "date_recrutement");
  t.InstallationDate = Member(object, "date_installation_etablissement");
  if (t.InstallationDate.empty())
    t.InstallationDate = Member(object, "date_installation_grade");
  return t;
}

std::vector<TExistTeach> LoadExisting(data::TQuery& q, const TSchoolCatalog& catalog) {
  std::vector<TExistTeach> list;
  q.SetSQL("SELECT " + catalog.TeacherIdColumn() + ", [اللقب], [الاسم], [المادة], [رمز الموظف] FROM " +
           catalog.TeacherTable());
  if (!q.TryOpen())
    return list;
  for (; !q.Eof(); q.Next()) {
    TExistTeach t;
    // The id is selected first and read by position, because its column name comes from the
    // catalog and may differ.
    t.Number = q.Fields(0).IsNull() ? 0 : q.Fields(0).AsInteger();
    t.Nom = FieldText(q, "اللقب");
    t.Prenom = FieldText(q, "الاسم");
    t.Subject = CollapseSpaces(FieldText(q, "المادة"));
    t.Code = FieldText(q, "رمز الموظف");
    t.Key = NameKey(t.Nom + t.Prenom);
    list.push_back(std::move(t));
  }
  q.Close();
  return list;
}

// Three passes over the whole list, strongest evidence first: employee code, full name, then
// family name with subject. A weaker match is tried only when no row passes the stronger one. The
// pointer refers into the list and is valid only until the list grows.
TExistTeach* FindMatch(std::vector<TExistTeach>& list, const TPlatformTeacher& t) {
  if (!t.Code.empty())
    for (TExistTeach& e : list)
      if (e.Code == t.Code)
        return &e;
  if (!t.Nom.empty() || !t.Prenom.empty()) {
    // Both orders are tried, so a row whose family and first names were typed into each other's
    // columns is still found.
    const std::string familyFirst = NameKey(t.Nom + t.Prenom);
    const std::string firstFamily = NameKey(t.Prenom + t.Nom);
    for (TExistTeach& e : list)
      if (e.Key == familyFirst || e.Key == firstFamily || NameKey(e.Prenom + e.Nom) == familyFirst)
        return &e;
  }
  if (!t.Nom.empty() && !t.Subject.empty()) {
    const std::string family = NameKey(t.Nom);
    for (TExistTeach& e : list)
      if (NameKey(e.Nom) == family && e.Subject == t.Subject)
        return &e;
  }
  return nullptr;
}

// Runs the write; false with the engine's message when it fails.
template <typename TWrite>
bool Attempt(TWrite write, std::string& error) {
  try {
    write();
    return true;
  } catch (const std::exception& e) {
    error = e.what();
    return false;
  }
}

// Shared by inserts and updates. All three columns are returned in either case, even when a date
// is blank or does not parse.
std::vector<TColumnValue> DateColumns(const TPlatformTeacher& t) {
  return {DateBinding("تاريخ الميلاد", ParseTypedDate(t.BirthDate)),
          DateBinding("تاريخ التنصيب", ParseTypedDate(t.InstallationDate)),
          DateBinding("تاريخ التوظيف", ParseTypedDate(t.RecruitmentDate))};
}

std::vector<TColumnValue> InsertColumns(const TPlatformTeacher& t) {
  std::vector<TColumnValue> columns = {
      TextBinding("اللقب", t.Nom),          TextBinding("الاسم", t.Prenom),
      TextBinding("المادة", t.Subject),      TextBinding("المهنة", t.Grade),
      TextBinding("رمز الموظف", t.Code),     TextBinding("مكان الميلاد", t.BirthPlace),
      TextBinding("الجنس", t.Sex),           TextBinding("صفة التعيين", t.Situation),
      TextBinding("الصفة", "أصيل"),          TextBinding("الدرجة", t.Echelon),
      TextBinding("رقم الهاتف", t.Phone),    TextBinding("الشهادة", t.Diploma),
      TextBinding("الحالة", "مستمر")};
  for (TColumnValue& date : DateColumns(t))
    columns.push_back(std::move(date));
  return columns;
}

// An update keeps what the school typed where the export has nothing.
std::vector<TColumnValue> UpdateColumns(const TPlatformTeacher& t) {
  // These columns are bound on every update; those passed to addIfGiven below are left out of the
  // statement when the export has no text for them.
  std::vector<TColumnValue> columns = {
      TextBinding("رمز الموظف", t.Code),   TextBinding("المهنة", t.Grade),
      TextBinding("صفة التعيين", t.Situation), TextBinding("الصفة", "أصيل"),
      TextBinding("الدرجة", t.Echelon),    TextBinding("مكان الميلاد", t.BirthPlace),
      TextBinding("الجنس", t.Sex),         TextBinding("الحالة", "مستمر")};
  for (TColumnValue& date : DateColumns(t))
    columns.push_back(std::move(date));
  const auto addIfGiven = [&](const char* column, const std::string& value) {
    if (!value.empty())
      columns.push_back(TextBinding(column, value));
  };
  addIfGiven("رقم الهاتف", t.Phone);
  addIfGiven("الشهادة", t.Diploma);
  addIfGiven("المادة", t.Subject);
  addIfGiven("اللقب", t.Nom);
  addIfGiven("الاسم", t.Prenom);
  return columns;
}

}  // namespace

// Since blanks are dropped, callers can join the two names without a separator: "بن علي" and
// "أحمد" give "بنعلياحمد".
std::string NameKey(std::string_view text) {
  std::u32string out;
  for (char32_t c : ToU32(text)) {
    if (c <= U' ')
      continue;
    if (c == U'آ' || c == U'أ' || c == U'إ')
      c = U'ا';
    else if (c == U'ة')
      c = U'ه';
    else if (c == U'ى')
      c = U'ي';
    out.push_back(c);
  }
  return FromU32(out);
}

// A space is only remembered, then written once before the next other character: "a   b" becomes
// "a b". Tabs inside the text are kept as they are.
std::string CollapseSpaces(std::string_view text) {
  std::string out;
  bool space = false;
  for (char c : Trim(text)) {
    if (c == ' ') {
      space = true;
      continue;
    }
    if (space)
      out.push_back(' ');
    space = false;
    out.push_back(c);
  }
  return out;
}

// Works on decoded characters so that the cut cannot fall inside a multi-byte one.
std::string CutChars(std::string_view text, size_t count) {
  const std::u32string chars = ToU32(text);
  if (chars.size() <= count)
    return std::string(text);
  return FromU32(std::u32string_view(chars).substr(0, count));
}

std::optional<std::filesystem::path> FindTeachersDataFile(const std::filesystem::path& dataDir) {
  std::vector<std::filesystem::path> candidates = {dataDir / "teachers_data.json"};
#ifdef _WIN32
  candidates.push_back(PathFromUtf8("D:\\Varenda\\CoreServer\\teachers_data.json"));
#endif
  candidates.push_back(std::filesystem::current_path() / "teachers_data.json");
  for (const std::filesystem::path& path : candidates)
    if (FileExists(path))
      return path;
  return std::nullopt;
}

Json MergeTeachers(data::TQuery& query, const TSchoolCatalog& catalog, const Json& teachers) {
  std::vector<TExistTeach> existing = LoadExisting(query, catalog);
  // Uses the same query as LoadExisting, which is possible because that function has copied the
  // rows out and closed it.
  TTeacherRows rows(query, catalog);
  int updated = 0, inserted = 0, errors = 0;
  Json details = Json::array();
  for (const Json& object : teachers) {
    Json detail;
    if (!object.is_object()) {
      // A number or a text in the list is no teacher: writing it would add a blank row.
      detail["action"] = "error";
      detail["error"] = kNotATeacher;
      ++errors;
      details.push_back(std::move(detail));
      continue;
    }
    const TPlatformTeacher t = ReadPlatformTeacher(object);
    detail["name"] = t.Nom + " " + t.Prenom;
    detail["subject"] = t.Subject;
    detail["matricule"] = t.Code;
    std::string error;
    if (TExistTeach* match = FindMatch(existing, t)) {
      if (Attempt([&] { rows.Update(match->Number, UpdateColumns(t)); }, error)) {
        // Done only after the write succeeded, so the list does not claim values the table
        // refused.
        match->Code = t.Code;
        if (!t.Subject.empty())
          match->Subject = t.Subject;
        detail["action"] = "updated";
        detail["id"] = match->Number;
        ++updated;
      }
    } else {
      long long number = 0;
      if (Attempt([&] { number = rows.Insert(InsertColumns(t)); }, error)) {
        // Lets a repeated teacher later in the export update this row instead of being inserted
        // twice. Growing the list invalidates pointers from FindMatch, but this branch runs only
        // when there was no match.
        existing.push_back({number, t.Nom, t.Prenom, t.Subject, t.Code, NameKey(t.Nom + t.Prenom)});
        detail["action"] = "inserted";
        detail["id"] = number;
        ++inserted;
      }
    }
    if (!error.empty()) {
      detail["action"] = "error";
      detail["error"] = error;
      ++errors;
    }
    details.push_back(std::move(detail));
  }
  Json answer;
  // Counts all elements, including those reported as errors.
  answer["total"] = teachers.size();
  answer["updated"] = updated;
  answer["inserted"] = inserted;
  answer["errors"] = errors;
  answer["details"] = std::move(details);
  return answer;
}

}  // namespace varenda::school
