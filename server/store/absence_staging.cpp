/*
 * Keeps absence changes in three local tables, one each for students, teachers and supervisors,
 * until they have been carried to the school database. A save or delete looks up the record of the
 * same person and day, changes it or adds one, and sets sync_status to 0; the pending reads pick
 * up the rows with that value, and the marking methods set it to 1 or remove the row. The access
 * id ties a row to its absence in the school database and decides whether a delete must be staged
 * or the row can simply go. All work runs in a callback given to the storage, whose failure comes
 * back as false and, in some methods, a text.
 */
#include "store/absence_staging.h"

#include "common/text.h"

namespace varenda::store {
namespace {

// What a save did: the record that carries the change (0: none), whether a record was found by
// the key, and the access id that record held.
struct TSaveResult {
  long long StagingId = 0;
  // Stays true even when the delete then removes the record, so RecordDelete can tell a record
  // that was found and dropped from a key that matched nothing.
  bool Found = false;
  // Read before the write: it stays 0 for a new record, even when the save itself brings an access
  // id.
  long long StoredAccessId = 0;
};

// SQL takes no bound parameter for a table name, so the name is joined into the statement text; it
// can only be one of these fixed literals.
const char* TableOf(TAbsenceKind kind) {
  switch (kind) {
    case TAbsenceKind::Student:
      return "staging_abs_students";
    case TAbsenceKind::Teacher:
      return "staging_abs_teachers";
    case TAbsenceKind::Supervisor:
      return "staging_abs_supervisors";
  }
  // Reached only by a value outside the three kinds; SQL built with the empty name is not valid.
  return "";
}

// ---- students ----

const std::string& StudentColumns() {
  // The order is a contract with ReadStudent, which reads by position: a column added, dropped or
  // moved here shifts the indexes there. Every student read selects this list.
  static const std::string columns =
      "id, access_id, ideleve, nameleve, classe, dateabsance, justifie, nomb_abs, obs, period, s1, "
      "s2, s3, s4, s5, s6, s7, s8, habitation, sex, annescolaire, semestaire, sync_status, "
      "action_type, justify_only, last_error";
  return columns;
}

// Expects a row selected with StudentColumns. The flags are true for exactly 1, so any other
// stored number reads as false.
TStagedStudent ReadStudent(const TStatement& row) {
  TStagedStudent s;
  s.Id = row.Integer(0);
  s.AccessId = row.Integer(1);
  s.IdEleve = row.Integer(2);
  s.NameEleve = row.Text(3);
  s.Classe = row.Text(4);
  s.DateAbsance = row.Text(5);
  s.Justifie = row.Integer(6) == 1;
  s.NombAbs = row.Integer(7);
  s.Obs = row.Text(8);
  s.Period = row.Text(9);
  // s1 to s8 sit in columns 10 to 17: i = 0 reads column 10 and i = 7 reads column 17, which is
  // why habitation follows at 18.
  for (int i = 0; i < 8; ++i) s.Sessions[static_cast<size_t>(i)] = row.Integer(10 + i) == 1;
  s.Habitation = row.Text(18);
  s.Sex = row.Text(19);
  s.SchoolYear = row.Text(20);
  s.Semester = row.Text(21);
  s.SyncStatus = static_cast<int>(row.Integer(22));
  s.ActionType = row.Text(23);
  s.JustifyOnly = row.Integer(24) == 1;
  s.LastError = row.Text(25);
  return s;
}

// Binds the values that the INSERT and the UPDATE of a full save share. The access id comes apart
// from the record because the stored one may win over v.AccessId. The key fields are left out,
// since the UPDATE has no parameters for them; the INSERT binds them itself.
void BindStudentValues(TStatement& statement, const TStagedStudent& v, long long accessId) {
  statement.Bind(":aid", accessId)
      .Bind(":cls", v.Classe)
      .Bind(":just", v.Justifie ? 1 : 0)
      .Bind(":nomb", v.NombAbs)
      .Bind(":obs", v.Obs)
      .Bind(":period", v.Period)
      .Bind(":hab", v.Habitation)
      .Bind(":sex", v.Sex)
      .Bind(":year", v.SchoolYear)
      .Bind(":sem", v.Semester);
  // The array counts from 0 and the parameters from 1: Sessions[0] goes to :s1 and Sessions[7] to
  // :s8.
  for (int i = 0; i < 8; ++i)
    statement.Bind(":s" + std::to_string(i + 1), v.Sessions[static_cast<size_t>(i)] ? 1 : 0);
}

// Saves or deletes one student's absence inside the caller's session, with one lookup and at most
// one write. The record is found by day and student; the four outcomes of a delete depend on
// whether there is a record and whether an access id is known. StagingId stays 0 when no record is
// left to carry the change.
TSaveResult SaveStudentIn(TStoreSession& session, const TStagedStudent& v, bool isDelete) {
  TSaveResult result;
  // The student number is the key when there is one, else the name, so a record staged with a
  // number is still found by name when a later save lacks the number. Rows with justify_only = 1
  // are passed over: they belong to StageJustification, and a full save must not overwrite them.
  TStatement& find =
      v.IdEleve > 0
          ? session.Prepare("SELECT id, access_id FROM staging_abs_students WHERE dateabsance = "
                            ":d AND ideleve = :key AND justify_only = 0 LIMIT 1")
          : session.Prepare("SELECT id, access_id FROM staging_abs_students WHERE dateabsance = "
                            ":d AND nameleve = :key AND justify_only = 0 LIMIT 1");
  find.Bind(":d", v.DateAbsance);
  if (v.IdEleve > 0)
    find.Bind(":key", v.IdEleve);
  else
    find.Bind(":key", v.NameEleve);
  long long rowId = 0;
  if (find.Step()) {
    rowId = find.Integer(0);
    result.Found = true;
    result.StoredAccessId = find.Integer(1);
  }
  // Both columns are copied out above because Reset ends the row they are read from. It also
  // closes the read before the same table is written.
  find.Reset();
  // A known access id is never replaced by a save.
  const long long accessId = result.StoredAccessId != 0 ? result.StoredAccessId : v.AccessId;

  if (!isDelete) {
    if (rowId == 0) {
      // justify_only is left to the table's default; the lookup above finds this row again only if
      // that default is 0.
      TStatement& insert = session.Prepare(
          "INSERT INTO staging_abs_students (access_id, ideleve, nameleve, classe, dateabsance, "
          "justifie, nomb_abs, obs, period, s1, s2, s3, s4, s5, s6, s7, s8, habitation, sex, "
          "annescolaire, semestaire, sync_status, action_type) VALUES (:aid, :ide, :name, :cls, "
          ":d, :just, :nomb, :obs, :period, :s1, :s2, :s3, :s4, :s5, :s6, :s7, :s8, :hab, :sex, "
          ":year, :sem, 0, 'save')");
      BindStudentValues(insert, v, accessId);
      insert.Bind(":ide", v.IdEleve).Bind(":name", v.NameEleve).Bind(":d", v.DateAbsance);
      insert.Execute();
      result.StagingId = session.LastInsertRowId();
      return result;
    }
    // The student's number, name and day are not rewritten, so the record keeps the key it was
    // first stored under. Setting sync_status to 0 makes an already synced record pending again,
    // and action_type 'save' turns a staged delete back into a save. An earlier last_error stays
    // until the record is marked as synced.
    TStatement& update = session.Prepare(
        "UPDATE staging_abs_students SET access_id = :aid, classe = :cls, justifie = :just, "
        "nomb_abs = :nomb, obs = :obs, period = :period, s1 = :s1, s2 = :s2, s3 = :s3, s4 = :s4, "
        "s5 = :s5, s6 = :s6, s7 = :s7, s8 = :s8, habitation = :hab, sex = :sex, annescolaire = "
        ":year, semestaire = :sem, sync_status = 0, action_type = 'save', updated_at = "
        "CURRENT_TIMESTAMP WHERE id = :id");
    BindStudentValues(update, v, accessId);
    update.Bind(":id", rowId).Execute();
    result.StagingId = rowId;
    return result;
  }

  // Stored 0 and given 0 means the row is dropped and StagingId stays 0. Stored 40 and given 0
  // makes accessId 40, so the delete is staged further down instead.
  if (rowId != 0 && accessId <= 0) {
    // The change never reached the school database: nothing is left to undo there.
    session.Prepare("DELETE FROM staging_abs_students WHERE id = :id").Bind(":id", rowId).Execute();
    return result;
  }
  if (rowId != 0) {
    // The row is kept because it must carry the delete to the school database. The count and the
    // sessions are zeroed, so a read of the day shows no missed session for it, while class,
    // period and note keep their values.
    session
        .Prepare("UPDATE staging_abs_students SET action_type = 'delete', sync_status = 0, "
                 "nomb_abs = 0, s1 = 0, s2 = 0, s3 = 0, s4 = 0, s5 = 0, s6 = 0, s7 = 0, s8 = 0, "
                 "updated_at = CURRENT_TIMESTAMP WHERE id = :id")
        .Bind(":id", rowId)
        .Execute();
    result.StagingId = rowId;
    return result;
  }
  // Without a record here, a delete of an absence known by its access id still needs a row to
  // carry it, so one is made with little more than the keys. With no access id either, there is
  // nothing to delete anywhere and nothing is written.
  if (accessId > 0) {
    session
        .Prepare("INSERT INTO staging_abs_students (access_id, ideleve, nameleve, classe, "
                 "dateabsance, sync_status, action_type) VALUES (:aid, :ide, :name, :cls, :d, 0, "
                 "'delete')")
        .Bind(":aid", accessId)
        .Bind(":ide", v.IdEleve)
        .Bind(":name", v.NameEleve)
        .Bind(":cls", v.Classe)
        .Bind(":d", v.DateAbsance)
        .Execute();
    result.StagingId = session.LastInsertRowId();
  }
  return result;
}

// ---- teachers ----

const std::string& TeacherColumns() {
  // ReadTeacher reads these by position, so the two must change together. Note that obs comes near
  // the end, after action_type, and not beside cause.
  static const std::string columns =
      "id, access_id, codprof, namprof, dateabsance, tmodule, cause, justifie, nomb_heur, s1, s2, "
      "s3, s4, s5, s6, s7, s8, s9, s10, s11, annescolaire, semestaire, sync_status, action_type, "
      "obs, last_error";
  return columns;
}

TStagedTeacher ReadTeacher(const TStatement& row) {
  TStagedTeacher t;
  t.Id = row.Integer(0);
  t.AccessId = row.Integer(1);
  t.CodProf = row.Integer(2);
  t.NamProf = row.Text(3);
  t.DateAbsance = row.Text(4);
  t.TModule = row.Text(5);
  t.Cause = row.Text(6);
  t.Justifie = row.Integer(7) == 1;
  t.NombHeur = row.Integer(8);
  // s1 to s11 sit in columns 9 to 19: i = 0 reads column 9 and i = 10 reads column 19. Unlike a
  // student's sessions, a slot holds text and not a flag.
  for (int i = 0; i < 11; ++i) t.Slots[static_cast<size_t>(i)] = row.Text(9 + i);
  t.SchoolYear = row.Text(20);
  t.Semester = row.Text(21);
  t.SyncStatus = static_cast<int>(row.Integer(22));
  t.ActionType = row.Text(23);
  t.Obs = row.Text(24);
  t.LastError = row.Text(25);
  return t;
}

// Lists the eleven slot names with a separator between them but none at the ends: "s" gives "s1,
// s2, ... s11" for the columns and ":s" gives ":s1, :s2, ... :s11" for the parameters. Using it
// for both lists of the INSERT keeps columns and values in step.
std::string SlotNames(const char* prefix) {
  std::string out;
  for (int i = 1; i <= 11; ++i) out += std::string(i > 1 ? ", " : "") + prefix + std::to_string(i);
  return out;
}

// Binds what the teacher INSERT and UPDATE have in common; as with students, the number, name and
// day are bound by the INSERT alone, and the access id is the one the caller has settled on.
void BindTeacherValues(TStatement& statement, const TStagedTeacher& v, long long accessId) {
  statement.Bind(":aid", accessId)
      .Bind(":mod", v.TModule)
      .Bind(":cause", v.Cause)
      .Bind(":just", v.Justifie ? 1 : 0)
      .Bind(":hours", v.NombHeur)
      .Bind(":year", v.SchoolYear)
      .Bind(":sem", v.Semester)
      .Bind(":obs", v.Obs);
  for (int i = 0; i < 11; ++i)
    statement.Bind(":s" + std::to_string(i + 1), v.Slots[static_cast<size_t>(i)]);
}

// Follows the same steps as SaveStudentIn, with the teacher's number or else the name as the key
// beside the day. There are no justification-only rows in this table, so the lookup needs no such
// condition.
TSaveResult SaveTeacherIn(TStoreSession& session, const TStagedTeacher& v, bool isDelete) {
  TSaveResult result;
  TStatement& find =
      v.CodProf > 0 ? session.Prepare("SELECT id, access_id FROM staging_abs_teachers WHERE "
                                      "dateabsance = :d AND codprof = :key LIMIT 1")
                    : session.Prepare("SELECT id, access_id FROM staging_abs_teachers WHERE "
                                      "dateabsance = :d AND namprof = :key LIMIT 1");
  find.Bind(":d", v.DateAbsance);
  if (v.CodProf > 0)
    find.Bind(":key", v.CodProf);
  else
    find.Bind(":key", v.NamProf);
  long long rowId = 0;
  if (find.Step()) {
    rowId = find.Integer(0);
    result.Found = true;
    result.StoredAccessId = find.Integer(1);
  }
  find.Reset();
  // A stored access id wins: stored 40 and given 52 keeps 40, while stored 0 and given 52 takes
  // 52.
  const long long accessId = result.StoredAccessId != 0 ? result.StoredAccessId : v.AccessId;

  if (!isDelete) {
    if (rowId == 0) {
      // The text is the same for every call, so it is put together once, on the first insert, and
      // then reused.
      static const std::string sql =
          "INSERT INTO staging_abs_teachers (access_id, codprof, namprof, dateabsance, tmodule, "
          "cause, justifie, nomb_heur, " + SlotNames("s") +
          ", annescolaire, semestaire, obs, sync_status, action_type) VALUES (:aid, :cod, :name, "
          ":d, :mod, :cause, :just, :hours, " + SlotNames(":s") + ", :year, :sem, :obs, 0, 'save')";
      TStatement& insert = session.Prepare(sql);
      BindTeacherValues(insert, v, accessId);
      insert.Bind(":cod", v.CodProf).Bind(":name", v.NamProf).Bind(":d", v.DateAbsance).Execute();
      result.StagingId = session.LastInsertRowId();
      return result;
    }
    // Built once by a function called on the spot, as the eleven assignments "s1 = :s1, " to "s11
    // = :s11, " need a loop. Each ends with a comma, which is right only because annescolaire
    // always follows them.
    static const std::string sql = [] {
      std::string text =
          "UPDATE staging_abs_teachers SET access_id = :aid, tmodule = :mod, cause = :cause, "
          "justifie = :just, nomb_heur = :hours, ";
      for (int i = 1; i <= 11; ++i)
        text += "s" + std::to_string(i) + " = :s" + std::to_string(i) + ", ";
      return text +
             "annescolaire = :year, semestaire = :sem, obs = :obs, sync_status = 0, action_type = "
             "'save', updated_at = CURRENT_TIMESTAMP WHERE id = :id";
    }();
    TStatement& update = session.Prepare(sql);
    BindTeacherValues(update, v, accessId);
    update.Bind(":id", rowId).Execute();
    result.StagingId = rowId;
    return result;
  }

  // A row without an access id was never known to the school database, so removing it here
  // completes the delete and no staging id is returned.
  if (rowId != 0 && accessId <= 0) {
    session.Prepare("DELETE FROM staging_abs_teachers WHERE id = :id").Bind(":id", rowId).Execute();
    return result;
  }
  if (rowId != 0) {
    // Only the action and the state change; the hours and slots keep their last values, where a
    // student's sessions are zeroed.
    session
        .Prepare("UPDATE staging_abs_teachers SET action_type = 'delete', sync_status = 0, "
                 "updated_at = CURRENT_TIMESTAMP WHERE id = :id")
        .Bind(":id", rowId)
        .Execute();
    result.StagingId = rowId;
    return result;
  }
  if (accessId > 0) {
    session
        .Prepare("INSERT INTO staging_abs_teachers (access_id, codprof, namprof, dateabsance, "
                 "sync_status, action_type) VALUES (:aid, :cod, :name, :d, 0, 'delete')")
        .Bind(":aid", accessId)
        .Bind(":cod", v.CodProf)
        .Bind(":name", v.NamProf)
        .Bind(":d", v.DateAbsance)
        .Execute();
    result.StagingId = session.LastInsertRowId();
  }
  return result;
}

// ---- supervisors ----

const std::string& SupervisorColumns() {
  // ReadSupervisor depends on this order, columns 0 to 10.
  static const std::string columns =
      "id, access_id, name_mochref, abs_sabah, abs_soir, cause, la_date, travail, sync_status, "
      "action_type, last_error";
  return columns;
}

TStagedSupervisor ReadSupervisor(const TStatement& row) {
  TStagedSupervisor s;
  s.Id = row.Integer(0);
  s.AccessId = row.Integer(1);
  s.NameMochref = row.Text(2);
  s.AbsSabah = row.Integer(3) == 1;
  s.AbsSoir = row.Integer(4) == 1;
  s.Cause = row.Text(5);
  s.LaDate = row.Text(6);
  s.Travail = row.Text(7);
  s.SyncStatus = static_cast<int>(row.Integer(8));
  s.ActionType = row.Text(9);
  s.LastError = row.Text(10);
  return s;
}

// Same course as the other two saves, but the key is the name and the day alone, as this table has
// no number for the person. A supervisor saved under another spelling of the name therefore gets a
// second record.
TSaveResult SaveSupervisorIn(TStoreSession& session, const TStagedSupervisor& v, bool isDelete) {
  TSaveResult result;
  TStatement& find = session.Prepare(
      "SELECT id, access_id FROM staging_abs_supervisors WHERE la_date = :d AND name_mochref = "
      ":name LIMIT 1");
  find.Bind(":d", v.LaDate).Bind(":name", v.NameMochref);
  long long rowId = 0;
  if (find.Step()) {
    rowId = find.Integer(0);
    result.Found = true;
    result.StoredAccessId = find.Integer(1);
  }
  find.Reset();
  const long long accessId = result.StoredAccessId != 0 ? result.StoredAccessId : v.AccessId;

  if (!isDelete) {
    if (rowId == 0) {
      session
          .Prepare("INSERT INTO staging_abs_supervisors (access_id, name_mochref, abs_sabah, "
                   "abs_soir, cause, la_date, travail, sync_status, action_type) VALUES (:aid, "
                   ":name, :am, :pm, :cause, :d, :post, 0, 'save')")
          .Bind(":aid", accessId)
          .Bind(":name", v.NameMochref)
          .Bind(":am", v.AbsSabah ? 1 : 0)
          .Bind(":pm", v.AbsSoir ? 1 : 0)
          .Bind(":cause", v.Cause)
          .Bind(":d", v.LaDate)
          .Bind(":post", v.Travail)
          .Execute();
      result.StagingId = session.LastInsertRowId();
      return result;
    }
    // Name and day are the key that found the row, so they need no rewriting. The row becomes
    // pending again, whatever it carried before.
    session
        .Prepare("UPDATE staging_abs_supervisors SET access_id = :aid, abs_sabah = :am, abs_soir "
                 "= :pm, cause = :cause, travail = :post, sync_status = 0, action_type = 'save', "
                 "updated_at = CURRENT_TIMESTAMP WHERE id = :id")
        .Bind(":aid", accessId)
        .Bind(":am", v.AbsSabah ? 1 : 0)
        .Bind(":pm", v.AbsSoir ? 1 : 0)
        .Bind(":cause", v.Cause)
        .Bind(":post", v.Travail)
        .Bind(":id", rowId)
        .Execute();
    result.StagingId = rowId;
    return result;
  }

  if (rowId != 0 && accessId <= 0) {
    session.Prepare("DELETE FROM staging_abs_supervisors WHERE id = :id")
        .Bind(":id", rowId)
        .Execute();
    return result;
  }
  if (rowId != 0) {
    session
        .Prepare("UPDATE staging_abs_supervisors SET action_type = 'delete', sync_status = 0, "
                 "updated_at = CURRENT_TIMESTAMP WHERE id = :id")
        .Bind(":id", rowId)
        .Execute();
    result.StagingId = rowId;
    return result;
  }
  // No record matches, but the absence exists in the school database under this id: the new row
  // carries nothing but the delete and the keys.
  if (accessId > 0) {
    session
        .Prepare("INSERT INTO staging_abs_supervisors (access_id, name_mochref, la_date, "
                 "sync_status, action_type) VALUES (:aid, :name, :d, 0, 'delete')")
        .Bind(":aid", accessId)
        .Bind(":name", v.NameMochref)
        .Bind(":d", v.LaDate)
        .Execute();
    result.StagingId = session.LastInsertRowId();
  }
  return result;
}

// Runs a query and collects every row through the given reader, whose column order must match the
// query's. TRecord comes first because callers have to name it, while the reader's type is
// deduced. An empty list can mean no rows or a failed read; only the error text tells them apart,
// and it is emptied on success.
template <typename TRecord, typename TReader>
std::vector<TRecord> ReadList(TDataStorage& storage, const std::string& sql,
                              const std::string& date, TReader read, std::string* error) {
  std::vector<TRecord> records;
  std::string failure;
  const bool ok = storage.Run(
      [&](TStoreSession& session) {
        TStatement& statement = session.Prepare(sql);
        // The pending queries have no date condition, so there is nothing to bind for them. The
        // test is a plain search for the characters ":d", so a query given to this function must
        // not use another parameter whose name begins that way.
        if (sql.find(":d") != std::string::npos) statement.Bind(":d", date);
        while (statement.Step()) records.push_back(read(statement));
        statement.Reset();
      },
      failure);
  if (error) *error = ok ? std::string() : failure;
  return records;
}

}  // namespace

// Text that matches none of the three, empty text included, gives no kind, and the caller has to
// treat that as an error.
std::optional<TAbsenceKind> AbsenceKindOf(std::string_view text) {
  if (SameText(text, "student")) return TAbsenceKind::Student;
  if (SameText(text, "teacher")) return TAbsenceKind::Teacher;
  if (SameText(text, "supervisor")) return TAbsenceKind::Supervisor;
  return std::nullopt;
}

// ---- JSON ----

Json TStagedStudent::ToJSON(bool withStatus) const {
  Json o = Json::object();
  o["id"] = Id;
  o["access_id"] = AccessId;
  o["ideleve"] = IdEleve;
  o["nameleve"] = NameEleve;
  o["classe"] = Classe;
  o["dateabsance"] = DateAbsance;
  o["justifie"] = Justifie;
  o["nomb_abs"] = NombAbs;
  o["obs"] = Obs;
  o["period"] = Period;
  // The keys run from "s1" to "s8", one above the array index, like the columns.
  for (int i = 0; i < 8; ++i) o["s" + std::to_string(i + 1)] = Sessions[static_cast<size_t>(i)];
  o["habitation"] = Habitation;
  o["sex"] = Sex;
  o["annescolaire"] = SchoolYear;
  o["semestaire"] = Semester;
  if (withStatus) o["sync_status"] = SyncStatus;
  o["action_type"] = ActionType;
  // The two keys below appear only when they have something to say, so a reader of the JSON must
  // take a missing justify_only as false and a missing last_error as no error.
  if (JustifyOnly) o["justify_only"] = true;
  if (!LastError.empty()) o["last_error"] = LastError;
  return o;
}

Json TStagedTeacher::ToJSON(bool withStatus) const {
  Json o = Json::object();
  o["id"] = Id;
  o["access_id"] = AccessId;
  o["codprof"] = CodProf;
  o["namprof"] = NamProf;
  o["dateabsance"] = DateAbsance;
  o["tmodule"] = TModule;
  o["cause"] = Cause;
  o["justifie"] = Justifie;
  o["nomb_heur"] = NombHeur;
  for (int i = 0; i < 11; ++i) o["s" + std::to_string(i + 1)] = Slots[static_cast<size_t>(i)];
  o["annescolaire"] = SchoolYear;
  o["semestaire"] = Semester;
  if (withStatus) o["sync_status"] = SyncStatus;
  o["action_type"] = ActionType;
  // A teacher's note is left out when empty, whereas a student's is written even then.
  if (!Obs.empty()) o["obs"] = Obs;
  if (!LastError.empty()) o["last_error"] = LastError;
  return o;
}

Json TStagedSupervisor::ToJSON(bool withStatus) const {
  Json o = Json::object();
  o["id"] = Id;
  o["access_id"] = AccessId;
  o["name_mochref"] = NameMochref;
  o["abs_sabah"] = AbsSabah;
  o["abs_soir"] = AbsSoir;
  o["cause"] = Cause;
  o["la_date"] = LaDate;
  o["travail"] = Travail;
  if (withStatus) o["sync_status"] = SyncStatus;
  o["action_type"] = ActionType;
  if (!LastError.empty()) o["last_error"] = LastError;
  return o;
}

Json TPendingCounts::ToJSON() const {
  Json o = Json::object();
  o["pending_students"] = Students;
  o["pending_teachers"] = Teachers;
  o["pending_supervisors"] = Supervisors;
  o["total_pending"] = Total();
  return o;
}

// ---- saves ----

bool TAbsenceStaging::SaveStudent(const TStagedStudent& values, bool isDelete,
                                  long long& stagingId, std::string& error) {
  // The id is cleared first and set only once the save has returned, so a failure leaves 0. But 0
  // also comes with success, when a delete had nothing to stage; the return value alone tells
  // whether the save worked.
  stagingId = 0;
  error.clear();
  return FStorage.Run(
      [&](TStoreSession& session) { stagingId = SaveStudentIn(session, values, isDelete).StagingId; },
      error);
}

bool TAbsenceStaging::SaveTeacher(const TStagedTeacher& values, bool isDelete,
                                  long long& stagingId, std::string& error) {
  stagingId = 0;
  error.clear();
  return FStorage.Run(
      [&](TStoreSession& session) { stagingId = SaveTeacherIn(session, values, isDelete).StagingId; },
      error);
}

bool TAbsenceStaging::SaveSupervisor(const TStagedSupervisor& values, bool isDelete,
                                     long long& stagingId, std::string& error) {
  stagingId = 0;
  error.clear();
  return FStorage.Run(
      [&](TStoreSession& session) {
        stagingId = SaveSupervisorIn(session, values, isDelete).StagingId;
      },
      error);
}

// Stores a batch in one transaction, together with whatever the caller's function writes in the
// same session: either all of it is kept or none. Two saves for the same student and day meet in
// one row, since the second finds what the first wrote.
bool TAbsenceStaging::SaveStudents(std::vector<TStudentSave>& saves, std::string& error,
                                   const std::function<void(TStoreSession&)>& alongside) {
  error.clear();
  for (TStudentSave& save : saves) save.StagingId = 0;
  const bool ok = FStorage.Run(
      [&](TStoreSession& session) {
        TStoreSession::TTransaction transaction(session);
        for (TStudentSave& save : saves)
          save.StagingId = SaveStudentIn(session, save.Values, save.Delete).StagingId;
        // Runs after the saves and before the commit, so it can already see their rows, and an
        // exception from it keeps the whole batch from being committed.
        if (alongside) alongside(session);
        transaction.Commit();
      },
      error);
  // Ids given out before the failure name rows that were never committed, so they are taken back.
  if (!ok) {
    for (TStudentSave& save : saves) save.StagingId = 0;
  }
  return ok;
}

// Stages only a change of the justified flag and the note for an absence known by its access id.
// It lives in a row of its own with justify_only = 1, at most one reused per access id, so a
// second justification replaces the first and a full save of the same absence is left alone.
bool TAbsenceStaging::StageJustification(long long accessId, const std::string& date,
                                         bool justifie, const std::string& obs,
                                         long long& stagingId, std::string& error) {
  stagingId = 0;
  error.clear();
  return FStorage.Run(
      [&](TStoreSession& session) {
        TStatement& find = session.Prepare(
            "SELECT id FROM staging_abs_students WHERE access_id = :aid AND justify_only = 1 "
            "ORDER BY id LIMIT 1");
        find.Bind(":aid", accessId);
        const long long rowId = find.Step() ? find.Integer(0) : 0;
        find.Reset();
        if (rowId != 0) {
          session
              .Prepare("UPDATE staging_abs_students SET dateabsance = :d, justifie = :just, obs "
                       "= :obs, sync_status = 0, action_type = 'save', updated_at = "
                       "CURRENT_TIMESTAMP WHERE id = :id")
              .Bind(":d", date)
              .Bind(":just", justifie ? 1 : 0)
              .Bind(":obs", obs)
              .Bind(":id", rowId)
              .Execute();
          stagingId = rowId;
          return;
        }
        // Number, name and class are stored as 0 and empty text because the access id is all that
        // identifies the absence here.
        session
            .Prepare("INSERT INTO staging_abs_students (access_id, ideleve, nameleve, classe, "
                     "dateabsance, justifie, obs, sync_status, action_type, justify_only) VALUES "
                     "(:aid, 0, '', '', :d, :just, :obs, 0, 'save', 1)")
            .Bind(":aid", accessId)
            .Bind(":d", date)
            .Bind(":just", justifie ? 1 : 0)
            .Bind(":obs", obs)
            .Execute();
        stagingId = session.LastInsertRowId();
      },
      error);
}

// Stages a delete from loose values by filling in the keys of a record and passing it through the
// same helper as a save. entityId is the student's or teacher's number and plays no part for a
// supervisor. An unknown kind fails before the storage is touched.
bool TAbsenceStaging::RecordDelete(std::string_view kindText, long long accessId,
                                   const std::string& date, const std::string& name,
                                   long long entityId, long long& stagingId, std::string& error) {
  stagingId = 0;
  error.clear();
  const std::optional<TAbsenceKind> kind = AbsenceKindOf(kindText);
  if (!kind) {
    error = "Unknown absence type: " + std::string(kindText);
    return false;
  }
  return FStorage.Run(
      [&](TStoreSession& session) {
        TSaveResult result;
        switch (*kind) {
          case TAbsenceKind::Student: {
            TStagedStudent v;
            v.AccessId = accessId;
            v.IdEleve = entityId;
            v.NameEleve = name;
            v.DateAbsance = date;
            result = SaveStudentIn(session, v, true);
            break;
          }
          case TAbsenceKind::Teacher: {
            TStagedTeacher v;
            v.AccessId = accessId;
            v.CodProf = entityId;
            v.NamProf = name;
            v.DateAbsance = date;
            result = SaveTeacherIn(session, v, true);
            break;
          }
          case TAbsenceKind::Supervisor: {
            TStagedSupervisor v;
            v.AccessId = accessId;
            v.NameMochref = name;
            v.LaDate = date;
            result = SaveSupervisorIn(session, v, true);
            break;
          }
        }
        // The record found by the key carries this delete only when it is the same absence.
        const bool sameAbsence = !result.Found || result.StoredAccessId == accessId;
        // Asked to delete 52: a record found with 52 gives its id, one found with 40 gives 0, and
        // when none was found the id is that of the row just made.
        stagingId = sameAbsence ? result.StagingId : 0;
      },
      error);
}

// Stages the delete of an absence by its access id alone, without person or day. The id must be a
// real one, since 0 is what records not yet known to the school database hold and would match
// them. The transaction keeps the dropped justification and the staged delete together.
bool TAbsenceStaging::RetireByAccessId(TAbsenceKind kind, long long accessId,
                                       long long& stagingId, std::string& error) {
  stagingId = 0;
  error.clear();
  const std::string table = TableOf(kind);
  const bool students = kind == TAbsenceKind::Student;
  return FStorage.Run(
      [&](TStoreSession& session) {
        TStoreSession::TTransaction transaction(session);
        if (students) {
          // A justification of an absence that is going away has nothing left to justify.
          session.Prepare("DELETE FROM staging_abs_students WHERE access_id = :aid AND "
                          "justify_only = 1")
              .Bind(":aid", accessId)
              .Execute();
        }
        // For students the condition keeps the search on full records; ordering by id makes the
        // oldest one the carrier if several share the access id.
        TStatement& find = session.Prepare(
            "SELECT id FROM " + table + " WHERE access_id = :aid" +
            (students ? " AND justify_only = 0" : "") + " ORDER BY id LIMIT 1");
        find.Bind(":aid", accessId);
        const long long rowId = find.Step() ? find.Integer(0) : 0;
        find.Reset();
        if (rowId != 0) {
          const std::string cleared =
              students ? ", nomb_abs = 0, s1 = 0, s2 = 0, s3 = 0, s4 = 0, s5 = 0, s6 = 0, s7 = 0, "
                         "s8 = 0"
                       : "";
          session
              .Prepare("UPDATE " + table +
                       " SET action_type = 'delete', sync_status = 0, updated_at = "
                       "CURRENT_TIMESTAMP" +
                       cleared + " WHERE id = :id")
              .Bind(":id", rowId)
              .Execute();
          stagingId = rowId;
        } else {
          // The key columns differ by table and are filled with empty text, as nothing but the
          // access id is known for this row.
          const std::string keys = kind == TAbsenceKind::Supervisor
                                       ? "name_mochref, la_date"
                                       : (students ? "nameleve, dateabsance" : "namprof, dateabsance");
          session
              .Prepare("INSERT INTO " + table + " (access_id, " + keys +
                       ", sync_status, action_type) VALUES (:aid, '', '', 0, 'delete')")
              .Bind(":aid", accessId)
              .Execute();
          stagingId = session.LastInsertRowId();
        }
        transaction.Commit();
      },
      error);
}

// Removes the row whatever its state. The number of rows touched is not looked at, so an id that
// does not exist is no failure.
bool TAbsenceStaging::DeleteRecord(TAbsenceKind kind, long long id) {
  std::string ignored;
  return FStorage.Run(
      [&](TStoreSession& session) {
        session.Prepare(std::string("DELETE FROM ") + TableOf(kind) + " WHERE id = :id")
            .Bind(":id", id)
            .Execute();
      },
      ignored);
}

// Stores the text but leaves sync_status as it is, so a record that was pending stays pending.
bool TAbsenceStaging::SetLastError(TAbsenceKind kind, long long id, const std::string& error) {
  std::string ignored;
  return FStorage.Run(
      [&](TStoreSession& session) {
        session.Prepare(std::string("UPDATE ") + TableOf(kind) + " SET last_error = :e WHERE id = :id")
            .Bind(":e", error)
            .Bind(":id", id)
            .Execute();
      },
      ignored);
}

// Marks a record as carried over and clears its last error. An access id above 0 is stored, so a
// stored 0 with 52 given becomes 52; with 0 given, a stored 40 stays 40.
bool TAbsenceStaging::MarkSynced(TAbsenceKind kind, long long id, long long accessId) {
  std::string ignored;
  return FStorage.Run(
      [&](TStoreSession& session) {
        session
            .Prepare(std::string("UPDATE ") + TableOf(kind) +
                     " SET sync_status = 1, access_id = CASE WHEN :aid > 0 THEN :aid ELSE "
                     "access_id END, synced_at = CURRENT_TIMESTAMP, last_error = NULL WHERE id = :id")
            .Bind(":aid", accessId)
            .Bind(":id", id)
            .Execute();
      },
      ignored);
}

// Does for many students what MarkSynced does for one, and removes the rows of finished deletes,
// all in one transaction. Nothing to do counts as success without opening the storage. Marks come
// first, so an id in both lists ends up removed.
bool TAbsenceStaging::MarkStudents(const std::vector<TWrittenMark>& marks,
                                   const std::vector<long long>& removals, std::string& error) {
  error.clear();
  if (marks.empty() && removals.empty()) return true;
  return FStorage.Run(
      [&](TStoreSession& session) {
        TStoreSession::TTransaction transaction(session);
        for (const TWrittenMark& mark : marks) {
          session
              .Prepare("UPDATE staging_abs_students SET sync_status = 1, access_id = CASE WHEN "
                       ":aid > 0 THEN :aid ELSE access_id END, synced_at = CURRENT_TIMESTAMP, "
                       "last_error = NULL WHERE id = :id")
              .Bind(":aid", mark.AccessId)
              .Bind(":id", mark.StagingId)
              .Execute();
        }
        for (long long id : removals)
          session.Prepare("DELETE FROM staging_abs_students WHERE id = :id").Bind(":id", id).Execute();
        transaction.Commit();
      },
      error);
}

// ---- reads ----

TPendingCounts TAbsenceStaging::PendingCounts(bool* ok) {
  TPendingCounts counts;
  std::string ignored;
  const bool read = FStorage.Run(
      [&](TStoreSession& session) {
        const auto count = [&](const char* sql) {
          TStatement& statement = session.Prepare(sql);
          const long long n = statement.Step() ? statement.Integer(0) : 0;
          statement.Reset();
          return n;
        };
        counts.Students =
            count("SELECT COUNT(*) AS cnt FROM staging_abs_students WHERE sync_status = 0");
        counts.Teachers =
            count("SELECT COUNT(*) AS cnt FROM staging_abs_teachers WHERE sync_status = 0");
        counts.Supervisors =
            count("SELECT COUNT(*) AS cnt FROM staging_abs_supervisors WHERE sync_status = 0");
      },
      ignored);
  // If one count fails after another succeeded, all go back to zero rather than giving a partial
  // total; ok is then the only sign that the zeros are not real.
  if (!read) counts = {};
  if (ok) *ok = read;
  return counts;
}

// Returns saves, deletes and justification-only rows alike, so the caller must look at ActionType
// and JustifyOnly. Order by id is the order in which rows were first made: a row changed later
// keeps its place.
std::vector<TStagedStudent> TAbsenceStaging::PendingStudents(std::string* error) {
  return ReadList<TStagedStudent>(
      FStorage,
      "SELECT " + StudentColumns() + " FROM staging_abs_students WHERE sync_status = 0 ORDER BY id ASC",
      "", ReadStudent, error);
}

std::vector<TStagedTeacher> TAbsenceStaging::PendingTeachers(std::string* error) {
  return ReadList<TStagedTeacher>(
      FStorage,
      "SELECT " + TeacherColumns() + " FROM staging_abs_teachers WHERE sync_status = 0 ORDER BY id ASC",
      "", ReadTeacher, error);
}

std::vector<TStagedSupervisor> TAbsenceStaging::PendingSupervisors(std::string* error) {
  return ReadList<TStagedSupervisor>(FStorage,
                                     "SELECT " + SupervisorColumns() +
                                         " FROM staging_abs_supervisors WHERE sync_status = 0 "
                                         "ORDER BY id ASC",
                                     "", ReadSupervisor, error);
}

namespace {

// Reads at most one record. An id that does not exist and a read that failed both give an empty
// result, as the error text is dropped.
template <typename TRecord, typename TReader>
std::optional<TRecord> ReadOne(TDataStorage& storage, const std::string& sql, long long id,
                               TReader read) {
  std::optional<TRecord> record;
  std::string ignored;
  storage.Run(
      [&](TStoreSession& session) {
        TStatement& statement = session.Prepare(sql);
        statement.Bind(":id", id);
        if (statement.Step()) record = read(statement);
        statement.Reset();
      },
      ignored);
  return record;
}

}  // namespace

std::optional<TStagedStudent> TAbsenceStaging::StudentById(long long id) {
  return ReadOne<TStagedStudent>(
      FStorage, "SELECT " + StudentColumns() + " FROM staging_abs_students WHERE id = :id", id,
      ReadStudent);
}

std::optional<TStagedTeacher> TAbsenceStaging::TeacherById(long long id) {
  return ReadOne<TStagedTeacher>(
      FStorage, "SELECT " + TeacherColumns() + " FROM staging_abs_teachers WHERE id = :id", id,
      ReadTeacher);
}

std::optional<TStagedSupervisor> TAbsenceStaging::SupervisorById(long long id) {
  return ReadOne<TStagedSupervisor>(
      FStorage, "SELECT " + SupervisorColumns() + " FROM staging_abs_supervisors WHERE id = :id",
      id, ReadSupervisor);
}

// Takes every row of the day, synced or not, with staged deletes and justification-only rows among
// them. The date is compared as text, so it must be written just as it was stored.
std::vector<TStagedStudent> TAbsenceStaging::StudentsForDate(const std::string& date,
                                                             std::string* error) {
  return ReadList<TStagedStudent>(
      FStorage,
      "SELECT " + StudentColumns() + " FROM staging_abs_students WHERE dateabsance = :d ORDER BY id ASC",
      date, ReadStudent, error);
}

std::vector<TStagedTeacher> TAbsenceStaging::TeachersForDate(const std::string& date,
                                                             std::string* error) {
  return ReadList<TStagedTeacher>(
      FStorage,
      "SELECT " + TeacherColumns() + " FROM staging_abs_teachers WHERE dateabsance = :d ORDER BY id ASC",
      date, ReadTeacher, error);
}

std::vector<TStagedSupervisor> TAbsenceStaging::SupervisorsForDate(const std::string& date,
                                                                   std::string* error) {
  return ReadList<TStagedSupervisor>(
      FStorage,
      "SELECT " + SupervisorColumns() + " FROM staging_abs_supervisors WHERE la_date = :d ORDER BY id ASC",
      date, ReadSupervisor, error);
}

}  // namespace varenda::store
