#include "http/http_server.h"

#include <gtest/gtest.h>
#include <httplib.h>

#include "support/many_students.h"
#include "support/module_harness.h"
#include "support/raw_http.h"

namespace varenda::http {
namespace {

using test::TModuleHarness;

class HttpServerTest : public ::testing::Test {
 protected:
  void SetUp() override {
    FServer = std::make_unique<THttpServer>(app::CreateModule(*FHarness.Services, ""));
    std::string error;
    ASSERT_TRUE(FServer->Start(0, error)) << error;
  }

  httplib::Client Client() const { return httplib::Client("127.0.0.1", FServer->Port()); }

  TModuleHarness FHarness;
  std::unique_ptr<THttpServer> FServer;
};

TEST_F(HttpServerTest, AnswersOverBothAddressFamilies) {
  auto v4 = Client().Get("/api/version");
  ASSERT_TRUE(v4);
  EXPECT_EQ(v4->status, 200);
  EXPECT_EQ(v4->body, R"({"version":"1.1.4.0"})");
  // No page asked, so no page is allowed anything.
  EXPECT_FALSE(v4->has_header("Access-Control-Allow-Origin"));

  httplib::Client v6("::1", FServer->Port());
  auto answer = v6.Get("/api/version");
  ASSERT_TRUE(answer);
  EXPECT_EQ(answer->status, 200);
}

TEST_F(HttpServerTest, MethodsTheParserRefusesAnswer405) {
  httplib::Client client = Client();
  httplib::Request request;
  request.method = "FOO";
  request.path = "/api/version";
  auto answer = client.send(request);
  ASSERT_TRUE(answer);
  EXPECT_EQ(answer->status, 405);
  EXPECT_EQ(answer->body, R"({"error":"Method Not Allowed"})");

  auto del = client.Delete("/api/version");
  ASSERT_TRUE(del);
  EXPECT_EQ(del->status, 405);
}

// The client sends the whole body before it reads; it still gets the answer.
TEST_F(HttpServerTest, OversizedBodyAnswers413WithJsonAndCors) {
  const std::string body(kMaxRequestBody + 1, 'x');
  const httplib::Headers origin = {{"Origin", "http://localhost:8080"}};
  auto answer = Client().Post("/api/login", origin, body, "application/json");
  ASSERT_TRUE(answer);
  EXPECT_EQ(answer->status, 413);
  EXPECT_EQ(answer->get_header_value("Content-Type"), "application/json; charset=utf-8");
  EXPECT_EQ(answer->body, R"({"error":"Request body too large"})");
  EXPECT_EQ(answer->get_header_value("Access-Control-Allow-Origin"), "http://localhost:8080");
}

TEST_F(HttpServerTest, OurOwnErrorAnswersPassUntouched) {
  auto answer = Client().Get("/nothing-here");
  ASSERT_TRUE(answer);
  EXPECT_EQ(answer->status, 404);
  EXPECT_EQ(answer->body, "");
  auto unauthorized = Client().Get("/api/unknown");
  ASSERT_TRUE(unauthorized);
  EXPECT_EQ(unauthorized->body, R"({"error":"Unauthorized"})");
}

// A Range gets the part it asks for, announced as a part: a part sent as "200" would be taken
// for the whole answer.
TEST_F(HttpServerTest, ARangeGetsItsPartAsAPart) {
  const std::string whole = Client().Get("/api/version")->body;
  ASSERT_GT(whole.size(), 6u);
  test::TRawConnection connection(FServer->Port());
  ASSERT_TRUE(connection.Send("GET /api/version HTTP/1.1\r\nHost: x\r\nRange: bytes=5-\r\n\r\n"));
  const std::string answer = connection.ReadAnswer();
  EXPECT_TRUE(StartsWith(answer, "HTTP/1.1 206 ")) << answer;
  EXPECT_NE(answer.find("Content-Range: bytes 5-" + std::to_string(whole.size() - 1) + "/" +
                        std::to_string(whole.size())),
            std::string::npos)
      << answer;
  EXPECT_TRUE(EndsWith(answer, "\r\n\r\n" + whole.substr(5))) << answer;
}

// Requests with a body method and no length have an empty body; the library's own refusals carry
// the CORS headers (for the server's own page: it was reached by that name) and a JSON message
// like every other answer, and end the connection, since it stopped reading in mid-request.
TEST_F(HttpServerTest, RequestsWithoutLengthAndEarlyRefusals) {
  struct Case {
    std::string Request;
    std::string Status;
    std::string Body;
    bool Cors;  // the head was read, so the page's origin is known
    bool Closes;
  };
  const std::string own = "Host: x\r\nOrigin: http://x\r\n";
  const Case cases[] = {
      {"POST /api/nope HTTP/1.1\r\n" + own + "\r\n", "404", R"({"error":"Not Found"})", true,
       false},
      {"POST /api/login HTTP/1.1\r\n" + own + "\r\n", "400", R"({"error":"Invalid JSON"})", true,
       false},
      {"PUT /api/version HTTP/1.1\r\n" + own + "\r\n", "405", R"({"error":"Method Not Allowed"})",
       true, false},
      {"PATCH /api/version HTTP/1.1\r\n" + own + "\r\n", "405", R"({"error":"Method Not Allowed"})",
       true, false},
      {"FOO /api/version HTTP/1.1\r\n" + own + "\r\n", "405", R"({"error":"Method Not Allowed"})",
       true, true},
      {"POST /api/login HTTP/1.1\r\n" + own + "Content-Length: 99999999999\r\n\r\n", "413",
       R"({"error":"Request body too large"})", true, true},
      // Refused before the client is told to send its body.
      {"POST /api/login HTTP/1.1\r\n" + own +
           "Expect: 100-continue\r\nContent-Length: 99999999999\r\n\r\n",
       "413", R"({"error":"Request body too large"})", true, true},
      {"GET /api/version HTTP/1.1\r\n" + own + "Range: bytes=z\r\n\r\n", "416",
       R"({"error":"Range Not Satisfiable"})", true, true},
      {"GARBAGE\r\n" + own + "\r\n", "400", R"({"error":"Bad Request"})", false, true},
      // Another site's page learns nothing, whatever the method.
      {"FOO /api/version HTTP/1.1\r\nHost: x\r\nOrigin: https://evil.example\r\n\r\n", "405",
       R"({"error":"Method Not Allowed"})", false, true},
      {"POST /api/nope HTTP/1.1\r\nHost: x\r\nOrigin: https://evil.example\r\n\r\n", "404",
       R"({"error":"Not Found"})", false, false},
  };
  for (const Case& c : cases) {
    test::TRawConnection connection(FServer->Port());
    ASSERT_TRUE(connection.Send(c.Request));
    const std::string answer = connection.ReadAnswer();
    EXPECT_TRUE(StartsWith(answer, "HTTP/1.1 " + c.Status)) << c.Request << answer;
    EXPECT_TRUE(EndsWith(answer, "\r\n\r\n" + c.Body)) << c.Request << answer;
    EXPECT_EQ(answer.find("Access-Control-Allow-") != std::string::npos, c.Cors)
        << c.Request << answer;
    if (c.Cors) {
      EXPECT_NE(answer.find("Access-Control-Allow-Origin: http://x\r\n"), std::string::npos)
          << c.Request << answer;
    }
    EXPECT_EQ(answer.find("Connection: close\r\n") != std::string::npos, c.Closes)
        << c.Request << answer;
    if (c.Closes)
      EXPECT_TRUE(connection.ClosedByServer(5)) << c.Request;
  }
  // A request without a length does not hold up the next one on the same connection.
  test::TRawConnection connection(FServer->Port());
  ASSERT_TRUE(connection.Send("POST /api/nope HTTP/1.1\r\nHost: x\r\n\r\n"));
  EXPECT_TRUE(StartsWith(connection.ReadAnswer(), "HTTP/1.1 404"));
  ASSERT_TRUE(connection.Send("GET /api/version HTTP/1.1\r\nHost: x\r\n\r\n"));
  EXPECT_TRUE(EndsWith(connection.ReadAnswer(), R"({"version":"1.1.4.0"})"));
}

// Hundreds of idle keep-alive connections and clients that say nothing do not keep a new
// request waiting; the silent ones are dropped after the read timeout, and a stop ends every
// connection at once.
TEST_F(HttpServerTest, IdleAndSilentConnectionsDoNotStarveOthers) {
  std::vector<std::unique_ptr<test::TRawConnection>> idle;
  for (int i = 0; i < 300; ++i) {
    auto connection = std::make_unique<test::TRawConnection>(FServer->Port());
    ASSERT_TRUE(connection->Send("GET /api/version HTTP/1.1\r\nHost: x\r\n\r\n"));
    ASSERT_FALSE(connection->ReadAnswer().empty()) << i;
    idle.push_back(std::move(connection));
  }
  std::vector<std::unique_ptr<test::TRawConnection>> silent;
  for (int i = 0; i < 80; ++i)
    silent.push_back(std::make_unique<test::TRawConnection>(FServer->Port()));

  for (int i = 0; i < 5; ++i) {
    auto answer = Client().Get("/api/version");
    ASSERT_TRUE(answer);
    EXPECT_EQ(answer->status, 200);
  }
  // Idle connections still work.
  ASSERT_TRUE(idle.front()->Send("GET /api/version HTTP/1.1\r\nHost: x\r\n\r\n"));
  EXPECT_FALSE(idle.front()->ReadAnswer().empty());
  // Waits that only a server that never drops them would use up.
  EXPECT_TRUE(silent.front()->ClosedByServer(kReadTimeoutSeconds + 60));
  EXPECT_TRUE(silent.back()->ClosedByServer(60));

  // A connection with its whole read timeout still ahead: a stop that waited for it would take
  // at least that long, one that ends it at once takes a fraction of it.
  test::TRawConnection fresh(FServer->Port());
  ASSERT_TRUE(fresh.Send("GET /api/version HTTP/1.1\r\nHost: x\r\n\r\n"));
  ASSERT_FALSE(fresh.ReadAnswer().empty());
  const auto start = std::chrono::steady_clock::now();
  FServer->Stop();
  EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(kReadTimeoutSeconds));
  EXPECT_EQ(FServer->OpenConnections(), 0u);
  EXPECT_TRUE(idle.back()->ClosedByServer(2));
}

// A client that trickles its request a byte at a time is dropped once the head is late, while
// one that sends its head at once and its body in pieces is served.
TEST_F(HttpServerTest, ARequestHeadMustArriveInTime) {
  test::TRawConnection slow(FServer->Port());
  const std::string request = "GET /api/version HTTP/1.1\r\nHost: x\r\nX-Padding: " + std::string(40, 'p') + "\r\n\r\n";
  // A byte every 400 ms: each read is well inside the read timeout, the head is not.
  const size_t trickled = (kRequestHeadSeconds + 2) * 1000 / 400;
  ASSERT_LT(trickled, request.size());
  for (size_t i = 0; i < trickled; ++i) {
    slow.Send(request.substr(i, 1));
    std::this_thread::sleep_for(std::chrono::milliseconds(400));
  }
  slow.Send(request.substr(trickled));
  EXPECT_EQ(slow.ReadAnswer(), "");

  test::TRawConnection patient(FServer->Port());
  const std::string body = R"({"password": "wrong"})";
  ASSERT_TRUE(patient.Send("POST /api/login HTTP/1.1\r\nHost: x\r\nContent-Length: " + std::to_string(body.size()) +
                           "\r\n\r\n"));
  // Pieces each well inside the read timeout (half of it, so a busy machine keeps the margin),
  // together past the head's time.
  const size_t pieces = 2 * kRequestHeadSeconds / kReadTimeoutSeconds + 2;
  const size_t piece = (body.size() + pieces - 1) / pieces;
  for (size_t at = 0; at < body.size(); at += piece) {
    std::this_thread::sleep_for(std::chrono::milliseconds(kReadTimeoutSeconds * 1000 / 2));
    ASSERT_TRUE(patient.Send(body.substr(at, piece)));
  }
  EXPECT_TRUE(StartsWith(patient.ReadAnswer(), "HTTP/1.1 401"));
}

// The answers on a connection, in order, until the server closes it.
std::vector<std::string> AnswersUntilClosed(test::TRawConnection& connection) {
  std::vector<std::string> answers;
  for (std::string answer = connection.ReadAnswer(); !answer.empty();
       answer = connection.ReadAnswer())
    answers.push_back(answer);
  return answers;
}

std::vector<std::string> Statuses(const std::vector<std::string>& answers) {
  std::vector<std::string> statuses;
  for (const std::string& answer : answers)
    statuses.push_back(answer.substr(9, 3));
  return statuses;
}

std::string Chunk(const std::string& bytes) {
  char size[24];
  std::snprintf(size, sizeof size, "%zx\r\n", bytes.size());
  return size + bytes + "\r\n";
}

const std::string kVersion = "GET /api/version HTTP/1.1\r\nHost: x\r\n\r\n";
const std::string kLastVersion =
    "GET /api/version HTTP/1.1\r\nHost: x\r\nConnection: close\r\n\r\n";
// Answered 401 if it were ever taken for a request of its own.
const std::string kHidden = "GET /api/unknown HTTP/1.1\r\nHost: x\r\n\r\n";

// Requests sent one after the other without waiting are each answered, in order; a body is read
// whatever the method, so it is never taken for the next request.
TEST_F(HttpServerTest, EveryRequestOfAConnectionIsAnsweredAndNoBodyIsTakenForOne) {
  const std::string hiddenLength = "Content-Length: " + std::to_string(kHidden.size()) + "\r\n\r\n";
  struct Case {
    const char* Name;
    std::string Bytes;
    std::vector<std::string> Statuses;
  };
  const Case cases[] = {
      {"three at once", kVersion + kVersion + kLastVersion, {"200", "200", "200"}},
      {"a GET with a body",
       "GET /api/version HTTP/1.1\r\nHost: x\r\n" + hiddenLength + kHidden + kLastVersion,
       {"200", "200"}},
      {"an OPTIONS with a body",
       "OPTIONS /api/version HTTP/1.1\r\nHost: x\r\n" + hiddenLength + kHidden + kLastVersion,
       {"200", "200"}},
      {"a GET with a chunked body",
       "GET /api/version HTTP/1.1\r\nHost: x\r\nTransfer-Encoding: chunked\r\n\r\n" +
           Chunk(kHidden) + "0\r\n\r\n" + kLastVersion,
       {"200", "200"}},
      {"a chunked POST with a trailer field",
       "POST /api/login HTTP/1.1\r\nHost: x\r\nTransfer-Encoding: chunked\r\n\r\n" +
           Chunk(R"({"passw)") + Chunk(R"(ord": "wrong"})") + "0\r\nX-Trailer: 1\r\n\r\n" +
           kLastVersion,
       {"401", "200"}},
  };
  for (const Case& c : cases) {
    test::TRawConnection connection(FServer->Port());
    ASSERT_TRUE(connection.Send(c.Bytes));
    EXPECT_EQ(Statuses(AnswersUntilClosed(connection)), c.Statuses) << c.Name;
  }
}

// A body framed in a way another HTTP reader (a proxy in front) could take differently is
// refused, and the connection closed: what follows on it is never taken for a request.
TEST_F(HttpServerTest, FramingAnotherReaderCouldTakeDifferentlyIsRefused) {
  struct Case {
    const char* Name;
    std::string Head;
    std::string Body;
    std::string Status;
  };
  const Case cases[] = {
      {"two lengths", "Content-Length: 5\r\nContent-Length: 5\r\n", "hello", "400"},
      {"two different lengths", "Content-Length: 5\r\nContent-Length: 44\r\n", "hello", "400"},
      {"a length beside chunked", "Content-Length: 5\r\nTransfer-Encoding: chunked\r\n", "hello",
       "400"},
      {"a coding other than chunked", "Transfer-Encoding: gzip\r\n", "hello", "501"},
      {"chunked after another coding", "Transfer-Encoding: gzip, chunked\r\n",
       Chunk("hello") + "0\r\n\r\n", "501"},
      {"chunked named twice", "Transfer-Encoding: chunked\r\nTransfer-Encoding: chunked\r\n",
       Chunk("hello") + "0\r\n\r\n", "400"},
      {"a signed length", "Content-Length: +5\r\n", "hello", "400"},
      {"a list of lengths", "Content-Length: 5, 5\r\n", "hello", "400"},
      {"a space before the colon", "Content-Length : 5\r\n", "hello", "400"},
      {"a chunk longer than its size", "Transfer-Encoding: chunked\r\n",
       "5\r\nhello, world\r\n0\r\n\r\n", "400"},
      {"a chunk size that is no number", "Transfer-Encoding: chunked\r\n",
       "x5\r\nhello\r\n0\r\n\r\n", "400"},
  };
  for (const Case& c : cases) {
    test::TRawConnection connection(FServer->Port());
    ASSERT_TRUE(connection.Send("POST /api/login HTTP/1.1\r\nHost: x\r\n" + c.Head + "\r\n" +
                                c.Body + kHidden));
    EXPECT_EQ(Statuses(AnswersUntilClosed(connection)), std::vector<std::string>{c.Status})
        << c.Name;
  }
}

// The head's fields are counted and measured as they arrive: a request is refused once it has
// more of them than the limit, however many more the client sends.
TEST_F(HttpServerTest, HeadersAreBoundedAsTheyArrive) {
  const auto fields = [](size_t count, size_t length = 8) {
    std::string text;
    for (size_t i = 0; i < count; ++i)
      text += "X-Field-" + std::to_string(i) + ": " + std::string(length, 'v') + "\r\n";
    return text;
  };
  struct Case {
    const char* Name;
    std::string Request;
    std::string Status;
  };
  // Host is one of the fields.
  const Case cases[] = {
      {"as many fields as allowed",
       "GET /api/version HTTP/1.1\r\nHost: x\r\n" + fields(kMaxHeaders - 1) + "\r\n", "200"},
      {"one field more", "GET /api/version HTTP/1.1\r\nHost: x\r\n" + fields(kMaxHeaders) + "\r\n",
       "431"},
      {"twenty thousand fields",
       "GET /api/version HTTP/1.1\r\nHost: x\r\n" + fields(20000) + "\r\n", "431"},
      {"a field longer than a line may be",
       "GET /api/version HTTP/1.1\r\nHost: x\r\n" + fields(1, 9000) + "\r\n", "431"},
      {"a target longer than a line may be",
       "GET /" + std::string(9000, 'a') + " HTTP/1.1\r\nHost: x\r\n\r\n", "414"},
  };
  for (const Case& c : cases) {
    test::TRawConnection connection(FServer->Port());
    connection.Send(c.Request);  // the server may stop reading before the end
    const std::string answer = connection.ReadAnswer();
    EXPECT_TRUE(StartsWith(answer, "HTTP/1.1 " + c.Status))
        << c.Name << ": " << answer.substr(0, 200);
  }
}

// A chunked body is held to the same limit as any other, counted as its chunks arrive.
TEST_F(HttpServerTest, ChunkedBodiesAreHeldToTheLimitAsTheyArrive) {
  const std::string head =
      "POST /api/login HTTP/1.1\r\nHost: x\r\nTransfer-Encoding: chunked\r\n\r\n";
  {
    // A chunk that announces more than the limit is refused before its bytes.
    test::TRawConnection connection(FServer->Port());
    char size[24];
    std::snprintf(size, sizeof size, "%zx\r\n", kMaxRequestBody + 1);
    ASSERT_TRUE(connection.Send(head + size + "{\"password\""));
    EXPECT_TRUE(StartsWith(connection.ReadAnswer(), "HTTP/1.1 413"));
  }
  // Chunks of a megabyte, until past the limit (or until the server stops reading).
  test::TRawConnection connection(FServer->Port());
  ASSERT_TRUE(connection.Send(head));
  const std::string piece = Chunk(std::string(1024 * 1024, ' '));
  for (size_t sent = 0; sent <= kMaxRequestBody + piece.size() && connection.Send(piece);
       sent += piece.size()) {
  }
  EXPECT_TRUE(StartsWith(connection.ReadAnswer(), "HTTP/1.1 413"));
}

// Deeply nested JSON is refused before anything walks it, and the server goes on.
TEST_F(HttpServerTest, DeeplyNestedJsonIsRefused) {
  const std::string deep = std::string(60000, '[') + std::string(60000, ']');
  for (const std::string& body : {deep, R"({"password": )" + deep + "}"}) {
    test::TRawConnection connection(FServer->Port());
    ASSERT_TRUE(connection.Send("POST /api/login HTTP/1.1\r\nHost: x\r\nContent-Length: " +
                                std::to_string(body.size()) + "\r\n\r\n" + body));
    EXPECT_TRUE(StartsWith(connection.ReadAnswer(), "HTTP/1.1 400"));
  }
  auto answer = Client().Get("/api/version");
  ASSERT_TRUE(answer);
  EXPECT_EQ(answer->status, 200);
}

// The time a whole request may take: enough for a phone on a slow line to send a large
// certificate, not enough for a client that trickles a byte every few seconds.
TEST(RequestTimeTest, GrowsWithTheBodyAtALowMinimumRate) {
  using std::chrono::seconds;
  struct Case {
    const char* Name;
    std::uint64_t Bytes;
    seconds AtLeast;
    seconds AtMost;
  };
  // A 10 MB certificate as Base64 inside JSON.
  const std::uint64_t certificate = 10'000'000 * 4 / 3 + 1000;
  const Case cases[] = {
      {"no body: the head and some", 0, seconds(kRequestHeadSeconds), seconds(60)},
      {"a certificate at 8 KB/s", certificate, seconds(certificate / 8000), seconds(2 * 3600)},
      {"a byte every 3 s for a minute", 20, seconds(0), seconds(59)},
      {"the largest body, cut before a day", kMaxRequestBody, seconds(0), seconds(24 * 3600)},
  };
  for (const Case& c : cases) {
    const auto allowed = RequestTimeAllowed(c.Bytes);
    EXPECT_GE(allowed, c.AtLeast) << c.Name;
    EXPECT_LE(allowed, c.AtMost) << c.Name;
  }
}

// A body that trickles in slower than the minimum rate is cut once its time is up, however
// regularly each piece comes (each one well inside the read timeout).
TEST(HttpServerLimitsTest, ASlowBodyIsCut) {
  TModuleHarness harness;
  TListenerLimits limits;
  limits.RequestTime = std::chrono::seconds(2);
  limits.MinBodyRate = 100;
  THttpServer server(app::CreateModule(*harness.Services, ""), limits);
  std::string error;
  ASSERT_TRUE(server.Start(0, error)) << error;
  test::TRawConnection slow(server.Port());
  ASSERT_TRUE(slow.Send("POST /api/login HTTP/1.1\r\nHost: x\r\nContent-Length: 1000\r\n\r\n"));
  // A byte every 400 ms takes 400 s; the request has a little over 2 s.
  bool spoke = false;
  for (int i = 0; i < 50 && !spoke; ++i) {
    slow.Send("x");
    spoke = slow.ServerSpoke(400);
  }
  ASSERT_TRUE(spoke);
  EXPECT_TRUE(StartsWith(slow.ReadAnswer(), "HTTP/1.1 408"));
  EXPECT_TRUE(slow.ClosedByServer(5));
}

// One address holds at most its share of the connections; others still get theirs. Loopback is
// not held to it unless asked: every tunnel visitor arrives from there.
TEST(HttpServerLimitsTest, OneAddressHoldsOnlyItsShareOfConnections) {
  struct Case {
    bool CapLoopback;
    bool ThirdAnswered;
  };
  for (const Case c : {Case{true, false}, Case{false, true}}) {
    TModuleHarness harness;
    TListenerLimits limits;
    limits.MaxConnectionsPerAddress = 2;
    limits.CapLoopback = c.CapLoopback;
    THttpServer server(app::CreateModule(*harness.Services, ""), limits);
    std::string error;
    ASSERT_TRUE(server.Start(0, error)) << error;
    std::vector<std::unique_ptr<test::TRawConnection>> held;
    for (int i = 0; i < 2; ++i) {
      held.push_back(std::make_unique<test::TRawConnection>(server.Port()));
      ASSERT_TRUE(held.back()->Send(kVersion));
      ASSERT_TRUE(StartsWith(held.back()->ReadAnswer(), "HTTP/1.1 200"));
    }
    test::TRawConnection third(server.Port());
    third.Send(kVersion);
    EXPECT_EQ(StartsWith(third.ReadAnswer(), "HTTP/1.1 200"), c.ThirdAnswered) << c.CapLoopback;
    test::TRawConnection other(server.Port(), "127.0.0.2");
    ASSERT_TRUE(other.Send(kVersion));
    EXPECT_TRUE(StartsWith(other.ReadAnswer(), "HTTP/1.1 200")) << c.CapLoopback;
    if (c.ThirdAnswered)
      continue;
    // A connection that ends gives its place back.
    held.pop_back();
    for (int waited = 0; waited < 100 && server.OpenConnections() > 2; ++waited)
      std::this_thread::sleep_for(std::chrono::milliseconds(100));
    test::TRawConnection next(server.Port());
    ASSERT_TRUE(next.Send(kVersion));
    EXPECT_TRUE(StartsWith(next.ReadAnswer(), "HTTP/1.1 200"));
  }
}

TEST(HttpServerAddressTest, FallsBackToIPv4WhereIPv6CannotBeBound) {
  TModuleHarness harness;
  THttpServer server(app::CreateModule(*harness.Services, ""));
  std::string error;
  // The first address cannot be bound, as "::" cannot on a system without IPv6.
  ASSERT_TRUE(server.Start(0, error, {"no-such-address.invalid", "0.0.0.0"})) << error;
  EXPECT_EQ(server.Address(), "0.0.0.0");
  httplib::Client client("127.0.0.1", server.Port());
  auto answer = client.Get("/api/version");
  ASSERT_TRUE(answer);
  EXPECT_EQ(answer->status, 200);
}

TEST_F(HttpServerTest, SecondServerCannotShareThePort) {
  THttpServer second(app::CreateModule(*FHarness.Services, ""));
  std::string error;
  EXPECT_FALSE(second.Start(FServer->Port(), error));
  EXPECT_FALSE(error.empty());
}

TEST(HttpServerLongAnswerTest, ArrivesWholeAndAnnouncedByItsLength) {
  TModuleHarness harness(test::SchoolOfManyStudents());
  THttpServer server(app::CreateModule(*harness.Services, ""));
  std::string error;
  ASSERT_TRUE(server.Start(0, error)) << error;
  const httplib::Headers headers = {{"Authorization", "Bearer " + harness.AdminToken()}};
  const std::string expected =
      harness.Call("GET", "/api/students?all=1", "", harness.AdminToken()).Body;
  ASSERT_GT(expected.size(), 4 * 65536u);

  httplib::Client client("127.0.0.1", server.Port());
  client.set_keep_alive(true);
  for (int round = 0; round < 2; ++round) {  // the second answer is written into reused blocks
    auto answer = client.Get("/api/students?all=1", headers);
    ASSERT_TRUE(answer);
    EXPECT_EQ(answer->status, 200);
    EXPECT_EQ(answer->get_header_value("Content-Type"), "application/json; charset=utf-8");
    EXPECT_EQ(answer->get_header_value("Content-Length"), std::to_string(expected.size()));
    EXPECT_EQ(answer->get_header_value("Cache-Control"), "no-cache, no-store, must-revalidate");
    EXPECT_TRUE(answer->body == expected) << "round " << round;
  }
}

}  // namespace
}  // namespace varenda::http
