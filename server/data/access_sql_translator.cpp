/*
 * Turns SQL written for Access into SQL that SQLite runs. The text is cut into tokens once, and
 * the rewriting steps leave those tokens alone: each records in FEdits what goes before, after or
 * in place of a token, and Translate joins everything at the end. Later steps therefore still see
 * the original words. Parenthesis depth and pairs are worked out first, because the steps use them
 * to find where an operand, a column or a subquery ends. The native path only numbers the
 * parameters. Some constructs that cannot be carried over are refused with TDbError.
 */
#include "data/access_sql_translator.h"

#include <charconv>
#include <cstdio>
#include <optional>

#include "common/datetime.h"
#include "data/database.h"
#include "data/sql_tokenizer.h"
#include "common/text.h"

namespace varenda::data {
namespace {

using TIndex = long;
// As -1 it is also the position just before the first token, so NextSig(kNone) answers the first
// significant token and not kNone.
constexpr TIndex kNone = -1;

// Words that end an operand: an '&' chain, a Mod operator or a function name never crosses them.
constexpr std::string_view kReserved[] = {
    "SELECT",     "FROM",      "WHERE",       "AND",       "OR",      "NOT",        "XOR",
    "EQV",        "IMP",       "LIKE",        "ALIKE",     "IS",      "IN",         "BETWEEN",
    "AS",         "ON",        "JOIN",        "INNER",     "LEFT",    "RIGHT",      "OUTER",
    "FULL",       "CROSS",     "NATURAL",     "ORDER",     "GROUP",   "BY",         "HAVING",
    "ASC",        "DESC",      "LIMIT",       "OFFSET",    "UNION",   "ALL",        "INTERSECT",
    "EXCEPT",     "DISTINCT",  "DISTINCTROW", "TOP",       "CASE",    "WHEN",       "THEN",
    "ELSE",       "END",       "SET",         "VALUES",    "INTO",    "INSERT",     "UPDATE",
    "DELETE",     "ESCAPE",    "COLLATE",     "GLOB",      "REGEXP",  "MATCH",      "EXISTS",
    "WITH",       "RETURNING", "PIVOT",       "TRANSFORM", "CREATE",  "TABLE",      "ALTER",
    "ADD",        "COLUMN",    "DROP",        "PRIMARY",   "KEY",     "CONSTRAINT", "DEFAULT",
    "REFERENCES", "UNIQUE",    "CHECK",       "INDEX",     "PERCENT", "ISNULL",     "NOTNULL",
    "DO",         "CONFLICT",  "MOD"};

bool IsReservedWord(std::string_view text) {
  for (std::string_view word : kReserved) {
    if (SameText(text, word)) {
      return true;
    }
  }
  return false;
}

// Access function names that SQLite cannot call under their own name (keywords there, or a
// different built-in), and the registered replacement.
struct TRename {
  std::string_view From;
  std::string_view To;
};
constexpr TRename kFunctionRenames[] = {{"LEFT", "access_left"},
                                        {"RIGHT", "access_right"},
                                        {"ISNULL", "access_isnull"},
                                        {"ASC", "access_asc"},
                                        {"FORMAT", "access_format"}};

std::optional<std::string_view> RenamedFunction(std::string_view name) {
  for (const TRename& r : kFunctionRenames) {
    if (SameText(name, r.From)) {
      return r.To;
    }
  }
  return std::nullopt;
}

bool IsTextType(std::string_view word) {
  static constexpr std::string_view kText[] = {
      "TEXT", "VARCHAR",  "CHAR", "CHARACTER", "NVARCHAR", "NCHAR",        "LONGTEXT",
      "MEMO", "LONGCHAR", "NOTE", "NTEXT",     "STRING",   "ALPHANUMERIC", "CLOB"};
  for (std::string_view t : kText) {
    if (SameText(word, t)) {
      return true;
    }
  }
  return false;
}

bool IsCounterType(std::string_view word) {
  return SameText(word, "COUNTER") || SameText(word, "AUTOINCREMENT") ||
         SameText(word, "IDENTITY");
}

// Words that start a column constraint (they end the type name of a column definition).
bool IsColumnConstraintWord(std::string_view word) {
  static constexpr std::string_view kWords[] = {
      "CONSTRAINT", "PRIMARY", "NOT",        "NULL",      "UNIQUE", "CHECK",
      "DEFAULT",    "COLLATE", "REFERENCES", "GENERATED", "AS",     "AUTOINCREMENT"};
  for (std::string_view w : kWords) {
    if (SameText(word, w)) {
      return true;
    }
  }
  return false;
}

// Takes off the outer quotes only, so that [ID] and ID compare as the same column when the primary
// key is matched with the counter. A quote doubled inside the name stays doubled.
std::string UnquoteName(const TSqlToken& token) {
  switch (token.Kind) {
    case TTokenKind::Bracketed:
    case TTokenKind::DoubleQuoted:
    case TTokenKind::Backticked:
      return std::string(token.Text.substr(1, token.Text.size() >= 2 ? token.Text.size() - 2 : 0));
    default:
      return std::string(token.Text);
  }
}

// What happens to one token. An unset Replace keeps the token and an empty one removes it, but
// Before and After are written either way. SELECT TOP 5 [a] & [b] relies on this: the scan for the
// left operand runs back to the 5, so "access_concat(" hangs on a token that RewriteTop then
// blanks, and it still comes out in front of [a].
struct TEdit {
  std::string Before;
  std::optional<std::string> Replace;
  std::string After;
};

// Token positions of one column definition, bounds included. The type fields stay kNone, and
// TypeWord empty, for a column declared without a type.
struct TColumnDef {
  TIndex Name = kNone;
  TIndex TypeStart = kNone;
  TIndex TypeEnd = kNone;
  std::string TypeWord;       // first word of the type, upper case
  TIndex PrimaryKey = kNone;  // the KEY token of an inline PRIMARY KEY
  bool HasAutoincrement = false;
  bool HasCollate = false;
  TIndex Last = kNone;  // last significant token of the definition
};

class TTranslator {
 public:
  // Keeps a view of the caller's text and no copy, so the text must outlive the translator. The
  // edits are sized here, one for each token, because the steps index them without checking.
  explicit TTranslator(std::string_view sql) : FSql(sql), FTokens(TokenizeSql(sql)) {
    FEdits.resize(FTokens.size());
    ComputeNesting();
  }

  TTranslatedSql Translate(bool accessDialect) {
    if (accessDialect) {
      // Has to come first: SimpleRewrites cuts the first and last character off a double-quoted
      // token, which is right only when the closing quote is there.
      CheckTerminated();
      // Fills FAssignment, which RewriteBooleans indexes; without this step that vector would be
      // empty.
      MarkAssignments();
      SimpleRewrites();
      RewriteBooleans();
      RewriteConcatenation();
      // Runs after the concatenation step because both may add to After of the same token. In
      // SELECT TOP 2 a & b the parenthesis that closes access_concat must come before LIMIT 2.
      RewriteTop();
      RewriteDdl();
    }
    TTranslatedSql result;
    // Runs for both dialects, so the caller can bind by number whichever form the SQL was written
    // in.
    NumberParameters(result.ParamNames);
    result.Sql.reserve(FSql.size() + 32);
    for (size_t i = 0; i < FTokens.size(); ++i) {
      const TEdit& e = FEdits[i];
      result.Sql += e.Before;
      if (e.Replace) {
        result.Sql += *e.Replace;
      } else {
        result.Sql.append(FTokens[i].Text);
      }
      result.Sql += e.After;
    }
    return result;
  }

 private:
  std::string_view FSql;
  std::vector<TSqlToken> FTokens;
  std::vector<TEdit> FEdits;
  std::vector<int> FDepth;        // parenthesis depth; '(' and ')' carry the outer depth
  std::vector<TIndex> FMatch;     // matching parenthesis, kNone when unbalanced
  std::vector<bool> FAssignment;  // '=' tokens that assign in a SET list

  TIndex Count() const { return static_cast<TIndex>(FTokens.size()); }
  const TSqlToken& Tok(TIndex i) const { return FTokens[static_cast<size_t>(i)]; }
  TEdit& Edit(TIndex i) { return FEdits[static_cast<size_t>(i)]; }
  int Depth(TIndex i) const { return FDepth[static_cast<size_t>(i)]; }

  TIndex NextSig(TIndex i) const {
    for (TIndex j = i + 1; j < Count(); ++j) {
      if (Tok(j).IsSignificant()) {
        return j;
      }
    }
    return kNone;
  }
  TIndex PrevSig(TIndex i) const {
    for (TIndex j = i - 1; j >= 0; --j) {
      if (Tok(j).IsSignificant()) {
        return j;
      }
    }
    return kNone;
  }
  TIndex FirstSig() const { return NextSig(-1); }
  bool Word(TIndex i, std::string_view w) const { return i != kNone && Tok(i).IsWord(w); }
  bool Is(TIndex i, TTokenKind kind) const { return i != kNone && Tok(i).Kind == kind; }

  void ComputeNesting() {
    // One pass with a stack of open parentheses. In f(a, (b)) the depths are f 0, the outer pair
    // 0, a 1, the inner pair 1 and b 2. Since a parenthesis carries the depth outside it, a scan
    // that started inside a group sees its closing one as shallower and knows that it has left the
    // group.
    FDepth.assign(FTokens.size(), 0);
    FMatch.assign(FTokens.size(), kNone);
    std::vector<TIndex> open;
    for (TIndex i = 0; i < Count(); ++i) {
      const TTokenKind kind = Tok(i).Kind;
      if (kind == TTokenKind::OpenParen) {
        FDepth[static_cast<size_t>(i)] = static_cast<int>(open.size());
        open.push_back(i);
      } else if (kind == TTokenKind::CloseParen) {
        // A closing parenthesis with no partner keeps kNone in FMatch and depth 0. Code that
        // follows FMatch has to test for kNone first.
        if (!open.empty()) {
          const TIndex o = open.back();
          open.pop_back();
          FMatch[static_cast<size_t>(i)] = o;
          FMatch[static_cast<size_t>(o)] = i;
        }
        FDepth[static_cast<size_t>(i)] = static_cast<int>(open.size());
      } else {
        FDepth[static_cast<size_t>(i)] = static_cast<int>(open.size());
      }
    }
  }

  void CheckTerminated() const {
    for (const TSqlToken& t : FTokens) {
      if (!t.Unterminated) {
        continue;
      }
      switch (t.Kind) {
        case TTokenKind::String:
        case TTokenKind::DoubleQuoted:
          throw TDbError("Syntax error in string in query expression '" + std::string(t.Text) +
                         "'.");
        case TTokenKind::Bracketed:
        case TTokenKind::Backticked:
          throw TDbError("Invalid bracketing of name '" + std::string(t.Text) + "'.");
        default:
          throw TDbError("Unterminated comment in SQL statement.");
      }
    }
  }

  // The matching END of a CASE (same depth, nested CASEs counted), or kNone.
  TIndex MatchingEnd(TIndex caseIndex) const {
    // The walk starts on the CASE itself, so the count is 1 after the first turn. In CASE WHEN a
    // THEN CASE b WHEN 1 THEN 2 END END it goes 1, 2, 1, 0, and the second END is the answer.
    int nesting = 0;
    const int d = Depth(caseIndex);
    for (TIndex j = caseIndex; j != kNone; j = NextSig(j)) {
      // The parenthesis around the CASE has closed before an END turned up, so there is no match.
      if (Depth(j) < d) {
        return kNone;
      }
      if (Depth(j) != d) {
        continue;
      }
      if (Word(j, "CASE")) {
        ++nesting;
      } else if (Word(j, "END")) {
        if (--nesting == 0) {
          return j;
        }
      }
    }
    return kNone;
  }
  TIndex MatchingCase(TIndex endIndex) const {
    // The mirror of MatchingEnd: it walks back from an END, adds one at each END and takes one off
    // at each CASE. ScanLeft uses it to step over a whole CASE expression.
    int nesting = 0;
    const int d = Depth(endIndex);
    for (TIndex j = endIndex; j != kNone; j = PrevSig(j)) {
      if (Depth(j) < d) {
        return kNone;
      }
      if (Depth(j) != d) {
        continue;
      }
      if (Word(j, "END")) {
        ++nesting;
      } else if (Word(j, "CASE")) {
        if (--nesting == 0) {
          return j;
        }
      }
    }
    return kNone;
  }

  // A value: name, literal, parameter (not a keyword).
  bool IsOperand(TIndex i) const {
    if (i == kNone) {
      return false;
    }
    switch (Tok(i).Kind) {
      case TTokenKind::Bracketed:
      case TTokenKind::Backticked:
      case TTokenKind::String:
      case TTokenKind::DoubleQuoted:
      case TTokenKind::Number:
      case TTokenKind::DateLiteral:
      case TTokenKind::Parameter:
      case TTokenKind::Variable:
        return true;
      case TTokenKind::Identifier:
        return !IsReservedWord(Tok(i).Text);
      default:
        return false;
    }
  }
  // Operators that bind tighter than '&' in Access, and the '.' of qualified names.
  bool IsTighterOperator(TIndex i) const {
    if (i == kNone) {
      return false;
    }
    const TSqlToken& t = Tok(i);
    if (t.Kind == TTokenKind::Dot) {
      return true;
    }
    if (t.Kind == TTokenKind::Operator) {
      // '&' is left out on purpose: a scan stops at the next '&', and RewriteConcatenation then
      // collects the chain one operand at a time.
      static constexpr std::string_view kOps[] = {"+", "-", "*", "/", "\\", "%", "^", "||"};
      for (std::string_view op : kOps) {
        if (t.Text == op) {
          return true;
        }
      }
      return false;
    }
    return t.IsWord("MOD");
  }
  // A function name: an identifier directly followed by '(' that is not a keyword like IN.
  bool IsFunctionName(TIndex i) const {
    if (i == kNone || Tok(i).Kind != TTokenKind::Identifier ||
        !Is(NextSig(i), TTokenKind::OpenParen)) {
      return false;
    }
    // LEFT, RIGHT, ASC and ISNULL are reserved words and function names at once. The rename table
    // lets them pass here when a parenthesis follows, so Left(a, 2) counts as a function while IN
    // (1, 2) does not.
    return !IsReservedWord(Tok(i).Text) || RenamedFunction(Tok(i).Text).has_value();
  }
  bool EndsOperand(TIndex i) const {
    return IsOperand(i) || Is(i, TTokenKind::CloseParen) || Word(i, "END") || Word(i, "NULL") ||
           Word(i, "TRUE") || Word(i, "FALSE");
  }
  bool StartsOperand(TIndex i) const {
    // A sign may begin an operand, so that in a Mod -3 the word before the minus is still taken
    // for the operator.
    return IsOperand(i) || Is(i, TTokenKind::OpenParen) || Word(i, "CASE") || Word(i, "NULL") ||
           Word(i, "TRUE") || Word(i, "FALSE") ||
           (i != kNone && (Tok(i).IsOperator("-") || Tok(i).IsOperator("+")));
  }

  // '=' tokens that assign in an UPDATE ... SET list (or ON CONFLICT DO UPDATE SET).
  void MarkAssignments() {
    FAssignment.assign(FTokens.size(), false);
    bool inSet = false;
    bool expect = false;
    int setDepth = 0;
    // In UPDATE t SET a = TRUE, b = (c = TRUE) WHERE d = TRUE the first two '=' outside
    // parentheses are marked. The one between c and TRUE lies deeper than SET, and the one after d
    // comes after WHERE has ended the list, so both stay comparisons.
    for (TIndex i = FirstSig(); i != kNone; i = NextSig(i)) {
      if (inSet) {
        if (Depth(i) < setDepth) {
          inSet = false;
        } else if (Depth(i) == setDepth) {
          if (Word(i, "WHERE") || Word(i, "FROM") || Word(i, "RETURNING") || Word(i, "ORDER") ||
              Word(i, "LIMIT") || Is(i, TTokenKind::Semicolon)) {
            inSet = false;
          } else if (Is(i, TTokenKind::Comma)) {
            expect = true;
          } else if (Tok(i).IsOperator("=") && expect) {
            // One '=' per list item assigns: in SET a = b = TRUE the second one is a comparison.
            // The next comma allows an assignment again.
            FAssignment[static_cast<size_t>(i)] = true;
            expect = false;
          }
        }
      }
      if (Word(i, "SET")) {
        inSet = true;
        expect = true;
        setDepth = Depth(i);
      }
    }
  }

  void SimpleRewrites() {
    for (TIndex i = 0; i < Count(); ++i) {
      const TSqlToken& t = Tok(i);
      switch (t.Kind) {
        case TTokenKind::DoubleQuoted: {
          // Access reads double quotes as text, whereas SQLite takes them for a name first. The
          // content is quoted anew: a doubled double quote becomes one and an apostrophe is
          // doubled, so "O'Neil ""Jr""" becomes 'O''Neil "Jr"'.
          std::string text = "'";
          const std::string_view inner = t.Text.substr(1, t.Text.size() - 2);
          for (size_t k = 0; k < inner.size(); ++k) {
            if (inner[k] == '"' && k + 1 < inner.size() && inner[k + 1] == '"') {
              text += '"';
              ++k;
            } else if (inner[k] == '\'') {
              text += "''";
            } else {
              text += inner[k];
            }
          }
          text += "'";
          Edit(i).Replace = std::move(text);
          break;
        }
        case TTokenKind::DateLiteral:
          // SQLite has no date literal, so #3/15/2024# becomes the text '2024-03-15'. A date that
          // cannot be read throws from here.
          Edit(i).Replace = "'" + AccessDateLiteralToIso(t.Text) + "'";
          break;
        case TTokenKind::Variable:
          if (SameText(t.Text, "@@IDENTITY")) {
            // Other variables are left as they were written.
            Edit(i).Replace = "last_insert_rowid()";
          }
          break;
        case TTokenKind::Identifier:
          if (Is(NextSig(i), TTokenKind::OpenParen)) {
            // Only a name followed by a parenthesis gets here, which keeps LEFT JOIN and ORDER BY
            // x ASC as they are.
            if (auto renamed = RenamedFunction(t.Text)) {
              Edit(i).Replace = std::string(*renamed);
            }
          } else if (t.IsWord("MOD") && EndsOperand(PrevSig(i)) && StartsOperand(NextSig(i))) {
            // Operands on both sides tell the operator from a column of that name: a Mod 3 becomes
            // a % 3, while in SELECT Mod FROM t the word stays.
            Edit(i).Replace = "%";
          } else if (t.IsWord("DISTINCTROW")) {
            Edit(i).Replace = "";
            BlankSpaceAfter(i);
          }
          break;
        case TTokenKind::Operator:
          if (t.Text == "!" && i > 0 && i + 1 < Count()) {
            // Looks at the direct neighbours, spaces included, so only a '!' written tight between
            // two names becomes a dot: [Students]![Name] gives [Students].[Name].
            const TSqlToken& before = Tok(i - 1);
            const TSqlToken& after = Tok(i + 1);
            const auto isName = [](const TSqlToken& x) {
              return x.Kind == TTokenKind::Identifier || x.Kind == TTokenKind::Bracketed;
            };
            if (isName(before) && isName(after)) {
              Edit(i).Replace = ".";
            }
          }
          break;
        default:
          break;
      }
    }
  }

  void BlankSpaceAfter(TIndex i) {
    if (i + 1 < Count() && Tok(i + 1).Kind == TTokenKind::Space) {
      Edit(i + 1).Replace = "";
    }
  }

  bool IsEqualityOperator(TIndex i) const {
    if (i == kNone || Tok(i).Kind != TTokenKind::Operator) {
      return false;
    }
    const std::string_view op = Tok(i).Text;
    return op == "=" || op == "==" || op == "<>" || op == "!=";
  }

  // True/False: comparisons test for non-zero / zero (a stored -1 is true as well as 1); other
  // uses become 1 / 0, the values the SQLite form stores in BIT columns.
  void RewriteBooleans() {
    for (TIndex i = 0; i < Count(); ++i) {
      const bool isTrue = Tok(i).IsWord("TRUE");
      if (!isTrue && !Tok(i).IsWord("FALSE")) {
        continue;
      }
      const TIndex prev = PrevSig(i);
      const TIndex next = NextSig(i);
      if (Word(prev, "IS") || (Word(prev, "NOT") && Word(PrevSig(prev), "IS"))) {
        continue;  // x IS TRUE: SQLite's own test for non-zero
      }
      TIndex op = kNone;
      // The operator on the left is tried first, then the one on the right, so both x = TRUE and
      // TRUE = x are found. An '=' that assigns is passed over, or SET a = TRUE would turn into a
      // comparison.
      if (IsEqualityOperator(prev) && !FAssignment[static_cast<size_t>(prev)]) {
        op = prev;
      } else if (IsEqualityOperator(next) && !FAssignment[static_cast<size_t>(next)]) {
        op = next;
      }
      if (op == kNone) {
        // No comparison beside it: SET a = TRUE stores 1, and FALSE in a VALUES list becomes 0.
        Edit(i).Replace = isTrue ? "1" : "0";
        continue;
      }
      const std::string_view text = Tok(op).Text;
      const bool equal = text == "=" || text == "==";
      // Equal to TRUE and unequal to FALSE both ask for non-zero. So x = TRUE and x <> FALSE
      // become x <> 0, while x <> TRUE and x = FALSE become x = 0.
      const bool nonZero = equal == isTrue;
      Edit(op).Replace = nonZero ? "<>" : "=";
      Edit(i).Replace = "0";
    }
  }

  // First token of the operand that ends just before `amp`.
  TIndex ScanLeft(TIndex amp) const {
    // Walks back and keeps the furthest token that still belongs to the operand. For x = a +
    // Left(b, 2) & c it jumps from ')' to '(', takes Left along, goes on over '+' and a, and stops
    // at '=', so the operand starts at a. With nothing to take it answers kNone, which the caller
    // reports as an error.
    TIndex start = kNone;
    TIndex j = PrevSig(amp);
    while (j != kNone) {
      if (Is(j, TTokenKind::CloseParen) && FMatch[static_cast<size_t>(j)] != kNone) {
        const TIndex open = FMatch[static_cast<size_t>(j)];
        start = open;
        j = PrevSig(open);
        // The name in front of the parentheses belongs to the operand; without it the call would
        // be split from its arguments.
        if (IsFunctionName(j)) {
          start = j;
          j = PrevSig(j);
        }
        continue;
      }
      if (Word(j, "END")) {
        const TIndex c = MatchingCase(j);
        if (c == kNone) {
          // An END without its CASE ends the scan, and what was found so far stands.
          break;
        }
        start = c;
        j = PrevSig(c);
        continue;
      }
      if (IsOperand(j) || IsTighterOperator(j) || Word(j, "NULL") || Word(j, "TRUE") ||
          Word(j, "FALSE")) {
        start = j;
        j = PrevSig(j);
        continue;
      }
      break;
    }
    return start;
  }

  // Last token of the operand that starts just after `amp`.
  TIndex ScanRight(TIndex amp) const {
    // The mirror of ScanLeft. Parenthesised groups, calls and CASE expressions are crossed in one
    // jump, so a comma or comparison inside them does not end the operand.
    TIndex end = kNone;
    TIndex j = NextSig(amp);
    while (j != kNone) {
      if (Is(j, TTokenKind::OpenParen) && FMatch[static_cast<size_t>(j)] != kNone) {
        end = FMatch[static_cast<size_t>(j)];
        j = NextSig(end);
        continue;
      }
      // Tested before IsOperand, which refuses reserved words: a & Left(b, 2) would otherwise stop
      // at Left and be reported as a missing operand.
      if (IsFunctionName(j)) {
        const TIndex open = NextSig(j);
        if (FMatch[static_cast<size_t>(open)] == kNone) {
          break;
        }
        end = FMatch[static_cast<size_t>(open)];
        j = NextSig(end);
        continue;
      }
      if (Word(j, "CASE")) {
        const TIndex e = MatchingEnd(j);
        if (e == kNone) {
          break;
        }
        end = e;
        j = NextSig(e);
        continue;
      }
      if (IsOperand(j) || IsTighterOperator(j) || Word(j, "NULL") || Word(j, "TRUE") ||
          Word(j, "FALSE")) {
        end = j;
        j = NextSig(j);
        continue;
      }
      break;
    }
    return end;
  }

  // a & b & c -> access_concat(a, b, c). '&' binds looser than arithmetic and tighter than
  // comparisons, so each operand runs to the nearest comparison, keyword, comma or parenthesis.
  void RewriteConcatenation() {
    // Marks the '&' tokens already taken into a chain, so each chain is wrapped once. One inside
    // parentheses is left for its own turn: a & (b & c) becomes access_concat(a , (access_concat(b
    // , c))).
    std::vector<bool> done(FTokens.size(), false);
    for (TIndex i = 0; i < Count(); ++i) {
      if (!Tok(i).IsOperator("&") || done[static_cast<size_t>(i)]) {
        continue;
      }
      const TIndex start = ScanLeft(i);
      if (start == kNone) {
        throw TDbError("Syntax error (missing operand) in query expression near '&'.");
      }
      std::vector<TIndex> ops{i};
      TIndex end = kNone;
      // Goes from operand to operand: for a & b & c the scan from the first '&' ends at b, the
      // next token is another '&', and the scan from there ends at c. That yields one call with
      // three arguments in place of nested calls.
      for (TIndex op = i;;) {
        end = ScanRight(op);
        if (end == kNone) {
          throw TDbError("Syntax error (missing operand) in query expression near '&'.");
        }
        const TIndex next = NextSig(end);
        if (next != kNone && Tok(next).IsOperator("&") && Depth(next) == Depth(i)) {
          ops.push_back(next);
          op = next;
          continue;
        }
        break;
      }
      Edit(start).Before += "access_concat(";
      for (TIndex op : ops) {
        // The operators turn into the commas of the argument list, and the spaces around them
        // stay.
        Edit(op).Replace = ",";
        done[static_cast<size_t>(op)] = true;
      }
      Edit(end).After += ")";
    }
  }

  // SELECT [DISTINCT|ALL] TOP n ... -> SELECT [DISTINCT|ALL] ... LIMIT n, for every SELECT
  // (statement level and inside parentheses).
  void RewriteTop() {
    for (TIndex i = 0; i < Count(); ++i) {
      if (!Tok(i).IsWord("SELECT")) {
        continue;
      }
      TIndex top = NextSig(i);
      if (Word(top, "DISTINCT") || Word(top, "ALL") || Word(top, "DISTINCTROW")) {
        top = NextSig(top);
      }
      if (!Word(top, "TOP")) {
        continue;
      }
      const TIndex count = NextSig(top);
      // Only plain digits pass, since the same text is put after LIMIT later; 2.5 or a count in
      // parentheses is refused.
      if (!Is(count, TTokenKind::Number) ||
          Tok(count).Text.find_first_not_of("0123456789") != std::string_view::npos) {
        throw TDbError(
            "The SELECT statement includes a reserved word or an argument name that is "
            "misspelled or missing, or the punctuation is incorrect (TOP needs a whole number).");
      }
      if (Word(NextSig(count), "PERCENT")) {
        throw TDbError(
            "SELECT TOP n PERCENT is not supported by the SQLite form of the school database.");
      }
      // The SELECT ends at a shallower token or at a semicolon of its own depth. For (SELECT TOP 1
      // a FROM t ORDER BY a) the closing parenthesis is shallower, so LIMIT 1 goes right after the
      // last a and stays inside the subquery.
      const int d = Depth(i);
      TIndex last = count;
      for (TIndex m = NextSig(count); m != kNone; m = NextSig(m)) {
        if (Depth(m) < d || (Depth(m) == d && Is(m, TTokenKind::Semicolon))) {
          break;
        }
        // In SQLite a LIMIT at the end of a compound SELECT cuts the whole result and not one part
        // of it, so a set operator after this TOP is refused.
        if (Depth(m) == d && (Word(m, "UNION") || Word(m, "INTERSECT") || Word(m, "EXCEPT"))) {
          throw TDbError(
              "SELECT TOP n inside a UNION is not supported by the SQLite form of the school "
              "database.");
        }
        if (Depth(m) == d && Word(m, "LIMIT")) {
          throw TDbError("A SELECT cannot have both TOP and LIMIT.");
        }
        last = m;
      }
      Edit(top).Replace = "";
      BlankSpaceAfter(top);
      Edit(count).Replace = "";
      BlankSpaceAfter(count);
      // The number is read from the token, which still holds its text although its edit has just
      // blanked it. Only significant tokens can be last, so the LIMIT is put before a trailing
      // comment and not inside it.
      Edit(last).After += " LIMIT " + std::string(Tok(count).Text);
    }
  }

  // ---- DDL ----

  // Parses a column definition whose tokens lie in [first, last] (significant bounds).
  TColumnDef ParseColumnDef(TIndex first, TIndex last) const {
    TColumnDef col;
    col.Name = first;
    col.Last = last;
    // A column may have no type, as in Code NOT NULL, where the next word starts a constraint.
    // AUTOINCREMENT is a constraint word and a counter type as well; standing right after the
    // column name it is taken as the type.
    TIndex t = NextSig(first);
    if (t != kNone && t <= last && Tok(t).Kind == TTokenKind::Identifier &&
        (!IsColumnConstraintWord(Tok(t).Text) || IsCounterType(Tok(t).Text))) {
      col.TypeStart = t;
      col.TypeEnd = t;
      col.TypeWord = ToUpperAscii(Tok(t).Text);
      // A type may have several words or a size: DOUBLE PRECISION ends at its second word and
      // TEXT(50) at the closing parenthesis. The first constraint word ends it.
      for (TIndex n = NextSig(t); n != kNone && n <= last; n = NextSig(n)) {
        if (Tok(n).Kind == TTokenKind::Identifier && !IsColumnConstraintWord(Tok(n).Text)) {
          col.TypeEnd = n;
          continue;
        }
        if (Is(n, TTokenKind::OpenParen) && FMatch[static_cast<size_t>(n)] != kNone) {
          col.TypeEnd = FMatch[static_cast<size_t>(n)];
        }
        break;
      }
    }
    const int d = Depth(first);
    for (TIndex k = col.TypeEnd == kNone ? NextSig(first) : NextSig(col.TypeEnd);
         k != kNone && k <= last; k = NextSig(k)) {
      // Words inside parentheses, as in a CHECK expression, say nothing about the column itself.
      if (Depth(k) != d) {
        continue;
      }
      if (Word(k, "PRIMARY") && Word(NextSig(k), "KEY")) {
        col.PrimaryKey = NextSig(k);
      } else if (Word(k, "AUTOINCREMENT")) {
        col.HasAutoincrement = true;
      } else if (Word(k, "COLLATE")) {
        col.HasCollate = true;
      }
    }
    return col;
  }

  void BlankRange(TIndex from, TIndex to) {
    for (TIndex k = from; k <= to; ++k) {
      // Both bounds are included, as are the spaces between them. Before and After of the blanked
      // tokens are still written.
      Edit(k).Replace = "";
    }
  }

  // Type rewrites shared by CREATE TABLE and ALTER TABLE ADD: MEMO -> LONGTEXT and
  // COLLATE NOCASE on text columns.
  void RewriteColumnType(const TColumnDef& col) {
    if (col.TypeStart == kNone) {
      return;
    }
    if (col.TypeWord == "MEMO" || col.TypeWord == "NOTE") {
      // Only the first word is replaced and the rest of the type blanked. Notes MEMO NOT NULL
      // comes out as Notes LONGTEXT COLLATE NOCASE NOT NULL.
      Edit(col.TypeStart).Replace = "LONGTEXT";
      if (col.TypeEnd > col.TypeStart) {
        BlankRange(col.TypeStart + 1, col.TypeEnd);
      }
    }
    // Access compares text without regard to case, while SQLite by default does not. A collation
    // the statement names itself is kept. TypeWord still holds the original word, so a MEMO
    // replaced above is found here too.
    if (IsTextType(col.TypeWord) && !col.HasCollate) {
      Edit(col.TypeEnd).After += " COLLATE NOCASE";
    }
  }

  void MakeCounter(const TColumnDef& col, bool addPrimaryKey) {
    // SQLite accepts AUTOINCREMENT only on a column declared INTEGER PRIMARY KEY, so the type must
    // be exactly this word and a size such as (1,1) goes away.
    Edit(col.TypeStart).Replace = "INTEGER";
    if (col.TypeEnd > col.TypeStart) {
      BlankRange(col.TypeStart + 1, col.TypeEnd);
    }
    if (addPrimaryKey) {
      // ID COUNTER NOT NULL becomes ID INTEGER PRIMARY KEY AUTOINCREMENT NOT NULL.
      Edit(col.TypeEnd).After += " PRIMARY KEY AUTOINCREMENT";
      return;
    }
    if (!col.HasAutoincrement) {
      // Callers pass addPrimaryKey as false only when the column has its own PRIMARY KEY, so this
      // position is set. In SQLite's grammar a direction stands between KEY and AUTOINCREMENT,
      // hence the step over ASC or DESC.
      TIndex key = col.PrimaryKey;
      if (Word(NextSig(key), "ASC") || Word(NextSig(key), "DESC")) {
        key = NextSig(key);
      }
      Edit(key).After += " AUTOINCREMENT";
    }
  }

  void RewriteDdl() {
    const TIndex first = FirstSig();
    if (Word(first, "CREATE")) {
      RewriteCreateTable(first);
    } else if (Word(first, "ALTER")) {
      RewriteAlterTable(first);
    }
  }

  void RewriteCreateTable(TIndex create) {
    TIndex t = NextSig(create);
    if (Word(t, "TEMP") || Word(t, "TEMPORARY")) {
      t = NextSig(t);
    }
    if (!Word(t, "TABLE")) {
      return;
    }
    TIndex open = kNone;
    // Skips the table name and words such as IF NOT EXISTS up to the parenthesis that opens the
    // column list.
    for (TIndex k = NextSig(t); k != kNone; k = NextSig(k)) {
      if (Is(k, TTokenKind::OpenParen)) {
        open = k;
        break;
      }
      if (Word(k, "AS")) {
        return;  // CREATE TABLE ... AS SELECT
      }
    }
    if (open == kNone || FMatch[static_cast<size_t>(open)] == kNone) {
      return;
    }
    const TIndex close = FMatch[static_cast<size_t>(open)];
    // The parenthesis carries the outer depth, so its contents lie one deeper. Commas count as
    // separators at that depth only, which keeps the one in DECIMAL(10,2) from splitting a column.
    const int itemDepth = Depth(open) + 1;

    struct TItem {
      TIndex First = kNone;
      TIndex Last = kNone;
      TIndex CommaBefore = kNone;
      TIndex CommaAfter = kNone;
    };
    std::vector<TItem> items;
    TItem current;
    for (TIndex k = NextSig(open); k != kNone && k < close; k = NextSig(k)) {
      if (Is(k, TTokenKind::Comma) && Depth(k) == itemDepth) {
        current.CommaAfter = k;
        items.push_back(current);
        // The comma is remembered on both sides: it ends one item and begins the next, and
        // removing an item later needs one of the two.
        current = TItem{};
        current.CommaBefore = k;
        continue;
      }
      if (current.First == kNone) {
        current.First = k;
      }
      current.Last = k;
    }
    // No comma follows the last item, so it is added after the loop.
    items.push_back(current);

    std::vector<TColumnDef> columns;
    std::optional<TItem> tablePk;
    std::vector<std::string> tablePkColumns;
    for (const TItem& item : items) {
      if (item.First == kNone) {
        continue;
      }
      TIndex f = item.First;
      if (Word(f, "CONSTRAINT")) {
        // Steps over the constraint's name. A named primary key is handled like an unnamed one
        // below; other named constraints are copied unchanged.
        const TIndex body = NextSig(NextSig(f));
        if (Word(body, "PRIMARY")) {
          tablePk = item;
          f = body;
        } else {
          continue;
        }
      }
      if (Word(f, "PRIMARY")) {
        tablePk = item;
        const TIndex group = NextSig(NextSig(f));
        if (Is(group, TTokenKind::OpenParen) && FMatch[static_cast<size_t>(group)] != kNone) {
          for (TIndex c = NextSig(group); c != kNone && c < FMatch[static_cast<size_t>(group)];
               c = NextSig(c)) {
            // Collects the bare column names of the key: PRIMARY KEY ([ID] ASC, Code) gives ID and
            // Code.
            if (Depth(c) == Depth(group) + 1 && !Is(c, TTokenKind::Comma) && !Word(c, "ASC") &&
                !Word(c, "DESC")) {
              tablePkColumns.push_back(UnquoteName(Tok(c)));
            }
          }
        }
        continue;
      }
      if (Word(f, "UNIQUE") || Word(f, "CHECK") || Word(f, "FOREIGN")) {
        continue;
      }
      columns.push_back(ParseColumnDef(item.First, item.Last));
    }

    // Points into columns, which must not grow from here on, or the pointer would dangle.
    const TColumnDef* counter = nullptr;
    for (const TColumnDef& col : columns) {
      if (col.TypeStart != kNone && IsCounterType(col.TypeWord)) {
        if (counter != nullptr) {
          throw TDbError(
              "A table of the SQLite form can have only one COUNTER (AUTOINCREMENT) column.");
        }
        counter = &col;
      } else {
        RewriteColumnType(col);
      }
    }
    if (counter == nullptr) {
      return;
    }
    const std::string counterName = UnquoteName(Tok(counter->Name));
    if (counter->PrimaryKey != kNone) {
      MakeCounter(*counter, false);
      return;
    }
    if (tablePk) {
      // SQLite's autoincrement key is a single column. A table-level key may be moved onto the
      // counter only when it names that column and nothing else.
      if (tablePkColumns.size() != 1 || !SameText(tablePkColumns[0], counterName)) {
        throw TDbError("The COUNTER column '" + counterName +
                       "' cannot be an autoincrement key in the SQLite form: the table has another "
                       "primary key.");
      }
      // Move the table-level key onto the counter column.
      if (tablePk->CommaBefore != kNone) {
        // One neighbouring comma goes with the key, or the list would be left with a stray one.
        // (ID COUNTER, Code TEXT, PRIMARY KEY (ID)) loses the comma before PRIMARY; a key written
        // first loses the comma after it.
        BlankRange(tablePk->CommaBefore, tablePk->Last);
      } else if (tablePk->CommaAfter != kNone) {
        BlankRange(tablePk->First, tablePk->CommaAfter);
      } else {
        BlankRange(tablePk->First, tablePk->Last);
      }
      MakeCounter(*counter, true);
      return;
    }
    for (const TColumnDef& col : columns) {
      // Adding a key to the counter would give the table two, so a key declared on another column
      // is an error.
      if (col.PrimaryKey != kNone) {
        throw TDbError("The COUNTER column '" + counterName +
                       "' cannot be an autoincrement key in the SQLite form: the table has another "
                       "primary key.");
      }
    }
    // With no key anywhere the counter becomes the primary key, since SQLite does not number a
    // column automatically on any other terms.
    MakeCounter(*counter, true);
  }

  void RewriteAlterTable(TIndex alter) {
    const TIndex table = NextSig(alter);
    if (!Word(table, "TABLE")) {
      return;
    }
    TIndex name = NextSig(table);
    if (name == kNone) {
      return;
    }
    TIndex action = NextSig(name);
    while (Is(action, TTokenKind::Dot)) {  // schema.table
      name = NextSig(action);
      action = NextSig(name);
    }
    if (!Word(action, "ADD")) {
      return;
    }
    TIndex colStart = NextSig(action);
    if (Word(colStart, "COLUMN")) {
      colStart = NextSig(colStart);
    } else if (Word(colStart, "CONSTRAINT") || Word(colStart, "PRIMARY") ||
               Word(colStart, "UNIQUE") || Word(colStart, "FOREIGN") || Word(colStart, "CHECK") ||
               Word(colStart, "INDEX") || colStart == kNone) {
      // Constraints and indexes are not columns and are left as written.
      return;
    } else {
      // ADD Notes MEMO becomes ADD COLUMN Notes LONGTEXT COLLATE NOCASE.
      Edit(action).After += " COLUMN";
    }
    if (colStart == kNone) {
      return;
    }
    TIndex last = colStart;
    for (TIndex k = NextSig(colStart); k != kNone; k = NextSig(k)) {
      // The definition runs to the end of the statement, and a closing semicolon is not part of
      // it.
      if (Depth(k) == 0 && Is(k, TTokenKind::Semicolon)) {
        break;
      }
      last = k;
    }
    const TColumnDef col = ParseColumnDef(colStart, last);
    if (col.TypeStart != kNone && IsCounterType(col.TypeWord)) {
      // A counter must be the primary key, and SQLite's ADD COLUMN cannot add one.
      throw TDbError("A COUNTER column cannot be added to an existing table of the SQLite form.");
    }
    RewriteColumnType(col);
  }

  void NumberParameters(std::vector<std::string>& names) {
    for (TIndex i = 0; i < Count(); ++i) {
      if (Tok(i).Kind != TTokenKind::Parameter) {
        continue;
      }
      const std::string_view name = Tok(i).ParameterName();
      size_t index = 0;
      // Names are numbered by first appearance, and a repeated name gets its first number again:
      // id, day, id become ?1, ?2, ?1, with id and day in the list. The position in names plus one
      // is thus the number to bind.
      while (index < names.size() && !SameParameterName(names[index], name)) {
        ++index;
      }
      if (index == names.size()) {
        names.emplace_back(name);
      }
      Edit(i).Replace = "?" + std::to_string(index + 1);
    }
  }
};

bool ReadInt(std::string_view text, int& out) {
  // Four characters at most, which is enough for a year and keeps the value far from overflowing
  // an int.
  if (text.empty() || text.size() > 4) {
    return false;
  }
  const auto [ptr, ec] = std::from_chars(text.data(), text.data() + text.size(), out);
  // The whole piece must be a number; 12x stops before the x and is refused.
  return ec == std::errc() && ptr == text.data() + text.size();
}

std::vector<std::string_view> Split(std::string_view text, std::string_view separators) {
  std::vector<std::string_view> parts;
  size_t start = 0;
  for (size_t i = 0; i <= text.size(); ++i) {
    // The end of the text closes the last piece and is tested first, so text[i] is not read past
    // the end. Empty pieces are kept: 1//2024 gives three, and ReadInt then refuses the middle
    // one.
    if (i == text.size() || separators.find(text[i]) != std::string_view::npos) {
      parts.push_back(text.substr(start, i - start));
      start = i + 1;
    }
  }
  return parts;
}

}  // namespace

std::string AccessDateLiteralToIso(std::string_view literal) {
  // Builds the exception and leaves the throwing to the caller; it quotes the literal as it was
  // passed in, with its # signs.
  const auto fail = [&]() {
    return TDbError("Syntax error in date in query expression '" + std::string(literal) + "'.");
  };
  std::string_view inner = literal;
  if (inner.size() >= 2 && inner.front() == '#' && inner.back() == '#') {
    inner = inner.substr(1, inner.size() - 2);
  }
  inner = TrimSpace(inner);
  std::string_view datePart;
  std::string_view timePart;
  std::string_view meridiem;
  // Sorts the words by their form and not by their place: AM or PM, a word with a colon as the
  // time, any other word as the date. A second word of the same sort is an error.
  for (std::string_view word : Split(inner, " ")) {
    if (word.empty()) {
      continue;
    }
    if (SameText(word, "AM") || SameText(word, "PM")) {
      if (!meridiem.empty()) {
        throw fail();
      }
      meridiem = word;
    } else if (word.find(':') != std::string_view::npos) {
      if (!timePart.empty()) {
        throw fail();
      }
      timePart = word;
    } else {
      if (!datePart.empty()) {
        throw fail();
      }
      datePart = word;
    }
  }
  // Day zero of Access dates, which stands when only a time is given: #1:30 PM# becomes 1899-12-30
  // 13:30:00.
  int year = 1899, month = 12, day = 30;
  if (!datePart.empty()) {
    const auto parts = Split(datePart, "/-.");
    int a = 0, b = 0, c = 0;
    if (parts.size() != 3 || !ReadInt(parts[0], a) || !ReadInt(parts[1], b) ||
        !ReadInt(parts[2], c) || parts[1].size() > 2) {
      throw fail();
    }
    // More than two digits in front mean that the year comes first: #2024-3-5# is 5 March 2024,
    // with no guess about the order of day and month.
    if (parts[0].size() > 2) {  // y/m/d
      year = a;
      month = b;
      day = c;
    } else {
      if (parts[2].size() == 4) {
        year = c;
      } else if (parts[2].size() <= 2) {
        // 29 gives 2029 and 30 gives 1930.
        year = c < 30 ? 2000 + c : 1900 + c;  // Access's two-digit year window
      } else {
        throw fail();
      }
      // Access reads m/d/y and falls back to d/m/y when that is no date.
      if (IsValidDate(year, a, b)) {
        month = a;
        day = b;
      } else {
        // For #25/12/2023# there is no month 25, so it is read as 25 December. #3/4/2023# is valid
        // at the first try and means 4 March.
        month = b;
        day = a;
      }
    }
    // Catches what fits neither order, as well as a date written year first, which was not checked
    // until now.
    if (!IsValidDate(year, month, day)) {
      throw fail();
    }
  } else if (timePart.empty()) {
    throw fail();
  }
  int hour = 0, minute = 0, second = 0;
  if (!timePart.empty()) {
    const auto parts = Split(timePart, ":");
    if (parts.size() < 2 || parts.size() > 3 || !ReadInt(parts[0], hour) ||
        !ReadInt(parts[1], minute) || (parts.size() == 3 && !ReadInt(parts[2], second)) ||
        parts[0].size() > 2 || parts[1].size() != 2 ||
        (parts.size() == 3 && parts[2].size() != 2)) {
      throw fail();
    }
    if (!meridiem.empty()) {
      if (hour < 1 || hour > 12) {
        throw fail();
      }
      const bool pm = SameText(meridiem, "PM");
      // The remainder turns 12 into 0 before the half day is added: 12 AM is hour 0, 12 PM is 12
      // and 1 PM is 13.
      hour = hour % 12 + (pm ? 12 : 0);
    }
    if (hour > 23 || minute > 59 || second > 59) {
      throw fail();
    }
  } else if (!meridiem.empty()) {
    throw fail();
  }
  char buf[32];
  // Midnight is written as a date alone, so #1/2/2024 0:00# and #1/2/2024# give the same text and
  // compare as equal.
  if (hour == 0 && minute == 0 && second == 0) {
    std::snprintf(buf, sizeof buf, "%04d-%02d-%02d", year, month, day);
  } else {
    std::snprintf(buf, sizeof buf, "%04d-%02d-%02d %02d:%02d:%02d", year, month, day, hour, minute,
                  second);
  }
  return buf;
}

TTranslatedSql TranslateAccessSql(std::string_view sql) {
  // Each call builds its own translator, so nothing is carried over from one statement to the
  // next.
  return TTranslator(sql).Translate(true);
}

TTranslatedSql TranslateNativeSql(std::string_view sql) {
  return TTranslator(sql).Translate(false);
}

}  // namespace varenda::data
