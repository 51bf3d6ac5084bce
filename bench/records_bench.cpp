// Median latency of the busiest school-record routes on the demo school (scale 4), over HTTP
// with keep-alive, against the time SQLite alone needs for the same statements (the data
// floor). Prints each route's ratio to its floor.
//
//   cmake -S . -B build/bench -G Ninja -DCMAKE_BUILD_TYPE=Release -DVARENDA_BENCH=ON -DVARENDA_TESTS=OFF
//   cmake --build build/bench --target records_bench && build/bench/records_bench [scale] [rounds]

#include <httplib.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "auth/account_stores.h"
#include "auth/login_throttle.h"
#include "auth/server_auth.h"
#include "config/school_database.h"
#include "config/server_config.h"
#include "data/database.h"
#include "demo/demo_school.h"
#include "http/http_server.h"

namespace {

using namespace varenda;
using TClock = std::chrono::steady_clock;

double MedianMs(int rounds, const std::function<void()>& work) {
  std::vector<double> times;
  work();  // warm-up: caches, first connection probe
  for (int i = 0; i < rounds; ++i) {
    const auto start = TClock::now();
    work();
    times.push_back(std::chrono::duration<double, std::milli>(TClock::now() - start).count());
  }
  std::sort(times.begin(), times.end());
  return times[times.size() / 2];
}

// Reads every row and every column as text, as a route must at the least.
void ReadAll(data::TConnection& connection, const std::string& sql,
             const std::vector<std::pair<std::string, std::string>>& params = {}) {
  auto query = connection.CreateQuery();
  query->SetSQL(sql);
  for (const auto& [name, value] : params) query->SetParam(name, value);
  query->Open();
  size_t bytes = 0;
  while (!query->Eof()) {
    for (int i = 0; i < query->FieldCount(); ++i) bytes += query->Fields(i).AsString().size();
    query->Next();
  }
  if (bytes == 0) std::fprintf(stderr, "warning: no data for %s\n", sql.c_str());
}

struct TRoute {
  const char* Name;
  std::string Target;
  std::function<void(data::TConnection&)> Floor;
};

}  // namespace

int main(int argc, char** argv) {
  const int scale = argc > 1 ? std::atoi(argv[1]) : 4;
  const int rounds = argc > 2 ? std::atoi(argv[2]) : 25;
  const auto dir = std::filesystem::temp_directory_path() / "varenda-bench";
  std::filesystem::remove_all(dir);
  std::string error;
  if (!demo::EnsureDemoFolder(dir, scale, error)) {
    std::fprintf(stderr, "demo school: %s\n", error.c_str());
    return 1;
  }
  config::TServerConfig config(dir / "config.json");
  config.Load();
  auth::TTeacherAccountsManager teachers(dir / "teachers_accounts.json");
  auth::TSupervisorAccountsManager supervisors(dir / "supervisors_accounts.json");
  auth::TSecretariatAccountsManager secretariat(dir / "secretariat_accounts.json");
  auth::TServerAuth serverAuth(config, {&teachers, &supervisors, &secretariat});
  http::TServices services;
  services.Config = &config;
  services.Auth = &serverAuth;
  services.Teachers = &teachers;
  services.Supervisors = &supervisors;
  services.Secretariat = &secretariat;
  services.DataDir = dir;
  services.ExeDir = dir;
  http::THttpServer server(std::make_unique<http::TSchoolModule>("", services));
  if (!server.Start(0, error)) {
    std::fprintf(stderr, "server: %s\n", error.c_str());
    return 1;
  }
  httplib::Client client("127.0.0.1", server.Port());
  client.set_keep_alive(true);
  const httplib::Headers headers = {{"Authorization", "Bearer " + serverAuth.AdminToken()}};

  const std::string q = "محمد بن";
  const std::string enrolled = "([d_sortie2] IS NULL) AND ([date sortie] IS NULL)";
  const std::string searchJoin =
      "SELECT tbleleve.*, tblclasse.codclasse FROM tbleleve INNER JOIN tblclasse ON tbleleve.classe = "
      "tblclasse.classe ";
  const std::vector<TRoute> routes = {
      {"/api/stats", "/api/stats",
       [&](data::TConnection& c) {
         ReadAll(c, "SELECT COUNT(*), SUM(IIf(sex='ذكر',1,0)), SUM(IIf(redoublant='نعم',1,0)) FROM tbleleve WHERE " + enrolled);
         ReadAll(c, "SELECT niveau, sex, redoublant, habitation FROM tbleleve WHERE niveau IS NOT NULL AND " + enrolled);
         ReadAll(c, "SELECT niveau, [date de naissance] AS birth_date, اللقب, الاسم, classe FROM tbleleve WHERE "
                    "(niveau IS NOT NULL) AND ([date de naissance] IS NOT NULL) AND (" + enrolled +
                    ") ORDER BY niveau, Year([date de naissance]), classe, اللقب, الاسم");
         ReadAll(c, "SELECT tblclasse.codclasse, tbleleve.sex, tbleleve.redoublant, tbleleve.habitation FROM "
                    "tbleleve INNER JOIN tblclasse ON tbleleve.classe = tblclasse.classe WHERE "
                    "tblclasse.codclasse IS NOT NULL AND (" + enrolled + ")");
         ReadAll(c, "SELECT dateabsance FROM absanceleve");
       }},
      {"/api/students?all=1", "/api/students?all=1",
       [&](data::TConnection& c) {
         ReadAll(c, "SELECT * FROM tbleleve WHERE (" + enrolled + ") ORDER BY classe, n_groupe, [اللقب], [الاسم]");
       }},
      {"/api/students/search (plain)", "/api/students/search?q=" + httplib::detail::encode_url(q),
       [&](data::TConnection& c) {
         ReadAll(c, searchJoin + "WHERE ((tbleleve.الاسم LIKE :a) OR (tbleleve.اللقب LIKE :a)) AND "
                                 "((tbleleve.الاسم LIKE :b) OR (tbleleve.اللقب LIKE :b)) ORDER BY tblclasse.codclasse",
                 {{"a", "%محمد%"}, {"b", "%بن%"}});
       }},
      {"/api/students/search (fuzzy)", "/api/students/search?fuzzy=1&q=" + httplib::detail::encode_url(q),
       [&](data::TConnection& c) {
         ReadAll(c, searchJoin + "ORDER BY tblclasse.codclasse, tbleleve.n_groupe, tbleleve.اللقب, tbleleve.الاسم");
       }},
  };

  const auto connection = config::OpenSchoolConnection(config);
  std::printf("%-32s %12s %12s %8s\n", "route", "median ms", "floor ms", "ratio");
  for (const TRoute& route : routes) {
    int status = 0;
    const double routeMs = MedianMs(rounds, [&] {
      auto answer = client.Get(route.Target.c_str(), headers);
      status = answer ? answer->status : -1;
    });
    const double floorMs = MedianMs(rounds, [&] { route.Floor(*connection); });
    std::printf("%-32s %12.2f %12.2f %8.2f%s\n", route.Name, routeMs, floorMs, routeMs / floorMs,
                status == 200 ? "" : "  (route did not answer 200)");
  }
  server.Stop();
  std::filesystem::remove_all(dir);
  return 0;
}
