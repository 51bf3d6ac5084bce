// Parent summons and administrative calls: the list, the polls, and the writes.

#include <optional>

#include "auth/caller.h"
#include "auth/teacher_accounts.h"
#include "common/clock.h"
#include "common/text.h"
#include "http/answers.h"
#include "http/route_table.h"
#include "office/office_answers.h"
#include "office/office_identity.h"
#include "office/office_routes.h"
#include "office/summons_store.h"

namespace varenda::office {
namespace {

// ReadIdBody puts the handler's own kPrefix before this text, so a bad id is reported as part of
// the operation that failed.
constexpr const char* kBadId = "معرف الاستدعاء غير صحيح";

using http::GetJsonString;
using http::GetQueryParam;
using http::SendError;
using http::SendJSONUncached;
using http::TRequestContext;

// Built anew for each call from the services' storage and clock, so handlers keep no store object
// between requests.
TSummonsStore Store(const TOfficeServices& services) { return TSummonsStore(services.Storage, services.Clock); }

// A parameter that holds only spaces reads as empty, which the filters and polls below take as not
// given.
std::string Query(const TRequestContext& ctx, std::string_view name) {
  return Trim(GetQueryParam(ctx.Request, name));
}

// A teacher's own summons, whoever else the query names; none for the other roles.
TSummonsOwner OwnerOf(const TRequestContext& ctx) {
  if (!ctx.Caller.Teacher) return {};
  // Both the id and the name are needed: rows with a recorded teacher_id are matched by id, and
  // the name counts only for rows that have none.
  return {ctx.Caller.Teacher->IdProf, AccountName(ctx.Caller)};
}

// The teacher the office asks about (a teacher's own list ignores it).
std::string TeacherOfRequest(const TRequestContext& ctx) {
  // The store puts the owner before this name, so the empty text for a teacher changes no result;
  // it keeps the query's name out of the filter altogether.
  return ctx.Caller.Teacher ? std::string() : Query(ctx, "teacher");
}

// Missing and unreadable numbers become 0. For the id cursors that means no cursor: Count then
// reports no new arrivals, and Notifications takes every id above 0.
long long QueryInteger(const TRequestContext& ctx, std::string_view name) {
  return ParseInteger(Query(ctx, name)).value_or(0);
}

// Unlike QueryInteger, this keeps "not sent" apart from 0. With last_event=0 the store compares by
// event number and finds every arrival numbered from 1; without the parameter it falls back to the
// id and time cursors.
std::optional<long long> QueryEvent(const TRequestContext& ctx) {
  return ParseInteger(Query(ctx, "last_event"));
}

void Answer(TRequestContext& ctx, long long id, const char* message, const Json* extra = nullptr) {
  Json answer = Json::object();
  answer["success"] = true;
  answer["id"] = id;
  // Written after success and id but before message: an extra member with the name of one of the
  // first two would replace it, while the message stands whatever extra holds.
  if (extra != nullptr)
    for (const auto& [key, value] : extra->items()) answer[key] = value;
  answer["message"] = message;
  SendJSONUncached(ctx.Response, answer);
}

// ---- reads ----

void HandleList(const TOfficeServices& services, TRequestContext& ctx) {
  TSummonsFilter filter;
  // The store compares this with LOWER(status), so "Arrived" must become "arrived" to match.
  // Lower-casing ASCII leaves the Arabic word for "all" as it is.
  filter.Status = ToLowerAscii(Query(ctx, "status"));
  filter.Teacher = TeacherOfRequest(ctx);
  filter.Owner = OwnerOf(ctx);
  // Passed on unchecked and compared for equality with the stored text, so a date in another form
  // gives an empty list and not an error.
  filter.Date = Query(ctx, "date");
  std::string error;
  const std::optional<Json> list = Store(services).List(filter, error);
  if (!list) return SendError(ctx.Response, "Database error: " + error, 500);
  SendJSONUncached(ctx.Response, *list);
}

void HandleCount(const TOfficeServices& services, TRequestContext& ctx) {
  TSummonsPoll poll;
  poll.Teacher = TeacherOfRequest(ctx);
  poll.Owner = OwnerOf(ctx);
  poll.LastEvent = QueryEvent(ctx);
  // last_arrival_id goes first here and last_id only stands in for it; HandleNotifications prefers
  // them the other way round. With last_id=7 and last_arrival_id=9, this poll starts from 9 and
  // that one from 7.
  poll.LastArrivalId = Query(ctx, "last_arrival_id").empty() ? QueryInteger(ctx, "last_id")
                                                              : QueryInteger(ctx, "last_arrival_id");
  // Used by the store only when the poll has no last_event; otherwise acknowledgements are found
  // by event number.
  poll.LastAckTime = Query(ctx, "last_ack_time");
  std::string error;
  const std::optional<Json> count = Store(services).Count(poll, error);
  if (!count) return SendError(ctx.Response, "Database error: " + error, 500);
  SendJSONUncached(ctx.Response, *count);
}

void HandleNotifications(const TOfficeServices& services, TRequestContext& ctx) {
  TSummonsPoll poll;
  poll.Teacher = TeacherOfRequest(ctx);
  poll.Owner = OwnerOf(ctx);
  // When this has a value, the store ignores LastArrivalId in its search and uses it only as the
  // lowest max_arrival_id to answer.
  poll.LastEvent = QueryEvent(ctx);
  poll.LastArrivalId = Query(ctx, "last_id").empty() ? QueryInteger(ctx, "last_arrival_id")
                                                     : QueryInteger(ctx, "last_id");
  std::string error;
  const std::optional<Json> answer = Store(services).Notifications(poll, error);
  if (!answer) return SendError(ctx.Response, "Database error: " + error, 500);
  SendJSONUncached(ctx.Response, *answer);
}

// ---- save ----

bool IsDay(const std::string& text) {
  const std::optional<TDateTime> day = TDateTime::Parse(text);
  // Ten characters is the length of yyyy-mm-dd. Stored dates are sorted and compared as text, so a
  // day written as 2024-3-5, eight characters, must be refused even if it parses.
  return text.size() == 10 && day.has_value();
}

// The record to save, read, completed and checked; an error answer otherwise.
struct TSummonsInput {
  long long Id = 0;
  Json Values = Json::object();
  // 200 means the record may be saved; any other value is the HTTP status to answer together with
  // Error.
  int Status = 200;
  std::string Error;
};

// Works in a fixed order: copy the members, fill the defaults, complete an administrative call,
// overwrite what the token decides, and check last. The checks therefore see the values that will
// be stored, not those that were sent.
TSummonsInput ReadSummons(const TOfficeServices& services, const TRequestContext& ctx, const Json& body) {
  TSummonsInput input;
  // 0 makes a new record. An id that is missing or cannot be read as an integer therefore leads to
  // an insert, not to a refusal.
  input.Id = body.contains("id") ? JsonInteger(body["id"]).value_or(0) : 0;
  Json& v = input.Values;
  // Every one of these members is present as trimmed text afterwards, so the comparisons with ""
  // below also cover members the client left out.
  for (const char* member :
       {"student_id", "student_name", "class_name", "parent_name", "teacher_name", "subject_name",
        "appointment_date", "appointment_time", "issue_date", "reason", "status", "created_by",
        "notes", "summon_type", "office_name", "urgency", "arrival_time"})
    v[member] = Trim(GetJsonString(&body, member));
  v["teacher_id"] = body.contains("teacher_id") ? JsonInteger(body["teacher_id"]).value_or(0) : 0;

  const std::string today = FormatDate(services.Clock.Today());
  if (v["appointment_date"] == "") v["appointment_date"] = today;
  if (v["issue_date"] == "") v["issue_date"] = today;
  v["status"] = ToLowerAscii(v["status"].get<std::string>());
  if (v["status"] == "") v["status"] = "pending";
  if (v["summon_type"] == "") v["summon_type"] = "parent";
  // Looks at the body and not at the trimmed value: a missing or null urgency becomes "normal",
  // while one sent as empty text stays empty.
  if (!body.contains("urgency") || body["urgency"].is_null()) v["urgency"] = "normal";
  // An administrative call has no student or parent, so the fields a parent summons needs are
  // filled in. A call with only office_name "A" and teacher_name "B" gets "A" as parent_name and
  // goes on as arrived, with the current time.
  if (v["summon_type"] == "admin_call") {
    if (v["student_name"] == "") v["student_name"] = "نداء إداري";
    if (v["class_name"] == "") v["class_name"] = "الإدارة";
    if (v["parent_name"] == "") v["parent_name"] = v["office_name"];
    // Save stamps arrival_event only on a new record that is "arrived", and the arrival polls look
    // for exactly that; a call left pending would not show up in them.
    if (v["status"] == "pending") v["status"] = "arrived";
    // Must follow the line above, so that a call just turned from pending to arrived also gets its
    // time. Characters 11 to 15 of the date and time are hh:mm.
    if (v["status"] == "arrived" && v["arrival_time"] == "")
      v["arrival_time"] = FormatDateTime(services.Clock.Now()).substr(11, 5);
  }

  // The account roles are who their token says.
  if (ctx.Caller.Teacher) {
    // Replaces whatever name and id the body held, so a teacher cannot save a summons under a
    // colleague's name. It comes before the check for an empty teacher_name, which then tests the
    // account's name.
    v["teacher_name"] = AccountName(ctx.Caller);
    v["teacher_id"] = ctx.Caller.Teacher->IdProf;
  }
  // Only callers for whom IsOffice() holds keep the created_by they sent; for the others an empty
  // identity also replaces it.
  if (!ctx.Caller.IsOffice()) v["created_by"] = AccountIdentity(ctx.Caller);

  // Marks the input as refused and returns a copy of it; HandleSave reads only Status and Error
  // from such a copy.
  const auto fail = [&](int status, std::string error) {
    input.Status = status;
    input.Error = std::move(error);
    return input;
  };
  if (!IsSummonsStatus(v["status"]))
    return fail(400, "حالة الاستدعاء غير معروفة: " + v["status"].get<std::string>() +
                         " (المقبول: pending، arrived، completed، done، absent)");
  // An omitted date has become today by now, so this refuses only a date that was sent and is not
  // a full day.
  if (!IsDay(v["appointment_date"]))
    return fail(400, "تاريخ الموعد غير صالح: اكتبه بالصيغة yyyy-mm-dd");
  if (!IsDay(v["issue_date"])) return fail(400, "تاريخ الإصدار غير صالح: اكتبه بالصيغة yyyy-mm-dd");
  if (v["summon_type"] != "admin_call" && v["student_name"] == "")
    return fail(400, "خطأ في حفظ الاستدعاء: اسم التلميذ مطلوب");
  if (v["teacher_name"] == "") return fail(400, "خطأ في حفظ الاستدعاء: اسم الأستاذ المستدعي مطلوب");
  return input;
}

// A teacher may change only the summons that are theirs.
bool MayTouch(const TOfficeServices& services, const TRequestContext& ctx, long long id, int& status,
              std::string& error) {
  // Ownership limits teachers only; for the other roles the route's gate decides, and no store
  // read is made.
  if (!ctx.Caller.Teacher) return true;
  std::string storeError;
  const std::optional<bool> owned = Store(services).IsOwnedBy(id, OwnerOf(ctx), storeError);
  // Tested before the missing value, because IsOwnedBy returns nothing both for a failed read and
  // for an unknown id. In the other order a store failure would be answered as 404.
  if (!storeError.empty()) {
    status = 500;
    error = "Database error: " + storeError;
    return false;
  }
  if (!owned) {
    status = 404;
    error = "الاستدعاء غير موجود";
    return false;
  }
  if (*owned) return true;
  status = 403;
  error = "هذا الاستدعاء يخص أستاذا آخر";
  return false;
}

void HandleSave(const TOfficeServices& services, TRequestContext& ctx) {
  if (Trim(ctx.Request.Body).empty()) return SendError(ctx.Response, "بيانات الاستدعاء فارغة", 400);
  const std::optional<Json> body = ParseJson(ctx.Request.Body);
  if (!body || !body->is_object())
    return SendError(ctx.Response, "خطأ في حفظ الاستدعاء: صيغة البيانات غير صحيحة (Invalid JSON)", 400);
  const TSummonsInput input = ReadSummons(services, ctx, *body);
  if (input.Status != 200) return SendError(ctx.Response, input.Error, input.Status);
  int status = 200;
  std::string error;
  // Only an update has an owner to check. The check looks at the stored row, not at the teacher in
  // the body, which ReadSummons has already set to the caller.
  if (input.Id > 0 && !MayTouch(services, ctx, input.Id, status, error))
    return SendError(ctx.Response, error, status);
  const TOfficeOutcome outcome = Store(services).Save(input.Id, input.Values);
  if (outcome.Status == 500) return SendError(ctx.Response, "خطأ في حفظ الاستدعاء: " + outcome.Error, 500);
  if (!outcome.Ok()) return SendError(ctx.Response, outcome.Error, outcome.Status);
  // The id comes from the outcome because input.Id is 0 for a new record; the client learns the
  // new row's number here.
  Answer(ctx, outcome.Id, "تم حفظ الاستدعاء بنجاح");
}

// ---- the writes by id ----

void HandleMarkArrival(const TOfficeServices& services, TRequestContext& ctx) {
  constexpr const char* kPrefix = "خطأ في تسجيل حضور الولي: ";
  Json body;
  long long id = 0;
  if (!ReadIdBody(ctx, kPrefix, kBadId, body, id)) return;
  // No MayTouch here: the route's role gate admits no teachers, and they are the only callers
  // MayTouch restricts. Opening the route to teachers would need that check added.
  if (Answered(ctx, Store(services).MarkArrival(id), kPrefix)) return;
  Json extra = Json::object();
  extra["status"] = "arrived";
  Answer(ctx, id, "تم تسجيل حضور ولي الأمر وإشعار الأستاذ بنجاح", &extra);
}

void HandleUpdateStatus(const TOfficeServices& services, TRequestContext& ctx) {
  constexpr const char* kPrefix = "خطأ في تحديث حالة الاستدعاء: ";
  Json body;
  long long id = 0;
  if (!ReadIdBody(ctx, kPrefix, kBadId, body, id)) return;
  const std::string status = ToLowerAscii(Trim(GetJsonString(&body, "status")));
  // Checked before the store is asked, since UpdateStatus in the store writes the text it is
  // given.
  if (!IsSummonsStatus(status))
    return SendError(ctx.Response,
                     "حالة الاستدعاء غير معروفة: " + status +
                         " (المقبول: pending، arrived، completed، done، absent)",
                     400);
  int refusal = 200;
  std::string error;
  if (!MayTouch(services, ctx, id, refusal, error)) return SendError(ctx.Response, error, refusal);
  // Empty or missing notes leave the stored notes as they are, so a change of status alone does
  // not erase them.
  if (Answered(ctx, Store(services).UpdateStatus(id, status, Trim(GetJsonString(&body, "notes"))), kPrefix))
    return;
  Json extra = Json::object();
  extra["status"] = status;
  Answer(ctx, id, "تم تحديث حالة الاستدعاء بنجاح", &extra);
}

void HandleDelete(const TOfficeServices& services, TRequestContext& ctx) {
  constexpr const char* kPrefix = "خطأ في حذف الاستدعاء: ";
  Json body;
  long long id = 0;
  if (!ReadIdBody(ctx, kPrefix, kBadId, body, id)) return;
  int refusal = 200;
  std::string error;
  // The ownership check reads the row, so it has to run before the delete; an unknown id gives a
  // teacher 404 here and the other roles the store's own 404.
  if (!MayTouch(services, ctx, id, refusal, error)) return SendError(ctx.Response, error, refusal);
  if (Answered(ctx, Store(services).Delete(id), kPrefix)) return;
  Answer(ctx, id, "تم حذف الاستدعاء بنجاح");
}

void HandleAck(const TOfficeServices& services, TRequestContext& ctx) {
  constexpr const char* kPrefix = "خطأ في تأكيد الاطلاع: ";
  Json body;
  long long id = 0;
  if (!ReadIdBody(ctx, kPrefix, kBadId, body, id)) return;
  int refusal = 200;
  std::string error;
  if (!MayTouch(services, ctx, id, refusal, error)) return SendError(ctx.Response, error, refusal);
  if (Answered(ctx, Store(services).Acknowledge(id), kPrefix)) return;
  Json extra = Json::object();
  extra["teacher_ack"] = 1;
  Answer(ctx, id, "تم تأكيد الاطلاع من طرف الأستاذ", &extra);
}

}  // namespace

// Each handler is registered under both the convocations and the summons paths, so a change to one
// reaches both names.
void AddSummonsRoutes(http::TRouteTable& table, const TOfficeServices& services) {
  using http::Bind;
  using http::TGate;
  using http::TGetKind;
  using http::TMethod;
  // The gate asks only for a signed-in caller; what a teacher may see or change is narrowed inside
  // the handlers by OwnerOf and MayTouch. A handler added through these helpers has to do the
  // same.
  const auto get = [&](std::initializer_list<std::string> paths, void (*handler)(const TOfficeServices&, TRequestContext&)) {
    table.Add({TMethod::Get, paths, TGetKind::Fixed, TGate::Auth(), false, Bind(services, handler)});
  };
  const auto post = [&](std::initializer_list<std::string> paths, void (*handler)(const TOfficeServices&, TRequestContext&)) {
    table.Add({TMethod::Post, paths, TGetKind::Fixed, TGate::Auth(), false, Bind(services, handler)});
  };
  get({"/api/convocations", "/api/convocations/list", "/api/summons", "/api/summons/list"}, HandleList);
  get({"/api/convocations/count", "/api/summons/count"}, HandleCount);
  get({"/api/convocations/notifications", "/api/summons/notifications"}, HandleNotifications);
  post({"/api/convocations", "/api/convocations/save", "/api/convocations/create", "/api/summons",
        "/api/summons/save", "/api/summons/create"},
       HandleSave);
  // The parent arrives at the office or the supervisors' desk; teachers are told, they do not
  // record it.
  table.Add({TMethod::Post, {"/api/convocations/mark-arrival", "/api/summons/mark-arrival"},
             TGetKind::Fixed,
             TGate::Roles({auth::TAuthRole::arAdmin, auth::TAuthRole::arUser,
                           auth::TAuthRole::arSupervisor},
                          "تسجيل حضور الولي من صلاحية الإدارة والمشرفين"),
             false, Bind(services, HandleMarkArrival)});
  post({"/api/convocations/update-status", "/api/summons/update-status"}, HandleUpdateStatus);
  post({"/api/convocations/delete", "/api/summons/delete"}, HandleDelete);
  post({"/api/convocations/ack", "/api/summons/ack"}, HandleAck);
}

void AddOfficeRoutes(http::TRouteTable& table, const TOfficeServices& services) {
  AddSummonsRoutes(table, services);
  AddCertificateRoutes(table, services);
}

}  // namespace varenda::office
