/*
 * Builds the server's long-lived objects in one fixed order and wires them into request
 * dispatchers. CreateServices comes first: later objects are handed references to earlier ones,
 * and it ends by attaching a tunnel through UseTunnel. CreateModule then takes the finished set
 * and fills a route table and the hooks for callers, throttling, exports and auditing. These hooks
 * point at the shared objects without owning them, so the TServices has to outlive the dispatchers
 * made from it. The audit retention, the school database folder and the school's name are read
 * when a callback runs, so a change there needs no rebuild.
 */
#include "app/services.h"

#include "accounts/account_routes.h"
#include "auth/account_stores.h"
#include "audit/audit_recorder.h"
#include "audit/audit_routes.h"
#include "auth/credential_registry.h"
#include "auth/login_throttle.h"
#include "auth/server_auth.h"
#include "backup/backup_routes.h"
#include "backup/backup_service.h"
#include "common/files.h"
#include "common/server_files.h"
#include "common/text.h"
#include "common/write_pause.h"
#include "common/clock.h"
#include "config/server_config.h"
#include "data/database.h"
#include "export/list_export.h"
#include "http/route_table.h"
#include "http/school_module.h"
#include "school/absences/absence_routes.h"
#include "messaging/chat_manager.h"
#include "messaging/mailbox_manager.h"
#include "messaging/messaging_routes.h"
#include "office/office_routes.h"
#include "health/medical_routes.h"
#include "planning/planning_routes.h"
#include "school/calendar/calendar_routes.h"
#include "school/imports/import_routes.h"
#include "school/imports/transfer_routes.h"
#include "school/registers/register_routes.h"
#include "school/report/report_routes.h"
#include "school/absences/absence_rules.h"
#include "school/absences/absence_sync.h"
#include "school/db/school_database.h"
#include "store/absence_staging.h"
#include "store/applied_sheets.h"
#include "store/audit_log.h"
#include "store/attendance_sheets.h"
#include "store/data_storage.h"
#include "school/records/record_routes.h"
#include "school/records/school_profile.h"
#include "system/settings_routes.h"
#include "system/system_routes.h"
#include "system/tunnel_routes.h"
#include "tunnel/tunnel_manager.h"
#include "http/own_origins.h"

namespace varenda::app {

// Defined here and not in the header, which only forward-declares the member types: unique_ptr
// needs the complete type to delete its object. Members are freed in reverse order of declaration,
// so moving one in the header also changes the shutdown order.
TServices::TServices() = default;
TServices::~TServices() = default;

namespace {

// The school's name for the heading of an exported list; empty while the school database is away,
// which leaves the list itself unaffected.
std::function<std::string()> SchoolNameReader(school::TSchoolDatabase& schoolDb) {
  // Keeps a reference, so the database object must outlive the exporter that receives this reader.
  return [&schoolDb]() -> std::string {
    try {
      // A connection of its own for each call; it closes when the call returns.
      const std::unique_ptr<data::TConnection> connection = schoolDb.Open();
      const std::unique_ptr<data::TQuery> query = connection->CreateQuery();
      return Trim(school::ReadSchoolProfile(*query, *schoolDb.Catalog(*query)).value("name", ""));
    } catch (const std::exception&) {
      // A failure at any step above, opening, reading the catalog or reading the profile, ends as
      // an empty name and does not reach the export.
      return "";
    }
  };
}

// What a backup reads and a restore replaces and loads again: the data folder's files, the
// store, and the school database named by the configuration.
backup::TBackupDeps BackupDeps(TServices& s) {
  // Dereferences Config, Storage, Clock and Writes at once, so these must exist before the call.
  // SchoolDb and AbsenceWriter are only captured as pointers here and used when a callback runs.
  school::TSchoolDatabase* schoolDb = s.SchoolDb.get();
  school::TAbsenceWriter* writer = s.AbsenceWriter.get();
  // The address stays good after CreateServices returns: the object is on the heap, and only the
  // unique_ptr to it is moved.
  TServices* services = &s;
  return {s.DataDir,
          *s.Config,
          *s.Storage,
          *s.Clock,
          *s.Writes,
          [schoolDb] { return PathFromUtf8(schoolDb->DbPath()); },
          [schoolDb] { schoolDb->ReleaseFile(); },
          [writer] { return writer->Lock(); },
          // In the start-up order: the configuration first, the tokens last.
          [services] {
            // The existing objects load again in place and are not replaced, so the pointers held
            // by the routes, the credential registry and the token authority stay valid after a
            // restore.
            services->Config->Load();
            services->Teachers->Load();
            services->Supervisors->Load();
            services->Secretariat->Load();
            services->Chat->Load();
            services->Mailbox->Load();
            services->Auth->Reload();
          }};
}

}  // namespace

// Each step uses only what the steps above it made, so a line can't move above the objects it
// dereferences. If a step throws, the unique_ptr frees what was built so far.
std::unique_ptr<TServices> CreateServices(const std::filesystem::path& dataDir,
                                          const std::filesystem::path& exeDir,
                                          std::unique_ptr<TClock> clock) {
  auto services = std::make_unique<TServices>();
  TServices& s = *services;
  s.DataDir = dataDir;
  s.ExeDir = exeDir;
  s.Clock = clock ? std::move(clock) : std::make_unique<TSystemClock>();
  s.Config = std::make_unique<config::TServerConfig>(dataDir / "config.json");
  // Loaded before anything else is built on it: the database, the credential registry and the
  // token authority all take this configuration.
  s.Config->Load();
  s.SchoolDb = std::make_unique<school::TSchoolDatabase>(*s.Config);
  s.Teachers = std::make_unique<auth::TTeacherAccountsManager>(dataDir / "teachers_accounts.json",
                                                               s.SchoolDb.get());
  s.Teachers->Load();
  s.Supervisors =
      std::make_unique<auth::TSupervisorAccountsManager>(dataDir / "supervisors_accounts.json");
  s.Supervisors->Load();
  s.Secretariat =
      std::make_unique<auth::TSecretariatAccountsManager>(dataDir / "secretariat_accounts.json");
  s.Secretariat->Load();
  s.Chat = std::make_unique<messaging::TChatManager>(dataDir / "chat_data.json", *s.Clock);
  s.Chat->Load();
  s.Mailbox = std::make_unique<messaging::TMailboxManager>(dataDir / "private_messages.json", *s.Clock);
  s.Mailbox->Load();
  const auth::TStores stores{s.Teachers.get(), s.Supervisors.get(), s.Secretariat.get()};
  // The registry and the account managers need each other. The registry is built from pointers to
  // the managers, and the managers get it afterwards through a setter, so their Load calls above
  // ran without one.
  s.Credentials = std::make_unique<auth::TCredentialRegistry>(*s.Config, stores);
  s.Teachers->SetCredentialRegistry(s.Credentials.get());
  s.Supervisors->SetCredentialRegistry(s.Credentials.get());
  s.Secretariat->SetCredentialRegistry(s.Credentials.get());
  // Needs the accounts already loaded, because the tokens are computed from them and from the
  // configuration.
  s.Auth = std::make_unique<auth::TServerAuth>(*s.Config, stores, dataDir / "office_tokens.json");
  s.LoginThrottle = std::make_unique<auth::TLoginThrottle>();
  // One storage object for data.db, shared by the staging, the sheets, the applied sheets and the
  // audit log below; it is declared before them and so is freed after them.
  s.Storage = std::make_unique<store::TDataStorage>(dataDir / "data.db");
  s.Staging = std::make_unique<store::TAbsenceStaging>(*s.Storage);
  s.Sheets = std::make_unique<store::TAttendanceSheets>(*s.Storage);
  s.AppliedSheets = std::make_unique<store::TAppliedSheets>(*s.Storage);
  s.AuditLog = std::make_unique<store::TAuditLog>(*s.Storage);
  config::TServerConfig* config = s.Config.get();
  // The number of days is asked for through a callback, so the recorder sees the current setting
  // and not the one from start-up.
  s.Audit = std::make_unique<audit::TAuditRecorder>(
      *s.AuditLog, *s.Clock, [config] { return config->Settings().AuditKeepDays; });
  s.Exporter = std::make_unique<exports::TListExporter>(*s.Clock, SchoolNameReader(*s.SchoolDb),
                                                        std::filesystem::temp_directory_path());
  s.AbsenceWriter = std::make_unique<school::TAbsenceWriter>();
  s.AbsenceSync = std::make_unique<school::TAbsenceSync>(*s.SchoolDb, *s.Staging, *s.AbsenceWriter,
                                                        *s.Clock);
  // Must come before the backup service, since BackupDeps dereferences it.
  s.Writes = std::make_unique<TWritePause>();
  s.Backups = std::make_unique<backup::TBackupService>(BackupDeps(s));
  // Needs the login throttle, which the tunnel's listener reports to.
  UseTunnel(s, std::make_unique<tunnel::TTunnelManager>(*s.Clock));
  return services;
}

// The listener is attached before the tunnel is stored, so no state change of a stored tunnel goes
// unreported.
void UseTunnel(TServices& s, std::unique_ptr<tunnel::TTunnelManager> tunnel) {
  auth::TLoginThrottle* throttle = s.LoginThrottle.get();
  tunnel->SetListener([throttle](const tunnel::TTunnelInfo& info) {
    // Requests come through the tunnel from 127.0.0.1 as long as its client runs.
    const bool running = info.Status == tunnel::TTunnelStatus::Starting ||
                         info.Status == tunnel::TTunnelStatus::Connected;
    // The two receivers differ while the tunnel starts. Starting gives the throttle true but an
    // empty address; Connected gives true and the public URL; any other status gives false and an
    // empty address, which withdraws the earlier one.
    throttle->SetTunnelRunning(running);
    http::SetTunnelAddress(info.Status == tunnel::TTunnelStatus::Connected ? info.PublicUrl : "");
  });
  // The assignment below destroys the previous tunnel. Its listener goes first, so that a last
  // report from it can't overwrite the state of the new one. On the first call, from
  // CreateServices, there is no previous tunnel.
  if (s.Tunnel) s.Tunnel->SetListener(nullptr);
  s.Tunnel = std::move(tunnel);
}

http::TStaticRoots StaticRoots(const TServices& s) {
  http::TStaticRoots roots;
  roots.ExeDir = s.ExeDir;
  const config::TServerConfig* config = s.Config.get();
  const std::filesystem::path dataDir = s.DataDir;
  const std::filesystem::path exeDir = s.ExeDir;
  // Worked out anew on each call because the database folder can change in the settings while a
  // dispatcher lives. The two folders are captured as copies, the configuration as a pointer.
  roots.PrivateFolders = [config, dataDir, exeDir] {
    std::vector<std::filesystem::path> folders = {PathFromUtf8(config->Settings().DbDir)};
    std::error_code ec;
    // The closing slash makes the prefix test compare whole folder names: without it /srv/app2
    // would count as inside /srv/app. weakly_canonical also accepts a path whose last parts don't
    // exist.
    const std::string data = PathToUtf8(std::filesystem::weakly_canonical(dataDir, ec)) + "/";
    const std::string exe = PathToUtf8(std::filesystem::weakly_canonical(exeDir, ec)) + "/";
    // With data in /srv/varenda and the program in /srv/varenda/bin, "/srv/varenda/bin/" starts
    // with "/srv/varenda/", so the data folder is left out; listing it would cover the web files
    // beside the executable as well. The same folder for both counts as inside too.
    if (!StartsWith(exe, data))
      folders.push_back(dataDir);
    // When both bases are the same folder, each entry simply appears twice.
    for (const std::filesystem::path& base : {dataDir, exeDir}) {
      for (std::string_view folder : kServerFolders)
        folders.push_back(base / std::string(folder));
    }
    return folders;
  };
  return roots;
}

// Can be called again for another base address: it makes a new table and new hooks over the same
// services, and changes none of the service pointers.
std::unique_ptr<http::TSchoolModule> CreateModule(TServices& s, std::string baseAddress) {
  http::TRouteTable table;
  const http::TStaticFiles staticFiles(StaticRoots(s));
  // In the order of the route table: each area adds its own rows.
  system::AddRoutes(table);
  system::AddTunnelRoutes(table, {*s.Config, *s.Tunnel});
  system::AddSettingsRoutes(table, {*s.Config, *s.Auth, *s.Credentials,
                                    [&s](const std::string& title, const std::string& text) {
                                      // Looked up at the time of the message, so Notify may be set
                                      // after the dispatcher is built. Calling an empty
                                      // std::function would throw, hence the test.
                                      if (s.Notify) s.Notify(title, text);
                                    }});
  http::AddStaticRoutes(table, staticFiles);
  accounts::AddRoutes(table, {*s.Config, *s.Auth, *s.Teachers, *s.Supervisors, *s.Secretariat,
                              *s.LoginThrottle, *s.SchoolDb});
  school::AddRecordRoutes(table, {s.DataDir, *s.SchoolDb});
  school::AddAbsenceRoutes(
      table, {*s.SchoolDb, *s.Staging, *s.AbsenceWriter, *s.AbsenceSync, *s.Clock, *s.Sheets,
                  *s.AppliedSheets});
  school::AddReportRoutes(table, {*s.SchoolDb, *s.Staging, *s.Clock, s.DataDir});
  office::AddOfficeRoutes(table, {*s.Storage, *s.Clock});
  health::AddMedicalRoutes(table, {*s.Storage, *s.SchoolDb});
  planning::AddPlanningRoutes(table, {*s.Storage, *s.Clock, s.DataDir});
  school::AddRegisterRoutes(table, {*s.Storage});
  school::AddCalendarRoutes(table, {s.DataDir, *s.Config, {}});
  school::AddImportRoutes(table, {s.ExeDir, {}, {}, s.DataDir, s.SchoolDb.get(), s.Storage.get()});
  school::AddTransferRoutes(table, {s.DataDir, s.ExeDir, *s.SchoolDb, *s.Clock, {}});
  messaging::AddMessagingRoutes(table, {*s.Chat, *s.Mailbox, *s.Teachers, *s.Supervisors, *s.Secretariat, *s.Clock});
  backup::AddBackupRoutes(table, {*s.Backups, *s.Config});
  audit::AddAuditRoutes(table, *s.AuditLog);

  http::TModuleOptions options;
  options.BaseAddress = std::move(baseAddress);
  auth::TServerAuth* authority = s.Auth.get();
  options.ResolveCaller = [authority](const std::string& token) {
    return authority->ResolveCaller(token);
  };
  auth::TLoginThrottle* throttle = s.LoginThrottle.get();
  auto client = [throttle](const http::TRequest& request) {
    return throttle->ClientKey(request.RemoteAddress, request.Header("CF-Connecting-IP"));
  };
  // This hook only asks, the next one records a failure. Both build their key with the same client
  // function; with different keys the failures would be counted under one and looked up under
  // another.
  options.TokenThrottle.Allowed = [throttle, client](const http::TRequest& request) {
    return throttle->Allowed(client(request));
  };
  options.TokenThrottle.Refused = [throttle, client](const http::TRequest& request) {
    throttle->RecordFailure(client(request));
  };
  school::TSchoolDatabase* schoolDb = s.SchoolDb.get();
  options.OpenSession = [schoolDb] { return schoolDb->Open(); };
  options.StaticFiles = staticFiles;
  options.Writes = s.Writes.get();
  audit::TAuditRecorder* recorder = s.Audit.get();
  exports::TListExporter* exporter = s.Exporter.get();
  options.Export.Wants = exports::WantsSpreadsheet;
  options.Export.Exports = [exporter](const std::string& path) { return exporter->Exports(path); };
  // Changes the response it is given, unlike the audit hook below, which receives it as const.
  options.Export.Convert = [exporter](const http::TRequest& request, http::TResponse& response) {
    exporter->Convert(request, response);
  };
  options.Audit = [recorder](const http::TRequest& request, const auth::TCaller& caller,
                             const http::TResponse& response, const http::TEditNote& edit) {
    recorder->Observe(request, caller, response, edit);
  };
  // Both are moved from here, so nothing may be added to the table or the options after this line.
  return std::make_unique<http::TSchoolModule>(std::move(options), std::move(table));
}

}  // namespace varenda::app
