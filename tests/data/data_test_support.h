#pragma once
// Helpers of the data-layer tests: a private temporary folder and small school databases built
// inside the tests (no binary fixtures in git).

#include <atomic>
#include <chrono>
#include <filesystem>
#include <memory>
#include <string>
#include <string_view>
#include <system_error>

#include "data/database.h"
#include "data/sqlite_backend.h"

namespace varenda::data::testing {

class TTempDir {
 public:
  TTempDir() {
    static std::atomic<int> counter{0};
    const auto stamp = std::chrono::steady_clock::now().time_since_epoch().count();
    FPath = std::filesystem::temp_directory_path() /
            ("varenda_data_" + std::to_string(stamp) + "_" + std::to_string(counter++));
    std::filesystem::create_directories(FPath);
  }
  ~TTempDir() {
    std::error_code ec;
    std::filesystem::remove_all(FPath, ec);
  }
  TTempDir(const TTempDir&) = delete;
  TTempDir& operator=(const TTempDir&) = delete;

  const std::filesystem::path& Path() const { return FPath; }
  std::string File(std::string_view name) const { return (FPath / std::string(name)).string(); }

 private:
  std::filesystem::path FPath;
};

// A new empty SQLite school database file, opened in the Access dialect.
inline std::unique_ptr<TConnection> NewSqliteDatabase(const std::string& path) {
  CreateSqliteDatabaseFile(path);
  return OpenConnection("Provider=SQLite;Data Source=" + path + ";");
}

inline void Exec(TConnection& connection, const std::string& sql) {
  auto q = connection.CreateQuery();
  q->SetSQL(sql);
  q->ExecSQL();
}

// The first column of the first row as text ("" for NULL), "<no row>" when there is none.
inline std::string Scalar(TConnection& connection, const std::string& sql) {
  auto q = connection.CreateQuery();
  q->SetSQL(sql);
  q->Open();
  if (q->Eof()) {
    return "<no row>";
  }
  return q->Fields(0).IsNull() ? "<null>" : q->Fields(0).AsString();
}

}  // namespace varenda::data::testing
