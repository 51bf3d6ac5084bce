// The front door: what a hostile client can send to the listener and the generic request
// handling, one row for each way in that was found open, with who sends it and what must happen.
// Every row goes through a real listener on a loopback port, as raw bytes.

#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "http/http_server.h"
#include "support/module_harness.h"
#include "support/raw_http.h"
#include "support/system_files.h"

namespace varenda::http {
namespace {

// Rows() fills these members by position, so a new member belongs at the end with a default. Rows
// that need nothing special stop after Status or HeadHas.
struct TRow {
  const char* Item;    // the way in, as the security issue numbers it
  const char* Caller;  // who sends it
  const char* Sends;   // what, in words
  const char* Must;    // what must happen, in words
  // A function rather than a string, because some requests carry a token that only the running
  // harness can give.
  std::function<std::string(const test::TModuleHarness&)> Bytes;
  std::string Status;                // of the first answer; empty: the connection closes unanswered
  std::vector<std::string> HeadHas;  // lines of the first answer's head
  std::vector<std::string> HeadLacks;  // header names the first answer lacks
  // Compared only when Status is set; a row with an empty Status must get no answer at all.
  size_t Answers = 1;                  // on the connection, until it is closed
  TListenerLimits Limits = {};
  bool Trickle = false;   // the head at once, then the body a byte at a time
  size_t Occupied = 0;    // connections the same address holds already
  bool FromRoot = false;  // the process's current folder is "/" meanwhile
};

// Builds a complete request whose Content-Length is the body's size in bytes. Connection: close
// asks the server to hang up after answering, which ends the test's reading loop. An empty token
// leaves the Authorization line out.
std::string Post(const std::string& path, const std::string& body, const std::string& token = "") {
  return "POST " + path + " HTTP/1.1\r\nHost: x\r\n" +
         (token.empty() ? "" : "Authorization: Bearer " + token + "\r\n") +
         "Content-Length: " + std::to_string(body.size()) + "\r\nConnection: close\r\n\r\n" + body;
}

// The brackets balance, 60,000 opened and 60,000 closed, so the depth is the only thing unusual
// about these 120,000 bytes.
const std::string kDeep = std::string(60000, '[') + std::string(60000, ']');
// Without Connection: close the connection stays open after the answer, which lets further
// requests follow and lets the occupied connections keep their places.
const std::string kVersion = "GET /api/version HTTP/1.1\r\nHost: x\r\n\r\n";
const std::string kLastVersion =
    "GET /api/version HTTP/1.1\r\nHost: x\r\nConnection: close\r\n\r\n";
// Answered 401 if it were ever taken for a request.
const std::string kHidden = "GET /api/unknown HTTP/1.1\r\nHost: x\r\n\r\n";

// The row that uses these limits sends one byte every 400 ms, about 2.5 a second, far below a rate
// of 100. Two seconds of request time is also well short of the 20 s the test is ready to wait.
TListenerLimits SlowBodyLimits() {
  TListenerLimits limits;
  limits.RequestTime = std::chrono::seconds(2);
  limits.MinBodyRate = 100;
  return limits;
}

// The row that uses this holds two connections first, so the one under test is the third and goes
// over the cap.
TListenerLimits TwoPerAddress() {
  TListenerLimits limits;
  limits.MaxConnectionsPerAddress = 2;
  // The test's own connections come over loopback, so the cap has to count those too.
  limits.CapLoopback = true;
  return limits;
}

std::vector<TRow> Rows() {
  const std::vector<std::string> noCors = {"Access-Control-Allow-Origin",
                                           "Access-Control-Allow-Credentials",
                                           "Access-Control-Allow-Private-Network"};
  return {
      {"1", "anyone", "a login whose body nests 60,000 arrays",
       "refused before anything walks it; the server goes on",
       [](const auto&) { return Post("/api/login", R"({"password": )" + kDeep + "}"); }, "400"},
      {"1", "the director", "a supervisors document nested 60,000 deep, to be stored",
       "refused; nothing is written",
       [](const auto& h) { return Post("/api/supervisors/save", kDeep, h.AdminToken()); }, "400"},
      {"2", "anyone", "a chunked login whose chunk announces 200 MiB",
       "refused before the bytes are read",
       [](const auto&) {
         // The chunk size is hexadecimal: c800000 is 209,715,200 bytes, or 200 MiB. Only 11 bytes
         // of it are sent, so a server that waited for the whole chunk would never answer 413.
         return std::string(
                    "POST /api/login HTTP/1.1\r\nHost: x\r\nTransfer-Encoding: chunked\r\n\r\n") +
                "c800000\r\n{\"password\"";
       },
       "413"},
      {"3",
       "anyone",
       "a login whose body comes a byte at a time",
       "cut once the request's time is up",
       [](const auto&) {
         // Only the head is sent here; the body's bytes come from the trickle loop in the test,
         // which sends at most 50 of the 1000 announced, so the request can never complete.
         return std::string("POST /api/login HTTP/1.1\r\nHost: x\r\nContent-Length: 1000\r\n\r\n");
       },
       "408",
       {},
       {},
       1,
       SlowBodyLimits(),
       true},
      {"3",
       "an address that holds its share of connections",
       "one connection more",
       "closed at once, unanswered",
       [](const auto&) { return kVersion; },
       "",
       {},
       {},
       0,
       TwoPerAddress(),
       false,
       2},
      {"4",
       "anyone",
       "a GET whose body is another request, then a GET",
       "the body is read and dropped, never answered",
       [](const auto&) {
         // Content-Length is exactly the size of kHidden, so the body ends where kLastVersion
         // begins. Two answers are right; a third would mean that the body was taken for a
         // request.
         return "GET /api/version HTTP/1.1\r\nHost: x\r\nContent-Length: " +
                std::to_string(kHidden.size()) + "\r\n\r\n" + kHidden + kLastVersion;
       },
       "200",
       {},
       {},
       2},
      {"4",
       "anyone",
       "a login with two lengths, then a request",
       "refused; the connection closes",
       [](const auto&) {
         // By the first length the body is {} and kHidden would be a request of its own; by the
         // second, kHidden would belong to the body. The row allows one answer, so a reply to
         // kHidden fails it.
         return "POST /api/login HTTP/1.1\r\nHost: x\r\nContent-Length: 2\r\nContent-Length: "
                "41\r\n\r\n{}" +
                kHidden;
       },
       "400",
       {"Connection: close"}},
      {"4",
       "anyone",
       "a login whose transfer coding is gzip",
       "refused as not implemented; the connection closes",
       [](const auto&) {
         // With neither a length nor chunks, nothing tells where this body ends, so the connection
         // cannot be used further and kHidden must stay unanswered.
         return "POST /api/login HTTP/1.1\r\nHost: x\r\nTransfer-Encoding: gzip\r\n\r\n{}" +
                kHidden;
       },
       "501",
       {"Connection: close"}},
      {"4",
       "anyone",
       "three requests in one piece",
       "each answered, in order",
       [](const auto&) { return kVersion + kVersion + kLastVersion; },
       "200",
       {},
       {},
       3},
      {"5",
       "anyone",
       "a request with 2,000 header fields",
       "refused at the 101st field",
       [](const auto&) {
         std::string request = "GET /api/version HTTP/1.1\r\nHost: x\r\n";
         // Host is the first field and X-F0 the second, so the 101st is X-F99, long before the
         // last of the 2,000.
         for (int i = 0; i < 2000; ++i)
           request += "X-F" + std::to_string(i) + ": v\r\n";
         return request + "\r\n";
       },
       "431",
       {"Connection: close"}},
      {"8",
       "a page of another site",
       "a question to the API",
       "answered with no CORS header",
       [](const auto&) {
         // Host and Origin name different hosts, which makes this a cross-site question. It is
         // still answered 200; the missing CORS headers are what stops a browser from handing the
         // answer to the other site's page.
         return std::string(
             "GET /api/version HTTP/1.1\r\nHost: 192.168.1.5\r\nOrigin: https://evil.example\r\n"
             "Connection: close\r\n\r\n");
       },
       "200",
       {},
       noCors},
      {"8",
       "a page of another site",
       "a request with a method nobody knows",
       "405, with no CORS header",
       [](const auto&) {
         return std::string(
             "FOO /api/version HTTP/1.1\r\nHost: 192.168.1.5\r\nOrigin: "
             "https://evil.example\r\n\r\n");
       },
       "405",
       {},
       noCors},
      {"8",
       "the server's own page, reached by its address",
       "a preflight",
       "its origin is echoed, with credentials",
       [](const auto&) {
         // Here Origin and Host name the same host, unlike the two rows before, so the CORS
         // headers must be present.
         return std::string(
             "OPTIONS /api/students HTTP/1.1\r\nHost: 192.168.1.5\r\nOrigin: http://192.168.1.5\r\n"
             "Connection: close\r\n\r\n");
       },
       "200",
       {"Access-Control-Allow-Origin: http://192.168.1.5", "Access-Control-Allow-Credentials: true",
        "Access-Control-Allow-Private-Network: true"}},
      {"9",
       "anyone",
       "the dashboard",
       "with the headers that keep its pages to their own code",
       [](const auto&) {
         return std::string("GET / HTTP/1.1\r\nHost: x\r\nConnection: close\r\n\r\n");
       },
       "200",
       {"Content-Security-Policy: default-src 'self'; script-src 'self';", "X-Frame-Options: DENY",
        "X-Content-Type-Options: nosniff", "Referrer-Policy: same-origin"}},
      {"10",
       "anyone",
       "a page of the system's while the server runs in \"/\"",
       "not found",
       [](const auto&) {
         // With "/" as the current folder, a request path resolved against that folder would name
         // a file that really exists, so a 404 shows that it was not served.
         return "GET " + test::SystemWebFile() +
                " HTTP/1.1\r\nHost: x\r\nConnection: close\r\n\r\n";
       },
       "404",
       {},
       {},
       1,
       {},
       false,
       0,
       true},
  };
}

// The process's current folder for a while.
class TCurrentFolder {
 public:
  // FBefore is set in the initialiser list, before the body changes the folder, so it holds the
  // old one.
  explicit TCurrentFolder(const std::filesystem::path& folder)
      : FBefore(std::filesystem::current_path()) {
    std::filesystem::current_path(folder);
  }
  // Restoring in the destructor also covers a failed ASSERT, which returns from the test at once.
  // The current folder belongs to the whole process, so later tests would otherwise inherit "/".
  ~TCurrentFolder() { std::filesystem::current_path(FBefore); }

 private:
  std::filesystem::path FBefore;
};

// The head of an answer, up to its empty line.
std::string HeadOf(const std::string& answer) {
  // The + 2 keeps the line break of the last header, so "A\r\nB: c\r\n\r\nbody" gives "A\r\nB:
  // c\r\n" and each header line ends alike.
  return answer.substr(0, answer.find("\r\n\r\n") + 2);
}

// The harness is shared by all the rows, while each row gets a server of its own with its own
// limits, destroyed at the end of its turn.
TEST(FrontDoorTest, EachWayInIsClosed) {
  test::TModuleHarness harness;
  for (const TRow& row : Rows()) {
    SCOPED_TRACE(std::string("item ") + row.Item + ", " + row.Caller + ", " + row.Sends + ": " +
                 row.Must);
    if (row.FromRoot && test::SystemWebFile().empty())
      continue;  // no such file here
    THttpServer server(app::CreateModule(*harness.Services, ""), row.Limits);
    std::string error;
    // Port 0 lets the system choose a free port; the connections below ask the server which one it
    // got.
    ASSERT_TRUE(server.Start(0, error)) << error;
    std::unique_ptr<TCurrentFolder> root;
    if (row.FromRoot)
      root = std::make_unique<TCurrentFolder>("/");

    std::vector<std::unique_ptr<test::TRawConnection>> occupied;
    for (size_t i = 0; i < row.Occupied; ++i) {
      occupied.push_back(std::make_unique<test::TRawConnection>(server.Port()));
      ASSERT_TRUE(occupied.back()->Send(kVersion));
      // Reading the answer proves that the server has accepted this connection. Without it, the
      // connection under test might arrive before the others were counted.
      ASSERT_FALSE(occupied.back()->ReadAnswer().empty());
    }
    test::TRawConnection connection(server.Port());
    connection.Send(row.Bytes(harness));  // the server may stop reading before the end
    // A byte every 400 ms, until the server speaks; it must not wait for the client to stop.
    bool spoke = !row.Trickle;
    // At most 50 turns of 400 ms, the 20 s named in the message below. Rows that do not trickle
    // start with spoke set and skip the loop.
    for (int i = 0; !spoke && i < 50; ++i) {
      connection.Send("x");
      spoke = connection.ServerSpoke(400);
    }
    EXPECT_TRUE(spoke) << "still reading after 20 s";

    std::vector<std::string> answers;
    // An empty answer marks the end of the connection, so the loop collects whatever the server
    // sent, including answers that should not be there.
    for (std::string answer = connection.ReadAnswer(); !answer.empty();
         answer = connection.ReadAnswer())
      answers.push_back(answer);
    if (row.Status.empty()) {
      // The message is evaluated only when the check fails, and then there is a first answer to
      // show.
      EXPECT_TRUE(answers.empty()) << answers.front();
    } else {
      // An ASSERT, because front() below needs an answer to exist. Status and headers are checked
      // on the first answer only; later ones are just counted.
      ASSERT_EQ(answers.size(), row.Answers) << (answers.empty() ? "" : answers.back());
      const std::string head = HeadOf(answers.front());
      EXPECT_TRUE(StartsWith(head, "HTTP/1.1 " + row.Status)) << head;
      for (const std::string& line : row.HeadHas)
        EXPECT_NE(head.find(line), std::string::npos) << line;
      // The leading line break and the colon make this match a header's name, not the same words
      // inside another header's value.
      for (const std::string& name : row.HeadLacks)
        EXPECT_EQ(head.find("\r\n" + name + ":"), std::string::npos) << name;
    }
    root.reset();
    // Gives up the held connections before the server is asked once more.
    occupied.clear();
    // Whatever came in, the server goes on.
    test::TRawConnection after(server.Port(), "127.0.0.3");
    ASSERT_TRUE(after.Send(kLastVersion));
    EXPECT_TRUE(StartsWith(after.ReadAnswer(), "HTTP/1.1 200"));
  }
  // Belongs to the row that posts a deeply nested supervisors document. The data folder is shared
  // by all the rows, so one look at the end is enough.
  EXPECT_FALSE(std::filesystem::exists(harness.DataDir() / "supervisors_data.json"));
}

}  // namespace
}  // namespace varenda::http
