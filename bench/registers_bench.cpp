// The special lists and the registers over HTTP on the demo school at scale 4 (about 3,500
// students), each against the statements it ran replayed with the SQLite API alone (their
// values written in); goal: each at most 3x that floor. The twin and similar-name lists compare
// students within groups of the same name and birth date, so they stay near their reads.
//
//   cmake -S . -B build/bench -G Ninja -DCMAKE_BUILD_TYPE=Release -DVARENDA_BENCH=ON -DVARENDA_TESTS=OFF
//   cmake --build build/bench --target registers_bench
//   build/bench/registers_bench [rounds]

#include <sqlite3.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <string>

#include "app/services.h"
#include "auth/server_auth.h"
#include "config/server_config.h"
#include "data/sqlite_functions.h"
#include "demo/demo_school.h"
#include "http/http_server.h"
#include "keep_alive_client.h"
#include "route_floor.h"

namespace {

using namespace varenda;
using namespace varenda::bench;
namespace fs = std::filesystem;

long long Count(sqlite3* db, const char* sql) {
  sqlite3_stmt* statement = nullptr;
  sqlite3_prepare_v2(db, sql, -1, &statement, nullptr);
  sqlite3_step(statement);
  const long long value = sqlite3_column_int64(statement, 0);
  sqlite3_finalize(statement);
  return value;
}

}  // namespace

int main(int argc, char** argv) {
  const int rounds = argc > 1 ? std::atoi(argv[1]) : 30;
  const fs::path root = fs::temp_directory_path() / "varenda-registers-bench";
  fs::remove_all(root);
  const fs::path school = root / "school";
  fs::create_directories(school / "db");

  demo::TDemoOptions options;
  options.Scale = 4;
  std::string error;
  if (!demo::CreateDemoSchool(school / "db" / "DB3.rar", options, error)) {
    std::fprintf(stderr, "demo school: %s\n", error.c_str());
    return 1;
  }
  {
    config::TServerConfig config(school / "config.json");
    config.Update([&](config::TServerSettings& s) { s.DbDir = (school / "db").string(); });
    config.Save();
  }
  InstallStatementTrace("DB3.rar");
  const std::unique_ptr<app::TServices> services = app::CreateServices(school, school);
  http::THttpServer server(app::CreateModule(*services, ""));
  if (!server.Start(0, error)) {
    std::fprintf(stderr, "server: %s\n", error.c_str());
    return 1;
  }
  sqlite3* floorDb = nullptr;
  sqlite3_open_v2((school / "db" / "DB3.rar").string().c_str(), &floorDb, SQLITE_OPEN_READWRITE, nullptr);
  data::RegisterAccessFunctions(floorDb, true);
  std::printf("demo school: %lld students\n", Count(floorDb, "SELECT COUNT(*) FROM tbleleve"));

  bench::TKeepAliveClient client("127.0.0.1", server.Port());
  const std::vector<std::pair<std::string, std::string>> headers = {
      {"Authorization", "Bearer " + services->Auth->AdminToken()}};
  const char* targets[] = {
      "/api/students/custom?filter=twins",          "/api/students/custom?filter=same_name",
      "/api/students/custom?filter=same_name&fuzzy=1", "/api/students/custom?filter=yatim",
      "/api/students/custom?filter=needy",          "/api/students/custom?filter=motor_disability",
      "/api/students/custom?filter=dropouts",       "/api/students/movement/incoming",
      "/api/students/movement/departed",            "/api/students/registration-tracking",
  };
  int code = 0;
  for (const char* target : targets) {
    int status = 0;
    size_t bytes = 0;
    const auto request = [&] {
      const auto answer = client.Get(target, headers);
      status = answer.Status;
      bytes = answer.BodyBytes;
    };
    request();
    TFloor floor;
    floor.Statements = TraceStatements(request, true);
    try {
      const TPairedMedians medians = PairedMedians(rounds, request, [&] { RunFloor(floorDb, floor); });
      std::printf("%-48s %2zu statements %8zu bytes: %7.2f ms, floor %7.2f ms, ratio %.2f (goal <= 3)%s\n", target,
                  floor.Statements.size(), bytes, medians.Route, medians.Floor, medians.Route / medians.Floor,
                  status == 200 ? "" : "  (route did not answer 200)");
    } catch (const std::exception& e) {
      std::fprintf(stderr, "%s floor: %s\n", target, e.what());
      code = 1;
    }
  }
  sqlite3_close_v2(floorDb);
  server.Stop();
  fs::remove_all(root);
  return code;
}
