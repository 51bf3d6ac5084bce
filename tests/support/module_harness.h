#pragma once
// The dispatcher with a full set of process-wide objects around a temporary folder, called
// directly, without a socket.

#include <memory>
#include <string>

#include "auth/account_stores.h"
#include "auth/login_throttle.h"
#include "auth/server_auth.h"
#include "config/server_config.h"
#include "http/school_module.h"
#include "support/school_fixture.h"
#include "support/temp_dir.h"

namespace varenda::test {

class TModuleHarness {
 public:
  // A school database folder with the given statements (the minimal schema when empty).
  explicit TModuleHarness(std::vector<std::string> schoolSql = MinimalSchoolSchema()) {
    std::filesystem::create_directories(FDir / "db");
    if (!schoolSql.empty()) ExecuteSql(FDir / "db" / "DB3.rar", schoolSql);
    Config = std::make_unique<config::TServerConfig>(FDir / "config.json");
    Config->Update([&](config::TServerSettings& s) { s.DbDir = (FDir / "db").string(); });
    Teachers = std::make_unique<auth::TTeacherAccountsManager>(FDir / "teachers_accounts.json");
    Supervisors = std::make_unique<auth::TSupervisorAccountsManager>(FDir / "supervisors_accounts.json");
    Secretariat = std::make_unique<auth::TSecretariatAccountsManager>(FDir / "secretariat_accounts.json");
    Auth = std::make_unique<auth::TServerAuth>(
        *Config, auth::TStores{Teachers.get(), Supervisors.get(), Secretariat.get()});
    Throttle = std::make_unique<auth::TLoginThrottle>();
    Services.Config = Config.get();
    Services.Auth = Auth.get();
    Services.Teachers = Teachers.get();
    Services.Supervisors = Supervisors.get();
    Services.Secretariat = Secretariat.get();
    Services.LoginThrottle = Throttle.get();
    Services.DataDir = FDir.Path();
    Services.ExeDir = FDir / "exe";
    std::filesystem::create_directories(Services.ExeDir);
    Module = std::make_unique<http::TSchoolModule>("http://localhost:0/", Services);
  }

  http::TResponse Call(const std::string& method, const std::string& target, const std::string& body = "",
                       const std::string& token = "") const {
    http::TRequest request;
    request.Method = method;
    const size_t question = target.find('?');
    request.Path = target.substr(0, question);
    if (question != std::string::npos) request.QueryString = target.substr(question + 1);
    request.Body = body;
    request.RemoteAddress = "127.0.0.1";
    if (!token.empty()) request.Headers["Authorization"] = "Bearer " + token;
    http::TResponse response;
    Module->ProcessRequest(request, response);
    // A long body sent in blocks reaches the client as one text.
    if (response.BodyBlocks) {
      response.Body = response.BodyBlocks->Join();
      response.BodyBlocks.reset();
    }
    return response;
  }

  std::string AdminToken() const { return Auth->AdminToken(); }
  std::string UserToken() const { return Auth->UserToken(); }
  const TTempDir& Dir() const { return FDir; }
  std::filesystem::path SchoolDb() const { return FDir / "db" / "DB3.rar"; }

  TTempDir FDir;
  std::unique_ptr<config::TServerConfig> Config;
  std::unique_ptr<auth::TTeacherAccountsManager> Teachers;
  std::unique_ptr<auth::TSupervisorAccountsManager> Supervisors;
  std::unique_ptr<auth::TSecretariatAccountsManager> Secretariat;
  std::unique_ptr<auth::TServerAuth> Auth;
  std::unique_ptr<auth::TLoginThrottle> Throttle;
  http::TServices Services;
  std::unique_ptr<http::TSchoolModule> Module;
};

}  // namespace varenda::test
