#include "common/json_writer.h"

#include <algorithm>
#include <charconv>
#include <cstdint>

#include "common/text.h"

namespace varenda {
namespace {

constexpr char kHex[] = "0123456789ABCDEF";
// Blocks stay below the allocator's threshold for mapping fresh pages, so they are reused.
constexpr size_t kBlockFull = 48 * 1024;
constexpr size_t kBlockCapacity = 64 * 1024;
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

char* WriteEscapedAscii(char* out, unsigned char c) {
  char shortForm = 0;
  switch (c) {
    case '"': shortForm = '"'; break;
    case '\\': shortForm = '\\'; break;
    case '\b': shortForm = 'b'; break;
    case '\t': shortForm = 't'; break;
    case '\n': shortForm = 'n'; break;
    case '\f': shortForm = 'f'; break;
    case '\r': shortForm = 'r'; break;
    default: break;
  }
  if (shortForm != 0) {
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

// Arabic letters are two-byte sequences: decoded here without the general decoder's call.
bool IsTwoByteSequence(std::string_view text, size_t pos) {
  const unsigned char lead = static_cast<unsigned char>(text[pos]);
  return lead >= 0xC2 && lead <= 0xDF && pos + 1 < text.size() &&
         (static_cast<unsigned char>(text[pos + 1]) & 0xC0) == 0x80;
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
    // The text is written in place, a piece at a time: no input byte gives more than six output
    // bytes (a control character, an invalid byte, a letter of a three-byte sequence), and the
    // piece's last sequence may run past its end by three bytes.
    const size_t stop = std::min(text.size(), pos + kEscapePiece);
    const size_t start = out.size();
    out.resize(start + 6 * (stop - pos + 3));
    char* p = out.data() + start;
    while (pos < stop) {
      const unsigned char c = static_cast<unsigned char>(text[pos]);
      if (IsPlainAscii(c)) {
        *p++ = static_cast<char>(c);
        ++pos;
      } else if (c < 0x80) {
        p = WriteEscapedAscii(p, c);
        ++pos;
      } else if (IsTwoByteSequence(text, pos)) {
        const unsigned next = static_cast<unsigned char>(text[pos + 1]);
        p = WriteUnit(p, ((c & 0x1Fu) << 6) | (next & 0x3Fu));
        pos += 2;
      } else {
        p = WriteCodePoint(p, DecodeUtf8(text, pos));
      }
    }
    out.resize(static_cast<size_t>(p - out.data()));
  }
  out += '"';
}

std::string WriteJson(const Json& value) {
  std::string out;
  AppendValue(out, value);
  return out;
}

void TJsonTextWriter::EndBlockWhenFull() {
  if (FText.size() < kBlockFull) {
    return;
  }
  FBlocks.push_back(std::move(FText));
  FText = std::string();
  FText.reserve(kBlockCapacity);
}

void TJsonTextWriter::Separate() {
  EndBlockWhenFull();
  if (FAfterKey) {
    FAfterKey = false;
    return;
  }
  if (!FFirst) {
    FText += ',';
  }
  FFirst = false;
}

void TJsonTextWriter::BeginArray() {
  Separate();
  FText += '[';
  FFirst = true;
}

void TJsonTextWriter::EndArray() {
  FText += ']';
  FFirst = false;
}

void TJsonTextWriter::BeginObject() {
  Separate();
  FText += '{';
  FFirst = true;
}

void TJsonTextWriter::EndObject() {
  FText += '}';
  FFirst = false;
}

void TJsonTextWriter::Key(std::string_view name) {
  Separate();
  AppendJsonString(FText, name);
  FText += ':';
  FAfterKey = true;
}

void TJsonTextWriter::String(std::string_view text) {
  Separate();
  AppendJsonString(FText, text);
}

void TJsonTextWriter::Integer(long long value) {
  Separate();
  AppendInteger(FText, value);
}

void TJsonTextWriter::Boolean(bool value) {
  Separate();
  FText += value ? "true" : "false";
}

std::string TJsonTextWriter::Take() {
  std::string text;
  if (FBlocks.empty()) {
    text = std::move(FText);
  } else {
    size_t size = FText.size();
    for (const std::string& block : FBlocks) {
      size += block.size();
    }
    text.reserve(size);
    for (const std::string& block : FBlocks) {
      text += block;
    }
    text += FText;
    FBlocks.clear();
  }
  FText.clear();
  FFirst = true;
  FAfterKey = false;
  return text;
}

}  // namespace varenda
