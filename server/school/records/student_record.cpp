/*
 * Turns a row of a student query into a JSON record with fixed member names, although the column
 * names differ between databases. A table of record keys lists the possible columns for each
 * member; the TStudentColumns constructor matches them once against an open query and keeps the
 * column indexes. Build and WriteMembers then read the current row through those indexes, one
 * making a Json object and the other writing text directly. Both use the same readers for text,
 * numbers and dates, so a change there affects both outputs.
 */
#include "school/records/student_record.h"

#include <string>

#include "common/datetime.h"
#include "common/text.h"
#include "data/database.h"

namespace varenda::school {

namespace {

using TKind = TStudentColumns::TKind;

struct TRecordKey {
  const char* Name;
  TKind Kind;
  // In order of preference: a row's value comes from the earliest candidate whose column exists
  // and yields one.
  std::vector<const char*> Candidates;
};

// The order of entries is the order in which WriteMembers writes them. One column may serve two
// members: id is the last choice for ideleve and the first for matricule.
const std::vector<TRecordKey>& RecordKeys() {
  static const std::vector<TRecordKey> keys = {
      {"ideleve", TKind::Number, {"ideleve", "id_eleve", "id"}},
      {"prenom", TKind::Text, {"الاسم", "prenom", "name"}},
      {"nom", TKind::Text, {"اللقب", "nom"}},
      {"sex", TKind::Text, {"sex", "sexe", "الجنس"}},
      {"birth_date", TKind::Date, {"date de naissance", "birth_date", "date_naiss", "datenaiss"}},
      {"birth_place",
       TKind::Text,
       {"lieu de naissance", "birth_place", "lieunaiss", "lieu_naiss", "مكان الازدياد"}},
      {"redoublant", TKind::Text, {"redoublant", "معيد"}},
      {"yatim", TKind::Text, {"yatim", "يتيم"}},
      {"needy", TKind::Text, {"fakir", "needy", "فقير"}},
      {"group", TKind::Number, {"n_groupe", "group", "groupe", "فوج"}},
      {"habitation", TKind::Text, {"habitation", "الصفة", "صفة"}},
      {"classe", TKind::Text, {"classe", "codclasse", "codeclasse", "القسم"}},
      {"niveau", TKind::Text, {"niveau", "المستوى"}},
      {"filiere", TKind::Text, {"filiere", "الشعبة"}},
      {"matricule",
       TKind::Text,
       {"id", "matricule", "n_inscri", "num_inscri", "code_eleve", "رقم التسجيل", "رقم القيد"}},
      {"prenom_pere",
       TKind::Text,
       {"peur", "prenom_pere", "pere", "nom_pere", "اسم الأب", "اسم الاب"}},
      {"prof_pere",
       TKind::Text,
       {"fonpeur", "prof_pere", "travail_pere", "profession_pere", "مهنة الأب", "مهنة الاب"}},
      {"nom_mere",
       TKind::Text,
       {"meur", "nom_mere", "mere", "prenom_mere", "اسم الأم", "اسم الام", "لقب واسم الأم"}},
      {"prof_mere",
       TKind::Text,
       {"fonmeur", "prof_mere", "travail_mere", "profession_mere", "مهنة الأم", "مهنة الام"}},
      {"responsable", TKind::Text, {"responsable", "tuteur", "الولي"}},
      {"adresse", TKind::Text, {"adresse", "address", "habitation_addr", "العنوان"}},
      {"tel", TKind::Text, {"tel", "telephone", "phone", "هاتف"}},
      {"talag", TKind::Text, {"talag", "divorce", "انفصال"}},
      {"refsport", TKind::Text, {"refsport", "sport", "تربية بدنية"}},
      {"malade", TKind::Text, {"malade", "مرض"}},
      {"type_malade", TKind::Text, {"type_malade", "maladie", "مرض مزمن"}},
      {"handicap", TKind::Text, {"handicap", "معوق"}},
      {"type_handicap", TKind::Text, {"type_handicap", "nature_handicap", "نوع الإعاقة"}},
      {"ecole_origine", TKind::Text, {"ecole_origine", "etab_origine", "المؤسسة السابقة"}},
      {"eleve_entre", TKind::Text, {"eleve_entre", "وافد جديد", "وافد"}},
      {"groupage", TKind::Text, {"groupage", "فصيلة الدم", "زمرة الدم"}},
      {"id_national", TKind::Text, {"id_national", "رقم التعريف الوطني", "num_national"}},
      {"iben_kita", TKind::Text, {"iben_kita", "fils_secteur", "ابن قطاع"}},
      {"date_entre",
       TKind::Date,
       {"date entre", "[date entre]", "date_entre", "d_entre", "تاريخ الدخول"}},
      {"d_sortie2", TKind::Date, {"d_sortie2", "date sortie", "date_sortie", "d_sortie"}},
  };
  return keys;
}

// Column names differ between program versions only in spacing, brackets and separators.
std::string NormalizeColumnName(std::string_view name) {
  // Both "[Date Entre]" and "date_entre" become "dateentre". Letters outside A to Z, Arabic
  // included, keep their bytes unchanged.
  std::string out;
  out.reserve(name.size());
  for (char c : name) {
    if (c == ' ' || c == '(' || c == ')' || c == '-' || c == '[' || c == ']' || c == '_')
      continue;
    out.push_back(c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c);
  }
  return out;
}

int FindExact(const std::vector<std::string>& names, std::string_view candidate) {
  for (size_t i = 0; i < names.size(); ++i) {
    if (SameText(names[i], candidate))
      return static_cast<int>(i);
  }
  return -1;
}

// Expects the names to be normalized already and normalizes just the candidate. Positions must
// match those of the original names, since the result is used as a field index.
int FindNormalized(const std::vector<std::string>& normalizedNames, std::string_view candidate) {
  const std::string wanted = NormalizeColumnName(candidate);
  for (size_t i = 0; i < normalizedNames.size(); ++i) {
    if (normalizedNames[i] == wanted)
      return static_cast<int>(i);
  }
  return -1;
}

// The first non-blank candidate, trimmed; valid until the row moves or `buffer` changes.
std::string_view TextOf(data::TQuery& query, const std::vector<int>& columns,
                        std::string& buffer) {
  for (int index : columns) {
    data::TField& field = query.Fields(index);
    if (field.IsNull())
      continue;
    const std::string_view text = TrimView(field.AsStringView(buffer));
    if (!text.empty())
      return text;
  }
  return {};
}

// The first column that is not null decides, even when its text is no number; later candidates are
// tried after nulls only.
long long NumberOf(data::TQuery& query, const std::vector<int>& columns) {
  for (int index : columns) {
    data::TField& field = query.Fields(index);
    if (field.IsNull())
      continue;
    try {
      return field.AsInteger();
    } catch (const data::TDbError&) {
      // A text that is not a number: the record shows 0 rather than failing the whole list.
      return 0;
    }
  }
  return 0;
}

// A null, a zero date or blank text moves on to the next candidate, and an empty string is
// returned when none is left.
std::string DateOf(data::TQuery& query, const std::vector<int>& columns) {
  for (int index : columns) {
    data::TField& field = query.Fields(index);
    if (field.IsNull())
      continue;
    std::string text;
    try {
      const TDateTime value = field.AsDateTime();
      // A value of zero or below leaves text empty. For the rest the time of day is dropped before
      // formatting.
      if (value.Value > 0)
        text = FormatDate(value.DatePart());
    } catch (const data::TDbError&) {
      // A date the engine cannot convert is shown as typed.
      text = Trim(field.AsString());
    }
    if (!text.empty())
      return text;
  }
  return {};
}

}  // namespace

// Needs a query whose field names are already known. The indexes hold for that result set; a query
// with other columns needs a new object.
TStudentColumns::TStudentColumns(data::TQuery& query) {
  const std::vector<std::string> names = query.FieldNames();
  std::vector<std::string> normalizedNames;
  normalizedNames.reserve(names.size());
  for (const std::string& name : names)
    normalizedNames.push_back(NormalizeColumnName(name));

  FKeys.reserve(RecordKeys().size());
  for (const TRecordKey& recordKey : RecordKeys()) {
    // A key is kept even when no column matches, so the record still has the member, as an empty
    // string or 0.
    TKey key{recordKey.Name, recordKey.Kind, {}, TJsonName(recordKey.Name)};
    for (const char* candidate : recordKey.Candidates) {
      int index = FindExact(names, candidate);
      // The looser match is for dates alone: a column named Date_de_Naissance is found through
      // "date de naissance". Text and number keys need FindExact to succeed.
      if (index < 0 && recordKey.Kind == TKind::Date)
        index = FindNormalized(normalizedNames, candidate);
      if (index >= 0)
        key.Columns.push_back(index);
    }
    FKeys.push_back(std::move(key));
  }
}

Json TStudentColumns::Build(data::TQuery& query) const {
  Json record = Json::object();
  std::string buffer;
  for (const TKey& key : FKeys) {
    switch (key.Kind) {
      case TKind::Text:
        // The view may point into buffer, which the next text key reuses, so the record takes its
        // own copy.
        record[key.Name] = std::string(TextOf(query, key.Columns, buffer));
        break;
      case TKind::Number:
        record[key.Name] = NumberOf(query, key.Columns);
        break;
      case TKind::Date:
        record[key.Name] = DateOf(query, key.Columns);
        break;
    }
  }
  return record;
}

// Writes keys and values without opening or closing an object; the caller does that and can add
// members of its own around these.
void TStudentColumns::WriteMembers(data::TQuery& query, TJsonTextWriter& writer) const {
  std::string buffer;
  for (const TKey& key : FKeys) {
    writer.Key(key.WrittenName);
    switch (key.Kind) {
      case TKind::Text:
        writer.String(TextOf(query, key.Columns, buffer));
        break;
      case TKind::Number:
        writer.Integer(NumberOf(query, key.Columns));
        break;
      case TKind::Date:
        writer.String(DateOf(query, key.Columns));
        break;
    }
  }
}

// Matches the columns again on each call, which suits a single record. For a list, build one
// TStudentColumns and use it for each row.
Json BuildStudentRecord(data::TQuery& query) {
  return TStudentColumns(query).Build(query);
}

}  // namespace varenda::school
