/*
 * Builds the school database and wraps the harness's calls, so that a test can post or get with a
 * token and receive parsed JSON or the error text. OfficeSchool feeds the harness, and the request
 * helpers all go through its Call.
 */
#pragma once
// A school with two teachers and a supervisor on its staff, for the summons and certificate
// routes, with the clock at Tuesday 15 December 2026, 10:20.

#include <string>
#include <vector>

#include "store/data_storage.h"
#include "support/module_harness.h"

namespace varenda::office {

inline std::vector<std::string> OfficeSchool() {
  std::vector<std::string> sql = test::MinimalSchoolSchema();
  sql.push_back(
      "INSERT INTO [جدول الأساتذة] ([الرقم], [اللقب], [الاسم], [المادة]) VALUES (1, 'بن علي', 'كريم', "
      "'رياضيات'), (2, 'حداد', 'سعاد', 'علوم')");
  // Surname first here; the certificate tests expect the given name first in the stored requester.
  sql.push_back("INSERT INTO tbl_travail VALUES ('قاسمي', 'نادية', 'مشرف التربية')");
  return sql;
}

class OfficeTest : public ::testing::Test {
 protected:
  OfficeTest() : FHarness(OfficeSchool()) { FHarness.Clock->Set(TDateTime::FromParts(2026, 12, 15, 10, 20, 5)); }

  http::TResponse Post(const std::string& path, const std::string& body, const std::string& token) const {
    return FHarness.Call("POST", path, body, token);
  }
  Json PostOk(const std::string& path, const std::string& body, const std::string& token) const {
    const http::TResponse r = Post(path, body, token);
    // EXPECT lets the test go on after a wrong status; a body that is not JSON then makes parse
    // throw.
    EXPECT_EQ(r.Status, 200) << path << " " << body << " -> " << r.Body;
    return Json::parse(r.Body);
  }
  Json GetOk(const std::string& target, const std::string& token) const {
    const http::TResponse r = FHarness.Call("GET", target, "", token);
    EXPECT_EQ(r.Status, 200) << target << " -> " << r.Body;
    return Json::parse(r.Body);
  }
  static std::string Error(const http::TResponse& r) {
    // Falls back to the raw body, so a failed comparison still shows what was answered.
    const std::optional<Json> body = ParseJson(r.Body);
    return body && body->contains("error") ? (*body)["error"].get<std::string>() : r.Body;
  }
  // Makes data.db unreadable: a folder stands where the file was.
  void BreakStore() const {
    const std::filesystem::path file = FHarness.Services->Storage->DBPath();
    // The file must go first: no folder can be created under a path that is a file.
    std::filesystem::remove(file);
    std::filesystem::create_directories(file / "x");
  }

  test::TModuleHarness FHarness;
};

}  // namespace varenda::office
