// Supervisor absences (morning and afternoon of a day), kept in tbl_abs_mochref, a table the
// server makes in the school database. Staged first, then written, as for students.

#include <cmath>
#include <optional>

#include "auth/caller.h"
#include "school/absences/absence_audit.h"
#include "audit/audit_change.h"
#include "common/clock.h"
#include "common/text.h"
#include "data/database.h"
#include "http/answers.h"
#include "http/route_table.h"
#include "school/absences/absence_routes.h"
#include "school/absences/absence_rules.h"
#include "school/absences/absence_writes.h"
#include "school/db/record_fields.h"
#include "school/db/school_database.h"
#include "store/absence_staging.h"

namespace varenda::school {
namespace {

using http::GetJsonInt;
using http::GetJsonString;
using http::GetQueryParam;
using http::SendError;
using http::SendJSON;
using http::TRequestContext;
using store::TStagedSupervisor;

// The post shown is the staff table's when it has one, else the one stored with the absence.
constexpr const char* kNotTodayText =
    "تسجيل غيابات المشرفين لأيام أخرى غير اليوم الحالي يتطلب صلاحية المشرف (Admin)!";

// The left join keeps an absence whose name matches no staff row, and its own stored travail is
// then shown. Staff are matched on nom, one space and prenom, so a name stored in any other form
// falls back the same way. The text stops before WHERE so that the day and month lists can each
// append their own filter and order.
constexpr const char* kListSql =
    "SELECT a.id, a.name_mochref, a.abs_sabah, a.abs_soir, a.cause, a.la_date, "
    "IIf(IsNull(t.travail) Or t.travail='', a.travail, t.travail) AS [travail] FROM "
    "tbl_abs_mochref AS a LEFT JOIN tbl_travail AS t ON a.name_mochref = (t.nom & ' ' & t.prenom)";

// The keys set here are the ones Overlay looks up and overwrites, and the field names are the
// columns of kListSql, so a renamed column has to change in all three places.
Json RowObject(data::TQuery& q) {
  Json o = Json::object();
  o["id"] = FieldInt(q, "id");
  o["name_mochref"] = FieldString(q, "name_mochref");
  o["abs_sabah"] = FieldBool(q, "abs_sabah");
  o["abs_soir"] = FieldBool(q, "abs_soir");
  o["cause"] = FieldString(q, "cause");
  o["la_date"] = DayText(FieldDay(q, "la_date"));
  o["travail"] = FieldString(q, "travail");
  return o;
}

// Reads the rows of a statement on tbl_abs_mochref; a missing table or column has the catalog
// worked out again, so the next call makes it.
Json ReadRows(const TAbsenceServices& services, data::TQuery& q) {
  Json rows = Json::array();
  try {
    q.Open();
    for (; !q.Eof(); q.Next()) rows.push_back(RowObject(q));
    q.Close();
  } catch (const std::exception& error) {
    // The query belongs to the request and is used again by later steps, so it is closed on the
    // failing path too.
    q.Close();
    if (IsMissingObjectError(error.what())) services.SchoolDb.ForgetCatalog();
    // Rows read so far are dropped and the handler turns the exception into a 500 answer, so a
    // partial list is not sent.
    throw;
  }
  return rows;
}

// Lays the staged records over the written rows, matching by trimmed name. Records apply in order,
// so a later one can match a row that an earlier one added. For example, a written row with id 7
// and an unsynced save under the same name give one row: id 7 stays, the staged values replace the
// rest, staged is true and synced is false. A record with an empty name matches nothing, so its
// unsynced save becomes a row of its own.
void Overlay(Json& list, const std::vector<TStagedSupervisor>& staged, const std::string& dateText) {
  for (const TStagedSupervisor& record : staged) {
    const std::string name = Trim(record.NameMochref);
    Json* match = nullptr;
    for (Json& object : list) {
      if (!name.empty() && SameText(Trim(object["name_mochref"].get<std::string>()), name)) {
        match = &object;
        break;
      }
    }
    const bool isDelete = SameText(record.ActionType, store::kActionDelete);
    // A nonzero status leaves the row's values as the database gave them and at most adds the two
    // marks. When no row matches, none is added, so a row since removed from the table does not
    // come back through its staged copy.
    if (record.SyncStatus != 0) {
      if (match != nullptr && !isDelete) {
        (*match)["staged"] = true;
        (*match)["synced"] = true;
      }
      continue;
    }
    if (isDelete) {
      // The elements of a JSON array lie side by side in memory, so the pointer difference is the
      // index of the match. The cast picks the erase overload that takes an index.
      if (match != nullptr) list.erase(static_cast<size_t>(match - &list[0]));
      continue;
    }
    if (match == nullptr) {
      list.push_back(Json::object());
      // The pointer is taken after the push, since growing the array may move its elements.
      match = &list.back();
    }
    Json& o = *match;
    // A written row keeps its database id. Only a row added here takes the id from staging, which
    // is 0 when the save came without one.
    if (!o.contains("id")) o["id"] = record.AccessId;
    o["name_mochref"] = record.NameMochref;
    o["abs_sabah"] = record.AbsSabah;
    o["abs_soir"] = record.AbsSoir;
    o["cause"] = record.Cause;
    o["la_date"] = dateText;
    o["travail"] = record.Travail;
    o["staged"] = true;
    o["synced"] = false;
  }
}

void HandleDay(const TAbsenceServices& services, TRequestContext& ctx) {
  const std::string dateText = GetQueryParam(ctx.Request, "date");
  if (dateText.empty()) return SendError(ctx.Response, "Missing 'date' parameter", 400);
  const std::optional<TDateTime> day = ReadDateByPosition(dateText);
  if (!day) return SendError(ctx.Response, "Invalid date format. Use YYYY-MM-DD", 400);
  data::TQuery& q = *ctx.Query;
  Json list;
  try {
    EnsureSupervisorAbsenceTable(q, services.SchoolDb);
    // The start is included and the end left out, so a la_date that carries a time of day still
    // counts. Ordering by id also settles which row Overlay changes when a name occurs twice: the
    // one with the lowest id.
    q.SetSQL(std::string(kListSql) + " WHERE a.la_date >= :d0 AND a.la_date < :d1 ORDER BY a.id");
    const TDayBounds bounds = DayOf(*day);
    q.SetParamDate(":d0", bounds.From);
    q.SetParamDate(":d1", bounds.To);
    list = ReadRows(services, q);
  } catch (const std::exception& error) {
    return SendError(ctx.Response, std::string("Database error: ") + error.what(), 500);
  }
  std::string storeError;
  const auto staged = services.Staging.SupervisorsForDate(dateText, &storeError);
  // The staging store reports failure through this text, not by an exception. Without the check, a
  // failed read would look like a day with nothing staged.
  if (!storeError.empty()) return SendError(ctx.Response, "Database error: " + storeError, 500);
  Overlay(list, staged, dateText);
  SendJSON(ctx.Response, list);
}

// Lists written rows only: staged records are not laid over the month, so an absence still waiting
// in staging shows in the day list but not here.
void HandleMonth(const TAbsenceServices& services, TRequestContext& ctx) {
  const std::string yearText = GetQueryParam(ctx.Request, "year");
  const std::string monthText = GetQueryParam(ctx.Request, "month");
  if (yearText.empty() || monthText.empty())
    return SendError(ctx.Response, "Missing year or month parameter", 400);
  data::TQuery& q = *ctx.Query;
  try {
    EnsureSupervisorAbsenceTable(q, services.SchoolDb);
    q.SetSQL(std::string(kListSql) +
             " WHERE Year(a.la_date) = :y AND Month(a.la_date) = :m ORDER BY a.la_date ASC, "
             "a.name_mochref ASC");
    // Text that is not a number becomes 0. No date has month 0, so such a request gets an empty
    // array and not a 400.
    q.SetParam(":y", ParseInteger(Trim(yearText)).value_or(0));
    q.SetParam(":m", ParseInteger(Trim(monthText)).value_or(0));
    SendJSON(ctx.Response, ReadRows(services, q));
  } catch (const std::exception& error) {
    SendError(ctx.Response, std::string("Database error: ") + error.what(), 500);
  }
}

// The day of a written supervisor absence, or none when no row has that id.
std::optional<TDateTime> WrittenDay(data::TQuery& q, long long id) {
  q.SetSQL("SELECT la_date FROM tbl_abs_mochref WHERE id = :p1");
  q.SetParam(":p1", id);
  q.Open();
  std::optional<TDateTime> day;
  // The whole part of the value counts days and the fraction is the time, so 45000.75 becomes
  // 45000 and can be compared with today. A null la_date gives none, just like a missing row.
  if (!q.Eof() && !q.Fields(0).IsNull()) day = TDateTime{std::floor(q.Fields(0).AsDateTime().Value)};
  q.Close();
  return day;
}

// Everyone but the director records and changes supervisor absences of the present day only,
// as with every other absence; a written one keeps its day.
bool OnTodayOnly(const TAbsenceServices& services, TRequestContext& ctx, TDateTime day,
                 long long id) {
  if (ctx.Caller.IsAdmin()) return true;
  const TDateTime today = services.Clock.Today();
  bool allowed = std::floor(day.Value) == today.Value;
  // The day sent by the client is not enough for an existing absence. If id 12 was written
  // yesterday and the request says today, the first test passes, but the stored day differs and
  // the change is refused.
  if (allowed && id > 0) {
    EnsureSupervisorAbsenceTable(*ctx.Query, services.SchoolDb);
    const std::optional<TDateTime> written = WrittenDay(*ctx.Query, id);
    allowed = !written || written->Value == today.Value;
  }
  // The refusal is sent here, so a caller that gets false must return without answering again.
  if (!allowed) SendError(ctx.Response, kNotTodayText, 403);
  return allowed;
}

void HandleSave(const TAbsenceServices& services, TRequestContext& ctx) {
  if (!MayRecordAbsences(ctx.Caller)) return SendError(ctx.Response, kNoAbsenceRight, 403);
  const std::optional<Json> body = ParseJson(ctx.Request.Body);
  if (!body || !body->is_object()) return SendError(ctx.Response, "Invalid JSON body", 400);
  TStagedSupervisor v;
  v.LaDate = GetJsonString(&*body, "la_date");
  const std::optional<TDateTime> day = ReadDateByPosition(v.LaDate);
  if (!day) return SendError(ctx.Response, "Invalid date format. Use YYYY-MM-DD", 400);
  const long long id = GetJsonInt(&*body, "id", 0);
  if (!OnTodayOnly(services, ctx, *day, id)) return;
  v.AccessId = id;
  v.NameMochref = GetJsonString(&*body, "name_mochref");
  v.Cause = GetJsonString(&*body, "cause");
  v.Travail = GetJsonString(&*body, "travail");
  // Only the JSON literal true marks a half-day.
  const auto flag = [&](const char* key) {
    const auto it = body->find(key);
    return it != body->end() && it->is_boolean() && it->get<bool>();
  };
  v.AbsSabah = flag("abs_sabah");
  v.AbsSoir = flag("abs_soir");

  // Held until the handler returns, so staging, the database write and the sync mark happen as one
  // step among writers that take this lock.
  const auto writing = services.Writer.Lock();
  long long stagingId = 0;
  std::string stageError;
  // A staging failure does not stop the save: the database write is still tried, and stageError
  // reaches the client only if that fails as well.
  const bool staged = services.Staging.SaveSupervisor(v, false, stagingId, stageError);
  data::TQuery& q = *ctx.Query;
  try {
    EnsureSupervisorAbsenceTable(q, services.SchoolDb);
    // Read before the write, because the old values are gone afterwards. A new absence has no
    // earlier row, and no edit is recorded for it below.
    const Json before = id > 0 ? AbsenceRowOf(q, "tbl_abs_mochref", "id", id) : Json::object();
    const long long written = WriteSupervisorAbsence(q, v, *day, id);
    // Marked only once the write has returned, with the id of the written row. If the write
    // throws, the staged record stays unsynced and Overlay goes on showing its values.
    if (stagingId > 0) services.Staging.MarkSynced(store::TAbsenceKind::Supervisor, stagingId, written);
    if (id > 0) audit::RecordEdit(ctx, before, AbsenceRowOf(q, "tbl_abs_mochref", "id", id));
  } catch (const std::exception& error) {
    q.Close();
    if (IsMissingObjectError(error.what())) services.SchoolDb.ForgetCatalog();
    // With the record staged, a database failure still ends in success, since the absence is kept
    // in staging. Only when both stores fail does the client get an error, carrying both messages.
    if (!staged)
      return SendError(ctx.Response,
                       "Save supervisor absence error: " + stageError + " / " + error.what(), 500);
  }
  http::SendSuccess(ctx.Response);
}

void HandleDelete(const TAbsenceServices& services, TRequestContext& ctx) {
  if (!MayRecordAbsences(ctx.Caller)) return SendError(ctx.Response, kNoAbsenceRight, 403);
  const std::optional<Json> body = ParseJson(ctx.Request.Body);
  if (!body || !body->is_object()) return SendError(ctx.Response, "Invalid JSON body", 400);
  const long long id = GetJsonInt(&*body, "id", 0);
  // An absence without id was never written: nothing to delete.
  if (id <= 0) return http::SendSuccess(ctx.Response);
  // The request names no day, so today is passed to satisfy the first test and the stored day of
  // the row decides.
  if (!OnTodayOnly(services, ctx, services.Clock.Today(), id)) return;
  const auto writing = services.Writer.Lock();
  long long stagingId = 0;
  std::string stageError;
  const bool staged =
      services.Staging.RetireByAccessId(store::TAbsenceKind::Supervisor, id, stagingId, stageError);
  data::TQuery& q = *ctx.Query;
  try {
    EnsureSupervisorAbsenceTable(q, services.SchoolDb);
    const Json before = AbsenceRowOf(q, "tbl_abs_mochref", "id", id);
    DeleteSupervisorAbsence(q, id, "", TDateTime{});
    // The row is read before the delete, and the empty object stands for the state after it.
    audit::RecordEdit(ctx, before, Json::object());
    // The staging record goes only after the database delete has succeeded. If that throws, it is
    // left in place.
    if (stagingId > 0) services.Staging.DeleteRecord(store::TAbsenceKind::Supervisor, stagingId);
  } catch (const std::exception& error) {
    q.Close();
    if (!staged)
      return SendError(ctx.Response,
                       "Delete supervisor absence error: " + stageError + " / " + error.what(), 500);
  }
  http::SendSuccess(ctx.Response);
}

}  // namespace

void AddSupervisorAbsenceRoutes(http::TRouteTable& table, const TAbsenceServices& services) {
  using http::Bind;
  using http::TGate;
  using http::TGetKind;
  using http::TMethod;
  using auth::TAuthRole;
  // Both lists ask only for the Auth gate, while saving and deleting are limited by role and their
  // handlers check MayRecordAbsences again, refusing with the same text.
  table.Add({TMethod::Get, {"/api/absences/supervisors"}, TGetKind::DbBranch, TGate::Auth(), true,
             Bind(services, HandleDay)});
  table.Add({TMethod::Get, {"/api/absences/supervisors/monthly"}, TGetKind::DbBranch,
             TGate::Auth(), true, Bind(services, HandleMonth)});
  // The GET forms read the body too; callers rely on them.
  // Teachers record no supervisor absences.
  const TGate notTeachers = TGate::Roles(
      {TAuthRole::arAdmin, TAuthRole::arUser, TAuthRole::arSupervisor, TAuthRole::arSecretariat},
      kNoAbsenceRight);
  table.Add({TMethod::GetAndPost, {"/api/absences/supervisors/save"}, TGetKind::DbBranch,
             notTeachers, true, Bind(services, HandleSave)});
  table.Add({TMethod::GetAndPost, {"/api/absences/supervisors/delete"}, TGetKind::DbBranch,
             notTeachers, true, Bind(services, HandleDelete)});
}

}  // namespace varenda::school
