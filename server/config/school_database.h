#pragma once
// Where the school database lives and how it is opened: the file name candidates, the
// connection string candidates in the order they are tried, the cached choice, and the folder
// test used at start-up and by the settings route.

#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "data/database.h"

namespace varenda::config {

class TServerConfig;

// First of "DB3.rar", "db3.rar" present in the folder, else the folder joined with "DB3.rar".
std::string FindDbPath(const std::string& folder);
std::string GetDbPath(const TServerConfig& config);

// The connection candidates for a file path, in the order they are tried: the native SQLite
// form first (it answers at once, yes or no, from the file header), then the four Access
// provider templates.
std::vector<std::string> BuildConnStrings(const std::string& filePath);
// The four Access templates alone, filled with the path.
std::vector<std::string> BuildAccessConnStrings(const std::string& filePath);

// The cached working string; probes the candidates when none is cached. With no working
// candidate it answers the first Access template uncached, so the next call probes again and
// the failure surfaces when the caller opens it. Never throws.
std::string GetConnectionString(TServerConfig& config);

// Throws TDbError with "Directory not found: ", "Database file not found in: " or
// "Connection failed: " followed by the folder or the last failure.
void TestConnection(const std::string& folder);
bool ValidateDbPath(const std::string& folder, std::string& error);

// A new connection with the configured string; throws TDbError when it cannot be opened.
std::unique_ptr<data::TConnection> OpenSchoolConnection(TServerConfig& config);

}  // namespace varenda::config
