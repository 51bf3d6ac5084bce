// The absence routes and the local store, against their floors, in one run:
//  1. a staging save and a pending-count read, against the same work done the way the first
//     design did it (every operation opens the file twice and runs the 38 schema statements);
//     goal: at least 10x faster;
//  2. staging a class sheet of 40 students, against bare SQLite inserting the same 40 rows in
//     one transaction; goal: at most 2x the floor;
//  3. the day list and the notices over HTTP on a demo school with more than 20,000 absence rows,
//     against the statements they ran replayed with the SQLite API alone; goals: 2x and 3x.
//
//   cmake -S . -B build/bench -G Ninja -DCMAKE_BUILD_TYPE=Release -DVARENDA_BENCH=ON -DVARENDA_TESTS=OFF
//   cmake --build build/bench --target absences_bench
//   build/bench/absences_bench [rounds]

#include <sqlite3.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "app/services.h"
#include "auth/server_auth.h"
#include "config/server_config.h"
#include "data/sqlite_functions.h"
#include "demo/demo_school.h"
#include "http/http_server.h"
#include "keep_alive_client.h"
#include "route_floor.h"
#include "school/db/school_database.h"
#include "store/absence_staging.h"
#include "store/data_storage.h"

namespace {

using namespace varenda;
using namespace varenda::bench;
namespace fs = std::filesystem;

// Times the store classes and the HTTP routes in pairs against a comparison run, and prints the
// medians with their ratio. The first two parts drive TAbsenceStaging directly and keep each side
// in a database file of its own, so neither sees the other's rows. The third starts a server on a
// generated school, traces the SQL of one request and replays it on a separate connection. The
// lambdas share counters and results by reference, so set-up has to come before the timing. A
// missed goal is only printed; the exit code is 1 when set-up or a replay fails.
struct TSqliteCloser {
  // With sqlite3_close_v2 a connection that still has unfinalized statements stays allocated until
  // the last of them is finalized, where plain sqlite3_close would refuse to close it.
  void operator()(sqlite3* db) const { sqlite3_close_v2(db); }
};
using TSqlite = std::unique_ptr<sqlite3, TSqliteCloser>;

// Creates the file when it is absent, which the first schema run in an empty folder relies on. The
// handle goes into TSqlite whatever the open returned, because SQLite usually hands back a handle
// to be closed even when opening fails.
TSqlite OpenFile(const fs::path& path) {
  sqlite3* db = nullptr;
  sqlite3_open_v2(path.string().c_str(), &db, SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE, nullptr);
  // A lock held by another connection is waited for, up to 5 seconds, where the default is to
  // return SQLITE_BUSY at once.
  sqlite3_busy_timeout(db, 5000);
  return TSqlite(db);
}

void Exec(sqlite3* db, const std::string& sql) {
  char* message = nullptr;
  sqlite3_exec(db, sql.c_str(), nullptr, nullptr, &message);
  // sqlite3_exec allocates the message, so it must be released with sqlite3_free, which accepts
  // the null left after a success.
  sqlite3_free(message);
}

// The first design: the schema routine on a connection of its own, then the operation on
// another.
void RunSchemaTheFirstWay(const fs::path& path) {
  // This connection closes when the function returns, so the caller's own OpenFile is the second
  // open of the operation. The statements come from the current store's Schema(), which gives both
  // designs the same tables.
  const TSqlite db = OpenFile(path);
  for (const auto& statement : store::TDataStorage::Schema()) Exec(db.get(), statement.Sql);
}

// Looks for the student on the fixed day and inserts a row only when there is none. A name that is
// already there ends the save without a write, so a caller that wants to time the insert must pass
// a new name.
void SaveTheFirstWay(const fs::path& path, const std::string& name) {
  RunSchemaTheFirstWay(path);
  const TSqlite db = OpenFile(path);
  sqlite3_stmt* find = nullptr;
  sqlite3_prepare_v2(db.get(),
                     "SELECT id, access_id FROM staging_abs_students WHERE dateabsance = ?1 AND "
                     "nameleve = ?2 LIMIT 1",
                     -1, &find, nullptr);
  sqlite3_bind_text(find, 1, "2026-12-10", -1, SQLITE_STATIC);
  sqlite3_bind_text(find, 2, name.c_str(), -1, SQLITE_STATIC);
  const bool found = sqlite3_step(find) == SQLITE_ROW;
  // Finalizing ends the read even when a row was found, so the SELECT is no longer open at the
  // early return or when the insert starts.
  sqlite3_finalize(find);
  if (found) return;
  sqlite3_stmt* insert = nullptr;
  sqlite3_prepare_v2(db.get(),
                     "INSERT INTO staging_abs_students (access_id, ideleve, nameleve, classe, "
                     "dateabsance, justifie, nomb_abs, obs, period, s1, s2, s3, s4, s5, s6, s7, s8, "
                     "habitation, sex, annescolaire, semestaire, sync_status, action_type) VALUES "
                     "(0, 0, ?1, 'أولى 1', '2026-12-10', 0, 1, '', 'morning', 1, 1, 0, 0, 0, 0, 0, "
                     "0, '', '', '2026/2027', 'الفصل الأول', 0, 'save')",
                     -1, &insert, nullptr);
  sqlite3_bind_text(insert, 1, name.c_str(), -1, SQLITE_STATIC);
  // No BEGIN was issued, so this step is a transaction of its own and commits as it completes.
  sqlite3_step(insert);
  sqlite3_finalize(insert);
}

// Adds up the rows with sync_status 0 over the three staging tables, one query each: 5 students, 2
// teachers and no supervisors give 7.
long long CountTheFirstWay(const fs::path& path) {
  RunSchemaTheFirstWay(path);
  const TSqlite db = OpenFile(path);
  long long total = 0;
  for (const char* table : {"staging_abs_students", "staging_abs_teachers", "staging_abs_supervisors"}) {
    sqlite3_stmt* count = nullptr;
    // A table name can't be a bound parameter, so it is joined into the text. The temporary string
    // lasts until the call returns, which is enough because SQLite keeps its own copy of the SQL.
    sqlite3_prepare_v2(db.get(),
                       (std::string("SELECT COUNT(*) AS cnt FROM ") + table + " WHERE sync_status = 0").c_str(),
                       -1, &count, nullptr);
    if (sqlite3_step(count) == SQLITE_ROW) total += sqlite3_column_int64(count, 0);
    sqlite3_finalize(count);
  }
  return total;
}

// The row follows from day and n alone: n = 7 gives IdEleve 1007. SheetFloor builds its rows here
// too, so both sides pay for the same strings.
store::TStagedStudent SheetStudent(int day, int n) {
  store::TStagedStudent s;
  s.IdEleve = 1000 + n;
  s.NameEleve = "تلميذ " + std::to_string(n);
  s.Classe = "أولى 1";
  s.DateAbsance = "2027-01-" + std::string(day < 10 ? "0" : "") + std::to_string(day % 28 + 1);
  s.NombAbs = 1;
  s.Period = "morning";
  // Four sessions on and four off, the same as the literal 1, 1, 1, 1, 0, 0, 0, 0 in SheetFloor's
  // INSERT. Change one and the other must follow, or the two sides store different rows.
  s.Sessions = {true, true, true, true, false, false, false, false};
  s.SchoolYear = "2026/2027";
  s.Semester = "الفصل الثاني";
  return s;
}

// Bare SQLite making the sheet's 40 rows in one transaction.
void SheetFloor(sqlite3* db, int day) {
  // One transaction means one commit for the 40 rows; without it each insert would commit by
  // itself. IMMEDIATE takes the write lock here instead of at the first insert.
  Exec(db, "BEGIN IMMEDIATE");
  sqlite3_stmt* insert = nullptr;
  sqlite3_prepare_v2(db,
                     "INSERT INTO staging_abs_students (access_id, ideleve, nameleve, classe, "
                     "dateabsance, justifie, nomb_abs, obs, period, s1, s2, s3, s4, s5, s6, s7, s8, "
                     "habitation, sex, annescolaire, semestaire, sync_status, action_type) VALUES "
                     "(0, ?1, ?2, ?3, ?4, 0, 1, '', 'morning', 1, 1, 1, 1, 0, 0, 0, 0, '', '', "
                     "'2026/2027', 'الفصل الثاني', 0, 'save')",
                     -1, &insert, nullptr);
  for (int n = 0; n < 40; ++n) {
    const store::TStagedStudent s = SheetStudent(day, n);
    sqlite3_bind_int64(insert, 1, s.IdEleve);
    // TRANSIENT makes SQLite copy the text. The bindings outlive sqlite3_reset, while s is gone at
    // the end of each pass.
    sqlite3_bind_text(insert, 2, s.NameEleve.c_str(), -1, SQLITE_TRANSIENT);
    sqlite3_bind_text(insert, 3, s.Classe.c_str(), -1, SQLITE_TRANSIENT);
    sqlite3_bind_text(insert, 4, s.DateAbsance.c_str(), -1, SQLITE_TRANSIENT);
    sqlite3_step(insert);
    // A statement that has been stepped must be reset before it is bound again, otherwise the next
    // bind returns SQLITE_MISUSE.
    sqlite3_reset(insert);
  }
  sqlite3_finalize(insert);
  Exec(db, "COMMIT");
}

}  // namespace

int main(int argc, char** argv) {
  const int rounds = argc > 1 ? std::atoi(argv[1]) : 25;
  const fs::path root = fs::temp_directory_path() / "varenda-absences-bench";
  // A run that ended early leaves its folder behind, and old rows would be found by the name
  // lookup and change the counts.
  fs::remove_all(root);
  fs::create_directories(root / "ours");
  fs::create_directories(root / "first");
  fs::create_directories(root / "floor");

  // 1. One save and one count, on the disk and in a memory-backed folder: the commit's two
  // flushes to the disk cost the same in both designs, and the memory-backed run shows what
  // each design costs besides.
  std::vector<fs::path> places = {root};
  if (fs::is_directory("/dev/shm")) places.push_back(fs::path("/dev/shm") / "varenda-absences-bench");
  for (const fs::path& place : places) {
    fs::create_directories(place / "ours");
    fs::create_directories(place / "first");
    store::TDataStorage storage(place / "ours" / "one.db");
    store::TAbsenceStaging staging(storage);
    // Creates the tables before the clock starts, so that the timed schema runs meet a file that
    // already has them.
    RunSchemaTheFirstWay(place / "first" / "one.db");
    int n = 0;
    const TPairedMedians medians = PairedMedians(
        rounds * 8,
        [&] {
          store::TStagedStudent s = SheetStudent(10, 0);
          // A new name each time, since a repeated one would turn the save into a lookup.
          s.NameEleve = "تلميذ " + std::to_string(++n);
          s.DateAbsance = "2026-12-10";
          long long id = 0;
          std::string error;
          staging.SaveStudent(s, false, id, error);
          staging.PendingCounts();
        },
        [&] {
          // Reads the counter without advancing it, so this is the name the other side used last:
          // once ++n has made 7, the first design also saves student 7.
          const std::string name = "تلميذ " + std::to_string(n);
          SaveTheFirstWay(place / "first" / "one.db", name);
          CountTheFirstWay(place / "first" / "one.db");
        });
    // Runs after the saves, so both counts go over the rows those left behind.
    const TPairedMedians counts = PairedMedians(
        rounds * 8, [&] { staging.PendingCounts(); },
        [&] { CountTheFirstWay(place / "first" / "one.db"); });
    // Floor holds the first design here, so the speed-up is Floor / Route, the inverse of the
    // ratio in the later parts: 12 ms against 1 ms prints 12.0x.
    std::printf("%s: staging save + pending count %.3f ms, the first design %.3f ms, %.1fx faster "
                "(goal >= 10x); the count alone %.4f ms against %.3f ms, %.0fx\n",
                place == root ? "on the disk" : "in memory", medians.Route, medians.Floor,
                medians.Floor / medians.Route, counts.Route, counts.Floor,
                counts.Floor / counts.Route);
    // The folder on the disk stays, because the next two parts use its subfolders.
    if (place != root) fs::remove_all(place);
  }

  // 2. A sheet of 40.
  {
    store::TDataStorage storage(root / "ours" / "sheet.db");
    store::TAbsenceStaging staging(storage);
    RunSchemaTheFirstWay(root / "floor" / "sheet.db");
    const TSqlite floorDb = OpenFile(root / "floor" / "sheet.db");
    // Each side has its own day counter, so it moves on one day per call whatever order the calls
    // come in.
    int day = 0;
    int floorDay = 0;
    std::vector<double> wholeSheet;
    const TPairedMedians medians = PairedMedians(
        rounds,
        [&] {
          std::vector<store::TStudentSave> saves;
          ++day;
          for (int n = 0; n < 40; ++n) saves.push_back({SheetStudent(day, n), false, 0});
          std::string error;
          staging.SaveStudents(saves, error);
        },
        [&] { SheetFloor(floorDb.get(), ++floorDay); });
    // The whole sheet: its saves, then its marks.
    for (int r = 0; r < rounds; ++r) {
      std::vector<store::TStudentSave> saves;
      ++day;
      for (int n = 0; n < 40; ++n) saves.push_back({SheetStudent(day, n), false, 0});
      // The 40 rows are built before the clock starts here, while the paired run above counts the
      // building on both sides.
      wholeSheet.push_back(Milliseconds([&] {
        std::string error;
        staging.SaveStudents(saves, error);
        std::vector<store::TWrittenMark> marks;
        // The marks need the staging ids, which are read after SaveStudents has run. The second
        // number is made up for the bench: staging row 41 is paired with 100041.
        for (const auto& save : saves) marks.push_back({save.StagingId, save.StagingId + 100000});
        staging.MarkStudents(marks, {}, error);
      }));
    }
    std::printf("a sheet of 40 staged: %.3f ms, floor %.3f ms, ratio %.2f (goal <= 2); with its "
                "marks: %.3f ms\n",
                medians.Route, medians.Floor, medians.Route / medians.Floor, Median(wholeSheet));
  }

  // 3. The day list and the notices.
  demo::TDemoOptions options;
  options.Scale = 4;
  options.AbsenceSchoolDays = 230;
  const fs::path school = root / "school";
  fs::create_directories(school / "db");
  std::string error;
  // Despite its .rar name this is a SQLite database; OpenFile opens the same path further down.
  if (!demo::CreateDemoSchool(school / "db" / "DB3.rar", options, error)) {
    std::fprintf(stderr, "demo school: %s\n", error.c_str());
    return 1;
  }
  {
    config::TServerConfig config(school / "config.json");
    // DbDir is saved to config.json before CreateServices runs on the same folder, so the services
    // start on the demo school.
    config.Update([&](config::TServerSettings& s) { s.DbDir = (school / "db").string(); });
    config.Save();
  }
  InstallStatementTrace("DB3.rar");
  const std::unique_ptr<app::TServices> services = app::CreateServices(school, school);
  http::THttpServer server(app::CreateModule(*services, ""));
  // Port 0 lets the system choose a free port, and server.Port() tells the client which one.
  if (!server.Start(0, error)) {
    std::fprintf(stderr, "server: %s\n", error.c_str());
    return 1;
  }
  const TSqlite floorDb = OpenFile(school / "db" / "DB3.rar");
  // SQL functions added to SQLite belong to one connection, so this one needs its own
  // registration. Without it a replayed statement that calls such a function would fail to
  // prepare.
  data::RegisterAccessFunctions(floorDb.get(), true);
  {
    sqlite3_stmt* count = nullptr;
    sqlite3_prepare_v2(floorDb.get(), "SELECT COUNT(*) FROM absanceleve", -1, &count, nullptr);
    sqlite3_step(count);
    std::printf("demo school: %lld absence rows\n", sqlite3_column_int64(count, 0));
    sqlite3_finalize(count);
  }
  bench::TKeepAliveClient client("127.0.0.1", server.Port());
  const std::vector<std::pair<std::string, std::string>> headers = {
      {"Authorization", "Bearer " + services->Auth->AdminToken()}};
  struct TRouteCase {
    const char* Name;
    std::string Target;
    TFloor Floor;
    double Goal;
  };
  // The statements are left empty here and filled in by the loop below. The day list's floor also
  // carries the requested day and the day after it.
  std::vector<TRouteCase> routes = {
      {"day list", "/api/absences/students?date=2026-12-10", {{}, {"2026-12-10", "2026-12-11"}, {}}, 2},
      {"notices", "/api/absences/students/notices", {{}, {}, {}}, 3},
  };
  for (TRouteCase& route : routes) {
    int status = 0;
    // Each request overwrites status, so the check in the printout speaks of the last one.
    const auto request = [&] { status = client.Get(route.Target, headers).Status; };
    // The traced request runs before the timed ones and supplies the list that RunFloor replays,
    // so it can't be moved below PairedMedians.
    route.Floor.Statements = TraceStatements(request);
    try {
      const TPairedMedians medians =
          PairedMedians(rounds, request, [&] { RunFloor(floorDb.get(), route.Floor); });
      std::printf("%-10s %zu statements: %.2f ms, floor %.2f ms, ratio %.2f (goal <= %.0f)%s\n",
                  route.Name, route.Floor.Statements.size(), medians.Route, medians.Floor,
                  medians.Route / medians.Floor, route.Goal,
                  status == 200 ? "" : "  (route did not answer 200)");
    } catch (const std::exception& e) {
      std::fprintf(stderr, "floor of %s: %s\n", route.Name, e.what());
      return 1;
    }
  }
  server.Stop();
  fs::remove_all(root);
  return 0;
}
