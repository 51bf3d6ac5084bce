#pragma once
// Readers of the school database that several areas share: the school profile, the teacher
// table probe, a scalar count and the day counter.

#include <string>
#include <vector>

#include "common/datetime.h"
#include "common/json.h"

namespace varenda::data {
class TQuery;
}

namespace varenda::school {

// The teacher table names in the order every route tries them.
const std::vector<std::string>&
TeacherTableNames();  // "[جدول الأساتذة]", "[الأساتذة]", "[أساتذة المادة]", "أساتذة"

// The profile object from table ecole (defaults when the table is empty). Throws TDbError when
// the second statement fails too. The query is closed afterwards.
Json ReadSchoolProfile(data::TQuery& query);

// Row count of the first teacher table that answers; 0 when none does.
int CountTeachers(data::TQuery& query);

// Integer in the first column of the first row; 0 on any error. The query is closed afterwards.
long long ScalarCount(data::TQuery& query, const std::string& sql);

// Rows of the table whose dateabsance (date part) lies in [from, to); 0 on any error.
int CountDays(data::TQuery& query, const std::string& table, TDateTime from, TDateTime to);

}  // namespace varenda::school
