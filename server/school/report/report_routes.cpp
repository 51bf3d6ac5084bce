/*
 * Serves the daily report over HTTP behind the admin gate: a GET that assembles the report and a
 * POST that saves its texts. The handlers only turn request values into typed arguments and
 * outcomes into answers; AssembleDailyReport and SaveReport do the work on the request's own
 * query.
 */
#include "school/report/report_routes.h"

#include <cmath>
#include <optional>

#include "common/text.h"
#include "data/database.h"
#include "http/answers.h"
#include "http/route_table.h"
#include "school/absences/absence_rules.h"
#include "school/report/report_store.h"

namespace varenda::school {
namespace {

using http::GetJsonString;
using http::GetQueryParam;
using http::SendError;
using http::SendJSON;
using http::TRequestContext;

void HandleReport(const TReportSources& sources, TRequestContext& ctx) {
  TReportQuery query;
  query.Date = GetQueryParam(ctx.Request, "date");
  // A missing or unreadable number becomes 0, which TReportQuery takes as no number.
  query.Numero = ParseInteger(GetQueryParam(ctx.Request, "numero")).value_or(0);
  SendJSON(ctx.Response, AssembleDailyReport(*ctx.Query, sources, query));
}

// A number as sent, a text read as a whole number (1 when it is none); nothing when the member
// is missing, so the day keeps the number it has.
std::optional<long long> ReadNumero(const Json& body) {
  const auto member = body.find("numero");
  if (member == body.end() || member->is_null()) return std::nullopt;
  if (member->is_number_float()) {
    const double value = member->get<double>();
    // The range is tested before the cast, because converting a double that does not fit an
    // integer is undefined in C++. Fractions are cut off: 12.7 becomes 12, while 1e20 gives 1.
    return std::isfinite(value) && std::fabs(value) < 1e15 ? static_cast<long long>(value) : 1;
  }
  if (member->is_number()) return JsonInteger(*member).value_or(1);
  return ParseInteger(Trim(JsonTextForm(*member))).value_or(1);
}

// The body and date are checked before the database is touched, so a 400 leaves it unchanged. A
// text missing from the body is not filled in from the stored report.
void HandleSave(const TReportSources& sources, TRequestContext& ctx) {
  const std::optional<Json> body = ParseJson(ctx.Request.Body);
  if (!body || !body->is_object()) return SendError(ctx.Response, "Invalid JSON body", 400);
  const std::string date = GetJsonString(&*body, "date");
  if (date.empty()) return SendError(ctx.Response, "Missing date", 400);
  const std::optional<TDateTime> day = ReadDateByPosition(date);
  if (!day) return SendError(ctx.Response, "Invalid date format", 400);

  TReportTexts texts;
  texts.Ijraat = GetJsonString(&*body, "ijraat");
  texts.Observation = GetJsonString(&*body, "observation");
  texts.ObsVarenda = GetJsonString(&*body, "obs_varenda");
  texts.ObsNader = GetJsonString(&*body, "obs_nader");
  texts.ObsDirect = GetJsonString(&*body, "obs_direct");

  data::TQuery& q = *ctx.Query;
  // The tables must exist before SaveReport, which writes to both of them.
  EnsureReportTables(q, sources.SchoolDb);
  const TSaveOutcome outcome = SaveReport(q, *day, ReadNumero(*body), texts);
  // SaveReport chooses the status: 409 for a number held by another day, 500 when neither table
  // took the texts.
  if (outcome.Status != 200) return SendError(ctx.Response, outcome.Error, outcome.Status);
  Json answer = Json::object();
  answer["status"] = "ok";
  answer["message"] = "Saved successfully";
  SendJSON(ctx.Response, answer);
}

}  // namespace

void AddReportRoutes(http::TRouteTable& table, const TReportSources& sources) {
  using http::Bind;
  using http::TGate;
  using http::TGetKind;
  using http::TMethod;
  table.Add({TMethod::Get, {"/api/daily-report"}, TGetKind::DbBranch, TGate::Admin(), true,
             Bind(sources, HandleReport)});
  table.Add({TMethod::Post, {"/api/daily-report/save"}, TGetKind::Fixed, TGate::Admin(), true,
             Bind(sources, HandleSave)});
}

}  // namespace varenda::school
