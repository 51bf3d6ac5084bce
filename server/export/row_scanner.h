#pragma once
// Reads the rows of a list's JSON answer, keeping only the members a spreadsheet needs. A whole
// school's list is megabytes of JSON with forty members a student; building the full document
// would cost more than writing the file, so the text is walked once and the other members are
// skipped where they stand.

#include <string>
#include <string_view>
#include <vector>

namespace varenda::exports {

struct TValue {
  enum class TType { Absent, Null, Bool, Number, String, Array, Object };
  TType Type = TType::Absent;
  // String: the decoded text; Number: as written; Bool: "true" or "false"; Array: its scalar
  // items' texts joined with "، ".
  std::string Text;
};

// rows[i][k] is member keys[k] of the i-th row.
using TRows = std::vector<std::vector<TValue>>;

// The rows of answer: the answer itself when rowsMember is empty, else that member of the
// answer's top-level object. Throws std::runtime_error when the text is not JSON, nests deeper
// than maxDepth, or holds no array where the rows should be.
TRows ScanRows(std::string_view answer, std::string_view rowsMember,
               const std::vector<std::string_view>& keys, int maxDepth = 64);

}  // namespace varenda::exports
