/*
 * Checks how the calendar of important dates is fetched over HTTPS, how addresses are built and
 * parsed, and how the routes store and serve the documents. A local HTTPS server with generated
 * certificates answers the two calendar paths, so trust, fallback from one address to the next and
 * size limits are tested against real connections. The route tests use the module harness and look
 * at the files in its data directory; the last one joins both halves by pointing the routes at the
 * local server.
 */
#include <gtest/gtest.h>

#include <httplib.h>

#include <cstdlib>
#include <fstream>
#include <thread>

#include "common/files.h"
#include "config/server_config.h"
#include "http/route_table.h"
#include "http/school_module.h"
#include "school/calendar/calendar_fetch.h"
#include "school/calendar/calendar_routes.h"
#include "support/module_harness.h"
#include "support/test_certificates.h"

namespace varenda::school {
namespace {

using test::TTestCertificates;

// An HTTPS server on the loopback address answering the two calendar paths with set bodies.
class TCalendarSite {
 public:
  TCalendarSite(const std::string& cert, const std::string& key)
      : FServer(cert.c_str(), key.c_str()) {
    for (const char* path : {"/important_dates.json", "/varendaweb/important_dates.json"}) {
      // Runs on the server's threads while a test may be calling Set, hence the lock. The path is
      // captured by value because the loop variable is gone by the time a request arrives. A path
      // that was not set answers 200 with an empty body.
      FServer.Get(path, [this, path](const httplib::Request&, httplib::Response& res) {
        std::lock_guard lock(FLock);
        res.status = FStatus;
        res.set_content(FBodies[path], "application/json");
      });
    }
    // Binding comes before the thread starts, so the port is known when Address is called. The
    // wait below keeps a test from fetching before the server runs.
    FPort = FServer.bind_to_any_port("127.0.0.1");
    FThread = std::thread([this] { FServer.listen_after_bind(); });
    while (!FServer.is_running()) std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
  // Stopping makes the listening call return, so the join can end. Destroying a thread that was
  // not joined would terminate the program.
  ~TCalendarSite() {
    FServer.stop();
    FThread.join();
  }
  void Set(const std::string& path, std::string body) {
    std::lock_guard lock(FLock);
    FBodies[path] = std::move(body);
  }
  std::string Address(const char* path) const {
    return "https://127.0.0.1:" + std::to_string(FPort) + path;
  }
  std::string Base() const { return "https://127.0.0.1:" + std::to_string(FPort); }

 private:
  httplib::SSLServer FServer;
  std::mutex FLock;
  std::map<std::string, std::string> FBodies;  // guarded by FLock
  int FStatus = 200;                           // guarded by FLock
  int FPort = 0;
  std::thread FThread;
};

const std::string kCalendar =
    R"({"events": [{"date": "2027-01-12", "title": "رأس السنة الأمازيغية"}, {"date": "2027-03-08"}]})";

class CalendarFetchTest : public ::testing::Test {
 protected:
  // A fatal failure in SetUp keeps the test body from running without certificates.
  void SetUp() override { ASSERT_TRUE(FCerts.Made) << "the openssl tool is needed"; }

  TCalendarFetchOptions Trusting() const {
    TCalendarFetchOptions options;
    options.CaFile = FCerts.File("ca.pem");
    options.ConnectTimeoutSeconds = 2;
    options.ReadTimeoutSeconds = 2;
    return options;
  }

  TTestCertificates FCerts;
};

TEST_F(CalendarFetchTest, CertificatesAreVerified) {
  TCalendarSite signedSite(FCerts.File("server.pem"), FCerts.File("server.key"));
  TCalendarSite selfSigned(FCerts.File("self.pem"), FCerts.File("self.key"));
  signedSite.Set("/important_dates.json", kCalendar);
  selfSigned.Set("/important_dates.json", kCalendar);

  std::vector<std::string> failures;
  EXPECT_FALSE(FetchCalendar({selfSigned.Address("/important_dates.json")}, Trusting(), &failures));
  ASSERT_EQ(failures.size(), 1u);
  EXPECT_NE(failures[0].find("self-signed"), std::string::npos) << failures[0];
  // Without the test authority, the system's authorities do not know the signed site either.
  TCalendarFetchOptions systemOnly = Trusting();
  systemOnly.CaFile.clear();
  EXPECT_FALSE(FetchCalendar({signedSite.Address("/important_dates.json")}, systemOnly));
  // This is the address just refused under the system's authorities. It now succeeds with the test
  // authority, so the refusal came from trust and not from the server.
  EXPECT_EQ(FetchCalendar({signedSite.Address("/important_dates.json")}, Trusting()), kCalendar);
}

TEST_F(CalendarFetchTest, OnlyLongJsonAnswersCount) {
  TCalendarSite site(FCerts.File("server.pem"), FCerts.File("server.key"));
  // Order matters: the first address with an acceptable answer wins. The loop varies the first
  // body, while the second keeps a good calendar to fall back on.
  const std::vector<std::string> both = {site.Address("/important_dates.json"),
                                         site.Address("/varendaweb/important_dates.json")};
  site.Set("/varendaweb/important_dates.json", kCalendar);
  struct Case {
    const char* Name;
    std::string First;
    std::string Expected;
  };
  // Builds UTF-16 with the low byte first, after the mark FF FE: the opening brace, 0x7B, becomes
  // the bytes 7B 00.
  const std::string utf16 = [] {
    std::string bytes = "\xFF\xFE";
    for (char16_t c : Utf8ToUtf16(kCalendar)) {
      bytes += static_cast<char>(c & 0xFF);
      bytes += static_cast<char>(c >> 8);
    }
    return bytes;
  }();
  const std::string other = R"({"events": [{"date": "2027-05-01", "title": "عيد العمال"}]})";
  // The bodies separate the reasons for refusal. An object with no events parses but is too short;
  // 80 letters followed by a tag are long enough but not JSON; the cut calendar is long too, but
  // lacks its closing bracket and brace. A leading UTF-8 mark is accepted and dropped from the
  // answer.
  for (const Case& c : std::vector<Case>{
           {"short", R"({"events": []})", kCalendar},
           {"empty object", "{}", kCalendar},
           {"not JSON", std::string(80, 'x') + "<html>", kCalendar},
           {"cut JSON", kCalendar.substr(0, kCalendar.size() - 2), kCalendar},
           {"legacy mark", "\xEF\xBB\xBF" + other, other},
           {"legacy UTF-16", utf16, kCalendar},
           {"good", other, other},
       }) {
    site.Set("/important_dates.json", c.First);
    EXPECT_EQ(FetchCalendar(both, Trusting()), c.Expected) << c.Name;
  }
  site.Set("/varendaweb/important_dates.json", "[]");
  site.Set("/important_dates.json", "nope");
  std::vector<std::string> failures;
  EXPECT_FALSE(FetchCalendar(both, Trusting(), &failures));
  EXPECT_EQ(failures.size(), 2u);
}

TEST_F(CalendarFetchTest, SizeLimitAndPlainHttp) {
  TCalendarSite site(FCerts.File("server.pem"), FCerts.File("server.key"));
  site.Set("/important_dates.json", kCalendar);
  TCalendarFetchOptions small = Trusting();
  // One byte below the body's size, the smallest excess that must be refused.
  small.MaxBodyBytes = kCalendar.size() - 1;
  EXPECT_FALSE(FetchCalendar({site.Address("/important_dates.json")}, small));
  std::vector<std::string> failures;
  EXPECT_FALSE(FetchCalendar({"http://127.0.0.1:1/important_dates.json", "ftp://x", "https://"},
                             Trusting(), &failures));
  EXPECT_EQ(failures.size(), 3u);
}

TEST(CalendarAddressTest, SettingsGiveTheTwoPaths) {
  config::TServerSettings settings;
  // The spaces and the trailing slash are trimmed before the file name is added, so no double
  // slash appears. An empty web site adds no second address, which is why the list first has one
  // entry.
  settings.CalendarUpdateServer = " https://update.example.dz/ ";
  settings.CalendarWebSite = "";
  EXPECT_EQ(CalendarAddresses(settings),
            std::vector<std::string>{"https://update.example.dz/important_dates.json"});
  settings.CalendarWebSite = "https://site.example.dz";
  EXPECT_EQ(CalendarAddresses(settings).back(),
            "https://site.example.dz/varendaweb/important_dates.json");

  platform::THttpsGetRequest request;
  std::string error;
  // The scheme may be in capitals, the brackets around an IPv6 host are dropped, and the query
  // stays part of the path.
  ASSERT_TRUE(ParseHttpsAddress("HTTPS://[::1]:8443/a/b?c=1", request, error)) << error;
  EXPECT_EQ(request.Host, "::1");
  EXPECT_EQ(request.Port, 8443);
  EXPECT_EQ(request.Path, "/a/b?c=1");
  // The same request object is used again, so 443 and "/" also show that the earlier 8443 and
  // /a/b?c=1 are overwritten by the defaults.
  ASSERT_TRUE(ParseHttpsAddress("https://update.example.dz", request, error));
  EXPECT_EQ(request.Port, 443);
  EXPECT_EQ(request.Path, "/");
  for (const char* bad : {"http://x/", "https://x:0/", "https://x:99999/", "https://a b/", "x"})
    EXPECT_FALSE(ParseHttpsAddress(bad, request, error)) << bad;
}

class CalendarRoutesTest : public ::testing::Test {
 protected:
  http::TResponse Call(const std::string& method, const std::string& target,
                       const std::string& body = "") const {
    return FHarness.Call(method, target, body, FAdmin);
  }
  std::filesystem::path DataFile(const char* name) const { return FHarness.DataDir() / name; }

  test::TModuleHarness FHarness;
  // Must stay declared after FHarness: members are initialised in order of declaration, and this
  // one calls the harness.
  std::string FAdmin = FHarness.AdminToken();
};

TEST_F(CalendarRoutesTest, DocumentsAreKeptAsSent) {
  EXPECT_EQ(FHarness.Call("GET", "/api/custom-groups").Status, 401);
  EXPECT_EQ(FHarness.Call("POST", "/api/important-dates/save", "{}", FHarness.UserToken()).Status, 403);
  EXPECT_EQ(Call("GET", "/api/custom-groups").Body, "[]");
  EXPECT_EQ(Call("GET", "/api/important-dates").Body, "{}");

  // The temporary stream closes at the end of the statement, so the file is complete before the
  // next request reads it.
  std::ofstream(DataFile("custom_groups_data.json"), std::ios::binary) << "\xEF\xBB\xBF[{\"g\": 1}]";
  EXPECT_EQ(Call("GET", "/api/custom-groups").Body, "[{\"g\": 1}]");
  EXPECT_EQ(Call("POST", "/api/custom-groups/save", "not json ق").Status, 200);
  // Saving writes sectors_data.json with a UTF-8 mark in front, and reads then prefer it. The
  // older custom_groups_data.json serves while the new file does not exist, and a save leaves it
  // unchanged. The text is not checked for being JSON.
  EXPECT_EQ(ReadFileBytes(DataFile("sectors_data.json")), "\xEF\xBB\xBFnot json ق");
  EXPECT_EQ(Call("GET", "/api/custom-groups").Body, "not json ق");
  EXPECT_EQ(ReadFileBytes(DataFile("custom_groups_data.json")), "\xEF\xBB\xBF[{\"g\": 1}]");

  EXPECT_EQ(Call("POST", "/api/important-dates/save", kCalendar).Status, 200);
  const http::TResponse dates = Call("GET", "/api/important-dates");
  EXPECT_EQ(dates.Body, kCalendar);
  EXPECT_EQ(dates.Headers.at("Content-Type"), "application/json; charset=utf-8");
  for (const char* path : {"/api/custom-groups/save", "/api/important-dates/save"}) {
    const http::TResponse r = Call("POST", path, " \r\n");
    EXPECT_EQ(r.Status, 400) << path;
    EXPECT_EQ(Json::parse(r.Body)["error"], "Empty body") << path;
  }
}

// The documents are the dashboard's own: they are there while the school database is not.
TEST_F(CalendarRoutesTest, ReadsDoNotNeedTheSchoolDatabase) {
  FHarness.Config->Update([](config::TServerSettings& s) { s.DbDir = "/nonexistent/school"; });
  FHarness.Config->Save();
  // The 500 proves that the new setting took effect; without it the two 200 answers below would
  // show nothing.
  EXPECT_EQ(Call("GET", "/api/students").Status, 500);
  for (const char* path : {"/api/custom-groups", "/api/important-dates"})
    EXPECT_EQ(Call("GET", path).Status, 200) << path;
}

TEST_F(CalendarRoutesTest, FetchFallsBackToTheStoredCalendar) {
  FHarness.Config->Update([](config::TServerSettings& s) {
    s.CalendarUpdateServer = "https://127.0.0.1:1";
    s.CalendarWebSite = "http://127.0.0.1:1";
  });
  // Neither address can give a calendar, and nothing is stored yet, so the answer is an empty
  // object. The save must therefore come after this call.
  EXPECT_EQ(Call("GET", "/api/important-dates/fetch-lumarel").Body, "{}");
  Call("POST", "/api/important-dates/save", "{\"stored\": true}");
  EXPECT_EQ(Call("GET", "/api/important-dates/fetch-lumarel").Body, "{\"stored\": true}");
}

TEST_F(CalendarRoutesTest, FetchAnswersTheSitesCalendarUnsaved) {
  TTestCertificates certs;
  ASSERT_TRUE(certs.Made);
  TCalendarSite site(certs.File("server.pem"), certs.File("server.key"));
  site.Set("/important_dates.json", "short");
  site.Set("/varendaweb/important_dates.json", kCalendar);
  FHarness.Config->Update([&](config::TServerSettings& s) {
    s.CalendarUpdateServer = site.Base();
    s.CalendarWebSite = site.Base();
  });
  http::TRouteTable table;
  // The routes are built here with the test authority's certificate, without which the local site
  // would be refused. Its first path answers too short a body, so the calendar comes from the
  // second.
  AddCalendarRoutes(table, {FHarness.DataDir(), *FHarness.Config, certs.File("ca.pem")});
  http::TModuleOptions options;
  options.ResolveCaller = [this](const std::string& token) {
    return FHarness.Auth->ResolveCaller(token);
  };
  const http::TSchoolModule module(std::move(options), std::move(table));
  http::TRequest request;
  request.Method = "GET";
  request.Path = "/api/important-dates/fetch-lumarel";
  request.Headers["Authorization"] = "Bearer " + FHarness.UserToken();
  http::TResponse response;
  module.ProcessRequest(request, response);
  EXPECT_EQ(response.Status, 200);
  EXPECT_EQ(response.Body, kCalendar);
  EXPECT_FALSE(FileExists(DataFile("important_dates.json")));
}

}  // namespace
}  // namespace varenda::school
