#pragma once
// Readers of the school database that several areas share: the school profile, the teacher
// count, a scalar count and the day counter.

#include <string>
#include <vector>

#include "common/datetime.h"
#include "common/json.h"

namespace varenda::data {
class TQuery;
}

namespace varenda::school {

class TSchoolCatalog;

// The profile object from table ecole (defaults when the table is empty). Throws TDbError when
// the table cannot be read. The query is closed afterwards.
Json ReadSchoolProfile(data::TQuery& query, const TSchoolCatalog& catalog);

// Row count of the teacher table; 0 when the school has none.
int CountTeachers(data::TQuery& query, const TSchoolCatalog& catalog);

// Integer in the first column of the first row; 0 on any error. The query is closed afterwards.
long long ScalarCount(data::TQuery& query, const std::string& sql);

// Rows of the table whose dateabsance (date part) lies in [from, to); 0 on any error.
int CountDays(data::TQuery& query, const std::string& table, TDateTime from, TDateTime to);

}  // namespace varenda::school
