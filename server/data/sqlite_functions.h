#pragma once
// The Access functions the handlers' SQL calls, registered on every connection of the sqlite
// backend (docs/school-database-sqlite.md lists them). Dates are read from ISO text
// ("yyyy-mm-dd[ hh:nn:ss]", '/' also accepted) or from a number of days since 1899-12-30;
// dates are returned as ISO text, the form the SQLite school database stores.
//
//   Year Month Day Hour Minute Second Weekday(d[, firstday])  -> integer, NULL for NULL or no date
//   Now() Date() Time() (local time)   DateSerial(y, m, d)  DateValue(x)  CDate(x)
//   Nz(a[, b])  IIf(c, a, b) (SQLite's own iif where it has one)  access_isnull(x) (IsNull)
//   UCase LCase Len Mid(s, start[, len]) access_left access_right InStr([start,] s, sub[, cmp])
//   CStr CInt CLng (half to even) CDbl CBool Val Int Fix Sgn Space access_asc (Asc) Chr ChrW
//   access_format(x[, fmt]) (Format: date patterns yyyy yy mm m dd d hh h nn n ss s; number
//   patterns 0 # . ,)   access_concat(a, ...) (the '&' operator)
// In the Access dialect Date(), Time() and the two-argument InStr replace SQLite's own
// date(), time() and instr() (local time; InStr ignores ASCII case as Access's text compare).

struct sqlite3;

namespace varenda::data {

// Throws TDbError when a function cannot be registered.
void RegisterAccessFunctions(sqlite3* db, bool accessDialect);

}  // namespace varenda::data
