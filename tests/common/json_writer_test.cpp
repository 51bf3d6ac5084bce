#include "common/json_writer.h"

#include <gtest/gtest.h>

#include <iterator>
#include <string>

namespace varenda {
namespace {

TEST(JsonWriterTest, GoldenBytes) {
  struct Case {
    Json Value;
    std::string Expected;
  };
  // Hex digits are upper case, a slash stays bare, and members keep their parsed order, z before
  // a.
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
  // In order: a byte that cannot start a character, two characters cut short, an encoded
  // surrogate, an overlong slash and a stray continuation byte.
  const char* inputs[] = {"\xFF", "ab\xC3", "\xE2\x82", "\xED\xA0\x80", "\xC0\xAF", "x\x80y"};
  for (const char* input : inputs) {
    std::string out;
    EXPECT_NO_THROW(out = WriteJson(Json::object({{"error", std::string(input)}})));
    EXPECT_NE(out.find("\\uFFFD"), std::string::npos) << out;
  }
}

// Texts longer than the writer's steps, with every kind of character placed across their seams.
TEST(JsonWriterTest, LongTextsMatchCharacterByCharacterEscaping) {
  // Entry i of one array pairs with entry i of the other. 0x7F passes through unescaped.
  const std::string pieces[] = {"a", "\xD8\xB3", "\xE2\x82\xAC", "\xF0\x9F\x98\x80", "\"",
                                "\x01", "\xFF", "\xC3", "\\", "\x7F"};
  const std::string expected[] = {"a", "\\u0633", "\\u20AC", "\\uD83D\\uDE00", "\\\"",
                                  "\\u0001", "\\uFFFD", "\\uFFFD", "\\\\", "\x7F"};
  // These leads move the pieces across offset 1024: with 1022, a four-byte character fills offsets
  // 1022 to 1025 and is split there.
  for (size_t lead = 1015; lead <= 1030; ++lead) {
    for (size_t i = 0; i < std::size(pieces); ++i) {
      std::string text(lead, 'x');
      std::string escaped = "\"" + text;
      for (int repeat = 0; repeat < 3; ++repeat) {
        text += pieces[i];
        escaped += expected[i];
      }
      text += "z";
      escaped += "z\"";
      ASSERT_EQ(WriteJson(Json(text)), escaped) << "lead " << lead << ", piece " << i;
    }
  }
}

TEST(JsonWriterTest, IncrementalWriterGivesWriteJsonBytes) {
  const Json nested = Json::parse(
      R"({"a":[1,{"b":[]},[[],{}],"x"],"c":{},"d":-7,"e":false,"f":null,"g":{"rate":12.5,"n":[null]}})");
  TJsonTextWriter writer;
  writer.BeginObject();
  writer.Key("a");
  writer.BeginArray();
  writer.Integer(1);
  writer.BeginObject();
  writer.Key("b");
  writer.BeginArray();
  writer.EndArray();
  writer.EndObject();
  writer.BeginArray();
  writer.BeginArray();
  writer.EndArray();
  writer.BeginObject();
  writer.EndObject();
  writer.EndArray();
  writer.String("x");
  writer.EndArray();
  writer.Key("c");
  writer.BeginObject();
  writer.EndObject();
  writer.Key("d");
  writer.Integer(-7);
  writer.Key("e");
  writer.Boolean(false);
  writer.Key("f");
  writer.Null();
  writer.Key("g");
  // Splices a finished value in after a key, so both ways of writing meet in one text.
  writer.Value(nested["g"]);
  writer.EndObject();
  EXPECT_EQ(writer.TakeBlocks().Join(), WriteJson(nested));

  // A list long enough to be kept in several blocks, and the writer reused after each take.
  for (int round = 0; round < 2; ++round) {
    Json records = Json::array();
    writer.BeginArray();
    for (int i = 0; i < 3000; ++i) {
      const std::string name = "\xD8\xB3\xD8\xB9\xD9\x8A\xD8\xAF " + std::to_string(i);
      records.push_back({{"id", i}, {"name", name}, {"left", i % 7 == 0}});
      writer.BeginObject();
      writer.Key("id");
      writer.Integer(i);
      writer.Key("name");
      writer.String(name);
      writer.Key("left");
      writer.Boolean(i % 7 == 0);
      writer.EndObject();
    }
    writer.EndArray();
    const std::string text = writer.TakeBlocks().Join();
    // A record takes at least 56 bytes, since the four Arabic letters alone become 24, so 3000
    // records pass 160000.
    EXPECT_GT(text.size(), 100000u);
    EXPECT_EQ(text, WriteJson(records)) << "round " << round;
  }
  // A bare [] shows that no comma or open level is left over from the earlier rounds.
  writer.BeginArray();
  writer.EndArray();
  EXPECT_EQ(writer.TakeBlocks().Join(), "[]");
}

TEST(JsonWriterTest, NumbersKeepTheirForms) {
  // Includes both ends of the signed range and a value that only an unsigned 64-bit integer holds.
  const Json values = Json::parse(R"([0,-1,9223372036854775807,-9223372036854775808,
                                      18446744073709551615,2.5,1e+20,-0.125,3.0])");
  EXPECT_EQ(WriteJson(values), values.dump());
}

}  // namespace
}  // namespace varenda
