#pragma once
// The dispatcher with the program's own set of process-wide objects around a temporary folder,
// called directly, without a socket.

#include <iterator>
#include <memory>
#include <optional>
#include <string>

#include "app/services.h"
#include "auth/account_stores.h"
#include "auth/login_throttle.h"
#include "auth/server_auth.h"
#include "common/clock.h"
#include "config/server_config.h"
#include "http/school_module.h"
#include "school/db/school_database.h"
#include "support/school_fixture.h"
#include "support/scoped_env.h"
#include "support/temp_dir.h"
#include "tunnel/tunnel_manager.h"

namespace varenda::test {

class TModuleHarness {
 public:
  // A school database folder with the given statements (the minimal schema when empty).
  explicit TModuleHarness(std::vector<std::string> schoolSql = MinimalSchoolSchema()) {
    std::filesystem::create_directories(FDir / "db");
    std::filesystem::create_directories(FDir / "exe");
    std::filesystem::create_directories(FDir / "downloads");
    if (!schoolSql.empty()) ExecuteSql(FDir / "db" / "DB3.rar", schoolSql);
    // The configuration names the school database before the program reads it.
    {
      config::TServerConfig initial(FDir / "config.json");
      initial.Update([&](config::TServerSettings& s) { s.DbDir = (FDir / "db").string(); });
      initial.Save();
    }
    // The tests say what day it is.
    auto clock = std::make_unique<TFixedClock>(TDateTime::Now());
    Clock = clock.get();
    Services = app::CreateServices(FDir.Path(), FDir / "exe", std::move(clock));
    // Never a real tunnel client found on this machine's PATH: tests would open the school to
    // the internet. The tunnel's own tests give the stand-in.
    const std::filesystem::path noClient = FDir / "exe" / "cloudflared";
    app::UseTunnel(*Services, std::make_unique<tunnel::TTunnelManager>(
                                  *Clock, [noClient] { return noClient; }));
    Config = Services->Config.get();
    Teachers = Services->Teachers.get();
    Supervisors = Services->Supervisors.get();
    Secretariat = Services->Secretariat.get();
    Auth = Services->Auth.get();
    Throttle = Services->LoginThrottle.get();
    SchoolDb = Services->SchoolDb.get();
    Module = app::CreateModule(*Services, "http://localhost:0/");
  }

  http::TResponse Call(const std::string& method, const std::string& target, const std::string& body = "",
                       const std::string& token = "") const {
    http::TRequest request;
    request.Method = method;
    const size_t question = target.find('?');
    request.Path = target.substr(0, question);
    if (question != std::string::npos) request.QueryString = target.substr(question + 1);
    request.Body = body;
    request.RemoteAddress = RemoteAddress;
    if (!token.empty()) request.Headers["Authorization"] = "Bearer " + token;
    http::TResponse response;
    Module->ProcessRequest(request, response);
    // A long body sent in blocks reaches the client as one text.
    if (response.BodyBlocks) {
      response.Body = response.BodyBlocks->Join();
      response.BodyBlocks.reset();
    }
    if (response.BodyStream) {
      response.Body.assign(std::istreambuf_iterator<char>(*response.BodyStream), {});
      response.BodyStream.reset();
    }
    return response;
  }

  std::string AdminToken() const { return Auth->AdminToken(); }
  std::string UserToken() const { return Auth->UserToken(); }

  // Tokens of the generated accounts (made from the school's staff tables when the director
  // first lists them), by logging in with their PINs.
  std::string TeacherToken(size_t index = 0) const {
    Call("GET", "/api/admin/teachers-accounts", "", AdminToken());
    const auth::TTeacherAccount teacher = Teachers->Accounts().at(index);
    return LoginWith(teacher.Password.substr(teacher.Password.find('-') + 1));
  }
  std::string SupervisorToken(size_t index = 0) const {
    Call("GET", "/api/admin/supervisors-accounts", "", AdminToken());
    return LoginWith(Supervisors->Accounts().at(index).Password);
  }
  std::string SecretariatToken(size_t index = 0) const {
    Call("GET", "/api/admin/secretariat-accounts", "", AdminToken());
    return LoginWith(Secretariat->Accounts().at(index).Password);
  }
  std::string LoginWith(const std::string& password) const {
    const http::TResponse r = Call("POST", "/api/login", R"({"password": ")" + password + R"("})");
    const std::optional<Json> body = ParseJson(r.Body);
    return body && body->contains("token") ? (*body)["token"].get<std::string>() : std::string();
  }
  const TTempDir& Dir() const { return FDir; }
  std::filesystem::path SchoolDbFile() const { return FDir / "db" / "DB3.rar"; }
  std::filesystem::path DataDir() const { return Services->DataDir; }
  std::filesystem::path ExeDir() const { return Services->ExeDir; }

  TTempDir FDir;
  // What the server saves for the office to find goes to a folder of the test's own, never to the
  // Downloads folder of whoever runs the tests.
  TScopedEnv FDownloads{"XDG_DOWNLOAD_DIR", (FDir / "downloads").string()};
  // Where the requests come from: failed logins and tokens count per address.
  std::string RemoteAddress = "127.0.0.1";
  std::unique_ptr<app::TServices> Services;
  config::TServerConfig* Config = nullptr;
  auth::TTeacherAccountsManager* Teachers = nullptr;
  auth::TSupervisorAccountsManager* Supervisors = nullptr;
  auth::TSecretariatAccountsManager* Secretariat = nullptr;
  auth::TServerAuth* Auth = nullptr;
  auth::TLoginThrottle* Throttle = nullptr;
  school::TSchoolDatabase* SchoolDb = nullptr;
  TFixedClock* Clock = nullptr;
  std::unique_ptr<http::TSchoolModule> Module;
};

}  // namespace varenda::test
