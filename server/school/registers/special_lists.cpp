// The special lists the advisor prints: one statement per list, or the twin and similar-name
// scans over every enrolled student.

#include <optional>

#include "common/text.h"
#include "data/database.h"
#include "health/medical_store.h"
#include "http/answers.h"
#include "http/route_table.h"
#include "school/db/record_fields.h"
#include "school/db/school_catalog.h"
#include "school/registers/name_scans.h"
#include "school/registers/register_routes.h"
#include "school/registers/scan_reader.h"

namespace varenda::school {
namespace {

using http::GetQueryParam;
using http::SendError;
using http::TRequestContext;

// Picks the leaving date: d_sortie2 if set, otherwise [date sortie]. The lists use it as their
// remark and so set RemarkIsDate.
constexpr const char* kLeavingDate = "IIf(d_sortie2 IS NOT NULL, d_sortie2, [date sortie])";
// Asks for at least one of the two dates kLeavingDate chooses from. A list that omits it, such as
// status_changed, can have an empty remark.
constexpr const char* kLeft = "(d_sortie2 IS NOT NULL OR [date sortie] IS NOT NULL)";

// What a list selects beyond the common columns and how it reads its remark.
struct TListDef {
  // A list may answer to several names; repeaters_half_boarders and half_boarders_repeaters give
  // the same rows.
  std::vector<const char*> Filters;
  // Goes into the WHERE clause as it stands, and ListSql may append AND after it, so an OR at its
  // top level needs its own parentheses.
  std::string Condition;
  // An SQL expression, not a text to show. The default is an empty SQL string, which keeps the
  // remark column in place so that tel does not move.
  std::string Remark = "''";
  bool RemarkIsDate = false;
  bool WithTel = false;
  bool Leavers = false;  // the students who left: no enrolled condition
};

// Built at the first call and kept until the program ends, which is why FindList may return
// pointers into it.
const std::vector<TListDef>& ListDefs() {
  static const std::vector<TListDef> defs = {
      // The orphan rule of the statistics: schools write "لا" (or "non", "0"…) for the others.
      {{"yatim"},
       "Not IsNull(yatim) AND yatim <> '' AND yatim <> 'لا' AND yatim <> 'non' AND yatim <> '0' AND "
       "yatim <> 'غير يتيم' AND yatim <> 'لا يوجد'",
       "yatim"},
      {{"needy"}, "fakir = 'نعم'"},
      {{"chronic"}, "malade = 'نعم'", "type_malade", false, true},
      {{"exempt"}, "refsport = 1"},
      {{"sector"}, "iben_kita = 'نعم'"},
      {{"divorced"}, "talag = 'نعم'"},
      {{"incoming"}, "eleve_entre = True", "[date entre]", true},
      {{"dropouts"},
       std::string("(type_sortie = 'إنقطاع' OR type_sortie = 'انقطاع') AND ") + kLeft,
       kLeavingDate, true, false, true},
      {{"transferred"},
       std::string("(type_sortie = 'تحويل') AND (eleve_entre = False OR eleve_entre IS NULL) AND ") +
           kLeft,
       kLeavingDate, true, false, true},
      {{"status_changed"}, "type_sortie = 'تغيير الصفة'", kLeavingDate, true, false, true},
      {{"mamnouh"}, "mamnouh = 'نعم'", "mamnouh"},
      {{"mousahim"}, "mamnouh = 'مساهم'", "mamnouh"},
      {{"repeaters"}, "redoublant = 'نعم'"},
      {{"repeaters_half_boarders", "half_boarders_repeaters"},
       "redoublant = 'نعم' AND (habitation = 'نصف داخلي' OR habitation = '2')"},
  };
  return defs;
}

// The match is exact, letter case included. The result points into the static table and must not
// be freed; an unknown name gives null.
const TListDef* FindList(const std::string& filter) {
  for (const TListDef& def : ListDefs()) {
    for (const char* name : def.Filters) {
      if (filter == name) return &def;
    }
  }
  return nullptr;
}

bool IsDisabilityFilter(const std::string& f) { return f == "motor_disability" || f == "handicap"; }
bool IsTwinFilter(const std::string& f) { return f == "twins"; }
bool IsSimilarFilter(const std::string& f) {
  return f == "same_fullname" || f == "same_name" || f == "duplicate_names";
}

// For the exempt list this selects the eight common columns and an empty remark, with the
// condition "refsport = 1 AND" the enrolled condition. Lists of leavers go without the latter.
std::string ListSql(const TListDef& def) {
  std::string sql =
      "SELECT [الاسم], [اللقب], classe, [date de naissance], redoublant, habitation, sex, [lieu "
      "de naissance], " +
      def.Remark + (def.WithTel ? ", tel" : "") + " FROM tbleleve WHERE " + def.Condition;
  if (!def.Leavers) sql += std::string(" AND (") + kEnrolledCondition + ")";
  return sql + " ORDER BY classe, [اللقب], [الاسم]";
}

std::string ColumnText(data::TQuery& q, int column) {
  data::TField& field = q.Fields(column);
  return field.IsNull() ? std::string() : Trim(field.AsString());
}

// An absent, non-positive or unconvertible date gives empty text, so one bad date leaves the rest
// of the list intact.
std::string ColumnDay(data::TQuery& q, int column) {
  data::TField& field = q.Fields(column);
  if (field.IsNull()) return {};
  try {
    const TDateTime day = field.AsDateTime();
    return day.Value > 0 ? FormatDate(day) : std::string();
  } catch (const data::TDbError&) {
    return {};
  }
}

// Positions follow the SELECT of ListSql: 0 to 7 are the common columns, 8 the remark and 9 the
// optional tel.
Json ListEntry(data::TQuery& q, bool remarkIsDate) {
  Json e = Json::object();
  e["prenom"] = ColumnText(q, 0);
  e["nom"] = ColumnText(q, 1);
  e["classe"] = ColumnText(q, 2);
  e["birth_date"] = ColumnDay(q, 3);
  e["redoublant"] = ColumnText(q, 4);
  e["habitation"] = ColumnText(q, 5);
  e["sex"] = ColumnText(q, 6);
  e["birth_place"] = ColumnText(q, 7);
  e["remark"] = remarkIsDate ? ColumnDay(q, 8) : ColumnText(q, 8);
  // Without tel a statement has nine columns, so a count of ten or more shows that position 9 can
  // be read. The member is sent in either case, empty when there is no column.
  e["tel"] = q.FieldCount() >= 10 ? ColumnText(q, 9) : std::string();
  return e;
}

Json RunList(data::TQuery& query, const std::string& sql, bool remarkIsDate) {
  query.Close();
  query.SetSQL(sql);
  query.Open();
  Json list = Json::array();
  for (; !query.Eof(); query.Next()) list.push_back(ListEntry(query, remarkIsDate));
  query.Close();
  return list;
}

// The students whose medical file marks a motor disability; the ids come from the local store
// and are written as numbers, never as text.
std::optional<std::string> DisabilitySql(store::TDataStorage& storage, std::string& error) {
  const std::optional<std::vector<long long>> ids = health::TMedicalStore(storage).MotorDisabled(error);
  // Nothing returned means the store could not be read, and the caller answers with the error. An
  // empty list of ids is a normal result and is handled below.
  if (!ids) return std::nullopt;
  std::string list;
  for (long long id : *ids) list += (list.empty() ? "" : ",") + std::to_string(id);
  // Ids 4 and 9 give "ideleve IN (4,9)". With no ids, -1 stands in because an empty IN () is not
  // valid SQL, and the statement then selects nobody as long as ids are positive.
  TListDef def{{}, "ideleve IN (" + (list.empty() ? std::string("-1") : list) + ")"};
  def.WithTel = true;
  return ListSql(def);
}

// ---- the scans ----

Json ScanAnswer(const std::vector<TScanStudent>& students, const std::vector<TScanMatch>& matches,
                const std::string& prefix) {
  Json list = Json::array();
  for (const TScanMatch& m : matches) {
    // Index is a position in this vector, so the matches must come from a scan of the same
    // students, unsorted and unfiltered since.
    const TScanStudent& s = students[m.Index];
    Json e = Json::object();
    e["prenom"] = s.FirstName;
    e["nom"] = s.FamilyName;
    e["classe"] = s.Classe;
    e["birth_date"] = s.BirthDate;
    e["redoublant"] = s.Redoublant;
    e["habitation"] = s.Habitation;
    e["sex"] = s.Sex;
    e["birth_place"] = s.BirthPlace;
    e["remark"] = prefix + m.Remark;
    // The scans do not read a telephone number; the empty member keeps the entry in the same shape
    // as those of ListEntry.
    e["tel"] = "";
    list.push_back(std::move(e));
  }
  return list;
}

// The scans and the disability list are tried before the table because they have no entry in
// ListDefs. The filter is trimmed but not lowered, so "Twins" is answered as an invalid type.
void HandleCustom(const TRegisterServices& services, TRequestContext& ctx) {
  const std::string filter = Trim(GetQueryParam(ctx.Request, "filter"));
  if (filter.empty()) return SendError(ctx.Response, "Missing 'filter' parameter", 400);
  data::TQuery& query = *ctx.Query;
  if (IsTwinFilter(filter)) {
    const auto students = ReadScanStudents(query, TScanOrder::Twins);
    return http::SendJSON(ctx.Response, ScanAnswer(students, FindTwins(students), "توأم مع: "));
  }
  if (IsSimilarFilter(filter)) {
    const std::string fuzzyText = ToLowerAscii(Trim(GetQueryParam(ctx.Request, "fuzzy")));
    const bool fuzzy = fuzzyText == "1" || fuzzyText == "true";
    // The mode changes the sort order as well as the rule: fuzzy sorts by first name first, exact
    // by family name. The same students may thus be flagged in a different order.
    const auto students =
        ReadScanStudents(query, fuzzy ? TScanOrder::FuzzyNames : TScanOrder::Names);
    return http::SendJSON(ctx.Response,
                          ScanAnswer(students, FindSimilarNames(students, fuzzy), "مشابه لـ: "));
  }
  if (IsDisabilityFilter(filter)) {
    std::string error;
    const std::optional<std::string> sql = DisabilitySql(services.Storage, error);
    // The error text is filled while the local medical store is read, before any statement runs on
    // the query.
    if (!sql) return SendError(ctx.Response, "Database error: " + error, 500);
    return http::SendJSON(ctx.Response, RunList(query, *sql, false));
  }
  const TListDef* def = FindList(filter);
  if (def == nullptr) return SendError(ctx.Response, "Invalid filter type", 400);
  http::SendJSON(ctx.Response, RunList(query, ListSql(*def), def->RemarkIsDate));
}

}  // namespace

// Bind supplies the services as the handler's first argument, since the table calls handlers with
// the request context alone. They are needed for the medical files behind the disability list.
void AddSpecialListRoutes(http::TRouteTable& table, const TRegisterServices& services) {
  table.Add({http::TMethod::Get, {"/api/students/custom"}, http::TGetKind::DbBranch,
             http::TGate::Auth(), true, http::Bind(services, HandleCustom)});
}

}  // namespace varenda::school
