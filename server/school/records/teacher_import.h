#pragma once
// Merging a staff export of the ministry's platform into the teacher table, and the value rules
// the teacher statements share (dates, name keys).

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

#include "common/datetime.h"
#include "common/json.h"

namespace varenda::data {
class TQuery;
}

namespace varenda::school {

// Comparison key of a person's name: blanks and controls dropped, the alef forms, ta marbuta
// and alef maqsura folded into their plain letters.
std::string NameKey(std::string_view text);

// Runs of spaces reduced to one, ends trimmed.
std::string CollapseSpaces(std::string_view text);

// The first count characters (not bytes) of the text.
std::string CutChars(std::string_view text, size_t count);

// The platform export file: in the server's folder, then (on Windows) the platform tool's own
// folder, then the current folder. Nothing when none exists.
std::optional<std::filesystem::path> FindTeachersDataFile(const std::filesystem::path& dataDir);

class TSchoolCatalog;

// What an element of the export that is not an object is reported as.
inline constexpr const char* kNotATeacher = "عنصر غير صالح: ليس بيانات أستاذ";

// Merges the teacher objects into the teacher table: matches by employee code, then by name,
// then by family name and subject; inserts the others. Statement failures, and elements that
// are not objects, are reported per element and do not stop the merge. Answers the counters
// and details object (without success/message).
Json MergeTeachers(data::TQuery& query, const TSchoolCatalog& catalog, const Json& teachers);

}  // namespace varenda::school
