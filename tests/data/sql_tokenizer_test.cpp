/*
 * Runs SQL text through the tokenizer and compares the tokens with expected ones: quoted and
 * bracketed names, strings, dates, numbers, parameters and comments. Kinds turns the significant
 * tokens into one string, so a table of cases can be checked by plain comparison. The other tests
 * check that the joined tokens give the input back, that parameters are listed and replaced by
 * markers, and that the UTF-8 and UTF-16 helpers cope with malformed text.
 */
#include "data/sql_tokenizer.h"

#include <gtest/gtest.h>

#include "common/text.h"

namespace varenda::data {
namespace {

// Writes each token as kind{text} with one space between them: "b=:Name" gives "id{b} op{=}
// param{:Name}". Spaces and comments are not significant and are left out.
std::string Kinds(std::string_view sql) {
  std::string out;
  for (const TSqlToken& t : TokenizeSql(sql)) {
    if (!t.IsSignificant()) {
      continue;
    }
    // Indexed by the numeric value of Kind, so the names must stand in the order of the enum; a
    // new kind needs its name at the same position.
    static const char* kNames[] = {"space", "comment", "str",  "dq",    "br",  "bt",
                                   "id",    "num",     "date", "param", "var", "op",
                                   "(",     ")",       ",",    ";",     ".",   "other"};
    if (!out.empty()) {
      out += " ";
    }
    out += kNames[static_cast<int>(t.Kind)];
    out += "{";
    out += t.Text;
    out += "}";
  }
  return out;
}

TEST(SqlTokenizerTest, SplitsTheAccessDialect) {
  struct Case {
    const char* Sql;
    const char* Tokens;
  };
  // Quotes, brackets and colons stay in the token text as written. A -- comment ends at the line
  // break, so the quote in "-- :x 'y" opens no string and b is read as a name. A lone # starts no
  // date and becomes "other".
  const Case cases[] = {
      {"SELECT [date sortie], اللقب FROM tbleleve",
       "id{SELECT} br{[date sortie]} ,{,} id{اللقب} id{FROM} id{tbleleve}"},
      {"x = 'it''s' & \"a\"\"b\"", "id{x} op{=} str{'it''s'} op{&} dq{\"a\"\"b\"}"},
      {"d >= #2025/03/07# AND t = #3/7/2025 2:05 PM#",
       "id{d} op{>=} date{#2025/03/07#} id{AND} id{t} op{=} date{#3/7/2025 2:05 PM#}"},
      {"a <> :p_1 OR b=:Name", "id{a} op{<>} param{:p_1} id{OR} id{b} op{=} param{:Name}"},
      {"SELECT @@IDENTITY", "id{SELECT} var{@@IDENTITY}"},
      {"1.5 + .5 * 1e3 - 0x1F", "num{1.5} op{+} num{.5} op{*} num{1e3} op{-} num{0x1F}"},
      {"a.b, t.[c d]", "id{a} .{.} id{b} ,{,} id{t} .{.} br{[c d]}"},
      {"a -- :x 'y\nb /* :z */ c", "id{a} id{b} id{c}"},
      {"a || b != c <= d ; e", "id{a} op{||} id{b} op{!=} id{c} op{<=} id{d} ;{;} id{e}"},
      {"# x", "other{#} id{x}"},
      {"'10:30' [a:b] `c:d`", "str{'10:30'} br{[a:b]} bt{`c:d`}"},
      {"tbl!col", "id{tbl} op{!} id{col}"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(Kinds(c.Sql), c.Tokens) << c.Sql;
  }
}

TEST(SqlTokenizerTest, TokensGiveTheTextBackAndFlagUnterminatedRuns) {
  for (const char* sql : {"SELECT 'a", "SELECT [a", "SELECT /* a", "SELECT \"a", "x -- y", "", "  ",
                          "SELECT * FROM [جدول الأساتذة] WHERE [المادة] = 'رياضيات'"}) {
    // Spaces and comments are joined too, so nothing may be lost even where a quote or comment is
    // never closed.
    std::string joined;
    for (const auto& t : TokenizeSql(sql)) {
      joined.append(t.Text);
    }
    EXPECT_EQ(joined, sql);
  }
  // An unclosed run reaches to the end of the text, so the flag is on the last token.
  EXPECT_TRUE(TokenizeSql("SELECT 'a").back().Unterminated);
  EXPECT_TRUE(TokenizeSql("SELECT [a").back().Unterminated);
  EXPECT_TRUE(TokenizeSql("SELECT /* a").back().Unterminated);
  // The doubled quote belongs to the string and the last one closes it.
  EXPECT_FALSE(TokenizeSql("SELECT 'a'''").back().Unterminated);
}

TEST(SqlTokenizerTest, ParameterHelpers) {
  const char* sql =
      "SELECT [k] FROM absancProf WHERE dateabsance = :p_dt AND ((codprof = :p_cod AND :p_cod > 0) "
      "OR "
      "(namprof = :P_NAME AND :p_name <> '')) AND x <> ':no' -- :no";
  // Each name is listed once, in order of first use and with its first spelling, so :p_name adds
  // nothing after :P_NAME.
  EXPECT_EQ(ListParameterNames(sql), (std::vector<std::string>{"p_dt", "p_cod", "P_NAME"}));
  const TPositionalSql positional = ReplaceParametersWithMarkers(sql);
  EXPECT_EQ(positional.Sql,
            "SELECT [k] FROM absancProf WHERE dateabsance = ? AND ((codprof = ? AND ? > 0) OR "
            "(namprof = ? AND ? <> '')) AND x <> ':no' -- :no");
  // Here each use counts and keeps its own spelling: five markers, five entries. The :no in the
  // string and in the comment is left alone.
  EXPECT_EQ(positional.ParamOccurrences,
            (std::vector<std::string>{"p_dt", "p_cod", "p_cod", "P_NAME", "p_name"}));
  EXPECT_TRUE(SameParameterName("p_Name", "P_NAME"));
  EXPECT_TRUE(ListParameterNames("SELECT '10:30', [a:b]").empty());
}

TEST(TextUtilTest, Utf8AndUtf16) {
  const std::string arabic = "بن علي";  // 6 code points, 11 bytes
  EXPECT_EQ(Utf8Length(arabic), 6u);
  // Positions count code points, not bytes: 3 skips two letters and the space.
  EXPECT_EQ(Utf8Substr(arabic, 3), "علي");
  EXPECT_EQ(Utf8Substr(arabic, 0, 2), "بن");
  EXPECT_EQ(Utf8Substr(arabic, 10), "");
  EXPECT_EQ(FirstCodePoint(arabic), 0x0628u);
  const std::string mixed = "a\xF0\x9F\x98\x80 سلام";  // an emoji needs a surrogate pair
  const std::u16string u16 = Utf8ToUtf16(mixed);
  // One unit for a, two for the emoji, one for the space and four for the letters.
  EXPECT_EQ(u16.size(), 8u);
  EXPECT_EQ(Utf16ToUtf8(u16), mixed);
  EXPECT_EQ(Utf16ToUtf8(u"\xD800x"), "\xEF\xBF\xBDx");  // lone surrogate -> U+FFFD
  EXPECT_EQ(Utf8ToUtf16("\xC3"), u"\xFFFD");            // truncated sequence
  // Each invalid byte counts as one character.
  EXPECT_EQ(Utf8Length("\xFF\xFE"), 2u);
  EXPECT_TRUE(SameText("CodClasse", "CODCLASSE"));
  EXPECT_FALSE(SameText("اللقب", "الاسم"));
  // The bytes of À are outside ASCII and stay as they are.
  EXPECT_EQ(ToLowerAscii("ÀB"), "Àb");
}

}  // namespace
}  // namespace varenda::data
