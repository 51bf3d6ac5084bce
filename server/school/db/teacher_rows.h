#pragma once
// The one writer of the teacher table's rows: the director's edits and the platform import both
// go through it, so both write the table the catalog found and number new rows the same way.

#include <string>
#include <vector>

#include "school/db/record_fields.h"

namespace varenda::data {
class TQuery;
}

namespace varenda::school {

class TSchoolCatalog;

// A column of the teacher table and its value (TBinding::Name holds the column name).
using TColumnValue = TBinding;

class TTeacherRows {
 public:
  TTeacherRows(data::TQuery& query, const TSchoolCatalog& catalog);

  // Adds a row numbered one above the largest number in the table, with the values given, and
  // its row in tbl_prof_annex where the school has that table. Numbers are handed out under one
  // lock for the whole process, so two saves at once never share one. Returns the number.
  // Throws TDbError when the row cannot be added.
  long long Insert(const std::vector<TColumnValue>& values);

  // Sets the columns of the row with that number. Throws TDbError when the statement fails.
  void Update(long long number, const std::vector<TColumnValue>& values);

 private:
  data::TQuery& FQuery;
  const TSchoolCatalog& FCatalog;
};

}  // namespace varenda::school
