// Compensation sessions and practical-work rooms.

#include "planning/planning_routes.h"

#include <memory>
#include <optional>

#include "common/text.h"
#include "http/answers.h"
#include "http/route_table.h"
#include "planning/compensation_store.h"
#include "planning/td_room_store.h"

namespace varenda::planning {
namespace {

using http::SendError;
using http::TRequestContext;

// Copies of this struct share the same two stores. That matters for the compensations, whose mutex
// lives in the store object: two stores on one file would not exclude each other.
struct TRoutes {
  std::shared_ptr<TCompensationStore> Compensations;
  std::shared_ptr<TTdRoomStore> Rooms;
};

void AnswerOutcome(TRequestContext& ctx, const TPlanningOutcome& outcome) {
  if (!outcome.Ok()) return SendError(ctx.Response, outcome.Error, outcome.Status);
  http::SendJSON(ctx.Response, outcome.Answer);
}

// The answer is a JSON string holding the file's text, so it is sent raw. Passing it through
// AnswerOutcome would serialize it again and the page would receive one quoted string instead of
// an array.
void HandleCompensationList(const TRoutes& routes, TRequestContext& ctx) {
  const TPlanningOutcome outcome = routes.Compensations->ListText();
  if (!outcome.Ok()) return SendError(ctx.Response, outcome.Error, outcome.Status);
  ctx.Response.Send(200, "application/json; charset=utf-8", outcome.Answer.get<std::string>());
}

void HandleCompensationSave(const TRoutes& routes, TRequestContext& ctx) {
  std::optional<Json> body = ParseJson(ctx.Request.Body);
  // Save reads and sets members by name, so anything but an object has to stop here.
  if (!body || !body->is_object()) return SendError(ctx.Response, "Invalid JSON body", 400);
  AnswerOutcome(ctx, routes.Compensations->Save(std::move(*body)));
}

// The id of the query, else the body's id when it is a JSON number.
long long CompensationId(const TRequestContext& ctx) {
  const long long fromQuery =
      ParseInteger(Trim(http::GetQueryParam(ctx.Request, "id"))).value_or(0);
  // A query id that is missing, not a number or 0 falls through to the body. A negative one is
  // returned as it is, without a look at the body, and the caller refuses it.
  if (fromQuery != 0) return fromQuery;
  const std::optional<Json> body = ParseJson(ctx.Request.Body);
  if (!body || !body->is_object()) return 0;
  const auto it = body->find("id");
  if (it == body->end()) return 0;
  return JsonTruncatedInteger(*it).value_or(0);
}

void HandleCompensationDelete(const TRoutes& routes, TRequestContext& ctx) {
  const long long id = CompensationId(ctx);
  // Sessions without a usable id count as id 0 in the store, so letting 0 through would delete all
  // of them at once.
  if (id <= 0) return SendError(ctx.Response, "Missing or invalid compensation ID", 400);
  AnswerOutcome(ctx, routes.Compensations->Delete(id));
}

void HandleRoomList(const TRoutes& routes, TRequestContext& ctx) {
  std::string error;
  const std::optional<Json> rooms = routes.Rooms->List(error);
  // An empty table still gives an object and a 200; only a failed read gives no value.
  if (!rooms) return SendError(ctx.Response, "Database error: " + error, 500);
  http::SendJSONUncached(ctx.Response, *rooms);
}

void HandleRoomSave(const TRoutes& routes, TRequestContext& ctx) {
  if (Trim(ctx.Request.Body).empty()) return SendError(ctx.Response, "Empty request body", 400);
  const std::optional<Json> body = ParseJson(ctx.Request.Body);
  if (!body || !body->is_object()) return SendError(ctx.Response, "Invalid JSON body", 400);
  const std::string classCode = Trim(http::GetJsonString(&*body, "class_code"));
  const std::string tdType = Trim(http::GetJsonString(&*body, "td_type"));
  const std::string room = Trim(http::GetJsonString(&*body, "room_name"));
  // These two form the key of the row. An empty room is let through on purpose, since the store
  // takes it as a request to remove the assignment.
  if (classCode.empty() || tdType.empty())
    return SendError(ctx.Response, "Class code and TD type are required", 400);
  std::string error;
  if (!routes.Rooms->Save(classCode, tdType, room, error))
    return SendError(ctx.Response, "Database error: " + error, 500);
  // Echoes the trimmed values, which are the ones stored, so the page can show them without
  // reading the list again.
  http::SendJSONUncached(ctx.Response, Json{{"success", true},
                                            {"class_code", classCode},
                                            {"td_type", tdType},
                                            {"room_name", room}});
}

}  // namespace

// Builds the two stores and registers the handlers that share them. The stores live in shared
// pointers because the handlers run long after this function has returned.
void AddPlanningRoutes(http::TRouteTable& table, const TPlanningServices& services) {
  using http::Bind;
  using http::TGate;
  using http::TGetKind;
  using http::TMethod;
  const TRoutes routes{std::make_shared<TCompensationStore>(
                           services.DataDir / "compensations_data.json", services.Clock),
                       std::make_shared<TTdRoomStore>(services.Storage)};
  // Handlers are plain functions without captures, so whatever they need must come from TRoutes or
  // the request. Registering through this helper also gives every route here the same login gate;
  // a route added directly to the table would have to name its own.
  const auto add = [&](TMethod method, std::vector<std::string> paths,
                       void (*handler)(const TRoutes&, TRequestContext&)) {
    table.Add({method, std::move(paths), TGetKind::Fixed, TGate::Auth(), false,
               Bind(routes, handler)});
  };
  add(TMethod::Get, {"/api/compensations"}, HandleCompensationList);
  add(TMethod::Get, {"/api/td-rooms"}, HandleRoomList);
  // Both paths reach the same handler, so adding and updating follow one rule: the store decides
  // which it is from the body.
  add(TMethod::Post, {"/api/compensations", "/api/compensations/save"}, HandleCompensationSave);
  add(TMethod::Post, {"/api/compensations/delete"}, HandleCompensationDelete);
  add(TMethod::Post, {"/api/td-rooms"}, HandleRoomSave);
}

}  // namespace varenda::planning
