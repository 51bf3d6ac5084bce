#pragma once
// How an absence reaches the school database: the rows of absanceleve, absancProf and
// tbl_abs_mochref written, found and removed. The routes and the replay of staged records both
// write through here, so a replayed absence lands exactly as a direct one does.
//
// Every function runs on the query it is given and throws data::TDbError when the school
// database refuses. An update that changes no row (the row was deleted in the office program)
// is not a write: the row is looked for by its key (who and which day), and made when there is
// none.

#include <array>
#include <string>

#include "common/datetime.h"

namespace varenda::data {
class TQuery;
}
namespace varenda::store {
struct TStagedStudent;
struct TStagedTeacher;
struct TStagedSupervisor;
}  // namespace varenda::store

namespace varenda::school {

class TSchoolCatalog;
class TSchoolDatabase;

// ---- students (absanceleve) ----

// The id of the student's absence row of the day (by student id when it is 1 or more, else by
// name); 0 when there is none.
long long FindStudentRow(data::TQuery& q, long long ideleve, const std::string& name,
                         TDateTime day);

enum class TStudentWrite {
  Full,          // sessions, hours, days, justifie and obs
  SessionsOnly,  // sessions, hours and days; justifie and obs stay as they are
};

// Updates the row accessId, or, with accessId below 1, the student's row of the day found by
// key when lookUp says to look, else makes a new row. Returns the row's id.
long long WriteStudentAbsence(data::TQuery& q, const store::TStagedStudent& v, TDateTime day,
                              long long accessId, TStudentWrite what, bool lookUp);

// Removes the row accessId, or, with accessId below 1, the student's rows of the day.
void DeleteStudentAbsence(data::TQuery& q, long long accessId, long long ideleve,
                          const std::string& name, TDateTime day);

// Sets justifie and obs of the row; the number of rows changed (0: no such absence).
long long WriteJustification(data::TQuery& q, long long accessId, bool justifie,
                             const std::string& obs);

// ---- teachers (absancProf) ----

// The key of the teacher's absence of the day (by teacher id when it is above 0, or by the name
// when it is not empty), other than `except`; 0 when there is none.
long long FindTeacherRow(data::TQuery& q, const TSchoolCatalog& catalog, long long codprof,
                         const std::string& name, TDateTime day, long long except = 0);

// Updates the row accessId, or the teacher's row of the day found by key, else makes one. Only
// the columns the table has are written. Returns the row's key.
long long WriteTeacherAbsence(data::TQuery& q, const TSchoolCatalog& catalog,
                              const store::TStagedTeacher& v, TDateTime day, long long accessId);

void DeleteTeacherAbsence(data::TQuery& q, const TSchoolCatalog& catalog, long long accessId,
                          long long codprof, const std::string& name, TDateTime day);

// ---- supervisors (tbl_abs_mochref) ----

// Makes tbl_abs_mochref, or adds its missing columns, when the catalog says it lacks them: once
// per database, and again after the catalog was forgotten for a missing table or column.
void EnsureSupervisorAbsenceTable(data::TQuery& q, TSchoolDatabase& schoolDb);

long long FindSupervisorRow(data::TQuery& q, const std::string& name, TDateTime day);
long long WriteSupervisorAbsence(data::TQuery& q, const store::TStagedSupervisor& v, TDateTime day,
                                 long long accessId);
void DeleteSupervisorAbsence(data::TQuery& q, long long accessId, const std::string& name,
                             TDateTime day);

// True for an engine's complaint about a table or column that is not there; the catalog is then
// worked out again.
bool IsMissingObjectError(const std::string& message);

}  // namespace varenda::school
