// JSON nested deeper than the limit is refused when it is parsed, so no copy, comparison or
// writer ever walks a value deep enough to exhaust a thread's stack.

#include <gtest/gtest.h>

#include "common/json.h"
#include "support/module_harness.h"

namespace varenda {
namespace {

std::string Nested(int depth, std::string_view inner = "") {
  return std::string(static_cast<size_t>(depth), '[') + std::string(inner) +
         std::string(static_cast<size_t>(depth), ']');
}

TEST(JsonDepthTest, DeeperThanTheLimitIsNoJson) {
  struct Case {
    const char* Name;
    std::string Text;
    int Limit;
    bool Parses;
  };
  std::string objects;
  for (int i = 0; i < kMaxJsonDepth; ++i)
    objects += R"({"a":)";
  objects += "1" + std::string(kMaxJsonDepth, '}');
  const Case cases[] = {
      {"arrays at the limit", Nested(kMaxJsonDepth), kMaxJsonDepth, true},
      {"arrays past the limit", Nested(kMaxJsonDepth + 1), kMaxJsonDepth, false},
      {"objects at the limit", objects, kMaxJsonDepth, true},
      {"objects past the limit", "[" + objects + "]", kMaxJsonDepth, false},
      {"brackets inside a string", Nested(1, "\"" + Nested(200) + "\""), kMaxJsonDepth, true},
      {"brackets after an escaped quote", Nested(1, R"("\"[[[[[[")"), 2, true},
      {"sixty thousand levels", Nested(60000), kMaxJsonDepth, false},
      {"a stored file", Nested(kMaxStoredJsonDepth), kMaxStoredJsonDepth, true},
      {"a stored file past its limit", Nested(kMaxStoredJsonDepth + 1), kMaxStoredJsonDepth, false},
  };
  for (const Case& c : cases)
    EXPECT_EQ(ParseJson(c.Text, c.Limit).has_value(), c.Parses) << c.Name;
}

// A store that keeps request bodies one level down reads its file back, even with a body as deep
// as a request may be.
TEST(JsonDepthTest, AStoreReadsBackTheDeepestBodyItKept) {
  test::TModuleHarness harness;
  std::string deep = "1";
  for (int i = 1; i < kMaxJsonDepth; ++i)
    deep = "[" + deep + "]";
  const std::string body =
      R"({"teacher": "t", "date": "2026-01-04", "time": "08:00", "notes": )" + deep + "}";
  ASSERT_TRUE(ParseJson(body).has_value());
  const std::string director = harness.AdminToken();
  EXPECT_EQ(harness.Call("POST", "/api/compensations", body, director).Status, 200);
  EXPECT_EQ(harness.Call("POST", "/api/compensations", R"({"teacher": "u"})", director).Status,
            200);
  const http::TResponse list = harness.Call("GET", "/api/compensations", "", director);
  EXPECT_EQ(list.Status, 200) << list.Body;
  const std::optional<Json> sessions = ParseJson(list.Body, kMaxStoredJsonDepth);
  ASSERT_TRUE(sessions.has_value());
  EXPECT_EQ(sessions->size(), 2u);
}

}  // namespace
}  // namespace varenda
