/*
 * Walks JSON text once, left to right, with a single cursor, and copies out the members asked for.
 * ScanRows moves to the array of rows, then calls Row for each item; Row decodes wanted members
 * through Value and passes over the others with Skip. All methods share FPos, and each leaves it
 * just after what it consumed, so their order of calls is the grammar itself. Errors are thrown
 * from wherever they are met, and no partial result is returned.
 */
#include "export/row_scanner.h"

#include <stdexcept>

#include "common/text.h"

namespace varenda::exports {

namespace {

using TType = TValue::TType;

// Holds only a view, so the scanned text must outlive the scanner. FPos never passes the end of
// FText.
class TScanner {
 public:
  TScanner(std::string_view text, int maxDepth) : FText(text), FMaxDepth(maxDepth) {}

  [[noreturn]] void Fail(const char* what) const {
    throw std::runtime_error(std::string("the list's answer is not readable JSON: ") + what +
                             " at byte " + std::to_string(FPos));
  }

  void SkipBlanks() {
    while (FPos < FText.size() && (FText[FPos] == ' ' || FText[FPos] == '\n' ||
                                   FText[FPos] == '\r' || FText[FPos] == '\t'))
      ++FPos;
  }

  // Returns the next character that is not blank without consuming it. It throws at the end of the
  // text, so callers may use the result unchecked.
  char Peek() {
    SkipBlanks();
    if (FPos >= FText.size())
      Fail("unexpected end");
    return FText[FPos];
  }

  void Expect(char c) {
    if (Peek() != c)
      Fail("unexpected character");
    ++FPos;
  }

  // Consumes c when it comes next.
  bool Take(char c) {
    if (Peek() != c)
      return false;
    ++FPos;
    return true;
  }

  bool AtEnd() {
    SkipBlanks();
    return FPos >= FText.size();
  }

  // Reads exactly four hex digits, shifting the earlier ones up by four bits each time: "00e9"
  // gives 0xE9.
  unsigned Hex4() {
    if (FPos + 4 > FText.size())
      Fail("short escape");
    unsigned value = 0;
    for (int i = 0; i < 4; ++i) {
      const char c = FText[FPos++];
      value <<= 4;
      if (c >= '0' && c <= '9')
        value |= static_cast<unsigned>(c - '0');
      else if (c >= 'a' && c <= 'f')
        value |= static_cast<unsigned>(c - 'a' + 10);
      else if (c >= 'A' && c <= 'F')
        value |= static_cast<unsigned>(c - 'A' + 10);
      else
        Fail("bad escape");
    }
    return value;
  }

  // Called with FPos just after the backslash; appends the decoded character to out.
  void Escape(std::string& out) {
    if (FPos >= FText.size())
      Fail("unexpected end");
    const char c = FText[FPos++];
    switch (c) {
      case '"':
        out += '"';
        return;
      case '\\':
        out += '\\';
        return;
      case '/':
        out += '/';
        return;
      case 'b':
        out += '\b';
        return;
      case 'f':
        out += '\f';
        return;
      case 'n':
        out += '\n';
        return;
      case 'r':
        out += '\r';
        return;
      case 't':
        out += '\t';
        return;
      case 'u':
        break;
      default:
        Fail("bad escape");
    }
    char32_t cp = Hex4();
    if (cp >= 0xD800 && cp <= 0xDBFF && FPos + 6 <= FText.size() && FText[FPos] == '\\' &&
        FText[FPos + 1] == 'u') {
      FPos += 2;
      const unsigned low = Hex4();
      if (low < 0xDC00 || low > 0xDFFF)
        Fail("bad surrogate");
      cp = 0x10000 + ((cp - 0xD800) << 10) + (low - 0xDC00);
    } else if (cp >= 0xD800 && cp <= 0xDFFF) {
      // Half of a pair standing alone is no character, so it becomes the replacement character
      // U+FFFD.
      cp = 0xFFFD;
    }
    AppendUtf8(out, cp);
  }

  // A string, its opening quote next.
  void String(std::string* out) {
    Expect('"');
    while (true) {
      const size_t start = FPos;
      // Runs without escapes are appended in one piece. With a null out nothing is kept, but
      // escapes are still decoded, so that an escaped quote does not end the string early.
      while (FPos < FText.size() && FText[FPos] != '"' && FText[FPos] != '\\')
        ++FPos;
      if (FPos >= FText.size())
        Fail("unterminated string");
      if (out)
        out->append(FText.substr(start, FPos - start));
      if (FText[FPos++] == '"')
        return;
      std::string ignored;
      Escape(out ? *out : ignored);
    }
  }

  // A number, true, false or null, as written.
  std::string_view Literal() {
    SkipBlanks();
    const size_t start = FPos;
    while (FPos < FText.size() &&
           std::string_view(",]} \n\r\t").find(FText[FPos]) == std::string_view::npos)
      ++FPos;
    if (FPos == start)
      Fail("missing value");
    return FText.substr(start, FPos - start);
  }

  // Any value, read for nothing; arrays and objects are walked without recursion.
  void Skip() {
    // The depth counter tells where the value ends: for {"a":[1,2]} it goes 1, 2, back to 1 at the
    // bracket and 0 at the brace. A scalar met at depth 0 is the whole value.
    int depth = 0;
    while (true) {
      const char c = Peek();
      if (c == '[' || c == '{') {
        if (++depth > FMaxDepth)
          Fail("nested too deeply");
        ++FPos;
        continue;
      }
      if (c == ']' || c == '}' || c == ',' || c == ':') {
        if (depth == 0)
          Fail("unexpected character");
        ++FPos;
        if ((c == ']' || c == '}') && --depth == 0)
          return;
        continue;
      }
      if (c == '"')
        String(nullptr);
      else
        Literal();
      if (depth == 0)
        return;
    }
  }

  TValue Scalar() {
    TValue value;
    if (Peek() == '"') {
      value.Type = TType::String;
      String(&value.Text);
      return value;
    }
    const std::string_view literal = Literal();
    if (literal == "null") {
      value.Type = TType::Null;
    } else if (literal == "true" || literal == "false") {
      value.Type = TType::Bool;
      value.Text = literal;
    } else {
      value.Type = TType::Number;
      // Kept as written rather than converted, so a long number loses no digits here; Number in
      // the cell code does the conversion.
      value.Text = literal;
    }
    return value;
  }

  // Reduces any value to one text. An object is skipped and leaves an empty text; an array keeps
  // its scalars, so ["1A",null,"2B"] becomes "1A، 2B".
  TValue Value() {
    const char c = Peek();
    if (c == '{') {
      Skip();
      return {TType::Object, ""};
    }
    if (c != '[')
      return Scalar();
    TValue list{TType::Array, ""};
    ++FPos;
    if (Take(']'))
      return list;
    do {
      const char item = Peek();
      if (item == '[' || item == '{') {
        Skip();
        // In a do-while, continue goes to the condition, so Take(',') still runs and the comma
        // after the skipped item is consumed.
        continue;
      }
      const TValue scalar = Scalar();
      if (scalar.Type == TType::Null)
        continue;
      if (!list.Text.empty())
        list.Text += "، ";
      list.Text += scalar.Text;
    } while (Take(','));
    Expect(']');
    return list;
  }

  std::vector<TValue> Row(const std::vector<std::string_view>& keys) {
    // The row has one slot per key from the start, each Absent until its member is read. ColumnsOf
    // indexes rows by key without a bounds check and relies on this, even for an item that is no
    // object.
    std::vector<TValue> row(keys.size());
    if (Peek() != '{') {
      Skip();
      return row;
    }
    ++FPos;
    if (Take('}'))
      return row;
    std::string key;
    do {
      key.clear();
      String(&key);
      Expect(':');
      // keys.size() stands for "not wanted". If a member is repeated in the object, the later
      // value replaces the earlier one.
      size_t wanted = keys.size();
      for (size_t k = 0; k < keys.size(); ++k)
        if (keys[k] == key)
          wanted = k;
      if (wanted == keys.size())
        Skip();
      else
        row[wanted] = Value();
    } while (Take(','));
    Expect('}');
    return row;
  }

  // Moves to the value of member name of the top-level object.
  void EnterMember(std::string_view name) {
    Expect('{');
    std::string key;
    if (Peek() != '}') {
      do {
        key.clear();
        String(&key);
        Expect(':');
        // Returns with the cursor right after the colon, so the caller reads the value next.
        // Members before it have been skipped.
        if (key == name)
          return;
        Skip();
      } while (Take(','));
    }
    throw std::runtime_error("the list's answer has no member \"" + std::string(name) + "\"");
  }

 private:
  std::string_view FText;
  size_t FPos = 0;
  int FMaxDepth;
};

}  // namespace

TRows ScanRows(std::string_view answer, std::string_view rowsMember,
               const std::vector<std::string_view>& keys, int maxDepth) {
  TScanner scanner(SkipUtf8Bom(answer), maxDepth);
  if (!rowsMember.empty())
    scanner.EnterMember(rowsMember);
  if (scanner.Peek() != '[')
    throw std::runtime_error("the list's answer holds no array of rows");
  scanner.Expect('[');
  TRows rows;
  if (scanner.Take(']'))
    return rows;
  do
    rows.push_back(scanner.Row(keys));
  while (scanner.Take(','));
  // Reading stops at this bracket, so members that follow the array in a wrapping object are not
  // visited.
  scanner.Expect(']');
  return rows;
}

}  // namespace varenda::exports
