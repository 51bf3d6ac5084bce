// data.db is shared with other programs (a backup, a repair, a migration): no request may leave
// it locked, and a file replaced under the server is noticed at once.

#include <gtest/gtest.h>

#include <sqlite3.h>

#include <fstream>
#include <string>

#include "gates/demo_harness.h"
#include "http/route_table.h"
#include "http/school_module.h"
#include "office/office_fixture.h"

namespace varenda::store {
namespace {

// An outside program's write, waiting at most 100 ms for the server's locks.
int OutsideWrite(const std::filesystem::path& file, int n) {
  sqlite3* database = nullptr;
  int result = sqlite3_open(file.string().c_str(), &database);
  if (result == SQLITE_OK) {
    sqlite3_busy_timeout(database, 100);
    const std::string sql =
        "INSERT OR REPLACE INTO store_events (name, value) VALUES ('outside', " + std::to_string(n) + ")";
    result = sqlite3_exec(database, sql.c_str(), nullptr, nullptr, nullptr);
  }
  sqlite3_close(database);
  return result;
}

TEST(StoreLocksTest, NoRouteLeavesTheStoreLocked) {
  test::TDemoHarness demo;
  test::TModuleHarness& h = *demo;
  const std::string admin = h.AdminToken();
  // Records in every list, so the reads step to a row.
  h.Call("POST", "/api/summons", R"({"student_name": "أمين", "teacher_name": "كريم"})", admin);
  h.Call("POST", "/api/certificates/requests", R"({"student_name": "أمين"})", admin);
  int n = 0;
  for (const http::TRoute& route : h.Module->Routes().Rows()) {
    if (route.Method == http::TMethod::Post) continue;
    for (const std::string& path : route.Paths) {
      h.Call("GET", path, "", admin);
      EXPECT_EQ(OutsideWrite(h.DataDir() / "data.db", ++n), SQLITE_OK) << "after GET " << path;
    }
  }
}

// Bytes that are no database written over data.db in place (same file, same inode): the next
// read and the next write say so, instead of answering from what the connection remembers.
using StoreReplacedTest = office::OfficeTest;

TEST_F(StoreReplacedTest, AStoreOverwrittenInPlaceIsNoticed) {
  const std::string admin = FHarness.AdminToken();
  PostOk("/api/certificates/requests", R"({"student_name": "أمين"})", admin);
  GetOk("/api/certificates/requests/count", admin);
  {
    std::fstream file(FHarness.DataDir() / "data.db", std::ios::in | std::ios::out | std::ios::binary);
    ASSERT_TRUE(file.is_open());
    const std::string garbage(8192, 'x');
    file.write(garbage.data(), static_cast<std::streamsize>(garbage.size()));
  }
  const http::TResponse list = FHarness.Call("GET", "/api/certificates/requests", "", admin);
  EXPECT_EQ(list.Status, 500) << list.Body;
  EXPECT_NE(list.Body.find("Database error: "), std::string::npos) << list.Body;
  const http::TResponse create =
      FHarness.Call("POST", "/api/certificates/requests", R"({"student_name": "ب"})", admin);
  EXPECT_EQ(create.Status, 500) << create.Body;
}

}  // namespace
}  // namespace varenda::store
