// The Access dialect translator: the exact text of each rewrite, and then every rewrite run
// against a real SQLite school database, because a wrong translation usually fails silently
// ('a & b' is a bitwise AND in SQLite, 'COUNTER PRIMARY KEY' leaves ids NULL, '= True' misses -1).

#include "data/access_sql_translator.h"

#include <gtest/gtest.h>

#include "data/database.h"
#include "data_test_support.h"

namespace varenda::data {
namespace {

using testing::Exec;
using testing::NewSqliteDatabase;
using testing::Scalar;
using testing::TTempDir;

// Accepted spellings must end as zero-padded ISO text, year first. SQLite compares the translated
// dates as text, and in this form text order is also time order: an unpadded '2025-3-7' would sort
// after '2025-03-10'.
TEST(AccessDateLiteralTest, ReadsTheFormsAccessAccepts) {
  struct Case {
    const char* Literal;
    const char* Iso;
  };
  // Missing seconds become 00, and a time of midnight is dropped, so a literal with 00:00:00
  // equals the bare date; 12:00 AM means hour 0 and is dropped as well. Two-digit years are given
  // a century: 99 becomes 1999 and 05 becomes 2005. A time without a date takes 1899-12-30, day
  // zero of Access dates. Blanks next to the # signs do not count.
  const Case cases[] = {
      {"#2025/03/07#", "2025-03-07"},
      {"#2025-03-07#", "2025-03-07"},
      {"#2025-3-7#", "2025-03-07"},
      {"#2025/03/07 14:05:09#", "2025-03-07 14:05:09"},
      {"#2025/03/07 14:05#", "2025-03-07 14:05:00"},
      {"#2025/03/07 00:00:00#", "2025-03-07"},
      {"#3/7/2025#", "2025-03-07"},  // US month/day/year
      {"#12/31/2024#", "2024-12-31"},
      {"#25/12/2024#", "2024-12-25"},  // no 25th month: day/month/year, as Access does
      {"#3/7/2025 2:05 PM#", "2025-03-07 14:05:00"},
      {"#3/7/2025 12:00 AM#", "2025-03-07"},
      {"#1/2/99#", "1999-01-02"},
      {"#1/2/05#", "2005-01-02"},
      {"# 2025/03/07 #", "2025-03-07"},
      {"#14:30#", "1899-12-30 14:30:00"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(AccessDateLiteralToIso(c.Literal), c.Iso) << c.Literal;
  }
  // Values out of range must be refused, not rolled over: February 30 may not become March 2.
  // #13/13/2025# fails both as month/day and as day/month, and 13:00 PM mixes two clocks. Throwing
  // keeps a query from running with a date its writer did not mean.
  for (const char* bad :
       {"#2025/02/30#", "#2025/13/01#", "#13/13/2025#", "#2025/03#", "#2025/03/07 25:00#",
        "#2025/03/07 10:61#", "#x#", "#2025/03/07 13:00 PM#"}) {
    EXPECT_THROW(AccessDateLiteralToIso(bad), TDbError) << bad;
  }
}

// Results are compared byte for byte, blanks included, so the text around a rewrite must survive:
// 'a & b' becomes 'access_concat(a , b)', with a blank before the comma because the operator alone
// was replaced. TOP n leaves its place after SELECT and returns as LIMIT n at the end of the same
// SELECT, before a final semicolon or the parenthesis that closes a subquery.
TEST(AccessSqlTranslatorTest, RewritesToTheExpectedText) {
  // What True becomes depends on where it stands. In a comparison it turns into a test against 0,
  // because a stored yes may be 1 or -1: 'x = True' becomes 'x <> 0' and 'x <> True' becomes 'x =
  // 0'. As a value in SET, VALUES or an IIf result it is 1. The UPDATE case needs both in one
  // statement: 'justifie = True' assigns 1, while 's2 = True' after WHERE becomes 's2 <> 0'.
  struct Case {
    const char* Access;
    const char* Sqlite;
  };
  // The & operator binds looser than + and tighter than a comparison, so '1 + 2 & 'x' LIKE ...'
  // joins the sum with 'x' and compares the result. A chain of & becomes one call with several
  // arguments, while a parenthesised part keeps its own call. Left and Asc are renamed where they
  // are called as functions; LEFT JOIN and ORDER BY x ASC use the same words and must stay.
  const Case cases[] = {
      // Dates, identity, TOP.
      {"SELECT * FROM absanceleve WHERE dateabsance >= #2025/03/07# AND dateabsance < #2025/03/08#",
       "SELECT * FROM absanceleve WHERE dateabsance >= '2025-03-07' AND dateabsance < "
       "'2025-03-08'"},
      {"SELECT @@IDENTITY", "SELECT last_insert_rowid()"},
      {"SELECT TOP 1 * FROM absancProf", "SELECT * FROM absancProf LIMIT 1"},
      {"SELECT TOP 1 numero, date_jour FROM tbl_raport_jour WHERE numero < :p1 ORDER BY numero "
       "DESC",
       "SELECT numero, date_jour FROM tbl_raport_jour WHERE numero < ?1 ORDER BY numero DESC LIMIT "
       "1"},
      {"SELECT DISTINCT TOP 5 classe FROM tbleleve ORDER BY classe;",
       "SELECT DISTINCT classe FROM tbleleve ORDER BY classe LIMIT 5;"},
      {"SELECT a FROM t WHERE id IN (SELECT TOP 3 id FROM t ORDER BY id DESC) ORDER BY a",
       "SELECT a FROM t WHERE id IN (SELECT id FROM t ORDER BY id DESC LIMIT 3) ORDER BY a"},
      // True / False.
      {"SELECT COUNT(*) FROM tbleleve WHERE eleve_entre = True AND ([d_sortie2] IS NULL)",
       "SELECT COUNT(*) FROM tbleleve WHERE eleve_entre <> 0 AND ([d_sortie2] IS NULL)"},
      {"SELECT COUNT(*) FROM tbleleve WHERE (eleve_entre = False OR eleve_entre IS NULL)",
       "SELECT COUNT(*) FROM tbleleve WHERE (eleve_entre = 0 OR eleve_entre IS NULL)"},
      {"SELECT 1 WHERE x <> True OR y <> False OR True = z",
       "SELECT 1 WHERE x = 0 OR y <> 0 OR 0 <> z"},
      {"UPDATE absanceleve SET justifie = True, obs = 'x', s1 = False WHERE id = 3 AND s2 = True",
       "UPDATE absanceleve SET justifie = 1, obs = 'x', s1 = 0 WHERE id = 3 AND s2 <> 0"},
      {"INSERT INTO t (a, b) VALUES (True, False)", "INSERT INTO t (a, b) VALUES (1, 0)"},
      {"SELECT IIf(a = True, True, False) FROM t WHERE b IS TRUE",
       "SELECT IIf(a <> 0, 1, 0) FROM t WHERE b IS TRUE"},
      // Concatenation.
      {"SELECT a & b FROM t", "SELECT access_concat(a , b) FROM t"},
      {"SELECT a.x FROM a LEFT JOIN t ON a.n = (t.nom & ' ' & t.prenom)",
       "SELECT a.x FROM a LEFT JOIN t ON a.n = (access_concat(t.nom , ' ' , t.prenom))"},
      {"SELECT x FROM t WHERE n & 'a' = 'ba' AND 1 + 2 & 'x' LIKE '3%'",
       "SELECT x FROM t WHERE access_concat(n , 'a') = 'ba' AND access_concat(1 + 2 , 'x') LIKE "
       "'3%'"},
      {"SELECT Nz(a, '') & Left(b, 2) & (c & d) AS e FROM t",
       "SELECT access_concat(Nz(a, '') , access_left(b, 2) , (access_concat(c , d))) AS e FROM t"},
      // Functions SQLite cannot call by their Access names, Mod, the bang.
      {"SELECT Left(a, 1), Right(a, 2), Not IsNull(b), Asc(c), Format(d, 'yyyy') FROM t LEFT JOIN "
       "u ON 1",
       "SELECT access_left(a, 1), access_right(a, 2), Not access_isnull(b), access_asc(c), "
       "access_format(d, "
       "'yyyy') FROM t LEFT JOIN u ON 1"},
      {"SELECT 7 Mod 3, [mod] FROM t ORDER BY x ASC", "SELECT 7 % 3, [mod] FROM t ORDER BY x ASC"},
      {"SELECT tbleleve!classe FROM tbleleve", "SELECT tbleleve.classe FROM tbleleve"},
      {"SELECT DISTINCTROW a FROM t", "SELECT a FROM t"},
      {"SELECT \"it's\", \"say \"\"hi\"\"\"", "SELECT 'it''s', 'say \"hi\"'"},
      // Strings, names and comments are never touched; parameters are numbered by name.
      {"SELECT 'a & b #2025/01/01# TOP 1 :x True @@IDENTITY', [a & b: True] FROM t -- :c & d\n "
       "WHERE z = :Z",
       "SELECT 'a & b #2025/01/01# TOP 1 :x True @@IDENTITY', [a & b: True] FROM t -- :c & d\n "
       "WHERE z = ?1"},
      {"SELECT 1 WHERE (codprof = :p_cod AND :p_cod > 0) OR (namprof = :p_name AND :P_NAME <> '')",
       "SELECT 1 WHERE (codprof = ?1 AND ?1 > 0) OR (namprof = ?2 AND ?2 <> '')"},
      // DDL.
      {"CREATE TABLE tbl_abs_mochref ( id AUTOINCREMENT PRIMARY KEY, name_mochref TEXT(150), "
       "abs_sabah BIT, "
       "la_date DATETIME, n MEMO)",
       "CREATE TABLE tbl_abs_mochref ( id INTEGER PRIMARY KEY AUTOINCREMENT, name_mochref "
       "TEXT(150) COLLATE "
       "NOCASE, abs_sabah BIT, la_date DATETIME, n LONGTEXT COLLATE NOCASE)"},
      {"CREATE TABLE t (id COUNTER, x LONG)",
       "CREATE TABLE t (id INTEGER PRIMARY KEY AUTOINCREMENT, x LONG)"},
      {"CREATE TABLE t (id COUNTER(1,1) CONSTRAINT pk PRIMARY KEY, x DOUBLE)",
       "CREATE TABLE t (id INTEGER CONSTRAINT pk PRIMARY KEY AUTOINCREMENT, x DOUBLE)"},
      {"CREATE TABLE t (id COUNTER, x LONG, CONSTRAINT pk PRIMARY KEY (id))",
       "CREATE TABLE t (id INTEGER PRIMARY KEY AUTOINCREMENT, x LONG)"},
      {"ALTER TABLE tbl_abs_mochref ADD COLUMN travail TEXT(150)",
       "ALTER TABLE tbl_abs_mochref ADD COLUMN travail TEXT(150) COLLATE NOCASE"},
      {"ALTER TABLE t ADD note MEMO", "ALTER TABLE t ADD COLUMN note LONGTEXT COLLATE NOCASE"},
      {"ALTER TABLE t ADD b BIT", "ALTER TABLE t ADD COLUMN b BIT"},
      // SQLite's own forms (the local store's SQL) pass unchanged.
      {"CREATE TABLE IF NOT EXISTS s (id INTEGER PRIMARY KEY AUTOINCREMENT, created_at DATETIME "
       "DEFAULT "
       "CURRENT_TIMESTAMP)",
       "CREATE TABLE IF NOT EXISTS s (id INTEGER PRIMARY KEY AUTOINCREMENT, created_at DATETIME "
       "DEFAULT "
       "CURRENT_TIMESTAMP)"},
      {"INSERT INTO s (a) VALUES (1) ON CONFLICT(a) DO UPDATE SET b = excluded.b",
       "INSERT INTO s (a) VALUES (1) ON CONFLICT(a) DO UPDATE SET b = excluded.b"},
      {"SELECT COALESCE(MAX(id), 0) AS max_id FROM s WHERE x LIKE :term ORDER BY id DESC LIMIT "
       ":lim",
       "SELECT COALESCE(MAX(id), 0) AS max_id FROM s WHERE x LIKE ?1 ORDER BY id DESC LIMIT ?2"},
      {"SELECT a || b, c <> d FROM s", "SELECT a || b, c <> d FROM s"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(TranslateAccessSql(c.Access).Sql, c.Sqlite) << c.Access;
  }
}

TEST(AccessSqlTranslatorTest, ListsParametersInFirstUseOrder) {
  const auto t =
      TranslateAccessSql("UPDATE x SET a = :p2, b = :p1, c = :P2 WHERE d = ':no' AND [e:f] = :p3");
  // The position in this list gives the number in the SQL: p2 is ?1, p1 is ?2, p3 is ?3. Names
  // ignore case, so :P2 uses ?1 again. The :no inside a string and the colon in [e:f] are not
  // parameters; counting them would shift the later values to the wrong places.
  EXPECT_EQ(t.ParamNames, (std::vector<std::string>{"p2", "p1", "p3"}));
  // The native path numbers parameters and leaves the rest alone, so #, & and TOP come through as
  // written.
  EXPECT_EQ(TranslateNativeSql("SELECT :a, #1/1/2020#, x & y, TOP").Sql,
            "SELECT ?1, #1/1/2020#, x & y, TOP");
}

TEST(AccessSqlTranslatorTest, RefusesWhatItCannotTranslateFaithfully) {
  // These have no faithful SQLite form. A LIMIT moved to the end of a UNION would cut the whole
  // union instead of its first part. SQLite allows AUTOINCREMENT on a single INTEGER PRIMARY KEY
  // column, which rules out two counters, a counter beside another key and a key over two columns,
  // and its ALTER TABLE cannot add a primary key column.
  for (const char* bad : {
           "SELECT * FROM t WHERE d = #2025/02/30#",
           "SELECT TOP 10 PERCENT * FROM t",
           "SELECT TOP x * FROM t",
           "SELECT TOP 1 a FROM t UNION SELECT b FROM u",
           "SELECT 'unterminated FROM t",
           "SELECT [unterminated FROM t",
           "SELECT & b FROM t",
           "CREATE TABLE t (a COUNTER, b COUNTER)",
           "CREATE TABLE t (a COUNTER, b LONG PRIMARY KEY)",
           "CREATE TABLE t (a COUNTER, b LONG, CONSTRAINT pk PRIMARY KEY (a, b))",
           "ALTER TABLE t ADD COLUMN id COUNTER",
       }) {
    EXPECT_THROW(TranslateAccessSql(bad), TDbError) << bad;
  }
}

// ---- The rewrites run against a real database ----

class TranslatedStatementsTest : public ::testing::Test {
 protected:
  // Gives each test a fresh database. The tables and rows go in as Access SQL, so a broken rewrite
  // of a counter, a date or True already shows here. The expected counts and ids in the tests
  // follow from these rows and their order: four pupils, two classes, three pupil absences, two
  // staff, two supervisor absences and three teachers. A row added or moved here changes them.
  void SetUp() override {
    FDb = NewSqliteDatabase(FDir.File("DB3.rar"));
    // Access DDL, as the school-management program would declare these tables.
    Exec(*FDb,
         "CREATE TABLE tbleleve (ideleve COUNTER PRIMARY KEY, [اللقب] TEXT(50), [الاسم] TEXT(50), "
         "classe TEXT(20), "
         "niveau TEXT(50), sex TEXT(10), [date de naissance] DATETIME, [date sortie] DATETIME, "
         "d_sortie2 DATETIME, "
         "type_sortie TEXT(50), eleve_entre BIT, yatim TEXT(50), tel TEXT(20))");
    Exec(*FDb,
         "CREATE TABLE tblclasse (idclasse COUNTER, codclasse TEXT(20), classe TEXT(20), niveau "
         "TEXT(50))");
    Exec(
        *FDb,
        "CREATE TABLE absanceleve (id AUTOINCREMENT PRIMARY KEY, ideleve LONG, nameleve TEXT(100), "
        "dateabsance DATETIME, justifie BIT, classe TEXT(20), nomb_abs INTEGER, obs MEMO, s1 BIT, "
        "s2 BIT)");
    Exec(*FDb, "CREATE TABLE tbl_travail (nom TEXT(50), prenom TEXT(50), travail TEXT(100))");
    Exec(*FDb,
         "CREATE TABLE [جدول الأساتذة] ([الرقم] LONG, [اللقب] TEXT(50), [الاسم] TEXT(50), [المادة] "
         "TEXT(50), "
         "s11 TEXT(20))");
    Exec(*FDb,
         "CREATE TABLE tbl_abs_mochref ( id AUTOINCREMENT PRIMARY KEY, name_mochref TEXT(150), "
         "abs_sabah BIT, "
         "abs_soir BIT, cause TEXT(255), la_date DATETIME, travail TEXT(150))");

    // The four pupils cover the states of a yes/no column: 1, 0, -1 and NULL. So '= True' finds
    // two (1 and -1), '= False OR IS NULL' finds two, and '<> True' finds just one, because NULL
    // does not satisfy a comparison.
    Exec(*FDb,
         "INSERT INTO tbleleve ([اللقب], [الاسم], classe, niveau, sex, [date de naissance], "
         "eleve_entre, yatim) "
         "VALUES ('بن علي', 'أحمد', '1م1', 'أولى متوسط', 'ذكر', #2012/05/14#, True, NULL)");
    Exec(*FDb,
         "INSERT INTO tbleleve ([اللقب], [الاسم], classe, niveau, sex, [date de naissance], "
         "eleve_entre, yatim) "
         "VALUES ('زروقي', 'سارة', '1م1', 'أولى متوسط', 'أنثى', #2012-11-02#, False, 'يتيم الأب')");
    // A yes/no value written by Access itself: -1.
    Exec(*FDb,
         "INSERT INTO tbleleve ([اللقب], [الاسم], classe, niveau, sex, [date de naissance], "
         "eleve_entre, "
         "type_sortie, d_sortie2) VALUES ('قاسمي', 'ياسين', '2م1', 'ثانية متوسط', 'ذكر', "
         "#3/9/2011#, -1, 'تحويل', "
         "#2025/01/15#)");
    // This pupil's exit date is in [date sortie], the previous one's in d_sortie2, so a query for
    // departures has to look at both columns.
    Exec(*FDb,
         "INSERT INTO tbleleve ([اللقب], [الاسم], classe, niveau, sex, [date de naissance], "
         "eleve_entre, "
         "type_sortie, [date sortie]) VALUES ('مرابط', 'ليلى', '2م1', 'ثانية متوسط', 'أنثى', "
         "#2011/01/20#, NULL, "
         "'تحويل', #2025/02/01#)");
    // The codes are stored with a capital M and looked up as '1m1' and '2m1'. That works because
    // the translator adds COLLATE NOCASE to text columns; SQLite's default comparison would find
    // nothing.
    Exec(*FDb,
         "INSERT INTO tblclasse (codclasse, classe, niveau) VALUES ('1M1', '1م1', 'أولى متوسط')");
    Exec(*FDb,
         "INSERT INTO tblclasse (codclasse, classe, niveau) VALUES ('2M1', '2م1', 'ثانية متوسط')");
    Exec(*FDb,
         "INSERT INTO absanceleve (ideleve, nameleve, dateabsance, justifie, classe, nomb_abs, "
         "obs, s1, s2) "
         "VALUES (1, 'بن علي أحمد', #2025/03/09#, False, '1م1', 1, '', True, False)");
    // Same day as the first absence, but with a time. Equality with #2025/03/09# therefore finds
    // one row, while the range from March 9 up to but not including March 10 finds both.
    Exec(*FDb,
         "INSERT INTO absanceleve (ideleve, nameleve, dateabsance, justifie, classe, nomb_abs, "
         "obs, s1, s2) "
         "VALUES (2, 'زروقي سارة', #2025/03/09 10:30:00#, True, '1م1', 2, 'مرض', True, True)");
    // s1 and s2 are left out and stay NULL, as in rows written before those columns were filled.
    Exec(
        *FDb,
        "INSERT INTO absanceleve (ideleve, nameleve, dateabsance, justifie, classe, nomb_abs, obs) "
        "VALUES (1, 'بن علي أحمد', #2025/02/20#, False, '1م1', 1, NULL)");
    Exec(*FDb,
         "INSERT INTO tbl_travail (nom, prenom, travail) VALUES ('سعيدي', 'كريم', 'مشرف التربية')");
    // With prenom NULL, nom & ' ' & prenom gives the name followed by a blank, not NULL.
    Exec(*FDb, "INSERT INTO tbl_travail (nom, prenom, travail) VALUES ('بلقاسم', NULL, '')");
    // The first supervisor matches a staff row, so the joined post replaces the old one stored
    // here. The second is stored without the trailing blank that the joined name has, finds no
    // match, and keeps its own post.
    Exec(*FDb,
         "INSERT INTO tbl_abs_mochref (name_mochref, abs_sabah, abs_soir, cause, la_date, travail) "
         "VALUES "
         "('سعيدي كريم', True, False, 'مرض', #2025/03/09#, 'قديم')");
    Exec(*FDb,
         "INSERT INTO tbl_abs_mochref (name_mochref, abs_sabah, abs_soir, cause, la_date, travail) "
         "VALUES "
         "('بلقاسم', False, True, '', #2025/03/10#, 'مساعد')");
    // Only the first teacher has a usable s11. The others hold '/' and blanks, the fillers that
    // the timetable query must leave out.
    Exec(
        *FDb,
        "INSERT INTO [جدول الأساتذة] ([الرقم], [اللقب], [الاسم], [المادة], s11) VALUES (1, 'حداد', "
        "'نور', "
        "'رياضيات', 'ق1'), (2, 'عمراني', 'سليم', 'فيزياء', '/'), (3, 'يحيى', 'منى', 'أدب', '   ')");
  }

  // Every row as "a|b|c", rows joined by ";", NULL as "<null>".
  std::string Rows(const std::string& sql) {
    auto q = FDb->CreateQuery();
    q->SetSQL(sql);
    q->Open();
    std::string out;
    for (; !q->Eof(); q->Next()) {
      if (!out.empty()) {
        out += ";";
      }
      for (int i = 0; i < q->FieldCount(); ++i) {
        if (i > 0) {
          out += "|";
        }
        // NULL is tested before the text is read, so the expected strings can tell a missing value
        // from an empty one: Nz(yatim) gives an empty field, while NULL & NULL gives <null>.
        out += q->Fields(i).IsNull() ? "<null>" : q->Fields(i).AsString();
      }
    }
    return out;
  }

  // Declared before the connection so that it is destroyed after it: members go in reverse order,
  // and the database is closed before its folder goes.
  TTempDir FDir;
  std::unique_ptr<TConnection> FDb;
};

// Runs the rewrites and compares results instead of text, which catches SQL that is valid but
// means something else. For example, 5 & 3 must give the text 53, where SQLite's own bitwise &
// would give 1, and NULL & 'x' must give x, where SQLite's || would give NULL.
TEST_F(TranslatedStatementsTest, StatementsGiveTheirAccessResults) {
  struct Case {
    const char* Sql;
    // A column declared BIT reads as True or False, but a bare True in the SELECT list has no
    // declared type and reads as 1.
    const char* Expected;
  };
  // Several results follow Access rules that are easy to lose. CInt rounds halves to the even
  // number: 2.5 gives 2 and 3.5 gives 4. DateSerial carries month 13 into January 2026. Weekday
  // counts from Sunday as 1, so Friday is 6. Year(45000) takes the number as days since
  // 1899-12-30, which falls in 2023. InStr ignores case unless its last argument is 0, and counts
  // from the start of the text even when the search begins at 4. Val skips blanks, so ' 1 2abc' is
  // 12.
  const Case cases[] = {
      // True/False against stored 1, 0, -1 and NULL (the statistics counters).
      {"SELECT COUNT(*) FROM tbleleve WHERE eleve_entre = True", "2"},
      {"SELECT COUNT(*) FROM tbleleve WHERE eleve_entre = False OR eleve_entre IS NULL", "2"},
      {"SELECT COUNT(*) FROM tbleleve WHERE eleve_entre <> True", "1"},
      {"SELECT COUNT(*) FROM tbleleve WHERE eleve_entre <> False", "2"},
      {"SELECT COUNT(*) FROM tbleleve WHERE (type_sortie='تحويل') AND (eleve_entre = False OR "
       "eleve_entre IS NULL) "
       "AND (d_sortie2 IS NOT NULL OR [date sortie] IS NOT NULL)",
       "1"},
      {"SELECT COUNT(*) FROM tbleleve WHERE eleve_entre = True AND ([d_sortie2] IS NULL) AND "
       "([date sortie] IS NULL)",
       "1"},
      {"SELECT [الاسم] FROM tbleleve WHERE eleve_entre IS TRUE ORDER BY ideleve", "أحمد;ياسين"},
      {"SELECT True, False, IIf(eleve_entre = True, 'yes', 'no') FROM tbleleve WHERE ideleve = 3",
       "1|0|yes"},
      // Dates: #..# literals against ISO text with and without a time.
      {"SELECT COUNT(*) FROM absanceleve WHERE dateabsance >= #2025/03/09# AND dateabsance < "
       "#2025/03/10#",
       "2"},
      {"SELECT COUNT(*) FROM absanceleve WHERE dateabsance >= #3/9/2025# AND dateabsance < "
       "#2025-03-10#",
       "2"},
      {"SELECT COUNT(*) FROM absanceleve WHERE dateabsance = #2025/03/09#", "1"},
      {"SELECT dateabsance FROM absanceleve ORDER BY dateabsance",
       "2025-02-20;2025-03-09;2025-03-09 10:30:00"},
      {"SELECT DISTINCT Year(dateabsance) AS yr, Month(dateabsance) AS mn FROM absanceleve WHERE "
       "dateabsance IS NOT "
       "NULL ORDER BY Year(dateabsance) DESC, Month(dateabsance) DESC",
       "2025|3;2025|2"},
      {"SELECT a.nameleve FROM absanceleve a LEFT JOIN tblclasse c ON a.classe = c.classe WHERE "
       "Year(a.dateabsance) "
       "= 2025 AND Month(a.dateabsance) = 2 ORDER BY a.dateabsance ASC, a.nameleve ASC",
       "بن علي أحمد"},
      {"SELECT niveau, Year([date de naissance]) FROM tbleleve WHERE ideleve = 3",
       "ثانية متوسط|2011"},
      // TOP n -> LIMIT n, at statement level and in a subquery.
      {"SELECT TOP 2 [اللقب] FROM tbleleve ORDER BY ideleve DESC", "مرابط;قاسمي"},
      {"SELECT DISTINCT TOP 1 classe FROM tbleleve ORDER BY classe DESC", "2م1"},
      {"SELECT [الاسم] FROM tbleleve WHERE ideleve = (SELECT TOP 1 ideleve FROM tbleleve ORDER BY "
       "ideleve DESC)",
       "ليلى"},
      {"SELECT TOP 1 * FROM tblclasse", "1|1M1|1م1|أولى متوسط"},
      // & with Access's NULL rule and precedence; the supervisor absence list.
      {"SELECT nom & ' ' & prenom FROM tbl_travail ORDER BY nom", "بلقاسم ;سعيدي كريم"},
      {"SELECT NULL & NULL, NULL & 'x', 5 & 3, 1 + 2 & 'x', 'a' & 1 + 2, 2.5 & ''",
       "<null>|x|53|3x|a3|2.5"},
      {"SELECT COUNT(*) FROM tbl_travail WHERE nom & '-' & travail = 'سعيدي-مشرف التربية'", "1"},
      {"SELECT a.id, a.name_mochref, a.abs_sabah, a.abs_soir, a.cause, a.la_date, "
       "IIf(IsNull(t.travail) Or "
       "t.travail='', a.travail, t.travail) AS [travail] FROM tbl_abs_mochref AS a LEFT JOIN "
       "tbl_travail AS t ON "
       "a.name_mochref = (t.nom & ' ' & t.prenom)",
       "1|سعيدي كريم|True|False|مرض|2025-03-09|مشرف التربية;2|بلقاسم|False|True||2025-03-10|مساعد"},
      // Functions the handlers use
      {"SELECT COUNT(*) FROM [جدول الأساتذة] WHERE (Len(Trim(s11)) > 0 AND s11 <> '0' AND s11 <> "
       "'/' AND s11 <> '\\' "
       "AND s11 <> '--')",
       "1"},
      {"SELECT [الاسم] FROM tbleleve WHERE Not IsNull(yatim) AND yatim <> ''", "سارة"},
      {"SELECT IIf(d_sortie2 IS NOT NULL, d_sortie2, [date sortie]) AS exit_date FROM tbleleve "
       "WHERE "
       "(d_sortie2 IS NOT NULL OR [date sortie] IS NOT NULL) ORDER BY ideleve",
       "2025-01-15;2025-02-01"},
      {"SELECT DISTINCT [المادة] FROM [جدول الأساتذة] WHERE [المادة] IS NOT NULL AND "
       "TRIM([المادة]) <> '' ORDER BY "
       "[المادة]",
       "أدب;رياضيات;فيزياء"},
      {"SELECT Nz(yatim), Nz(yatim, 'لا'), Nz(tel, 0) FROM tbleleve WHERE ideleve = 1", "|لا|0"},
      {"SELECT Left([اللقب], 2), Right([اللقب], 3), Mid([اللقب], 4), Mid([اللقب], 1, 2), "
       "InStr([اللقب], 'علي'), "
       "Len([اللقب]) FROM tbleleve WHERE ideleve = 1",
       "بن|علي|علي|بن|4|6"},
      {"SELECT UCase('abc'), LCase('ÀBC'), CStr(2.0), CInt(2.5), CInt(3.5), CLng('12'), Val(' 1 "
       "2abc'), 7 Mod 3",
       "ABC|Àbc|2|2|4|12|12|1"},
      {"SELECT InStr('ABCabc', 'c'), InStr(4, 'ABCabc', 'C'), InStr(1, 'ABCabc', 'c', 0), "
       "InStr('x', '')",
       "3|6|6|1"},
      {"SELECT Format(#2025/03/07#, 'dd/mm/yyyy'), Format(3.14159, '0.00'), Format(5, '000')",
       "07/03/2025|3.14|005"},
      {"SELECT DateSerial(2025, 13, 1), DateValue('2025-03-07 10:00:00'), Weekday(#2025/03/07#), "
       "Day(#2025/03/07#)",
       "2026-01-01|2025-03-07|6|7"},
      {"SELECT Year(45000), Month(NULL), Year('not a date')", "2023|<null>|<null>"},
      // Strings, brackets and comments are data, not SQL.
      {"SELECT 'a & b #2025/01/01# :x True', \"it's\" -- & :c", "a & b #2025/01/01# :x True|it's"},
      {"SELECT tbleleve!classe FROM tbleleve WHERE ideleve = 2", "1م1"},
      // Text compares ignoring ASCII case, as Access does (COLLATE NOCASE from the translator).
      {"SELECT COUNT(*) FROM tblclasse WHERE codclasse = '1m1'", "1"},
      {"SELECT classe FROM tblclasse WHERE codclasse IN ('2m1')", "2م1"},
  };
  for (const auto& c : cases) {
    std::string got;
    // A statement that fails becomes a text that matches no expected value, so the report shows
    // the error beside its SQL and the remaining cases still run.
    try {
      got = Rows(c.Sql);
    } catch (const TDbError& e) {
      got = std::string("<error> ") + e.what();
    }
    EXPECT_EQ(got, c.Expected) << c.Sql << "\n  as SQLite: " << TranslateAccessSql(c.Sql).Sql;
  }
}

TEST_F(TranslatedStatementsTest, WritesStoreTheSqliteFormsValues) {
  // SET x = True stores 1; the stored forms are checked with SQLite's own typeof.
  Exec(*FDb, "UPDATE absanceleve SET justifie = True, s1 = False WHERE id = 1");
  // CStr shows the number that is stored, so this tells 1 from -1, which a count with '= True'
  // cannot.
  EXPECT_EQ(Scalar(*FDb, "SELECT CStr(justifie) & '/' & CStr(s1) FROM absanceleve WHERE id = 1"),
            "1/0");
  // Row 2 was entered as True by SetUp, and row 1 was changed above.
  EXPECT_EQ(Scalar(*FDb, "SELECT COUNT(*) FROM absanceleve WHERE justifie = True"), "2");
  // Dates are stored as ISO text.
  EXPECT_EQ(Scalar(*FDb, "SELECT typeof(dateabsance) FROM absanceleve WHERE id = 2"), "text");
  // @@IDENTITY after an INSERT through another query object of the same connection.
  Exec(*FDb, "INSERT INTO tbl_abs_mochref (name_mochref, la_date) VALUES ('x', #2025/03/11#)");
  // SetUp already put two rows into this table, so the new one is the third.
  EXPECT_EQ(Scalar(*FDb, "SELECT @@IDENTITY"), "3");
  // A MEMO column keeps text that looks like a number (TEXT affinity through LONGTEXT).
  Exec(*FDb, "UPDATE absanceleve SET obs = '0550123456' WHERE id = 3");
  // Under SQLite's rules a column declared MEMO would have NUMERIC affinity and store 550123456,
  // losing the leading zero of a telephone number.
  EXPECT_EQ(Scalar(*FDb, "SELECT obs FROM absanceleve WHERE id = 3"), "0550123456");
  // ALTER TABLE ... ADD without COLUMN.
  Exec(*FDb, "ALTER TABLE tbl_abs_mochref ADD remarque MEMO");
  // The same check for a column added later: with numeric affinity, '007' would come back as 7.
  Exec(*FDb, "UPDATE tbl_abs_mochref SET remarque = '007' WHERE id = 1");
  EXPECT_EQ(Scalar(*FDb, "SELECT remarque FROM tbl_abs_mochref WHERE id = 1"), "007");
  // Adding an existing column fails (the handlers ignore that failure).
  auto q = FDb->CreateQuery();
  q->SetSQL("ALTER TABLE tbl_abs_mochref ADD COLUMN travail TEXT(150)");
  // TryExecSQL reports the failure by its result and LastError instead of throwing.
  EXPECT_FALSE(q->TryExecSQL());
  EXPECT_NE(q->LastError().find("duplicate column"), std::string::npos) << q->LastError();
}

// SQLite numbers rows through a column only when it is declared INTEGER PRIMARY KEY. Each Access
// spelling has to arrive at that form, including a counter with no key at all and one whose key is
// named in a separate constraint at the end of the table.
TEST_F(TranslatedStatementsTest, CounterColumnsNumberTheirRows) {
  const char* forms[] = {
      "CREATE TABLE t (id COUNTER PRIMARY KEY, x TEXT(10))",
      "CREATE TABLE t (id AUTOINCREMENT PRIMARY KEY, x TEXT(10))",
      "CREATE TABLE t (id COUNTER CONSTRAINT pk_t PRIMARY KEY, x TEXT(10))",
      "CREATE TABLE t (id COUNTER, x TEXT(10))",
      "CREATE TABLE t (id COUNTER(1, 1) NOT NULL, x TEXT(10), CONSTRAINT pk PRIMARY KEY (id))",
      "CREATE TABLE t ([id] IDENTITY PRIMARY KEY, x TEXT(10))",
      "CREATE TABLE t (x TEXT(10), id AUTOINCREMENT)",
  };
  for (const char* form : forms) {
    SCOPED_TRACE(form);
    // The first pass has no table to drop. Dropping it also clears SQLite's stored AUTOINCREMENT
    // sequence, so each form starts again from id 1.
    Exec(*FDb, "DROP TABLE IF EXISTS t");
    Exec(*FDb, form);
    Exec(*FDb, "INSERT INTO t (x) VALUES ('a')");
    Exec(*FDb, "INSERT INTO t (x) VALUES ('b')");
    EXPECT_EQ(Scalar(*FDb, "SELECT @@IDENTITY"), "2");
    // Needed beside the identity check: last_insert_rowid() counts rows even when the id column
    // itself was left NULL, so 2 alone would not prove that the ids were stored.
    EXPECT_EQ(Scalar(*FDb, "SELECT COUNT(*) FROM t WHERE id IS NULL"), "0");
    // AUTOINCREMENT: a deleted last id is not handed out again, as in Access.
    Exec(*FDb, "DELETE FROM t WHERE id = 2");
    Exec(*FDb, "INSERT INTO t (x) VALUES ('c')");
    // Ids 1 and 2 were handed out and 2 was deleted. Without AUTOINCREMENT, SQLite would take the
    // highest remaining id plus one and give 2 again.
    EXPECT_EQ(Scalar(*FDb, "SELECT MAX(id) FROM t"), "3");
    // The declared type reads as a whole number.
    auto q = FDb->CreateQuery();
    q->SetSQL("SELECT id FROM t");
    q->Open();
    EXPECT_EQ(q->Fields(0).DataType(), TFieldType::Integer);
  }
  // Repeats the check with Arabic table and column names, which must keep their brackets through
  // the rewrite.
  Exec(*FDb, "CREATE TABLE [المواد] ([الرقم] COUNTER PRIMARY KEY, [الاسم] TEXT(50))");
  Exec(*FDb, "INSERT INTO [المواد] ([الاسم]) VALUES ('رياضيات')");
  EXPECT_EQ(Scalar(*FDb, "SELECT [الرقم] FROM [المواد]"), "1");
}

TEST_F(TranslatedStatementsTest, HandlerDdlOfTheDailyReport) {
  // The daily report's table upkeep, then a row written and read back as the report does.
  Exec(*FDb,
       "CREATE TABLE tbl_daily_report_notes ( id AUTOINCREMENT PRIMARY KEY, report_date DATETIME, "
       "numero INTEGER, "
       "ijraat MEMO, observation MEMO, obs_varenda MEMO, obs_nader MEMO, obs_direct MEMO)");
  Exec(*FDb,
       "CREATE TABLE tbl_raport_jour ( id AUTOINCREMENT PRIMARY KEY, numero INTEGER, date_jour "
       "DATETIME, ijraat "
       "TEXT(255), observation TEXT(255), obs_varenda MEMO, obs_direct TEXT(255), obs_nader "
       "TEXT(100), ropat_propose "
       "TEXT(100), ropat_pose TEXT(100), obs_restorant TEXT(60), n_mus INTEGER, abs_mus INTEGER, "
       "n_fum INTEGER, "
       "abs_fum INTEGER)");
  auto q = FDb->CreateQuery();
  q->SetSQL(
      "INSERT INTO tbl_raport_jour (date_jour, numero, ijraat, observation, obs_varenda, "
      "obs_nader, obs_direct) "
      "VALUES (:p1, :p2, :p3, :p4, :p5, :p6, :p7)");
  q->SetParamDate("p1", TDateTime::FromParts(2025, 3, 9));
  q->SetParam("p2", 12LL);
  q->SetParam("p3", "إجراء");
  q->SetParam("p4", "ملاحظة");
  q->SetParam("p5", "");
  // p6 is NULL while p5 is an empty string; the read below expects obs_nader to be NULL still.
  q->SetParamNull("p6");
  // Text made of digits must keep its leading zero on the way in and out.
  q->SetParam("p7", "0123");
  q->ExecSQL();
  EXPECT_EQ(q->RowsAffected(), 1);
  q->SetSQL(
      "SELECT TOP 1 id, numero, date_jour, ijraat, observation, obs_varenda, obs_nader, obs_direct "
      "FROM "
      "tbl_raport_jour WHERE (date_jour >= :p1 AND date_jour < :p2) OR (numero = :pNum AND :pNum > "
      "0) ORDER BY id DESC");
  // The two dates form a range that excludes its end, so a report stored with a time on March 9
  // would be found as well.
  q->SetParamDate("p1", TDateTime::FromParts(2025, 3, 9));
  q->SetParamDate("p2", TDateTime::FromParts(2025, 3, 10));
  // The SQL uses :pNum twice, and one SetParam fills both places. With 0 the test ':pNum > 0' is
  // false, so the row has to be found by its date.
  q->SetParam("pNum", 0LL);
  q->Open();
  ASSERT_FALSE(q->Eof());
  EXPECT_EQ(q->FieldByName("numero").AsInteger(), 12);
  EXPECT_EQ(q->FieldByName("date_jour").AsString(), "2025-03-09");
  EXPECT_EQ(q->FieldByName("ijraat").AsString(), "إجراء");
  EXPECT_TRUE(q->FieldByName("obs_nader").IsNull());
  EXPECT_EQ(q->FieldByName("obs_direct").AsString(), "0123");
  // The declared type decides the field type: MEMO, stored as LONGTEXT, still reads as Memo, and
  // TEXT(255) reads as Text.
  EXPECT_EQ(q->FieldByName("obs_varenda").DataType(), TFieldType::Memo);
  EXPECT_EQ(q->FieldByName("ijraat").DataType(), TFieldType::Text);
  q->Next();
  EXPECT_TRUE(q->Eof());
}

TEST_F(TranslatedStatementsTest, TeacherAbsenceStatements) {
  Exec(*FDb,
       "CREATE TABLE absancProf (id COUNTER PRIMARY KEY, codprof LONG, namprof TEXT(100), "
       "dateabsance DATETIME, "
       "semestaire TEXT(50), annescolaire TEXT(20), justifie BIT, tmodule TEXT(50), s1 TEXT(20), "
       "s2 TEXT(20), s3 "
       "TEXT(20), s4 TEXT(20), s5 TEXT(20), s6 TEXT(20), s7 TEXT(20), s8 TEXT(20), s9 TEXT(20), "
       "s10 TEXT(20), s11 "
       "TEXT(20), cause TEXT(255), obs MEMO, d_abs2 DATETIME)");
  auto q = FDb->CreateQuery();
  // Adds one absence and returns its new id as text. It works on the outer query object, so each
  // call replaces that object's SQL and parameters.
  const auto insert = [&](long long cod, const char* name, TDateTime day) {
    q->SetSQL(
        "INSERT INTO absancProf (codprof, namprof, dateabsance, semestaire, annescolaire, "
        "justifie, tmodule, s1, s2, "
        "s3, s4, s5, s6, s7, s8, s9, s10, s11, cause, obs, d_abs2) VALUES (:p1, :p2, :p3, :p4, "
        ":p5, :p6, :p7, :s1, "
        ":s2, :s3, :s4, :s5, :s6, :s7, :s8, :s9, :s10, :s11, :p8, :p9, :p10)");
    q->SetParam("p1", cod);
    q->SetParam("p2", name);
    q->SetParamDate("p3", day);
    q->SetParam("p4", "الفصل الثاني");
    q->SetParam("p5", "2024/2025");
    q->SetParamBool("p6", false);
    q->SetParam("p7", "رياضيات");
    // Fills the hour columns s1 to s11 by building their parameter names; the first two hours name
    // a class and the other nine are empty.
    for (int i = 1; i <= 11; ++i) {
      q->SetParam("s" + std::to_string(i), i <= 2 ? "1م1" : "");
    }
    q->SetParam("p8", "مرض");
    q->SetParam("p9", "");
    q->SetParamDate("p10", day);
    q->ExecSQL();
    EXPECT_EQ(q->RowsAffected(), 1);
    // Scalar receives only the connection, so the identity must belong to the connection and not
    // to the query that did the insert.
    return Scalar(*FDb, "SELECT @@IDENTITY");
  };
  EXPECT_EQ(insert(7, "حداد نور", TDateTime::FromParts(2025, 3, 9)), "1");
  // This teacher has code 0, the value with which the duplicate check below turns to the name.
  EXPECT_EQ(insert(0, "عمراني سليم", TDateTime::FromParts(2025, 4, 2)), "2");

  // The key column is the first field of SELECT TOP 1 *.
  q->SetSQL("SELECT TOP 1 * FROM absancProf");
  q->Open();
  // Copied into a string of its own because q is given new SQL below, while the name is still
  // needed to build the later statements.
  const std::string key = q->Fields(0).Name();
  EXPECT_EQ(key, "id");

  // The duplicate check: one absence per teacher and day.
  q->SetSQL("SELECT [" + key + "] FROM absancProf WHERE dateabsance = :p_dt AND [" + key +
            "] <> :p_id AND ((codprof = :p_cod AND :p_cod > 0) OR (namprof = :p_name AND :p_name "
            "<> ''))");
  q->SetParamDate("p_dt", TDateTime::FromParts(2025, 3, 9));
  // p_id is the row to leave out of the check. Ids start at 1, so 0 leaves out none, as for an
  // absence not yet saved.
  q->SetParam("p_id", 0LL);
  // Code 7 matches by the first branch; the empty name switches the second one off.
  q->SetParam("p_cod", 7LL);
  q->SetParam("p_name", "");
  q->Open();
  EXPECT_FALSE(q->Eof());
  // Now the code branch is off and the name has to match. The date and p_id are not set again:
  // parameters keep their values when the same SQL is opened once more.
  q->SetParam("p_cod", 0LL);
  q->SetParam("p_name", "حداد نور");
  q->Open();
  EXPECT_FALSE(q->Eof());
  // With its own id left out, the row no longer counts as its own duplicate, so an existing
  // absence can be edited on the same day.
  q->SetParam("p_id", 1LL);
  q->Open();
  EXPECT_TRUE(q->Eof());

  q->SetSQL("UPDATE absancProf SET justifie = :p6, cause = :p8 WHERE [" + key + "] = :p_id");
  q->SetParamBool("p6", true);
  q->SetParam("p8", "عطلة مرضية");
  q->SetParam("p_id", 1LL);
  q->ExecSQL();
  EXPECT_EQ(q->RowsAffected(), 1);
  // The other absence stays unexcused, so the UPDATE touched the chosen row alone.
  EXPECT_EQ(Scalar(*FDb, "SELECT COUNT(*) FROM absancProf WHERE justifie = True"), "1");

  q->SetSQL(
      "SELECT DISTINCT Year(dateabsance) AS yr, Month(dateabsance) AS mn FROM absancProf WHERE "
      "dateabsance IS NOT "
      "NULL ORDER BY Year(dateabsance) DESC, Month(dateabsance) DESC");
  q->Open();
  EXPECT_EQ(q->FieldByName("yr").AsInteger(), 2025);
  // The newest month comes first, so April stands ahead of March.
  EXPECT_EQ(q->FieldByName("mn").AsInteger(), 4);
  q->SetSQL(
      "SELECT namprof, dateabsance, justifie, tmodule, s1, s2, s3, s4, s5, s6, s7, s8, s9, s10, "
      "s11, obs FROM "
      "absancProf WHERE Year(dateabsance) = :yr AND Month(dateabsance) = :mn ORDER BY dateabsance "
      "ASC");
  // Numbers are bound and compared with the results of Year and Month, which must therefore be
  // numbers and not text. Only the March absence matches; the April one must not follow it.
  q->SetParam("yr", 2025LL);
  q->SetParam("mn", 3LL);
  q->Open();
  ASSERT_FALSE(q->Eof());
  EXPECT_EQ(q->FieldByName("namprof").AsString(), "حداد نور");
  EXPECT_EQ(q->FieldByName("dateabsance").AsString(), "2025-03-09");
  // Stored as a number but read as True, because the column was declared BIT.
  EXPECT_EQ(q->FieldByName("justifie").AsString(), "True");
  EXPECT_EQ(q->FieldByName("s2").AsString(), "1م1");
  q->Next();
  EXPECT_TRUE(q->Eof());

  q->SetSQL("DELETE FROM absancProf WHERE [" + key + "] = :p1");
  // Id 2 is the April absence; one affected row shows that the key column found it.
  q->SetParam("p1", 2LL);
  q->ExecSQL();
  EXPECT_EQ(q->RowsAffected(), 1);
}

}  // namespace
}  // namespace varenda::data
