// The staging store's saves with any values a request can carry: texts of any bytes and
// length, ids of any sign and size. Every save must be staged (the absence is otherwise lost
// between the dashboard and the school database), and what is read back is what was saved.

#include <fuzzer/FuzzedDataProvider.h>

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "common/json_writer.h"
#include "fuzz_support.h"
#include "store/absence_staging.h"
#include "store/data_storage.h"

namespace {

using namespace varenda;
using namespace varenda::store;

// Turns each fuzzer input into up to eight operations on one staging store: a student, teacher or
// supervisor save, a sheet of student saves, or a justification. Each operation draws its values,
// stages them, reads the record back by the id it was given and stops the run at the first
// difference. The fixture holds the store for the whole process, and Clear must run before each
// input. Its members depend on each other in the order they are declared: the storage opens its
// file in the folder, and the staging works through the storage.
struct TFixture {
  fuzz::TScratchFolder Folder{"staging"};
  TDataStorage Storage{Folder.Path() / "data.db"};
  TAbsenceStaging Staging{Storage};

  // Each input starts from an empty store, so a finding replays from its input alone.
  void Clear() {
    std::string error;
    // A failure here is a finding too: rows left behind would let an earlier input decide the
    // result of this one.
    const bool ok = Storage.Run(
        [](TStoreSession& session) {
          session.Execute("DELETE FROM staging_abs_students");
          session.Execute("DELETE FROM staging_abs_teachers");
          session.Execute("DELETE FROM staging_abs_supervisors");
        },
        error);
    fuzz::Check(ok, "the store cannot be emptied", error);
  }
};

// At most 64 bytes, and empty once the input is used up.
std::string Text(FuzzedDataProvider& input) { return input.ConsumeRandomLengthString(64); }

// A quarter of the choices give 0, the value of a missing id, a quarter give -3 to 3, and the rest
// the full range. The small range makes different saves share an id; the full one reaches the
// limits of the type.
long long Number(FuzzedDataProvider& input) {
  switch (input.ConsumeIntegralInRange(0, 3)) {
    case 0:
      return 0;
    case 1:
      return input.ConsumeIntegralInRange<long long>(-3, 3);
    default:
      return input.ConsumeIntegral<long long>();
  }
}

// Dates and names repeat often, so saves meet records they must update or delete.
std::string Key(FuzzedDataProvider& input) {
  // Half of the draws give one of two fixed days, so records meet on the same day and also differ
  // by day alone. Names are drawn here as well, so a name can be the text of a date.
  return input.ConsumeBool() ? std::string(input.ConsumeBool() ? "2026-12-10" : "2026-12-09")
                             : Text(input);
}

// A record read back must write as an answer: the lists send staged texts to the dashboard.
void CheckWritable(const Json& record) { (void)WriteJson(record); }

// Stages one save or delete and checks the record it leaves. The order of the draws is the format
// of the input: moving one changes what the inputs kept from earlier runs do.
void SaveStudent(TFixture& f, FuzzedDataProvider& input) {
  TStagedStudent v;
  v.AccessId = Number(input);
  v.IdEleve = Number(input);
  v.NameEleve = Key(input);
  v.Classe = Text(input);
  v.DateAbsance = Key(input);
  v.Justifie = input.ConsumeBool();
  v.NombAbs = Number(input);
  v.Obs = Text(input);
  v.Period = Text(input);
  for (bool& session : v.Sessions) session = input.ConsumeBool();
  v.Habitation = Text(input);
  v.Sex = Text(input);
  v.SchoolYear = Text(input);
  v.Semester = Text(input);
  const bool isDelete = input.ConsumeBool();

  long long id = 0;
  std::string error;
  fuzz::Check(f.Staging.SaveStudent(v, isDelete, id, error), "a student absence was not staged",
              error);
  // No record is a valid end only for a delete, which can remove a staged absence that never
  // reached the school database. For a save it would mean the absence is lost.
  if (id == 0) {
    fuzz::Check(isDelete, "a student save has no record");
    return;
  }
  const auto stored = f.Staging.StudentById(id);
  fuzz::Check(stored.has_value(), "a staged student record cannot be read back");
  CheckWritable(stored->ToJSON(true));
  // Status 0 is what marks a record as still to be sent, so it must hold for a delete as much as
  // for a save.
  fuzz::Check(stored->SyncStatus == 0, "a staged student record is not pending");
  fuzz::Check(stored->DateAbsance == v.DateAbsance, "a student record moved to another day");
  // For a delete only the day, the status and the action are checked; the other values need not be
  // those drawn here.
  if (isDelete) {
    fuzz::Check(stored->ActionType == kActionDelete, "a student delete is not a delete");
    return;
  }
  fuzz::Check(stored->ActionType == kActionSave, "a student save is not a save");
  // Whole strings are compared, so a text cut at a zero byte or with a byte replaced fails. The
  // ids and the name are not part of the comparison.
  fuzz::Check(stored->Classe == v.Classe && stored->Obs == v.Obs && stored->Period == v.Period &&
                  stored->Habitation == v.Habitation && stored->Sex == v.Sex &&
                  stored->SchoolYear == v.SchoolYear && stored->Semester == v.Semester,
              "a student text was not kept as saved");
  fuzz::Check(stored->Justifie == v.Justifie && stored->NombAbs == v.NombAbs &&
                  stored->Sessions == v.Sessions,
              "a student value was not kept as saved");
}

// Follows the same course as SaveStudent: staged, read back, then the action and the values
// compared.
void SaveTeacher(TFixture& f, FuzzedDataProvider& input) {
  TStagedTeacher v;
  v.AccessId = Number(input);
  v.CodProf = Number(input);
  v.NamProf = Key(input);
  v.DateAbsance = Key(input);
  v.TModule = Text(input);
  v.Cause = Text(input);
  v.Justifie = input.ConsumeBool();
  v.NombHeur = Number(input);
  // About half of the slots are left empty, so records mix filled and free hours and a text that
  // slips into the next slot shows.
  for (std::string& slot : v.Slots) slot = input.ConsumeBool() ? Text(input) : std::string();
  v.SchoolYear = Text(input);
  v.Semester = Text(input);
  v.Obs = Text(input);
  const bool isDelete = input.ConsumeBool();

  long long id = 0;
  std::string error;
  fuzz::Check(f.Staging.SaveTeacher(v, isDelete, id, error), "a teacher absence was not staged",
              error);
  // As with students, only a delete may end without a record.
  if (id == 0) {
    fuzz::Check(isDelete, "a teacher save has no record");
    return;
  }
  const auto stored = f.Staging.TeacherById(id);
  fuzz::Check(stored.has_value(), "a staged teacher record cannot be read back");
  CheckWritable(stored->ToJSON(true));
  fuzz::Check(stored->SyncStatus == 0, "a staged teacher record is not pending");
  fuzz::Check(stored->DateAbsance == v.DateAbsance, "a teacher record moved to another day");
  if (isDelete) {
    fuzz::Check(stored->ActionType == kActionDelete, "a teacher delete is not a delete");
    return;
  }
  fuzz::Check(stored->ActionType == kActionSave, "a teacher save is not a save");
  fuzz::Check(stored->TModule == v.TModule && stored->Cause == v.Cause && stored->Slots == v.Slots &&
                  stored->SchoolYear == v.SchoolYear && stored->Semester == v.Semester &&
                  stored->Obs == v.Obs,
              "a teacher text was not kept as saved");
  fuzz::Check(stored->Justifie == v.Justifie && stored->NombHeur == v.NombHeur,
              "a teacher value was not kept as saved");
}

// A supervisor has no id of its own here besides AccessId, so the record is known by name and day.
void SaveSupervisor(TFixture& f, FuzzedDataProvider& input) {
  TStagedSupervisor v;
  v.AccessId = Number(input);
  v.NameMochref = Key(input);
  v.LaDate = Key(input);
  v.AbsSabah = input.ConsumeBool();
  v.AbsSoir = input.ConsumeBool();
  v.Cause = Text(input);
  v.Travail = Text(input);
  const bool isDelete = input.ConsumeBool();

  long long id = 0;
  std::string error;
  fuzz::Check(f.Staging.SaveSupervisor(v, isDelete, id, error),
              "a supervisor absence was not staged", error);
  if (id == 0) {
    fuzz::Check(isDelete, "a supervisor save has no record");
    return;
  }
  const auto stored = f.Staging.SupervisorById(id);
  fuzz::Check(stored.has_value(), "a staged supervisor record cannot be read back");
  CheckWritable(stored->ToJSON(true));
  fuzz::Check(stored->SyncStatus == 0, "a staged supervisor record is not pending");
  // Both parts of the key are compared, and before the delete branch: a save or a delete that
  // landed on another supervisor's record would show here.
  fuzz::Check(stored->LaDate == v.LaDate && stored->NameMochref == v.NameMochref,
              "a supervisor record moved to another key");
  if (isDelete) {
    fuzz::Check(stored->ActionType == kActionDelete, "a supervisor delete is not a delete");
    return;
  }
  fuzz::Check(stored->ActionType == kActionSave, "a supervisor save is not a save");
  fuzz::Check(stored->AbsSabah == v.AbsSabah && stored->AbsSoir == v.AbsSoir &&
                  stored->Cause == v.Cause && stored->Travail == v.Travail,
              "a supervisor value was not kept as saved");
}

// A sheet: several student saves in one transaction, all staged or none.
void SaveSheet(TFixture& f, FuzzedDataProvider& input) {
  // Zero saves is a case as well: an empty sheet must also be accepted. The fields not drawn below
  // keep their defaults.
  std::vector<TStudentSave> saves(input.ConsumeIntegralInRange<size_t>(0, 6));
  for (TStudentSave& save : saves) {
    save.Values.AccessId = Number(input);
    save.Values.IdEleve = Number(input);
    save.Values.NameEleve = Key(input);
    save.Values.DateAbsance = Key(input);
    save.Values.Obs = Text(input);
    save.Values.NombAbs = Number(input);
    save.Delete = input.ConsumeBool();
  }
  std::string error;
  fuzz::Check(f.Staging.SaveStudents(saves, error), "a sheet was not staged", error);
  // The sheet's saves apply in order: a later delete that finds the record an earlier save made
  // (by the student id when it knows one, else by the name) removes it when it never reached
  // the school database.
  const auto removedLater = [&](size_t i) {
    const TStagedStudent& v = saves[i].Values;
    for (size_t k = i + 1; k < saves.size(); ++k) {
      const TStagedStudent& w = saves[k].Values;
      const bool finds = w.IdEleve > 0 ? w.IdEleve == v.IdEleve : w.NameEleve == v.NameEleve;
      if (saves[k].Delete && w.DateAbsance == v.DateAbsance && finds) return true;
    }
    return false;
  };
  for (size_t i = 0; i < saves.size(); ++i) {
    const TStudentSave& save = saves[i];
    // StagingId is read after SaveStudents has returned; 0 means the save has no record to look
    // up.
    if (save.Delete || save.StagingId == 0 || removedLater(i)) continue;
    const auto stored = f.Staging.StudentById(save.StagingId);
    fuzz::Check(stored.has_value(), "a sheet's record cannot be read back");
    // Looser than SaveStudent on purpose of the sheet's order: other saves of the same sheet may
    // concern the same absence, so only the presence of the record and a known action are
    // required, not its values.
    fuzz::Check(stored->ActionType == kActionSave || stored->ActionType == kActionDelete,
                "a sheet's record has no action");
  }
}

// The id and the day are drawn freely and need not belong to any absence staged before; the
// justification must be staged all the same.
void Justify(TFixture& f, FuzzedDataProvider& input) {
  const long long accessId = Number(input);
  const std::string date = Key(input);
  const bool justifie = input.ConsumeBool();
  const std::string obs = Text(input);
  long long id = 0;
  std::string error;
  fuzz::Check(f.Staging.StageJustification(accessId, date, justifie, obs, id, error),
              "a justification was not staged", error);
  // There is no delete here, so a record must exist in every case. The test for it comes first in
  // the condition, which keeps the fields from being read when there is none.
  const auto stored = f.Staging.StudentById(id);
  fuzz::Check(stored && stored->JustifyOnly && stored->Obs == obs && stored->Justifie == justifie,
              "a justification was not kept as saved");
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  // Built at the first input and kept, since opening a database for each one would slow every run.
  static TFixture fixture;
  fixture.Clear();
  FuzzedDataProvider input(data, size);
  // Ends at eight steps or when the bytes run out, whichever comes first. An empty input takes no
  // step and only counts an empty store.
  for (int step = 0; step < 8 && input.remaining_bytes() > 0; ++step) {
    switch (input.ConsumeIntegralInRange(0, 4)) {
      case 0:
        SaveStudent(fixture, input);
        break;
      case 1:
        SaveTeacher(fixture, input);
        break;
      case 2:
        SaveSupervisor(fixture, input);
        break;
      case 3:
        SaveSheet(fixture, input);
        break;
      default:
        Justify(fixture, input);
        break;
    }
  }
  bool ok = false;
  (void)fixture.Staging.PendingCounts(&ok);
  // Counting comes last, over whatever mix of saves and deletes the steps have left.
  fuzz::Check(ok, "the store cannot count what is pending");
  return 0;
}
