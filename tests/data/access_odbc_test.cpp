/*
 * Checks the conversion of OLE DB connection strings for Access into their ODBC equivalents, and
 * the addition of ExtendedAnsiSQL=1 to strings that already name an Access ODBC driver. A string
 * that is not for Access gives no equivalent in the first case and comes back unchanged in the
 * second.
 */
#include "data/access_odbc.h"

#include <gtest/gtest.h>

namespace varenda::data {
namespace {

TEST(AccessOdbc, OleDbStringsMapToTheAccessDriversInOrder) {
  struct TCase {
    const char* oleDb;
    const char* odbc;
  };
  // Jet maps to the driver listing *.mdb alone, ACE of either version to the one that also lists
  // *.accdb. The provider name is matched without regard to case, and Persist Security Info is
  // dropped. Inside braces a closing brace is doubled, so b} becomes b}}.
  const TCase cases[] = {
      {"Provider=Microsoft.Jet.OLEDB.4.0;Data Source=C:\\Ecole\\DB3.rar;Persist Security "
       "Info=False;",
       "Driver={Microsoft Access Driver (*.mdb)};DBQ=C:\\Ecole\\DB3.rar;ExtendedAnsiSQL=1;"},
      {"Provider=Microsoft.ACE.OLEDB.16.0;Data Source=C:\\Ecole\\DB3.rar;Persist Security "
       "Info=False;",
       "Driver={Microsoft Access Driver (*.mdb, "
       "*.accdb)};DBQ=C:\\Ecole\\DB3.rar;ExtendedAnsiSQL=1;"},
      {"Provider=microsoft.ace.oledb.12.0;Data Source=D:\\مدرسة\\DB3.rar;",
       "Driver={Microsoft Access Driver (*.mdb, "
       "*.accdb)};DBQ=D:\\مدرسة\\DB3.rar;ExtendedAnsiSQL=1;"},
      // A path that would end the value early travels between braces.
      {"Provider=Microsoft.ACE.OLEDB.12.0;Data Source=\"C:\\a;b}\\DB3.rar\";",
       "Driver={Microsoft Access Driver (*.mdb, "
       "*.accdb)};DBQ={C:\\a;b}}\\DB3.rar};ExtendedAnsiSQL=1;"},
  };
  for (const TCase& c : cases) {
    EXPECT_EQ(AccessOdbcEquivalent(c.oleDb), c.odbc) << c.oleDb;
  }
}

TEST(AccessOdbc, OtherProvidersAndMissingSourcesAreNotMapped) {
  // The third string names a known provider but has no Data Source, so there is no file to open.
  for (const char* text :
       {"Provider=SQLite;Data Source=/tmp/DB3.rar;", "Provider=SQLOLEDB;Data Source=x;",
        "Provider=Microsoft.Jet.OLEDB.4.0;", "Driver={SQLite3};Database=x;"}) {
    EXPECT_FALSE(AccessOdbcEquivalent(text).has_value()) << text;
  }
}

TEST(AccessOdbc, AccessDriverStringsGetAnsi92WildcardsOnce) {
  struct TCase {
    const char* in;
    const char* out;
  };
  // A missing final semicolon is added before the new setting. An existing setting is kept in any
  // letter case, even with the value 0.
  const TCase cases[] = {
      {"Driver={Microsoft Access Driver (*.mdb, *.accdb)};DBQ=C:\\a\\DB3.rar;",
       "Driver={Microsoft Access Driver (*.mdb, *.accdb)};DBQ=C:\\a\\DB3.rar;ExtendedAnsiSQL=1;"},
      {"Driver={Microsoft Access Driver (*.mdb)};DBQ=C:\\a\\DB3.rar",
       "Driver={Microsoft Access Driver (*.mdb)};DBQ=C:\\a\\DB3.rar;ExtendedAnsiSQL=1;"},
      {"Driver={Microsoft Access Driver (*.mdb, *.accdb)};DBQ=x;extendedansisql=0;",
       "Driver={Microsoft Access Driver (*.mdb, *.accdb)};DBQ=x;extendedansisql=0;"},
      {"Driver={SQLite3};Database=/tmp/t.db;", "Driver={SQLite3};Database=/tmp/t.db;"},
  };
  for (const TCase& c : cases)
    EXPECT_EQ(WithAnsi92Wildcards(c.in), c.out) << c.in;
}

}  // namespace
}  // namespace varenda::data
