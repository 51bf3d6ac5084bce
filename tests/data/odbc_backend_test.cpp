// The odbc backend end to end through the SQLite ODBC driver (libsqliteodbc, driver "SQLite3"),
// registered in a private odbcinst.ini: the system's ODBC configuration is never read or changed.

#include "data/odbc_backend.h"

#ifndef _WIN32  // the tests run on Linux; the Windows build is smoke-tested only

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string_view>

#include <unistd.h>

#include "data/database.h"
#include "data/sqlite_backend.h"
#include "data_test_support.h"

namespace varenda::data {
namespace {

using testing::Exec;
using testing::Scalar;
using testing::TTempDir;

// Tries the paths in order and returns the first one that exists. An empty string means that none
// was found; TOdbcIni and SetUp both test for it with empty().
std::string FindSqliteOdbcDriver() {
  for (const char* candidate :
       {"/usr/lib/x86_64-linux-gnu/odbc/libsqlite3odbc.so",
        "/usr/lib/aarch64-linux-gnu/odbc/libsqlite3odbc.so", "/usr/lib/odbc/libsqlite3odbc.so",
        "/usr/lib64/libsqlite3odbc.so", "/usr/lib/libsqlite3odbc.so"}) {
    if (std::filesystem::exists(candidate)) {
      return candidate;
    }
  }
  return {};
}

// unixODBC reads ODBCSYSINI once, at the first ODBC call of the process: the private folder is
// set up while the test binary starts, before any test runs.
struct TOdbcIni {
  // Stays empty when no driver was found. The destructor takes an empty path to mean that there is
  // nothing to remove.
  std::filesystem::path Folder;
  std::string Driver;

  TOdbcIni() {
    Driver = FindSqliteOdbcDriver();
    // Without a driver no folder is made and no environment variable is set; the fixture then
    // skips or fails each test before it opens a connection.
    if (Driver.empty()) {
      return;
    }
    // The process id in the name keeps test binaries that run side by side out of each other's
    // folder.
    Folder =
        std::filesystem::temp_directory_path() / ("varenda_odbc_" + std::to_string(::getpid()));
    std::filesystem::create_directories(Folder);
    // The temporary stream is destroyed at the end of this statement, so the file is flushed and
    // closed before ODBCSYSINI points to its folder. Both sections load the same library: the
    // fixture connects by the first name, and one test uses the second to tell which file was
    // read.
    std::ofstream((Folder / "odbcinst.ini").string())
        << "[SQLite3]\nDescription=SQLite3 ODBC Driver (tests)\nDriver=" << Driver << "\n\n"
        << "[Varenda Test SQLite3]\nDescription=only in the private file\nDriver=" << Driver
        << "\n";
    // Writing an empty string still creates the file. It defines no data sources, so none of the
    // user's own can be picked up through ODBCINI.
    std::ofstream((Folder / "odbc.ini").string()) << "";
    ::setenv("ODBCSYSINI", Folder.string().c_str(), 1);
    ::setenv("ODBCINSTINI", "odbcinst.ini", 1);
    ::setenv("ODBCINI", (Folder / "odbc.ini").string().c_str(), 1);
  }
  ~TOdbcIni() {
    // The error_code overload reports a failed removal without throwing; an exception that left
    // this destructor would end the process.
    std::error_code ec;
    if (!Folder.empty()) {
      std::filesystem::remove_all(Folder, ec);
    }
  }
};

// The object is built on the first call and destroyed at normal process exit, so the ini files
// stay on disk for as long as tests can open connections.
const TOdbcIni& OdbcIni() {
  static const TOdbcIni ini;
  return ini;
}
// Only the side effect counts: the initialiser makes the first OdbcIni() call during static
// initialisation. Nothing reads the value, hence maybe_unused.
[[maybe_unused]] const bool kOdbcIniReady = !OdbcIni().Folder.empty();

// Each test gets a fresh folder and database file. The tables are written through the sqlite
// backend and then read through ODBC, so the expected values do not depend on the backend under
// test.
class OdbcBackendTest : public ::testing::Test {
 protected:
  // FAIL and GTEST_SKIP both return from here, and googletest then leaves out the test body, so no
  // test uses FDb while it is still null.
  void SetUp() override {
    if (OdbcIni().Driver.empty()) {
      // CI installs the driver: there a missing one means these tests never ran.
      const char* ci = std::getenv("CI");
      // The null check must come first, because building a string_view from a null pointer is
      // undefined. Other values, such as CI=1, lead to the skip below.
      if (ci != nullptr && std::string_view(ci) == "true") {
        FAIL() << "CI=true but the SQLite ODBC driver (libsqliteodbc) was not found";
      }
      GTEST_SKIP() << "the SQLite ODBC driver (libsqliteodbc) is not installed";
    }
    FPath = FDir.File("school.db");
    // The fixture database, made with the sqlite backend's SQLite dialect.
    CreateSqliteDatabaseFile(FPath);
    // The native dialect hands the CREATE TABLE to SQLite as written, so the declared types are
    // the ones the type checks below start from.
    auto native = OpenSqliteConnection(FPath, TSqlDialect::Native);
    Exec(*native,
         "CREATE TABLE eleve (id INTEGER PRIMARY KEY AUTOINCREMENT, [الاسم] VARCHAR(50), note "
         "TEXT, flag BIT, "
         "d DATETIME, x DOUBLE, n INTEGER, data BLOB)");
    // The three rows cover the edge cases: flag is 1, 0 and -1; d is a date, a date with a time,
    // and NULL; note is text, NULL and an empty string.
    Exec(
        *native,
        "INSERT INTO eleve ([الاسم], note, flag, d, x, n) VALUES ('أحمد', 'ملاحظة', 1, "
        "'2025-03-07', 1.5, 10), "
        "('سارة', NULL, 0, '2025-03-09 10:30:00', NULL, 20), ('ياسين', '', -1, NULL, -2.25, NULL)");
    FConnectionString = "Driver={SQLite3};Database=" + FPath + ";";
    FDb = OpenConnection(FConnectionString);
  }

  std::unique_ptr<TQuery> Open(const std::string& sql) {
    auto q = FDb->CreateQuery();
    q->SetSQL(sql);
    q->Open();
    return q;
  }

  // Declared before FDb and so destroyed after it: the connection is gone before the folder object
  // runs its destructor.
  TTempDir FDir;
  std::string FPath;
  std::string FConnectionString;
  std::unique_ptr<TConnection> FDb;
};

TEST_F(OdbcBackendTest, ReadsTypesNullsAndArabicText) {
  auto q = Open("SELECT id, [الاسم], note, flag, d, x, n FROM eleve ORDER BY id");
  ASSERT_EQ(q->FieldCount(), 7);
  EXPECT_EQ(q->FieldNames(),
            (std::vector<std::string>{"id", "الاسم", "note", "flag", "d", "x", "n"}));
  EXPECT_EQ(q->FieldByName("id").DataType(), TFieldType::Integer);
  EXPECT_EQ(q->FieldByName("الاسم").DataType(), TFieldType::Text);
  EXPECT_EQ(q->FieldByName("note").DataType(),
            TFieldType::Memo);  // the driver reports TEXT as long text
  EXPECT_EQ(q->FieldByName("flag").DataType(), TFieldType::Boolean);
  EXPECT_EQ(q->FieldByName("d").DataType(), TFieldType::DateTime);
  EXPECT_EQ(q->FieldByName("x").DataType(), TFieldType::Double);
  // The column is named n; field names are found whatever their ASCII case.
  EXPECT_EQ(q->FieldByName("N").DataType(), TFieldType::Integer);

  EXPECT_EQ(q->FieldByName("الاسم").AsString(), "أحمد");
  EXPECT_EQ(q->FieldByName("note").AsString(), "ملاحظة");
  EXPECT_EQ(q->FieldByName("flag").AsString(), "True");
  // A date stored without a time prints as the date alone, although the column type is DateTime.
  // The second row keeps its 10:30:00.
  EXPECT_EQ(q->FieldByName("d").AsString(), "2025-03-07");
  EXPECT_EQ(q->FieldByName("d").AsDateTime(), TDateTime::FromParts(2025, 3, 7));
  EXPECT_EQ(q->FieldByName("x").AsFloat(), 1.5);
  EXPECT_EQ(q->FieldByName("n").AsInteger(), 10);

  q->Next();
  EXPECT_EQ(q->FieldByName("الاسم").AsString(), "سارة");
  EXPECT_TRUE(q->FieldByName("note").IsNull());
  EXPECT_EQ(q->FieldByName("flag").AsString(), "False");
  EXPECT_EQ(q->FieldByName("d").AsString(), "2025-03-09 10:30:00");
  EXPECT_TRUE(q->FieldByName("x").IsNull());

  q->Next();
  EXPECT_TRUE(q->FieldByName("flag").AsBoolean());  // stored -1
  // Empty text and NULL must stay apart: this note was stored as '', while the second row's was
  // NULL.
  EXPECT_FALSE(q->FieldByName("note").IsNull());
  EXPECT_EQ(q->FieldByName("note").AsString(), "");
  EXPECT_TRUE(q->FieldByName("d").IsNull());
  EXPECT_TRUE(q->FieldByName("n").IsNull());
  EXPECT_EQ(q->FieldByName("x").AsString(), "-2.25");
  q->Next();
  EXPECT_TRUE(q->Eof());
}

TEST_F(OdbcBackendTest, ParametersBecomeMarkersBoundInOrder) {
  auto q = FDb->CreateQuery();
  q->SetSQL(
      "INSERT INTO eleve ([الاسم], note, flag, d, x, n) VALUES (:name, :note, :flag, :d, :x, :n)");
  // Each round adds 8 characters, or 12 bytes in UTF-8, which makes 5600 characters and 8400 bytes
  // in all. One-byte and two-byte letters are mixed, so a cut at a fixed byte count can fall
  // inside an Arabic letter.
  const std::string longText = [] {
    std::string s;
    for (int i = 0; i < 700; ++i) {
      s += "ab سلام ";
    }
    return s;
  }();
  q->SetParam("name", "غياب تجريبي للمعاينة");
  q->SetParam("note", longText);
  q->SetParamBool("flag", true);
  q->SetParamDate("d", TDateTime::FromParts(2025, 3, 10, 8, 15, 0));
  q->SetParamDouble("x", 0.5);
  // The NULL lets the SELECT below find this row by n IS NULL. The third fixture row has a NULL n
  // too, but its name and flag differ.
  q->SetParamNull("n");
  q->ExecSQL();
  EXPECT_EQ(q->RowsAffected(), 1);

  // One name used twice is bound twice; names ignore ASCII case.
  q->SetSQL(
      "SELECT [الاسم], note, flag, d, x, n FROM eleve WHERE ([الاسم] = :name OR :NAME = 'x') AND n "
      "IS NULL "
      "AND flag = :f");
  // One call serves both :name and :NAME, so two values fill three markers.
  q->SetParam("name", "غياب تجريبي للمعاينة");
  q->SetParamBool("f", true);
  q->Open();
  ASSERT_FALSE(q->Eof());
  EXPECT_EQ(q->Fields(0).AsString(), "غياب تجريبي للمعاينة");
  EXPECT_EQ(q->Fields(1).AsString(), longText);  // read in several pieces
  EXPECT_TRUE(q->Fields(2).AsBoolean());
  EXPECT_EQ(q->Fields(3).AsString(), "2025-03-10 08:15:00");
  EXPECT_EQ(q->Fields(4).AsFloat(), 0.5);
  EXPECT_TRUE(q->Fields(5).IsNull());

  // ':' inside strings and names is not a parameter.
  EXPECT_EQ(Scalar(*FDb, "SELECT '10:30' AS [a:b]"), "10:30");
  // TryOpen returns false and leaves the text in LastError, which names the parameter without its
  // colon.
  q->SetSQL("SELECT :missing");
  EXPECT_FALSE(q->TryOpen());
  EXPECT_EQ(q->LastError(), "No value given for parameter 'missing'.");
}

TEST_F(OdbcBackendTest, SqlGoesThroughUnchanged) {
  // In bits, 101 & 011 gives 001. Access would join the operands as text and give "53".
  EXPECT_EQ(Scalar(*FDb, "SELECT 5 & 3"), "1");  // SQLite's bitwise AND: no Access translation here
  // The word has 4 letters and 8 bytes in UTF-8, so the result shows that SQLite received it as
  // proper text.
  EXPECT_EQ(Scalar(*FDb, "SELECT length('سلام')"), "4");
}

TEST_F(OdbcBackendTest, RowsAffectedAndErrors) {
  auto q = FDb->CreateQuery();
  // Ids 1 and 2 match and id 3 does not, so the count is 2.
  q->SetSQL("UPDATE eleve SET n = 0 WHERE id <= :id");
  q->SetParam("id", 2LL);
  q->ExecSQL();
  EXPECT_EQ(q->RowsAffected(), 2);
  q->SetSQL("UPDATE eleve SET n = 0 WHERE id = 999");
  q->ExecSQL();  // SQL_NO_DATA is no error
  EXPECT_EQ(q->RowsAffected(), 0);
  q->SetSQL("DELETE FROM eleve WHERE id = 3");
  q->ExecSQL();
  EXPECT_EQ(q->RowsAffected(), 1);

  q->SetSQL("INSERT INTO eleve (n) VALUES (5)");
  EXPECT_FALSE(q->TryOpen());
  EXPECT_EQ(q->LastError(), "CommandText does not return a result set.");
  // Only a fragment is compared, because the driver may put its own text around SQLite's message.
  q->SetSQL("SELECT * FROM no_such_table");
  EXPECT_FALSE(q->TryOpen());
  EXPECT_NE(q->LastError().find("no such table"), std::string::npos) << q->LastError();
  EXPECT_FALSE(q->Active());
  // An expression has no declared column type, yet it must come out as Integer. The query object
  // also has to work again after two failed opens.
  q->SetSQL("SELECT last_insert_rowid()");
  q->Open();
  EXPECT_EQ(q->Fields(0).DataType(), TFieldType::Integer);
}

TEST_F(OdbcBackendTest, Transactions) {
  FDb->BeginTrans();
  EXPECT_TRUE(FDb->InTransaction());
  // The refused second BeginTrans leaves the first transaction open, so the Rollback below still
  // has something to undo.
  EXPECT_THROW(FDb->BeginTrans(), TDbError);
  Exec(*FDb, "INSERT INTO eleve (n) VALUES (500)");
  FDb->Rollback();
  EXPECT_FALSE(FDb->InTransaction());
  EXPECT_EQ(Scalar(*FDb, "SELECT COUNT(*) FROM eleve WHERE n = 500"), "0");
  FDb->BeginTrans();
  Exec(*FDb, "INSERT INTO eleve (n) VALUES (500)");
  FDb->Commit();
  // The count is 1 and not 2 because the first insert of 500 was rolled back.
  EXPECT_EQ(Scalar(*FDb, "SELECT COUNT(*) FROM eleve WHERE n = 500"), "1");
  EXPECT_THROW(FDb->Commit(), TDbError);
  // Autocommit is back on: another connection sees the next write at once.
  Exec(*FDb, "INSERT INTO eleve (n) VALUES (501)");
  // A second connection sees only committed rows. If Commit had left a transaction open, the count
  // below would be 0.
  auto other = OpenConnection(FConnectionString);
  EXPECT_EQ(Scalar(*other, "SELECT COUNT(*) FROM eleve WHERE n = 501"), "1");
}

TEST_F(OdbcBackendTest, TheDriverComesFromThePrivateOdbcinstIni) {
  // This name stands only in the private file, so the connection can succeed only if the driver
  // manager read that file.
  auto db = OpenConnection("Driver={Varenda Test SQLite3};Database=" + FPath + ";");
  EXPECT_EQ(Scalar(*db, "SELECT COUNT(*) FROM eleve"), "3");
}

TEST_F(OdbcBackendTest, UnknownDriverFailsWithTheDriverManagersMessage) {
  try {
    // The braces let the driver name hold a comma and parentheses. No section of the private ini
    // file has this name.
    OpenConnection("Driver={Microsoft Access Driver (*.mdb, *.accdb)};DBQ=/tmp/none/DB3.rar;");
    FAIL() << "connected";
  } catch (const TDbError& e) {
    EXPECT_NE(std::string(e.what()).find("not found"), std::string::npos) << e.what();
  }
}

}  // namespace
}  // namespace varenda::data

#endif  // _WIN32
