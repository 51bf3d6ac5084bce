#include "http/http_server.h"

#include <gtest/gtest.h>
#include <httplib.h>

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
  EXPECT_EQ(v4->get_header_value("Access-Control-Allow-Origin"), "*");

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

TEST_F(HttpServerTest, OversizedBodyAnswers413WithJsonAndCors) {
  const std::string body(kMaxRequestBody + 1, 'x');
  auto answer = Client().Post("/api/login", body, "application/json");
  ASSERT_TRUE(answer);
  EXPECT_EQ(answer->status, 413);
  EXPECT_EQ(answer->get_header_value("Content-Type"), "application/json; charset=utf-8");
  EXPECT_EQ(answer->body, R"({"error":"Request body too large"})");
  EXPECT_EQ(answer->get_header_value("Access-Control-Allow-Origin"), "*");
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

// Requests with a body method and no length have an empty body; the library's own refusals carry
// the CORS headers and a JSON message like every other answer.
TEST_F(HttpServerTest, RequestsWithoutLengthAndEarlyRefusals) {
  struct Case {
    std::string Request;
    std::string Status;
    std::string Body;
  };
  const std::string origin = "Origin: http://192.168.1.7\r\n";
  const Case cases[] = {
      {"POST /api/nope HTTP/1.1\r\nHost: x\r\n" + origin + "\r\n", "404", R"({"error":"Not Found"})"},
      {"POST /api/login HTTP/1.1\r\nHost: x\r\n" + origin + "\r\n", "400", R"({"error":"Invalid JSON"})"},
      {"PUT /api/version HTTP/1.1\r\nHost: x\r\n" + origin + "\r\n", "405",
       R"({"error":"Method Not Allowed"})"},
      {"PATCH /api/version HTTP/1.1\r\nHost: x\r\n" + origin + "\r\n", "405",
       R"({"error":"Method Not Allowed"})"},
      {"FOO /api/version HTTP/1.1\r\nHost: x\r\n" + origin + "\r\n", "405",
       R"({"error":"Method Not Allowed"})"},
      {"POST /api/login HTTP/1.1\r\nHost: x\r\n" + origin + "Content-Length: 99999999999\r\n\r\n",
       "413", R"({"error":"Request body too large"})"},
      {"GARBAGE\r\n" + origin + "\r\n", "400", R"({"error":"Bad Request"})"},
  };
  for (const Case& c : cases) {
    test::TRawConnection connection(FServer->Port());
    ASSERT_TRUE(connection.Send(c.Request));
    const std::string answer = connection.ReadAnswer();
    EXPECT_TRUE(StartsWith(answer, "HTTP/1.1 " + c.Status)) << c.Request << answer;
    EXPECT_TRUE(EndsWith(answer, "\r\n\r\n" + c.Body)) << c.Request << answer;
    EXPECT_NE(answer.find("Access-Control-Allow-Methods: GET, POST, OPTIONS"), std::string::npos)
        << c.Request << answer;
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
  EXPECT_TRUE(silent.front()->ClosedByServer(kReadTimeoutSeconds + 3));
  EXPECT_TRUE(silent.back()->ClosedByServer(2));

  const auto start = std::chrono::steady_clock::now();
  FServer->Stop();
  EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(3));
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
  // Three pieces, each inside the read timeout, together past the head's time.
  for (size_t at = 0; at < body.size(); at += 8) {
    std::this_thread::sleep_for(std::chrono::seconds(kReadTimeoutSeconds - 1));
    ASSERT_TRUE(patient.Send(body.substr(at, 8)));
  }
  EXPECT_TRUE(StartsWith(patient.ReadAnswer(), "HTTP/1.1 401"));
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

// A school whose student list runs to several of the blocks a long answer is sent in.
std::vector<std::string> SchoolOfManyStudents() {
  std::vector<std::string> sql = test::MinimalSchoolSchema();
  sql.push_back(
      "CREATE TABLE tbleleve (ideleve INTEGER PRIMARY KEY AUTOINCREMENT, [اللقب] TEXT(50), "
      "[الاسم] TEXT(50), classe TEXT(50), n_groupe LONG, d_sortie2 DATETIME, [date sortie] "
      "DATETIME)");
  std::string insert = "INSERT INTO tbleleve ([اللقب], [الاسم], classe, n_groupe) VALUES ";
  for (int i = 0; i < 3000; ++i) {
    if (i > 0)
      insert += ", ";
    insert += "('بن عبد الرحمان " + std::to_string(i) + "', 'محمد الأمين \"" + std::to_string(i) +
              "', 'أولى " + std::to_string(i % 9) + "', " + std::to_string(i % 3) + ")";
  }
  sql.push_back(insert);
  return sql;
}

TEST(HttpServerLongAnswerTest, ArrivesWholeAndAnnouncedByItsLength) {
  TModuleHarness harness(SchoolOfManyStudents());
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
