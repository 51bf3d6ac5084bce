/*
 * Builds the INSERT and UPDATE statements for the teacher table from a list of column values. The
 * table and its number column come from the catalog and the given column names go into the SQL
 * text in brackets, while the values are bound as :v0, :v1 and so on. Both methods work on the
 * caller's query and close it first, so a result still open on it is lost.
 */
#include "school/db/teacher_rows.h"

#include <mutex>

#include "data/database.h"
#include "school/db/school_catalog.h"

namespace varenda::school {
namespace {

std::mutex& NumberLock() {
  static std::mutex lock;
  return lock;
}

std::string ParamName(size_t index) { return ":v" + std::to_string(index); }

// The values as parameters :v0, :v1, ... in their order.
std::vector<TBinding> Parameters(const std::vector<TColumnValue>& values) {
  std::vector<TBinding> parameters;
  for (size_t i = 0; i < values.size(); ++i)
    parameters.push_back({ParamName(i), values[i].Value});
  return parameters;
}

}  // namespace

TTeacherRows::TTeacherRows(data::TQuery& query, const TSchoolCatalog& catalog)
    : FQuery(query), FCatalog(catalog) {}

long long TTeacherRows::Insert(const std::vector<TColumnValue>& values) {
  const std::string table = FCatalog.TeacherTable();
  const std::string id = FCatalog.TeacherIdColumn();
  std::string columns = id;
  std::string params = ":num";
  for (size_t i = 0; i < values.size(); ++i) {
    columns += ", [" + values[i].Name + "]";
    params += ", " + ParamName(i);
  }
  // Held from reading the maximum until the row is in: two threads that both read 41 would
  // otherwise both insert 42.
  std::lock_guard lock(NumberLock());
  FQuery.Close();
  FQuery.SetSQL("SELECT MAX(" + id + ") FROM " + table);
  FQuery.Open();
  // MAX over an empty table still returns one row, holding NULL, so the IsNull test is what starts
  // the numbering at 1.
  const long long number =
      (FQuery.Eof() || FQuery.Fields(0).IsNull()) ? 1 : FQuery.Fields(0).AsInteger() + 1;
  FQuery.Close();
  FQuery.SetSQL("INSERT INTO " + table + " (" + columns + ") VALUES (" + params + ")");
  FQuery.SetParam(":num", number);
  BindAll(FQuery, Parameters(values));
  FQuery.ExecSQL();
  if (FCatalog.HasTable("tbl_prof_annex")) {
    FQuery.SetSQL("INSERT INTO tbl_prof_annex (id_prof) VALUES (:num)");
    FQuery.SetParam(":num", number);
    FQuery.TryExecSQL();
  }
  return number;
}

void TTeacherRows::Update(long long number, const std::vector<TColumnValue>& values) {
  std::string assignments;
  for (size_t i = 0; i < values.size(); ++i) {
    if (i > 0) assignments += ", ";
    assignments += "[" + values[i].Name + "] = " + ParamName(i);
  }
  FQuery.Close();
  FQuery.SetSQL("UPDATE " + FCatalog.TeacherTable() + " SET " + assignments + " WHERE " +
                FCatalog.TeacherIdColumn() + " = :num");
  BindAll(FQuery, Parameters(values));
  FQuery.SetParam(":num", number);
  FQuery.ExecSQL();
}

}  // namespace varenda::school
