/*
 * Reads, changes and writes config.json, driven by one table that ties each key to a member of
 * TServerSettings. Serialize walks the table to write, and ReadLocked walks it to fill FSettings
 * from the parsed file. The methods ending in Locked expect the caller to hold FLock already,
 * since the mutex is not recursive. FUnreadableOnDisk links loading and saving: once the file
 * fails to read, saving is refused as long as that file exists.
 */
#include "config/server_config.h"

#include <cstdio>

#include <optional>

#include "common/files.h"
#include "common/json.h"
#include "common/text.h"

namespace varenda::config {
namespace {

enum class TKind { Text, Number, Flag };

// Just one of the three member pointers is set, the one that matches Kind. ApplyKey and Serialize
// follow it without a null check, so an entry with the wrong kind would dereference null.
struct TKey {
  const char* Name;
  TKind Kind;
  std::string TServerSettings::*Text = nullptr;
  bool TServerSettings::*Flag = nullptr;
  int TServerSettings::*Number = nullptr;
};

// The keys of config.json in the order they are written.
const std::vector<TKey>& Keys() {
  using S = TServerSettings;
  // Entries are filled by position, in the order Text, Flag, Number. That is why a number needs
  // two nullptr before its member and a flag needs one.
  static const std::vector<TKey> keys = {
      {"db_dir", TKind::Text, &S::DbDir},
      {"user_password", TKind::Text, &S::UserPassword},
      {"admin_password", TKind::Text, &S::AdminPassword},
      {"port", TKind::Number, nullptr, nullptr, &S::Port},
      {"open_browser", TKind::Flag, nullptr, &S::OpenBrowser},
      {"confirm_exit", TKind::Flag, nullptr, &S::ConfirmExit},
      {"enable_auto_update", TKind::Flag, nullptr, &S::EnableAutoUpdate},
      {"run_minimized", TKind::Flag, nullptr, &S::RunMinimized},
      {"minimize_on_close", TKind::Flag, nullptr, &S::MinimizeOnClose},
      {"print_date", TKind::Text, &S::PrintDate},
      {"show_supervisor", TKind::Flag, nullptr, &S::ShowSupervisor},
      {"show_advisor", TKind::Flag, nullptr, &S::ShowAdvisor},
      {"show_studies", TKind::Flag, nullptr, &S::ShowStudies},
      {"show_director", TKind::Flag, nullptr, &S::ShowDirector},
      {"use_print_date", TKind::Flag, nullptr, &S::UsePrintDate},
      {"topbar_show_registration", TKind::Flag, nullptr, &S::TopbarShowRegistration},
      {"topbar_show_transfers", TKind::Flag, nullptr, &S::TopbarShowTransfers},
      {"topbar_show_supervisor", TKind::Flag, nullptr, &S::TopbarShowSupervisor},
      {"topbar_show_teacher", TKind::Flag, nullptr, &S::TopbarShowTeacher},
      {"topbar_show_date", TKind::Flag, nullptr, &S::TopbarShowDate},
      {"tunnel_type", TKind::Text, &S::TunnelType},
      {"tunnel_custom_domain", TKind::Text, &S::TunnelCustomDomain},
      {"tunnel_custom_token", TKind::Text, &S::TunnelCustomToken},
      {"tunnel_auto_start", TKind::Flag, nullptr, &S::TunnelAutoStart},
      {"calendar_update_server", TKind::Text, &S::CalendarUpdateServer},
      {"calendar_web_site", TKind::Text, &S::CalendarWebSite},
      {"update_url", TKind::Text, &S::UpdateUrl},
      {"backup_time", TKind::Text, &S::BackupTime},
      {"backup_keep_daily", TKind::Number, nullptr, nullptr, &S::BackupKeepDaily},
      {"backup_keep_monthly", TKind::Number, nullptr, nullptr, &S::BackupKeepMonthly},
      {"audit_keep_days", TKind::Number, nullptr, nullptr, &S::AuditKeepDays},
  };
  return keys;
}

// Keys whose absence makes Load rewrite the file at once.
constexpr const char* kRewriteWhenMissing[] = {"open_browser",       "confirm_exit",
                                               "enable_auto_update", "run_minimized",
                                               "minimize_on_close",  "use_print_date"};

// Only the characters JSON cannot carry raw are escaped, so Arabic stays readable in the file.
void AppendFileString(std::string& out, const std::string& text) {
  out += '"';
  for (char c : text) {
    switch (c) {
      case '\b': out += "\\b"; break;
      case '\t': out += "\\t"; break;
      case '\n': out += "\\n"; break;
      case '\f': out += "\\f"; break;
      case '\r': out += "\\r"; break;
      case '"': out += "\\\""; break;
      case '\\': out += "\\\\"; break;
      default:
        // The cast matters where char is signed: a UTF-8 byte such as 0xD8 would be negative
        // there, count as below 0x20 and be escaped.
        if (static_cast<unsigned char>(c) < 0x20) {
          char escape[8];
          std::snprintf(escape, sizeof escape, "\\u%04X", static_cast<unsigned>(c));
          out += escape;
        } else {
          out += c;
        }
    }
  }
  out += '"';
}

void ApplyKey(TServerSettings& settings, const TKey& key, const std::string& text) {
  switch (key.Kind) {
    case TKind::Text:
      settings.*key.Text = text;
      return;
    case TKind::Number: {
      // A number that does not read falls back to its default.
      const auto number = ParseInteger(text);
      // The range is checked before the cast to int: a port of 99999999999 reads as an integer but
      // does not fit, so the port becomes the default 80.
      settings.*key.Number = number && *number >= INT32_MIN && *number <= INT32_MAX
                                 ? static_cast<int>(*number)
                                 : TServerSettings{}.*key.Number;
      return;
    }
    case TKind::Flag:
      // Anything other than the exact text true switches the flag off.
      settings.*key.Flag = text == "true";
      return;
  }
}

}  // namespace

TServerConfig::TServerConfig(std::filesystem::path configPath) : FConfigPath(std::move(configPath)) {}

std::string TServerConfig::Serialize(const TServerSettings& settings) {
  std::string out = "{\r\n";
  const auto& keys = Keys();
  for (size_t i = 0; i < keys.size(); ++i) {
    const TKey& key = keys[i];
    out += "    ";
    AppendFileString(out, key.Name);
    out += ": ";
    switch (key.Kind) {
      case TKind::Text: AppendFileString(out, settings.*key.Text); break;
      case TKind::Number: out += std::to_string(settings.*key.Number); break;
      case TKind::Flag: out += settings.*key.Flag ? "true" : "false"; break;
    }
    if (i + 1 < keys.size()) out += ',';
    out += "\r\n";
  }
  out += '}';
  return out;
}

void TServerConfig::Load() {
  std::lock_guard lock(FLock);
  ++FChangeCount;
  if (!FileExists(FConfigPath)) {
    // Load has no way to report an error, so a failed write is dropped and the defaults simply
    // stay in memory.
    std::string ignored;
    SaveLocked(ignored);
    return;
  }
  if (!ReadLocked()) {
    const std::filesystem::path copy = CopyAside(FConfigPath);
    std::fprintf(stderr,
                 "config.json could not be read; it is left as it is%s%s. The director's and the "
                 "counsellor's logins are refused until it reads again.\n",
                 copy.empty() ? "" : " and copied to ", PathToUtf8(copy).c_str());
  }
}

bool TServerConfig::ReadLocked() {
  const std::optional<std::string> bytes = ReadFileBytes(FConfigPath);
  const std::optional<Json> root = bytes ? ParseJson(*bytes) : std::nullopt;
  if (!root || !root->is_object()) {
    FUnreadableOnDisk = true;
    return false;
  }
  // Cleared before the rewrite further down, because SaveLocked refuses to write while the flag is
  // set and the file exists.
  FUnreadableOnDisk = false;
  for (const TKey& key : Keys()) {
    const auto member = root->find(key.Name);
    // A key missing from the file keeps the value already in memory, which is the default on the
    // first load.
    if (member != root->end()) ApplyKey(FSettings, key, JsonTextForm(*member));
  }
  bool missingOption = false;
  for (const char* name : kRewriteWhenMissing) {
    missingOption = missingOption || !root->contains(name);
  }
  if (missingOption) {
    std::string ignored;
    SaveLocked(ignored);
  }
  return true;
}

bool TServerConfig::OfficeLoginsOpen() {
  std::lock_guard lock(FLock);
  if (!FUnreadableOnDisk)
    return true;
  const auto now = std::chrono::steady_clock::now();
  if (now - FLastRetry < std::chrono::seconds(1))
    return false;
  // Set before the attempt, so a failed read also starts the one-second wait and a burst of logins
  // does not parse the file each time.
  FLastRetry = now;
  if (FileExists(FConfigPath) && !ReadLocked())
    return false;
  FUnreadableOnDisk = false;  // read again, or removed: the settings in memory now stand
  // The settings may have changed with the new read, so whatever was derived from them must be
  // worked out again.
  ++FChangeCount;
  return true;
}

bool TServerConfig::ReadFromDisk() const {
  std::lock_guard lock(FLock);
  return !FUnreadableOnDisk;
}

bool TServerConfig::DefaultPasswordsInForce() const {
  // Compared with a fresh TServerSettings, so the check follows the defaults when they are edited.
  const TServerSettings defaults;
  std::lock_guard lock(FLock);
  return FSettings.AdminPassword == defaults.AdminPassword ||
         FSettings.UserPassword == defaults.UserPassword;
}

bool TServerConfig::Save(std::string& error) {
  std::lock_guard lock(FLock);
  // Calls the Locked form; taking FLock a second time on the same thread is not allowed for
  // std::mutex.
  return SaveLocked(error);
}

bool TServerConfig::Save() {
  std::string ignored;
  return Save(ignored);
}

bool TServerConfig::SaveLocked(std::string& error) {
  // Raised before anything can fail, so a refused or failed save is counted too.
  ++FSaveCount;
  if (FUnreadableOnDisk && FileExists(FConfigPath)) {
    // What is in memory started from the defaults: written over the school's own file, it
    // would put the built-in passwords in force for good.
    error = "config.json could not be read; it is left as it is";
    return false;
  }
  // Reached with the flag set only when the file is gone; a new file is then written from memory.
  FUnreadableOnDisk = false;
  return WriteUtf8BomFile(FConfigPath, Serialize(FSettings), error);
}

TServerSettings TServerConfig::Settings() const {
  std::lock_guard lock(FLock);
  return FSettings;
}

void TServerConfig::Update(const std::function<void(TServerSettings&)>& change) {
  std::lock_guard lock(FLock);
  // The callback runs under FLock, so it must not call back into this object: even Settings would
  // lock the same mutex again.
  change(FSettings);
  ++FChangeCount;
}

bool TServerConfig::UpdateAndSave(const std::function<void(TServerSettings&)>& change,
                                  std::string& error) {
  std::lock_guard lock(FLock);
  const TServerSettings before = FSettings;
  change(FSettings);
  ++FChangeCount;
  if (SaveLocked(error)) return true;
  // Still under the lock taken above, so other threads see either the saved change or the old
  // settings.
  FSettings = before;
  ++FChangeCount;
  return false;
}

unsigned long long TServerConfig::SaveCount() const {
  std::lock_guard lock(FLock);
  return FSaveCount;
}

unsigned long long TServerConfig::ChangeCount() const {
  std::lock_guard lock(FLock);
  return FChangeCount;
}

}  // namespace varenda::config
