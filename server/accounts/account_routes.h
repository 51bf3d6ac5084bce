#pragma once
// Login for every role, and the director's administration of the teacher, supervisor and
// secretariat accounts.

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
namespace varenda::school {
class TSchoolDatabase;
}
namespace varenda::http {
class TRouteTable;
}

namespace varenda::accounts {

// The objects the routes work on; they outlive every module the routes are added to.
struct TAccountServices {
  config::TServerConfig& Config;
  auth::TServerAuth& Auth;
  auth::TTeacherAccountsManager& Teachers;
  auth::TSupervisorAccountsManager& Supervisors;
  auth::TSecretariatAccountsManager& Secretariat;
  auth::TLoginThrottle& LoginThrottle;
  school::TSchoolDatabase& SchoolDb;
};

void AddRoutes(http::TRouteTable& table, const TAccountServices& services);

}  // namespace varenda::accounts
