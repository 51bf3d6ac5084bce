// Which classes have been marked, over HTTP on the demo school at scale 4 (96 classes, 8
// sessions, half of the morning sheets taken), against its floor: the statements it ran on the
// school database and the local store's read of the day's sheets, replayed with the SQLite API
// alone. Goal: at most 2x.
//
//   cmake -S . -B build/bench -G Ninja -DCMAKE_BUILD_TYPE=Release -DVARENDA_BENCH=ON
//   -DVARENDA_TESTS=OFF cmake --build build/bench --target attendance_bench
//   build/bench/attendance_bench [rounds]

#include <sqlite3.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <string>

#include "app/services.h"
#include "auth/server_auth.h"
#include "common/clock.h"
#include "config/server_config.h"
#include "data/sqlite_functions.h"
#include "demo/demo_school.h"
#include "http/http_server.h"
#include "keep_alive_client.h"
#include "route_floor.h"
#include "store/attendance_sheets.h"

namespace {

using namespace varenda;
using namespace varenda::bench;
namespace fs = std::filesystem;

// Marks every other class of a demo school as taken, then times the completeness route against the
// reads it needs. The class codes are read from the school database and the sheets are recorded
// through the services, so the local store holds them before the server starts. One request is
// traced for its school-database statements. Each floor round then replays those on floorDb and
// reads the day's sheets on storeDb, two connections opened outside the timing.
std::vector<std::string> ClassCodes(sqlite3* db) {
  std::vector<std::string> codes;
  sqlite3_stmt* q = nullptr;
  sqlite3_prepare_v2(db, "SELECT codclasse FROM tblclasse ORDER BY codclasse", -1, &q, nullptr);
  while (sqlite3_step(q) == SQLITE_ROW)
    codes.emplace_back(reinterpret_cast<const char*>(sqlite3_column_text(q, 0)));
  sqlite3_finalize(q);
  return codes;
}

// The local store's part of the floor: the day's sheets, every column read.
size_t ReadSheets(sqlite3* store) {
  sqlite3_stmt* q = nullptr;
  sqlite3_prepare_v2(
      store,
      "SELECT day, classe, period, sessions, saved_by, saved_by_name, saved_at, "
      "absent_count, pending_count FROM attendance_sheets WHERE day = ?1 ORDER BY id",
      -1, &q, nullptr);
  sqlite3_bind_text(q, 1, "2026-12-10", -1, SQLITE_STATIC);
  size_t bytes = 0;
  while (sqlite3_step(q) == SQLITE_ROW) {
    // The 9 matches the columns in the SELECT and must change with it. Asking for the byte length
    // makes SQLite fetch each value, and turn numbers into text, so the rows are really read and
    // not just stepped over.
    for (int c = 0; c < 9; ++c)
      bytes += static_cast<size_t>(sqlite3_column_bytes(q, c));
  }
  sqlite3_finalize(q);
  return bytes;
}

}  // namespace

int main(int argc, char** argv) {
  const int rounds = argc > 1 ? std::atoi(argv[1]) : 30;
  const fs::path root = fs::temp_directory_path() / "varenda-attendance-bench";
  fs::remove_all(root);
  fs::create_directories(root / "db");
  demo::TDemoOptions options;
  options.Scale = 4;
  std::string error;
  if (!demo::CreateDemoSchool(root / "db" / "DB3.rar", options, error)) {
    std::fprintf(stderr, "demo school: %s\n", error.c_str());
    return 1;
  }
  {
    config::TServerConfig config(root / "config.json");
    config.Update([&](config::TServerSettings& s) { s.DbDir = (root / "db").string(); });
    config.Save();
  }
  InstallStatementTrace("DB3.rar");
  // The clock stands at 11:30 on the day the sheets and the request name, so a run doesn't depend
  // on the real date.
  const std::unique_ptr<app::TServices> services = app::CreateServices(
      root, root, std::make_unique<TFixedClock>(TDateTime::FromParts(2026, 12, 10, 11, 30)));
  sqlite3* floorDb = nullptr;
  sqlite3_open_v2((root / "db" / "DB3.rar").string().c_str(), &floorDb, SQLITE_OPEN_READWRITE,
                  nullptr);
  // The replayed statements may call these functions, and SQLite keeps them per connection, so the
  // services' registration doesn't reach this one.
  data::RegisterAccessFunctions(floorDb, true);
  const std::vector<std::string> codes = ClassCodes(floorDb);
  // A step of 2 takes indexes 0, 2, 4 and so on: 96 classes give 48 sheets, and an odd number of
  // classes rounds up.
  for (size_t i = 0; i < codes.size(); i += 2) {
    store::TAttendanceSheet sheet{"2026-12-10",          codes[i], "morning",
                                  {1, 2, 3, 4},          "prof_1", "أستاذ",
                                  "2026-12-10 08:05:00", 2,        0};
    services->Sheets->Record(sheet, error);
  }
  http::THttpServer server(app::CreateModule(*services, ""));
  if (!server.Start(0, error)) {
    std::fprintf(stderr, "server: %s\n", error.c_str());
    return 1;
  }
  sqlite3* storeDb = nullptr;
  // Read-only and without the create flag, this open needs data.db to exist already, so it has to
  // come after CreateServices.
  sqlite3_open_v2((root / "data.db").string().c_str(), &storeDb, SQLITE_OPEN_READONLY, nullptr);

  TKeepAliveClient client("127.0.0.1", server.Port());
  const std::vector<std::pair<std::string, std::string>> headers = {
      {"Authorization", "Bearer " + services->Auth->AdminToken()}};
  int status = 0;
  size_t bytes = 0;
  // Keeps the status and size of the latest answer, which are the ones printed at the end.
  const auto request = [&] {
    const TAnswer answer = client.Get("/api/attendance/completeness?date=2026-12-10", headers);
    status = answer.Status;
    bytes = answer.BodyBytes;
  };
  // An untimed request comes first, so statements that run on a first request alone stay out of
  // the trace. Traced, they would be replayed in every floor round and make the floor too slow.
  request();
  TFloor floor;
  floor.Statements = TraceStatements(request);
  const TPairedMedians medians = PairedMedians(rounds, request, [&] {
    RunFloor(floorDb, floor);
    ReadSheets(storeDb);
  });
  std::printf(
      "%zu classes, %zu school-database statement(s), %zu bytes: %.2f ms, floor %.2f ms, ratio "
      "%.2f (goal <= 2)%s\n",
      codes.size(), floor.Statements.size(), bytes, medians.Route, medians.Floor,
      medians.Route / medians.Floor, status == 200 ? "" : "  (route did not answer 200)");
  // These are raw handles with no owner to close them, so both are closed by hand before the
  // folder is removed.
  sqlite3_close_v2(storeDb);
  sqlite3_close_v2(floorDb);
  server.Stop();
  fs::remove_all(root);
  return 0;
}
