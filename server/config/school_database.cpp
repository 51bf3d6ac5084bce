/*
 * Finds the school database file and a connection string that opens it. The folder gives a path,
 * the path gives a list of candidate strings, and TryOpen tries them in order until one works.
 * GetConnectionString keeps the winner in the server configuration, while TestConnection runs the
 * same probe for a given folder and leaves that cache alone.
 */
#include "config/school_database.h"

#include "common/files.h"
#include "data/connection_string.h"
#include "config/server_config.h"

namespace varenda::config {
namespace {

// The order matters: the first string that opens wins, and the first entry is also the fallback of
// GetConnectionString.
constexpr const char* kAccessTemplates[] = {
    "Provider=Microsoft.Jet.OLEDB.4.0;Data Source=%s;Persist Security Info=False;",
    "Provider=Microsoft.ACE.OLEDB.16.0;Data Source=%s;Persist Security Info=False;",
    "Provider=Microsoft.ACE.OLEDB.12.0;Data Source=%s;Persist Security Info=False;",
    "Driver={Microsoft Access Driver (*.mdb, *.accdb)};DBQ=%s;",
};

std::string Fill(const char* pattern, const std::string& path) {
  std::string text = pattern;
  // Each template must contain %s, because replace throws when find answers npos.
  text.replace(text.find("%s"), 2, path);
  return text;
}

bool TryOpen(const std::string& connectionString, std::string& error) {
  try {
    // The connection is dropped at once; only whether it opens counts.
    data::OpenConnection(connectionString);
    return true;
  } catch (const std::exception& e) {
    error = e.what();
    return false;
  }
}

}  // namespace

std::string FindDbPath(const std::string& folder) {
  const std::filesystem::path dir = PathFromUtf8(folder);
  for (const char* name : {"DB3.rar", "db3.rar"}) {
    if (FileExists(dir / name)) return PathToUtf8(dir / name);
  }
  return PathToUtf8(dir / "DB3.rar");
}

std::string GetDbPath(const TServerConfig& config) { return FindDbPath(config.Settings().DbDir); }

std::vector<std::string> BuildAccessConnStrings(const std::string& filePath) {
  std::vector<std::string> out;
  for (const char* pattern : kAccessTemplates) out.push_back(Fill(pattern, filePath));
  return out;
}

std::vector<std::string> BuildConnStrings(const std::string& filePath) {
  std::vector<std::string> out = {data::SqliteConnectionString(filePath)};
  for (std::string& s : BuildAccessConnStrings(filePath)) out.push_back(std::move(s));
  return out;
}

std::string GetConnectionString(TServerConfig& config) {
  // A cached string is returned without being opened again.
  if (std::string cached = config.CachedConnStr(); !cached.empty()) return cached;
  const std::string path = GetDbPath(config);
  std::string error;
  for (const std::string& candidate : BuildConnStrings(path)) {
    if (TryOpen(candidate, error)) {
      config.SetCachedConnStr(candidate);
      return candidate;
    }
  }
  return BuildAccessConnStrings(path).front();
}

void TestConnection(const std::string& folder) {
  if (folder.empty() || !DirectoryExists(PathFromUtf8(folder))) {
    throw data::TDbError("Directory not found: " + folder);
  }
  const std::string path = FindDbPath(folder);
  if (!FileExists(PathFromUtf8(path))) throw data::TDbError("Database file not found in: " + folder);
  std::string error;
  for (const std::string& candidate : BuildConnStrings(path)) {
    if (TryOpen(candidate, error)) return;
  }
  // Each failed attempt overwrites error, so the message tells of the last candidate only.
  throw data::TDbError("Connection failed: " + error);
}

bool ValidateDbPath(const std::string& folder, std::string& error) {
  try {
    TestConnection(folder);
    return true;
  } catch (const std::exception& e) {
    error = e.what();
    return false;
  }
}

std::unique_ptr<data::TConnection> OpenSchoolConnection(TServerConfig& config) {
  return data::OpenConnection(GetConnectionString(config));
}

}  // namespace varenda::config
