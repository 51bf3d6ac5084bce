#pragma once
// A tokenizer for the SQL the handlers write (the Access dialect) and for plain SQLite SQL:
// '..' strings with doubled quotes, ".." strings, [bracketed names], `quoted names`, -- and
// /* */ comments, #date# literals, numbers, identifiers (any byte above 127 is an identifier
// byte, so unquoted Arabic names are single identifiers), :name parameters, @@variables,
// operators and punctuation. Concatenating the token texts gives the input back exactly.
//
// Also the parameter helpers every backend uses: the names of the :name parameters of a
// statement, and the statement with each :name replaced by '?' for ODBC.

#include <string>
#include <string_view>
#include <vector>

namespace varenda::data {

enum class TTokenKind {
  Space,         // blanks, tabs, line ends
  Comment,       // -- to the end of the line, /* ... */
  String,        // '...'
  DoubleQuoted,  // "..." (a string in Access SQL)
  Bracketed,     // [...]
  Backticked,    // `...`
  Identifier,    // words, keywords and unquoted (Arabic) names
  Number,        // 12, 1.5, 1e3, 0x1F
  DateLiteral,   // #2025/03/07#
  Parameter,     // :name
  Variable,      // @@IDENTITY
  Operator,      // = <> < > <= >= != == + - * / \ % & | || ^ ~ ! ? << >> :
  OpenParen,
  CloseParen,
  Comma,
  Semicolon,
  Dot,
  Other,  // any other byte (a lone '#', '$', '@', ...)
};

struct TSqlToken {
  TTokenKind Kind = TTokenKind::Other;
  std::string_view Text;
  bool Unterminated = false;  // string, quoted name or comment that runs to the end of the text

  bool IsSignificant() const { return Kind != TTokenKind::Space && Kind != TTokenKind::Comment; }
  // An identifier equal to `word` ignoring ASCII case.
  bool IsWord(std::string_view word) const;
  bool IsOperator(std::string_view op) const { return Kind == TTokenKind::Operator && Text == op; }
  // The name of a :name parameter (without the colon).
  std::string_view ParameterName() const { return Text.substr(1); }
};

// Never throws; check Unterminated where it matters. The tokens view `sql`.
std::vector<TSqlToken> TokenizeSql(std::string_view sql);

// Parameter names compare ignoring ASCII case (as ADO's parameter look-up does).
bool SameParameterName(std::string_view a, std::string_view b);

// Distinct :name parameters in order of first appearance.
std::vector<std::string> ListParameterNames(std::string_view sql);

struct TPositionalSql {
  std::string Sql;                            // every :name replaced by '?'
  std::vector<std::string> ParamOccurrences;  // the name behind each '?', in order
};
// For ODBC: the statement goes through unchanged except the parameters.
TPositionalSql ReplaceParametersWithMarkers(std::string_view sql);

}  // namespace varenda::data
