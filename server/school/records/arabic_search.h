#pragma once
// Spelling-tolerant comparison of Arabic names: the normalisation that folds the usual
// variants of alef, teh marbuta and alef maksura, and an equality that forgives one weak
// letter inserted, dropped or swapped. Pure functions; safe from any thread.

#include <string>
#include <string_view>

namespace varenda::school {

// Drops tab, line feed, carriage return and space; folds آ أ إ to ا, ة to ه, ى to ي; upper-cases
// Latin letters. Writes into out (cleared first) so callers can reuse its capacity.
void NormalizeArabicInto(std::u32string_view text, std::u32string& out);
std::u32string NormalizeArabic(std::u32string_view text);
std::u32string NormalizeArabicUtf8(std::string_view text);

// Hamza and alef forms U+0621..U+0627, and waw, alef maksura, yeh U+0648..U+064A.
constexpr bool IsWeakLetter(char32_t c) {
  return (c >= U'\u0621' && c <= U'\u0627') || (c >= U'\u0648' && c <= U'\u064A');
}

// Equality of two already normalised texts that forgives a single weak letter added, removed
// or replaced by another weak letter.
bool TolerantNameEqual(std::u32string_view a, std::u32string_view b);

}  // namespace varenda::school
