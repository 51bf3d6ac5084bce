/*
 * Moves staged student, teacher and supervisor absences into the school database, one record at a
 * time. Run fetches the pending lists but passes on only the ids; the Sync methods load each
 * record again, write or delete the school row, and only then mark or remove the staged record.
 * That order keeps a record pending when the school database refuses it. Such an error is caught
 * per record, so the rest still get their turn, and the counts gather in one TSyncResult.
 */
#include "school/absences/absence_sync.h"

#include <memory>

#include "common/clock.h"
#include "common/text.h"
#include "data/database.h"
#include "school/absences/absence_rules.h"
#include "school/absences/absence_writes.h"
#include "school/db/school_database.h"

namespace varenda::school {
namespace {

using store::TAbsenceKind;

constexpr const char* kUnreadableDate =
    "تاريخ الغياب غير مقروء؛ لن يُكتب في يوم آخر. صحّح السجل أو احذفه.";

// Case and surrounding blanks in the stored action do not matter; whatever is not the delete word
// is handled as a save.
bool IsDelete(const std::string& action) {
  return ToLowerAscii(Trim(action)) == store::kActionDelete;
}

// Marks a run as under way for as long as it lives.
class TRunFlag {
 public:
  // exchange sets the flag and returns its old value in one step, so of two runs starting together
  // just one finds false and owns it.
  explicit TRunFlag(std::atomic<bool>& flag) : FFlag(flag), FOwned(!flag.exchange(true)) {}
  ~TRunFlag() {
    // A refused run must leave the flag alone, or it would clear that of the run still working.
    if (FOwned) FFlag = false;
  }
  bool Owned() const { return FOwned; }

 private:
  std::atomic<bool>& FFlag;
  const bool FOwned;
};

}  // namespace

Json TSyncResult::ToJSON() const {
  Json o = Json::object();
  // Fixed: a run with failures and a busy answer say success too, so readers must look at failed
  // and busy.
  o["success"] = true;
  o["synced_students"] = Students;
  o["synced_teachers"] = Teachers;
  o["synced_supervisors"] = Supervisors;
  o["total_synced"] = Total();
  o["synced_at"] = FormatDateTime(At);
  o["failed"] = Failed;
  o["still_pending"] = StillPending;
  if (Busy) o["busy"] = true;
  return o;
}

TAbsenceSync::TAbsenceSync(TSchoolDatabase& schoolDb, store::TAbsenceStaging& staging,
                           TAbsenceWriter& writer, const TClock& clock)
    : FSchoolDb(schoolDb), FStaging(staging), FWriter(writer), FClock(clock) {}

void TAbsenceSync::Failed(TAbsenceKind kind, long long id, const std::string& error,
                          TSyncResult& result) {
  ++result.Failed;
  FStaging.SetLastError(kind, id, error);
  // A missing table or column means the remembered catalog may no longer match the database, so it
  // is dropped.
  if (IsMissingObjectError(error)) FSchoolDb.ForgetCatalog();
}

TSyncResult TAbsenceSync::Run(data::TQuery& q) {
  TSyncResult result;
  const TRunFlag run(FRunning);
  if (!run.Owned()) {
    result.Busy = true;
    result.StillPending = FStaging.PendingCounts().Total();
    result.At = FClock.Now();
    return result;
  }
  for (const store::TStagedStudent& record : FStaging.PendingStudents())
    result.Students += SyncStudent(q, record.Id, result) ? 1 : 0;
  for (const store::TStagedTeacher& record : FStaging.PendingTeachers())
    result.Teachers += SyncTeacher(q, record.Id, result) ? 1 : 0;
  const std::vector<store::TStagedSupervisor> supervisors = FStaging.PendingSupervisors();
  // The table is checked or created only when a supervisor record needs it.
  if (!supervisors.empty()) {
    try {
      EnsureSupervisorAbsenceTable(q, FSchoolDb);
    } catch (const std::exception&) {
      // Each record reports its own failure below.
    }
  }
  for (const store::TStagedSupervisor& record : supervisors)
    result.Supervisors += SyncSupervisor(q, record.Id, result) ? 1 : 0;
  result.StillPending = FStaging.PendingCounts().Total();
  result.At = FClock.Now();
  return result;
}

bool TAbsenceSync::SyncStudent(data::TQuery& q, long long id, TSyncResult& result) {
  const auto writing = FWriter.Lock();
  // Read again under the lock: a route may have written it since the list was read.
  const std::optional<store::TStagedStudent> record = FStaging.StudentById(id);
  if (!record || record->SyncStatus != 0) return false;
  const store::TStagedStudent& r = *record;
  // An unreadable date is no failure yet: a justification, or a delete by AccessId, works without
  // one.
  const std::optional<TDateTime> day = ReadDateByPosition(r.DateAbsance);
  try {
    if (r.JustifyOnly) {
      if (WriteJustification(q, r.AccessId, r.Justifie, r.Obs) == 0) {
        // The absence is gone from the school database: nothing is left to justify.
        FStaging.DeleteRecord(TAbsenceKind::Student, id);
        // Neither written nor failed, so no count changes.
        return false;
      }
      FStaging.MarkSynced(TAbsenceKind::Student, id, r.AccessId);
      return true;
    }
    if (IsDelete(r.ActionType)) {
      if (r.AccessId < 1 && !day) {
        Failed(TAbsenceKind::Student, id, kUnreadableDate, result);
        return false;
      }
      // The empty date goes in only together with an AccessId of 1 or more, and then the delete
      // works by id and ignores it.
      DeleteStudentAbsence(q, r.AccessId, r.IdEleve, r.NameEleve, day.value_or(TDateTime{}));
      FStaging.DeleteRecord(TAbsenceKind::Student, id);
      return true;
    }
    if (!day) {
      Failed(TAbsenceKind::Student, id, kUnreadableDate, result);
      return false;
    }
    // Lookup is on, so a row already there for this student and day is updated, not doubled, for
    // instance when an earlier run wrote it but could not mark the record.
    const long long written = WriteStudentAbsence(q, r, *day, r.AccessId, TStudentWrite::Full, true);
    FStaging.MarkSynced(TAbsenceKind::Student, id, written);
    return true;
  } catch (const std::exception& error) {
    // The next record uses the same query, so it is closed before the failure is stored.
    q.Close();
    Failed(TAbsenceKind::Student, id, error.what(), result);
    return false;
  }
}

bool TAbsenceSync::SyncTeacher(data::TQuery& q, long long id, TSyncResult& result) {
  const auto writing = FWriter.Lock();
  const std::optional<store::TStagedTeacher> record = FStaging.TeacherById(id);
  if (!record || record->SyncStatus != 0) return false;
  const store::TStagedTeacher& r = *record;
  const std::optional<TDateTime> day = ReadDateByPosition(r.DateAbsance);
  try {
    // Read inside the try, so a catalog that cannot be read counts as this record's failure.
    const auto catalog = FSchoolDb.Catalog(q);
    if (IsDelete(r.ActionType)) {
      if (r.AccessId < 1 && !day) {
        Failed(TAbsenceKind::Teacher, id, kUnreadableDate, result);
        return false;
      }
      DeleteTeacherAbsence(q, *catalog, r.AccessId, r.CodProf, r.NamProf, day.value_or(TDateTime{}));
      FStaging.DeleteRecord(TAbsenceKind::Teacher, id);
      return true;
    }
    if (!day) {
      Failed(TAbsenceKind::Teacher, id, kUnreadableDate, result);
      return false;
    }
    const long long written = WriteTeacherAbsence(q, *catalog, r, *day, r.AccessId);
    FStaging.MarkSynced(TAbsenceKind::Teacher, id, written);
    return true;
  } catch (const std::exception& error) {
    q.Close();
    Failed(TAbsenceKind::Teacher, id, error.what(), result);
    return false;
  }
}

bool TAbsenceSync::SyncSupervisor(data::TQuery& q, long long id, TSyncResult& result) {
  const auto writing = FWriter.Lock();
  const std::optional<store::TStagedSupervisor> record = FStaging.SupervisorById(id);
  if (!record || record->SyncStatus != 0) return false;
  const store::TStagedSupervisor& r = *record;
  const std::optional<TDateTime> day = ReadDateByPosition(r.LaDate);
  try {
    if (IsDelete(r.ActionType)) {
      if (r.AccessId < 1 && !day) {
        Failed(TAbsenceKind::Supervisor, id, kUnreadableDate, result);
        return false;
      }
      DeleteSupervisorAbsence(q, r.AccessId, r.NameMochref, day.value_or(TDateTime{}));
      FStaging.DeleteRecord(TAbsenceKind::Supervisor, id);
      return true;
    }
    if (!day) {
      Failed(TAbsenceKind::Supervisor, id, kUnreadableDate, result);
      return false;
    }
    // Without an AccessId this looks for a row of the same name and day before it inserts.
    const long long written = WriteSupervisorAbsence(q, r, *day, r.AccessId);
    FStaging.MarkSynced(TAbsenceKind::Supervisor, id, written);
    return true;
  } catch (const std::exception& error) {
    q.Close();
    Failed(TAbsenceKind::Supervisor, id, error.what(), result);
    return false;
  }
}

void TAbsenceSync::RunIfPending() {
  try {
    if (FStaging.PendingCounts().Total() == 0) return;
    const std::unique_ptr<data::TConnection> connection = FSchoolDb.Open();
    const std::unique_ptr<data::TQuery> query = connection->CreateQuery();
    // The result is dropped; refused records keep their reason in the staging store.
    Run(*query);
  } catch (const std::exception&) {
    // The next run tries again.
  }
}

}  // namespace varenda::school
