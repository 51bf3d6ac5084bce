/*
 * Turns HTTP requests into calls on the backup service and the server configuration, and their
 * outcomes into JSON answers or, for a download, a stream. Each handler checks its input first and
 * answers with an error before anything is changed. The handlers keep no state of their own: the
 * service and configuration arrive by reference in the deps that AddBackupRoutes binds to each
 * route. Listing and saving settings share one JSON form for the settings, and listing and
 * creating share one for the school database.
 */
#include "backup/backup_routes.h"

#include <fstream>
#include <memory>

#include "backup/backup_service.h"
#include "common/clock.h"
#include "common/datetime.h"
#include "common/json.h"
#include "common/text.h"
#include "config/server_config.h"
#include "http/answers.h"
#include "http/route_table.h"

namespace varenda::backup {
namespace {

using http::SendError;
using http::SendJSON;
using http::TRequestContext;

// Counts the director may set: a backup kept at least, a school's lifetime at most.
constexpr int kMaxKeepDaily = 365;
constexpr int kMaxKeepMonthly = 120;

// The reason for leaving the school database out is sent only when it was left out, so a client
// must look at "included" before it reads "skipped".
Json SchoolDbJson(const TManifest& manifest) {
  Json out = Json::object();
  out["included"] = manifest.SchoolDbIncluded;
  if (!manifest.SchoolDbIncluded)
    out["skipped"] = manifest.SchoolDbSkipped;
  return out;
}

Json SettingsJson(const config::TServerSettings& settings) {
  Json out = Json::object();
  out["time"] = settings.BackupTime;
  out["keep_daily"] = settings.BackupKeepDaily;
  out["keep_monthly"] = settings.BackupKeepMonthly;
  return out;
}

void HandleList(const TBackupRouteDeps& deps, TRequestContext& context) {
  const std::vector<TBackupInfo> list = deps.Service.List();
  Json backups = Json::array();
  // Stays zero until a good archive is met. The service lists newest first, so the first good one
  // is the newest, and a damaged archive made later does not hide it.
  TDateTime lastGood;
  for (const TBackupInfo& info : list) {
    Json entry = Json::object();
    entry["name"] = info.Name.Name;
    entry["created"] = FormatDateTime(info.Name.When);
    entry["kind"] = std::string(KindText(info.Name.Kind));
    entry["size"] = info.Size;
    entry["ok"] = info.Ok;
    // The file count and the school database come from the manifest, so they are sent only when it
    // could be read; a damaged entry carries its problem instead and still appears in the list.
    if (info.Ok) {
      entry["files"] = info.Manifest.Files.size();
      entry["school_db"] = SchoolDbJson(info.Manifest);
      if (lastGood.IsZero())
        lastGood = info.Name.When;
    } else {
      entry["problem"] = info.Problem;
    }
    backups.push_back(entry);
  }
  const TDateTime now = deps.Service.Now();
  Json out = Json::object();
  out["success"] = true;
  out["backups"] = backups;
  if (lastGood.IsZero()) {
    out["last_good"] = nullptr;
    out["last_good_age_hours"] = nullptr;
  } else {
    out["last_good"] = FormatDateTime(lastGood);
    // Times are counted in days, so the difference times 24 gives hours, and the cast drops the
    // fraction: 1.55 days is 37.2 hours, sent as 37.
    out["last_good_age_hours"] = static_cast<long long>((now.Value - lastGood.Value) * 24.0);
  }
  // Having no good backup at all counts as stale. Otherwise the age must exceed the limit: exactly
  // 2.0 days is not yet stale.
  out["stale"] = lastGood.IsZero() || now.Value - lastGood.Value > kStaleBackupDays;
  TDateTime failedAt;
  const std::string failure = deps.Service.LastFailure(failedAt);
  if (failure.empty()) {
    out["last_failure"] = nullptr;
  } else {
    out["last_failure"] = {{"at", FormatDateTime(failedAt)}, {"error", failure}};
  }
  out["settings"] = SettingsJson(deps.Config.Settings());
  SendJSON(context.Response, out);
}

void HandleCreate(const TBackupRouteDeps& deps, TRequestContext& context) {
  const TBackupOutcome outcome = deps.Service.Create(TBackupKind::Manual);
  // The service chooses the status along with the error text, so both are passed on as they are.
  if (!outcome.Ok)
    return SendError(context.Response, outcome.Error, outcome.Status);
  Json out = Json::object();
  out["success"] = true;
  out["status"] = "ok";
  out["name"] = outcome.Name;
  out["files"] = outcome.Manifest.Files.size();
  out["school_db"] = SchoolDbJson(outcome.Manifest);
  out["pruned"] = outcome.Pruned;
  SendJSON(context.Response, out);
}

void HandleDownload(const TBackupRouteDeps& deps, TRequestContext& context) {
  const std::string name = http::GetQueryParam(context.Request, "name");
  if (name.empty())
    return SendError(context.Response, "اسم النسخة الاحتياطية مطلوب", 400);
  // The name comes from the client. ArchivePath gives a path only for a name that parses as an
  // archive's and exists in the backup folder, so it must stay ahead of any use of the name in a
  // path or a header.
  const std::optional<std::filesystem::path> path = deps.Service.ArchivePath(name);
  if (!path)
    return SendError(context.Response, "النسخة الاحتياطية غير موجودة", 404);
  // Opened and measured before any header is set, so that a file pruned in the meantime is still
  // answered with a plain error. The stream is shared because the response takes it over and this
  // handler returns.
  auto stream = std::make_shared<std::ifstream>(*path, std::ios::binary);
  std::error_code ec;
  const std::uintmax_t size = std::filesystem::file_size(*path, ec);
  if (!*stream || ec)
    return SendError(context.Response, "تعذرت قراءة النسخة الاحتياطية", 500);
  // The name is of the archive form only (letters, digits, '-' and '.'): nothing to escape.
  context.Response.Headers["Content-Disposition"] = "attachment; filename=\"" + name + "\"";
  context.Response.Headers["Cache-Control"] = "no-store";
  context.Response.SendStream(200, "application/zip", std::move(stream), size);
}

void HandleRestore(const TBackupRouteDeps& deps, TRequestContext& context) {
  const std::optional<Json> body = ParseJson(context.Request.Body);
  if (!body || !body->is_object())
    return SendError(context.Response, "Invalid JSON", 400);
  const auto name = body->find("name");
  if (name == body->end() || !name->is_string() || name->get<std::string>().empty())
    return SendError(context.Response, "اسم النسخة الاحتياطية مطلوب", 400);
  bool withSchoolDb = false;
  // An absent or null member means the school database stays as it is. A boolean or a text is
  // accepted, and any text other than "true" counts as no; a number, list or object is refused.
  if (const auto school = body->find("school_db"); school != body->end() && !school->is_null()) {
    if (!school->is_boolean() && !school->is_string())
      return SendError(context.Response, "قيمة school_db غير صالحة", 400);
    withSchoolDb = SameText(JsonTextForm(*school), "true");
  }
  const TRestoreOutcome outcome = deps.Service.Restore(name->get<std::string>(), withSchoolDb);
  if (!outcome.Ok) {
    Json out = Json::object();
    out["error"] = outcome.Error;
    // A restore can fail after the current files were backed up. The name of that backup is then
    // sent with the error, so that the director can find it.
    if (!outcome.SafetyBackup.empty())
      out["safety_backup"] = outcome.SafetyBackup;
    return SendJSON(context.Response, out, outcome.Status);
  }
  Json out = Json::object();
  out["success"] = true;
  out["status"] = "ok";
  out["restored"] = name->get<std::string>();
  out["safety_backup"] = outcome.SafetyBackup;
  out["school_db_restored"] = outcome.SchoolDbRestored;
  // The restore succeeded but the school database asked for was not in the archive; the note says
  // why, beside "school_db_restored" being false.
  if (!outcome.SchoolDbNote.empty())
    out["note"] = outcome.SchoolDbNote;
  SendJSON(context.Response, out);
}

// A count member: absent keeps the value; else an integer (or its text) within the bounds.
bool ReadCount(const Json& body, const char* key, int low, int high, int& value) {
  const auto it = body.find(key);
  if (it == body.end() || it->is_null())
    return true;
  if (!it->is_number_integer() && !it->is_string())
    return false;
  // Both bounds are allowed values: with 1 and 365, the number 365 and the text "365" pass while 0
  // and 366 fail. The comparison is made on the long long, before the cast to int, so a huge
  // number cannot wrap into the range.
  const std::optional<long long> number = ParseInteger(JsonTextForm(*it));
  if (!number || *number < low || *number > high)
    return false;
  value = static_cast<int>(*number);
  return true;
}

void HandleSettings(const TBackupRouteDeps& deps, TRequestContext& context) {
  const std::optional<Json> body = ParseJson(context.Request.Body);
  if (!body || !body->is_object())
    return SendError(context.Response, "Invalid JSON", 400);
  // A working copy: the members are checked one after another against it, so a bad one refuses the
  // whole request with no setting changed.
  config::TServerSettings wanted = deps.Config.Settings();
  if (const auto time = body->find("time"); time != body->end() && !time->is_null()) {
    // A value that is not text becomes an empty string, which ParseTimeOfDay refuses, so one check
    // covers both a wrong type and a wrong format.
    const std::string text = time->is_string() ? Trim(time->get<std::string>()) : std::string();
    if (!TBackupService::ParseTimeOfDay(text))
      return SendError(context.Response, "وقت النسخ الاحتياطي غير صالح (الصيغة hh:mm)", 400);
    wanted.BackupTime = text;
  }
  if (!ReadCount(*body, "keep_daily", 1, kMaxKeepDaily, wanted.BackupKeepDaily))
    return SendError(context.Response, "عدد النسخ اليومية المحفوظة غير صالح (من 1 إلى 365)", 400);
  if (!ReadCount(*body, "keep_monthly", 1, kMaxKeepMonthly, wanted.BackupKeepMonthly))
    return SendError(context.Response, "عدد النسخ الشهرية المحفوظة غير صالح (من 1 إلى 120)", 400);
  std::string error;
  // Only the three backup settings are copied over, not the whole working copy, so that a change
  // made to another setting since the copy was taken is not undone.
  if (!deps.Config.UpdateAndSave(
          [&wanted](config::TServerSettings& settings) {
            settings.BackupTime = wanted.BackupTime;
            settings.BackupKeepDaily = wanted.BackupKeepDaily;
            settings.BackupKeepMonthly = wanted.BackupKeepMonthly;
          },
          error))
    return SendError(context.Response, "تعذر حفظ الإعدادات: " + error, 500);
  Json out = Json::object();
  out["success"] = true;
  // Read again from the configuration rather than from the working copy, so the client sees what
  // is now in force.
  out["settings"] = SettingsJson(deps.Config.Settings());
  SendJSON(context.Response, out);
}

}  // namespace

void AddBackupRoutes(http::TRouteTable& table, TBackupRouteDeps deps) {
  using http::TGate;
  using http::TGetKind;
  using http::TMethod;
  table.Add({TMethod::Get,
             {"/api/backups"},
             TGetKind::Fixed,
             TGate::Admin(),
             false,
             http::Bind(deps, HandleList)});
  table.Add({TMethod::Post,
             {"/api/backups/create"},
             TGetKind::Fixed,
             TGate::Admin(),
             false,
             http::Bind(deps, HandleCreate)});
  // The dashboard fetches the archive with its bearer header; a token in the address would end
  // up in the browser's history and in proxy logs.
  table.Add({TMethod::Get,
             {"/api/backups/download"},
             TGetKind::Fixed,
             TGate::Admin(),
             false,
             http::Bind(deps, HandleDownload)});
  // Restore takes the write pause itself and must not be called by a thread already holding a pass
  // of it. This is the one route here that sets the two trailing arguments; keep them when editing
  // the entry.
  table.Add({TMethod::Post,
             {"/api/backups/restore"},
             TGetKind::Fixed,
             TGate::Admin(),
             false,
             http::Bind(deps, HandleRestore),
             false,
             true});
  table.Add({TMethod::Post,
             {"/api/backups/settings"},
             TGetKind::Fixed,
             TGate::Admin(),
             false,
             http::Bind(deps, HandleSettings)});
}

}  // namespace varenda::backup
