#pragma once
// The Access dialect translator of the sqlite backend: rewrites the SQL the handlers write for
// the school-management program's Access database into SQL that SQLite runs with the same
// meaning on the SQLite form of that database (docs/school-database-sqlite.md lists the
// conventions). Every rewrite works on tokens, so strings, [bracketed names] and comments are
// never touched:
//   #2025/03/07#, #2025-03-07#, #3/7/2025#, #2025/03/07 14:05:00#  -> '2025-03-07[ 14:05:00]'
//   "text"                          -> 'text' (a string in Access SQL)
//   SELECT [DISTINCT] TOP n ...     -> SELECT [DISTINCT] ... LIMIT n (also inside parentheses)
//   @@IDENTITY                      -> last_insert_rowid()
//   a & b & c                       -> access_concat(a, b, c) (NULL only when all are NULL)
//   x = True / x <> False           -> x <> 0     (matches stored 1 and -1)
//   x = False / x <> True           -> x = 0
//   True / False elsewhere          -> 1 / 0      (IS TRUE / IS FALSE are kept: SQLite has them)
//   Left( Right( IsNull( Asc( Format(  -> access_left( ... (names SQLite reserves or owns)
//   a Mod b                         -> a % b
//   tbl!col                         -> tbl.col
//   DISTINCTROW                     -> (dropped)
//   CREATE TABLE: a COUNTER / AUTOINCREMENT / IDENTITY column -> INTEGER PRIMARY KEY AUTOINCREMENT
//     (with or without PRIMARY KEY, CONSTRAINT name PRIMARY KEY or a table-level PRIMARY KEY on
//     that column alone); MEMO / NOTE -> LONGTEXT; text columns get COLLATE NOCASE (Access
//     compares text ignoring case).
//   ALTER TABLE t ADD c TYPE        -> ALTER TABLE t ADD COLUMN c TYPE (types as above)
//   :name                           -> ?N, N being the name's place in ParamNames
// LIKE patterns are left alone: the server's statements use ANSI wildcards (% and _).

#include <string>
#include <string_view>
#include <vector>

namespace varenda::data {

struct TTranslatedSql {
  std::string Sql;                      // SQLite SQL with ?1, ?2, ... parameters
  std::vector<std::string> ParamNames;  // ?N is ParamNames[N - 1]; distinct, first-use order
};

// Throws TDbError for text no Access engine would accept either (an unterminated string, an
// invalid #date#, TOP n PERCENT, a COUNTER column SQLite cannot make an autoincrement key).
TTranslatedSql TranslateAccessSql(std::string_view sql);

// Native SQLite SQL: only the :name parameters are numbered.
TTranslatedSql TranslateNativeSql(std::string_view sql);

// "#2025/3/7#" -> "2025-03-07"; "#3/7/2025 2:05 PM#" -> "2025-03-07 14:05:00". Throws TDbError.
std::string AccessDateLiteralToIso(std::string_view literal);

}  // namespace varenda::data
