// Load and soak of the real server on the demo school at scale 4, over loopback only:
//  1. many keep-alive clients for a fixed time on a mix of dashboard reads, 50 attendance
//     sheets saved again and again, and chat and summons polls (every client waits about five
//     seconds between requests, as a dashboard's polls do);
//  2. 64 silent connections and 200 slow ones (one byte a second) held while a probe asks for
//     /api/version;
//  3. an oversized body and oversized headers.
// Prints throughput, latency percentiles, errors (refusals by status apart) and the server's
// resident memory at the start, after the first third and at the end.
//
//   cmake --build build/bench --target load_soak VarendaServer
//   build/bench/load_soak [seconds=60] [clients=2000] [teachers saving sheets=50] [think ms=5000]

#include <arpa/inet.h>
#include <netinet/in.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <mutex>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include "common/json.h"
#include "keep_alive_client.h"

namespace {

using namespace varenda;
using namespace varenda::bench;
namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;
using THeaders = std::vector<std::pair<std::string, std::string>>;

// The port in the zeroed address is 0, so bind lets the kernel choose one and getsockname reads it
// back. The socket is closed before returning so that the server process can bind the port itself.
int FreePort() {
  const int probe = ::socket(AF_INET, SOCK_STREAM, 0);
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  socklen_t length = sizeof address;
  ::bind(probe, reinterpret_cast<sockaddr*>(&address), sizeof address);
  ::getsockname(probe, reinterpret_cast<sockaddr*>(&address), &length);
  ::close(probe);
  return ntohs(address.sin_port);
}

// Returns a blocking loopback socket that the caller must close, or -1 when nothing accepts the
// connection.
int Connect(int port) {
  const int s = ::socket(AF_INET, SOCK_STREAM, 0);
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_port = htons(static_cast<uint16_t>(port));
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  if (::connect(s, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0) {
    ::close(s);
    return -1;
  }
  return s;
}

// Reads the resident size the kernel reports in kilobytes: "VmRSS:   51200 kB" gives 51200,
// printed later as 50.0 MB. The result is 0 when the process or the line isn't there.
long ResidentKilobytes(pid_t pid) {
  std::ifstream status("/proc/" + std::to_string(pid) + "/status");
  std::string line;
  while (std::getline(status, line))
    if (line.rfind("VmRSS:", 0) == 0) return std::atol(line.c_str() + 6);
  return 0;
}

std::string PercentEncode(const std::string& text) {
  static const char* hex = "0123456789ABCDEF";
  std::string out;
  // The unsigned type matters for bytes above 127, as in UTF-8 class names: isalnum requires it
  // and the shift must not go negative. The byte 0xD8 gives 13 and 8, so "%D8".
  for (unsigned char c : text) {
    if (std::isalnum(c) || c == '-' || c == '_' || c == '.') {
      out += static_cast<char>(c);
    } else {
      out += '%';
      out += hex[c >> 4];
      out += hex[c & 15];
    }
  }
  return out;
}

// Reads one whole answer with the plain client, for the setup calls.
std::optional<Json> Fetch(int port, const std::string& method, const std::string& target, const THeaders& headers,
                          const std::string& body = "") {
  const int s = Connect(port);
  if (s < 0) return std::nullopt;
  // Asking the server to close the connection lets the loop below take the end of the stream as
  // the end of the answer, with no need to look at its length.
  std::string request = method + " " + target + " HTTP/1.1\r\nHost: x\r\nConnection: close\r\n";
  for (const auto& [name, value] : headers) request += name + ": " + value + "\r\n";
  request += "Content-Length: " + std::to_string(body.size()) + "\r\n\r\n" + body;
  ::send(s, request.data(), request.size(), MSG_NOSIGNAL);
  std::string answer;
  char buffer[65536];
  for (ssize_t got; (got = ::recv(s, buffer, sizeof buffer, 0)) > 0;) answer.append(buffer, static_cast<size_t>(got));
  ::close(s);
  const size_t start = answer.find("\r\n\r\n");
  // Any status but 200 counts as no answer, so the login loop in main treats a refusal like a
  // server that isn't up yet.
  if (answer.rfind("HTTP/1.1 200", 0) != 0 || start == std::string::npos) return std::nullopt;
  return ParseJson(answer.substr(start + 4));
}

// Picks an element by rank without interpolation: of 1,000 values, p = 0.5 takes index 500, and p
// = 1.0 gives 1000, held to 999, the maximum. nth_element reorders the vector, which does no harm
// to later calls because they depend only on the values.
double Percentile(std::vector<double>& values, double p) {
  if (values.empty()) return 0;
  const size_t index = std::min(values.size() - 1, static_cast<size_t>(p * static_cast<double>(values.size())));
  std::nth_element(values.begin(), values.begin() + static_cast<long>(index), values.end());
  return values[index];
}

// A prepared request that many threads may read at once. Body is used only when Post is set.
struct TRequest {
  bool Post = false;
  std::string Target;
  std::string Body;
};

// Each client collects its own figures and adds them here once, when it ends, so the lock costs
// nothing during the measurement. main reads the fields without the lock, after joining all the
// threads.
struct TTally {
  std::mutex Lock;
  std::vector<double> Latencies;  // guarded by Lock
  std::map<std::string, std::vector<double>> ByTarget;  // guarded by Lock; the path alone
  long Failed = 0;                // guarded by Lock; no answer or a 5xx
  long Refused = 0;               // guarded by Lock; 4xx
};

}  // namespace

int main(int argc, char** argv) {
  const int seconds = argc > 1 ? std::atoi(argv[1]) : 60;
  const int clients = argc > 2 ? std::atoi(argv[2]) : 2000;
  const size_t teachers = argc > 3 ? static_cast<size_t>(std::atoi(argv[3])) : 50;
  // Between two requests a client waits half to one and a half times this.
  const int thinkMs = argc > 4 ? std::atoi(argv[4]) : 5000;
  ::signal(SIGPIPE, SIG_IGN);
  // The process id keeps the folders of two runs apart.
  const fs::path dir = fs::temp_directory_path() / ("varenda-load-" + std::to_string(::getpid()));
  fs::remove_all(dir);
  fs::create_directories(dir);
  const int port = FreePort();
  // The stream is a temporary, so the file is flushed and closed at the end of this statement,
  // before the server process starts.
  std::ofstream(dir / "config.json") << Json{{"port", port}, {"open_browser", false}, {"db_dir", (dir / "db").string()}}.dump();

  // Looks for the server beside this program's own binary, so the working directory doesn't
  // matter.
  const std::string exe = (fs::read_symlink("/proc/self/exe").parent_path() / "VarendaServer").string();
  const pid_t server = ::fork();
  if (server == 0) {
    // execl returns only when it fails. The child then leaves with _exit, which skips the exit
    // handlers and output buffers it inherited from the parent.
    const std::string folder = dir.string();
    ::execl(exe.c_str(), exe.c_str(), "--demo", folder.c_str(), "--demo-scale", "4", static_cast<char*>(nullptr));
    ::_exit(127);
  }
  std::optional<Json> login;
  // Waits for the server by trying to log in every 100 ms, 600 times at most, which is at least a
  // minute. The first success also yields the token all later calls use.
  for (int i = 0; i < 600 && !login; ++i) {
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
    login = Fetch(port, "POST", "/api/login", {}, R"({"password": "vexil"})");
  }
  if (!login) {
    std::fprintf(stderr, "the server did not start\n");
    ::kill(server, SIGKILL);
    return 1;
  }
  const THeaders admin = {{"Authorization", "Bearer " + (*login)["token"].get<std::string>()}};

  // Fifty attendance sheets, one per class, each marking its first two students.
  std::vector<TRequest> sheets;
  const std::optional<Json> classes = Fetch(port, "GET", "/api/classes", admin);
  for (const Json& c : classes.value_or(Json::array())) {
    if (sheets.size() == teachers) break;
    const std::string code = c.value("classe", "");
    const std::optional<Json> students = Fetch(port, "GET", "/api/students?classe=" + PercentEncode(code), admin);
    // The marks below read students 0 and 1, so a smaller class is passed over and the next one
    // tried. There can thus be fewer sheets than teachers asked for.
    if (!students || students->size() < 2) continue;
    Json marks = Json::array();
    // The first student is marked absent and the second present.
    for (size_t i = 0; i < 2; ++i)
      marks.push_back({{"ideleve", (*students)[i].value("ideleve", 0)}, {"nameleve", "x"}, {"is_absent", i == 0}});
    sheets.push_back({true, "/api/absences/students/save",
                      Json{{"date", "2026-12-08"}, {"classe", code}, {"period", "morning"}, {"absences", marks}}.dump()});
  }
  const std::vector<TRequest> reads = {
      {false, "/api/stats", ""},
      {false, "/api/absences/students?date=2026-12-08", ""},
      {false, "/api/absences/sync-status", ""},
      {false, "/api/classes", ""},
      {false, "/api/teachers", ""},
      {false, "/api/convocations/count?last_event=0", ""},
      {false, "/api/chat/unread-summary", ""},
      {false, "/api/chat/messages?target_id=channel_general", ""},
      {false, "/api/mailbox/unread-count", ""},
  };
  std::printf("demo school at scale 4 on port %d; %zu attendance sheets; %d clients for %d s, %d ms apart\n", port,
              sheets.size(), clients, seconds, thinkMs);

  // ---- 1. keep-alive clients ----
  TTally tally;
  std::atomic<bool> stop{false};
  // Taken before any client thread exists, as the base for the two later readings.
  const long memoryStart = ResidentKilobytes(server);
  long memoryThird = 0;
  std::vector<std::thread> threads;
  threads.reserve(static_cast<size_t>(clients));
  for (int c = 0; c < clients; ++c) {
    // The number c is copied because the loop changes it while the threads run. The rest is taken
    // by reference, which holds because main joins every thread before those variables go.
    threads.emplace_back([&, c] {
      // A fixed seed per client makes its waits and its choice of reads repeat from run to run,
      // while clients differ from each other.
      std::mt19937 random(static_cast<unsigned>(c));
      TKeepAliveClient client("127.0.0.1", port);
      std::vector<double> mine;
      std::map<std::string, std::vector<double>> byTarget;
      long failed = 0, refused = 0;
      // The first clients each save a sheet of their own, so no two save the same class: 50 sheets
      // and 2,000 clients leave 1,950 readers.
      const bool teacher = c < static_cast<int>(sheets.size());
      while (!stop) {
        // With 5000 the wait is 2,500 to 7,500 ms. It comes before the request, so the clients
        // don't all start in the same instant.
        std::this_thread::sleep_for(std::chrono::milliseconds(std::uniform_int_distribution<int>(thinkMs / 2, thinkMs * 3 / 2)(random)));
        // The flag may have been set during the wait, and no request should start after the end of
        // the run.
        if (stop) break;
        const TRequest& r = teacher ? sheets[static_cast<size_t>(c)] : reads[random() % reads.size()];
        const auto start = Clock::now();
        const TAnswer answer = r.Post ? client.Post(r.Target, admin, r.Body) : client.Get(r.Target, admin);
        // Covers the whole call, including a reconnect and second attempt inside the client.
        // Failed requests are recorded too.
        mine.push_back(std::chrono::duration<double, std::milli>(Clock::now() - start).count());
        // Cuts the query so that calls of one path are grouped; without a '?' find returns npos
        // and substr keeps the whole target.
        byTarget[r.Target.substr(0, r.Target.find('?'))].push_back(mine.back());
        if (answer.Status < 0 || answer.Status >= 500) ++failed;
        else if (answer.Status >= 400) ++refused;
      }
      std::lock_guard lock(tally.Lock);
      tally.Latencies.insert(tally.Latencies.end(), mine.begin(), mine.end());
      for (auto& [target, times] : byTarget)
        tally.ByTarget[target].insert(tally.ByTarget[target].end(), times.begin(), times.end());
      tally.Failed += failed;
      tally.Refused += refused;
    });
  }
  std::this_thread::sleep_for(std::chrono::seconds(seconds / 3));
  memoryThird = ResidentKilobytes(server);
  // The rest after the integer division goes to this wait, so the two add up to seconds: 100
  // splits into 33 and 67.
  std::this_thread::sleep_for(std::chrono::seconds(seconds - seconds / 3));
  stop = true;
  // A client sees the flag only after its wait, so joining can take up to one and a half think
  // times longer. The clients' sockets are closed by then, before the last memory reading.
  for (std::thread& t : threads) t.join();
  const long memoryEnd = ResidentKilobytes(server);
  std::printf("1. %zu requests in %d s: %.0f req/s; latency p50 %.2f ms, p99 %.2f ms, p99.9 %.2f ms, max %.2f ms; "
              "failed %ld, refused %ld\n",
              tally.Latencies.size(), seconds, static_cast<double>(tally.Latencies.size()) / seconds,
              Percentile(tally.Latencies, 0.5), Percentile(tally.Latencies, 0.99), Percentile(tally.Latencies, 0.999),
              Percentile(tally.Latencies, 1.0), tally.Failed, tally.Refused);
  for (auto& [target, times] : tally.ByTarget)
    std::printf("   %-40s %6zu requests, p50 %8.2f ms, p99 %9.2f ms\n", target.c_str(), times.size(),
                Percentile(times, 0.5), Percentile(times, 0.99));
  std::printf("   server memory: %.1f MB at the start, %.1f MB after %d s, %.1f MB at the end\n", memoryStart / 1024.0,
              memoryThird / 1024.0, seconds / 3, memoryEnd / 1024.0);

  // ---- 2. silent and slow connections ----
  std::vector<int> silent, slow;
  // These connections never send a byte. A failed connect is kept as -1 and skipped when closing.
  for (int i = 0; i < 64; ++i) silent.push_back(Connect(port));
  for (int i = 0; i < 200; ++i) slow.push_back(Connect(port));
  const std::string request = "GET /api/version HTTP/1.1\r\nHost: x\r\n\r\n";
  std::vector<double> probe;
  long probeFailed = 0;
  TKeepAliveClient prober("127.0.0.1", port);
  for (int second = 0; second < 15; ++second) {
    // Each connection gets the next character of the request every second. Fifteen rounds send
    // only "GET /api/versio", so no request is ever complete. When a send fails the connection is
    // closed and marked -1.
    for (int& s : slow)
      if (s >= 0 && ::send(s, &request[static_cast<size_t>(second) % request.size()], 1, MSG_NOSIGNAL) != 1) {
        ::close(s);
        s = -1;
      }
    // Ten probes 100 ms apart fill the second between two slow bytes, which makes 150 probes in
    // all.
    for (int i = 0; i < 10; ++i) {
      const auto start = Clock::now();
      if (prober.Get("/api/version", {}).Status != 200) ++probeFailed;
      probe.push_back(std::chrono::duration<double, std::milli>(Clock::now() - start).count());
      std::this_thread::sleep_for(std::chrono::milliseconds(100));
    }
  }
  // A connection the server has closed is noticed only when a send fails, so this counts those
  // whose last byte was still accepted.
  const long slowOpen = std::count_if(slow.begin(), slow.end(), [](int s) { return s >= 0; });
  std::printf("2. 64 silent + 200 slow connections, 15 s: probe p50 %.2f ms, max %.2f ms, failed %ld; "
              "slow connections the server still held: %ld of 200\n",
              Percentile(probe, 0.5), Percentile(probe, 1.0), probeFailed, slowOpen);
  for (int s : silent) if (s >= 0) ::close(s);
  for (int s : slow) if (s >= 0) ::close(s);

  // ---- 3. oversized input ----
  const auto status = [&](const std::string& head, size_t bodyBytes) {
    const int s = Connect(port);
    std::string text = head + "Content-Length: " + std::to_string(bodyBytes) + "\r\n\r\n";
    ::send(s, text.data(), text.size(), MSG_NOSIGNAL);
    // One chunk of 1 MiB is sent over and over, so a body of 200 << 20 = 209,715,200 bytes never
    // has to be held in memory. A failed send only ends the body, because an answer may already be
    // waiting.
    const std::string chunk(1 << 20, 'x');
    for (size_t sent = 0; sent < bodyBytes; sent += chunk.size())
      if (::send(s, chunk.data(), std::min(chunk.size(), bodyBytes - sent), MSG_NOSIGNAL) <= 0) break;
    char buffer[256] = {};
    const ssize_t got = ::recv(s, buffer, sizeof buffer - 1, 0);
    ::close(s);
    // In "HTTP/1.1 404" the status begins at offset 9, so more than 12 bytes are asked for before
    // it is cut out.
    return got > 12 ? std::string(buffer + 9, 3) : std::string("closed");
  };
  const std::string bigBody = status("POST /api/chat/send HTTP/1.1\r\nHost: x\r\n", 200u << 20);
  const std::string bigHeader =
      status("GET /api/version HTTP/1.1\r\nHost: x\r\nX-Big: " + std::string(100000, 'h') + "\r\n", 0);
  // The 2,000 headers are short, about 21 KB together, so this tries their number, while the
  // request before tries the size of a single one.
  const std::string manyHeaders = status("GET /api/version HTTP/1.1\r\nHost: x\r\n" + [] {
    std::string h;
    for (int i = 0; i < 2000; ++i) h += "X-" + std::to_string(i) + ": v\r\n";
    return h;
  }(), 0);
  // Uses the probe's connection from the second part; its client connects again if the server has
  // closed it.
  const bool alive = prober.Get("/api/version", {}).Status == 200;
  std::printf("3. 200 MB body: %s; 100 KB header: %s; 2000 headers: %s; server still answering: %s\n",
              bigBody.c_str(), bigHeader.c_str(), manyHeaders.c_str(), alive ? "yes" : "NO");
  std::printf("   server memory after all: %.1f MB\n", ResidentKilobytes(server) / 1024.0);

  ::kill(server, SIGTERM);
  // Waits until the server has ended, so it no longer uses the folder when that is removed.
  int ignored = 0;
  ::waitpid(server, &ignored, 0);
  fs::remove_all(dir);
  // Refusals are printed but don't change the exit code; an unanswered request, a 5xx, a failed
  // probe or a silent server at the end does.
  return tally.Failed == 0 && probeFailed == 0 && alive ? 0 : 1;
}
