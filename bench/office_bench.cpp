// The dashboards' polls of the summons and certificate counters, in one run:
//  1. one poll over HTTP against the statements it ran, replayed with the SQLite API alone on a
//     kept connection (values written in); goal: at most 3x;
//  2. 100 dashboards polling both counters every 100 ms (far more often than the dashboard
//     does), while another client asks for /api/version: that client's latency shows whether
//     the server stays responsive.
//
//   cmake --build build/bench --target office_bench
//   build/bench/office_bench [rounds]

#include <sqlite3.h>

#include <atomic>
#include <chrono>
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
#include "office/certificate_store.h"
#include "office/summons_store.h"
#include "route_floor.h"
#include "store/data_storage.h"

namespace {

using namespace varenda;
using namespace varenda::bench;
namespace fs = std::filesystem;
using THeaders = std::vector<std::pair<std::string, std::string>>;

// A school year's worth of records: 600 summons (a third arrived, some acknowledged) and 300
// certificate requests.
void Seed(app::TServices& services) {
  // Both stores write through the services' own storage and clock, so the server started later
  // counts these records.
  office::TSummonsStore summons(*services.Storage, *services.Clock);
  office::TCertificateStore certificates(*services.Storage, *services.Clock);
  const char* teachers[] = {"كريم بن علي", "سعاد حداد", "نادية قاسمي", "أمين بوزيد"};
  for (int i = 0; i < 600; ++i) {
    Json v = Json::object();
    v["student_name"] = "تلميذ " + std::to_string(i);
    v["class_name"] = "1م" + std::to_string(i % 6 + 1);
    v["teacher_name"] = teachers[i % 4];
    v["appointment_date"] = "2026-12-15";
    v["issue_date"] = "2026-12-10";
    v["status"] = "pending";
    v["summon_type"] = "parent";
    v["urgency"] = "normal";
    // Only the id Save returns is needed to mark the summons below.
    const long long id = summons.Save(0, v).Id;
    // Each multiple of 9 is also a multiple of 3, so a summons is acknowledged only after its
    // arrival is marked. Of the 600, 200 arrive and 67 of those are acknowledged.
    if (i % 3 == 0) summons.MarkArrival(id);
    if (i % 9 == 0) summons.Acknowledge(id);
  }
  for (int i = 0; i < 300; ++i) {
    Json v = Json::object();
    v["student_name"] = "تلميذ " + std::to_string(i);
    v["class_name"] = "2م1";
    v["request_date"] = "2026-12-10 09:00";
    v["requester"] = "Admin";
    v["status"] = i % 2 ? "pending" : "completed";
    certificates.Save(0, v);
  }
}

// Takes its own copy, so sorting leaves the caller's list in order. The position p * (n - 1) is
// cut to a whole number: with 300 times, 0.5 picks index 149, 0.99 picks 296 and 1.0 picks 299,
// the maximum. The list must hold at least one time.
double Percentile(std::vector<double> times, double p) {
  std::sort(times.begin(), times.end());
  return times[static_cast<size_t>(p * static_cast<double>(times.size() - 1))];
}

}  // namespace

int main(int argc, char** argv) {
  const int rounds = argc > 1 ? std::atoi(argv[1]) : 400;
  const fs::path root = fs::temp_directory_path() / "varenda-office-bench";
  fs::remove_all(root);
  fs::create_directories(root / "db");
  std::string error;
  if (!demo::CreateDemoSchool(root / "db" / "DB3.rar", demo::TDemoOptions{}, error)) {
    std::fprintf(stderr, "demo school: %s\n", error.c_str());
    return 1;
  }
  {
    // The folder setting is saved to disk before CreateServices runs on the same root.
    config::TServerConfig config(root / "config.json");
    config.Update([&](config::TServerSettings& s) { s.DbDir = (root / "db").string(); });
    config.Save();
  }
  // Must come before CreateServices, because the hook reaches only connections opened after it.
  // The suffix leaves out statements run on the school file DB3.rar.
  InstallStatementTrace("data.db");
  const std::unique_ptr<app::TServices> services =
      app::CreateServices(root, root, std::make_unique<TFixedClock>(TDateTime::FromParts(2026, 12, 15, 10, 0)));
  Seed(*services);
  http::THttpServer server(app::CreateModule(*services, ""));
  if (!server.Start(0, error)) {
    std::fprintf(stderr, "server: %s\n", error.c_str());
    return 1;
  }
  // This connection carries the trace hook too, but its replays are not recorded, since recording
  // is on only inside TraceStatements.
  sqlite3* floorDb = nullptr;
  sqlite3_open_v2((root / "data.db").string().c_str(), &floorDb, SQLITE_OPEN_READONLY, nullptr);

  const THeaders headers = {{"Authorization", "Bearer " + services->Auth->AdminToken()}};
  const std::vector<std::string> polls = {
      "/api/convocations/count?last_event=250&teacher=%D8%B3%D8%B9%D8%A7%D8%AF%20%D8%AD%D8%AF%D8%A7%D8%AF",
      "/api/certificates/requests/count?last_id=250"};
  int code = 0;
  {
    TKeepAliveClient client("127.0.0.1", server.Port());
    for (const std::string& target : polls) {
      int status = 0;
      const auto request = [&] { status = client.Get(target, headers).Status; };
      // An untraced request first, so that one-time work of a first call stays out of the recorded
      // statements.
      request();
      TFloor floor;
      // With the values written into the SQL, the floor needs no Params; its empty Columns make
      // the replay read every column.
      floor.Statements = TraceStatements(request, true);
      try {
        const TPairedMedians medians = PairedMedians(rounds, request, [&] { RunFloor(floorDb, floor); });
        // The status is that of the last timed request, as each call overwrites it.
        std::printf("%-36.36s %zu statements: %.3f ms, floor %.3f ms, ratio %.2f (goal <= 3)%s\n",
                    target.c_str(), floor.Statements.size(), medians.Route, medians.Floor,
                    medians.Route / medians.Floor, status == 200 ? "" : "  (not 200)");
      } catch (const std::exception& e) {
        // A statement that cannot be replayed fails the run's exit code, yet the next target is
        // still measured.
        std::fprintf(stderr, "floor: %s\n", e.what());
        code = 1;
      }
    }
  }

  // 100 dashboards.
  std::atomic<bool> stop = false;
  // Atomic because all the dashboard threads add to these counters while the main thread reads
  // them.
  std::atomic<long long> pollCount = 0;
  std::atomic<long long> failed = 0;
  std::vector<std::thread> dashboards;
  for (int d = 0; d < 100; ++d) {
    // The number d is copied because the loop changes it while the threads run; the rest is shared
    // by reference and has to outlive the joins below.
    dashboards.emplace_back([&, d] {
      TKeepAliveClient client("127.0.0.1", server.Port());
      // The first polls go out at once; the offset spreads the later ones. Dashboard 0 polls again
      // after 100 ms and dashboard 99 after 199 ms, so they do not all fire together.
      auto next = std::chrono::steady_clock::now() + std::chrono::milliseconds(d);
      while (!stop) {
        for (const std::string& target : polls) {
          if (client.Get(target, headers).Status != 200) ++failed;
          ++pollCount;
        }
        // The schedule advances from the planned time, not from now, so slow answers do not
        // stretch the interval. A dashboard that falls behind does not sleep until it has caught
        // up.
        next += std::chrono::milliseconds(100);
        std::this_thread::sleep_until(next);
      }
    });
  }
  // Lets the dashboards start and spread out before anything is timed.
  std::this_thread::sleep_for(std::chrono::milliseconds(500));
  std::vector<double> other;
  {
    TKeepAliveClient client("127.0.0.1", server.Port());
    const auto start = std::chrono::steady_clock::now();
    // Leaves the polls of the settling time out of the rate; the failures are counted from the
    // start.
    const long long pollsBefore = pollCount;
    for (int i = 0; i < 300; ++i) {
      other.push_back(Milliseconds([&] { client.Get("/api/version", {}); }));
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    // At full pace the rate is 100 dashboards x 2 polls every 0.1 s, or 2,000 polls/s; a lower
    // figure means the polls are not keeping up.
    const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    std::printf("100 dashboards: %.0f polls/s, %lld failed; another client's /api/version meanwhile: "
                "median %.3f ms, p99 %.3f ms, max %.3f ms\n",
                static_cast<double>(pollCount - pollsBefore) / seconds, failed.load(), Percentile(other, 0.5),
                Percentile(other, 0.99), Percentile(other, 1.0));
  }
  // Each thread sees the flag after its current polls and sleep. Joining them before the server
  // stops keeps shutdown from being counted as failed polls.
  stop = true;
  for (std::thread& t : dashboards) t.join();
  sqlite3_close_v2(floorDb);
  server.Stop();
  fs::remove_all(root);
  return code;
}
