// Registration-fee tracking, its batch correction, and the quick edit of a student's
// administrative fields.

#include <optional>

#include "common/json_writer.h"
#include "common/text.h"
#include "data/database.h"
#include "http/answers.h"
#include "http/route_table.h"
#include "school/db/record_fields.h"
#include "school/db/school_catalog.h"
#include "school/registers/register_routes.h"

namespace varenda::school {
namespace {

using http::GetQueryParam;
using http::SendError;
using http::SendJSON;
using http::TRequestContext;

// These two words are both compared with the request text and written to the table, where the
// special lists look for the same "نعم".
constexpr const char* kYes = "نعم";
constexpr const char* kNo = "لا";

// ---- tracking list ----

void PrepareTracking(data::TQuery& query, const std::string& classe, const std::string& niveau,
                     const std::string& status) {
  // The parentheses hold the enrolled condition together when the filters below are added with
  // AND. A class takes precedence over a level: niveau is ignored when classe is given.
  std::string condition = std::string("(") + kEnrolledCondition + ")";
  if (!classe.empty())
    condition += " AND (classe = :classe)";
  else if (!niveau.empty())
    condition += " AND (niveau = :n_eq OR classe LIKE :n_sp OR classe LIKE :n_pre)";
  // A status other than these two adds no condition and lists everybody. A null fee counts as
  // unpaid here, as it does in the totals of HandleTracking.
  if (status == "paid")
    condition += " AND (prix_engage = 1)";
  else if (status == "unpaid")
    condition += " AND (prix_engage = 0 OR prix_engage IS NULL)";
  query.Close();
  query.SetSQL(
      "SELECT ideleve, id, [اللقب], [الاسم], classe, classe_org, prix_engage, sex, [date de "
      "naissance], habitation, redoublant FROM tbleleve WHERE " +
      condition + " ORDER BY classe, [اللقب], [الاسم]");
  // The branches mirror those that built the condition, so just the placeholders present in the
  // statement are bound. Changing one set of branches means changing the other.
  if (!classe.empty()) {
    query.SetParam(":classe", classe);
  } else if (!niveau.empty()) {
    query.SetParam(":n_eq", niveau);
    // For the level "3" the patterns are "3 %" and "3%": a class written "3 A" or "3A" is found,
    // as is one written simply "3".
    query.SetParam(":n_sp", niveau + " %");
    query.SetParam(":n_pre", niveau + "%");
  }
}

// The list is written as it is read: a register of a thousand students and more would otherwise
// be built as JSON values only to be written out and freed.
void WriteTrackingEntry(data::TQuery& q, TJsonTextWriter& out, bool& paid) {
  out.BeginObject();
  out.Key("ideleve");
  out.Integer(FieldInt(q, "ideleve"));
  out.Key("id");
  out.Integer(FieldInt(q, "id"));
  out.Key("nom");
  out.String(FieldText(q, "اللقب"));
  out.Key("prenom");
  out.String(FieldText(q, "الاسم"));
  out.Key("classe");
  out.String(FieldText(q, "classe"));
  out.Key("classe_org");
  out.String(FieldText(q, "classe_org"));
  const data::TField* fee = q.FindField("prix_engage");
  // A null fee stays distinct from 0 and reaches the client as JSON null.
  const std::optional<long long> feeValue =
      fee && !fee->IsNull() ? std::optional(FieldInt(q, "prix_engage", -1)) : std::nullopt;
  out.Key("prix_engage");
  if (feeValue)
    out.Integer(*feeValue);
  else
    out.Null();
  // An empty optional does not equal 1, so a null fee is reported as not paid without a separate
  // test.
  paid = feeValue == 1;
  out.Key("sex");
  out.String(FieldText(q, "sex"));
  out.Key("birth_date");
  out.String(DayText(FieldDay(q, "date de naissance")));
  out.Key("habitation");
  out.String(FieldText(q, "habitation"));
  out.Key("redoublant");
  out.String(FieldText(q, "redoublant"));
  out.EndObject();
}

// The figures cover the rows left by the filters, not the whole school: with status=paid,
// paid_count equals total_students.
void HandleTracking(TRequestContext& ctx) {
  data::TQuery& query = *ctx.Query;
  PrepareTracking(query, Trim(GetQueryParam(ctx.Request, "classe")),
                  Trim(GetQueryParam(ctx.Request, "niveau")),
                  ToLowerAscii(Trim(GetQueryParam(ctx.Request, "status"))));
  query.Open();
  TJsonTextWriter out;
  out.BeginObject();
  out.Key("students");
  out.BeginArray();
  long long total = 0;
  long long paidCount = 0;
  for (; !query.Eof(); query.Next()) {
    bool paid = false;
    WriteTrackingEntry(query, out, paid);
    ++total;
    if (paid)
      ++paidCount;
  }
  query.Close();
  // The array must be closed before the stats are written, and they come last because the totals
  // are known only once all rows have been read.
  out.EndArray();
  Json stats = Json::object();
  stats["total_students"] = total;
  stats["paid_count"] = paidCount;
  stats["unpaid_count"] = total - paidCount;
  // With 40 students of whom 30 have paid, the rate is 75.0. An empty list gives 0.0 instead of a
  // division by zero.
  stats["paid_rate"] = total == 0 ? 0.0 : static_cast<double>(paidCount) * 100.0 / total;
  out.Key("stats");
  out.Value(stats);
  out.EndObject();
  http::SendJSONText(ctx.Response, out.TakeBlocks());
}

// ---- batch correction ----

struct TFeeUpdate {
  long long Ideleve = 0;
  // Tells "leave the fee alone" from "clear it", since Fee is empty in both cases. Only when this
  // is true does an empty Fee write NULL.
  bool SetsFee = false;
  std::optional<long long> Fee;  // nothing: NULL
  std::optional<std::string> ClasseOrg;
};

// Reads one element of the batch, or returns nothing when it has no positive ideleve or names no
// field to change. Such elements are dropped silently, so the rest of the batch still goes
// through.
std::optional<TFeeUpdate> FeeUpdateOf(const Json& element) {
  if (!element.is_object() || !element.contains("ideleve"))
    return std::nullopt;
  TFeeUpdate u;
  u.Ideleve = JsonInteger(element["ideleve"]).value_or(0);
  if (u.Ideleve <= 0)
    return std::nullopt;
  if (const auto fee = element.find("prix_engage"); fee != element.end()) {
    u.SetsFee = true;
    const std::optional<long long> value = fee->is_null() ? std::nullopt : JsonInteger(*fee);
    // Only 0 and 1 are kept. A prix_engage of null or 5 leaves Fee empty with SetsFee on, and the
    // column is then set to NULL.
    if (value == 0 || value == 1)
      u.Fee = value;
  }
  if (const auto org = element.find("classe_org"); org != element.end())
    u.ClasseOrg = JsonTextForm(*org);
  // ApplyFeeUpdate relies on this: with neither field its UPDATE would have an empty SET clause.
  if (!u.SetsFee && !u.ClasseOrg)
    return std::nullopt;
  return u;
}

// Accepts an object with an "updates" array, a bare array, or a single update object. An object
// whose "updates" is not an array is itself tried as a single update.
std::vector<TFeeUpdate> FeeUpdatesOf(const Json& body) {
  const Json* elements = &body;
  if (body.is_object() && body.contains("updates") && body["updates"].is_array())
    elements = &body["updates"];
  std::vector<TFeeUpdate> updates;
  if (!elements->is_array()) {
    if (auto u = FeeUpdateOf(*elements))
      updates.push_back(std::move(*u));
    return updates;
  }
  for (const Json& element : *elements) {
    if (auto u = FeeUpdateOf(element))
      updates.push_back(std::move(*u));
  }
  return updates;
}

// True when the statement ran and changed the student's row.
bool ApplyFeeUpdate(data::TQuery& query, const TFeeUpdate& u) {
  std::string assignments;
  if (u.SetsFee)
    assignments = "prix_engage = :fee";
  // The comma is needed only after a fee assignment. With both fields the clause reads
  // "prix_engage = :fee, classe_org = :org".
  if (u.ClasseOrg)
    assignments += std::string(assignments.empty() ? "" : ", ") + "classe_org = :org";
  query.Close();
  query.SetSQL("UPDATE tbleleve SET " + assignments + " WHERE ideleve = :id");
  // The binding tests follow the flags that built the assignments, so :fee gets exactly one of a
  // value or NULL, and only if the statement contains it.
  if (u.SetsFee && u.Fee)
    query.SetParam(":fee", *u.Fee);
  if (u.SetsFee && !u.Fee)
    query.SetParamNull(":fee");
  if (u.ClasseOrg)
    query.SetParam(":org", *u.ClasseOrg);
  query.SetParam(":id", u.Ideleve);
  // The row count is looked at only after the statement succeeded. An ideleve that matches no row
  // runs without error but counts as not applied.
  return query.TryExecSQL() && query.RowsAffected() > 0;
}

void HandleTrackingSave(TRequestContext& ctx) {
  if (Trim(ctx.Request.Body).empty())
    return SendError(ctx.Response, "Empty body", 400);
  const std::optional<Json> body = ParseJson(ctx.Request.Body);
  if (!body)
    return SendError(ctx.Response, "Invalid JSON payload", 400);
  const std::vector<TFeeUpdate> updates = FeeUpdatesOf(*body);
  if (updates.empty())
    return SendError(ctx.Response, "No updates provided", 400);
  long long updated = 0;
  // Every update is its own statement, and one that is not applied does not stop those after it.
  // Three updates of which one names an unknown student answer success with updated_count 2, so
  // the client has to compare the counts.
  for (const TFeeUpdate& u : updates) {
    if (ApplyFeeUpdate(*ctx.Query, u))
      ++updated;
  }
  SendJSON(ctx.Response, Json{{"success", true}, {"updated_count", updated}});
}

// ---- quick edit ----

std::string TextOf(const Json& body, const char* name) {
  // A missing member and a null both read as empty text. For the quick edit this means a member
  // left out is not preserved: without "tel", the stored number is replaced by an empty one.
  const auto it = body.find(name);
  return it == body.end() || it->is_null() ? std::string() : Trim(JsonTextForm(*it));
}

bool IsYes(const std::string& text) {
  return text == "1" || SameText(text, "true") || text == kYes;
}

// The short and the full form of half board are both stored as the full one, which the
// half-boarder list searches for. Anything unrecognised, empty text included, becomes "خارجي".
std::string Habitation(const std::string& text) {
  if (text == "ن.داخلي" || text == "نصف داخلي")
    return "نصف داخلي";
  if (text == "داخلي")
    return "داخلي";
  return "خارجي";
}

// Takes only ten characters shaped yyyy-mm-dd: "2024-09-15" splits into 2024, 9 and 15, while
// "2024-9-15" has nine characters and is refused. A refused date gives nothing, which
// BindBasicFields stores as NULL.
std::optional<TDateTime> EntryDate(const std::string& text) {
  if (text.size() != 10 || text[4] != '-' || text[7] != '-')
    return std::nullopt;
  const auto year = ParseInteger(text.substr(0, 4));
  const auto month = ParseInteger(text.substr(5, 2));
  const auto day = ParseInteger(text.substr(8, 2));
  if (!year || !month || !day ||
      !IsValidDate(static_cast<int>(*year), static_cast<int>(*month), static_cast<int>(*day)))
    return std::nullopt;
  return TDateTime::FromParts(static_cast<int>(*year), static_cast<int>(*month),
                              static_cast<int>(*day));
}

void BindBasicFields(data::TQuery& query, const Json& body) {
  // Text that is no number and numbers below 1 end as 0 here, and so as NULL in the id column.
  const long long matricule = ParseInteger(TextOf(body, "matricule")).value_or(0);
  if (matricule > 0)
    query.SetParam(":mat", matricule);
  else
    query.SetParamNull(":mat");
  const long long group = ParseInteger(TextOf(body, "group")).value_or(0);
  // Only groups 1 and 2 exist for this edit; any other value clears the column.
  if (group == 1 || group == 2)
    query.SetParam(":grp", group);
  else
    query.SetParamNull(":grp");
  query.SetParam(":red", TextOf(body, "redoublant") == kYes ? kYes : kNo);
  query.SetParam(":hab", Habitation(TextOf(body, "habitation")));
  query.SetParam(":kita", TextOf(body, "iben_kita") == kYes ? kYes : kNo);
  // eleve_entre is bound as a boolean and refsport as 1 or 0, matching the comparisons "= True"
  // and "= 1" made by the lists that read them.
  query.SetParamBool(":entre", IsYes(TextOf(body, "eleve_entre")));
  query.SetParam(":sport", IsYes(TextOf(body, "refsport")) ? 1LL : 0LL);
  if (const std::optional<TDateTime> entry = EntryDate(TextOf(body, "date_entre")))
    query.SetParamDate(":dentre", *entry);
  else
    query.SetParamNull(":dentre");
  query.SetParam(":resp", TextOf(body, "responsable"));
  query.SetParam(":tel", TextOf(body, "tel"));
}

// Overwrites all ten fields at once, so the client must send the complete set and not only what
// changed. Values that cannot be read are replaced by defaults or NULL; only a bad body or student
// id is refused.
void HandleUpdateBasic(TRequestContext& ctx) {
  if (Trim(ctx.Request.Body).empty())
    return SendError(ctx.Response, "Empty body", 400);
  const std::optional<Json> body = ParseJson(ctx.Request.Body);
  if (!body || !body->is_object())
    return SendError(ctx.Response, "Invalid JSON payload", 400);
  const long long ideleve =
      body->contains("ideleve") ? JsonInteger((*body)["ideleve"]).value_or(0) : 0;
  if (ideleve <= 0)
    return SendError(ctx.Response, "Missing or invalid student ID (ideleve)", 400);
  data::TQuery& query = *ctx.Query;
  query.Close();
  query.SetSQL(
      "UPDATE tbleleve SET [id] = :mat, [n_groupe] = :grp, [redoublant] = :red, [habitation] = "
      ":hab, [iben_kita] = :kita, [eleve_entre] = :entre, [refsport] = :sport, [date entre] = "
      ":dentre, [responsable] = :resp, [tel] = :tel WHERE ideleve = :id");
  BindBasicFields(query, *body);
  // BindBasicFields binds the ten assigned values but not the key, which must be set here before
  // the statement runs.
  query.SetParam(":id", ideleve);
  query.ExecSQL();
  // No affected row is taken to mean that the student does not exist.
  if (query.RowsAffected() == 0)
    return SendError(ctx.Response, "التلميذ غير موجود", 404);
  SendJSON(
      ctx.Response,
      Json{{"success", true}, {"message", "تم تحديث بيانات التلميذ بنجاح"}, {"ideleve", ideleve}});
}

}  // namespace

// Reading the list takes TGate::Auth, while the two routes that change student rows take
// TGate::Admin.
void AddRegistrationRoutes(http::TRouteTable& table, const TRegisterServices&) {
  using http::TGate;
  using http::TGetKind;
  using http::TMethod;
  table.Add({TMethod::Get,
             {"/api/students/registration-tracking"},
             TGetKind::DbBranch,
             TGate::Auth(),
             true,
             HandleTracking});
  table.Add({TMethod::Post,
             {"/api/students/registration-tracking/save"},
             TGetKind::Fixed,
             TGate::Admin(),
             true,
             HandleTrackingSave});
  table.Add({TMethod::Post,
             {"/api/students/update-basic"},
             TGetKind::Fixed,
             TGate::Admin(),
             true,
             HandleUpdateBasic});
}

}  // namespace varenda::school
