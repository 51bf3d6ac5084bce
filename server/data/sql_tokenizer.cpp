/*
 * Cuts SQL text into tokens in one pass from left to right and builds the parameter helpers on top
 * of them. Because quoted text, comments and date literals become whole tokens first, a colon
 * inside them is never taken for a parameter. Tokens are views into the caller's text, which must
 * outlive them; ListParameterNames and ReplaceParametersWithMarkers copy what they return into
 * strings of their own.
 */
#include "data/sql_tokenizer.h"

#include "common/text.h"

namespace varenda::data {
namespace {

bool IsIdentStart(unsigned char c) {
  return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || c == '_' || c >= 0x80;
}
// Digits and '$' may continue a name but not begin one: "a$1" is one identifier, while "$1" splits
// into an Other token and a number.
bool IsIdentPart(unsigned char c) {
  return IsIdentStart(c) || (c >= '0' && c <= '9') || c == '$';
}
bool IsDigit(unsigned char c) {
  return c >= '0' && c <= '9';
}
bool IsSpace(unsigned char c) {
  return c == ' ' || c == '\t' || c == '\r' || c == '\n' || c == '\f' || c == '\v';
}

// Characters that may appear inside an Access date literal.
bool IsDateLiteralChar(unsigned char c) {
  return IsDigit(c) || c == '/' || c == '-' || c == ':' || c == ' ' || c == '.' || c == 'A' ||
         c == 'a' || c == 'P' || c == 'p' || c == 'M' || c == 'm';
}

}  // namespace

// Testing the kind first means that [select] or 'select' does not pass for the keyword.
bool TSqlToken::IsWord(std::string_view word) const {
  return Kind == TTokenKind::Identifier && SameText(Text, word);
}

// Each branch pushes exactly the bytes from start to the new pos and moves pos forward, which
// keeps the tokens free of gaps and the loop finite. The first matching branch wins, so comments
// have to be tested before the operators '-' and '/'.
std::vector<TSqlToken> TokenizeSql(std::string_view sql) {
  std::vector<TSqlToken> tokens;
  const size_t n = sql.size();
  size_t pos = 0;
  // Reading past the end yields 0, which belongs to no character class, so the branches can look
  // one or two bytes ahead without bounds checks.
  const auto at = [&](size_t i) -> unsigned char {
    return i < n ? static_cast<unsigned char>(sql[i]) : 0;
  };
  const auto push = [&](TTokenKind kind, size_t start, size_t end, bool unterminated = false) {
    tokens.push_back(TSqlToken{kind, sql.substr(start, end - start), unterminated});
  };
  // Scans a quoted run closed by `close`, where a doubled `close` stands for one (when allowed).
  const auto quoted = [&](TTokenKind kind, char close, bool doubled) {
    // For 'it''s' the scan meets a quote at offset 3 with another after it, jumps to 5 and closes
    // at 6, giving one token of 7 bytes. The outer quotes and the doubling stay in the text.
    const size_t start = pos;
    size_t i = pos + 1;
    while (i < n) {
      if (sql[i] == close) {
        if (doubled && i + 1 < n && sql[i + 1] == close) {
          i += 2;
          continue;
        }
        push(kind, start, i + 1);
        pos = i + 1;
        return;
      }
      ++i;
    }
    push(kind, start, n, true);
    pos = n;
  };

  while (pos < n) {
    const unsigned char c = at(pos);
    const size_t start = pos;
    if (IsSpace(c)) {
      while (pos < n && IsSpace(at(pos))) {
        ++pos;
      }
      push(TTokenKind::Space, start, pos);
    } else if (c == '-' && at(pos + 1) == '-') {
      // The line feed is left out of the comment and starts the following Space token.
      while (pos < n && sql[pos] != '\n') {
        ++pos;
      }
      push(TTokenKind::Comment, start, pos);
    } else if (c == '/' && at(pos + 1) == '*') {
      const size_t close = sql.find("*/", pos + 2);
      if (close == std::string_view::npos) {
        push(TTokenKind::Comment, start, n, true);
        pos = n;
      } else {
        pos = close + 2;
        push(TTokenKind::Comment, start, pos);
      }
    } else if (c == '\'') {
      quoted(TTokenKind::String, '\'', true);
    } else if (c == '"') {
      quoted(TTokenKind::DoubleQuoted, '"', true);
    } else if (c == '[') {
      // Brackets have no doubling, so "[a]]" gives [a] followed by a lone ']' of kind Other.
      quoted(TTokenKind::Bracketed, ']', false);
    } else if (c == '`') {
      quoted(TTokenKind::Backticked, '`', true);
    } else if (c == '#') {
      // A date literal: '#', date characters on one line, '#'.
      size_t i = pos + 1;
      // Accepts at most 40 characters between the marks. For #2025/03/07# the scan stops at offset
      // 11 on the closing '#', giving a 12-byte token.
      while (i < n && i - pos <= 40 && IsDateLiteralChar(at(i))) {
        ++i;
      }
      if (i < n && sql[i] == '#' && i > pos + 1 && IsDigit(at(pos + 1))) {
        pos = i + 1;
        push(TTokenKind::DateLiteral, start, pos);
      } else {
        // Only the '#' is consumed here; whatever followed it is scanned again as ordinary SQL.
        ++pos;
        push(TTokenKind::Other, start, pos);
      }
    } else if (IsDigit(c) || (c == '.' && IsDigit(at(pos + 1)) &&
                              (tokens.empty() || (tokens.back().Kind != TTokenKind::Identifier &&
                                                  tokens.back().Kind != TTokenKind::Bracketed &&
                                                  tokens.back().Kind != TTokenKind::CloseParen)))) {
      if (c == '0' && (at(pos + 1) == 'x' || at(pos + 1) == 'X')) {
        pos += 2;
        while (pos < n && (IsDigit(at(pos)) || (at(pos) >= 'a' && at(pos) <= 'f') ||
                           (at(pos) >= 'A' && at(pos) <= 'F'))) {
          ++pos;
        }
      } else {
        // For ".5" this loop reads nothing and the fraction step below takes the rest. The branch
        // condition keeps "t.5" apart as a name, a dot and a number, because the token before the
        // dot is an identifier.
        while (pos < n && IsDigit(at(pos))) {
          ++pos;
        }
        if (at(pos) == '.' && IsDigit(at(pos + 1))) {
          ++pos;
          while (pos < n && IsDigit(at(pos))) {
            ++pos;
          }
        } else if (at(pos) == '.' && !IsIdentStart(at(pos + 1))) {
          // In "1.a" the dot is left for its own token, since a name follows it.
          ++pos;  // "1." is a number
        }
        // An exponent needs a digit, with or without a sign before it: "2e-5" is one number, but
        // "2e" becomes the number 2 and the identifier e.
        if ((at(pos) == 'e' || at(pos) == 'E') &&
            (IsDigit(at(pos + 1)) ||
             ((at(pos + 1) == '+' || at(pos + 1) == '-') && IsDigit(at(pos + 2))))) {
          pos += 2;
          while (pos < n && IsDigit(at(pos))) {
            ++pos;
          }
        }
      }
      push(TTokenKind::Number, start, pos);
    } else if (IsIdentStart(c)) {
      while (pos < n && IsIdentPart(at(pos))) {
        ++pos;
      }
      push(TTokenKind::Identifier, start, pos);
    } else if (c == ':' && (IsIdentStart(at(pos + 1)) || IsDigit(at(pos + 1)))) {
      // A digit may come first here, so ":1" is a parameter too. A colon followed by anything else
      // ends up as an operator.
      ++pos;
      while (pos < n && IsIdentPart(at(pos))) {
        ++pos;
      }
      push(TTokenKind::Parameter, start, pos);
    } else if (c == '@' && at(pos + 1) == '@' && IsIdentStart(at(pos + 2))) {
      pos += 2;
      while (pos < n && IsIdentPart(at(pos))) {
        ++pos;
      }
      push(TTokenKind::Variable, start, pos);
    } else if (c == '(') {
      push(TTokenKind::OpenParen, start, ++pos);
    } else if (c == ')') {
      push(TTokenKind::CloseParen, start, ++pos);
    } else if (c == ',') {
      push(TTokenKind::Comma, start, ++pos);
    } else if (c == ';') {
      push(TTokenKind::Semicolon, start, ++pos);
    } else if (c == '.') {
      push(TTokenKind::Dot, start, ++pos);
    } else {
      // Pairs are tried before single characters, otherwise "<=" would split in two. At the last
      // byte substr returns one character, which matches no pair.
      static constexpr std::string_view kTwo[] = {"<>", "<=", ">=", "!=", "==", "||", "<<", ">>"};
      bool matched = false;
      for (std::string_view op : kTwo) {
        if (sql.substr(pos, 2) == op) {
          pos += 2;
          push(TTokenKind::Operator, start, pos);
          matched = true;
          break;
        }
      }
      if (!matched) {
        static constexpr std::string_view kOne = "=<>+-*/\\%&|^~!?:";
        ++pos;
        push(kOne.find(static_cast<char>(c)) != std::string_view::npos ? TTokenKind::Operator
                                                                       : TTokenKind::Other,
             start, pos);
      }
    }
  }
  return tokens;
}

bool SameParameterName(std::string_view a, std::string_view b) {
  return SameText(a, b);
}

std::vector<std::string> ListParameterNames(std::string_view sql) {
  std::vector<std::string> names;
  for (const TSqlToken& token : TokenizeSql(sql)) {
    if (token.Kind != TTokenKind::Parameter) {
      continue;
    }
    // The first spelling is the one kept: ":Id" followed by ":ID" yields just "Id".
    bool known = false;
    for (const std::string& name : names) {
      if (SameParameterName(name, token.ParameterName())) {
        known = true;
        break;
      }
    }
    if (!known) {
      names.emplace_back(token.ParameterName());
    }
  }
  return names;
}

TPositionalSql ReplaceParametersWithMarkers(std::string_view sql) {
  TPositionalSql result;
  // The result never outgrows the input, since a parameter is at least two bytes long and its
  // marker is one.
  result.Sql.reserve(sql.size());
  for (const TSqlToken& token : TokenizeSql(sql)) {
    if (token.Kind == TTokenKind::Parameter) {
      result.Sql.push_back('?');
      // Repeats are kept, one entry per marker: "a = :x OR b = :X" becomes "a = ? OR b = ?" with
      // the names x and X, so values can be bound by position.
      result.ParamOccurrences.emplace_back(token.ParameterName());
    } else {
      result.Sql.append(token.Text);
    }
  }
  return result;
}

}  // namespace varenda::data
