// Every route of the route table through the dispatcher, with the request body (POST) or the
// query string (GET) taken from the input, for each kind of caller. The first byte picks the
// route, the second the caller, the alias and the method. Each input runs on a fresh copy of a
// server folder with the demo school, so a finding replays from its input alone.
//
// An answer may refuse the input with any status; what must never happen is a crash, a
// sanitizer report, a hang, or an answer announced as JSON that is not JSON. With
// VARENDA_FUZZ_STRICT set, an exception that escapes a handler stops the run too.

#include <algorithm>
#include <cstddef>
#include <cstdio>
#include <cstdlib>
#include <cstdint>
#include <iterator>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "app/services.h"
#include "auth/account_stores.h"
#include "auth/server_auth.h"
#include "common/clock.h"
#include "common/files.h"
#include "common/json.h"
#include "common/text.h"
#include "config/server_config.h"
#include "demo/demo_school.h"
#include "fuzz_support.h"
#include "http/school_module.h"

namespace {

using namespace varenda;
namespace fs = std::filesystem;

// Routes that leave the machine: the calendar fetch asks the maker's web sites.
constexpr std::string_view kSkipped[] = {"/api/important-dates/fetch-lumarel"};

constexpr const char* kMethodNames[] = {"GET", "POST", "GET+POST"};

struct TServer {
  std::unique_ptr<app::TServices> Services;
  std::unique_ptr<http::TSchoolModule> Module;

  explicit TServer(const fs::path& folder) {
    Services = app::CreateServices(
        folder, folder / "exe",
        std::make_unique<TFixedClock>(demo::TDemoOptions::DefaultReferenceDay()));
    Module = app::CreateModule(*Services, "http://localhost:0/");
  }

  http::TResponse Call(const std::string& method, const std::string& path,
                       const std::string& query, const std::string& body,
                       const std::string& token) const {
    http::TRequest request;
    request.Method = method;
    request.Path = path;
    request.QueryString = query;
    request.Body = body;
    request.RemoteAddress = "127.0.0.1";
    if (!token.empty()) request.Headers["Authorization"] = "Bearer " + token;
    http::TResponse response;
    Module->ProcessRequest(request, response);
    if (response.BodyBlocks) response.Body = response.BodyBlocks->Join();
    if (response.BodyStream)
      response.Body.assign(std::istreambuf_iterator<char>(*response.BodyStream), {});
    return response;
  }

  std::string Login(const std::string& password) const {
    const http::TResponse r =
        Call("POST", "/api/login", "", R"({"password": ")" + password + R"("})", "");
    const std::optional<Json> answer = ParseJson(r.Body);
    return answer && answer->contains("token") ? (*answer)["token"].get<std::string>() : "";
  }
};

struct TFixture {
  fuzz::TScratchFolder Base{"routes"};
  fs::path Template = Base.Path() / "template";
  fs::path Work = Base.Path() / "work";
  // No token, a wrong one, then each role.
  std::vector<std::string> Tokens;

  // The server folder every input starts from: the demo school, its configuration, and the
  // staff accounts made once, so that each role has a token.
  TFixture() {
    fs::create_directories(Work / "exe");
    fs::create_directories(Work / "db");
    // What the server saves for the office to find stays in the scratch folder, never in the
    // Downloads folder of whoever runs the fuzzer.
    fs::create_directories(Work / "downloads");
    ::setenv("XDG_DOWNLOAD_DIR", PathToUtf8(Work / "downloads").c_str(), 1);
    {
      config::TServerConfig initial(Work / "config.json");
      initial.Update([&](config::TServerSettings& s) { s.DbDir = PathToUtf8(Work / "db"); });
      initial.Save();
    }
    demo::TDemoOptions options;
    options.AbsenceSchoolDays = 5;
    std::string error;
    fuzz::Check(demo::CreateDemoSchool(Work / "db" / "DB3.rar", options, error),
                "the demo school cannot be made", error);
    {
      TServer server(Work);
      const std::string admin = server.Services->Auth->AdminToken();
      for (const char* list : {"/api/admin/teachers-accounts", "/api/admin/supervisors-accounts",
                               "/api/admin/secretariat-accounts"})
        server.Call("GET", list, "", "", admin);
      const auto teachers = server.Services->Teachers->Accounts();
      const auto supervisors = server.Services->Supervisors->Accounts();
      const auto secretariat = server.Services->Secretariat->Accounts();
      fuzz::Check(!teachers.empty() && !supervisors.empty() && !secretariat.empty(),
                  "the demo school has no staff accounts");
      const std::string& pin = teachers.front().Password;
      Tokens = {"",
                "not-a-token",
                admin,
                server.Services->Auth->UserToken(),
                server.Login(pin.substr(pin.find('-') + 1)),
                server.Login(supervisors.front().Password),
                server.Login(secretariat.front().Password)};
      for (size_t i = 2; i < Tokens.size(); ++i)
        fuzz::Check(!Tokens[i].empty(), "a role has no token");
    }
    fs::rename(Work, Template);
  }

  // The row numbers in the order of the rows' first paths, so that a seed keeps its route when
  // rows are added elsewhere in the table (a new path before it moves it by one). Every
  // dispatcher the fixture makes has the same table.
  static const std::vector<size_t>& RouteOrder(const http::TRouteTable& table) {
    static const std::vector<size_t> order = [&] {
      const std::vector<http::TRoute>& rows = table.Rows();
      std::vector<size_t> sorted(rows.size());
      for (size_t i = 0; i < sorted.size(); ++i) sorted[i] = i;
      std::stable_sort(sorted.begin(), sorted.end(), [&](size_t a, size_t b) {
        return rows[a].Paths.front() < rows[b].Paths.front();
      });
      // For writing seeds: which first byte picks which route.
      if (std::getenv("VARENDA_FUZZ_LIST_ROUTES") != nullptr) {
        for (size_t i = 0; i < sorted.size(); ++i)
          std::fprintf(stderr, "%zu %s %s\n", i, kMethodNames[static_cast<int>(rows[sorted[i]].Method)],
                       rows[sorted[i]].Paths.front().c_str());
      }
      return sorted;
    }();
    return order;
  }

  void Reset() const {
    fs::remove_all(Work);
    fs::copy(Template, Work, fs::copy_options::recursive);
  }
};

bool IsSkipped(const http::TRoute& route) {
  for (const std::string& path : route.Paths) {
    for (std::string_view skipped : kSkipped) {
      if (path == skipped) return true;
    }
  }
  return false;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static const TFixture fixture;
  if (size < 2) return 0;
  fixture.Reset();
  const TServer server(fixture.Work);

  const http::TRouteTable& table = server.Module->Routes();
  const std::vector<size_t>& order = TFixture::RouteOrder(table);
  const http::TRoute& route = table.Rows()[order[data[0] % order.size()]];
  if (IsSkipped(route)) return 0;
  const unsigned flags = data[1];
  const std::string& token = fixture.Tokens[(flags & 7u) % fixture.Tokens.size()];
  const std::string& path = route.Paths[((flags >> 3) & 3u) % route.Paths.size()];
  const bool post = route.Method == http::TMethod::Post ||
                    (route.Method == http::TMethod::GetAndPost && (flags & 0x20u) != 0);
  std::string rest(reinterpret_cast<const char*>(data) + 2, size - 2);
  std::string query;
  std::string body;
  if (!post) {
    query = std::move(rest);
  } else if ((flags & 0x40u) != 0) {
    // Some saves read the query string too: its first line is the query.
    const size_t line = rest.find('\n');
    query = rest.substr(0, line);
    body = line == std::string::npos ? std::string() : rest.substr(line + 1);
  } else {
    body = std::move(rest);
  }

  const http::TResponse response = server.Call(post ? "POST" : "GET", path, query, body, token);
  // An exception that escaped a handler is answered 500 by the dispatcher: the handler let
  // through an input it did not expect. Long runs can stop on it to find such inputs.
  static const bool strict = std::getenv("VARENDA_FUZZ_STRICT") != nullptr;
  if (strict && response.Status == 500 && StartsWith(response.Body, "Exception Class:"))
    fuzz::Fail("an exception escaped a handler", path + "\n" + query + "\n" + body);
  const auto type = response.Headers.find("Content-Type");
  if (type != response.Headers.end() && StartsWith(type->second, "application/json")) {
    // An answer may carry a stored document, which nests deeper than a request may.
    fuzz::Check(ParseJson(response.Body, kMaxStoredJsonDepth).has_value(),
                "an answer announced as JSON is not JSON", response.Body);
  }
  return 0;
}
