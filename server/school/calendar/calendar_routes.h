#pragma once
// Two documents the dashboard owns and the server only keeps: the custom groups of students
// (sectors_data.json, read from the older custom_groups_data.json until the first save) and
// the calendar of important dates (important_dates.json), which can also be fetched from the
// maker's sites. The reading routes need a login but not the school database, so they work
// while it is closed.

#include <filesystem>
#include <string>

namespace varenda::config {
class TServerConfig;
}
namespace varenda::http {
class TRouteTable;
}

namespace varenda::school {

struct TCalendarServices {
  // Where the two documents are kept.
  std::filesystem::path DataDir;
  const config::TServerConfig& Config;
  // Authorities to trust for the calendar fetch instead of the system's; tests set their own.
  std::string CaFile;
};

void AddCalendarRoutes(http::TRouteTable& table, const TCalendarServices& services);

}  // namespace varenda::school
