/*
 * Checks how the school's database file is found in a folder, how the folder is validated, and how
 * the resulting connection string is cached in the server settings. The string is built from DbDir
 * on request, kept once a database was found, and dropped by a save, so a changed folder takes
 * effect.
 */
#include "config/school_database.h"

#include <gtest/gtest.h>

#include <fstream>

#include "common/text.h"
#include "config/server_config.h"
#include "support/school_fixture.h"
#include "support/temp_dir.h"

namespace varenda::config {
namespace {

using test::TTempDir;

TEST(SchoolDatabaseTest, FolderValidation) {
  TTempDir dir;
  std::filesystem::create_directories(dir / "lower");
  std::filesystem::create_directories(dir / "empty");
  test::ExecuteSql(dir / "lower" / "db3.rar", {"CREATE TABLE ecole (nom TEXT(50))"});
  const std::string lower = (dir / "lower").string();
  // The name comes back as it is spelled on disk; with no file there, the path still ends in the
  // default DB3.rar.
  EXPECT_EQ(FindDbPath(lower), (dir / "lower" / "db3.rar").string());
  EXPECT_EQ(FindDbPath((dir / "empty").string()), (dir / "empty" / "DB3.rar").string());

  struct Case {
    std::string Folder;
    std::string Error;
  };
  const Case cases[] = {
      {lower, ""},
      {"", "Directory not found: "},
      {(dir / "missing").string(), "Directory not found: " + (dir / "missing").string()},
      {(dir / "empty").string(), "Database file not found in: " + (dir / "empty").string()},
  };
  for (const Case& c : cases) {
    std::string error;
    EXPECT_EQ(ValidateDbPath(c.Folder, error), c.Error.empty()) << c.Folder;
    EXPECT_EQ(error, c.Error) << c.Folder;
  }
  // The file now exists, so validation gets past the lookup and fails on opening it.
  std::ofstream(dir / "empty" / "DB3.rar") << "not a database";
  std::string error;
  EXPECT_FALSE(ValidateDbPath((dir / "empty").string(), error));
  EXPECT_TRUE(StartsWith(error, "Connection failed: ")) << error;
}

TEST(SchoolDatabaseTest, ConnectionStringIsCachedUntilSave) {
  TTempDir dir;
  std::filesystem::create_directories(dir / "db");
  test::ExecuteSql(dir / "db" / "DB3.rar", {"CREATE TABLE ecole (nom TEXT(50))"});
  TServerConfig config(dir / "config.json");
  // With no database to find, the caller gets a Jet string that is not cached, so the next call
  // looks again.
  config.Update([&](TServerSettings& s) { s.DbDir = (dir / "nowhere").string(); });
  const std::string fallback = GetConnectionString(config);
  EXPECT_TRUE(StartsWith(fallback, "Provider=Microsoft.Jet.OLEDB.4.0;")) << fallback;
  EXPECT_EQ(config.CachedConnStr(), "");

  config.Update([&](TServerSettings& s) { s.DbDir = (dir / "db").string(); });
  const std::string found = GetConnectionString(config);
  EXPECT_TRUE(StartsWith(found, "Provider=SQLite;")) << found;
  EXPECT_EQ(config.CachedConnStr(), found);
  EXPECT_NO_THROW(OpenSchoolConnection(config));
  // Saving clears the cached string even though DbDir did not change.
  config.Save();
  EXPECT_EQ(config.CachedConnStr(), "");
}

}  // namespace
}  // namespace varenda::config
