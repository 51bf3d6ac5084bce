#include "common/json_writer.h"

#include <algorithm>
#include <charconv>
#include <cstdint>
#include <cstring>
#include <memory>

#include "common/text.h"

namespace varenda {
namespace {

constexpr char kHex[] = "0123456789ABCDEF";
// Input bytes escaped per step of AppendJsonString.
constexpr size_t kEscapePiece = 1024;

char* WriteUnit(char* out, unsigned unit) {
  *out++ = '\\';
  *out++ = 'u';
  *out++ = kHex[(unit >> 12) & 0xF];
  *out++ = kHex[(unit >> 8) & 0xF];
  *out++ = kHex[(unit >> 4) & 0xF];
  *out++ = kHex[unit & 0xF];
  return out;
}

char* WriteCodePoint(char* out, char32_t cp) {
  if (cp >= 0x10000) {
    const unsigned v = static_cast<unsigned>(cp) - 0x10000;
    out = WriteUnit(out, 0xD800 + (v >> 10));
    return WriteUnit(out, 0xDC00 + (v & 0x3FF));
  }
  return WriteUnit(out, static_cast<unsigned>(cp));
}

// Characters that go out as they are: printable ASCII other than the quote and the backslash.
bool IsPlainAscii(unsigned char c) {
  return c >= 0x20 && c < 0x80 && c != '"' && c != '\\';
}

// The two-character escapes JSON has, or 0.
char ShortEscape(unsigned char c) {
  switch (c) {
    case '"':
      return '"';
    case '\\':
      return '\\';
    case '\b':
      return 'b';
    case '\t':
      return 't';
    case '\n':
      return 'n';
    case '\f':
      return 'f';
    case '\r':
      return 'r';
    default:
      return 0;
  }
}

char* WriteEscapedAscii(char* out, unsigned char c) {
  if (const char shortForm = ShortEscape(c)) {
    *out++ = '\\';
    *out++ = shortForm;
    return out;
  }
  if (c < 0x20) {
    return WriteUnit(out, c);
  }
  *out++ = static_cast<char>(c);
  return out;
}

// The escapes of U+0000..U+07FF, made once: Arabic letters are two-byte sequences, and an
// answer of several megabytes is mostly such escapes.
struct TShortEscapes {
  char Text[0x800][6];

  constexpr TShortEscapes() : Text() {
    for (unsigned unit = 0; unit < 0x800; ++unit) {
      Text[unit][0] = '\\';
      Text[unit][1] = 'u';
      Text[unit][2] = kHex[(unit >> 12) & 0xF];
      Text[unit][3] = kHex[(unit >> 8) & 0xF];
      Text[unit][4] = kHex[(unit >> 4) & 0xF];
      Text[unit][5] = kHex[unit & 0xF];
    }
  }
};

constexpr TShortEscapes kShortEscapes;

// Arabic letters are two-byte sequences: decoded here without the general decoder's call.
bool IsTwoByteSequence(std::string_view text, size_t pos) {
  const unsigned char lead = static_cast<unsigned char>(text[pos]);
  return lead >= 0xC2 && lead <= 0xDF && pos + 1 < text.size() &&
         (static_cast<unsigned char>(text[pos + 1]) & 0xC0) == 0x80;
}

// Escapes text from pos: stops at the first sequence starting at or after stop, so it may read
// three bytes past stop. No input byte gives more than six output bytes (a control character,
// an invalid byte, a letter of a three-byte sequence): out must have room for six per byte.
char* EscapeInto(char* out, std::string_view text, size_t& pos, size_t stop) {
  while (pos < stop) {
    const unsigned char c = static_cast<unsigned char>(text[pos]);
    if (IsPlainAscii(c)) {
      *out++ = static_cast<char>(c);
      ++pos;
    } else if (c < 0x80) {
      out = WriteEscapedAscii(out, c);
      ++pos;
    } else if (IsTwoByteSequence(text, pos)) {
      const unsigned next = static_cast<unsigned char>(text[pos + 1]);
      std::memcpy(out, kShortEscapes.Text[((c & 0x1Fu) << 6) | (next & 0x3Fu)], 6);
      out += 6;
      pos += 2;
    } else {
      out = WriteCodePoint(out, DecodeUtf8(text, pos));
    }
  }
  return out;
}

template <typename TNumber>
void AppendInteger(std::string& out, TNumber value) {
  char text[24];
  const auto result = std::to_chars(text, text + sizeof text, value);
  out.append(text, result.ptr);
}

void AppendNumber(std::string& out, const Json& value) {
  if (value.type() == Json::value_t::number_integer) {
    AppendInteger(out, value.get<std::int64_t>());
    return;
  }
  if (value.type() == Json::value_t::number_unsigned) {
    AppendInteger(out, value.get<std::uint64_t>());
    return;
  }
  // nlohmann writes NaN and infinities as null, which is what a client can read.
  out += value.dump();
}

void AppendValue(std::string& out, const Json& value) {
  switch (value.type()) {
    case Json::value_t::object: {
      out += '{';
      bool first = true;
      for (const auto& [key, member] : value.get_ref<const Json::object_t&>()) {
        if (!first) {
          out += ',';
        }
        first = false;
        AppendJsonString(out, key);
        out += ':';
        AppendValue(out, member);
      }
      out += '}';
      return;
    }
    case Json::value_t::array: {
      out += '[';
      bool first = true;
      for (const auto& element : value.get_ref<const Json::array_t&>()) {
        if (!first) {
          out += ',';
        }
        first = false;
        AppendValue(out, element);
      }
      out += ']';
      return;
    }
    case Json::value_t::string:
      AppendJsonString(out, value.get_ref<const std::string&>());
      return;
    case Json::value_t::boolean:
      out += value.get<bool>() ? "true" : "false";
      return;
    case Json::value_t::number_integer:
    case Json::value_t::number_unsigned:
    case Json::value_t::number_float:
      AppendNumber(out, value);
      return;
    case Json::value_t::binary:
    case Json::value_t::discarded:
    case Json::value_t::null:
      out += "null";
      return;
  }
}

}  // namespace

void AppendJsonString(std::string& out, std::string_view text) {
  out += '"';
  size_t pos = 0;
  while (pos < text.size()) {
    // A piece at a time, so a long text never needs six times its size at once.
    const size_t stop = std::min(text.size(), pos + kEscapePiece);
    const size_t start = out.size();
    out.resize(start + 6 * (stop - pos + 3));
    char* const end = EscapeInto(out.data() + start, text, pos, stop);
    out.resize(static_cast<size_t>(end - out.data()));
  }
  out += '"';
}

std::string WriteJson(const Json& value) {
  std::string out;
  AppendValue(out, value);
  return out;
}

TJsonName::TJsonName(std::string_view name) {
  AppendJsonString(FText, name);
  FText += ':';
}

void TJsonTextWriter::Put(std::string_view text) {
  char* const out = FText.Room(text.size());
  std::copy(text.begin(), text.end(), out);
  FText.Wrote(out + text.size());
}

void TJsonTextWriter::PutEscaped(std::string_view text) {
  char* out = FText.Room(2 + 6 * text.size());
  *out++ = '"';
  size_t pos = 0;
  out = EscapeInto(out, text, pos, text.size());
  *out++ = '"';
  FText.Wrote(out);
}

void TJsonTextWriter::Separate() {
  if (FAfterKey) {
    FAfterKey = false;
    return;
  }
  if (!FFirst) {
    Put(",");
  }
  FFirst = false;
}

void TJsonTextWriter::BeginArray() {
  Separate();
  Put("[");
  FFirst = true;
}

void TJsonTextWriter::EndArray() {
  Put("]");
  FFirst = false;
}

void TJsonTextWriter::BeginObject() {
  Separate();
  Put("{");
  FFirst = true;
}

void TJsonTextWriter::EndObject() {
  Put("}");
  FFirst = false;
}

void TJsonTextWriter::Key(std::string_view name) {
  Separate();
  PutEscaped(name);
  Put(":");
  FAfterKey = true;
}

void TJsonTextWriter::Key(const TJsonName& name) {
  Separate();
  Put(name.FText);
  FAfterKey = true;
}

void TJsonTextWriter::String(std::string_view text) {
  Separate();
  PutEscaped(text);
}

void TJsonTextWriter::Integer(long long value) {
  Separate();
  char text[24];
  const auto result = std::to_chars(text, text + sizeof text, value);
  Put(std::string_view(text, static_cast<size_t>(result.ptr - text)));
}

void TJsonTextWriter::Boolean(bool value) {
  Separate();
  Put(value ? "true" : "false");
}

void TJsonTextWriter::Null() {
  Separate();
  Put("null");
}

void TJsonTextWriter::Value(const Json& value) {
  Separate();
  std::string text;
  AppendValue(text, value);
  Put(text);
}

TTextBlocks TJsonTextWriter::TakeBlocks() {
  TTextBlocks text = std::move(FText);
  FFirst = true;
  FAfterKey = false;
  return text;
}

}  // namespace varenda
