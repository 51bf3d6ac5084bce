/*
 * Declares the bundle of managers and clock that messaging handlers work on, and the functions
 * that enter their routes in a table.
 */
#pragma once
// The messaging area: staff chat and the mailbox. Neither opens the school database.

namespace varenda {
class TClock;
}
namespace varenda::auth {
class TTeacherAccountsManager;
class TSupervisorAccountsManager;
class TSecretariatAccountsManager;
}  // namespace varenda::auth
namespace varenda::http {
class TRouteTable;
}

namespace varenda::messaging {

class TChatManager;
class TMailboxManager;

// Holds references only, so a copy still reaches the same managers. They must outlive each route
// that captured one.
struct TMessagingServices {
  TChatManager& Chat;
  TMailboxManager& Mailbox;
  const auth::TTeacherAccountsManager& Teachers;
  const auth::TSupervisorAccountsManager& Supervisors;
  const auth::TSecretariatAccountsManager& Secretariat;
  const TClock& Clock;
};

void AddMessagingRoutes(http::TRouteTable& table, const TMessagingServices& services);
void AddChatRoutes(http::TRouteTable& table, const TMessagingServices& services);
void AddMailboxRoutes(http::TRouteTable& table, const TMessagingServices& services);

}  // namespace varenda::messaging
