#pragma once
// The transfers between schools the ministry platform accepted, with the class of this school
// each transferred student is in (guessed, or set by the office), and the dashboard's last
// comparison of the platform's student list with the school database, kept so that it survives a
// reload of the page.
//
// Routes:
//   GET  /api/transfers                        open: the transfers document, classes guessed again
//   POST /api/transfers/sync                   any login: imports the platform lists of the body
//   POST /api/transfers/load-local             any login: imports the newest transfers file that
//                                              the browser extension saved in the download folders
//   POST /api/transfers/update-class           director: sets a transfer's class by hand
//   GET  /api/students/comparison-cache        director: the kept comparison, or {"status":"none"}
//   POST /api/students/comparison-cache        director: keeps the body as the comparison
//   POST /api/students/comparison-cache/clear  director: forgets it
//
// Both documents live in the data folder. All transfer routes share one lock around reading,
// changing and writing transfers_data.json, so a hand-set class is never lost to a concurrent
// guess or import.

#include <filesystem>
#include <functional>

#include "platform/download_folders.h"

namespace varenda {
class TClock;
}

namespace varenda::http {
class TRouteTable;
}

namespace varenda::school {

class TSchoolDatabase;

inline constexpr const char* kComparisonFileName = "last_comparison.json";

// The folder that also gets a copy of the comparison: "D:\Varenda\CoreServer" on Windows, where
// the office's other tools look for it; none elsewhere.
std::filesystem::path DefaultComparisonCopyDir();

struct TTransferServices {
  // Folder of the server's own documents (transfers_data.json, last_comparison.json).
  std::filesystem::path DataDir;
  // Folder of the executable: its "الرقمنة" folder is one of the download folders searched.
  std::filesystem::path ExeDir;
  TSchoolDatabase& SchoolDb;
  // The time of an import.
  const TClock& Clock;
  // Where the system says downloads go; the system's answer when not set (tests set their own).
  std::function<platform::TDownloadPlaces()> Places;
  // Gets a second copy of the comparison when it exists and is not the data folder; empty: none.
  std::filesystem::path ComparisonCopyDir = DefaultComparisonCopyDir();
};

void AddTransferRoutes(http::TRouteTable& table, const TTransferServices& services);

}  // namespace varenda::school
