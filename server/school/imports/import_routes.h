#pragma once
// The ministry platform's exports: reading the student list the office downloaded, and keeping
// one the dashboard fetched itself where the next reading finds it.

#include <filesystem>
#include <functional>

#include "platform/download_folders.h"

namespace varenda::http {
class TRouteTable;
}

namespace varenda::school {

struct TImportServices {
  std::filesystem::path ExeDir;
  // Where the system says downloads go; the system's answer when not set (tests set their own).
  std::function<platform::TDownloadPlaces()> Places;
  std::function<std::filesystem::path()> DownloadsFolder;
};

void AddImportRoutes(http::TRouteTable& table, const TImportServices& services);

}  // namespace varenda::school
