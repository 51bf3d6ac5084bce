#pragma once
// The student record the dashboard shows for one tbleleve row, read tolerantly: each key has a
// list of column names that different versions of the school-management program use.
//
// Build a TStudentColumns once per result set (it resolves every candidate name against the
// row set's columns) and call Build for each row; Build does no name look-ups.

#include <array>
#include <vector>

#include "common/json.h"
#include "common/json_writer.h"

namespace varenda::data {
class TQuery;
}

namespace varenda::school {

class TStudentColumns {
 public:
  // The query must be open; only its column names are read.
  explicit TStudentColumns(data::TQuery& query);

  // A new record for the current row of the same result set.
  Json Build(data::TQuery& query) const;
  // The same record's members written straight into an open object of an answer's text, for
  // lists too long to build record by record.
  void WriteMembers(data::TQuery& query, TJsonTextWriter& writer) const;

  enum class TKind { Text, Number, Date };
  struct TKey {
    const char* Name;
    TKind Kind;
    std::vector<int> Columns;  // existing candidate columns, in candidate order
    TJsonName WrittenName;
  };

 private:
  std::vector<TKey> FKeys;
};

// One-off form for callers that build a single record.
Json BuildStudentRecord(data::TQuery& query);

}  // namespace varenda::school
