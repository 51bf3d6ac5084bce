/*
 * Checks the compensation sessions and the table of rooms through their HTTP routes, and the
 * sessions also against the JSON file that holds them. The fixture fixes the clock, takes one
 * login token and sends it with every Call; only the login test goes to the harness directly,
 * without a token. Saves replace or append within one array, so the tests cover identity, id
 * assignment, damaged files and parallel writers.
 */
#include <gtest/gtest.h>

#include <fstream>
#include <set>
#include <thread>

#include "common/files.h"
#include "support/module_harness.h"

namespace varenda::planning {
namespace {

using test::TModuleHarness;

// FToken is initialised from FHarness and must stay declared after it. The constructor's body runs
// once both exist, so the clock is set after the token is made.
class PlanningTest : public ::testing::Test {
 protected:
  PlanningTest() { FHarness.Clock->Set(TDateTime::FromParts(2026, 12, 15, 10, 20, 5)); }

  http::TResponse Call(const std::string& method, const std::string& target,
                       const std::string& body = "") const {
    return FHarness.Call(method, target, body, FToken);
  }
  // A wrong status is reported but does not stop the test. The body is parsed regardless, and one
  // that is not JSON throws.
  Json Ok(const std::string& method, const std::string& target, const std::string& body = "") const {
    const http::TResponse r = Call(method, target, body);
    EXPECT_EQ(r.Status, 200) << target << " " << body << " -> " << r.Body;
    return Json::parse(r.Body);
  }
  std::filesystem::path File() const { return FHarness.DataDir() / "compensations_data.json"; }
  // A missing or unparsable file gives a null value of size 0, so tests assert the size before
  // they index into the result.
  Json FileArray() const { return ParseJson(ReadFileBytes(File()).value_or("")).value_or(Json()); }
  // Only the start of the name is fixed, so copies put aside are found by prefix.
  std::vector<std::filesystem::path> SetAside() const {
    std::vector<std::filesystem::path> found;
    for (const auto& entry : std::filesystem::directory_iterator(FHarness.DataDir())) {
      if (entry.path().filename().string().starts_with("compensations_data.json.bad-"))
        found.push_back(entry.path());
    }
    return found;
  }

  TModuleHarness FHarness;
  std::string FToken = FHarness.UserToken();
};

TEST_F(PlanningTest, EveryRouteNeedsALogin) {
  for (const auto& [method, path] : std::vector<std::pair<std::string, std::string>>{
           {"GET", "/api/compensations"},
           {"POST", "/api/compensations"},
           {"POST", "/api/compensations/save"},
           {"POST", "/api/compensations/delete?id=1"},
           {"GET", "/api/td-rooms"},
           {"POST", "/api/td-rooms"}}) {
    EXPECT_EQ(FHarness.Call(method, path, "{}").Status, 401) << method << " " << path;
  }
  // Refused requests must not even create the file.
  EXPECT_FALSE(FileExists(File()));
}

TEST_F(PlanningTest, CompensationsAreReplacedByIdOrByLesson) {
  EXPECT_EQ(Call("GET", "/api/compensations").Body, "[]");
  // Deleting from an empty list succeeds without a deleted_id. Once sessions exist, an unknown id
  // is echoed back instead, as with 99 below.
  EXPECT_EQ(Ok("POST", "/api/compensations/delete?id=4"), Json::parse(R"({"success":true,"status":"ok"})"));

  // An open fragment: each use adds its remaining members and the closing brace. Teacher, date and
  // time together identify the lesson.
  const std::string lesson =
      R"({"teacher_name": " بن علي ", "absence_date": "2026-12-14", "absence_time": "08:00",)";
  EXPECT_EQ(Ok("POST", "/api/compensations/save", lesson + R"( "status": "pending"})")["id"], 1);
  EXPECT_EQ(Ok("POST", "/api/compensations", R"({"id": 7, "teacher_name": "حداد"})")["id"], 7);
  // The same lesson without an id replaces the first session and keeps its id; the client's own
  // members are kept as sent.
  EXPECT_EQ(Ok("POST", "/api/compensations", lesson + R"( "status": "done", "notes": "ق\"2"})")["id"], 1);
  // The next id is one above the highest in use, not the count plus one: with ids 7 and 1 stored
  // it is 8.
  EXPECT_EQ(Ok("POST", "/api/compensations/save", R"({"teacher_name": "x"})")["id"], 8);

  const Json sessions = FileArray();
  ASSERT_EQ(sessions.size(), 3u);
  // A replaced session moves to the end of the array, so id 7 now comes before id 1.
  EXPECT_EQ(sessions[0]["id"], 7);
  EXPECT_EQ(sessions[1]["id"], 1);
  EXPECT_EQ(sessions[1]["status"], "done");
  EXPECT_EQ(sessions[1]["notes"], "ق\"2");
  EXPECT_EQ(sessions[1]["updated_at"], "2026-12-15 10:20:05");
  // The file begins with a UTF-8 byte order mark and is indented by two spaces.
  EXPECT_TRUE(ReadFileBytes(File())->starts_with("\xEF\xBB\xBF[\n  {"));
  EXPECT_EQ(ParseJson(Call("GET", "/api/compensations").Body), sessions);

  // Comparing the raw bytes shows that deleting an unknown id leaves even updated_at and the
  // layout alone.
  const std::string before = *ReadFileBytes(File());
  EXPECT_EQ(Ok("POST", "/api/compensations/delete", R"({"id": 99})"), Json::parse(R"({"success":true,"deleted_id":99})"));
  EXPECT_EQ(*ReadFileBytes(File()), before);
  EXPECT_EQ(Ok("POST", "/api/compensations/delete?id=7")["deleted_id"], 7);
  EXPECT_EQ(FileArray().size(), 2u);
}

TEST_F(PlanningTest, BadRequestsAreRefused) {
  struct Case {
    const char* Path;
    const char* Body;
    const char* Error;
  };
  // An id in the delete body must be a JSON number and may not be negative, so "3" and -2 are both
  // refused. A td_type made only of spaces counts as missing.
  for (const Case& c : std::vector<Case>{
           {"/api/compensations/save", "[1]", "Invalid JSON body"},
           {"/api/compensations/save", "{", "Invalid JSON body"},
           {"/api/compensations/delete", "", "Missing or invalid compensation ID"},
           {"/api/compensations/delete", R"({"id": "3"})", "Missing or invalid compensation ID"},
           {"/api/compensations/delete?id=-2", "", "Missing or invalid compensation ID"},
           {"/api/td-rooms", " ", "Empty request body"},
           {"/api/td-rooms", "[]", "Invalid JSON body"},
           {"/api/td-rooms", R"({"td_type": "tp_physique", "room_name": "مخبر 1"})",
            "Class code and TD type are required"},
           {"/api/td-rooms", R"({"class_code": "1AM1", "td_type": " "})",
            "Class code and TD type are required"},
       }) {
    const http::TResponse r = Call("POST", c.Path, c.Body);
    EXPECT_EQ(r.Status, 400) << c.Path << " " << c.Body;
    EXPECT_EQ(Json::parse(r.Body)["error"], c.Error) << c.Path << " " << c.Body;
  }
}

// A file that is not an array is never taken for an empty list and written over.
TEST_F(PlanningTest, UnreadableFileIsSetAsideNotWiped) {
  // The three contents are valid JSON of the wrong type, an array cut short, and text after a byte
  // order mark. The save must fail and keep the exact bytes under the new name.
  for (const char* content : {"{\"id\": 1}", "[{\"id\": 1}, ", "\xEF\xBB\xBFnot json"}) {
    std::ofstream(File(), std::ios::binary) << content;
    const http::TResponse r = Call("POST", "/api/compensations/save", R"({"teacher_name": "x"})");
    EXPECT_EQ(r.Status, 500) << content;
    const auto aside = SetAside();
    ASSERT_EQ(aside.size(), 1u) << content;
    EXPECT_EQ(ReadFileBytes(aside[0]), content);
    EXPECT_FALSE(FileExists(File()));
    // Removing the copy lets the next round expect exactly one again.
    std::filesystem::remove(aside[0]);
  }
  // Reads and deletes are refused the same way.
  for (const auto& [method, target] : std::vector<std::pair<std::string, std::string>>{
           {"GET", "/api/compensations"}, {"POST", "/api/compensations/delete?id=1"}}) {
    // The temporary stream is closed at the end of this statement, so the content is on disk
    // before the request reads it.
    std::ofstream(File(), std::ios::binary) << "{}";
    EXPECT_EQ(Call(method, target).Status, 500) << target;
    const auto aside = SetAside();
    ASSERT_EQ(aside.size(), 1u) << target;
    std::filesystem::remove(aside[0]);
  }
}

TEST_F(PlanningTest, ConcurrentSavesLoseNothing) {
  constexpr int kThreads = 6;
  constexpr int kSaves = 12;
  std::vector<std::thread> threads;
  for (int t = 0; t < kThreads; ++t) {
    // t is captured by value because the loop goes on changing it while the thread runs.
    threads.emplace_back([&, t] {
      for (int i = 0; i < kSaves; ++i) {
        // Each pair of thread and round is a lesson of its own, so no save may replace another: 6
        // threads with 12 saves each must leave 72 sessions.
        const std::string body = R"({"teacher_name": "t)" + std::to_string(t) +
                                 R"(", "absence_date": "2026-12-14", "absence_time": ")" +
                                 std::to_string(i) + R"("})";
        EXPECT_EQ(Call("POST", "/api/compensations/save", body).Status, 200);
      }
    });
  }
  for (std::thread& t : threads) t.join();
  const Json sessions = FileArray();
  ASSERT_EQ(sessions.size(), static_cast<size_t>(kThreads * kSaves));
  std::set<long long> ids;
  for (const Json& s : sessions) ids.insert(s["id"].get<long long>());
  EXPECT_EQ(ids.size(), sessions.size());
  // With 72 distinct ids and a highest of 72, numbering from 1 has neither gaps nor repeats. Two
  // saves that read the same old list would lose a session or share an id.
  EXPECT_EQ(*ids.rbegin(), kThreads * kSaves);
}

TEST_F(PlanningTest, RoomsAreSetReplacedAndRemoved) {
  EXPECT_EQ(Ok("GET", "/api/td-rooms"), Json::object());
  // The reply returns the values as stored, with the outer spaces removed.
  EXPECT_EQ(Ok("POST", "/api/td-rooms",
               R"({"class_code": " 1AM1 ", "td_type": "tp_physique", "room_name": " مخبر 1 "})"),
            Json::parse(R"({"success": true, "class_code": "1AM1", "td_type": "tp_physique",
                            "room_name": "مخبر 1"})"));
  // Class code and type form the key, here 1AM1_tp_physique, so this replaces the room set above
  // instead of adding a second one.
  Ok("POST", "/api/td-rooms", R"({"class_code": "1AM1", "td_type": "tp_physique", "room_name": "مخبر '2'"})");
  Ok("POST", "/api/td-rooms", R"({"class_code": "2AM3", "td_type": "td", "room_name": "ق 4"})");
  EXPECT_EQ(Ok("GET", "/api/td-rooms"),
            Json::parse(R"({"1AM1_tp_physique": "مخبر '2'", "2AM3_td": "ق 4"})"));
  // An empty room name removes the entry, whereas an empty class code or type is an error.
  Ok("POST", "/api/td-rooms", R"({"class_code": "2AM3", "td_type": "td", "room_name": ""})");
  EXPECT_EQ(Ok("GET", "/api/td-rooms"), Json::parse(R"({"1AM1_tp_physique": "مخبر '2'"})"));
}

}  // namespace
}  // namespace varenda::planning
