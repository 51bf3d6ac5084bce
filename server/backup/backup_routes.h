#pragma once
// The director's backup routes: the list (with the age of the last good backup, for the home
// page's warning), a backup now, the download of an archive, the restore of one, and the daily
// backup's settings.

namespace varenda::config {
class TServerConfig;
}
namespace varenda::http {
class TRouteTable;
}

namespace varenda::backup {

class TBackupService;

struct TBackupRouteDeps {
  TBackupService& Service;
  config::TServerConfig& Config;
};

void AddBackupRoutes(http::TRouteTable& table, TBackupRouteDeps deps);

// Past this age the last good backup is reported as too old.
inline constexpr double kStaleBackupDays = 2.0;

}  // namespace varenda::backup
