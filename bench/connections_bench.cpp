// Whether open connections cost the others anything. The server holds 1,000 idle keep-alive
// connections (each has had one answer and stays open, as a browser's do) and 64 silent ones
// (connected, nothing sent). Then:
//  - latency: new requests to /api/version, each on a connection of its own; goal: median under
//    5 ms and none over 100 ms;
//  - throughput: 50 keep-alive clients asking /api/version as fast as they can, against a bare
//    cpp-httplib server answering the same text, measured in the same run; goal: at least 0.8x.
// Throughput is measured twice for the server: with the idle and silent connections still open,
// and without them (like for like with the bare server, which holds none).
//
//   cmake -S . -B build/bench -G Ninja -DCMAKE_BUILD_TYPE=Release -DVARENDA_BENCH=ON -DVARENDA_TESTS=OFF
//   cmake --build build/bench --target connections_bench
//   build/bench/connections_bench [idle] [silent] [requests] [seconds]

#include <httplib.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include "app/services.h"
#include "config/server_config.h"
#include "http/http_server.h"
#include "http/school_module.h"
#include "keep_alive_client.h"

namespace {

using namespace varenda;
using TClock = std::chrono::steady_clock;

const std::vector<std::pair<std::string, std::string>> kNoHeaders;

int ConnectSilently(int port) {
  const int sock = socket(AF_INET, SOCK_STREAM, 0);
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_port = htons(static_cast<uint16_t>(port));
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  if (connect(sock, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0) {
    close(sock);
    return -1;
  }
  return sock;
}

struct TLatency {
  double Median = 0;
  double P99 = 0;
  double Max = 0;
  int Failed = 0;
};

TLatency MeasureNewRequests(int port, int count) {
  std::vector<double> ms;
  TLatency result;
  for (int i = 0; i < count; ++i) {
    const auto start = TClock::now();
    bench::TKeepAliveClient client("127.0.0.1", port);
    const bench::TAnswer answer = client.Get("/api/version", kNoHeaders);
    const double elapsed = std::chrono::duration<double, std::milli>(TClock::now() - start).count();
    if (answer.Status != 200)
      ++result.Failed;
    ms.push_back(elapsed);
  }
  std::sort(ms.begin(), ms.end());
  result.Median = ms[ms.size() / 2];
  result.P99 = ms[std::min(ms.size() - 1, ms.size() * 99 / 100)];
  result.Max = ms.back();
  return result;
}

// Requests per second that `clients` keep-alive clients get through in the given time.
double MeasureThroughput(int port, int clients, double seconds) {
  std::atomic<long long> done{0};
  std::atomic<bool> stop{false};
  std::vector<std::thread> threads;
  for (int i = 0; i < clients; ++i) {
    threads.emplace_back([&] {
      bench::TKeepAliveClient client("127.0.0.1", port);
      while (!stop) {
        if (client.Get("/api/version", kNoHeaders).Status == 200)
          ++done;
      }
    });
  }
  std::this_thread::sleep_for(std::chrono::duration<double>(seconds));
  stop = true;
  for (std::thread& thread : threads)
    thread.join();
  return static_cast<double>(done) / seconds;
}

}  // namespace

int main(int argc, char** argv) {
  const int idleCount = argc > 1 ? std::atoi(argv[1]) : 1000;
  const int silentCount = argc > 2 ? std::atoi(argv[2]) : 64;
  const int requests = argc > 3 ? std::atoi(argv[3]) : 300;
  const double seconds = argc > 4 ? std::atof(argv[4]) : 5.0;

  const auto dir = std::filesystem::temp_directory_path() / "varenda-connections-bench";
  std::filesystem::remove_all(dir);
  std::filesystem::create_directories(dir);
  const std::unique_ptr<app::TServices> services = app::CreateServices(dir, dir);
  http::THttpServer server(app::CreateModule(*services, ""));
  std::string error;
  if (!server.Start(0, error)) {
    std::fprintf(stderr, "server: %s\n", error.c_str());
    return 1;
  }

  // The floor: the library alone, answering the same text.
  httplib::Server bare;
  bare.set_tcp_nodelay(true);
  bare.Get("/api/version", [](const httplib::Request&, httplib::Response& res) {
    res.set_content(R"({"version":"1.1.4.0"})", "application/json; charset=utf-8");
  });
  const int barePort = bare.bind_to_any_port("127.0.0.1");
  std::thread bareThread([&] { bare.listen_after_bind(); });
  while (!bare.is_running())
    std::this_thread::sleep_for(std::chrono::milliseconds(1));

  std::vector<std::unique_ptr<bench::TKeepAliveClient>> idle;
  for (int i = 0; i < idleCount; ++i) {
    auto client = std::make_unique<bench::TKeepAliveClient>("127.0.0.1", server.Port());
    if (client->Get("/api/version", kNoHeaders).Status != 200) {
      std::fprintf(stderr, "idle connection %d was not answered\n", i);
      return 1;
    }
    idle.push_back(std::move(client));
  }
  std::vector<int> silent;
  for (int i = 0; i < silentCount; ++i)
    silent.push_back(ConnectSilently(server.Port()));
  std::printf("open connections held by the server: %zu (%d idle, %d silent)\n",
              server.OpenConnections(), idleCount, silentCount);

  const TLatency latency = MeasureNewRequests(server.Port(), requests);
  std::printf("new requests while they are held: median %.2f ms, p99 %.2f ms, max %.2f ms, "
              "%d failed (goal: median < 5 ms, max < 100 ms)\n",
              latency.Median, latency.P99, latency.Max, latency.Failed);

  const double loaded = MeasureThroughput(server.Port(), 50, seconds);
  for (int sock : silent)
    close(sock);
  idle.clear();
  std::this_thread::sleep_for(std::chrono::milliseconds(200));
  const double ours = MeasureThroughput(server.Port(), 50, seconds);
  const double floor = MeasureThroughput(barePort, 50, seconds);
  std::printf("throughput, 50 keep-alive clients: server %.0f req/s (%.0f with the idle and "
              "silent connections open), bare cpp-httplib %.0f req/s, ratio %.2f (goal >= 0.8)\n",
              ours, loaded, floor, ours / floor);

  bare.stop();
  bareThread.join();
  server.Stop();
  const bool met = latency.Median < 5 && latency.Max < 100 && latency.Failed == 0 &&
                   ours >= 0.8 * floor;
  std::printf("%s\n", met ? "goals met" : "goals NOT met");
  return met ? 0 : 2;
}
