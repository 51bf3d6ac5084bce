#pragma once
// The one JSON writer of every answer: compact, members in insertion order, every character
// above code 127 written as \uXXXX in upper-case hexadecimal (surrogate pairs above U+FFFF), so
// Arabic text travels as plain ASCII. It never throws: invalid UTF-8 in user text is written as
// U+FFFD instead of failing the answer.

#include <string>
#include <string_view>

#include "common/json.h"
#include "common/text_blocks.h"

namespace varenda {

std::string WriteJson(const Json& value);

// Writes a JSON string literal (with its quotes) in the same escaping.
void AppendJsonString(std::string& out, std::string_view text);

// A member name escaped once, for the names a list writes on every row.
class TJsonName {
 public:
  explicit TJsonName(std::string_view name);

 private:
  friend class TJsonTextWriter;
  std::string FText;  // the escaped name with its quotes, and the colon
};

// The same writer fed value by value, for long lists whose rows would otherwise each become a
// Json value only to be written out and freed: the text is byte for byte what WriteJson gives
// for the Json value made of the same calls. The caller keeps the calls balanced (every Begin
// has its End, every Key is followed by one value).
class TJsonTextWriter {
 public:
  void BeginArray();
  void EndArray();
  void BeginObject();
  void EndObject();
  // An object member's name; the next call writes its value.
  void Key(std::string_view name);
  void Key(const TJsonName& name);
  void String(std::string_view text);
  void Integer(long long value);
  void Boolean(bool value);
  void Null();
  // A small value made as a Json value (a summary after a long list).
  void Value(const Json& value);

  // The text written so far, in the blocks it was written in; the writer is left empty.
  TTextBlocks TakeBlocks();

 private:
  TTextBlocks FText;
  bool FFirst = true;      // nothing written yet in the innermost open array or object
  bool FAfterKey = false;  // a member's name was written and its value is due

  void Put(std::string_view text);
  void PutEscaped(std::string_view text);
  void Separate();
};

}  // namespace varenda
