#pragma once
// Reads the enrolled students the twin and similar-name scans compare, in the order each scan
// walks them.

#include <vector>

#include "school/registers/name_scans.h"

namespace varenda::data {
class TQuery;
}

namespace varenda::school {

enum class TScanOrder {
  Twins,       // family name, birth date, father, class, first name
  Names,       // family name, first name, class, birth date
  FuzzyNames,  // first name, family name, class, birth date
};

// Throws data::TDbError when the statement fails. The query is closed after.
std::vector<TScanStudent> ReadScanStudents(data::TQuery& query, TScanOrder order);

}  // namespace varenda::school
