/*
 * Turns "key=value;" connection text into an ordered list of pairs, looks values up by key, and
 * builds such text for SQLite. Parse and QuoteConnectionValue must agree on quoting: the writer
 * wraps a value in double quotes and doubles inner ones, and the parser undoes both. Parse reports
 * no errors; malformed pieces are skipped or taken as far as they go.
 */
#include "data/connection_string.h"

#include "common/text.h"

namespace varenda::data {

TConnectionString TConnectionString::Parse(std::string_view text) {
  TConnectionString result;
  size_t pos = 0;
  while (pos < text.size()) {
    // Key: up to '=' or ';'.
    const size_t keyEnd = text.find_first_of("=;", pos);
    if (keyEnd == std::string_view::npos) {
      break;  // a trailing word without '=': ignored
    }
    if (text[keyEnd] == ';') {
      pos = keyEnd + 1;  // "word;" without '=': ignored
      continue;
    }
    std::string key(TrimSpace(text.substr(pos, keyEnd - pos)));
    pos = keyEnd + 1;
    // Skip blanks before the value to see whether it is quoted.
    size_t valueStart = pos;
    while (valueStart < text.size() && (text[valueStart] == ' ' || text[valueStart] == '\t')) {
      ++valueStart;
    }
    std::string value;
    // Quotes count only as the first non-blank character of a value; later ones are plain text, so
    // a=x"y gives x"y.
    if (valueStart < text.size() &&
        (text[valueStart] == '{' || text[valueStart] == '"' || text[valueStart] == '\'')) {
      const char open = text[valueStart];
      const char close = open == '{' ? '}' : open;
      size_t i = valueStart + 1;
      bool closed = false;
      while (i < text.size()) {
        if (text[i] == close) {
          // A doubled closing character stands for one literal: 'it''s' gives it's, and {a}}b}
          // gives a}b.
          if (i + 1 < text.size() && text[i + 1] == close) {
            value.push_back(close);
            i += 2;
            continue;
          }
          closed = true;
          ++i;
          break;
        }
        value.push_back(text[i++]);
      }
      // With no closing quote the rest of the text, semicolons included, has become the value, and
      // it is still stored.
      if (!closed) {
        pos = text.size();
      } else {
        // Anything up to the next ';' after the closing quote is ignored.
        const size_t semi = text.find(';', i);
        pos = semi == std::string_view::npos ? text.size() : semi + 1;
      }
    } else {
      // The search is only for ';', so a later '=' stays in the value: a=b=c gives key a, value
      // b=c.
      const size_t semi = text.find(';', pos);
      const size_t end = semi == std::string_view::npos ? text.size() : semi;
      value = std::string(TrimSpace(text.substr(pos, end - pos)));
      pos = semi == std::string_view::npos ? text.size() : semi + 1;
    }
    // A pair with an empty key is dropped, but its value has already been consumed.
    if (!key.empty()) {
      result.FItems.emplace_back(std::move(key), std::move(value));
    }
  }
  return result;
}

// With duplicate keys the first one in the text wins. A key present with an empty value returns an
// empty string, not nullopt.
std::optional<std::string> TConnectionString::Get(std::string_view key) const {
  const std::string_view wanted = TrimSpace(key);
  for (const auto& [k, v] : FItems) {
    if (SameText(k, wanted)) {
      return v;
    }
  }
  return std::nullopt;
}

std::string QuoteConnectionValue(std::string_view value) {
  // Outer blanks need quotes because Parse trims unquoted values.
  const bool needs = value.find_first_of(";\"'{}") != std::string_view::npos ||
                     (!value.empty() && (value.front() == ' ' || value.back() == ' ' ||
                                         value.front() == '\t' || value.back() == '\t'));
  if (!needs) {
    return std::string(value);
  }
  std::string out = "\"";
  for (char c : value) {
    // For example, a"b;c becomes "a""b;c", which Parse reads back as a"b;c.
    if (c == '"') {
      out += "\"\"";
    } else {
      out.push_back(c);
    }
  }
  out.push_back('"');
  return out;
}

std::string SqliteConnectionString(std::string_view path) {
  return "Provider=SQLite;Data Source=" + QuoteConnectionValue(path) + ";";
}

}  // namespace varenda::data
