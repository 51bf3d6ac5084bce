#pragma once
// The platform's repeaters list compared with the repeater flag of tbleleve, and the platform's
// national identification numbers written into the students they belong to.

#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "common/json.h"

namespace varenda::data {
class TConnection;
}

namespace varenda::school {

inline constexpr const char* kRepeaterYes = "نعم";
inline constexpr const char* kRepeaterNo = "لا";

// The repeaters export found in the folders, in their order: in each, the newest regular file
// named "*repeaters*.csv" (letter case ignored, at most 64 MiB) that reads as text.
struct TRepeatersFile {
  std::string FileName;
  std::string Content;
};
std::optional<TRepeatersFile> FindRepeatersFile(const std::vector<std::filesystem::path>& folders);

// The preview object: every platform item with what would change, and the students flagged in
// the school database that the platform does not list. Reads tbleleve once; throws
// data::TDbError.
Json PreviewRepeaters(data::TConnection& connection, const Json& items);

struct TRepeatersChoice {
  bool ResetOthers = false;
  std::vector<std::string> Matricules;
  std::vector<long long> Ideleves;
};
// Writes the choice in one transaction and answers the rows it flagged; throws data::TDbError
// with nothing changed.
long long ApplyRepeaters(data::TConnection& connection, const TRepeatersChoice& choice);

// Writes the platform's national numbers into the matching students, in one transaction; never a
// number another student already holds. The answer object of the route; throws data::TDbError
// with nothing written.
Json ImportNationalIds(data::TConnection& connection, const Json& items);

}  // namespace varenda::school
