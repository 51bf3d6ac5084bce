#pragma once
// The process-wide objects, created in the order the start-up requires, and the one place where
// every area's routes are added to a new dispatcher. The program and the tests wire the server
// with this same code.

#include <filesystem>
#include <functional>
#include <memory>
#include <string>

#include "common/clock.h"

namespace varenda::config {
class TServerConfig;
}
namespace varenda::auth {
class TServerAuth;
class TTeacherAccountsManager;
class TSupervisorAccountsManager;
class TSecretariatAccountsManager;
class TLoginThrottle;
class TCredentialRegistry;
}  // namespace varenda::auth
namespace varenda::school {
class TSchoolDatabase;
class TAbsenceWriter;
class TAbsenceSync;
}  // namespace varenda::school
namespace varenda::store {
class TDataStorage;
class TAbsenceStaging;
class TAttendanceSheets;
class TAppliedSheets;
class TAuditLog;
}  // namespace varenda::store

namespace varenda::messaging {
class TChatManager;
class TMailboxManager;
}  // namespace varenda::messaging

namespace varenda::tunnel {
class TTunnelManager;
}

namespace varenda::backup {
class TBackupService;
}

namespace varenda::audit {
class TAuditRecorder;
}

namespace varenda::exports {
class TListExporter;
}

namespace varenda {
class TWritePause;
}

namespace varenda::http {
class TSchoolModule;
struct TStaticRoots;
}

namespace varenda::app {

struct TServices {
  TServices();
  ~TServices();
  TServices(const TServices&) = delete;
  TServices& operator=(const TServices&) = delete;

  // Folder of config.json and the server's own files (the executable's folder unless the
  // command line names another), and the executable's folder (web file fallbacks).
  std::filesystem::path DataDir;
  std::filesystem::path ExeDir;

  // Where "now" comes from; tests set their own.
  std::unique_ptr<TClock> Clock;
  std::unique_ptr<config::TServerConfig> Config;
  std::unique_ptr<school::TSchoolDatabase> SchoolDb;
  std::unique_ptr<auth::TTeacherAccountsManager> Teachers;
  std::unique_ptr<auth::TSupervisorAccountsManager> Supervisors;
  std::unique_ptr<auth::TSecretariatAccountsManager> Secretariat;
  std::unique_ptr<messaging::TChatManager> Chat;
  std::unique_ptr<messaging::TMailboxManager> Mailbox;
  std::unique_ptr<auth::TCredentialRegistry> Credentials;
  std::unique_ptr<auth::TServerAuth> Auth;
  std::unique_ptr<auth::TLoginThrottle> LoginThrottle;
  std::unique_ptr<store::TDataStorage> Storage;
  std::unique_ptr<store::TAbsenceStaging> Staging;
  std::unique_ptr<store::TAttendanceSheets> Sheets;
  std::unique_ptr<store::TAppliedSheets> AppliedSheets;
  std::unique_ptr<store::TAuditLog> AuditLog;
  std::unique_ptr<audit::TAuditRecorder> Audit;
  std::unique_ptr<exports::TListExporter> Exporter;
  std::unique_ptr<school::TAbsenceWriter> AbsenceWriter;
  std::unique_ptr<school::TAbsenceSync> AbsenceSync;
  // Every routed request runs inside a pass of it, so that a restore runs alone.
  std::unique_ptr<TWritePause> Writes;
  std::unique_ptr<backup::TBackupService> Backups;

  // Tells the office at the server machine (the tray balloon); empty where nobody is told.
  std::function<void(const std::string& title, const std::string& text)> Notify;

  // Last, so it goes first: its listener tells the login throttle.
  std::unique_ptr<tunnel::TTunnelManager> Tunnel;
};

// Makes tunnel the services' tunnel, whose start and stop the login throttle and the list of
// the server's own web origins follow. A dispatcher made before refers to the previous one.
void UseTunnel(TServices& services, std::unique_ptr<tunnel::TTunnelManager> tunnel);

// Loads the configuration, then the teacher, supervisor and secretariat accounts, the chat and
// the mailbox (created here, before any request can ask for them), then computes
// every token; opens the local store (data.db in the data folder).
// clock: where "now" comes from; the system's clock when none is given.
std::unique_ptr<TServices> CreateServices(const std::filesystem::path& dataDir,
                                          const std::filesystem::path& exeDir,
                                          std::unique_ptr<TClock> clock = nullptr);

// Where the web file fallbacks look: beside the executable. The school database folder, the
// data folder (when the executable's folder is not inside it) and the attachment folders are
// never served.
http::TStaticRoots StaticRoots(const TServices& services);

// A dispatcher with every area's routes, for the given base address.
std::unique_ptr<http::TSchoolModule> CreateModule(TServices& services, std::string baseAddress);

}  // namespace varenda::app
