#pragma once
// A written absence as the audit log shows it before and after an edit or a delete.

#include <string>
#include <string_view>

#include "common/json.h"

namespace varenda::data {
class TQuery;
}

namespace varenda::school {

// Every column of the row of table whose keyColumn is id, as text (null as null); an empty object
// when there is no such row or it cannot be read. table and keyColumn are the program's own
// names, never a request's.
Json AbsenceRowOf(data::TQuery& q, std::string_view table, std::string_view keyColumn,
                  long long id);

}  // namespace varenda::school
