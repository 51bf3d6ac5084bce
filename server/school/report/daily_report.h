#pragma once
// The daily report: the day's numbered report texts and the picture of the day's attendance,
// assembled from the school database. Every part is read on its own; a part that cannot be read
// keeps its empty or zero value, so the report always comes out.

#include <filesystem>
#include <optional>
#include <string>

#include "common/json.h"

namespace varenda {
class TClock;
}
namespace varenda::data {
class TQuery;
}
namespace varenda::store {
class TAbsenceStaging;
}

namespace varenda::school {

class TSchoolDatabase;

struct TReportSources {
  TSchoolDatabase& SchoolDb;
  store::TAbsenceStaging& Staging;
  const TClock& Clock;
  // Folder of supervisors_data.json, the supervisors' list the director keeps.
  std::filesystem::path DataDir;
};

// What the report is asked for: a day ("yyyy-mm-dd"; empty for none) or a report number (0 for
// none). A number alone finds its stored report; otherwise the report is the day's (today when
// the day is missing or not a date).
struct TReportQuery {
  std::string Date;
  long long Numero = 0;
};

Json AssembleDailyReport(data::TQuery& q, const TReportSources& sources, const TReportQuery& query);

}  // namespace varenda::school
