/*
 * Checks the helpers that read request data and write JSON answers, each by itself and without a
 * server. The readers share one idea: missing or unusable input yields an empty text or the
 * caller's default, except that the path readers throw when the path ends at an object. The tests
 * for the answers compare exact bytes, since clients depend on them.
 */
#include "http/answers.h"

#include <gtest/gtest.h>

namespace varenda::http {
namespace {

TEST(AnswersTest, GetQueryParam) {
  struct Case {
    const char* Query;
    const char* Name;
    const char* Expected;
  };
  // A leading "?" is skipped and names match in any letter case. A part without "=" is passed
  // over, the first of several equal names wins, and a value holding a second "=" is read as
  // empty.
  const Case cases[] = {
      {"?Date=2025-01-05&x=1", "date", "2025-01-05"},
      {"?date=a=b", "date", ""},
      {"date&date=2", "date", "2"},
      // Forms send a space as "+"; a plus sign itself comes as %2B.
      {"q=%D8%B3%D8%B9%D9%8A%D8%AF+x", "Q", "سعيد x"},
      {"q=1%2B1", "q", "1+1"},
      {"q=a++b", "q", "a  b"},
      {"", "q", ""},
      {"a=1&a=2", "a", "1"},
  };
  for (const Case& c : cases) {
    TRequest request;
    request.QueryString = c.Query;
    EXPECT_EQ(GetQueryParam(request, c.Name), c.Expected) << c.Query;
  }
}

TEST(AnswersTest, MimeTypes) {
  // The extension includes its dot and matches in any letter case; unknown or empty ones get the
  // generic binary type.
  const std::pair<const char*, const char*> cases[] = {
      {".JS", "application/javascript; charset=utf-8"},
      {".jpeg", "image/jpeg"},
      {".docx", "application/vnd.openxmlformats-officedocument.wordprocessingml.document"},
      {".zip", "application/zip"},
      {"", "application/octet-stream"},
      {".exe", "application/octet-stream"},
  };
  for (const auto& [ext, type] : cases) EXPECT_EQ(GetMimeType(ext), type) << ext;
}

TEST(AnswersTest, TolerantMemberReaders) {
  const Json body = Json::parse(R"({"n": 5, "s": "12", "bad": "x", "nul": null, "f": 2.9, "b": true})");
  EXPECT_EQ(GetJsonInt(&body, "n", -1), 5);
  EXPECT_EQ(GetJsonInt(&body, "s", -1), 12);
  EXPECT_EQ(GetJsonInt(&body, "bad", -1), -1);
  EXPECT_EQ(GetJsonInt(&body, "nul", -1), -1);
  EXPECT_EQ(GetJsonInt(&body, "missing", -1), -1);
  EXPECT_EQ(GetJsonInt(nullptr, "n", 7), 7);
  EXPECT_EQ(GetJsonString(&body, "n", "d"), "5");
  EXPECT_EQ(GetJsonString(&body, "b", "d"), "true");
  EXPECT_EQ(GetJsonString(&body, "nul", "d"), "d");

  // A counter that is missing or not a number starts from zero, so both end at 1. New members go
  // to the end of the object.
  Json counters = Json::object({{"c", 2}, {"t", "x"}});
  IncrementJsonCounter(counters, "c");
  IncrementJsonCounter(counters, "t");
  IncrementJsonCounter(counters, "new");
  EXPECT_EQ(counters.dump(), R"({"c":3,"t":1,"new":1})");
}

TEST(AnswersTest, PathReaders) {
  const Json value = Json::parse(R"({"a": {"b": [1, {"c": "7"}]}, "o": {}})");
  EXPECT_EQ(ReadJsonInt(value, "a.b[0]", -1), 1);
  EXPECT_EQ(ReadJsonInt(value, "a.b[1].c", -1), 7);
  EXPECT_EQ(ReadJsonInt(value, "a.x", -1), -1);
  EXPECT_EQ(ReadJsonString(value, "a.b[1].c", ""), "7");
  // A missing path gives the default, but a path that leads to an object is an error, as an object
  // has no number or text form here.
  EXPECT_THROW(ReadJsonInt(value, "o", 0), TJsonConversionError);
  EXPECT_THROW(ReadJsonString(value, "a", ""), TJsonConversionError);
}

TEST(AnswersTest, SendJsonHeaders) {
  TResponse response;
  SendError(response, "خطأ", 400);
  EXPECT_EQ(response.Status, 400);
  // Letters outside ASCII are escaped, so each of the three takes six bytes and the body is 10 +
  // 18 + 2 = 30 bytes long.
  EXPECT_EQ(response.Body, R"({"error":"\u062E\u0637\u0623"})");
  EXPECT_EQ(response.Headers["Content-Type"], "application/json; charset=utf-8");
  EXPECT_EQ(response.Headers["Cache-Control"], "no-cache, no-store, must-revalidate");
  EXPECT_EQ(response.Headers["Content-Length"], std::to_string(response.Body.size()));
}

}  // namespace
}  // namespace varenda::http
