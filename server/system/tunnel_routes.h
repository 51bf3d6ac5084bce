#pragma once
// The remote-access tunnel driven from the dashboard: its state, start, stop and settings.

namespace varenda::config {
class TServerConfig;
}
namespace varenda::tunnel {
class TTunnelManager;
}
namespace varenda::http {
class TRouteTable;
}

namespace varenda::system {

struct TTunnelDeps {
  config::TServerConfig& Config;
  tunnel::TTunnelManager& Tunnel;
};

void AddTunnelRoutes(http::TRouteTable& table, TTunnelDeps deps);

// How long a start from the dashboard waits for the tunnel.
inline constexpr int kDashboardStartWaitSeconds = 15;

}  // namespace varenda::system
