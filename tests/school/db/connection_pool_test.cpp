#include "school/db/connection_pool.h"

#include <gtest/gtest.h>

#include <sqlite3.h>

#include <filesystem>

#include "config/server_config.h"
#include "school/db/school_database.h"
#include "support/school_fixture.h"
#include "support/temp_dir.h"

namespace varenda::school {
namespace {

long long CountRows(TSchoolDatabase& database) {
  auto connection = database.Open();
  auto q = connection->CreateQuery();
  q->SetSQL("SELECT COUNT(*) FROM tblclasse");
  q->Open();
  return q->Fields(0).AsInteger();
}

// Another program writing the file, waiting at most 100 ms for locks.
int OutsideWrite(const std::filesystem::path& file) {
  sqlite3* database = nullptr;
  int result = sqlite3_open(file.string().c_str(), &database);
  if (result == SQLITE_OK) {
    sqlite3_busy_timeout(database, 100);
    result = sqlite3_exec(database, "INSERT INTO tblclasse (codclasse, classe) VALUES ('x', 'x')",
                          nullptr, nullptr, nullptr);
  }
  sqlite3_close(database);
  return result;
}

class ConnectionPoolTest : public ::testing::Test {
 protected:
  ConnectionPoolTest() {
    std::filesystem::create_directories(FDir / "db");
    test::ExecuteSql(File(), test::MinimalSchoolSchema());
    FConfig.Update([&](config::TServerSettings& s) { s.DbDir = (FDir / "db").string(); });
  }
  std::filesystem::path File() const { return FDir / "db" / "DB3.rar"; }

  test::TTempDir FDir;
  config::TServerConfig FConfig{FDir / "config.json"};
  TSchoolDatabase FDatabase{FConfig};
};

// A request's connection is kept for the next one, holds nothing while it waits, and a file
// replaced on disk is read afresh rather than through a connection to the old one.
TEST_F(ConnectionPoolTest, KeptConnectionsHoldNothingAndFollowTheFile) {
  const long long before = CountRows(FDatabase);
  CountRows(FDatabase);
  EXPECT_EQ(OutsideWrite(File()), SQLITE_OK);
  EXPECT_EQ(CountRows(FDatabase), before + 1);

  // The file replaced by another (a restore): the kept connections are of the old one.
  const std::filesystem::path other = FDir / "other.rar";
  test::ExecuteSql(other, test::MinimalSchoolSchema());
  test::ExecuteSql(other, {"INSERT INTO tblclasse (codclasse, classe) VALUES ('a', 'a')",
                           "INSERT INTO tblclasse (codclasse, classe) VALUES ('b', 'b')"});
  std::filesystem::rename(other, File());
  EXPECT_EQ(CountRows(FDatabase), 2);
}

TEST(ConnectionPoolStateTest, ReusesUpToItsBoundAndDropsOtherKeys) {
  test::TTempDir dir;
  test::ExecuteSql(dir / "a.db", test::MinimalSchoolSchema());
  const std::string conn = "Provider=SQLite;Data Source=" + (dir / "a.db").string() + ";";
  TConnectionPool pool;
  {
    std::vector<std::unique_ptr<data::TConnection>> held;
    for (size_t i = 0; i < TConnectionPool::kMaxIdle + 3; ++i) held.push_back(pool.Take(conn, "k1"));
  }
  EXPECT_EQ(pool.IdleCount(), TConnectionPool::kMaxIdle);
  { auto reused = pool.Take(conn, "k1"); EXPECT_EQ(pool.IdleCount(), TConnectionPool::kMaxIdle - 1); }
  { auto fresh = pool.Take(conn, "k2"); EXPECT_EQ(pool.IdleCount(), 0u); }
  EXPECT_EQ(pool.IdleCount(), 1u);
  // A connection left inside a transaction is not handed to the next request.
  {
    auto open = pool.Take(conn, "k2");
    open->BeginTrans();
  }
  EXPECT_EQ(pool.IdleCount(), 0u);
}

}  // namespace
}  // namespace varenda::school
