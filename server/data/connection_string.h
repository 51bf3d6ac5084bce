#pragma once
// Connection strings: "key=value;key=value;...". Keys are compared ignoring ASCII case and
// surrounding blanks. A value may be written between braces ({Microsoft Access Driver (*.mdb)},
// "}}" standing for "}") or between double or single quotes (a doubled quote standing for one),
// so that it may hold ';'. Unquoted values are trimmed.
//
// Forms understood by OpenConnection (database.h):
//   "Provider=SQLite;Data Source=<path>;"            the school database as an SQLite 3 file,
//                                                      SQL in the Access dialect (translated);
//     optional "Dialect=Native" passes SQLite SQL through untranslated (only :name parameters).
//   any string with "Driver=" (or "DSN=" / "FileDSN=") an ODBC connection through the driver
//                                                      manager; the string is passed unchanged.
//   "Provider=Microsoft.Jet.OLEDB.4.0;..." and every other OLE DB provider: not available in
//                                                      this build ("Provider cannot be found...").

#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace varenda::data {

class TConnectionString {
 public:
  // Never throws: text that does not parse as key=value is ignored piece by piece.
  static TConnectionString Parse(std::string_view text);

  // The value of the first occurrence of the key, if present.
  std::optional<std::string> Get(std::string_view key) const;
  bool Has(std::string_view key) const { return Get(key).has_value(); }
  const std::vector<std::pair<std::string, std::string>>& Items() const { return FItems; }

 private:
  std::vector<std::pair<std::string, std::string>> FItems;
};

// Quotes a value for a connection string when it needs it (';', quotes, braces, outer blanks).
std::string QuoteConnectionValue(std::string_view value);

// "Provider=SQLite;Data Source=<path>;" with the path quoted when needed.
std::string SqliteConnectionString(std::string_view path);

}  // namespace varenda::data
