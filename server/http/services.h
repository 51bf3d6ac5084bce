#pragma once
// The process-wide objects a request may reach. The program creates them once at start-up and
// hands them to the dispatcher; tests build their own set around a temporary folder.

#include <filesystem>

namespace varenda::config {
class TServerConfig;
}
namespace varenda::auth {
class TServerAuth;
class TTeacherAccountsManager;
class TSupervisorAccountsManager;
class TSecretariatAccountsManager;
class TLoginThrottle;
}  // namespace varenda::auth

namespace varenda::http {

struct TServices {
  config::TServerConfig* Config = nullptr;
  auth::TServerAuth* Auth = nullptr;
  auth::TTeacherAccountsManager* Teachers = nullptr;
  auth::TSupervisorAccountsManager* Supervisors = nullptr;
  auth::TSecretariatAccountsManager* Secretariat = nullptr;
  auth::TLoginThrottle* LoginThrottle = nullptr;
  // Folder of the server's own files (config.json, account files, documents): the executable's
  // folder, or the folder given on the command line.
  std::filesystem::path DataDir;
  // Folder of the executable, where the web file fallbacks look.
  std::filesystem::path ExeDir;
};

}  // namespace varenda::http
