#pragma once
// The platform's parents export (one record per student: father, mother, address, phone)
// matched against the school's students and written into their parent columns.

#include "common/json.h"

namespace varenda::data {
class TConnection;
}

namespace varenda::school {

// Matches every record and writes the changed students in one transaction of the connection.
// The answer object of the route (counts, the not-found and mismatch lists, and the national
// numbers that were not copied because another student holds them). Throws data::TDbError
// with nothing written when a statement fails.
Json ImportParents(data::TConnection& connection, const Json& records);

}  // namespace varenda::school
