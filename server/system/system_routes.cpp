#include "system/system_routes.h"

#include "http/answers.h"
#include "http/route_table.h"
#include "platform/version.h"

namespace varenda::system {
namespace {

void HandleVersion(http::TRequestContext& context) {
  Json body = Json::object();
  body["version"] = platform::ExecutableVersion();
  http::SendJSON(context.Response, body);
}

}  // namespace

void AddRoutes(http::TRouteTable& table) {
  table.Add({http::TMethod::Get, {"/api/version"}, http::TGetKind::Fixed, http::TGate::None(),
             false, HandleVersion});
}

}  // namespace varenda::system
