// Median latency of the busiest school-record routes on the demo school (scale 4), over HTTP
// with keep-alive, against the time SQLite alone needs for the same statements (the data
// floor). Prints each route's ratio to its floor.
//
// The floor replays, on a connection of its own, exactly the statements the route ran: a
// trace installed on every connection records them during one warm-up request (as SQLite
// received them, after the Access dialect translation). The replay prepares each statement,
// binds the same values, steps through every row and reads the columns the route reads, with
// the SQLite API alone: no translation, no field objects, no copies.
//
// The connection the server opens for each request is not part of the floor.
//
// The client is a lean keep-alive one that counts the answer's bytes (keep_alive_client.h), and
// each round runs the route and then its floor, so that a slow spell of the machine weighs on
// both. The machine's two cores make the ratio depend on where threads land: for steady figures
// pin the run to one core (taskset -c 0).
//
// --statements lists what each route ran; --only=TEXT measures the routes whose name holds TEXT.
//
//   cmake -S . -B build/bench -G Ninja -DCMAKE_BUILD_TYPE=Release -DVARENDA_BENCH=ON -DVARENDA_TESTS=OFF
//   cmake --build build/bench --target records_bench
//   build/bench/records_bench [scale] [rounds] [--statements] [--only=TEXT]

#include <httplib.h>
#include <sqlite3.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <functional>
#include <mutex>
#include <string>
#include <vector>

#include "auth/account_stores.h"
#include "auth/login_throttle.h"
#include "auth/server_auth.h"
#include "app/services.h"
#include "config/server_config.h"
#include "data/database.h"
#include "data/sqlite_functions.h"
#include "demo/demo_school.h"
#include "http/http_server.h"
#include "keep_alive_client.h"
#include "route_floor.h"
#include "school/db/school_database.h"

namespace {

using namespace varenda;
using namespace varenda::bench;

struct TRoute {
  const char* Name;
  std::string Target;
  TFloor Floor;
};

// The columns the student record reads when the row set has them (school/records/student_record).
const std::vector<std::string> kRecordColumns = {"ideleve",
                                                 "id",
                                                 "الاسم",
                                                 "اللقب",
                                                 "sex",
                                                 "date de naissance",
                                                 "lieu de naissance",
                                                 "redoublant",
                                                 "yatim",
                                                 "fakir",
                                                 "n_groupe",
                                                 "habitation",
                                                 "classe",
                                                 "niveau",
                                                 "filiere",
                                                 "peur",
                                                 "fonpeur",
                                                 "meur",
                                                 "fonmeur",
                                                 "responsable",
                                                 "adresse",
                                                 "tel",
                                                 "talag",
                                                 "refsport",
                                                 "malade",
                                                 "type_malade",
                                                 "handicap",
                                                 "type_handicap",
                                                 "ecole_origine",
                                                 "eleve_entre",
                                                 "groupage",
                                                 "id_national",
                                                 "iben_kita",
                                                 "date entre",
                                                 "d_sortie2",
                                                 "date sortie"};

// The columns the spelling-tolerant search reads on every row before it decides.
const std::vector<std::string> kFuzzyColumns = {"الاسم", "اللقب", "date de naissance",
                                                "lieu de naissance", "codclasse"};

}  // namespace

int main(int argc, char** argv) {
  std::vector<std::string> numbers;
  bool listStatements = false;
  std::string only;
  for (int i = 1; i < argc; ++i) {
    const std::string arg = argv[i];
    if (arg == "--statements")
      listStatements = true;
    else if (arg.rfind("--only=", 0) == 0)
      only = arg.substr(7);
    else
      numbers.push_back(arg);
  }
  const int scale = numbers.size() > 0 ? std::atoi(numbers[0].c_str()) : 4;
  const int rounds = numbers.size() > 1 ? std::atoi(numbers[1].c_str()) : 25;
  const auto dir = std::filesystem::temp_directory_path() / "varenda-bench";
  std::filesystem::remove_all(dir);
  std::string error;
  if (!demo::EnsureDemoFolder(dir, scale, error)) {
    std::fprintf(stderr, "demo school: %s\n", error.c_str());
    return 1;
  }
  InstallStatementTrace("DB3.rar");
  const std::unique_ptr<app::TServices> services = app::CreateServices(dir, dir);
  auth::TServerAuth& serverAuth = *services->Auth;
  http::THttpServer server(app::CreateModule(*services, ""));
  if (!server.Start(0, error)) {
    std::fprintf(stderr, "server: %s\n", error.c_str());
    return 1;
  }
  bench::TKeepAliveClient client("127.0.0.1", server.Port());
  const std::vector<std::pair<std::string, std::string>> headers = {
      {"Authorization", "Bearer " + serverAuth.AdminToken()}};

  // The plain search binds each word, wrapped in %, to its five LIKE conditions.
  const std::string q = "محمد بن";
  std::vector<std::string> searchParams;
  for (const char* word : {"%محمد%", "%بن%"})
    searchParams.insert(searchParams.end(), 5, word);
  std::vector<TRoute> routes = {
      {"/api/stats", "/api/stats", {{}, {}, {}}},
      {"/api/students?all=1", "/api/students?all=1", {{}, {}, kRecordColumns}},
      {"/api/students/search (plain)",
       "/api/students/search?q=" + httplib::detail::encode_url(q),
       {{}, searchParams, kRecordColumns}},
      {"/api/students/search (fuzzy)",
       "/api/students/search?fuzzy=1&q=" + httplib::detail::encode_url(q),
       {{}, {}, kFuzzyColumns}},
  };

  sqlite3* db = nullptr;
  if (sqlite3_open_v2(services->SchoolDb->DbPath().c_str(), &db,
                      SQLITE_OPEN_READWRITE | SQLITE_OPEN_NOMUTEX, nullptr) != SQLITE_OK) {
    std::fprintf(stderr, "floor connection: %s\n", sqlite3_errmsg(db));
    return 1;
  }
  const std::unique_ptr<sqlite3, int (*)(sqlite3*)> dbOwner(db, sqlite3_close_v2);
  data::RegisterAccessFunctions(db, true);

  std::printf("%-32s %6s %12s %12s %8s\n", "route", "stmts", "median ms", "floor ms", "ratio");
  for (TRoute& route : routes) {
    if (!only.empty() && std::string(route.Name).find(only) == std::string::npos)
      continue;
    int status = 0;
    const auto request = [&] { status = client.Get(route.Target, headers).Status; };
    route.Floor.Statements = TraceStatements(request);
    if (listStatements) {
      for (const std::string& sql : route.Floor.Statements)
        std::printf("  %s\n", sql.c_str());
    }
    TPairedMedians medians;
    try {
      if (RunFloor(db, route.Floor) == 0)
        std::fprintf(stderr, "warning: the floor of %s read no text\n", route.Name);
      medians = PairedMedians(rounds, request, [&] { RunFloor(db, route.Floor); });
    } catch (const std::exception& e) {
      std::fprintf(stderr, "floor of %s: %s\n", route.Name, e.what());
      return 1;
    }
    const double routeMs = medians.Route;
    const double floorMs = medians.Floor;
    std::printf("%-32s %6zu %12.2f %12.2f %8.2f%s\n", route.Name, route.Floor.Statements.size(),
                routeMs, floorMs, routeMs / floorMs,
                status == 200 ? "" : "  (route did not answer 200)");
  }
  server.Stop();
  std::filesystem::remove_all(dir);
  return 0;
}
