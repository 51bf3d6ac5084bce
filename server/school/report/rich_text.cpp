#include "school/report/rich_text.h"

#include <cctype>
#include <optional>
#include <vector>

#include "common/code_page_1256.h"
#include "common/text.h"

namespace varenda::school {
namespace {

// Groups that hold no text of the document.
constexpr std::string_view kSkippedGroups[] = {"{\\fonttbl", "{\\colortbl", "{\\stylesheet",
                                               "{\\info", "{\\*\\"};

bool IsHexDigit(char c) { return std::isxdigit(static_cast<unsigned char>(c)) != 0; }
bool IsLetter(char c) { return std::isalpha(static_cast<unsigned char>(c)) != 0; }
bool IsDigit(char c) { return c >= '0' && c <= '9'; }

int HexValue(char c) {
  if (IsDigit(c)) return c - '0';
  return AsciiLower(c) - 'a' + 10;
}

class TRichTextReader {
 public:
  explicit TRichTextReader(std::string_view text) : FText(text) {}

  std::string Read() {
    while (FPos < FText.size()) Step();
    FlushSurrogate();
    return Trim(FOut);
  }

 private:
  void Step() {
    const char c = FText[FPos];
    if (c == '\\') return Escape();
    if (c == '{') return OpenGroup();
    if (c == '}') {
      ++FPos;
      if (FUcStack.size() > 1) FUcStack.pop_back();
      FSkip = 0;
      return;
    }
    if (c == '\r' || c == '\n') {
      ++FPos;
      return;
    }
    PlainCharacter();
  }

  // A character outside any markup: ASCII and code page bytes as the office program wrote them,
  // and any character already stored as Unicode kept as it is.
  void PlainCharacter() {
    const unsigned char c = static_cast<unsigned char>(FText[FPos]);
    if (c < 0x80) {
      ++FPos;
      if (Fallback()) return;
      Byte(c);
      return;
    }
    const char32_t cp = DecodeUtf8(FText, FPos);
    if (Fallback()) return;
    Emit(cp);
  }

  void Escape() {
    if (FPos + 1 >= FText.size()) {
      ++FPos;
      return;
    }
    const char next = FText[FPos + 1];
    if (next == '\'' && FPos + 3 < FText.size() && IsHexDigit(FText[FPos + 2]) &&
        IsHexDigit(FText[FPos + 3])) {
      const int value = HexValue(FText[FPos + 2]) * 16 + HexValue(FText[FPos + 3]);
      FPos += 4;
      if (Fallback()) return;
      Byte(static_cast<unsigned char>(value));
      return;
    }
    if (next == '\\' || next == '{' || next == '}') {
      FPos += 2;
      if (Fallback()) return;
      Byte(static_cast<unsigned char>(next));
      return;
    }
    if (!IsLetter(next)) return ControlSymbol(next);
    ControlWord();
  }

  // "\~" a non-breaking space, "\_" a non-breaking hyphen; the others ("\-", "\*", ...) mark
  // something and print nothing.
  void ControlSymbol(char symbol) {
    FPos += 2;
    if (Fallback()) return;
    if (symbol == '~') Byte(' ');
    if (symbol == '_') Byte('-');
  }

  void ControlWord() {
    ++FPos;
    const size_t start = FPos;
    while (FPos < FText.size() && IsLetter(FText[FPos])) ++FPos;
    const std::string_view word = FText.substr(start, FPos - start);
    const size_t numberStart = FPos;
    if (FPos < FText.size() && FText[FPos] == '-') ++FPos;
    while (FPos < FText.size() && IsDigit(FText[FPos])) ++FPos;
    const std::string_view digits = FText.substr(numberStart, FPos - numberStart);
    if (FPos < FText.size() && FText[FPos] == ' ') ++FPos;
    const std::optional<long long> number = ParseInteger(digits);

    if (word == "u" && number) return Unicode(*number);
    if (word == "uc" && number) {
      FUcStack.back() = *number < 0 ? 0 : static_cast<int>(*number);
      return;
    }
    if (Fallback()) return;
    if (word == "par" || word == "line") {
      FlushSurrogate();
      FOut += "\r\n";
    } else if (word == "tab") {
      FlushSurrogate();
      FOut += '\t';
    }
  }

  // \uN gives the character N (negative N counts from 65536), followed by as many fallback
  // characters as the last \ucN says, for readers that know no Unicode: those are skipped.
  void Unicode(long long number) {
    const char32_t unit = static_cast<char32_t>(number < 0 ? number + 65536 : number) & 0xFFFF;
    if (unit >= 0xD800 && unit <= 0xDBFF) {
      FlushSurrogate();
      FHighSurrogate = unit;
    } else if (unit >= 0xDC00 && unit <= 0xDFFF && FHighSurrogate != 0) {
      AppendUtf8(FOut, 0x10000 + ((FHighSurrogate - 0xD800) << 10) + (unit - 0xDC00));
      FHighSurrogate = 0;
    } else {
      Emit(unit);
    }
    FSkip = FUcStack.back();
  }

  void OpenGroup() {
    for (std::string_view skipped : kSkippedGroups) {
      if (FText.substr(FPos).starts_with(skipped)) return SkipGroup();
    }
    ++FPos;
    FUcStack.push_back(FUcStack.back());
    FSkip = 0;
  }

  // Past the matching "}", counting nested groups; escaped braces do not count.
  void SkipGroup() {
    int depth = 0;
    while (FPos < FText.size()) {
      const char c = FText[FPos];
      if (c == '\\') {
        FPos += 2;
        continue;
      }
      ++FPos;
      if (c == '{') ++depth;
      if (c == '}' && --depth == 0) return;
    }
  }

  // True when the unit just read is a fallback character of the last \uN, to be dropped.
  bool Fallback() {
    if (FSkip == 0) return false;
    --FSkip;
    return true;
  }

  void Byte(unsigned char byte) { Emit(Cp1256ToUnicode(byte)); }

  void Emit(char32_t cp) {
    FlushSurrogate();
    AppendUtf8(FOut, cp);
  }

  // A high surrogate without its low half stands for nothing readable.
  void FlushSurrogate() {
    if (FHighSurrogate == 0) return;
    FHighSurrogate = 0;
    AppendUtf8(FOut, 0xFFFD);
  }

  std::string_view FText;
  size_t FPos = 0;
  std::string FOut;
  std::vector<int> FUcStack{1};
  int FSkip = 0;
  char32_t FHighSurrogate = 0;
};

}  // namespace

std::string RichTextToPlain(std::string_view text) {
  if (TrimView(text).empty()) return std::string();
  if (!text.starts_with("{\\rtf")) return std::string(text);
  return TRichTextReader(text).Read();
}

}  // namespace varenda::school
