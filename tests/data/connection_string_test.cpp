/*
 * Pins down how a string of key=value parts separated by semicolons is taken apart, and how a file
 * path is put into such a string so that it reads back unchanged. Get yields an optional, so
 * value_or turns a missing key into an ordinary mismatch.
 */
#include "data/connection_string.h"

#include <gtest/gtest.h>

namespace varenda::data {
namespace {

TEST(ConnectionStringTest, ParsesKeysIgnoringCaseAndBlanks) {
  const auto cs = TConnectionString::Parse(
      "Provider=Microsoft.Jet.OLEDB.4.0; data source = C:\\school\\DB3.rar ;Persist Security "
      "Info=False;");
  EXPECT_EQ(cs.Get("PROVIDER").value_or("?"), "Microsoft.Jet.OLEDB.4.0");
  EXPECT_EQ(cs.Get("Data Source").value_or("?"), "C:\\school\\DB3.rar");
  EXPECT_EQ(cs.Get(" persist security info ").value_or("?"), "False");
  EXPECT_FALSE(cs.Has("Driver"));
  EXPECT_EQ(cs.Items().size(), 3u);
}

TEST(ConnectionStringTest, BracesAndQuotesProtectSemicolons) {
  struct Case {
    const char* Text;
    const char* Key;
    const char* Value;
  };
  // Inside braces or quotes a doubled closing mark stands for one: {a;b}}c} gives a;b}c. Parts
  // lacking a key or an equals sign, such as =x and junk, don't hide later ones.
  const Case cases[] = {
      {"Driver={Microsoft Access Driver (*.mdb, *.accdb)};DBQ=C:\\a\\DB3.rar;", "Driver",
       "Microsoft Access Driver (*.mdb, *.accdb)"},
      {"Driver={Microsoft Access Driver (*.mdb, *.accdb)};DBQ=C:\\a\\DB3.rar;", "dbq",
       "C:\\a\\DB3.rar"},
      {"Driver={a;b}}c};X=1", "Driver", "a;b}c"},
      {"Provider=SQLite;Data Source=\"/tmp/a;b/DB3.rar\";", "Data Source", "/tmp/a;b/DB3.rar"},
      {"Provider=SQLite;Data Source='/tmp/it''s/DB3.rar'", "Data Source", "/tmp/it's/DB3.rar"},
      {"Provider=SQLite;Data Source=/tmp/x.db", "Data Source", "/tmp/x.db"},
      {"junk;Provider=SQLite;;=x;Data Source=/d/ملف.db;", "Data Source", "/d/ملف.db"},
      {"Driver={SQLite3};Database=/tmp/t.db;", "DATABASE", "/tmp/t.db"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(TConnectionString::Parse(c.Text).Get(c.Key).value_or("<missing>"), c.Value) << c.Text;
  }
}

TEST(ConnectionStringTest, FirstOccurrenceWinsAndMissingKeys) {
  // B= is present with an empty value, while C yields nullopt; callers can tell the two apart.
  const auto cs = TConnectionString::Parse("A=1;a=2;B=");
  EXPECT_EQ(cs.Get("A").value_or("?"), "1");
  EXPECT_EQ(cs.Get("B").value_or("?"), "");
  EXPECT_FALSE(cs.Get("C").has_value());
  EXPECT_TRUE(TConnectionString::Parse("").Items().empty());
}

TEST(ConnectionStringTest, QuotingRoundTrips) {
  // Written bare, some of these would come back changed: a semicolon ends the value and a leading
  // blank is trimmed.
  for (const char* path :
       {"/tmp/DB3.rar", "/tmp/a;b/DB3.rar", "C:\\x\\\"q\".rar", " lead", "{brace}"}) {
    const std::string text = SqliteConnectionString(path);
    const auto cs = TConnectionString::Parse(text);
    EXPECT_EQ(cs.Get("Provider").value_or("?"), "SQLite") << text;
    EXPECT_EQ(cs.Get("Data Source").value_or("?"), path) << text;
  }
  EXPECT_EQ(SqliteConnectionString("/tmp/DB3.rar"), "Provider=SQLite;Data Source=/tmp/DB3.rar;");
}

}  // namespace
}  // namespace varenda::data
