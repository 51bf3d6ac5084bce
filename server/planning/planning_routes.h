#pragma once
// The timetable pages' two record keepers: teacher compensation sessions (a JSON file in the
// data folder) and the practical-work rooms of each class (the local store). Both need a login:
// the dashboard sends its token on every call, and the remote tunnel would otherwise expose
// them to anyone.

#include <filesystem>

namespace varenda {
class TClock;
}
namespace varenda::store {
class TDataStorage;
}
namespace varenda::http {
class TRouteTable;
}

namespace varenda::planning {

struct TPlanningServices {
  store::TDataStorage& Storage;
  const TClock& Clock;
  // Where compensations_data.json is kept.
  std::filesystem::path DataDir;
};

void AddPlanningRoutes(http::TRouteTable& table, const TPlanningServices& services);

}  // namespace varenda::planning
