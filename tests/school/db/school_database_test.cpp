/*
 * Turns a configured folder into an open school database and checks each step on real files in a
 * temporary directory. ExecuteSql makes the database files, TServerConfig names their folder, and
 * TSchoolDatabase picks a connection string, opens it and hands out a catalog of tables and
 * columns. Two things are held between calls, the working connection string and the catalog, so
 * the tests change the settings or the file in a fixed order and watch when the held value is
 * given up.
 */
#include "school/db/school_database.h"

#include <gtest/gtest.h>

#include <fstream>

#include "common/text.h"
#include "config/server_config.h"
#include "school/db/school_catalog.h"
#include "support/school_fixture.h"
#include "support/temp_dir.h"

namespace varenda::school {
namespace {

using test::TTempDir;

TEST(SchoolDatabaseTest, FolderValidation) {
  TTempDir dir;
  std::filesystem::create_directories(dir / "lower");
  std::filesystem::create_directories(dir / "empty");
  test::ExecuteSql(dir / "lower" / "db3.rar", {"CREATE TABLE ecole (nom TEXT(50))"});
  const std::string lower = (dir / "lower").string();
  // The answer carries the name as it is spelled on disk, here in small letters. A folder without
  // a database still yields a path, ending in the default name DB3.rar, so a result of FindDbPath
  // does not prove that the file exists.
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
  // The folder that failed above for having no file now has one with the right name. The error
  // moves on to the connection, which shows that validation opens the file and does not stop at
  // its presence.
  std::ofstream(dir / "empty" / "DB3.rar") << "not a database";
  std::string error;
  EXPECT_FALSE(ValidateDbPath((dir / "empty").string(), error));
  EXPECT_TRUE(StartsWith(error, "Connection failed: ")) << error;
}

TEST(SchoolDatabaseTest, ConnectionStringIsKeptUntilSave) {
  TTempDir dir;
  std::filesystem::create_directories(dir / "db");
  test::ExecuteSql(dir / "db" / "DB3.rar", {"CREATE TABLE ecole (nom TEXT(50))"});
  config::TServerConfig config(dir / "config.json");
  TSchoolDatabase school(config);
  config.Update([&](config::TServerSettings& s) { s.DbDir = (dir / "nowhere").string(); });
  const std::string fallback = school.ConnectionString();
  EXPECT_TRUE(StartsWith(fallback, "Provider=Microsoft.Jet.OLEDB.4.0;")) << fallback;
  // With no candidate that opens, ConnectionString still returns the Jet string, so a caller
  // learns of the failure from the exception of Open or from Opens.
  EXPECT_THROW(school.Open(), data::TDbError);
  EXPECT_FALSE(school.Opens());

  // Update without Save is enough here, because the fallback of a failed search is not held the
  // way a working string is.
  config.Update([&](config::TServerSettings& s) { s.DbDir = (dir / "db").string(); });
  const std::string found = school.ConnectionString();
  EXPECT_TRUE(StartsWith(found, "Provider=SQLite;")) << found;
  EXPECT_NO_THROW(school.Open());
  EXPECT_TRUE(school.Opens());

  // The kept string is used until a save, even for a file that no longer opens...
  std::filesystem::rename(dir / "db" / "DB3.rar", dir / "db" / "moved");
  std::ofstream(dir / "db" / "DB3.rar") << "not a database";
  EXPECT_EQ(school.ConnectionString(), found);
  // ...and after the save the candidates are tried again.
  config.Save();
  EXPECT_TRUE(StartsWith(school.ConnectionString(), "Provider=Microsoft.Jet.OLEDB.4.0;"));
}

TEST(SchoolDatabaseTest, AMissingDatabaseOpensOnceItAppears) {
  TTempDir dir;
  std::filesystem::create_directories(dir / "db");
  config::TServerConfig config(dir / "config.json");
  config.Update([&](config::TServerSettings& s) { s.DbDir = (dir / "db").string(); });
  TSchoolDatabase school(config);
  EXPECT_THROW(school.Open(), data::TDbError);
  // The failed probe is remembered for the same file only: a new file is tried at once.
  test::ExecuteSql(dir / "db" / "DB3.rar", {"CREATE TABLE ecole (nom TEXT(50))"});
  EXPECT_NO_THROW(school.Open());
}

TEST(SchoolDatabaseTest, CatalogFindsTheTeacherTableAndItsKey) {
  struct Case {
    std::vector<std::string> Sql;
    std::string Table;
    std::string Id;
    bool Has;
  };
  // A known table name wins over another one in the same file, and a known key column wins over
  // its position: [رقم] is taken although [x] stands first. Without a known key the first column
  // serves, as [n] does. Without a table the default names come back and the flag is false.
  const Case cases[] = {
      {{"CREATE TABLE [جدول الأساتذة] ([الرقم] LONG, [اللقب] TEXT(50))",
        "CREATE TABLE [الأساتذة] ([رقم] LONG)"},
       "[جدول الأساتذة]", "[الرقم]", true},
      {{"CREATE TABLE [الأساتذة] ([x] TEXT(5), [رقم] LONG)"}, "[الأساتذة]", "[رقم]", true},
      {{"CREATE TABLE [أساتذة المادة] ([ID_PROF] LONG, [الاسم] TEXT(50))"}, "[أساتذة المادة]",
       "[ID_PROF]", true},
      {{"CREATE TABLE [أساتذة] ([n] LONG)"}, "[أساتذة]", "[n]", true},
      {{"CREATE TABLE other (x LONG)"}, "[أساتذة]", "[الرقم]", false},
  };
  for (const Case& c : cases) {
    TTempDir dir;
    test::ExecuteSql(dir / "DB3.rar", c.Sql);
    auto connection = data::OpenConnection(BuildConnStrings((dir / "DB3.rar").string()).front());
    auto query = connection->CreateQuery();
    const TSchoolCatalog catalog = TSchoolCatalog::Resolve(*query);
    EXPECT_EQ(catalog.TeacherTable(), c.Table) << c.Sql.front();
    EXPECT_EQ(catalog.TeacherIdColumn(), c.Id) << c.Sql.front();
    EXPECT_EQ(catalog.HasTeacherTable(), c.Has) << c.Sql.front();
  }
}

TEST(SchoolDatabaseTest, CatalogIsKeptUntilTheFileIsReplaced) {
  TTempDir dir;
  std::filesystem::create_directories(dir / "db");
  test::ExecuteSql(dir / "db" / "DB3.rar", {"CREATE TABLE ecole (nom TEXT(50))"});
  config::TServerConfig config(dir / "config.json");
  config.Update([&](config::TServerSettings& s) { s.DbDir = (dir / "db").string(); });
  TSchoolDatabase school(config);
  {
    // The inner block closes this connection and query before the file is replaced, so the part
    // after it works on the new file through a new connection.
    auto connection = school.Open();
    auto query = connection->CreateQuery();
    const auto first = school.Catalog(*query);
    EXPECT_FALSE(first->HasColumn("ecole", "debut_heur_soir"));
    // Table and column names are matched whatever their letter case.
    EXPECT_TRUE(first->HasColumn("ECOLE", "NOM"));
    // A column added while the file stays the same is not seen until the catalog is forgotten.
    test::ExecuteSql(dir / "db" / "DB3.rar", {"ALTER TABLE ecole ADD COLUMN debut_heur_soir TEXT(8)"});
    EXPECT_EQ(school.Catalog(*query), first);
    school.ForgetCatalog();
    EXPECT_TRUE(school.Catalog(*query)->HasColumn("ecole", "debut_heur_soir"));
  }
  // Another file put in its place (a restored backup) is examined again.
  test::ExecuteSql(dir / "backup.rar", {"CREATE TABLE [الأساتذة] ([رقم] LONG)"});
  // ForgetCatalog is not called after this rename: the change of file alone has to make the held
  // catalog stale.
  std::filesystem::rename(dir / "backup.rar", dir / "db" / "DB3.rar");
  auto connection = school.Open();
  auto query = connection->CreateQuery();
  EXPECT_TRUE(school.Catalog(*query)->HasTeacherTable());
  EXPECT_FALSE(school.Catalog(*query)->HasTable("ecole"));
}

}  // namespace
}  // namespace varenda::school
