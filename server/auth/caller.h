#pragma once
// Who is calling: the role a request's token gives and, for account roles, a copy of the account
// behind it. The dispatcher resolves it once per request; gates and handlers read it.

#include <memory>
#include <string>

namespace varenda::auth {

struct TTeacherAccount;
struct TSupervisorAccount;
struct TSecretariatAccount;

enum class TAuthRole { arNone, arUser, arAdmin, arTeacher, arSupervisor, arSecretariat };

// "user", "admin", "teacher", "supervisor", "secretariat"; empty for arNone.
const char* RoleText(TAuthRole role);

struct TCaller {
  TAuthRole Role = TAuthRole::arNone;
  // The identifier that names the caller in records, chat and mail ("admin", "prof_12", ...),
  // and the name shown for it. Empty for arNone.
  std::string UserId;
  std::string UserName;
  // The account as it was when the request arrived; set for the matching role only.
  std::shared_ptr<const TTeacherAccount> Teacher;
  std::shared_ptr<const TSupervisorAccount> Supervisor;
  std::shared_ptr<const TSecretariatAccount> Secretariat;

  bool IsAuthenticated() const { return Role != TAuthRole::arNone; }
  bool IsAdmin() const { return Role == TAuthRole::arAdmin; }
  // The director and the counsellor's office, who read and keep every record.
  bool IsOffice() const { return Role == TAuthRole::arAdmin || Role == TAuthRole::arUser; }
  const char* RoleStr() const { return RoleText(Role); }
};

}  // namespace varenda::auth
