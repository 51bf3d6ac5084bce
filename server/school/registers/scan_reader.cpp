/*
 * Loads the enrolled students into plain records that the name scans can compare without touching
 * the database. The caller chooses the sort order, which decides the order of the flagged students
 * and of the names in their remarks. Null columns and unreadable dates become empty text, which
 * the scans treat as unknown.
 */
#include "school/registers/scan_reader.h"

#include "common/text.h"
#include "data/database.h"
#include "school/db/school_catalog.h"

namespace varenda::school {
namespace {

const char* OrderBy(TScanOrder order) {
  switch (order) {
    case TScanOrder::Twins: return "[اللقب], [date de naissance], [peur], [classe], [الاسم]";
    case TScanOrder::Names: return "[اللقب], [الاسم], [classe], [date de naissance]";
    case TScanOrder::FuzzyNames: return "[الاسم], [اللقب], [classe], [date de naissance]";
  }
  return "";
}

std::string Text(data::TQuery& q, int column) {
  data::TField& field = q.Fields(column);
  return field.IsNull() ? std::string() : Trim(field.AsString());
}

// A date that is null, not above zero or fails to convert gives empty text, so a single bad value
// does not end the whole reading. For the twin scan such a student has no birth date and is left
// out.
std::string Day(data::TQuery& q, int column) {
  data::TField& field = q.Fields(column);
  if (field.IsNull()) return {};
  try {
    const TDateTime day = field.AsDateTime();
    return day.Value > 0 ? FormatDate(day) : std::string();
  } catch (const data::TDbError&) {
    return {};
  }
}

}  // namespace

std::vector<TScanStudent> ReadScanStudents(data::TQuery& query, TScanOrder order) {
  query.Close();
  // Columns are read by position, and their order is also that of the TScanStudent fields filled
  // below. Inserting or moving a column means changing the indexes and the struct together.
  query.SetSQL(std::string("SELECT [الاسم], [اللقب], [classe], [date de naissance], [redoublant], "
                           "[habitation], [sex], [lieu de naissance], [peur], [meur] FROM tbleleve "
                           "WHERE ") +
               kEnrolledCondition + " ORDER BY " + OrderBy(order));
  query.Open();
  std::vector<TScanStudent> students;
  students.reserve(128);
  for (; !query.Eof(); query.Next()) {
    students.push_back({Text(query, 0), Text(query, 1), Text(query, 2), Day(query, 3),
                        Text(query, 4), Text(query, 5), Text(query, 6), Text(query, 7),
                        Text(query, 8), Text(query, 9)});
  }
  query.Close();
  return students;
}

}  // namespace varenda::school
