#include "http/http_server.h"

#include <gtest/gtest.h>
#include <httplib.h>

#include "support/module_harness.h"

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

TEST_F(HttpServerTest, OversizedBodyAnswers413WithJson) {
  const std::string body(kMaxRequestBody + 1, 'x');
  auto answer = Client().Post("/api/login", body, "application/json");
  ASSERT_TRUE(answer);
  EXPECT_EQ(answer->status, 413);
  EXPECT_EQ(answer->get_header_value("Content-Type"), "application/json; charset=utf-8");
  EXPECT_NE(answer->body.find("error"), std::string::npos);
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
