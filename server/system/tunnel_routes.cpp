/*
 * Lets the dashboard watch, start, stop and configure the remote-access tunnel. Start and save
 * first store the tunnel settings found in the body, then read the configuration again, so they
 * act on and answer with what was stored. The tunnel's live state comes from the tunnel manager
 * and the rest from the configuration; TunnelObject joins the two into one answer. Reading the
 * status needs a login, and the routes that change something need the admin gate.
 */
#include "system/tunnel_routes.h"

#include "common/json.h"
#include "common/text.h"
#include "config/server_config.h"
#include "http/answers.h"
#include "http/route_table.h"
#include "system/settings_routes.h"
#include "tunnel/tunnel_manager.h"

namespace varenda::system {
namespace {

using config::TServerSettings;
using http::SendError;
using http::SendJSON;
using http::TRequestContext;

// The token opens the school's named tunnel to anyone who has it: it is never answered whole,
// only enough of its end to tell which one is stored.
std::string MaskedToken(const std::string& token) {
  // Stays empty, so the page can tell "no token stored" from a masked one.
  if (token.empty())
    return {};
  constexpr size_t kShown = 4;
  // "abcdefgh" is answered as "****efgh". A token of four characters or fewer gives just "****",
  // since its end would be the whole token.
  return token.size() > kShown ? "****" + token.substr(token.size() - kShown) : "****";
}

// Here success is the outcome of the request, not the state of the tunnel: a status request
// answers true even when the tunnel is down.
Json TunnelObject(bool success, const tunnel::TTunnelInfo& info, const TServerSettings& settings) {
  Json out = Json::object();
  out["success"] = success;
  out["available"] = info.Available;
  // True only for Connected; any other state counts as not running, and "status" gives the detail.
  out["running"] = info.Status == tunnel::TTunnelStatus::Connected;
  out["status"] = info.StatusStr;
  out["url"] = info.PublicUrl;
  out["port"] = settings.Port;
  out["error"] = info.LastError;
  out["mode"] = settings.TunnelType;
  out["custom_domain"] = settings.TunnelCustomDomain;
  out["custom_token"] = MaskedToken(settings.TunnelCustomToken);
  out["auto_start"] = settings.TunnelAutoStart;
  return out;
}

// A member's text, or nothing when it is absent or null.
std::optional<std::string> MemberText(const Json& body, const char* key) {
  // An empty text is returned as a value, not as nothing, so a caller can tell "cleared" from "not
  // sent".
  const auto it = body.find(key);
  if (it == body.end() || it->is_null())
    return std::nullopt;
  return JsonTextForm(*it);
}

// The tunnel settings of a body; members that are absent keep their value, and so does an empty
// token (the page never has the stored one to send back).
void ApplyTunnelSettings(const Json& body, TServerSettings& settings) {
  if (const auto mode = MemberText(body, "mode"))
    settings.TunnelType = *mode;
  // An empty domain is stored and so clears the old one, unlike the token below.
  if (const auto domain = MemberText(body, "custom_domain"))
    settings.TunnelCustomDomain = Trim(*domain);
  if (const auto token = MemberText(body, "custom_token"); token && !Trim(*token).empty())
    settings.TunnelCustomToken = Trim(*token);
  // Text other than "true", in any letter case, switches the automatic start off.
  if (const auto autoStart = MemberText(body, "auto_start"))
    settings.TunnelAutoStart = SameText(*autoStart, "true");
}

// Applies the body's tunnel settings when it holds any, and saves them. False (answered) when
// they could not be saved.
bool SaveTunnelSettings(config::TServerConfig& config, TRequestContext& context) {
  const std::optional<Json> body = ParseJson(context.Request.Body);
  // With no members to apply, nothing is written and the caller goes on, so a start with an empty
  // body uses the stored settings.
  if (!body || !body->is_object() || body->empty())
    return true;
  std::string error;
  if (config.UpdateAndSave(
          [&body](TServerSettings& settings) { ApplyTunnelSettings(*body, settings); }, error))
    return true;
  SendError(context.Response, kSettingsNotSaved + error, 500);
  return false;
}

void HandleStatus(const TTunnelDeps& deps, TRequestContext& context) {
  const tunnel::TTunnelInfo info = deps.Tunnel.GetTunnelInfo();
  SendJSON(context.Response, TunnelObject(true, info, deps.Config.Settings()));
}

void HandleStart(const TTunnelDeps& deps, TRequestContext& context) {
  // On false the error answer has already been written, so the handler must not send another.
  if (!SaveTunnelSettings(deps.Config, context))
    return;
  // Read after the save, so the tunnel starts with the values just posted.
  const TServerSettings settings = deps.Config.Settings();
  // Only the mode "custom", in any letter case, asks for the custom tunnel. The call is given
  // fifteen seconds to wait; a start that fails is answered with "success" false and the manager's
  // last error, not with an HTTP error.
  const bool started = deps.Tunnel.StartTunnel(
      static_cast<std::uint32_t>(settings.Port), SameText(settings.TunnelType, "custom"),
      settings.TunnelCustomDomain, kDashboardStartWaitSeconds, settings.TunnelCustomToken);
  SendJSON(context.Response, TunnelObject(started, deps.Tunnel.GetTunnelInfo(), settings));
}

void HandleStop(const TTunnelDeps& deps, TRequestContext& context) {
  deps.Tunnel.StopTunnel();
  tunnel::TTunnelInfo info = deps.Tunnel.GetTunnelInfo();
  Json out = TunnelObject(true, info, deps.Config.Settings());
  // The four fields are set by hand, so the answer says stopped whatever state or error the
  // manager still reports right after the stop.
  out["running"] = false;
  out["status"] = "stopped";
  out["url"] = "";
  out["error"] = "";
  SendJSON(context.Response, out);
}

// Stores the settings and answers them back without calling the tunnel manager; a later start
// picks them up.
void HandleSave(const TTunnelDeps& deps, TRequestContext& context) {
  if (!SaveTunnelSettings(deps.Config, context))
    return;
  const TServerSettings settings = deps.Config.Settings();
  Json out = Json::object();
  out["success"] = true;
  out["mode"] = settings.TunnelType;
  out["custom_domain"] = settings.TunnelCustomDomain;
  out["custom_token"] = MaskedToken(settings.TunnelCustomToken);
  out["auto_start"] = settings.TunnelAutoStart;
  SendJSON(context.Response, out);
}

}  // namespace

void AddTunnelRoutes(http::TRouteTable& table, TTunnelDeps deps) {
  using http::TGate;
  using http::TGetKind;
  using http::TMethod;
  // Turns a plain handler function into a route handler that carries its own copy of deps. The
  // copy holds references, so the configuration and the tunnel manager must outlive the table.
  auto bind = [deps](void (*handler)(const TTunnelDeps&, TRequestContext&)) {
    return [deps, handler](TRequestContext& context) { handler(deps, context); };
  };
  table.Add({TMethod::Get,
             {"/api/tunnel/status"},
             TGetKind::Fixed,
             TGate::Auth(),
             false,
             bind(HandleStatus)});
  table.Add({TMethod::Post,
             {"/api/tunnel/start"},
             TGetKind::Fixed,
             TGate::Admin(),
             false,
             bind(HandleStart)});
  table.Add({TMethod::Post,
             {"/api/tunnel/stop"},
             TGetKind::Fixed,
             TGate::Admin(),
             false,
             bind(HandleStop)});
  table.Add({TMethod::Post,
             {"/api/tunnel/save"},
             TGetKind::Fixed,
             TGate::Admin(),
             false,
             bind(HandleSave)});
}

}  // namespace varenda::system
