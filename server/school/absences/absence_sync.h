#pragma once
// The replay of staged absences: every pending record is written into the school database,
// oldest first, and marked written (a save) or removed (a delete). A record that cannot be
// written stays pending with the reason, and is tried again by the next run.
//
// Thread safety: one run at a time (a second one answers "busy" at once). Each record is handled
// under the absence-writer lock, read again under it, so a route writing the same absence and a
// run never both write it.

#include <atomic>

#include "common/datetime.h"
#include "common/json.h"
#include "store/absence_staging.h"

namespace varenda {
class TClock;
}
namespace varenda::data {
class TQuery;
}

namespace varenda::school {

class TSchoolDatabase;
class TAbsenceWriter;

struct TSyncResult {
  long long Students = 0;
  long long Teachers = 0;
  long long Supervisors = 0;
  // Records tried and refused by the school database in this run.
  long long Failed = 0;
  // Pending after the run.
  long long StillPending = 0;
  bool Busy = false;
  TDateTime At;

  long long Total() const { return Students + Teachers + Supervisors; }
  // {"success", "synced_students", "synced_teachers", "synced_supervisors", "total_synced",
  // "synced_at", "failed", "still_pending"} and "busy" when a run was already under way.
  Json ToJSON() const;
};

class TAbsenceSync {
 public:
  TAbsenceSync(TSchoolDatabase& schoolDb, store::TAbsenceStaging& staging, TAbsenceWriter& writer,
               const TClock& clock);

  // Writes every pending record through the query.
  TSyncResult Run(data::TQuery& query);

  // The run of the timer and of the server's stop: nothing pending, nothing opened; otherwise
  // a connection of its own. Never throws.
  void RunIfPending();

 private:
  // Each returns whether the record was written; failures are kept on the record.
  bool SyncStudent(data::TQuery& q, long long id, TSyncResult& result);
  bool SyncTeacher(data::TQuery& q, long long id, TSyncResult& result);
  bool SyncSupervisor(data::TQuery& q, long long id, TSyncResult& result);
  void Failed(store::TAbsenceKind kind, long long id, const std::string& error, TSyncResult& result);

  TSchoolDatabase& FSchoolDb;
  store::TAbsenceStaging& FStaging;
  TAbsenceWriter& FWriter;
  const TClock& FClock;
  std::atomic<bool> FRunning{false};
};

}  // namespace varenda::school
