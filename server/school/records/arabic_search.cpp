/*
 * Folds name text to one spelling, then compares two folded texts with room for a single
 * weak-letter slip. Characters other than blanks go through FoldLetter, and the comparison expects
 * both of its sides in that form. The lengths pick the test: one apart means an insertion, equal
 * means a swap, and a wider gap is a plain mismatch.
 */
#include "school/records/arabic_search.h"

#include "common/text.h"

namespace varenda::school {

namespace {

char32_t FoldLetter(char32_t c) {
  switch (c) {
    case U'\u0622':  // آ
    case U'\u0623':  // أ
    case U'\u0625':  // إ
      return U'\u0627';
    case U'\u0629':  // ة
      return U'\u0647';
    case U'\u0649':  // ى
      return U'\u064A';
    default:
      break;
  }
  // 'a' is 97 and 'A' is 65, hence the 32; Latin-1 keeps the same gap, so U+00E0 becomes U+00C0.
  if (c >= U'a' && c <= U'z')
    return c - 32;
  // Latin-1 lower-case letters (à..þ without ÷) as the platform's upper-casing does.
  if (c >= U'\u00E0' && c <= U'\u00FE' && c != U'\u00F7')
    return c - 32;
  return c;
}

bool DiffersByOneWeakInsertion(std::u32string_view shorter, std::u32string_view longer) {
  size_t i = 0;
  while (i < shorter.size() && shorter[i] == longer[i])
    ++i;
  // longer has one letter more, so index i is valid even when all of shorter matched: "سار"
  // against "سارا" stops at 3, on the extra alef.
  if (!IsWeakLetter(longer[i]))
    return false;
  return longer.substr(i + 1) == shorter.substr(i);
}

bool DiffersByOneWeakSwap(std::u32string_view a, std::u32string_view b) {
  int differences = 0;
  for (size_t i = 0; i < a.size(); ++i) {
    if (a[i] == b[i])
      continue;
    // A second difference, or a pair that is not weak on both sides, ends the scan.
    if (++differences > 1 || !IsWeakLetter(a[i]) || !IsWeakLetter(b[i]))
      return false;
  }
  return differences == 1;
}

}  // namespace

void NormalizeArabicInto(std::u32string_view text, std::u32string& out) {
  out.clear();
  out.reserve(text.size());
  for (char32_t c : text) {
    if (c == U'\t' || c == U'\n' || c == U'\r' || c == U' ')
      continue;
    out.push_back(FoldLetter(c));
  }
}

std::u32string NormalizeArabic(std::u32string_view text) {
  std::u32string out;
  NormalizeArabicInto(text, out);
  return out;
}

std::u32string NormalizeArabicUtf8(std::string_view text) {
  return NormalizeArabic(ToU32(text));
}

bool TolerantNameEqual(std::u32string_view a, std::u32string_view b) {
  if (a == b)
    return true;
  if (a.size() + 1 == b.size())
    return DiffersByOneWeakInsertion(a, b);
  if (b.size() + 1 == a.size())
    return DiffersByOneWeakInsertion(b, a);
  if (a.size() == b.size())
    return DiffersByOneWeakSwap(a, b);
  return false;
}

}  // namespace varenda::school
