// Certificate requests: staff ask, the secretariat completes, the dashboards poll the counter.

#include <optional>

#include "auth/caller.h"
#include "auth/secretariat_accounts.h"
#include "auth/supervisor_accounts.h"
#include "common/clock.h"
#include "common/text.h"
#include "http/answers.h"
#include "http/route_table.h"
#include "office/certificate_store.h"
#include "office/office_answers.h"
#include "office/office_identity.h"
#include "office/office_routes.h"

namespace varenda::office {
namespace {

constexpr const char* kBadId = "معرف الطلب غير صحيح";

using http::GetJsonString;
using http::GetQueryParam;
using http::SendError;
using http::SendJSONUncached;
using http::TRequestContext;

constexpr const char* kStatuses = " (المقبول: pending، completed)";

TCertificateStore Store(const TOfficeServices& services) {
  return TCertificateStore(services.Storage, services.Clock);
}

void Answer(TRequestContext& ctx, long long id, const char* message, const std::string* status = nullptr) {
  Json answer = Json::object();
  answer["success"] = true;
  answer["id"] = id;
  if (status != nullptr) answer["status"] = *status;
  answer["message"] = message;
  SendJSONUncached(ctx.Response, answer);
}

void HandleList(const TOfficeServices& services, TRequestContext& ctx) {
  std::string error;
  // Lowercasing lets "Pending" match, as the store compares with lowercased values. An empty
  // status lists everything.
  const std::optional<Json> list =
      Store(services).List(ToLowerAscii(Trim(GetQueryParam(ctx.Request, "status"))), error);
  if (!list) return SendError(ctx.Response, "Database error: " + error, 500);
  SendJSONUncached(ctx.Response, *list);
}

void HandleCount(const TOfficeServices& services, TRequestContext& ctx) {
  // Kept optional because absence differs from 0: without last_id the counter reports no new
  // requests, while last_id=0 counts each pending request with a positive id as new.
  const std::optional<long long> lastId = ParseInteger(Trim(GetQueryParam(ctx.Request, "last_id")));
  std::string error;
  const std::optional<Json> count = Store(services).Count(lastId, error);
  if (!count) return SendError(ctx.Response, "Database error: " + error, 500);
  SendJSONUncached(ctx.Response, *count);
}

// A request changes by the hands of the secretariat, the office, or whoever asked for it.
// Answers when not.
bool MayChange(const TOfficeServices& services, TRequestContext& ctx, long long id) {
  // These callers pass without a lookup, so for them an id that does not exist is reported later,
  // by the store's own 404.
  if (ctx.Caller.IsOffice() || ctx.Caller.Secretariat) return true;
  std::string error;
  const std::optional<std::string> requester = Store(services).RequesterOf(id, error);
  // Must come before the test of requester: RequesterOf returns nothing both on a database error
  // and for a missing row, and a failure would otherwise be answered as 404.
  if (!error.empty()) {
    SendError(ctx.Response, "Database error: " + error, 500);
    return false;
  }
  if (!requester) {
    SendError(ctx.Response, "الطلب غير موجود", 404);
    return false;
  }
  // An empty requester belongs to no account. Without that test it would match a caller whose own
  // id is empty.
  if (!requester->empty() && *requester == ctx.Caller.UserId) return true;
  SendError(ctx.Response, "هذا الطلب يخص موظفا آخر", 403);
  return false;
}

void HandleCreate(const TOfficeServices& services, TRequestContext& ctx) {
  constexpr const char* kPrefix = "خطأ في حفظ الطلب: ";
  if (Trim(ctx.Request.Body).empty()) return SendError(ctx.Response, "بيانات الطلب فارغة", 400);
  // Supervisor is null for other callers, who pass. The permission covers edits as well, since
  // both arrive through this handler.
  if (ctx.Caller.Supervisor && !ctx.Caller.Supervisor->CanSendCertRequests)
    return SendError(ctx.Response, "حسابك لا يسمح بطلب الشهادات المدرسية", 403);
  const std::optional<Json> body = ParseJson(ctx.Request.Body);
  if (!body || !body->is_object())
    return SendError(ctx.Response, std::string(kPrefix) + "صيغة البيانات غير صحيحة (Invalid JSON)", 400);

  // One handler creates and edits. A positive id edits that request and needs MayChange; a
  // missing, non-integer or negative id leads to a new request.
  const long long id = body->contains("id") ? JsonInteger((*body)["id"]).value_or(0) : 0;
  if (id > 0 && !MayChange(services, ctx, id)) return;
  Json v = Json::object();
  // Copies just the known members as trimmed text, so other members of the body go no further and
  // Save finds strings to bind.
  for (const char* member : {"student_id", "student_name", "class_name", "birth_date", "request_date",
                             "requester", "status", "notes"})
    v[member] = Trim(GetJsonString(&*body, member));
  // The first 16 characters keep the minutes and drop the seconds: "2024-05-01 09:30:45" would
  // become "2024-05-01 09:30".
  if (v["request_date"] == "") v["request_date"] = FormatDateTime(services.Clock.Now()).substr(0, 16);
  // The account roles are who their token says; the office roles may write a name.
  if (!ctx.Caller.IsOffice()) v["requester"] = AccountIdentity(ctx.Caller);
  // Comes after the override above, so it fills in for an office caller who gave no name and for
  // an account whose identity is empty.
  if (v["requester"] == "") v["requester"] = "Admin";
  // This id, not the displayed name, is what MayChange compares later. Requests entered by the
  // office carry none, so afterwards only the office and the secretariat may change them.
  v["requester_id"] = ctx.Caller.IsOffice() ? std::string() : ctx.Caller.UserId;
  v["status"] = ToLowerAscii(v["status"].get<std::string>());
  if (v["status"] == "") v["status"] = "pending";
  // The value is lowercased and defaulted first: "Completed" and an empty status both pass, while
  // "done" is refused with the accepted values.
  if (!IsCertificateStatus(v["status"]))
    return SendError(ctx.Response, "حالة الطلب غير معروفة: " + v["status"].get<std::string>() + kStatuses, 400);
  if (v["student_name"] == "") return SendError(ctx.Response, std::string(kPrefix) + "اسم التلميذ مطلوب", 400);

  const TOfficeOutcome outcome = Store(services).Save(id > 0 ? id : 0, v);
  // True means the outcome has already been answered, so nothing more may be sent.
  if (Answered(ctx, outcome, kPrefix)) return;
  Answer(ctx, outcome.Id, "تم تسجيل طلب الشهادة بنجاح");
}

void HandleUpdateStatus(const TOfficeServices& services, TRequestContext& ctx) {
  constexpr const char* kPrefix = "خطأ في تحديث حالة الطلب: ";
  Json body;
  long long id = 0;
  if (!ReadIdBody(ctx, kPrefix, kBadId, body, id)) return;
  // Has to be tested here because MayChange lets every secretariat account through.
  if (ctx.Caller.Secretariat && !ctx.Caller.Secretariat->CanCompleteCertRequests)
    return SendError(ctx.Response, "حسابك لا يسمح بمعالجة طلبات الشهادات", 403);
  if (!MayChange(services, ctx, id)) return;
  // A body without status means completion, the usual call. A status that is present but empty is
  // not defaulted and fails the check below.
  const std::string status =
      body.contains("status") ? ToLowerAscii(Trim(GetJsonString(&body, "status"))) : "completed";
  if (!IsCertificateStatus(status))
    return SendError(ctx.Response, "حالة الطلب غير معروفة: " + status + kStatuses, 400);
  std::string completedBy = Trim(GetJsonString(&body, "completed_by"));
  // As with the requester on creation, an account is recorded under its own identity, and only the
  // office may name someone else.
  if (!ctx.Caller.IsOffice()) completedBy = AccountIdentity(ctx.Caller);
  if (completedBy.empty()) completedBy = "Admin";
  // An empty completed_date is passed on as it is; the store fills in the current time if the
  // status is "completed".
  const TOfficeOutcome outcome =
      Store(services).UpdateStatus(id, status, completedBy, Trim(GetJsonString(&body, "completed_date")));
  if (Answered(ctx, outcome, kPrefix)) return;
  Answer(ctx, id, "تم تحديث حالة الطلب بنجاح", &status);
}

void HandleDelete(const TOfficeServices& services, TRequestContext& ctx) {
  constexpr const char* kPrefix = "خطأ في حذف الطلب: ";
  Json body;
  long long id = 0;
  if (!ReadIdBody(ctx, kPrefix, kBadId, body, id)) return;
  // No MayChange call is needed, because the route is registered behind the admin gate. Moving it
  // to another gate would require one.
  if (Answered(ctx, Store(services).Delete(id), kPrefix)) return;
  Answer(ctx, id, "تم حذف الطلب بنجاح");
}

}  // namespace

void AddCertificateRoutes(http::TRouteTable& table, const TOfficeServices& services) {
  using http::Bind;
  using http::TGate;
  using http::TGetKind;
  using http::TMethod;
  table.Add({TMethod::Get, {"/api/certificates/requests"}, TGetKind::Fixed, TGate::Auth(), false,
             Bind(services, HandleList)});
  table.Add({TMethod::Get, {"/api/certificates/requests/count"}, TGetKind::Fixed, TGate::Auth(), false,
             Bind(services, HandleCount)});
  // The three paths are aliases. Whether a request is created or edited depends on the id in the
  // body, not on the path.
  table.Add({TMethod::Post,
             {"/api/certificates/requests", "/api/certificates/requests/create",
              "/api/certificates/requests/save"},
             TGetKind::Fixed, TGate::Auth(), false, Bind(services, HandleCreate)});
  table.Add({TMethod::Post, {"/api/certificates/requests/update-status"}, TGetKind::Fixed, TGate::Auth(),
             false, Bind(services, HandleUpdateStatus)});
  table.Add({TMethod::Post, {"/api/certificates/requests/delete"}, TGetKind::Fixed, TGate::Admin(), false,
             Bind(services, HandleDelete)});
}

}  // namespace varenda::office
