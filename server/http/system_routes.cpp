// Routes that tell clients which server they talk to, and the web client's picture list.

#include "http/answers.h"
#include "http/route_table.h"
#include "http/static_assets.h"
#include "platform/version.h"

namespace varenda::http {
namespace {

void HandleVersion(TRequestContext& context) {
  Json body = Json::object();
  body["version"] = platform::ExecutableVersion();
  SendJSON(context.Response, body);
}

}  // namespace

void AddSystemRoutes(TRouteTable& table) {
  table.Add({TMethod::Get, {"/api/version"}, TGetKind::Fixed, TGate::None, false, HandleVersion});
  table.Add({TMethod::Get, {"/api/frames"}, TGetKind::Fixed, TGate::None, false, HandleFrames});
}

}  // namespace varenda::http
