// The student list (whole school, a level or a class; teachers limited to their classes) and
// the student search, plain or spelling-tolerant.

#include <optional>

#include "auth/teacher_accounts.h"
#include "common/json_writer.h"
#include "common/text.h"
#include "data/database.h"
#include "http/answers.h"
#include "http/route_table.h"
#include "school/db/school_catalog.h"
#include "school/records/arabic_search.h"
#include "school/records/class_designation.h"
#include "school/records/record_routes.h"
#include "school/records/student_record.h"

namespace varenda::school {

namespace {

using namespace varenda::http;

// Spliced into each list statement inside its own parentheses, so an OR within the condition
// cannot loosen the class or level filter beside it. The two searches leave it out, and each
// record they return carries is_struck_off instead.
constexpr const char* kEnrolled = kEnrolledCondition;
constexpr const char* kClassNotAllowed = "غير مصرح لك بالاطلاع على هذا القسم";

// Exact text only: "True" counts as false here, whereas the fuzzy parameter in HandleSearch is
// compared through SameText.
bool IsTrueFlag(const std::string& value) {
  return value == "1" || value == "true";
}

// The answer text of the query's student records; a whole school runs to thousands of rows.
TTextBlocks RecordsOf(data::TQuery& query) {
  query.Open();
  TJsonTextWriter records;
  records.BeginArray();
  // Built after Open because it reads the open query's column names, and before the loop so that
  // the names are resolved once instead of for each row.
  const school::TStudentColumns columns(query);
  for (; !query.Eof(); query.Next()) {
    records.BeginObject();
    columns.WriteMembers(query, records);
    records.EndObject();
  }
  records.EndArray();
  query.Close();
  return records.TakeBlocks();
}

// The teacher's own classes, bound one parameter per class code.
TTextBlocks TeacherClassStudents(data::TQuery& query, const auth::TTeacherAccount& account) {
  // Parameter names joined for an IN list: two assigned classes give ":c0, :c1". The list must not
  // come out empty, so HandleStudents answers an account without classes before calling this.
  std::string list;
  for (size_t i = 0; i < account.AssignedClasses.size(); ++i) {
    if (i > 0)
      list += ", ";
    list += ":c" + std::to_string(i);
  }
  query.Close();
  // The same names stand in both IN lists, because an assigned value may be either the classe text
  // stored on the student or a codclasse that tblclasse translates into it. Only the placeholders
  // are concatenated; the values themselves are bound below.
  query.SetSQL("SELECT * FROM tbleleve WHERE (classe IN (" + list +
               ") OR        classe IN (SELECT classe FROM tblclasse WHERE codclasse IN (" + list +
               "))) AND (" + kEnrolled + ") ORDER BY classe, n_groupe, [اللقب], [الاسم]");
  for (size_t i = 0; i < account.AssignedClasses.size(); ++i)
    query.SetParam(":c" + std::to_string(i), account.AssignedClasses[i]);
  return RecordsOf(query);
}

// Reads tblclasse row by row, because the match is decided by TClassRequest in code and not by
// SQL. The first designated row wins, and nothing is returned when no row fits. It replaces the
// statement in the shared query, so a caller must set its own SQL afterwards.
std::optional<std::string> DesignatedClassName(data::TQuery& query, const std::string& classe) {
  const school::TClassRequest request(classe);
  query.Close();
  query.SetSQL("SELECT classe, codclasse FROM tblclasse");
  query.Open();
  std::optional<std::string> found;
  for (; !query.Eof(); query.Next()) {
    const std::string name = query.FieldByName("classe").AsString();
    if (request.IsDesignatedBy(query.FieldByName("codclasse").AsString(), name)) {
      found = name;
      break;
    }
  }
  query.Close();
  return found;
}

// Leaves the query prepared but not open; RecordsOf opens it. For level "1" the parameters are
// "1", "1 %" and "1%". A student is taken when the level fits their own niveau or classe, or when
// their class's row in tblclasse fits by niveau or codclasse.
void PrepareLevelQuery(data::TQuery& query, const std::string& level) {
  query.Close();
  query.SetSQL(std::string("SELECT * FROM tbleleve WHERE (niveau = :n_eq OR        niveau LIKE "
                           ":n_sp OR        niveau "
                           "LIKE :n_pre OR        classe LIKE :n_sp OR        classe LIKE :n_pre "
                           "OR        classe IN "
                           "(SELECT classe FROM tblclasse WHERE niveau = :n_eq OR                  "
                           " niveau LIKE :n_sp "
                           "OR                   niveau LIKE :n_pre OR                   codclasse "
                           "LIKE :n_pre)) AND (") +
               kEnrolled + ") ORDER BY classe, n_groupe, اللقب, الاسم");
  query.SetParam(":n_eq", level);
  query.SetParam(":n_sp", level + " %");
  query.SetParam(":n_pre", level + "%");
}

void PrepareClassQuery(data::TQuery& query, const std::string& classe) {
  // Must run before SetSQL: the look-up uses this same query object and would overwrite the
  // statement.
  const std::optional<std::string> name = DesignatedClassName(query, classe);
  query.Close();
  if (name) {
    query.SetSQL(std::string("SELECT * FROM tbleleve WHERE classe = :c_name AND (") + kEnrolled +
                 ") ORDER BY n_groupe, اللقب, الاسم");
    query.SetParam(":c_name", *name);
    return;
  }
  // No row of tblclasse is designated by the request, so the text is tried directly against the
  // student's classe, whole or as a prefix: "1A" also finds "1A2".
  query.SetSQL(
      std::string("SELECT * FROM tbleleve WHERE (classe = :c_eq OR classe LIKE :c_pre) AND (") +
      kEnrolled + ") ORDER BY n_groupe, اللقب, الاسم");
  query.SetParam(":c_eq", classe);
  query.SetParam(":c_pre", classe + "%");
}

void HandleStudents(TRequestContext& context) {
  data::TQuery& query = *context.Query;
  const bool all = IsTrueFlag(GetQueryParam(context.Request, "all"));
  const std::string classe = GetQueryParam(context.Request, "classe");
  const std::string niveau = GetQueryParam(context.Request, "niveau");

  if (const auth::TTeacherAccount* teacher = context.Caller.Teacher.get()) {
    const auth::TTeacherAccount& account = *teacher;
    // "all" is the whole school for the office; for a teacher, all of their own classes.
    if ((classe.empty() || all) && account.AssignedClasses.empty()) {
      // Answered without touching the database, since no classes would leave TeacherClassStudents
      // with an empty IN list.
      SendJSON(context.Response, Json::array());
      return;
    }
    // A teacher who sends only niveau also ends up here, because classe is empty: the answer is
    // their own classes and the level is not looked at.
    if (classe.empty() || all) {
      SendJSONText(context.Response, TeacherClassStudents(query, account));
      return;
    }
    if (!TeacherMaySeeClass(query, account, classe)) {
      SendError(context.Response, kClassNotAllowed, 403);
      return;
    }
  }

  if (classe.empty() && niveau.empty() && !all) {
    SendError(context.Response, "Missing 'classe' or 'niveau' parameter", 400);
    return;
  }
  if (all) {
    query.Close();
    query.SetSQL(std::string("SELECT * FROM tbleleve WHERE ((") + kEnrolled +
                 ")) ORDER BY classe, n_groupe, [اللقب], [الاسم]");
  } else if (!niveau.empty()) {
    PrepareLevelQuery(query, niveau);
  } else {
    PrepareClassQuery(query, classe);
  }
  SendJSONText(context.Response, RecordsOf(query));
}

// ---- search ----

constexpr const char* kSearchFrom =
    "SELECT tbleleve.*, tblclasse.codclasse FROM tbleleve INNER JOIN tblclasse ON tbleleve.classe "
    "= "
    "tblclasse.classe ";
constexpr const char* kSearchOrder =
    "ORDER BY tblclasse.codclasse, tbleleve.n_groupe, tbleleve.اللقب, tbleleve.الاسم";

// One typed word in the forms the searches need: Text for SQL patterns and raw comparison,
// Normalized for the spelling-tolerant comparison, and Date when the word parses as one.
struct TSearchWord {
  std::string Text;
  std::u32string Normalized;
  // A whole date, as typed ("12/05/2010", "2010-05-12"): the birth date matches it whatever
  // form the database's engine writes dates in (Access compares LIKE on a date column in the
  // regional form, the SQLite form keeps ISO text).
  std::optional<TDateTime> Date;
};

// Doubled spaces produce empty pieces, which are dropped; otherwise PlainSearch would bind "%%"
// for them. A blank q therefore yields no words, which HandleSearch answers with an empty array.
// Since the split is on spaces, a date is recognised only when typed without any.
std::vector<TSearchWord> SearchWords(const std::string& q) {
  std::vector<TSearchWord> words;
  for (const std::string& piece : Split(Trim(q), ' ')) {
    if (!piece.empty())
      words.push_back({piece, school::NormalizeArabicUtf8(piece), ParseTypedDate(piece)});
  }
  return words;
}

// Column positions the search reads on every row, found once per result set.
struct TSearchColumns {
  int FirstName = -1;
  int FamilyName = -1;
  int BirthDate = -1;
  int BirthPlace = -1;
  int ClassCode = -1;  // the joined tblclasse.codclasse, the last of that name
  int Left = -1;
  int LeftDate = -1;

  explicit TSearchColumns(data::TQuery& query) {
    const std::vector<std::string> names = query.FieldNames();
    for (int i = 0; i < static_cast<int>(names.size()); ++i) {
      const std::string& name = names[static_cast<size_t>(i)];
      // Keeps the first column of each name, as the slot is filled only while it is still -1. A
      // column the result set lacks stays at -1, which TextAt reads as empty text.
      auto first = [&](int& slot, const char* wanted) {
        if (slot < 0 && SameText(name, wanted))
          slot = i;
      };
      first(FirstName, "الاسم");
      first(FamilyName, "اللقب");
      first(BirthDate, "date de naissance");
      first(BirthPlace, "lieu de naissance");
      first(Left, "d_sortie2");
      first(LeftDate, "date sortie");
      // Deliberately without the "slot < 0" test. The SELECT lists tbleleve.* before
      // tblclasse.codclasse, so if the student table has a column of that name too, the later,
      // joined one must win.
      if (SameText(name, "codclasse"))
        ClassCode = i;
    }
  }
};

std::string TextAt(data::TQuery& query, int index) {
  return index < 0 ? std::string() : Trim(query.Fields(index).AsString());
}

// Either column is enough: a non-blank d_sortie2 or a non-blank leaving date marks the student as
// gone.
bool IsStruckOff(data::TQuery& query, const TSearchColumns& columns) {
  return !TextAt(query, columns.Left).empty() || !TextAt(query, columns.LeftDate).empty();
}

// One row's texts, normalised once and reused for every word.
struct TFuzzyRow {
  std::string BirthDate;
  std::optional<TDateTime> BirthDay;
  std::string ClassCode;
  std::u32string FirstName;
  std::u32string FamilyName;
  std::u32string BirthPlace;
  std::vector<std::u32string> NameParts;  // family name parts, then first name parts
  // How many entries of NameParts belong to the current row. The vector is not shrunk between
  // rows, so entries from this index on may still hold an earlier student's names and must not be
  // read.
  size_t PartCount = 0;
  std::u32string Scratch;

  // Splits at spaces and hyphens and keeps parts of at least three characters, counted before
  // normalising. "بن علي" adds only "علي": the first part has two characters, the second three.
  void AddParts(const std::string& text) {
    const std::u32string wide = ToU32(text);
    size_t start = 0;
    // Runs one step past the last character so that the end of the text closes the final part just
    // as a separator would.
    for (size_t i = 0; i <= wide.size(); ++i) {
      if (i < wide.size() && wide[i] != U' ' && wide[i] != U'-')
        continue;
      if (i - start >= 3) {
        if (PartCount == NameParts.size())
          NameParts.emplace_back();
        school::NormalizeArabicInto(std::u32string_view(wide).substr(start, i - start),
                                    NameParts[PartCount++]);
      }
      start = i + 1;
    }
  }

  void Load(data::TQuery& query, const TSearchColumns& columns) {
    const std::string first = TextAt(query, columns.FirstName);
    const std::string family = TextAt(query, columns.FamilyName);
    BirthDate = TextAt(query, columns.BirthDate);
    // The same TFuzzyRow is loaded for every student, so without the reset a row with a blank or
    // unreadable birth date would keep the previous student's day.
    BirthDay.reset();
    if (columns.BirthDate >= 0 && !BirthDate.empty()) {
      try {
        // The time of day is dropped because Matches compares the value for equality with the
        // typed date.
        BirthDay = query.Fields(columns.BirthDate).AsDateTime().DatePart();
      } catch (const data::TDbError&) {
        // A birth date typed as free text is matched as text only.
      }
    }
    ClassCode = TextAt(query, columns.ClassCode);
    school::NormalizeArabicInto(ToU32(first), FirstName);
    school::NormalizeArabicInto(ToU32(family), FamilyName);
    school::NormalizeArabicInto(ToU32(TextAt(query, columns.BirthPlace)), BirthPlace);
    PartCount = 0;
    AddParts(family);
    AddParts(first);
  }

  // Goes from exact to loose: the date, then raw substrings of birth date and class code, then
  // normalised substrings of place and names, and last the tolerant comparison with whole names
  // and their parts.
  bool Matches(const TSearchWord& word) const {
    if (word.Date && BirthDay && BirthDay->Value == word.Date->Value)
      return true;
    if (BirthDate.find(word.Text) != std::string::npos ||
        ClassCode.find(word.Text) != std::string::npos)
      return true;
    const std::u32string& w = word.Normalized;
    if (BirthPlace.find(w) != std::u32string::npos || FirstName.find(w) != std::u32string::npos ||
        FamilyName.find(w) != std::u32string::npos)
      return true;
    // Words under three characters stop at the substring tests. AddParts applies the same minimum
    // to the name parts.
    if (w.size() < 3)
      return false;
    if (school::TolerantNameEqual(w, FamilyName) || school::TolerantNameEqual(w, FirstName))
      return true;
    // Lets one typed word match a single part of a compound name, which the comparison with the
    // full name above might miss. The bound is PartCount, not NameParts.size(), because of the
    // leftover entries.
    for (size_t i = 0; i < PartCount; ++i) {
      if (school::TolerantNameEqual(NameParts[i], w))
        return true;
    }
    return false;
  }
};

// One found student: the record and whether the student has left the school.
void WriteFound(data::TQuery& query, const school::TStudentColumns& recordColumns,
                const TSearchColumns& columns, TJsonTextWriter& results) {
  results.BeginObject();
  recordColumns.WriteMembers(query, results);
  results.Key("is_struck_off");
  results.Boolean(IsStruckOff(query, columns));
  results.EndObject();
}

// Reads all joined students and filters them in memory, since the tolerant comparison has no SQL
// counterpart here. The inner join drops students whose classe has no row in tblclasse. Every word
// must match, but each may do so in a different field.
TTextBlocks FuzzySearch(data::TQuery& query, const std::vector<TSearchWord>& words) {
  query.Close();
  query.SetSQL(std::string(kSearchFrom) + kSearchOrder);
  query.Open();
  const school::TStudentColumns recordColumns(query);
  const TSearchColumns columns(query);
  TJsonTextWriter results;
  results.BeginArray();
  // Kept outside the loop so that its strings and name parts reuse their storage from row to row.
  TFuzzyRow row;
  for (; !query.Eof(); query.Next()) {
    row.Load(query, columns);
    bool all = true;
    for (const TSearchWord& word : words) {
      if (!row.Matches(word)) {
        all = false;
        break;
      }
    }
    if (all)
      WriteFound(query, recordColumns, columns, results);
  }
  query.Close();
  results.EndArray();
  return results.TakeBlocks();
}

// Builds one parenthesised OR group per word and joins the groups with AND, so "أحمد 2010" needs
// both words, each in any of the five columns. Only the word's index enters the SQL text; the word
// itself is bound.
TTextBlocks PlainSearch(data::TQuery& query, const std::vector<TSearchWord>& words) {
  std::string conditions;
  for (size_t i = 0; i < words.size(); ++i) {
    const std::string n = std::to_string(i);
    if (i > 0)
      conditions += " AND ";
    conditions += "((tbleleve.الاسم LIKE :t_pre_" + n + ") OR (tbleleve.اللقب LIKE :t_nom_" + n +
                  ") OR (tbleleve.[date de naissance] LIKE :t_dat_" + n +
                  ") OR (tbleleve.[lieu de naissance] LIKE :t_lieu_" + n +
                  ") OR (tblclasse.codclasse LIKE :t_cls_" + n + ")";
    // A half-open day range: 2010-05-12 becomes from 12 May up to but excluding 13 May, which also
    // finds a value stored with a time of day. It stays inside the word's group, so it is one more
    // alternative and not an extra requirement.
    if (words[i].Date)
      conditions += " OR ((tbleleve.[date de naissance] >= :t_d0_" + n +
                    ") AND (tbleleve.[date de naissance] < :t_d1_" + n + "))";
    conditions += ")";
  }
  query.Close();
  query.SetSQL(std::string(kSearchFrom) + "WHERE (" + conditions + ") " + kSearchOrder);
  for (size_t i = 0; i < words.size(); ++i) {
    const std::string n = std::to_string(i);
    const std::string pattern = "%" + words[i].Text + "%";
    for (const char* prefix : {":t_pre_", ":t_nom_", ":t_dat_", ":t_lieu_", ":t_cls_"})
      query.SetParam(prefix + n, pattern);
    // Must follow the same test as the SQL above, as the two date parameters exist in the
    // statement only for words that parsed as dates.
    if (const std::optional<TDateTime>& date = words[i].Date) {
      query.SetParamDate(":t_d0_" + n, *date);
      query.SetParamDate(":t_d1_" + n, date->AddDays(1));
    }
  }
  query.Open();
  const school::TStudentColumns recordColumns(query);
  const TSearchColumns columns(query);
  TJsonTextWriter results;
  results.BeginArray();
  for (; !query.Eof(); query.Next())
    WriteFound(query, recordColumns, columns, results);
  query.Close();
  results.EndArray();
  return results.TakeBlocks();
}

void HandleSearch(TRequestContext& context) {
  const std::vector<TSearchWord> words = SearchWords(GetQueryParam(context.Request, "q"));
  if (words.empty()) {
    SendJSON(context.Response, Json::array());
    return;
  }
  const std::string fuzzy = GetQueryParam(context.Request, "fuzzy");
  const bool isFuzzy = fuzzy == "1" || SameText(fuzzy, "true");
  SendJSONText(context.Response,
               isFuzzy ? FuzzySearch(*context.Query, words) : PlainSearch(*context.Query, words));
}

}  // namespace

// The services argument is unnamed because both handlers work from the request context alone.
void AddStudentRoutes(TRouteTable& table, const TRecordServices&) {
  table.Add({TMethod::Get, {"/api/students"}, TGetKind::DbBranch, TGate::TeacherScoped(), true,
             HandleStudents});
  table.Add({TMethod::Get, {"/api/students/search"}, TGetKind::DbBranch, TGate::Auth(), true,
             HandleSearch});
}

}  // namespace varenda::school
