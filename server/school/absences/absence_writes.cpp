/*
 * Finds, writes and deletes the absence rows of the school database for students, teachers and
 * supervisors. A write updates the row of the given id, or one found by person and day; when the
 * update changes nothing it looks for another row of that day, and inserts if there is none. It
 * returns the id of the row it ended up with, which may differ from the one passed in. Teacher
 * statements are assembled from the catalog, because absancProf may lack some columns. The
 * functions share the caller's query and take no lock themselves.
 */
#include "school/absences/absence_writes.h"

#include <vector>

#include "common/text.h"
#include "data/database.h"
#include "school/absences/absence_rules.h"
#include "school/db/school_catalog.h"
#include "school/db/school_database.h"
#include "store/absence_staging.h"

namespace varenda::school {
namespace {

int CountTrue(const std::array<bool, 8>& sessions) {
  int count = 0;
  for (bool session : sessions) count += session ? 1 : 0;
  return count;
}

// For statements that contain :d0 and :d1. The upper bound is excluded: for 5 March a row stamped
// 10:30 matches, one at 00:00 on 6 March does not.
void BindDay(data::TQuery& q, TDateTime day) {
  const TDayBounds bounds = DayOf(day);
  q.SetParamDate(":d0", bounds.From);
  q.SetParamDate(":d1", bounds.To);
}

// Runs the statement already set on the query. 0 stands for no row or NULL, which is why callers
// test ids with >= 1.
long long FirstInteger(data::TQuery& q) {
  q.Open();
  long long value = 0;
  if (!q.Eof() && !q.Fields(0).IsNull()) value = q.Fields(0).AsInteger();
  q.Close();
  return value;
}

// Must follow the INSERT at once on the same connection: @@IDENTITY gives the last number
// generated there, so another insert in between could change the answer.
long long LastIdentity(data::TQuery& q) {
  q.SetSQL("SELECT @@IDENTITY");
  return FirstInteger(q);
}

// ---- students ----

long long InsertStudent(data::TQuery& q, const store::TStagedStudent& v, TDateTime day) {
  q.SetSQL(
      "INSERT INTO absanceleve (ideleve, nameleve, dateabsance, justifie, classe, nomb_abs, "
      "n_heur, obs, annescolaire, semestaire, habitation, sex, s1, s2, s3, s4, s5, s6, s7, s8) "
      "VALUES (:ide, :name, :day, :just, :cls, :nomb, :hours, :obs, :year, :term, :hab, :sex, :s1, "
      ":s2, :s3, :s4, :s5, :s6, :s7, :s8)");
  q.SetParam(":ide", v.IdEleve);
  q.SetParam(":name", v.NameEleve);
  q.SetParamDate(":day", day);
  q.SetParamBool(":just", v.Justifie);
  q.SetParam(":cls", v.Classe);
  // Never below 1: a staged 0 is stored as 1.
  q.SetParam(":nomb", std::max<long long>(1, v.NombAbs));
  // Counted from the sessions: s1, s2 and s5 set give 3.
  q.SetParam(":hours", static_cast<long long>(CountTrue(v.Sessions)));
  q.SetParam(":obs", v.Obs);
  q.SetParam(":year", v.SchoolYear);
  q.SetParam(":term", v.Semester);
  q.SetParam(":hab", v.Habitation);
  q.SetParam(":sex", v.Sex);
  for (int i = 0; i < 8; ++i)
    q.SetParamBool(":s" + std::to_string(i + 1), v.Sessions[static_cast<size_t>(i)]);
  q.ExecSQL();
  return LastIdentity(q);
}

// The number of rows the update changed.
long long UpdateStudent(data::TQuery& q, const store::TStagedStudent& v, long long id,
                        TStudentWrite what) {
  // Student, class and date stay as the row has them; both kinds of write change just the sessions
  // and their counts, and Full adds justifie and obs.
  const std::string sessions =
      "UPDATE absanceleve SET s1 = :s1, s2 = :s2, s3 = :s3, s4 = :s4, s5 = :s5, s6 = :s6, s7 = "
      ":s7, s8 = :s8, n_heur = :hours, nomb_abs = :nomb";
  if (what == TStudentWrite::Full) {
    q.SetSQL(sessions + ", justifie = :just, obs = :obs WHERE id = :id");
    q.SetParamBool(":just", v.Justifie);
    q.SetParam(":obs", v.Obs);
  } else {
    q.SetSQL(sessions + " WHERE id = :id");
  }
  for (int i = 0; i < 8; ++i)
    q.SetParamBool(":s" + std::to_string(i + 1), v.Sessions[static_cast<size_t>(i)]);
  q.SetParam(":hours", static_cast<long long>(CountTrue(v.Sessions)));
  q.SetParam(":nomb", std::max<long long>(1, v.NombAbs));
  q.SetParam(":id", id);
  q.ExecSQL();
  return q.RowsAffected();
}

// ---- teachers ----

std::string Key(const TSchoolCatalog& catalog) {
  // The key is whatever column comes first in absancProf, with id assumed when the catalog names
  // none. The brackets allow names with spaces.
  const std::string first = catalog.FirstColumn("absancProf");
  return "[" + (first.empty() ? std::string("id") : first) + "]";
}

bool HasTeacherColumn(const TSchoolCatalog& catalog, const char* column) {
  return catalog.HasColumn("absancProf", column);
}

// The teacher's condition: by id where the table has the column and the id is known, by name
// when it is not empty.
std::string TeacherCondition(const TSchoolCatalog& catalog) {
  if (!HasTeacherColumn(catalog, "codprof")) return "(namprof = :name AND :name <> '')";
  // Either half is enough, so a row where only the name matches is taken even when the id is
  // known. Id 0 with an empty name matches nothing, so a delete then removes no row.
  return "((codprof = :cod AND :cod > 0) OR (namprof = :name AND :name <> ''))";
}

void BindTeacher(data::TQuery& q, const TSchoolCatalog& catalog, long long codprof,
                 const std::string& name) {
  // The same test as in TeacherCondition, so :cod is bound only when the statement contains it.
  if (HasTeacherColumn(catalog, "codprof")) q.SetParam(":cod", codprof);
  q.SetParam(":name", name);
}

// The columns written with a teacher absence, and their values, as the table has them.
struct TColumnList {
  // Parallel lists: Params[i] is the placeholder of Names[i].
  std::vector<std::string> Names;
  std::vector<std::string> Params;
};

// Columns the table may lack are checked in the catalog; namprof, dateabsance and justifie are
// taken for granted, so a table without them refuses the statement. UPDATE and INSERT both use the
// result.
TColumnList TeacherColumns(const TSchoolCatalog& catalog) {
  TColumnList list;
  const auto add = [&](const char* column, bool present = true) {
    if (!present) return;
    list.Names.push_back(column);
    // The prefix keeps these apart from parameters such as :p_id; s3 becomes :c_s3.
    list.Params.push_back(std::string(":c_") + column);
  };
  add("codprof", HasTeacherColumn(catalog, "codprof"));
  add("namprof");
  add("dateabsance");
  add("semestaire", HasTeacherColumn(catalog, "semestaire"));
  add("annescolaire", HasTeacherColumn(catalog, "annescolaire"));
  add("justifie");
  add("tmodule", HasTeacherColumn(catalog, "tmodule"));
  static const char* const kSlots[] = {"s1", "s2", "s3", "s4", "s5", "s6",
                                       "s7", "s8", "s9", "s10", "s11"};
  for (const char* slot : kSlots) add(slot, HasTeacherColumn(catalog, slot));
  add("cause", HasTeacherColumn(catalog, "cause"));
  add("obs", HasTeacherColumn(catalog, "obs"));
  add("d_abs2", HasTeacherColumn(catalog, "d_abs2"));
  return list;
}

void BindTeacherValues(data::TQuery& q, const TColumnList& columns, const store::TStagedTeacher& v,
                       TDateTime day) {
  // A name without a branch of its own is taken for a slot: s10 gives 10, then index 9. A column
  // added to TeacherColumns needs a branch before the last one, or its name is parsed as a slot
  // number.
  for (size_t i = 0; i < columns.Names.size(); ++i) {
    const std::string& name = columns.Names[i];
    const std::string& param = columns.Params[i];
    if (name == "codprof") q.SetParam(param, v.CodProf);
    else if (name == "namprof") q.SetParam(param, v.NamProf);
    else if (name == "dateabsance" || name == "d_abs2") q.SetParamDate(param, day);
    else if (name == "semestaire") q.SetParam(param, v.Semester);
    else if (name == "annescolaire") q.SetParam(param, v.SchoolYear);
    else if (name == "justifie") q.SetParamBool(param, v.Justifie);
    else if (name == "tmodule") q.SetParam(param, v.TModule);
    else if (name == "cause") q.SetParam(param, v.Cause);
    else if (name == "obs") q.SetParam(param, v.Obs);
    else q.SetParam(param, v.Slots[static_cast<size_t>(std::stoi(name.substr(1)) - 1)]);
  }
}

}  // namespace

// Goes by pieces of the error text, ignoring case. Access reports an unknown column as too few
// parameters, because it takes the name for a parameter.
bool IsMissingObjectError(const std::string& message) {
  const std::string lower = ToLowerAscii(message);
  for (const char* mark : {"no such table", "no such column", "has no column", "cannot find",
                           "could not find", "too few parameters", "unknown field"}) {
    if (Contains(lower, mark)) return true;
  }
  return false;
}

// ---- students ----

long long FindStudentRow(data::TQuery& q, long long ideleve, const std::string& name,
                         TDateTime day) {
  // The name is used only when there is no id. If the day has several rows, the first one returned
  // is taken, in no set order.
  if (ideleve >= 1) {
    q.SetSQL(
        "SELECT id FROM absanceleve WHERE ideleve = :key AND dateabsance >= :d0 AND dateabsance "
        "< :d1");
    q.SetParam(":key", ideleve);
  } else {
    q.SetSQL(
        "SELECT id FROM absanceleve WHERE nameleve = :key AND dateabsance >= :d0 AND dateabsance "
        "< :d1");
    q.SetParam(":key", name);
  }
  BindDay(q, day);
  return FirstInteger(q);
}

long long WriteStudentAbsence(data::TQuery& q, const store::TStagedStudent& v, TDateTime day,
                              long long accessId, TStudentWrite what, bool lookUp) {
  // With no id and lookUp off, the absence goes straight to the insert.
  if (accessId < 1 && lookUp) accessId = FindStudentRow(q, v.IdEleve, v.NameEleve, day);
  if (accessId >= 1) {
    if (UpdateStudent(q, v, accessId, what) > 0) return accessId;
    // The row went away in the meantime; the student may have another row of the day.
    accessId = FindStudentRow(q, v.IdEleve, v.NameEleve, day);
    // Say accessId 40 is gone and the day's row is 52: 52 is updated and returned. With no such
    // row, the insert below runs.
    if (accessId >= 1 && UpdateStudent(q, v, accessId, what) > 0) return accessId;
  }
  return InsertStudent(q, v, day);
}

void DeleteStudentAbsence(data::TQuery& q, long long accessId, long long ideleve,
                          const std::string& name, TDateTime day) {
  // By id one row goes and day is unused; by student, every row of that day goes.
  if (accessId >= 1) {
    q.SetSQL("DELETE FROM absanceleve WHERE id = :p1");
    q.SetParam(":p1", accessId);
  } else if (ideleve >= 1) {
    q.SetSQL(
        "DELETE FROM absanceleve WHERE ideleve = :key AND dateabsance >= :d0 AND dateabsance < "
        ":d1");
    q.SetParam(":key", ideleve);
    BindDay(q, day);
  } else {
    q.SetSQL(
        "DELETE FROM absanceleve WHERE nameleve = :key AND dateabsance >= :d0 AND dateabsance < "
        ":d1");
    q.SetParam(":key", name);
    BindDay(q, day);
  }
  q.ExecSQL();
}

long long WriteJustification(data::TQuery& q, long long accessId, bool justifie,
                             const std::string& obs) {
  // Sessions and counts stay untouched. SyncStudent reads a result of 0 as a row that no longer
  // exists.
  q.SetSQL("UPDATE absanceleve SET justifie = :just, obs = :obs WHERE id = :id");
  q.SetParamBool(":just", justifie);
  q.SetParam(":obs", obs);
  q.SetParam(":id", accessId);
  q.ExecSQL();
  return q.RowsAffected();
}

// ---- teachers ----

long long FindTeacherRow(data::TQuery& q, const TSchoolCatalog& catalog, long long codprof,
                         const std::string& name, TDateTime day, long long except) {
  const std::string key = Key(catalog);
  // The exclusion serves the retry in WriteTeacherAbsence, which must not find the row it just
  // failed to update. TeacherCondition brings its own parentheses, so its OR stays within the day
  // limits.
  q.SetSQL("SELECT " + key + " FROM absancProf WHERE dateabsance >= :d0 AND dateabsance < :d1" +
           (except > 0 ? " AND " + key + " <> :ex" : std::string()) + " AND " +
           TeacherCondition(catalog));
  BindDay(q, day);
  if (except > 0) q.SetParam(":ex", except);
  BindTeacher(q, catalog, codprof, name);
  return FirstInteger(q);
}

long long WriteTeacherAbsence(data::TQuery& q, const TSchoolCatalog& catalog,
                              const store::TStagedTeacher& v, TDateTime day, long long accessId) {
  const TColumnList columns = TeacherColumns(catalog);
  if (accessId < 1) accessId = FindTeacherRow(q, catalog, v.CodProf, v.NamProf, day);
  if (accessId >= 1) {
    // Builds "namprof = :c_namprof, dateabsance = :c_dateabsance" and so on. Teacher and date are
    // included, so an edit can move the row to another day or teacher.
    std::string sets;
    for (size_t i = 0; i < columns.Names.size(); ++i)
      sets += (i ? ", " : "") + columns.Names[i] + " = " + columns.Params[i];
    q.SetSQL("UPDATE absancProf SET " + sets + " WHERE " + Key(catalog) + " = :p_id");
    BindTeacherValues(q, columns, v, day);
    q.SetParam(":p_id", accessId);
    q.ExecSQL();
    if (q.RowsAffected() > 0) return accessId;
    const long long other = FindTeacherRow(q, catalog, v.CodProf, v.NamProf, day, accessId);
    // other is never accessId here, so the retry works on a different row.
    if (other >= 1) return WriteTeacherAbsence(q, catalog, v, day, other);
  }
  std::string names;
  std::string params;
  for (size_t i = 0; i < columns.Names.size(); ++i) {
    names += (i ? ", " : "") + columns.Names[i];
    params += (i ? ", " : "") + columns.Params[i];
  }
  q.SetSQL("INSERT INTO absancProf (" + names + ") VALUES (" + params + ")");
  BindTeacherValues(q, columns, v, day);
  q.ExecSQL();
  return LastIdentity(q);
}

void DeleteTeacherAbsence(data::TQuery& q, const TSchoolCatalog& catalog, long long accessId,
                          long long codprof, const std::string& name, TDateTime day) {
  if (accessId >= 1) {
    q.SetSQL("DELETE FROM absancProf WHERE " + Key(catalog) + " = :p1");
    q.SetParam(":p1", accessId);
  } else {
    q.SetSQL("DELETE FROM absancProf WHERE dateabsance >= :d0 AND dateabsance < :d1 AND " +
             TeacherCondition(catalog));
    BindDay(q, day);
    BindTeacher(q, catalog, codprof, name);
  }
  q.ExecSQL();
}

// ---- supervisors ----

void EnsureSupervisorAbsenceTable(data::TQuery& q, TSchoolDatabase& schoolDb) {
  const auto catalog = schoolDb.Catalog(q);
  static const std::pair<const char*, const char*> kColumns[] = {
      {"travail", "TEXT(150)"}, {"abs_sabah", "BIT"},      {"abs_soir", "BIT"},
      {"cause", "TEXT(255)"},   {"la_date", "DATETIME"}, {"name_mochref", "TEXT(150)"}};
  // A table that has all six columns returns early, with no statement that alters it.
  bool complete = catalog->HasTable("tbl_abs_mochref");
  for (const auto& [column, type] : kColumns)
    complete = complete && catalog->HasColumn("tbl_abs_mochref", column);
  if (complete) return;
  if (!catalog->HasTable("tbl_abs_mochref")) {
    q.SetSQL(
        "CREATE TABLE tbl_abs_mochref ( id AUTOINCREMENT PRIMARY KEY, name_mochref TEXT(150), "
        "abs_sabah BIT, abs_soir BIT, cause TEXT(255), la_date DATETIME, travail TEXT(150))");
    q.TryExecSQL();
  }
  // Sent for all six columns, present or not, even after a fresh CREATE. The outcome is not
  // checked, as a column that already exists makes its statement fail.
  for (const auto& [column, type] : kColumns) {
    q.SetSQL(std::string("ALTER TABLE tbl_abs_mochref ADD COLUMN ") + column + " " + type);
    q.TryExecSQL();
  }
  // The catalog read above predates these changes, so later callers must load a new one.
  schoolDb.ForgetCatalog();
}

long long FindSupervisorRow(data::TQuery& q, const std::string& name, TDateTime day) {
  q.SetSQL(
      "SELECT id FROM tbl_abs_mochref WHERE la_date >= :d0 AND la_date < :d1 AND name_mochref = "
      ":p_name");
  BindDay(q, day);
  q.SetParam(":p_name", name);
  return FirstInteger(q);
}

long long WriteSupervisorAbsence(data::TQuery& q, const store::TStagedSupervisor& v, TDateTime day,
                                 long long accessId) {
  // Both statements use :p1 to :p6 for the same values, so one binding serves them; :p7 exists
  // only in the UPDATE and is bound apart.
  const auto bind = [&] {
    q.SetParam(":p1", v.NameMochref);
    q.SetParamBool(":p2", v.AbsSabah);
    q.SetParamBool(":p3", v.AbsSoir);
    q.SetParam(":p4", v.Cause);
    q.SetParamDate(":p5", day);
    q.SetParam(":p6", v.Travail);
  };
  if (accessId < 1) accessId = FindSupervisorRow(q, v.NameMochref, day);
  if (accessId >= 1) {
    q.SetSQL(
        "UPDATE tbl_abs_mochref SET name_mochref = :p1, abs_sabah = :p2, abs_soir = :p3, cause = "
        ":p4, la_date = :p5, travail = :p6 WHERE id = :p7");
    bind();
    q.SetParam(":p7", accessId);
    q.ExecSQL();
    if (q.RowsAffected() > 0) return accessId;
    const long long other = FindSupervisorRow(q, v.NameMochref, day);
    // FindSupervisorRow has no exclusion, so this comparison keeps the retry from going back to
    // the same id.
    if (other >= 1 && other != accessId) return WriteSupervisorAbsence(q, v, day, other);
  }
  q.SetSQL(
      "INSERT INTO tbl_abs_mochref (name_mochref, abs_sabah, abs_soir, cause, la_date, travail) "
      "VALUES (:p1, :p2, :p3, :p4, :p5, :p6)");
  bind();
  q.ExecSQL();
  return LastIdentity(q);
}

void DeleteSupervisorAbsence(data::TQuery& q, long long accessId, const std::string& name,
                             TDateTime day) {
  if (accessId >= 1) {
    q.SetSQL("DELETE FROM tbl_abs_mochref WHERE id = :p1");
    q.SetParam(":p1", accessId);
  } else {
    // Without an id, all rows of that name and day are removed; how many is not reported.
    q.SetSQL(
        "DELETE FROM tbl_abs_mochref WHERE la_date >= :d0 AND la_date < :d1 AND name_mochref = "
        ":p_name");
    BindDay(q, day);
    q.SetParam(":p_name", name);
  }
  q.ExecSQL();
}

}  // namespace varenda::school
