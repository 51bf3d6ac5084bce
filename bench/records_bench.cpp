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

namespace {

using namespace varenda;
using TClock = std::chrono::steady_clock;

double Milliseconds(const std::function<void()>& work) {
  const auto start = TClock::now();
  work();
  return std::chrono::duration<double, std::milli>(TClock::now() - start).count();
}

double Median(std::vector<double> times) {
  std::sort(times.begin(), times.end());
  return times[times.size() / 2];
}

struct TPairedMedians {
  double Route = 0;
  double Floor = 0;
};

// The route and its floor take turns, round by round, so that a slow spell of the machine
// weighs on both and the ratio stays put.
TPairedMedians PairedMedians(int rounds, const std::function<void()>& route,
                             const std::function<void()>& floor) {
  route();  // warm-up: caches, first connection probe
  floor();
  std::vector<double> routeTimes;
  std::vector<double> floorTimes;
  for (int i = 0; i < rounds; ++i) {
    routeTimes.push_back(Milliseconds(route));
    floorTimes.push_back(Milliseconds(floor));
  }
  return {Median(routeTimes), Median(floorTimes)};
}

// ---- the statements a route runs, recorded as SQLite receives them ----

// The data layer's own check when a connection opens: part of opening, not of any route.
constexpr const char* kOpenCheck = "SELECT count(*) FROM sqlite_master";

std::mutex GTraceLock;
bool GTracing = false;                // guarded by GTraceLock
std::vector<std::string> GTracedSql;  // guarded by GTraceLock

int OnTrace(unsigned type, void*, void* statement, void*) {
  if (type != SQLITE_TRACE_STMT)
    return 0;
  const char* sql = sqlite3_sql(static_cast<sqlite3_stmt*>(statement));
  const std::lock_guard<std::mutex> lock(GTraceLock);
  if (GTracing && sql != nullptr && std::string_view(sql) != kOpenCheck)
    GTracedSql.emplace_back(sql);
  return 0;
}

// Runs for every connection opened in this process, the server's included.
int InstallTrace(sqlite3* db, const char**, const void*) {
  sqlite3_trace_v2(db, SQLITE_TRACE_STMT, OnTrace, nullptr);
  return SQLITE_OK;
}

std::vector<std::string> TraceStatements(const std::function<void()>& work) {
  {
    const std::lock_guard<std::mutex> lock(GTraceLock);
    GTracedSql.clear();
    GTracing = true;
  }
  work();
  const std::lock_guard<std::mutex> lock(GTraceLock);
  GTracing = false;
  return std::move(GTracedSql);
}

// ---- the floor: the same statements with the SQLite API alone ----

struct TFloor {
  std::vector<std::string> Statements;
  std::vector<std::string> Params;   // bound to ?1, ?2, ... of every statement that has them
  std::vector<std::string> Columns;  // the columns the route reads; empty: every column
};

std::vector<int> ColumnsRead(sqlite3_stmt* statement, const std::vector<std::string>& names) {
  std::vector<int> columns;
  for (int i = 0; i < sqlite3_column_count(statement); ++i) {
    const char* name = sqlite3_column_name(statement, i);
    if (names.empty() || std::find(names.begin(), names.end(), name) != names.end())
      columns.push_back(i);
  }
  return columns;
}

// What a reader must at least do for a value: learn its type and take the number or the text.
size_t ReadColumn(sqlite3_stmt* statement, int column) {
  switch (sqlite3_column_type(statement, column)) {
    case SQLITE_INTEGER:
      return sqlite3_column_int64(statement, column) != 0 ? 1 : 0;
    case SQLITE_FLOAT:
      return sqlite3_column_double(statement, column) != 0 ? 1 : 0;
    case SQLITE_TEXT:
      return sqlite3_column_text(statement, column) != nullptr
                 ? static_cast<size_t>(sqlite3_column_bytes(statement, column))
                 : 0;
    case SQLITE_BLOB:
      return sqlite3_column_blob(statement, column) != nullptr
                 ? static_cast<size_t>(sqlite3_column_bytes(statement, column))
                 : 0;
    default:
      return 0;
  }
}

// Returns the bytes of text read; throws when a statement fails.
size_t RunStatement(sqlite3* db, const std::string& sql, const TFloor& floor) {
  sqlite3_stmt* statement = nullptr;
  if (sqlite3_prepare_v2(db, sql.c_str(), static_cast<int>(sql.size() + 1), &statement, nullptr) !=
      SQLITE_OK) {
    throw std::runtime_error(sqlite3_errmsg(db));
  }
  const std::unique_ptr<sqlite3_stmt, int (*)(sqlite3_stmt*)> owner(statement, sqlite3_finalize);
  const int params = sqlite3_bind_parameter_count(statement);
  if (params > static_cast<int>(floor.Params.size()))
    throw std::runtime_error("no value for parameter ?" + std::to_string(params) + " of " + sql);
  for (int i = 0; i < params; ++i) {
    const std::string& value = floor.Params[static_cast<size_t>(i)];
    sqlite3_bind_text(statement, i + 1, value.data(), static_cast<int>(value.size()),
                      SQLITE_STATIC);
  }
  const std::vector<int> columns = ColumnsRead(statement, floor.Columns);
  if (columns.empty())
    throw std::runtime_error("none of the route's columns in " + sql);
  size_t bytes = 0;
  int rc = SQLITE_ROW;
  while ((rc = sqlite3_step(statement)) == SQLITE_ROW) {
    for (int column : columns)
      bytes += ReadColumn(statement, column);
  }
  if (rc != SQLITE_DONE)
    throw std::runtime_error(sqlite3_errmsg(db));
  return bytes;
}

size_t RunFloor(sqlite3* db, const TFloor& floor) {
  size_t bytes = 0;
  for (const std::string& sql : floor.Statements)
    bytes += RunStatement(db, sql, floor);
  return bytes;
}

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
  sqlite3_auto_extension(reinterpret_cast<void (*)()>(InstallTrace));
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
  if (sqlite3_open_v2(config::GetDbPath(config).c_str(), &db,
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
