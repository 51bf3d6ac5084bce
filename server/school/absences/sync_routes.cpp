// The replay on demand, and what waits to be replayed.

#include "http/answers.h"
#include "http/route_table.h"
#include "school/absences/absence_routes.h"
#include "school/absences/absence_sync.h"
#include "store/absence_staging.h"

namespace varenda::school {
namespace {

using http::SendJSON;
using http::TRequestContext;

// The replay runs inside the request, on the request's own query, so the answer carries the result
// of this run.
void HandleSync(const TAbsenceServices& services, TRequestContext& ctx) {
  SendJSON(ctx.Response, services.Sync.Run(*ctx.Query).ToJSON());
}

void HandleStatus(const TAbsenceServices& services, TRequestContext& ctx) {
  SendJSON(ctx.Response, services.Staging.PendingCounts().ToJSON());
}

// The pending records themselves, with why their last write failed, for the dashboard.
void HandlePending(const TAbsenceServices& services, TRequestContext& ctx) {
  // One string collects the failure of all three reads and is looked at once, after the last of
  // them.
  std::string error;
  Json answer = Json::object();
  Json students = Json::array();
  // The three loops differ only in the kind of record; when nothing is pending, each list stays an
  // empty array, not null.
  for (const auto& record : services.Staging.PendingStudents(&error)) students.push_back(record.ToJSON(true));
  Json teachers = Json::array();
  for (const auto& record : services.Staging.PendingTeachers(&error)) teachers.push_back(record.ToJSON(true));
  Json supervisors = Json::array();
  for (const auto& record : services.Staging.PendingSupervisors(&error))
    supervisors.push_back(record.ToJSON(true));
  // This comes before the answer is filled, so a failed read gives a 500 and not a list that looks
  // complete but lacks records.
  if (!error.empty()) return http::SendError(ctx.Response, "Database error: " + error, 500);
  answer["students"] = std::move(students);
  answer["teachers"] = std::move(teachers);
  answer["supervisors"] = std::move(supervisors);
  SendJSON(ctx.Response, answer);
}

}  // namespace

void AddSyncRoutes(http::TRouteTable& table, const TAbsenceServices& services) {
  using http::Bind;
  using http::TGate;
  using http::TGetKind;
  using http::TMethod;
  // Counts only, no one's data: the dashboard shows the badge before anyone logs in.
  table.Add({TMethod::Get, {"/api/absences/sync-status"}, TGetKind::Fixed, TGate::None(), false,
             Bind(services, HandleStatus)});
  // Unlike the counts above, this answer holds whole records, so it needs a login.
  table.Add({TMethod::Get, {"/api/absences/sync-pending"}, TGetKind::Fixed, TGate::Auth(), false,
             Bind(services, HandlePending)});
  // A replay changes data, so it is reachable by POST only, and after a login.
  table.Add({TMethod::Post, {"/api/absences/sync-to-access"}, TGetKind::Fixed, TGate::Auth(), true,
             Bind(services, HandleSync)});
}

}  // namespace varenda::school
