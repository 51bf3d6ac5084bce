#pragma once
// Staged absences: every change the server makes to an absence in the school database is first
// recorded here, then written there; a record whose write failed stays pending until the
// synchronisation writes it. The day lists lay the pending records over what the school
// database holds.
//
// A record is found by its staging key: a student by (date, student id) when the id is known,
// else (date, name); a teacher by (date, teacher id) or (date, name); a supervisor by (date,
// name). Justifications of a student absence are records of their own, found by the absence's
// id (access id) and marked justify-only, so two on one day never overwrite each other.
//
// Thread safety: every operation is one operation of the store (TDataStorage), serialised with
// all others; a sheet's saves, and its marks, are one operation each.

#include <array>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "common/json.h"
#include "store/data_storage.h"

namespace varenda::store {

enum class TAbsenceKind { Student, Teacher, Supervisor };

// "student", "teacher" or "supervisor", in any letter case.
std::optional<TAbsenceKind> AbsenceKindOf(std::string_view text);

inline constexpr const char* kActionSave = "save";
inline constexpr const char* kActionDelete = "delete";

struct TStagedStudent {
  long long Id = 0;
  long long AccessId = 0;
  long long IdEleve = 0;
  std::string NameEleve;
  std::string Classe;
  std::string DateAbsance;  // "yyyy-mm-dd"
  bool Justifie = false;
  long long NombAbs = 0;
  std::string Obs;
  std::string Period;
  std::array<bool, 8> Sessions{};
  std::string Habitation;
  std::string Sex;
  std::string SchoolYear;
  std::string Semester;
  int SyncStatus = 0;
  std::string ActionType = kActionSave;
  // A justification of the absence with this AccessId: only justifie and obs are replayed.
  bool JustifyOnly = false;
  // Why the last attempt to write the record failed; empty when none did.
  std::string LastError;

  // The members of a staged record in the lists; with the status for the lists of a date.
  Json ToJSON(bool withStatus) const;
};

struct TStagedTeacher {
  long long Id = 0;
  long long AccessId = 0;
  long long CodProf = 0;
  std::string NamProf;
  std::string DateAbsance;
  std::string TModule;
  std::string Cause;
  bool Justifie = false;
  long long NombHeur = 0;
  std::array<std::string, 11> Slots;
  std::string SchoolYear;
  std::string Semester;
  std::string Obs;
  int SyncStatus = 0;
  std::string ActionType = kActionSave;
  std::string LastError;

  Json ToJSON(bool withStatus) const;
};

struct TStagedSupervisor {
  long long Id = 0;
  long long AccessId = 0;
  std::string NameMochref;
  bool AbsSabah = false;
  bool AbsSoir = false;
  std::string Cause;
  std::string LaDate;
  std::string Travail;
  int SyncStatus = 0;
  std::string ActionType = kActionSave;
  std::string LastError;

  Json ToJSON(bool withStatus) const;
};

struct TPendingCounts {
  long long Students = 0;
  long long Teachers = 0;
  long long Supervisors = 0;
  long long Total() const { return Students + Teachers + Supervisors; }
  // {"pending_students", "pending_teachers", "pending_supervisors", "total_pending"}
  Json ToJSON() const;
};

// One save of a sheet: the values, whether it is a delete, and (after the save) the id of the
// staging record that carries it, 0 when none does.
struct TStudentSave {
  TStagedStudent Values;
  bool Delete = false;
  long long StagingId = 0;
};

// A staging record written to the school database, and the id the row has there (0 keeps the
// stored one).
struct TWrittenMark {
  long long StagingId = 0;
  long long AccessId = 0;
};

class TAbsenceStaging {
 public:
  explicit TAbsenceStaging(TDataStorage& storage) : FStorage(storage) {}

  // The save rule: the record found by the staging key is updated (keeping a known access id),
  // or a new one is made; a delete removes a record that never reached the school database,
  // turns one that did into a pending delete, or leaves a tombstone for an access id alone.
  // stagingId is the record that carries the change, 0 when none does. False with the store's
  // message when nothing could be staged.
  bool SaveStudent(const TStagedStudent& values, bool isDelete, long long& stagingId,
                   std::string& error);
  bool SaveTeacher(const TStagedTeacher& values, bool isDelete, long long& stagingId,
                   std::string& error);
  bool SaveSupervisor(const TStagedSupervisor& values, bool isDelete, long long& stagingId,
                      std::string& error);
  // The saves of a sheet in one transaction: all staged, or none (false). alongside, when
  // given, runs in the same transaction, so what it keeps stands or falls with the saves.
  bool SaveStudents(std::vector<TStudentSave>& saves, std::string& error,
                    const std::function<void(TStoreSession&)>& alongside = {});

  // A justification (justifie and obs) of the student absence with that id.
  bool StageJustification(long long accessId, const std::string& date, bool justifie,
                          const std::string& obs, long long& stagingId, std::string& error);

  // A delete of the kind's absence by key: the save rule with the action "delete". An unknown
  // kind gives the error "Unknown absence type: " + the kind and stages nothing.
  bool RecordDelete(std::string_view kind, long long accessId, const std::string& date,
                    const std::string& name, long long entityId, long long& stagingId,
                    std::string& error);

  // A delete of the absence with that id, from an endpoint that knows only the id: the record
  // an earlier save of it left becomes the pending delete (a justification of it is dropped);
  // without one, a tombstone carries the id. stagingId is the record that carries the delete.
  bool RetireByAccessId(TAbsenceKind kind, long long accessId, long long& stagingId,
                        std::string& error);

  bool DeleteRecord(TAbsenceKind kind, long long id);
  // Keeps why the record could not be written (empty clears it).
  bool SetLastError(TAbsenceKind kind, long long id, const std::string& error);
  bool MarkSynced(TAbsenceKind kind, long long id, long long accessId);
  // The marks and removals of a sheet in one transaction.
  bool MarkStudents(const std::vector<TWrittenMark>& marks, const std::vector<long long>& removals,
                    std::string& error);

  // The record with that staging id as it is now; nothing when it is gone or cannot be read.
  std::optional<TStagedStudent> StudentById(long long id);
  std::optional<TStagedTeacher> TeacherById(long long id);
  std::optional<TStagedSupervisor> SupervisorById(long long id);

  // Zeros when the store cannot be read; ok (when given) says whether it could.
  TPendingCounts PendingCounts(bool* ok = nullptr);

  // In staging id order; what was read before a failure, and the failure in error.
  std::vector<TStagedStudent> PendingStudents(std::string* error = nullptr);
  std::vector<TStagedTeacher> PendingTeachers(std::string* error = nullptr);
  std::vector<TStagedSupervisor> PendingSupervisors(std::string* error = nullptr);
  std::vector<TStagedStudent> StudentsForDate(const std::string& date,
                                              std::string* error = nullptr);
  std::vector<TStagedTeacher> TeachersForDate(const std::string& date,
                                              std::string* error = nullptr);
  std::vector<TStagedSupervisor> SupervisorsForDate(const std::string& date,
                                                    std::string* error = nullptr);

 private:
  TDataStorage& FStorage;
};

}  // namespace varenda::store
