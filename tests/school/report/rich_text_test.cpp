/*
 * One table-driven test feeds stored report texts to RichTextToPlain and compares the plain text
 * byte for byte, covering text that is not RTF, control words, skipped groups, code page bytes and
 * Unicode escapes.
 */
#include "school/report/rich_text.h"

#include <gtest/gtest.h>

namespace varenda::school {
namespace {

TEST(RichTextTest, PlainTextOfStoredReportTexts) {
  struct Case {
    const char* Name;
    std::string Stored;
    std::string Plain;
  };
  const Case cases[] = {
      {"blank", "   ", ""},
      {"not rich text stays as it is", "  غياب أستاذ  ", "  غياب أستاذ  "},
      {"code page 1256 bytes", R"({\rtf1\ansi\ansicpg1256 \'e1\'c7 \'ca\'e6\'cc\'cf})", "لا توجد"},
      {"paragraphs and tabs", R"({\rtf1 one\par two\line three\tab four})", "one\r\ntwo\r\nthree\tfour"},
      {"font, colour and info groups skipped",
       R"({\rtf1{\fonttbl{\f0\fnil\fcharset178 Arial;}{\f1 Tahoma;}}{\colortbl ;\red0\green0\blue0;})"
       R"({\info{\author x}}{\*\generator Msftedit;}\f0 \'d3\'e1\'c7\'e3})",
       "سلام"},
      {"unicode escapes with one fallback", R"({\rtf1 \u1604?\u1575?})", "لا"},
      {"unicode escapes with \\uc2 fallbacks", R"({\rtf1\uc2 \u1604\'3f\'3f\u1575??x})", "لاx"},
      {"\\uc0 keeps what follows", R"({\rtf1\uc0 \u1604 x})", "لx"},
      {"negative unicode and a surrogate pair", R"({\rtf1 \u-10179?\u-8704?})", "\xF0\x9F\x98\x80"},
      {"escaped braces and backslash", R"({\rtf1 a\{b\}c\\d})", "a{b}c\\d"},
      {"nested groups keep their text", R"({\rtf1 {\b {\i \'e3}\'d1}})", "مر"},
      {"a fallback ends at a group's end", R"({\rtf1 {\uc3 \u1604?}x})", "لx"},
      {"characters stored as they are", "{\\rtf1 مرحبا}", "مرحبا"},
  };
  // EXPECT_EQ lets the remaining rows run after a mismatch, and Name tells which row failed.
  for (const Case& c : cases) EXPECT_EQ(RichTextToPlain(c.Stored), c.Plain) << c.Name;
}

}  // namespace
}  // namespace varenda::school
