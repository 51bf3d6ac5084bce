#pragma once
// The ministry platform's exports: reading the student list the office downloaded, and keeping
// one the dashboard fetched itself where the next reading finds it.

#include <filesystem>
#include <functional>
#include <vector>

#include "platform/download_folders.h"

namespace varenda::http {
class TRouteTable;
}
namespace varenda::store {
class TDataStorage;
}

namespace varenda::school {

class TSchoolDatabase;

struct TImportServices {
  std::filesystem::path ExeDir;
  // Where the system says downloads go; the system's answer when not set (tests set their own).
  std::function<platform::TDownloadPlaces()> Places;
  std::function<std::filesystem::path()> DownloadsFolder;
  // Where the server keeps its own files.
  std::filesystem::path DataDir;
  TSchoolDatabase* SchoolDb = nullptr;
  store::TDataStorage* Storage = nullptr;
};

// The folders the platform's exports are looked for in.
std::vector<std::filesystem::path> ImportFolders(const TImportServices& services);

void AddImportRoutes(http::TRouteTable& table, const TImportServices& services);

// The parts of the area, each adding its own rows.
void AddParentRoutes(http::TRouteTable& table, const TImportServices& services);
void AddRepeaterRoutes(http::TRouteTable& table, const TImportServices& services);

}  // namespace varenda::school
