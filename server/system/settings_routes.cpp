/*
 * Serves the server settings over /api/config, reading them as JSON and changing them from a
 * posted JSON object. A post is first read into a TChange, so every refusal comes before the
 * configuration is touched; it is then applied and saved in one UpdateAndSave call. The password
 * check and that save run under the credential registry's lock, while the audit record, the
 * notification and the token refresh follow once it is released. Two flag tables tie JSON keys to
 * settings members and drive both directions, so a flag is read and answered under the same key.
 */
#include "system/settings_routes.h"

#include "audit/audit_change.h"
#include "auth/credential_registry.h"
#include "auth/server_auth.h"
#include "common/json.h"
#include "common/text.h"
#include "config/server_config.h"
#include "data/database.h"
#include "http/answers.h"
#include "http/route_table.h"
#include "school/db/school_database.h"

namespace varenda::system {
namespace {

using config::TServerSettings;
using http::SendError;
using http::SendJSON;
using http::TRequestContext;

// Ties a JSON key to a pointer to member, so one loop can read or write a flag without naming it.
struct TFlag {
  const char* Key;
  bool TServerSettings::*Member;
};

// The flags of the print pages and the top bar, in the order the answers list them.
constexpr TFlag kPrintFlags[] = {
    {"show_supervisor", &TServerSettings::ShowSupervisor},
    {"show_advisor", &TServerSettings::ShowAdvisor},
    {"show_studies", &TServerSettings::ShowStudies},
    {"show_director", &TServerSettings::ShowDirector},
    {"use_print_date", &TServerSettings::UsePrintDate},
};
// Both tables must hold the same number of flags: AddFlags takes an array of exactly five, and
// ReadChange puts the two table addresses in one list, which needs one type.
constexpr TFlag kTopbarFlags[] = {
    {"topbar_show_registration", &TServerSettings::TopbarShowRegistration},
    {"topbar_show_transfers", &TServerSettings::TopbarShowTransfers},
    {"topbar_show_supervisor", &TServerSettings::TopbarShowSupervisor},
    {"topbar_show_teacher", &TServerSettings::TopbarShowTeacher},
    {"topbar_show_date", &TServerSettings::TopbarShowDate},
};

void AddFlags(Json& out, const TServerSettings& settings, const TFlag (&flags)[5]) {
  for (const TFlag& flag : flags)
    out[flag.Key] = settings.*flag.Member;
}

// The answer to a read. The office passwords are left out on purpose of its key list: a client can
// set them here but is not shown them.
Json SettingsObject(const TServerSettings& settings) {
  Json out = Json::object();
  out["success"] = true;
  out["db_dir"] = settings.DbDir;
  out["port"] = settings.Port;
  out["print_date"] = settings.PrintDate;
  AddFlags(out, settings, kPrintFlags);
  AddFlags(out, settings, kTopbarFlags);
  return out;
}

// The answer to a successful change, built from the settings as saved and not from the body. It
// has no port, since a post cannot change it.
Json ChangedObject(const TServerSettings& settings) {
  Json out = Json::object();
  out["success"] = true;
  out["db_dir"] = settings.DbDir;
  out["print_date"] = settings.PrintDate;
  AddFlags(out, settings, kPrintFlags);
  out["calendar_fetch_mode"] = settings.CalendarFetchMode;
  AddFlags(out, settings, kTopbarFlags);
  return out;
}

// A JSON boolean as it is; any other value is true when its text is "true" in any letter case.
bool FlagValue(const Json& value) {
  if (value.is_boolean())
    return value.get<bool>();
  // Text such as "TRUE" switches a flag on; "1" or "yes" switches it off.
  return SameText(JsonTextForm(value), "true");
}

// The trimmed text of a member, or empty when it is absent, null or blank.
std::string TrimmedMember(const Json& body, const char* key) {
  const auto it = body.find(key);
  // Absent, null and blank all come back as empty, which Apply takes as "keep the present value".
  if (it == body.end() || it->is_null())
    return {};
  return Trim(JsonTextForm(*it));
}

// What the body asks to change, read and checked before anything is applied.
struct TChange {
  // In these four an empty text means the body asks for no change.
  std::string DbDir;
  std::string AdminPassword;
  std::string UserPassword;
  std::string CalendarFetchMode;
  // Optional because an empty date is a real value here: it clears the stored one, while nullopt
  // keeps it.
  std::optional<std::string> PrintDate;
  // Holds only the flags the body names, so the others keep their value.
  std::vector<std::pair<bool TServerSettings::*, bool>> Flags;
};

TChange ReadChange(const Json& body) {
  TChange change;
  change.DbDir = TrimmedMember(body, "db_dir");
  change.AdminPassword = TrimmedMember(body, "admin_password");
  change.UserPassword = TrimmedMember(body, "user_password");
  change.CalendarFetchMode = TrimmedMember(body, "calendar_fetch_mode");
  // Unlike the members above, the date is neither trimmed nor dropped when empty.
  if (const auto it = body.find("print_date"); it != body.end() && !it->is_null())
    change.PrintDate = it->is_string() ? it->get<std::string>() : JsonTextForm(*it);
  for (const auto* flags : {&kPrintFlags, &kTopbarFlags}) {
    for (const TFlag& flag : *flags) {
      if (const auto it = body.find(flag.Key); it != body.end() && !it->is_null())
        change.Flags.emplace_back(flag.Member, FlagValue(*it));
    }
  }
  return change;
}

// Runs inside UpdateAndSave and touches only what the change carries. A body with just
// "show_director": false leaves the folder, passwords, date and other flags as they were.
void Apply(const TChange& change, TServerSettings& settings) {
  if (!change.DbDir.empty())
    settings.DbDir = change.DbDir;
  if (!change.AdminPassword.empty())
    settings.AdminPassword = change.AdminPassword;
  if (!change.UserPassword.empty())
    settings.UserPassword = change.UserPassword;
  if (!change.CalendarFetchMode.empty())
    settings.CalendarFetchMode = change.CalendarFetchMode;
  if (change.PrintDate)
    settings.PrintDate = *change.PrintDate;
  for (const auto& [member, value] : change.Flags)
    settings.*member = value;
}

// A port in the body that is not the port in force is refused rather than quietly ignored: the
// director would believe it changed.
bool AsksForAnotherPort(const Json& body, int port) {
  const auto it = body.find("port");
  if (it == body.end() || it->is_null())
    return false;
  // Compared as text, so with port 8080 in force both 8080 and "8080" pass, while "08080" is
  // refused.
  return JsonTextForm(*it) != std::to_string(port);
}

// A new office password must open that office alone: the web client logs in with the password
// only. An unchanged one is not a change.
std::optional<std::string> PasswordRefusal(const TChange& change, const TServerSettings& current,
                                           const auth::TCredentialRegistry& credentials) {
  using auth::SecretKey;
  // The two keys as they would stand after the change: the new password where one is given,
  // otherwise the present one.
  const std::string admin =
      SecretKey(change.AdminPassword.empty() ? current.AdminPassword : change.AdminPassword);
  const std::string user =
      SecretKey(change.UserPassword.empty() ? current.UserPassword : change.UserPassword);
  // A body without passwords skips this comparison, so saving a flag does not depend on the stored
  // passwords.
  if (!change.AdminPassword.empty() || !change.UserPassword.empty()) {
    if (admin == user)
      return std::string(kSamePasswords);
  }
  // Only keys that differ from the same office's present one go on to the registry; sending the
  // present password again adds nothing.
  std::vector<std::string> changed;
  if (!change.AdminPassword.empty() && admin != SecretKey(current.AdminPassword))
    changed.push_back(admin);
  if (!change.UserPassword.empty() && user != SecretKey(current.UserPassword))
    changed.push_back(user);
  // The office passwords themselves are compared above; the stores are asked for the rest.
  for (const std::string& key : changed) {
    // With admin A and user B, a swap to admin B and user A puts both keys in the list, and both
    // are skipped here. Skipping is sound because admin and user already differ: admin can take B
    // only if the user moves off B in the same change.
    if (key == SecretKey(current.AdminPassword) || key == SecretKey(current.UserPassword))
      continue;  // the other office's present password, which this same change replaces
    if (credentials.TakenOutside(auth::TAuthRole::arAdmin, {key}))
      return std::string(auth::kSecretTaken);
  }
  return std::nullopt;
}

void HandleGetConfig(config::TServerConfig& config, TRequestContext& context) {
  SendJSON(context.Response, SettingsObject(config.Settings()));
}

void HandlePostConfig(const TSettingsDeps& deps, TRequestContext& context) {
  const std::optional<Json> body = ParseJson(context.Request.Body);
  // ReadChange looks members up by key, so an array or a bare value is turned away first.
  if (!body || !body->is_object())
    return SendError(context.Response, "Invalid JSON", 400);
  const TChange change = ReadChange(*body);
  if (AsksForAnotherPort(*body, deps.Config.Settings().Port))
    return SendError(context.Response, kPortNotHere, 400);
  // The new folder is tried before the lock is taken, so a slow connection test does not hold up
  // other password changes.
  if (!change.DbDir.empty()) {
    try {
      school::TestConnection(change.DbDir);
    } catch (const std::exception& error) {
      return SendError(context.Response, std::string(kFolderTestFailed) + error.what(), 400);
    }
  }

  // The registry's lock keeps another password change from slipping in between the check and
  // the save.
  auto credentialsLock = deps.Credentials.Lock();
  // A copy from before the save; the password check, the audit record and the folder comparison at
  // the end all need the old values.
  const TServerSettings before = deps.Config.Settings();
  if (auto refusal = PasswordRefusal(change, before, deps.Credentials))
    return SendError(context.Response, *refusal, 409);
  std::string error;
  if (!deps.Config.UpdateAndSave([&change](TServerSettings& settings) { Apply(change, settings); },
                                 error))
    return SendError(context.Response, kSettingsNotSaved + error, 500);
  // Released by hand as soon as the save is done, so the steps below do not run under it.
  credentialsLock.unlock();

  // Both states are serialized and parsed back for the audit; a text that does not parse is
  // recorded as an empty object.
  audit::RecordEdit(context, ParseJson(config::TServerConfig::Serialize(before)).value_or(Json::object()),
                    ParseJson(config::TServerConfig::Serialize(deps.Config.Settings())).value_or(Json::object()));
  // Calling an empty std::function would throw, after the settings are already saved.
  if (deps.Notify)
    deps.Notify("تم تحديث الإعدادات", "تم حفظ التغييرات بنجاح.");
  // Another spelling of the same folder, such as "D:\School\" for "d:/school", does not refresh
  // the tokens.
  if (!change.DbDir.empty() &&
      NormalizeFolderForCompare(change.DbDir) != NormalizeFolderForCompare(before.DbDir))
    deps.Auth.RefreshTokens();
  SendJSON(context.Response, ChangedObject(deps.Config.Settings()));
}

}  // namespace

std::string NormalizeFolderForCompare(std::string_view folder) {
  std::string text(folder);
  for (char& c : text) {
    if (c == '\\')
      c = '/';
  }
  text = Trim(text);
  if (!text.empty() && text.back() == '/')
    text.pop_back();
  return ToLowerAscii(text);
}

void AddSettingsRoutes(http::TRouteTable& table, TSettingsDeps deps) {
  using http::TGate;
  using http::TGetKind;
  using http::TMethod;
  // The handlers outlive this call, so they capture a pointer to the configuration or a copy of
  // deps, whose references still point at the caller's objects. Those objects must live as long as
  // the table.
  config::TServerConfig* config = &deps.Config;
  table.Add({TMethod::Get,
             {"/api/config"},
             TGetKind::Fixed,
             TGate::Auth(),
             false,
             [config](TRequestContext& context) { HandleGetConfig(*config, context); }});
  table.Add({TMethod::Post,
             {"/api/config"},
             TGetKind::Fixed,
             TGate::Admin(),
             false,
             [deps](TRequestContext& context) { HandlePostConfig(deps, context); }});
}

}  // namespace varenda::system
