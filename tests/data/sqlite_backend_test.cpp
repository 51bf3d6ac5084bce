// The sqlite backend through OpenConnection: opening rules, fields, parameters, rows affected,
// transactions and the concurrency a request server needs.

#include "data/sqlite_backend.h"

#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <thread>

#include "data/connection_string.h"
#include "data/database.h"
#include "data_test_support.h"

namespace varenda::data {
namespace {

using testing::Exec;
using testing::NewSqliteDatabase;
using testing::Scalar;
using testing::TTempDir;

// Gives the message of the failed open, so tests can compare it as a string. A connection that
// does open is dropped at once and gives "<opened>", which shows up in the mismatch.
std::string OpenError(const std::string& connectionString) {
  try {
    OpenConnection(connectionString);
  } catch (const TDbError& e) {
    return e.what();
  }
  return "<opened>";
}

TEST(SqliteOpenTest, OpensOnlyExistingSqliteFiles) {
  TTempDir dir;
  const std::string missing = dir.File("DB3.rar");
  EXPECT_EQ(OpenError("Provider=SQLite;Data Source=" + missing + ";"),
            "Could not find file '" + missing + "'.");
  // sqlite3_open creates a missing file by default, so the backend has to rule this out itself.
  EXPECT_FALSE(std::filesystem::exists(missing)) << "opening must never create the file";
  // A folder exists on disk but is no file, and it gets the same message as a missing path.
  EXPECT_EQ(OpenError("Provider=SQLite;Data Source=" + dir.Path().string() + ";"),
            "Could not find file '" + dir.Path().string() + "'.");

  // A real Access file (Jet header) and an empty file are not SQLite.
  const std::string jet = dir.File("access.rar");
  {
    // The inner block closes the stream, so the bytes are on disk before the file is opened as a
    // database.
    std::ofstream out(jet, std::ios::binary);
    // The length 20 is needed because the text starts with a zero byte: without it the string
    // would end there and be empty. It covers 4 bytes, the 15 letters and spaces, and the last
    // zero.
    out << std::string("\0\1\0\0Standard Jet DB\0", 20) << std::string(2000, '\0');
  }
  EXPECT_EQ(OpenError("Provider=SQLite;Data Source=" + jet + ";"),
            "Unrecognized database format '" + jet + "'.");
  const std::string empty = dir.File("empty.rar");
  // SQLite itself takes a zero-byte file for a new database, so the refusal must come from the
  // backend.
  std::ofstream(empty).close();
  EXPECT_EQ(OpenError("Provider=SQLite;Data Source=" + empty + ";"),
            "Unrecognized database format '" + empty + "'.");
  // The header alone does not make a database.
  const std::string fake = dir.File("fake.rar");
  {
    std::ofstream out(fake, std::ios::binary);
    // 16 bytes of signature and 84 of filler make 100, the size of SQLite's file header. The
    // signature is right but the remaining header fields are not.
    out << std::string("SQLite format 3\0", 16) << std::string(84, '\x7f');
  }
  EXPECT_NE(
      OpenError("Provider=SQLite;Data Source=" + fake + ";").find("Unrecognized database format"),
      std::string::npos);

  EXPECT_EQ(OpenError("Provider=SQLite;"), "The connection string names no Data Source.");
  // The file is missing as well, so the message shows that the dialect is checked before the file.
  EXPECT_EQ(OpenError("Provider=SQLite;Data Source=" + missing + ";Dialect=Oracle"),
            "Unknown Dialect 'Oracle' in the connection string.");
}

TEST(SqliteOpenTest, OleDbProvidersAreNotAvailable) {
  for (const char* provider :
       {"Microsoft.Jet.OLEDB.4.0", "Microsoft.ACE.OLEDB.16.0", "Microsoft.ACE.OLEDB.12.0"}) {
    // The message speaks of the provider and not of the file, which this test never creates.
    EXPECT_EQ(OpenError(std::string("Provider=") + provider +
                        ";Data Source=/tmp/DB3.rar;Persist Security Info=False;"),
              "Provider cannot be found. It may not be properly installed.");
  }
  // The backend is chosen by Provider or Driver; a path alone is not enough.
  EXPECT_EQ(OpenError("Data Source=/tmp/DB3.rar;"),
            "The connection string names neither a Provider nor an ODBC Driver.");
}

TEST(SqliteOpenTest, CreatesFilesOnlyOnRequest) {
  TTempDir dir;
  const std::string path = dir.File("مدرسة.rar");  // Arabic file name
  CreateSqliteDatabaseFile(path);
  // The u8string tells filesystem::path that the bytes are UTF-8. The size must be above 0,
  // because an empty file would be refused when it is opened.
  EXPECT_GT(
      std::filesystem::file_size(std::filesystem::path(std::u8string(path.begin(), path.end()))),
      0u);
  // An existing file is refused, not overwritten.
  EXPECT_THROW(CreateSqliteDatabaseFile(path), TDbError);
  auto db = OpenConnection(SqliteConnectionString(path));
  EXPECT_EQ(Scalar(*db, "SELECT COUNT(*) FROM sqlite_master"), "0");
  // Unquoted, the semicolon would end the Data Source value after "a", so this checks that
  // SqliteConnectionString protects such a path.
  const std::string spaced = dir.File("a;b c.rar");
  CreateSqliteDatabaseFile(spaced);
  EXPECT_NO_THROW(OpenConnection(SqliteConnectionString(spaced)));
}

// Each test starts from a new file with three rows, n = 10, 20 and 30, and many of the expected
// counts rest on them. FDb takes Access SQL, as the COUNTER column and the #...# dates show.
class SqliteBackendTest : public ::testing::Test {
 protected:
  void SetUp() override {
    FPath = FDir.File("DB3.rar");
    FDb = NewSqliteDatabase(FPath);
    Exec(*FDb,
         "CREATE TABLE t (id COUNTER PRIMARY KEY, n LONG, i INTEGER, s TEXT(50), m MEMO, b BIT, d "
         "DATETIME, "
         "x DOUBLE, c CURRENCY, [الاسم] TEXT(50), [date sortie] DATETIME)");
    // This row fills each column, so the types and conversions can be checked on it.
    Exec(*FDb,
         "INSERT INTO t (n, i, s, m, b, d, x, c, [الاسم], [date sortie]) VALUES (10, 1, 'abc', "
         "'long text', True, "
         "#2025/03/07#, 1.5, 12.25, 'أحمد', #2025/03/07 14:05:09#)");
    // b holds -1 here and not True, and s differs from the first row's only in case, for the LIKE
    // test.
    Exec(*FDb, "INSERT INTO t (n, i, s, b) VALUES (20, 2, 'ABC', -1)");
    // Columns other than id and n stay NULL.
    Exec(*FDb, "INSERT INTO t (n) VALUES (30)");
  }

  std::unique_ptr<TQuery> Open(const std::string& sql) {
    auto q = FDb->CreateQuery();
    q->SetSQL(sql);
    q->Open();
    return q;
  }

  TTempDir FDir;
  std::string FPath;
  std::unique_ptr<TConnection> FDb;
};

TEST_F(SqliteBackendTest, FieldsCarryNamesTypesAndValues) {
  auto q = Open("SELECT * FROM t ORDER BY id");
  ASSERT_EQ(q->FieldCount(), 11);
  EXPECT_EQ(q->FieldNames(), (std::vector<std::string>{"id", "n", "i", "s", "m", "b", "d", "x", "c",
                                                       "الاسم", "date sortie"}));
  // The types follow the declared columns: MEMO is told apart from TEXT, and CURRENCY is read as
  // Double.
  const std::pair<const char*, TFieldType> types[] = {{"id", TFieldType::Integer},
                                                      {"n", TFieldType::Integer},
                                                      {"i", TFieldType::Integer},
                                                      {"s", TFieldType::Text},
                                                      {"m", TFieldType::Memo},
                                                      {"b", TFieldType::Boolean},
                                                      {"d", TFieldType::DateTime},
                                                      {"x", TFieldType::Double},
                                                      {"c", TFieldType::Double},
                                                      {"الاسم", TFieldType::Text},
                                                      {"date sortie", TFieldType::DateTime}};
  for (const auto& [name, type] : types) {
    EXPECT_EQ(q->FieldByName(name).DataType(), type) << name;
  }
  EXPECT_EQ(q->FieldByName("N").AsInteger(), 10);  // ASCII case ignored
  EXPECT_EQ(q->FieldByName("الاسم").AsString(), "أحمد");
  EXPECT_EQ(q->FieldByName("b").AsString(), "True");
  EXPECT_TRUE(q->FieldByName("b").AsBoolean());
  EXPECT_EQ(q->FieldByName("d").AsString(), "2025-03-07");
  EXPECT_EQ(q->FieldByName("d").AsDateTime(), TDateTime::FromParts(2025, 3, 7));
  EXPECT_EQ(q->FieldByName("Date Sortie").AsString(), "2025-03-07 14:05:09");
  EXPECT_EQ(q->FieldByName("x").AsFloat(), 1.5);
  // 1.5 lies between 1 and 2, and 2 is the even one; 2.5 would give 2 as well.
  EXPECT_EQ(q->FieldByName("x").AsInteger(), 2);  // half to even
  EXPECT_EQ(q->FieldByName("c").AsString(), "12.25");
  // 'abc' is no number, and the conversion throws instead of giving 0.
  EXPECT_THROW(q->FieldByName("s").AsInteger(), TDbError);
  // The two lookups differ on an unknown name: FindField gives null, while FieldByName throws with
  // the name in the message.
  EXPECT_EQ(q->FindField("nope"), nullptr);
  try {
    q->FieldByName("nope");
    FAIL();
  } catch (const TDbError& e) {
    EXPECT_STREQ(e.what(), "Field 'nope' not found");
  }

  q->Next();
  ASSERT_FALSE(q->Eof());
  EXPECT_EQ(q->FieldByName("b").AsString(), "True");  // stored -1
  EXPECT_EQ(q->FieldByName("s").AsString(), "ABC");
  EXPECT_TRUE(q->FieldByName("d").IsNull());
  // NULL does not throw when read as a value: it gives an empty string, the zero date or 0. Only
  // IsNull tells it from a stored empty value.
  EXPECT_EQ(q->FieldByName("d").AsString(), "");
  EXPECT_TRUE(q->FieldByName("d").AsDateTime().IsZero());
  EXPECT_EQ(q->FieldByName("x").AsFloat(), 0);

  q->Next();
  // The third row has no b: as text it is empty, neither "True" nor "False", and as a Boolean it
  // is false.
  EXPECT_EQ(q->FieldByName("b").AsString(), "");
  EXPECT_FALSE(q->FieldByName("b").AsBoolean());
  q->Next();
  EXPECT_TRUE(q->Eof());
  EXPECT_TRUE(q->FieldByName("n").IsNull());  // past the last row
  q->Next();                                  // Next at the end does nothing
  EXPECT_TRUE(q->Eof());
}

TEST_F(SqliteBackendTest, RowsAreReadLazilyAndStayValidUntilNext) {
  auto q = Open("SELECT n, s FROM t ORDER BY n");
  // The reference is kept across Next, so the field must give the current row's value and not a
  // copy of the first one.
  TField& n = q->Fields(0);
  const std::string first = q->Fields(1).AsString();
  EXPECT_EQ(n.AsInteger(), 10);
  // Another query on the same connection changes the table meanwhile.
  Exec(*FDb, "INSERT INTO t (n) VALUES (40)");
  EXPECT_EQ(n.AsInteger(), 10);
  EXPECT_EQ(q->Fields(1).AsString(), first);
  std::vector<long long> seen;
  for (; !q->Eof(); q->Next()) {
    seen.push_back(n.AsInteger());  // the same field object follows the rows
  }
  // SQLite does not promise whether a running SELECT sees a row added meanwhile, so 40 may or may
  // not appear. The three older rows must.
  EXPECT_GE(seen.size(), 3u);
  EXPECT_EQ(seen[0], 10);
  EXPECT_EQ(seen[1], 20);
  EXPECT_EQ(seen[2], 30);
}

TEST_F(SqliteBackendTest, ColumnsFirstReadLateGiveTheirRowsValues) {
  auto q = Open("SELECT n, s, [الاسم] FROM t");  // rows straight from the table, no sorter
  TField& s = q->Fields(1);
  // Nothing of the first row is read before another statement changes the table.
  Exec(*FDb, "UPDATE t SET s = 'changed', [الاسم] = 'تغير' WHERE n = 10");
  // This is the first read of s, and it comes after the UPDATE, yet it must give the value the row
  // had when the query reached it.
  EXPECT_EQ(s.AsString(), "abc");
  EXPECT_EQ(q->FieldByName("الاسم").AsString(), "أحمد");
  q->Next();
  q->Next();
  EXPECT_EQ(q->Fields(0).AsInteger(), 30);  // the second row was skipped unread
  EXPECT_TRUE(s.IsNull());
  q->Next();
  ASSERT_TRUE(q->Eof());
  EXPECT_TRUE(s.IsNull());  // no row: NULL, never the last row's value
  EXPECT_EQ(q->Fields(2).AsString(), "");
}

TEST_F(SqliteBackendTest, ExpressionColumnsAndDuplicateNames) {
  // Only one pair of rows matches, so the plain columns beside COUNT(*) can come from no other
  // pair.
  auto q = Open(
      "SELECT COUNT(*), 1.5 AS r, 'x' AS s, NULL AS z, t.n, t2.n FROM t, t AS t2 WHERE t.n = 10 "
      "AND t2.n = 20");
  EXPECT_EQ(q->Fields(0).DataType(), TFieldType::Integer);
  EXPECT_EQ(q->Fields(1).DataType(), TFieldType::Double);
  EXPECT_EQ(q->FieldByName("s").DataType(), TFieldType::Text);
  // A bare NULL has neither a declared type nor a value to take one from.
  EXPECT_EQ(q->FieldByName("z").DataType(), TFieldType::Unknown);
  // Both columns keep the name n, so the second can be reached only by its position.
  EXPECT_EQ(q->Fields(4).Name(), "n");
  EXPECT_EQ(q->Fields(5).Name(), "n");
  EXPECT_EQ(q->FieldByName("n").AsInteger(), 10);  // the first of the duplicates
  EXPECT_EQ(q->Fields(5).AsInteger(), 20);
}

TEST_F(SqliteBackendTest, NamedParameters) {
  auto q = FDb->CreateQuery();
  q->SetSQL("SELECT COUNT(*) FROM t WHERE (n = :v OR :v = 0) AND s LIKE :Pat");
  // Names are matched whatever their ASCII case, and the next call shows that a leading colon is
  // accepted too.
  q->SetParam("V", 10LL);
  q->SetParam(":pat", "a%");
  q->Open();
  EXPECT_EQ(q->Fields(0).AsInteger(), 1);
  // With 0 the condition in parentheses is true for each row, so only LIKE filters. The NULL s of
  // the third row does not match, and :Pat keeps its value from before.
  q->SetParam("v", 0LL);
  q->Open();                               // reopening rebinds the current values
  EXPECT_EQ(q->Fields(0).AsInteger(), 2);  // 'abc' and 'ABC' (LIKE ignores ASCII case)

  EXPECT_THROW(q->SetParam("unknown", 1LL), TDbError);
  q->SetSQL("SELECT :a");  // clears the parameters
  EXPECT_FALSE(q->TryOpen());
  EXPECT_EQ(q->LastError(), "No value given for parameter 'a'.");
  // v belonged to the earlier SQL text; the present one has only :a.
  EXPECT_THROW(q->SetParam("v", 1LL), TDbError);

  // Every parameter type, written and read back.
  q->SetSQL(
      "INSERT INTO t (n, s, b, d, x, [الاسم], [date sortie]) VALUES (:n, :s, :b, :d, :x, :ar, "
      ":dt)");
  q->SetParam("n", 99LL);
  // The quote, colon and brackets would disturb the statement if the value were pasted into it.
  // Bound as a value, it comes back unchanged.
  q->SetParam("s", "it's ':x' [y]");
  q->SetParamBool("b", true);
  q->SetParamDate("d", TDateTime::FromParts(2025, 3, 9));
  q->SetParamDouble("x", 0.25);
  q->SetParam("ar", "غياب تجريبي للمعاينة");
  q->SetParamDate("dt", TDateTime::FromParts(2025, 3, 9, 8, 30, 0));
  q->ExecSQL();
  EXPECT_EQ(q->RowsAffected(), 1);
  q->SetSQL("SELECT s, b, d, x, [الاسم], [date sortie], typeof(b), typeof(d) FROM t WHERE n = :n");
  q->SetParam("n", 99LL);
  q->Open();
  EXPECT_EQ(q->Fields(0).AsString(), "it's ':x' [y]");
  EXPECT_EQ(q->Fields(1).AsString(), "True");
  EXPECT_EQ(q->Fields(2).AsString(), "2025-03-09");
  EXPECT_EQ(q->Fields(3).AsFloat(), 0.25);
  EXPECT_EQ(q->Fields(4).AsString(), "غياب تجريبي للمعاينة");
  EXPECT_EQ(q->Fields(5).AsString(), "2025-03-09 08:30:00");
  // typeof shows how SQLite stored the values: the Boolean as an integer, the date as text.
  EXPECT_EQ(q->Fields(6).AsString(), "integer");
  EXPECT_EQ(q->Fields(7).AsString(), "text");

  // Date parameters compare with the stored ISO text; the zero date and NULL bind NULL.
  q->SetSQL(
      "SELECT COUNT(*) FROM t WHERE d = :d OR d IS :z OR [date sortie] >= :from AND [date sortie] "
      "< :to");
  // AND binds tighter than OR, so the last two comparisons form one range. As text, "2025-03-09
  // 08:30:00" sorts after "2025-03-09" and before "2025-03-10", so the range takes in the whole
  // day.
  q->SetParamDate("d", TDateTime::FromParts(2025, 3, 7));
  // The SQL uses IS because = never matches NULL.
  q->SetParamDate("z", TDateTime{});
  q->SetParamDate("from", TDateTime::FromParts(2025, 3, 9));
  q->SetParamDate("to", TDateTime::FromParts(2025, 3, 10));
  q->Open();
  // n=10 by d, n=20 and n=30 by the NULL d, n=99 by its date-time within the day.
  EXPECT_EQ(q->Fields(0).AsInteger(), 4);
  q->SetParamNull("z");
  q->Open();
  EXPECT_EQ(q->Fields(0).AsInteger(), 4);
}

TEST_F(SqliteBackendTest, RowsAffectedAndStatementKinds) {
  auto q = FDb->CreateQuery();
  q->SetSQL("UPDATE t SET i = i + 1 WHERE n >= :n");
  // Rows 20 and 30 match. The second has a NULL i, which stays NULL after adding 1, but it still
  // counts as affected.
  q->SetParam("n", 20LL);
  q->ExecSQL();
  EXPECT_EQ(q->RowsAffected(), 2);
  q->SetSQL("UPDATE t SET i = 0 WHERE n = 12345");
  q->ExecSQL();
  EXPECT_EQ(q->RowsAffected(), 0);
  q->SetSQL("CREATE TABLE u (a LONG)");
  q->ExecSQL();
  EXPECT_EQ(q->RowsAffected(), 0);  // not the previous statement's count
  q->SetSQL("DELETE FROM t WHERE n IN (10, 20)");
  q->ExecSQL();
  EXPECT_EQ(q->RowsAffected(), 2);
  q->SetSQL("SELECT * FROM t");
  EXPECT_NO_THROW(q->ExecSQL());  // rows are read and dropped
  EXPECT_FALSE(q->Active());

  q->SetSQL("INSERT INTO u (a) VALUES (1)");
  EXPECT_FALSE(q->TryOpen());
  EXPECT_EQ(q->LastError(), "CommandText does not return a result set.");
  EXPECT_EQ(Scalar(*FDb, "SELECT COUNT(*) FROM u"), "0") << "Open must not run the INSERT";

  // A second statement is refused, not silently dropped. A closing semicolon followed by a comment
  // is accepted, as the next case shows.
  q->SetSQL("SELECT 1; SELECT 2");
  EXPECT_FALSE(q->TryOpen());
  EXPECT_EQ(q->LastError(), "Characters found after end of SQL statement.");
  q->SetSQL("SELECT 1 ; -- done");
  EXPECT_TRUE(q->TryOpen());
  // A successful open clears the message of the failure before it.
  EXPECT_EQ(q->LastError(), "");

  q->SetSQL("SELECT * FROM no_such_table");
  EXPECT_FALSE(q->TryOpen());
  EXPECT_NE(q->LastError().find("no such table: no_such_table"), std::string::npos);
  EXPECT_FALSE(q->Active());
  // Open throws for the same fault that TryOpen reports by returning false.
  EXPECT_THROW(q->Open(), TDbError);
  // Brackets always mean a name, so an unknown column is an error. SQLite may read an unknown name
  // in double quotes as a string.
  q->SetSQL("SELECT [missing column] FROM t");
  EXPECT_THROW(q->Open(), TDbError);
  // Blank text holds no statement to run.
  q->SetSQL("   ");
  EXPECT_THROW(q->ExecSQL(), TDbError);
  // The SQL is well formed and the fault lies in the value. It must come out of the open itself,
  // not of a later read.
  q->SetSQL("SELECT CInt('abc')");
  EXPECT_FALSE(q->TryOpen());
  EXPECT_EQ(q->LastError(), "Type mismatch");
}

TEST_F(SqliteBackendTest, ClosedQueries) {
  auto q = FDb->CreateQuery();
  EXPECT_FALSE(q->Active());
  // A query that was never opened counts as at its end and empty, so a loop that tests Eof does
  // not run.
  EXPECT_TRUE(q->Eof());
  EXPECT_TRUE(q->IsEmpty());
  EXPECT_EQ(q->FieldCount(), 0);
  EXPECT_EQ(q->FindField("n"), nullptr);
  // Reading a field or moving on needs an open query, so both throw here, while FindField gives
  // null.
  EXPECT_THROW(q->Fields(0), TDbError);
  EXPECT_THROW(q->Next(), TDbError);
  q->SetSQL("SELECT n FROM t WHERE n = 12345");
  q->Open();
  // An open query without rows differs from a closed one: it is active and knows its columns.
  EXPECT_TRUE(q->Active());
  EXPECT_TRUE(q->IsEmpty());
  EXPECT_EQ(q->FieldCount(), 1);
  // Valid positions run from 0 to FieldCount() - 1, here only 0.
  EXPECT_THROW(q->Fields(1), TDbError);
  q->Close();
  EXPECT_FALSE(q->Active());
  q->SetSQL("SELECT n FROM t");
  q->Open();
  q->SetSQL("SELECT s FROM t");  // setting the SQL closes
  EXPECT_FALSE(q->Active());
  EXPECT_EQ(q->SQL(), "SELECT s FROM t");
}

TEST_F(SqliteBackendTest, Transactions) {
  EXPECT_FALSE(FDb->InTransaction());
  FDb->BeginTrans();
  EXPECT_TRUE(FDb->InTransaction());
  EXPECT_THROW(FDb->BeginTrans(), TDbError);
  Exec(*FDb, "INSERT INTO t (n) VALUES (100)");
  FDb->Rollback();
  EXPECT_FALSE(FDb->InTransaction());
  EXPECT_EQ(Scalar(*FDb, "SELECT COUNT(*) FROM t WHERE n = 100"), "0");
  FDb->BeginTrans();
  Exec(*FDb, "INSERT INTO t (n) VALUES (100)");
  FDb->Commit();
  EXPECT_EQ(Scalar(*FDb, "SELECT COUNT(*) FROM t WHERE n = 100"), "1");
  // Commit and Rollback both need an open transaction; the Commit above has ended it.
  EXPECT_THROW(FDb->Commit(), TDbError);
  EXPECT_THROW(FDb->Rollback(), TDbError);

  // A connection freed inside a transaction rolls it back.
  {
    // The inner block destroys this connection while its transaction is still open.
    auto other = OpenConnection(SqliteConnectionString(FPath));
    other->BeginTrans();
    Exec(*other, "INSERT INTO t (n) VALUES (200)");
  }
  EXPECT_EQ(Scalar(*FDb, "SELECT COUNT(*) FROM t WHERE n = 200"), "0");
}

TEST_F(SqliteBackendTest, ConnectionsOfTwoThreadsWaitForEachOther) {
  auto writer = OpenConnection(SqliteConnectionString(FPath));
  writer->BeginTrans();
  // The INSERT takes SQLite's write lock, which is held until Commit.
  Exec(*writer, "INSERT INTO t (n) VALUES (300)");
  std::thread other([path = FPath] {
    // Waits (busy timeout) until the first writer commits.
    auto db = OpenConnection(SqliteConnectionString(path));
    Exec(*db, "INSERT INTO t (n) VALUES (301)");
  });
  // The pause gives the other thread time to run into the lock. If it is slower than that, the
  // result is still the same.
  std::this_thread::sleep_for(std::chrono::milliseconds(300));
  // Commit must come before join: the other thread waits for a lock that only this one can
  // release.
  writer->Commit();
  other.join();
  EXPECT_EQ(Scalar(*FDb, "SELECT COUNT(*) FROM t WHERE n IN (300, 301)"), "2");
}

TEST_F(SqliteBackendTest, ManyConnectionsInParallel) {
  std::vector<std::thread> threads;
  // Several threads may add to the counter, so it has to be atomic.
  std::atomic<int> failures{0};
  for (int k = 0; k < 6; ++k) {
    // k is copied because the loop changes it while the threads run. The rest is taken by
    // reference and lives until the joins are done.
    threads.emplace_back([&, k] {
      try {
        // Each thread has its own connection, so the threads meet only at SQLite's file locks.
        auto db = OpenConnection(SqliteConnectionString(FPath));
        for (int i = 0; i < 20; ++i) {
          auto q = db->CreateQuery();
          q->SetSQL("INSERT INTO t (n, s) VALUES (:n, :s)");
          // Each thread has its own range: 1000 to 1019 for the first, 1500 to 1519 for the last.
          q->SetParam("n", static_cast<long long>(1000 + k * 100 + i));
          q->SetParam("s", "خيط");
          q->ExecSQL();
          q->SetSQL("SELECT COUNT(*) FROM t WHERE n >= 1000");
          // The SELECT puts reads between the writes of the other threads. The query is released
          // at the end of each round.
          q->Open();
        }
      } catch (const TDbError&) {
        // An exception that left the thread function would end the whole process, so it is counted
        // here and checked after the joins.
        ++failures;
      }
    });
  }
  for (auto& t : threads) {
    t.join();
  }
  EXPECT_EQ(failures.load(), 0);
  // 6 threads with 20 rows each.
  EXPECT_EQ(Scalar(*FDb, "SELECT COUNT(*) FROM t WHERE s = 'خيط'"), "120");
}

TEST_F(SqliteBackendTest, NowAndDateAreLocalIsoText) {
  const std::string now = Scalar(*FDb, "SELECT Now()");
  // 10 characters for the date, a space and 8 for the time.
  ASSERT_EQ(now.size(), 19u);
  EXPECT_TRUE(TDateTime::Parse(now).has_value()) << now;
  const std::string today = Scalar(*FDb, "SELECT Date()");
  EXPECT_EQ(today, FormatDate(TDateTime::Today()));
  // Both values are local time, so their dates agree; SQLite's own functions use UTC by default.
  EXPECT_EQ(now.substr(0, 10), today);
  EXPECT_EQ(Scalar(*FDb, "SELECT date('2025-03-07', '+1 day')"),
            "2025-03-08");  // SQLite's date() stays
  // Hours, minutes and seconds with two digits each and two colons.
  EXPECT_EQ(Scalar(*FDb, "SELECT Time()").size(), 8u);
}

TEST_F(SqliteBackendTest, NativeDialectPassesSqliteSqlThrough) {
  auto native = OpenConnection("Provider=SQLite;Data Source=" + FPath + ";Dialect=Native;");
  // "a" is a name in SQLite, & a bitwise AND, # not a date: nothing is translated.
  EXPECT_EQ(Scalar(*native, "SELECT \"n\" FROM t WHERE n = 10"), "10");
  EXPECT_EQ(Scalar(*native, "SELECT 5 & 3"), "1");
  // Positions count from 1, so 0 means not found.
  EXPECT_EQ(Scalar(*native, "SELECT instr('ABC', 'b')"), "0");  // SQLite's own, case-sensitive
  EXPECT_EQ(Scalar(*FDb, "SELECT InStr('ABC', 'b')"), "2");     // Access's, text compare
  auto q = native->CreateQuery();
  q->SetSQL("SELECT COUNT(*) FROM t WHERE n > :min LIMIT :lim");
  q->SetParam("min", 10LL);
  q->SetParam("lim", 1LL);
  q->Open();
  // LIMIT applies to the result, which is a single row, and not to the rows being counted: 20 and
  // 30 both count.
  EXPECT_EQ(q->Fields(0).AsInteger(), 2);
  EXPECT_EQ(Scalar(*native, "SELECT Year('2025-03-07')"),
            "2025");  // the Access functions are there too
}

}  // namespace
}  // namespace varenda::data
