// The tunnel's state read by the dashboard while a start waits for a tunnel that never comes (the
// stand-in client in its silent scenario, for the whole 15 s a start from the dashboard waits):
// the read must not wait for the start. Prints the median and the slowest of the status reads
// during the start, against the same reads with no start under way (the floor).
//
//   cmake --build build/bench --target tunnel_bench fake_tunnel_client
//   build/bench/tunnel_bench [reads]

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "app/services.h"
#include "auth/server_auth.h"
#include "common/clock.h"
#include "config/server_config.h"
#include "demo/demo_school.h"
#include "http/http_server.h"
#include "keep_alive_client.h"
#include "route_floor.h"
#include "tunnel/tunnel_manager.h"

namespace {

using namespace varenda;
using namespace varenda::bench;
namespace fs = std::filesystem;

std::vector<double> StatusReads(TKeepAliveClient& client, const std::string& token, int count) {
  const std::vector<std::pair<std::string, std::string>> headers = {
      {"Authorization", "Bearer " + token}};
  std::vector<double> times;
  for (int i = 0; i < count; ++i) {
    times.push_back(Milliseconds([&] {
      if (client.Get("/api/tunnel/status", headers).Status != 200)
        std::abort();
    }));
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
  return times;
}

double Slowest(const std::vector<double>& times) {
  double slowest = 0;
  for (double t : times)
    slowest = std::max(slowest, t);
  return slowest;
}

}  // namespace

int main(int argc, char** argv) {
  const int reads = argc > 1 ? std::atoi(argv[1]) : 400;
  const fs::path dir = fs::temp_directory_path() / "varenda-tunnel-bench";
  fs::remove_all(dir);
  std::string error;
  if (!demo::EnsureDemoFolder(dir, 1, error)) {
    std::fprintf(stderr, "demo school: %s\n", error.c_str());
    return 1;
  }
  const fs::path client = fs::absolute(fs::path(argv[0])).parent_path() / "fake_tunnel_client";
  ::setenv("FAKE_TUNNEL_SCENARIO", "silent", 1);
  ::setenv("FAKE_TUNNEL_RECORD", (dir / "record.txt").c_str(), 1);
  const std::unique_ptr<app::TServices> services = app::CreateServices(dir, dir);
  app::UseTunnel(*services, std::make_unique<tunnel::TTunnelManager>(*services->Clock,
                                                                     [client] { return client; }));
  http::THttpServer server(app::CreateModule(*services, ""));
  if (!server.Start(0, error)) {
    std::fprintf(stderr, "server: %s\n", error.c_str());
    return 1;
  }
  const std::string token = services->Auth->AdminToken();
  TKeepAliveClient reader("127.0.0.1", server.Port());
  const std::vector<double> idle = StatusReads(reader, token, reads);

  // The start answers after its 15 s wait with a timeout; the reads run meanwhile.
  std::thread start([&] {
    TKeepAliveClient starter("127.0.0.1", server.Port());
    starter.Post("/api/tunnel/start", {{"Authorization", "Bearer " + token}},
                 R"({"mode":"quick"})");
  });
  std::this_thread::sleep_for(std::chrono::milliseconds(300));
  const std::vector<double> during = StatusReads(reader, token, reads);
  const tunnel::TTunnelInfo info = services->Tunnel->GetTunnelInfo();
  const bool stillStarting = info.StatusStr == "starting";
  if (!stillStarting)
    std::fprintf(stderr, "the tunnel is %s: %s\n", info.StatusStr.c_str(), info.LastError.c_str());
  start.join();

  std::printf("%-34s %10s %10s\n", "status reads", "median ms", "slowest ms");
  std::printf("%-34s %10.3f %10.3f\n", "no start under way (floor)", Median(idle), Slowest(idle));
  std::printf("%-34s %10.3f %10.3f\n", "while a start waits", Median(during), Slowest(during));
  std::printf("the start was still waiting at the last read: %s; ratio %.2f\n",
              stillStarting ? "yes" : "no", Median(during) / Median(idle));
  services->Tunnel->StopTunnel();
  fs::remove_all(dir);
  return stillStarting ? 0 : 1;
}
