// The spreadsheet of every student of the demo school (scale 4: 3,514 students) against the JSON
// answer of the same list, over HTTP with keep-alive. The JSON answer is the floor: the export
// runs it and then writes the file, so the ratio is what the file costs on top of the list.
// Goals: the file in under 300 ms, at most 3 times the JSON answer. The JSON answer is measured
// twice: as it leaves the server plain, and gzipped as the dashboard's browsers receive it.
//
//   cmake -S . -B build/bench -G Ninja -DCMAKE_BUILD_TYPE=Release -DVARENDA_BENCH=ON
//   -DVARENDA_TESTS=OFF cmake --build build/bench --target export_bench build/bench/export_bench
//   [scale] [rounds]

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "app/services.h"
#include "auth/server_auth.h"
#include "demo/demo_school.h"
#include "http/http_server.h"
#include "keep_alive_client.h"
#include "route_floor.h"

namespace {

using namespace varenda;
using THeaders = std::vector<std::pair<std::string, std::string>>;

struct TList {
  const char* Name;
  std::string Target;
};

}  // namespace

int main(int argc, char** argv) {
  const int scale = argc > 1 ? std::atoi(argv[1]) : 4;
  const int rounds = argc > 2 ? std::atoi(argv[2]) : 25;
  const auto dir = std::filesystem::temp_directory_path() / "varenda-export-bench";
  std::filesystem::remove_all(dir);
  std::string error;
  if (!demo::EnsureDemoFolder(dir, scale, error)) {
    std::fprintf(stderr, "demo school: %s\n", error.c_str());
    return 1;
  }
  const std::unique_ptr<app::TServices> services = app::CreateServices(dir, dir);
  http::THttpServer server(app::CreateModule(*services, ""));
  if (!server.Start(0, error)) {
    std::fprintf(stderr, "server: %s\n", error.c_str());
    return 1;
  }
  bench::TKeepAliveClient client("127.0.0.1", server.Port());
  const THeaders headers = {{"Authorization", "Bearer " + services->Auth->AdminToken()}};

  const std::vector<TList> lists = {
      {"every student", "/api/students?all=1"},
      {"monthly absences", "/api/absences/students/monthly?year=2026&month=11"},
  };
  const THeaders gzipHeaders = {headers[0], {"Accept-Encoding", "gzip"}};
  std::printf("%-20s %8s %8s %9s %9s %7s %11s %7s\n", "list", "json kB", "xlsx kB", "xlsx ms",
              "json ms", "ratio", "gzip-json ms", "ratio");
  int failures = 0;
  for (const TList& list : lists) {
    const std::string file = list.Target + "&format=xlsx";
    bench::TAnswer json;
    bench::TAnswer xlsx;
    const bench::TPairedMedians medians = bench::PairedMedians(
        rounds, [&] { xlsx = client.Get(file, headers); },
        [&] { json = client.Get(list.Target, headers); });
    if (json.Status != 200 || xlsx.Status != 200) {
      std::fprintf(stderr, "%s: json %d, xlsx %d\n", list.Name, json.Status, xlsx.Status);
      ++failures;
      continue;
    }
    const size_t jsonBytes = json.BodyBytes;
    const bench::TPairedMedians gzipped = bench::PairedMedians(
        rounds, [&] { xlsx = client.Get(file, headers); },
        [&] { json = client.Get(list.Target, gzipHeaders); });
    std::printf("%-20s %8zu %8zu %9.2f %9.2f %7.2f %11.2f %7.2f\n", list.Name, jsonBytes / 1024,
                xlsx.BodyBytes / 1024, medians.Route, medians.Floor, medians.Route / medians.Floor,
                gzipped.Floor, gzipped.Route / gzipped.Floor);
  }
  server.Stop();
  std::filesystem::remove_all(dir);
  return failures == 0 ? 0 : 1;
}
