/*
 * Probes a database by opening a one-row select on each table name it knows, and keeps the column
 * names of those that answer. Resolve builds the whole catalog through one query, and the lookups
 * afterwards read only the maps. Table and column names are lower-cased both when stored and when
 * looked up, so the two sides must keep using the same folding.
 */
#include "school/db/school_catalog.h"

#include <optional>
#include <vector>

#include "common/text.h"
#include "data/database.h"

namespace varenda::school {
namespace {

// The column names of a table in their order, or nothing when the table does not answer.
std::optional<std::vector<std::string>> ColumnsOf(data::TQuery& query, const std::string& table) {
  // Closed before and after each probe, so the same query can go on to the next table whether or
  // not this one answered.
  query.Close();
  query.SetSQL("SELECT TOP 1 * FROM [" + table + "]");
  if (!query.TryOpen()) {
    query.Close();
    return std::nullopt;
  }
  std::vector<std::string> names = query.FieldNames();
  query.Close();
  return names;
}

std::set<std::string> LowerSet(const std::vector<std::string>& names) {
  std::set<std::string> set;
  for (const std::string& name : names)
    set.insert(ToLowerAscii(name));
  return set;
}

std::string IdColumnOf(const std::vector<std::string>& names) {
  // The preferred names form the outer loop, so preference beats column order: columns id_prof,
  // رقم give رقم. The name is returned as the table spells it.
  for (const char* preferred : {"الرقم", "رقم", "id_prof"}) {
    for (const std::string& name : names) {
      if (SameText(name, preferred))
        return name;
    }
  }
  return names.empty() ? "الرقم" : names.front();
}

}  // namespace

const std::set<std::string>& TSchoolCatalog::OptionalTables() {
  static const std::set<std::string> tables = {
      "ecole",           "tbl_prof_annex", "absanceleve",     "absancProf",
      "tbl_abs_mochref", "tbl_travail",    "tbl_raport_jour", "tbl_daily_report_notes"};
  return tables;
}

TSchoolCatalog TSchoolCatalog::Resolve(data::TQuery& query) {
  TSchoolCatalog catalog;
  // The first name that answers wins. If none does, the member defaults stay and FHasTeacherTable
  // remains false.
  for (const char* name : kTeacherTableNames) {
    const auto columns = ColumnsOf(query, name);
    if (!columns)
      continue;
    catalog.FTeacherTable = name;
    catalog.FHasTeacherTable = true;
    catalog.FColumns[ToLowerAscii(name)] = LowerSet(*columns);
    catalog.FTeacherId = IdColumnOf(*columns);
    break;
  }
  for (const std::string& table : OptionalTables()) {
    if (const auto columns = ColumnsOf(query, table)) {
      catalog.FColumns[ToLowerAscii(table)] = LowerSet(*columns);
      // Kept apart from FColumns because a sorted set loses the table's column order.
      catalog.FFirstColumns[ToLowerAscii(table)] = columns->empty() ? "" : columns->front();
    }
  }
  return catalog;
}

std::string TSchoolCatalog::FirstColumn(std::string_view table) const {
  const auto it = FFirstColumns.find(ToLowerAscii(table));
  return it == FFirstColumns.end() ? std::string() : it->second;
}

bool TSchoolCatalog::HasTable(std::string_view table) const {
  return FColumns.count(ToLowerAscii(table)) > 0;
}

bool TSchoolCatalog::HasColumn(std::string_view table, std::string_view column) const {
  const auto it = FColumns.find(ToLowerAscii(table));
  return it != FColumns.end() && it->second.count(ToLowerAscii(column)) > 0;
}

}  // namespace varenda::school
