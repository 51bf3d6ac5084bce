#include "system/tunnel_routes.h"

#include <gtest/gtest.h>

#include <fstream>

#include "support/fake_tunnel_client/fake_tunnel_script.h"
#include "support/module_harness.h"
#include "support/scoped_env.h"
#include "tunnel/tunnel_manager.h"

namespace varenda::system {
namespace {

using test::TModuleHarness;
namespace fs = std::filesystem;

// On unparsable text the test is marked as failed and goes on with an empty object.
Json BodyOf(const http::TResponse& response) {
  const std::optional<Json> body = ParseJson(response.Body);
  EXPECT_TRUE(body) << response.Body;
  return body.value_or(Json::object());
}

// A file that cannot be opened reads as an empty string, so a search for expected text fails
// instead of passing unnoticed.
std::string ReadText(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), {});
}

// The module with a tunnel whose client is the stand-in (or a program that is not there).
class TunnelRoutesTest : public ::testing::Test {
 protected:
  // The manager goes into the services before the module is created from them, so the routes work
  // with this manager. The path is captured by value because the lambda outlives this call.
  void UseProgram(fs::path program) {
    app::UseTunnel(*FHarness.Services, std::make_unique<tunnel::TTunnelManager>(
                                           *FHarness.Clock, [program] { return program; }));
    FHarness.Module = app::CreateModule(*FHarness.Services, "http://localhost:0/");
  }
  // Runs once the members below are constructed, so the record and scenario variables are already
  // set.
  void SetUp() override { UseProgram(FAKE_TUNNEL_CLIENT); }

  http::TResponse Post(const std::string& path, const std::string& body) {
    return FHarness.Call("POST", path, body, FHarness.AdminToken());
  }

  // Members are initialized in declaration order: the record path needs the harness's folder, and
  // the variable after it needs the path.
  TModuleHarness FHarness;
  const fs::path FRecord = FHarness.Dir() / "record.txt";
  test::TScopedEnv FRecordEnv{"FAKE_TUNNEL_RECORD", FRecord.string()};
  test::TScopedEnv FScenario{"FAKE_TUNNEL_SCENARIO", "quick"};
};

TEST_F(TunnelRoutesTest, AQuickTunnelStartsShowsItsAddressAndStops) {
  const http::TResponse started = Post("/api/tunnel/start", R"({"mode": "quick"})");
  ASSERT_EQ(started.Status, 200) << started.Body;
  const Json body = BodyOf(started);
  std::vector<std::string> keys;
  for (const auto& [key, value] : body.items())
    keys.push_back(key);
  // Compares the complete list in order, so an added, missing or moved key fails here.
  EXPECT_EQ(keys, (std::vector<std::string>{"success", "available", "running", "status", "url",
                                            "port", "error", "mode", "custom_domain",
                                            "custom_token", "auto_start"}));
  EXPECT_EQ(body["success"], true);
  EXPECT_EQ(body["running"], true);
  EXPECT_EQ(body["status"], "connected");
  EXPECT_EQ(body["url"], std::string(test::fake_tunnel::kQuickUrl));

  // Everyone signed in may read the state; only the director drives it.
  const Json status = BodyOf(FHarness.Call("GET", "/api/tunnel/status", "", FHarness.UserToken()));
  EXPECT_EQ(status["url"], std::string(test::fake_tunnel::kQuickUrl));
  EXPECT_EQ(FHarness.Call("POST", "/api/tunnel/stop", "{}", FHarness.UserToken()).Status, 403);

  // Stopping takes an empty body as well as the "{}" used above.
  const Json stopped = BodyOf(Post("/api/tunnel/stop", ""));
  EXPECT_EQ(stopped["running"], false);
  EXPECT_EQ(stopped["status"], "stopped");
  EXPECT_EQ(stopped["url"], "");
  EXPECT_EQ(BodyOf(FHarness.Call("GET", "/api/tunnel/status", "", FHarness.AdminToken()))["status"],
            "stopped");
}

TEST_F(TunnelRoutesTest, TheTokenIsKeptAndPassedButNeverAnswered) {
  // Replaces the fixture's "quick" for this test; the child reads it when it is started.
  const test::TScopedEnv scenario("FAKE_TUNNEL_SCENARIO", "registered");
  const std::string token = "eyJhIjoiMTIzNDU2Nzg5MCJ9-secret-token-WXYZ";
  const http::TResponse saved =
      Post("/api/tunnel/save",
           R"({"mode": "custom", "custom_domain": " school.example.dz ", "custom_token": " )" +
               token + R"( ", "auto_start": "TRUE"})");
  ASSERT_EQ(saved.Status, 200) << saved.Body;
  // Looks for a piece from the middle of the token, so a partly shown token is caught too. The
  // mask leaves the last four characters readable.
  EXPECT_EQ(saved.Body.find("secret-token"), std::string::npos) << saved.Body;
  EXPECT_EQ(BodyOf(saved)["custom_token"], "****WXYZ");
  const config::TServerSettings settings = FHarness.Config->Settings();
  EXPECT_EQ(settings.TunnelCustomToken, token);
  EXPECT_EQ(settings.TunnelCustomDomain, "school.example.dz");
  EXPECT_TRUE(settings.TunnelAutoStart);

  // The page never has the stored token: an empty one keeps it.
  const http::TResponse started = Post("/api/tunnel/start", R"({"custom_token": ""})");
  // Neither mode nor domain is sent, so both come from the saved settings, as the address below
  // shows.
  ASSERT_EQ(started.Status, 200);
  const Json body = BodyOf(started);
  EXPECT_EQ(body["success"], true) << started.Body;
  EXPECT_EQ(body["url"], "https://school.example.dz");
  EXPECT_EQ(started.Body.find("secret-token"), std::string::npos) << started.Body;
  for (const char* role : {"admin", "user"}) {
    const std::string who =
        std::string(role) == "admin" ? FHarness.AdminToken() : FHarness.UserToken();
    const http::TResponse status = FHarness.Call("GET", "/api/tunnel/status", "", who);
    EXPECT_EQ(status.Body.find("secret-token"), std::string::npos) << role;
  }
  // The client had it from its environment, never from its command line.
  const std::string record = ReadText(FRecord);
  // The record holds one "token" line for the environment value and one "arg" line per argument.
  EXPECT_NE(record.find("token " + token), std::string::npos) << record;
  EXPECT_EQ(record.find("arg " + token), std::string::npos) << record;
  Post("/api/tunnel/stop", "");
}

TEST_F(TunnelRoutesTest, AMissingClientIsReportedInsideTheAnswer) {
  UseProgram(FHarness.Dir() / "nowhere" / "cloudflared");
  const Json body = BodyOf(Post("/api/tunnel/start", R"({"mode": "quick"})"));
  EXPECT_EQ(body["success"], false);
  EXPECT_EQ(body["available"], false);
  EXPECT_EQ(body["status"], "error");
  // Only the beginning is fixed, because the path that was looked at follows it.
  EXPECT_EQ(body["error"].get<std::string>().rfind("Fichier cloudflared", 0), 0u) << body;
}

TEST_F(TunnelRoutesTest, WhileTheTunnelRunsFailedLoginsCountPerVisitorNotForTheWholeSchool) {
  // The request is built by hand to pair a loopback address with a chosen visitor header. That is
  // how requests look when a local tunnel client passes them on: one address for all, with the
  // visitor named in CF-Connecting-IP.
  auto failLogin = [&](const std::string& visitor) {
    http::TRequest request;
    request.Method = "POST";
    request.Path = "/api/login";
    request.Body = R"({"password": "wrong-guess"})";
    request.RemoteAddress = "127.0.0.1";
    request.Headers["CF-Connecting-IP"] = visitor;
    http::TResponse response;
    FHarness.Module->ProcessRequest(request, response);
    return response.Status;
  };
  ASSERT_EQ(BodyOf(Post("/api/tunnel/start", R"({"mode": "quick"})"))["success"], true);
  int last = 0;
  // Stops at the first 429, so the test does not depend on the exact limit, provided it is reached
  // within 30 tries.
  for (int i = 0; i < 30 && last != 429; ++i)
    last = failLogin("203.0.113.7");
  EXPECT_EQ(last, 429);
  // 401 means that the password was still judged, so this visitor's own count is separate from the
  // first one's.
  EXPECT_EQ(failLogin("198.51.100.20"), 401);  // another visitor is not locked out
  // The office on the school's network is not locked out either.
  EXPECT_FALSE(FHarness.LoginWith("vexil").empty());

  // Without a tunnel the header is anyone's to write, and counts for nothing.
  Post("/api/tunnel/stop", "");
  // Still holds 429 from the first loop; without the reset the second loop would not run at all.
  last = 0;
  for (int i = 0; i < 30 && last != 429; ++i)
    last = failLogin("192.0.2." + std::to_string(i));
  // This address was not among the 30 used above, yet it is refused: with the tunnel stopped, the
  // attempts count together for the one remote address.
  EXPECT_EQ(failLogin("192.0.2.99"), 429);
}

}  // namespace
}  // namespace varenda::system
