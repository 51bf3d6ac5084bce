// The daily report's rich-text conversion on any stored text. The office program writes these
// texts, but a damaged file or another editor can leave anything in the notes table, and the
// report must still be shown.

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "common/text.h"
#include "fuzz_support.h"
#include "school/report/rich_text.h"

namespace {

using namespace varenda;

void CheckRichText(std::string_view text) {
  const std::string plain = school::RichTextToPlain(text);
  // Whatever the markup held, the reader writes characters it decoded itself.
  fuzz::Check(fuzz::IsValidUtf8(plain), "rich text gave invalid UTF-8", text);
  fuzz::Check(TrimView(plain).size() == plain.size(), "rich text was not trimmed", text);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string_view text(reinterpret_cast<const char*>(data), size);
  if (text.starts_with("{\\rtf")) {
    CheckRichText(text);
  } else {
    // Other text comes back as it is (blank text as empty), so the reader is fed as well.
    const std::string same = school::RichTextToPlain(text);
    fuzz::Check(same == (TrimView(text).empty() ? std::string() : std::string(text)),
                "plain text was changed", text);
    CheckRichText("{\\rtf1 " + std::string(text));
  }
  return 0;
}
