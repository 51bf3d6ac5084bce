// The audit log's cost on the demo school at scale 4:
// - a class sheet saved through the dispatcher, with its audit entry, against the same save
//   without it (the entry's own time, taken alone, subtracted). Goal: at most 1.2x.
// - the director's log page on 500,000 entries: the newest page, and filtered by day, kind,
//   person and student. Goal: under 50 ms each.
//
//   cmake -S . -B build/bench -G Ninja -DCMAKE_BUILD_TYPE=Release -DVARENDA_BENCH=ON
//   -DVARENDA_TESTS=OFF cmake --build build/bench --target audit_bench
//   build/bench/audit_bench [rounds]

#include <sqlite3.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <string>

#include "app/services.h"
#include "audit/audit_recorder.h"
#include "auth/caller.h"
#include "auth/server_auth.h"
#include "common/clock.h"
#include "config/server_config.h"
#include "demo/demo_school.h"
#include "http/school_module.h"
#include "route_floor.h"
#include "store/audit_log.h"

namespace {

using namespace varenda;
using namespace varenda::bench;
namespace fs = std::filesystem;

// Measures what an audit entry adds to a saved class sheet, then how fast a full log can be
// searched. Sheet saves go through the module in-process, with no HTTP server, and the answer they
// leave behind is handed to the audit recorder to time the entry by itself. The log is filled with
// raw SQL after that, so the saves are timed on a small log and the searches on a large one. The
// searches go through the services' own AuditLog on the same store file.
constexpr long long kEntries = 500000;

// Returns the lowest class code, or an empty string when the table has no rows. The text is copied
// into the string before finalizing, because SQLite's pointer is valid only until then.
std::string FirstClass(const fs::path& db) {
  sqlite3* handle = nullptr;
  sqlite3_open_v2(db.string().c_str(), &handle, SQLITE_OPEN_READONLY, nullptr);
  sqlite3_stmt* q = nullptr;
  sqlite3_prepare_v2(handle, "SELECT codclasse FROM tblclasse ORDER BY codclasse", -1, &q, nullptr);
  std::string code = sqlite3_step(q) == SQLITE_ROW
                         ? reinterpret_cast<const char*>(sqlite3_column_text(q, 0))
                         : "";
  sqlite3_finalize(q);
  sqlite3_close_v2(handle);
  return code;
}

// Fills the log with a school's two years of entries: 60 people, 400 school days, a few kinds.
void FillLog(const fs::path& store) {
  sqlite3* db = nullptr;
  sqlite3_open_v2(store.string().c_str(), &db, SQLITE_OPEN_READWRITE, nullptr);
  // All the inserts share one transaction; otherwise each of the 500,000 entries and its student
  // rows would commit separately.
  sqlite3_exec(db, "BEGIN", nullptr, nullptr, nullptr);
  sqlite3_stmt* q = nullptr;
  sqlite3_prepare_v2(db,
                     "INSERT INTO audit_log (at, role, account, name, address, method, route, "
                     "status, kind, records, students, summary) VALUES (?1, 'teacher', ?2, ?3, "
                     "'192.168.1.20', 'POST', '/api/absences/students/save', 200, ?4, ?5, ?6, ?7)",
                     -1, &q, nullptr);
  sqlite3_stmt* named = nullptr;
  sqlite3_prepare_v2(db, "INSERT OR IGNORE INTO audit_students (ideleve, entry_id) VALUES (?1, ?2)",
                     -1, &named, nullptr);
  // Indexed by i % 7, so four entries in seven are writes, and failed, refused and login get one
  // in seven each.
  const char* kinds[] = {"write", "write", "write", "write", "failed", "refused", "login"};
  for (long long i = 0; i < kEntries; ++i) {
    // Multiplying before dividing keeps the integer result useful: entries 0 to 1249 fall on day
    // 0, entry 1250 on day 1 and the last on day 399, which makes 1,250 entries a day.
    const long long day = i * 400 / kEntries;
    // A whole day is 1.0 in Value, and the fraction stays below 0.5, so an entry never slips into
    // the next day: i = 500 adds 0.25, which is 06:00.
    const TDateTime at{TDateTime::FromParts(2025, 1, 1).Value + static_cast<double>(day) +
                       static_cast<double>(i % 1000) / 2000.0};
    const std::string account = "prof_" + std::to_string(i % 60);
    // Two student numbers with a space on each side: i = 10 gives " 10 70 ".
    const std::string students = " " + std::to_string(i % 3000) + " " + std::to_string((i * 7) % 3000) + " ";
    sqlite3_bind_text(q, 1, FormatDateTime(at).c_str(), -1, SQLITE_TRANSIENT);
    sqlite3_bind_text(q, 2, account.c_str(), -1, SQLITE_TRANSIENT);
    // The joined string is destroyed at the end of this statement, before the step, so SQLite has
    // to take a copy.
    sqlite3_bind_text(q, 3, ("أستاذ " + std::to_string(i % 60)).c_str(), -1, SQLITE_TRANSIENT);
    sqlite3_bind_text(q, 4, kinds[i % 7], -1, SQLITE_STATIC);
    sqlite3_bind_text(q, 5, "classe=1م1 date=2026-12-10", -1, SQLITE_STATIC);
    sqlite3_bind_text(q, 6, students.c_str(), -1, SQLITE_TRANSIENT);
    sqlite3_bind_text(q, 7, "date=2026-12-10 classe=1م1 period=morning absences=[30]", -1,
                      SQLITE_STATIC);
    sqlite3_step(q);
    sqlite3_reset(q);
    // Read before the student rows go in, since those inserts can change the connection's last row
    // id.
    const long long id = sqlite3_last_insert_rowid(db);
    // The two numbers can be equal, as for i = 500, where 3500 % 3000 is 500 again. OR IGNORE lets
    // a pair that breaks a uniqueness rule be skipped without an error.
    for (long long student : {i % 3000, (i * 7) % 3000}) {
      sqlite3_bind_int64(named, 1, student);
      sqlite3_bind_int64(named, 2, id);
      sqlite3_step(named);
      sqlite3_reset(named);
    }
  }
  sqlite3_finalize(q);
  sqlite3_finalize(named);
  sqlite3_exec(db, "COMMIT", nullptr, nullptr, nullptr);
  sqlite3_close_v2(db);
}

}  // namespace

int main(int argc, char** argv) {
  const int rounds = argc > 1 ? std::atoi(argv[1]) : 30;
  const fs::path root = fs::temp_directory_path() / "varenda-audit-bench";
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
  const std::unique_ptr<app::TServices> services = app::CreateServices(
      root, root, std::make_unique<TFixedClock>(TDateTime::FromParts(2026, 12, 10, 9, 0)));
  const std::unique_ptr<http::TSchoolModule> module = app::CreateModule(*services, "");
  const std::string classe = FirstClass(root / "db" / "DB3.rar");

  // A sheet of three absent students, saved again and again (the same marks each time).
  http::TRequest save;
  save.Method = "POST";
  save.Path = "/api/absences/students/save";
  save.RemoteAddress = "192.168.1.20";
  save.Headers["Authorization"] = "Bearer " + services->Auth->AdminToken();
  save.Body = R"({"date": "2026-12-10", "classe": ")" + classe +
              R"(", "period": "morning", "absences": [{"ideleve": 1, "nameleve": "أ", "is_absent": true}, )"
              R"({"ideleve": 2, "nameleve": "ب", "is_absent": true}, {"ideleve": 3, "nameleve": "ج", "is_absent": true}]})";
  // Observe is called directly below, without the dispatcher, so the caller has to be made by
  // hand.
  auth::TCaller director;
  director.Role = auth::TAuthRole::arAdmin;
  director.UserId = "admin";
  http::TResponse answered;
  const auto withEntry = [&] {
    http::TResponse response;
    module->ProcessRequest(save, response);
    // Kept outside the lambda because entryAlone passes this answer to Observe.
    answered = response;
  };
  // Runs once before the timing, so that answered holds a real response before entryAlone first
  // uses it.
  withEntry();
  const auto entryAlone = [&] { services->Audit->Observe(save, director, answered, http::TEditNote{}); };
  const TPairedMedians write = PairedMedians(rounds, withEntry, entryAlone);
  // Floor is the entry's own time here, so Route - Floor stands for the save without it: 1.2 ms
  // with a 0.2 ms entry gives 1.2 / 1.0, a ratio of 1.20.
  std::printf("sheet save with its audit entry: %.2f ms (status %d), the entry alone %.2f ms: ratio "
              "%.2f to the save without it (goal <= 1.2)\n",
              write.Route, answered.Status, write.Floor, write.Route / (write.Route - write.Floor));

  FillLog(root / "data.db");
  struct TCase {
    const char* Name;
    store::TAuditFilter Filter;
  } cases[] = {
      {"newest page", {}},
      {"one day", {"", "2025-06-01", "", "", 0, 100}},
      {"one kind", {"", "", "refused", "", 0, 100}},
      {"one person", {"prof_7", "", "", "", 0, 100}},
      {"one student", {"", "", "", "1234", 0, 100}},
      {"person and day", {"prof_7", "2025-06-01", "", "", 0, 100}},
  };
  for (const TCase& c : cases) {
    std::vector<store::TAuditEntry> entries;
    long long total = 0;
    const auto find = [&] { services->AuditLog->Find(c.Filter, entries, total, error); };
    // An untimed search first, which fills entries and total for the printout and leaves the timed
    // ones to run on a warm cache.
    find();
    std::vector<double> times;
    for (int i = 0; i < rounds; ++i) times.push_back(Milliseconds(find));
    std::printf("log of %lld entries, %-15s %3zu shown of %6lld: %.2f ms (goal < 50)\n", kEntries,
                c.Name, entries.size(), total, Median(times));
  }
  fs::remove_all(root);
  return 0;
}
