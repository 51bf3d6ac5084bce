#pragma once
// Spreadsheet exports of the dashboard's lists. A list is exported by asking its own route with
// "format=xlsx": the route runs as for its page (same gate, same filtering by role and classes),
// and its JSON answer is then turned into an .xlsx file sent in its place.
//
// Thread safety: const after construction; Convert runs on many request threads at once.

#include <filesystem>
#include <functional>
#include <string>

#include "common/clock.h"
#include "http/http_types.h"

namespace varenda::exports {

// Whether the request asks for its list as a spreadsheet.
bool WantsSpreadsheet(const http::TRequest& request);

class TListExporter {
 public:
  // schoolName gives the name the heading carries (empty when unknown); files are written in
  // tempDir and removed once sent.
  TListExporter(const TClock& clock, std::function<std::string()> schoolName,
                std::filesystem::path tempDir);

  // Whether the list at path has an export.
  bool Exports(const std::string& path) const;

  // Replaces the list's JSON answer by its spreadsheet. Any other answer (an error, a refusal) is
  // left as it is. Throws std::runtime_error when the file cannot be made.
  void Convert(const http::TRequest& request, http::TResponse& response) const;

 private:
  const TClock& FClock;
  const std::function<std::string()> FSchoolName;
  const std::filesystem::path FTempDir;
};

}  // namespace varenda::exports
