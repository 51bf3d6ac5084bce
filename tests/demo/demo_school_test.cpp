/*
 * Generates SQLite demo schools and checks their tables, sizes and values with queries. The
 * DemoSchoolTest fixture builds one school for its whole suite, and each of its tests reads that
 * shared file through a read-only connection of its own. Queries go through Rows, which returns
 * text, and Scalar, which reads one number from it. The generation and folder tests write files of
 * their own, since they compare, replace or delete them.
 */
#include "demo/demo_school.h"

#include <gtest/gtest.h>
#include <sqlite3.h>

#include <fstream>
#include <map>
#include <memory>
#include <nlohmann/json.hpp>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "support/temp_dir.h"

namespace varenda::demo {
namespace {

namespace fs = std::filesystem;

struct TSqliteCloser {
  void operator()(sqlite3* db) const { sqlite3_close_v2(db); }
};
struct TStatementFinalizer {
  void operator()(sqlite3_stmt* statement) const { sqlite3_finalize(statement); }
};
using TSqlite = std::unique_ptr<sqlite3, TSqliteCloser>;
using TStatement = std::unique_ptr<sqlite3_stmt, TStatementFinalizer>;

using test::TTempDir;

// SQLite can hand back a handle even when opening fails, and that one has to be closed too, so it
// is wrapped whatever the result. Read-only mode also keeps a missing file from being created.
TSqlite OpenReadOnly(const fs::path& file) {
  sqlite3* raw = nullptr;
  sqlite3_open_v2(file.string().c_str(), &raw, SQLITE_OPEN_READONLY, nullptr);
  return TSqlite(raw);
}

// Every row of a query, each column as text ("" for NULL).
std::vector<std::vector<std::string>> Rows(sqlite3* db, const std::string& sql) {
  sqlite3_stmt* raw = nullptr;
  // ASSERT_EQ cannot be used in a function that returns a value, so a failed prepare is recorded
  // here and the loop below copes with the null statement.
  EXPECT_EQ(sqlite3_prepare_v2(db, sql.c_str(), -1, &raw, nullptr), SQLITE_OK)
      << sql << ": " << sqlite3_errmsg(db);
  TStatement statement(raw);
  std::vector<std::vector<std::string>> rows;
  while (statement && sqlite3_step(statement.get()) == SQLITE_ROW) {
    std::vector<std::string> row;
    for (int i = 0; i < sqlite3_column_count(statement.get()); ++i) {
      const auto* text = sqlite3_column_text(statement.get(), i);
      row.emplace_back(text != nullptr ? reinterpret_cast<const char*>(text) : "");
    }
    rows.push_back(std::move(row));
  }
  return rows;
}

// Expects a number in the first column, as COUNT(*) gives. The -1 for a missing row lies outside
// every range the tests accept, so a query that fails to prepare cannot pass as a count.
long long Scalar(sqlite3* db, const std::string& sql) {
  const auto rows = Rows(db, sql);
  return rows.empty() || rows[0].empty() ? -1 : std::stoll(rows[0][0]);
}

std::string ReadFile(const fs::path& file) {
  std::ifstream in(file, std::ios::binary);
  std::ostringstream text;
  text << in.rdbuf();
  return text.str();
}

// A student counts as enrolled while both leaving dates are NULL. The parentheses matter because
// some tests put NOT in front of this text: without them it would cover only the first date.
const char* const kEnrolled = "(d_sortie2 IS NULL AND [date sortie] IS NULL)";

class DemoSchoolTest : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    FDir = std::make_unique<TTempDir>();
    // An SQLite database in spite of its .rar name. The 1 below is the scale; 2 gives about twice
    // as many rows.
    FFile = FDir->Path() / "DB3.rar";
    std::string error;
    ASSERT_TRUE(CreateDemoSchool(FFile, 1, error)) << error;
  }
  static void TearDownTestSuite() { FDir.reset(); }

  void SetUp() override {
    FDb = OpenReadOnly(FFile);
    ASSERT_NE(FDb, nullptr);
  }

  sqlite3* Db() const { return FDb.get(); }

  static inline std::unique_ptr<TTempDir> FDir;
  static inline fs::path FFile;
  TSqlite FDb;
};

TEST_F(DemoSchoolTest, HasTheSchoolTablesWithAccessTypes) {
  struct Case {
    const char* Table;
    const char* Column;
    const char* Type;
  };
  const Case cases[] = {
      {"ecole", "anne scolaire", "TEXT(20)"},
      {"ecole", "debut_heur_soir", "DATETIME"},
      {"tbleleve", "ideleve", "INTEGER"},
      {"tbleleve", "id", "LONG"},
      {"tbleleve", "date de naissance", "DATETIME"},
      {"tbleleve", "date sortie", "DATETIME"},
      {"tbleleve", "eleve_entre", "BIT"},
      {"tbleleve", "num ord sortie", "LONG"},
      {"tbleleve", "اللقب", "TEXT(50)"},
      {"tblclasse", "prof res de classe", "TEXT(100)"},
      {"tblclasse", "prof_module14", "TEXT(100)"},
      {"tbl_classe_annex", "sal58", "TEXT(50)"},
      {"tbl_time_classe", "prof11", "TEXT(100)"},
      {"tblmodule", "profmodule", "TEXT(100)"},
      {"tbl_prof_annex", "modul511", "TEXT(50)"},
      {"جدول الأساتذة", "الرقم", "LONG"},
      {"جدول الأساتذة", "num_module", "DOUBLE"},
      {"جدول الأساتذة", "تاريخ التنصيب", "DATETIME"},
      {"جدول الأساتذة", "s58", "TEXT(20)"},
      {"tbl_salle", "name_salle", "TEXT(50)"},
      {"tbl_travail", "travail", "TEXT(100)"},
      {"absanceleve", "s8", "BIT"},
      {"absanceleve", "date_debut_abs", "DATETIME"},
      {"absancProf", "s11", "TEXT(20)"},
      {"absancProf", "d_abs2", "DATETIME"},
  };
  for (const auto& c : cases) {
    const auto rows = Rows(Db(), std::string("SELECT type FROM pragma_table_info('") + c.Table +
                                     "') WHERE name = '" + c.Column + "'");
    ASSERT_EQ(rows.size(), 1u) << c.Table << "." << c.Column;
    EXPECT_EQ(rows[0][0], c.Type) << c.Table << "." << c.Column;
  }
  // Counters are real autoincrement keys, so new rows get ids.
  for (const char* table : {"tbleleve", "tblclasse", "absanceleve", "absancProf"}) {
    // sqlite_master keeps the text of each CREATE TABLE, so this searches the declaration itself.
    // SQLite allows AUTOINCREMENT only on an INTEGER PRIMARY KEY, hence INTEGER and not LONG for
    // ideleve above.
    EXPECT_EQ(Scalar(Db(), std::string("SELECT COUNT(*) FROM sqlite_master WHERE name = '") +
                               table + "' AND sql LIKE '%INTEGER PRIMARY KEY AUTOINCREMENT%'"),
              1)
        << table;
  }
  // The server creates these itself; the demo leaves them out so that path runs.
  for (const char* table : {"tbl_abs_mochref", "tbl_raport_jour", "tbl_daily_report_notes"}) {
    EXPECT_EQ(Scalar(Db(), std::string("SELECT COUNT(*) FROM sqlite_master WHERE name = '") +
                               table + "'"),
              0)
        << table;
  }
}

TEST_F(DemoSchoolTest, SizesMatchAMiddleSchool) {
  struct Case {
    std::string Sql;
    long long Min;
    long long Max;
  };
  const std::string enrolled = kEnrolled;
  // Both bounds are inclusive, and equal bounds pin an exact count: 24 classes pass, 23 or 25
  // fail.
  const Case cases[] = {
      {"SELECT COUNT(*) FROM ecole", 1, 1},
      {"SELECT COUNT(*) FROM tbleleve WHERE " + enrolled, 800, 900},
      {"SELECT COUNT(*) FROM tblclasse WHERE codclasse IS NOT NULL", 24, 24},
      {"SELECT COUNT(DISTINCT niveau) FROM tblclasse", 4, 4},
      {"SELECT COUNT(*) FROM [جدول الأساتذة]", 38, 52},
      {"SELECT COUNT(*) FROM tbl_prof_annex", 38, 52},
      {"SELECT COUNT(*) FROM tbleleve WHERE type_sortie IN ('إنقطاع', 'انقطاع')", 2, 20},
      {"SELECT COUNT(*) FROM tbleleve WHERE type_sortie = 'تحويل'", 2, 20},
      {"SELECT COUNT(*) FROM tbleleve WHERE type_sortie = 'تغيير الصفة'", 1, 10},
      {"SELECT COUNT(*) FROM tbleleve WHERE eleve_entre = 1 AND " + enrolled, 2, 30},
      {"SELECT COUNT(*) FROM tbleleve WHERE redoublant = 'نعم' AND " + enrolled, 40, 200},
      {"SELECT COUNT(*) FROM tbleleve WHERE habitation = 'نصف داخلي'", 150, 500},
      {"SELECT COUNT(*) FROM tbl_travail WHERE travail LIKE '%مشرف التربية%' OR travail LIKE "
       "'%مساعد التربية%'",
       3, 20},
      {"SELECT COUNT(*) FROM tbl_travail WHERE travail IN ('كاتب', 'ملحق بالإدارة', 'متصرف')", 3,
       3},
      {"SELECT COUNT(*) FROM absanceleve", 300, 3000},
      {"SELECT COUNT(*) FROM absancProf", 5, 200},
      {"SELECT COUNT(*) FROM tbl_salle", 24, 60},
  };
  for (const auto& c : cases) {
    const long long value = Scalar(Db(), c.Sql);
    EXPECT_GE(value, c.Min) << c.Sql;
    EXPECT_LE(value, c.Max) << c.Sql;
  }
}

TEST_F(DemoSchoolTest, ValuesUseTheDatabaseForms) {
  // Each query counts rows that break a convention of the school database; all must be 0.
  const std::string enrolled = kEnrolled;
  // The trailing * lets a time follow the day: "2025-03-07 08:00:00" passes, "7/3/2025" is counted
  // as broken. NULL is not counted, which lets enrolled students have no d_sortie2.
  const std::string badDate = " NOT GLOB '[0-9][0-9][0-9][0-9]-[0-9][0-9]-[0-9][0-9]*'";
  // A comparison with NULL drops the row, so where NULL itself is wrong the query says so, as for
  // eleve_entre. The last query counts a word by how much shorter the text gets without it: two
  // TEXT( columns lose 10 characters, 10 / 5 = 2, and need two COLLATE NOCASE, 28 / 14 = 2.
  const std::string cases[] = {
      "SELECT COUNT(*) FROM tbleleve WHERE type_sortie IS NULL AND NOT " + enrolled,
      "SELECT COUNT(*) FROM tbleleve WHERE type_sortie IS NOT NULL AND (d_sortie2 IS NULL OR "
      "[date sortie] IS NULL)",
      "SELECT COUNT(*) FROM tbleleve WHERE [date de naissance]" + badDate,
      "SELECT COUNT(*) FROM tbleleve WHERE d_sortie2" + badDate,
      "SELECT COUNT(*) FROM tbleleve WHERE eleve_entre NOT IN (0, 1) OR eleve_entre IS NULL",
      "SELECT COUNT(*) FROM tbleleve WHERE sex NOT IN ('ذكر', 'أنثى')",
      "SELECT COUNT(*) FROM tbleleve WHERE habitation NOT IN ('خارجي', 'نصف داخلي', 'داخلي')",
      "SELECT COUNT(*) FROM tbleleve WHERE classe NOT IN (SELECT classe FROM tblclasse)",
      "SELECT COUNT(*) FROM absanceleve WHERE justifie NOT IN (0, 1) OR s1 NOT IN (0, 1)",
      "SELECT COUNT(*) FROM absanceleve WHERE dateabsance" + badDate,
      // School days only: Sunday (0) to Thursday (4).
      "SELECT COUNT(*) FROM absanceleve WHERE strftime('%w', dateabsance) IN ('5', '6')",
      "SELECT COUNT(*) FROM absancProf WHERE strftime('%w', dateabsance) IN ('5', '6')",
      "SELECT COUNT(*) FROM absanceleve WHERE n_heur <> s1 + s2 + s3 + s4 + s5 + s6 + s7 + s8",
      "SELECT COUNT(*) FROM absanceleve a WHERE NOT EXISTS (SELECT 1 FROM tbleleve e WHERE "
      "e.ideleve = a.ideleve AND e.classe = a.classe AND " +
          enrolled + ")",
      "SELECT COUNT(*) FROM (SELECT codprof, dateabsance FROM absancProf GROUP BY codprof, "
      "dateabsance HAVING COUNT(*) > 1)",
      // Text compares without regard to case, as in Access.
      "SELECT COUNT(*) FROM sqlite_master WHERE type = 'table' AND sql LIKE '%TEXT(%' AND "
      "(LENGTH(sql) - LENGTH(REPLACE(sql, 'TEXT(', ''))) / 5 <> "
      "(LENGTH(sql) - LENGTH(REPLACE(sql, 'COLLATE NOCASE', ''))) / 14",
  };
  for (const auto& sql : cases) {
    EXPECT_EQ(Scalar(Db(), sql), 0) << sql;
  }
}

TEST_F(DemoSchoolTest, EveryClassHasAConsistentWeeklyGrid) {
  const auto classes = Rows(Db(), "SELECT idclasse, codclasse FROM tblclasse ORDER BY idclasse");
  ASSERT_EQ(classes.size(), 24u);
  // The teachers' own grids, to check that no teacher is in two classes at once.
  std::map<std::pair<std::string, std::string>, std::string> teacherCell;  // (name, cell) -> class
  const auto teachers = Rows(Db(), "SELECT * FROM [جدول الأساتذة]");
  sqlite3_stmt* raw = nullptr;
  // This second statement is prepared but not stepped, as its column names are known already. They
  // give each column's place in the rows of SELECT * read above.
  sqlite3_prepare_v2(Db(), "SELECT * FROM [جدول الأساتذة]", -1, &raw, nullptr);
  TStatement header(raw);
  std::map<std::string, int> column;
  for (int i = 0; i < sqlite3_column_count(header.get()); ++i) {
    column[sqlite3_column_name(header.get(), i)] = i;
  }
  for (const auto& t : teachers) {
    // Surname, one space, first name: the prof columns of tbl_classe_annex must spell it the same
    // way, because the lookup below joins the two tables by this text.
    const std::string name =
        t[static_cast<size_t>(column["اللقب"])] + " " + t[static_cast<size_t>(column["الاسم"])];
    for (int d = 1; d <= 5; ++d) {
      for (int p = 1; p <= 8; ++p) {
        // Day and period digits joined name the columns: day 3, period 5 is cell "35", held in
        // s35, prof35 and sal35.
        const std::string cell = std::to_string(d) + std::to_string(p);
        teacherCell[{name, cell}] = t[static_cast<size_t>(column["s" + cell])];
      }
    }
  }
  for (const auto& c : classes) {
    const auto annex = Rows(Db(), "SELECT * FROM tbl_classe_annex WHERE id_classe = " + c[0]);
    ASSERT_EQ(annex.size(), 1u) << c[1];
    int cells = 0;
    int lessons = 0;
    for (int d = 1; d <= 5; ++d) {
      for (int p = 1; p <= 8; ++p) {
        const std::string cell = std::to_string(d) + std::to_string(p);
        const auto row = Rows(Db(), "SELECT s" + cell + ", prof" + cell + ", sal" + cell +
                                        " FROM tbl_classe_annex WHERE id_classe = " + c[0]);
        ASSERT_EQ(row.size(), 1u);
        ++cells;
        if (row[0][0].empty()) {
          EXPECT_TRUE(row[0][1].empty() && row[0][2].empty()) << c[1] << " " << cell;
          continue;
        }
        ++lessons;
        EXPECT_FALSE(row[0][2].empty()) << c[1] << " " << cell;
        const auto key = std::make_pair(row[0][1], cell);
        // A teacher's cell holds one class, so a teacher booked by two classes for the same period
        // fails here for at least one of them. A name without a grid yields an empty string, which
        // fails too.
        EXPECT_EQ(teacherCell[key], c[1]) << row[0][1] << " " << cell;
      }
    }
    // The week has 5 days of 8 periods, 40 cells, so 32 lessons leave each class 8 free ones.
    EXPECT_EQ(cells, 40);
    EXPECT_EQ(lessons, 32) << c[1];
  }
}

TEST_F(DemoSchoolTest, AbsenceRunsReachEveryNoticeLevel) {
  // Longest run of each student, in calendar days from its first day, bucketed as notices are.
  const auto runs = Rows(Db(),
                         "SELECT MAX(1 + julianday(dateabsance) - julianday(date_debut_abs)) "
                         "FROM absanceleve WHERE date_debut_abs IS NOT NULL "
                         "GROUP BY nameleve, date_debut_abs");
  std::set<std::string> levels;
  for (const auto& run : runs) {
    // A run from Sunday 2025-03-02 to Wednesday 2025-03-05 gives 1 + 3 = 4 days, the shortest that
    // reaches notice1. Weekends in between count as well.
    const double days = std::stod(run[0]);
    // Tested from the longest bound down, so 31 days is notice3, 32 is strike, and 3 days add
    // nothing.
    if (days >= 32) {
      levels.insert("strike");
    } else if (days >= 18) {
      levels.insert("notice3");
    } else if (days >= 11) {
      levels.insert("notice2");
    } else if (days >= 4) {
      levels.insert("notice1");
    }
  }
  EXPECT_EQ(levels, (std::set<std::string>{"notice1", "notice2", "notice3", "strike"}));
}

TEST_F(DemoSchoolTest, HoldsNameSpellingsThatTolerantSearchJoins) {
  // The = comparison keeps the spellings apart, since COLLATE NOCASE folds only ASCII letters:
  // فاطمة does not count for فاطمه. Each spelling must be present in its own right.
  for (const char* name : {"فاطمة", "فاطمه", "مصطفى", "عبد الله", "عبدالله", "سوسن", "سوسان"}) {
    EXPECT_GE(
        Scalar(Db(), std::string("SELECT COUNT(*) FROM tbleleve WHERE [الاسم] = '") + name + "'"),
        1)
        << name;
  }
}

TEST(DemoSchoolGeneration, IsDeterministicAndScales) {
  TTempDir dir;
  std::string error;
  const fs::path first = dir.Path() / "a.rar";
  const fs::path second = dir.Path() / "b.rar";
  const fs::path doubled = dir.Path() / "c.rar";
  ASSERT_TRUE(CreateDemoSchool(first, 1, error)) << error;
  ASSERT_TRUE(CreateDemoSchool(second, 1, error)) << error;
  ASSERT_TRUE(CreateDemoSchool(doubled, 2, error)) << error;
  // Equal byte for byte, so the generator may not let the file name, the current time or an
  // unseeded random choice reach the database.
  EXPECT_EQ(ReadFile(first), ReadFile(second));
  EXPECT_FALSE(fs::exists(dir.Path() / "a.rar.tmp"));

  const auto small = OpenReadOnly(first);
  const auto large = OpenReadOnly(doubled);
  const std::string sizes[] = {
      std::string("SELECT COUNT(*) FROM tbleleve WHERE ") + kEnrolled,
      "SELECT COUNT(*) FROM tblclasse",
      "SELECT COUNT(*) FROM [جدول الأساتذة]",
  };
  for (const auto& sql : sizes) {
    // The tables need not double exactly: with 24 classes at scale 1, 44 to 52 pass at scale 2.
    // The casts avoid integer division, which would turn 1.9 into 1.
    const double ratio = static_cast<double>(Scalar(large.get(), sql)) /
                         static_cast<double>(Scalar(small.get(), sql));
    EXPECT_GT(ratio, 1.8) << sql;
    EXPECT_LT(ratio, 2.2) << sql;
  }
}

TEST(DemoSchoolGeneration, ReplacesAnExistingFileAndReportsFailures) {
  TTempDir dir;
  std::string error;
  const fs::path file = dir.Path() / "DB3.rar";
  // The unnamed stream closes at the end of this statement, so the text is on disk before the
  // generator replaces it.
  std::ofstream(file) << "not a database";
  ASSERT_TRUE(CreateDemoSchool(file, 1, error)) << error;
  EXPECT_EQ(ReadFile(file).substr(0, 15), "SQLite format 3");

  // Cleared so that the message checked below can only come from this call. A missing parent
  // folder has to be reported, not created.
  error.clear();
  EXPECT_FALSE(CreateDemoSchool(dir.Path() / "missing" / "DB3.rar", 1, error));
  EXPECT_FALSE(error.empty());
  EXPECT_FALSE(fs::exists(dir.Path() / "missing"));
}

TEST(DemoSchoolFolder, CreatesOnceAndKeepsWhatIsThere) {
  TTempDir dir;
  const fs::path root = dir.Path() / "demo";
  std::string error;
  ASSERT_TRUE(EnsureDemoFolder(root, 1, error)) << error;

  const fs::path config = root / "config.json";
  const fs::path db = root / "db" / "DB3.rar";
  ASSERT_TRUE(fs::exists(db));
  const auto json = nlohmann::json::parse(ReadFile(config));
  EXPECT_EQ(json.at("port"), 8080);
  EXPECT_EQ(json.at("open_browser"), false);
  const fs::path dbDir = json.at("db_dir").get<std::string>();
  EXPECT_TRUE(dbDir.is_absolute());
  EXPECT_TRUE(fs::equivalent(dbDir, root / "db"));

  // Overwrites the settings as a user's edit would. The second call must keep this text as it is,
  // without adding the members it lacks, and must leave the database's write time alone.
  std::ofstream(config, std::ios::trunc) << R"({"port": 9090})";
  const auto dbTime = fs::last_write_time(db);
  ASSERT_TRUE(EnsureDemoFolder(root, 1, error)) << error;
  EXPECT_EQ(ReadFile(config), R"({"port": 9090})");
  EXPECT_EQ(fs::last_write_time(db), dbTime);

  // Each file is looked after separately: a missing database is made again while the existing
  // config.json stays as edited.
  fs::remove(db);
  ASSERT_TRUE(EnsureDemoFolder(root, 1, error)) << error;
  EXPECT_TRUE(fs::exists(db));
  EXPECT_EQ(ReadFile(config), R"({"port": 9090})");
}

}  // namespace
}  // namespace varenda::demo
