#include "common/json_writer.h"

#include <gtest/gtest.h>

namespace varenda {
namespace {

TEST(JsonWriterTest, GoldenBytes) {
  struct Case {
    Json Value;
    std::string Expected;
  };
  const Case cases[] = {
      {Json("ثانوي"), R"("\u062B\u0627\u0646\u0648\u064A")"},
      {Json("a/b"), R"("a/b")"},
      {Json("q\"b\\\b\f\n\r\t\x01"), R"("q\"b\\\b\f\n\r\t\u0001")"},
      {Json("é€"), R"("\u00E9\u20AC")"},
      {Json("\xF0\x9F\x98\x80"), R"("\uD83D\uDE00")"},  // U+1F600 as a surrogate pair
      {Json::parse(R"({"z":1,"a":[true,null,2.5],"m":{}})"), R"({"z":1,"a":[true,null,2.5],"m":{}})"},
      {Json(-12), "-12"},
  };
  for (const Case& c : cases) EXPECT_EQ(WriteJson(c.Value), c.Expected) << c.Expected;
}

TEST(JsonWriterTest, InvalidUtf8NeverThrows) {
  const char* inputs[] = {"\xFF", "ab\xC3", "\xE2\x82", "\xED\xA0\x80", "\xC0\xAF", "x\x80y"};
  for (const char* input : inputs) {
    std::string out;
    EXPECT_NO_THROW(out = WriteJson(Json::object({{"error", std::string(input)}})));
    EXPECT_NE(out.find("\\uFFFD"), std::string::npos) << out;
  }
}

}  // namespace
}  // namespace varenda
