/*
 * Describes the demo school's tables as data and derives the SQL and the row layout from that
 * description. The table functions each build one definition, BuildTables collects them and
 * DemoTables keeps the list for the whole run. The order of the columns in a definition is shared
 * by the CREATE statement, the INSERT placeholders and the values of a TDemoRow, so it is changed
 * in one place. Tables and columns are looked up by exact name, and an unknown name throws instead
 * of being skipped.
 */
#include "demo/demo_schema.h"

#include <stdexcept>
#include <utility>

namespace varenda::demo {
namespace {

constexpr int kWeekDays = 5;         // Sunday to Thursday
constexpr int kClassPeriods = 8;     // sessions of a class day
constexpr int kTeacherPeriods = 11;  // sessions of a teacher's day in the per-teacher grid

// Takes both strings by value and moves them in. The type is plain text that goes unchanged into
// the CREATE statement.
void Add(std::vector<TColumnDef>& columns, std::string name, std::string type) {
  columns.push_back({std::move(name), std::move(type)});
}

TTableDef Ecole() {
  TTableDef t{"ecole", {}};
  Add(t.Columns, "id", "COUNTER");
  Add(t.Columns, "nom", "TEXT(150)");
  Add(t.Columns, "wilaya", "TEXT(50)");
  // The name contains a space, as several others do, which is why the statements below quote every
  // identifier.
  Add(t.Columns, "anne scolaire", "TEXT(20)");
  Add(t.Columns, "commune", "TEXT(50)");
  Add(t.Columns, "filiere", "TEXT(50)");
  Add(t.Columns, "type_education", "INTEGER");
  Add(t.Columns, "debut_heur_soir", "DATETIME");
  return t;
}

// The platform exports read this table by column name in their own SQL text, so a column renamed
// here has to be renamed in that query as well.
TTableDef Students() {
  TTableDef t{"tbleleve", {}};
  auto& c = t.Columns;
  Add(c, "ideleve", "COUNTER");
  Add(c, "id", "LONG");
  Add(c, "اللقب", "TEXT(50)");
  Add(c, "الاسم", "TEXT(50)");
  Add(c, "sex", "TEXT(10)");
  Add(c, "date de naissance", "DATETIME");
  Add(c, "lieu de naissance", "TEXT(50)");
  Add(c, "redoublant", "TEXT(10)");
  Add(c, "yatim", "TEXT(30)");
  Add(c, "fakir", "TEXT(10)");
  Add(c, "n_groupe", "INTEGER");
  Add(c, "habitation", "TEXT(20)");
  // Holds the class as text, not as a key. The platform exports take the level from its first
  // character and the class number from its trailing digits.
  Add(c, "classe", "TEXT(50)");
  Add(c, "niveau", "TEXT(50)");
  Add(c, "filiere", "TEXT(50)");
  Add(c, "peur", "TEXT(50)");
  Add(c, "fonpeur", "TEXT(50)");
  Add(c, "meur", "TEXT(100)");
  Add(c, "fonmeur", "TEXT(50)");
  Add(c, "responsable", "TEXT(100)");
  Add(c, "adresse", "TEXT(150)");
  Add(c, "tel", "TEXT(30)");
  Add(c, "talag", "TEXT(10)");
  Add(c, "refsport", "INTEGER");
  Add(c, "malade", "TEXT(10)");
  Add(c, "type_malade", "TEXT(100)");
  Add(c, "handicap", "TEXT(10)");
  Add(c, "type_handicap", "TEXT(100)");
  Add(c, "ecole_origine", "TEXT(150)");
  Add(c, "groupage", "TEXT(10)");
  Add(c, "mamnouh", "TEXT(10)");
  Add(c, "iben_kita", "TEXT(10)");
  Add(c, "prix_engage", "INTEGER");
  Add(c, "classe_org", "TEXT(50)");
  Add(c, "id_national", "TEXT(30)");
  Add(c, "eleve_entre", "BIT");
  Add(c, "date entre", "DATETIME");
  Add(c, "num ord entre", "LONG");
  Add(c, "last_ecole", "TEXT(150)");
  Add(c, "type_sortie", "TEXT(30)");
  // The platform exports count a student as enrolled only while this column and "date sortie" are
  // both NULL; a value in either one takes the student out of them.
  Add(c, "d_sortie2", "DATETIME");
  Add(c, "date sortie", "DATETIME");
  Add(c, "num ord sortie", "LONG");
  Add(c, "new_ecole", "TEXT(150)");
  return t;
}

TTableDef Classes() {
  TTableDef t{"tblclasse", {}};
  auto& c = t.Columns;
  Add(c, "idclasse", "COUNTER");
  Add(c, "codclasse", "TEXT(20)");
  Add(c, "classe", "TEXT(50)");
  Add(c, "niveau", "TEXT(50)");
  Add(c, "filiere", "TEXT(50)");
  Add(c, "prof res de classe", "TEXT(100)");
  Add(c, "eleve res1", "TEXT(100)");
  Add(c, "elev res2", "TEXT(100)");
  Add(c, "classe etude", "TEXT(50)");
  Add(c, "name_tbl_time", "TEXT(50)");
  // Two separate loops, so s1 to s14 stand together and prof_module1 to prof_module14 follow.
  for (int n = 1; n <= 14; ++n) {
    Add(c, "s" + std::to_string(n), "TEXT(50)");
  }
  for (int n = 1; n <= 14; ++n) {
    Add(c, "prof_module" + std::to_string(n), "TEXT(100)");
  }
  return t;
}

// Day and period count from 1 here: Cell(1, 1) is "11" and Cell(5, 8) is "58". The Cell declared
// in demo_model.h counts from 0 and gives the same digits for (0, 0) and (4, 7), so the arguments
// of the two cannot be exchanged.
std::string Cell(int day, int period) {
  return std::to_string(day) + std::to_string(period);
}

// One row holds a whole week. Each session has three neighbouring columns, such as s11, prof11 and
// sal11, which makes 5 x 8 x 3 = 120 columns after the two ids.
TTableDef ClassTimetable() {
  TTableDef t{"tbl_classe_annex", {}};
  Add(t.Columns, "id", "COUNTER");
  Add(t.Columns, "id_classe", "LONG");
  for (int d = 1; d <= kWeekDays; ++d) {
    for (int p = 1; p <= kClassPeriods; ++p) {
      Add(t.Columns, "s" + Cell(d, p), "TEXT(50)");
      Add(t.Columns, "prof" + Cell(d, p), "TEXT(100)");
      Add(t.Columns, "sal" + Cell(d, p), "TEXT(50)");
    }
  }
  return t;
}

// Much the same grid as tbl_classe_annex, but the row is found by the class name instead of its
// id, and there are no room columns.
TTableDef ClassTimetableByName() {
  TTableDef t{"tbl_time_classe", {}};
  Add(t.Columns, "id", "COUNTER");
  Add(t.Columns, "classe", "TEXT(50)");
  for (int d = 1; d <= kWeekDays; ++d) {
    for (int p = 1; p <= kClassPeriods; ++p) {
      Add(t.Columns, "s" + Cell(d, p), "TEXT(50)");
      Add(t.Columns, "prof" + Cell(d, p), "TEXT(100)");
    }
  }
  return t;
}

TTableDef Modules() {
  TTableDef t{"tblmodule", {}};
  Add(t.Columns, "idmodule", "COUNTER");
  // Spelled "codeclasse" here but "codclasse" in tblclasse; lookups are exact, so each table needs
  // its own spelling.
  Add(t.Columns, "codeclasse", "TEXT(20)");
  Add(t.Columns, "module", "TEXT(50)");
  Add(t.Columns, "profmodule", "TEXT(100)");
  Add(t.Columns, "nbr_heure", "INTEGER");
  return t;
}

TTableDef TeacherTimetable() {
  TTableDef t{"tbl_prof_annex", {}};
  Add(t.Columns, "id_prof", "LONG");
  for (int d = 1; d <= kWeekDays; ++d) {
    for (int p = 1; p <= kTeacherPeriods; ++p) {
      // Periods 10 and 11 add two digits: modul110 is day 1, period 10. The day is a single digit,
      // so the names stay distinct, with modul11 for period 1 and modul111 for period 11.
      Add(t.Columns, "modul" + std::to_string(d) + std::to_string(p), "TEXT(50)");
    }
  }
  return t;
}

TTableDef Teachers() {
  // The table name itself is Arabic and has a space, so it also has to be quoted in any statement.
  TTableDef t{"جدول الأساتذة", {}};
  auto& c = t.Columns;
  Add(c, "الرقم", "LONG");
  Add(c, "اللقب", "TEXT(50)");
  Add(c, "الاسم", "TEXT(50)");
  Add(c, "المادة", "TEXT(50)");
  Add(c, "المهنة", "TEXT(100)");
  Add(c, "الحالة", "TEXT(30)");
  Add(c, "رمز الموظف", "TEXT(30)");
  Add(c, "تاريخ الميلاد", "DATETIME");
  Add(c, "مكان الميلاد", "TEXT(50)");
  Add(c, "الجنس", "TEXT(10)");
  Add(c, "تاريخ التنصيب", "DATETIME");
  Add(c, "تاريخ التوظيف", "DATETIME");
  Add(c, "رقم الهاتف", "TEXT(30)");
  Add(c, "ccp", "TEXT(30)");
  Add(c, "الدرجة", "TEXT(20)");
  Add(c, "الشهادة", "TEXT(150)");
  Add(c, "صفة التعيين", "TEXT(50)");
  Add(c, "الصفة", "TEXT(30)");
  Add(c, "d_recept", "TEXT(30)");
  Add(c, "h_recept", "TEXT(30)");
  Add(c, "resp_module", "INTEGER");
  Add(c, "num_module", "DOUBLE");
  Add(c, "name_tbl_time", "TEXT(50)");
  // The teacher's own weekly grid: the class taught in each session.
  for (int d = 1; d <= kWeekDays; ++d) {
    // Eight sessions a day, while tbl_prof_annex has eleven; a session after the eighth has no
    // column here.
    for (int p = 1; p <= kClassPeriods; ++p) {
      Add(c, "s" + Cell(d, p), "TEXT(20)");
    }
  }
  return t;
}

TTableDef Rooms() {
  TTableDef t{"tbl_salle", {}};
  Add(t.Columns, "id_salle", "COUNTER");
  Add(t.Columns, "name_salle", "TEXT(50)");
  Add(t.Columns, "type_salle", "TEXT(50)");
  Add(t.Columns, "capacite", "INTEGER");
  return t;
}

TTableDef Staff() {
  TTableDef t{"tbl_travail", {}};
  Add(t.Columns, "id", "COUNTER");
  Add(t.Columns, "nom", "TEXT(50)");
  Add(t.Columns, "prenom", "TEXT(50)");
  Add(t.Columns, "travail", "TEXT(100)");
  Add(t.Columns, "tel", "TEXT(30)");
  return t;
}

TTableDef StudentAbsences() {
  TTableDef t{"absanceleve", {}};
  auto& c = t.Columns;
  Add(c, "id", "COUNTER");
  Add(c, "ideleve", "LONG");
  // Name, class, boarding status and sex are stored beside the student's id, so an absence row
  // holds its own copy and does not follow later changes in tbleleve.
  Add(c, "nameleve", "TEXT(100)");
  Add(c, "dateabsance", "DATETIME");
  Add(c, "justifie", "BIT");
  Add(c, "classe", "TEXT(50)");
  Add(c, "habitation", "TEXT(20)");
  Add(c, "sex", "TEXT(10)");
  Add(c, "nomb_abs", "INTEGER");
  Add(c, "n_heur", "INTEGER");
  Add(c, "date_debut_abs", "DATETIME");
  Add(c, "obs", "TEXT(255)");
  // One yes/no column for each session of the day, s1 to s8.
  for (int s = 1; s <= kClassPeriods; ++s) {
    Add(c, "s" + std::to_string(s), "BIT");
  }
  Add(c, "annescolaire", "TEXT(20)");
  Add(c, "semestaire", "TEXT(30)");
  return t;
}

TTableDef TeacherAbsences() {
  TTableDef t{"absancProf", {}};
  auto& c = t.Columns;
  Add(c, "id", "COUNTER");  // the key column: first in the table
  Add(c, "codprof", "LONG");
  Add(c, "namprof", "TEXT(100)");
  Add(c, "dateabsance", "DATETIME");
  Add(c, "justifie", "BIT");
  Add(c, "tmodule", "TEXT(50)");
  Add(c, "cause", "TEXT(255)");
  Add(c, "obs", "TEXT(255)");
  // The session columns hold text here, not a yes/no value as in absanceleve, and run to s11 like
  // the teachers' grid.
  for (int s = 1; s <= kTeacherPeriods; ++s) {
    Add(c, "s" + std::to_string(s), "TEXT(20)");
  }
  Add(c, "semestaire", "TEXT(30)");
  Add(c, "annescolaire", "TEXT(20)");
  Add(c, "d_abs2", "DATETIME");
  return t;
}

std::vector<TTableDef> BuildTables() {
  return {Ecole(),
          Classes(),
          Students(),
          ClassTimetable(),
          ClassTimetableByName(),
          Modules(),
          Teachers(),
          TeacherTimetable(),
          Rooms(),
          Staff(),
          StudentAbsences(),
          TeacherAbsences()};
}

}  // namespace

// Compares names byte for byte, so case and spaces count. Returns the zero-based position, or -1
// when the table has no such column.
int TTableDef::ColumnIndex(std::string_view column) const {
  for (size_t i = 0; i < Columns.size(); ++i) {
    if (Columns[i].Name == column) {
      return static_cast<int>(i);
    }
  }
  return -1;
}

const std::vector<TTableDef>& DemoTables() {
  // Built on the first call and kept until the program ends. References and pointers to a
  // definition therefore stay valid, which TDemoRow relies on when it is given a table from this
  // list.
  static const std::vector<TTableDef> tables = BuildTables();
  return tables;
}

const TTableDef& DemoTable(std::string_view name) {
  for (const auto& table : DemoTables()) {
    if (table.Name == name) {
      return table;
    }
  }
  // Table names are fixed in the code, so an unknown one is a programming error and not a result
  // the caller has to test for.
  throw std::logic_error("demo school: unknown table " + std::string(name));
}

std::string QuoteIdentifier(std::string_view name) {
  std::string quoted = "\"";
  for (char ch : name) {
    quoted += ch;
    // A quote inside the name is doubled, as SQL requires: a"b becomes "a""b".
    if (ch == '"') {
      quoted += '"';
    }
  }
  quoted += '"';
  return quoted;
}

// For the first table the text begins CREATE TABLE [ecole] ([id] COUNTER, [nom] TEXT(150). Names
// are put between brackets as they are, so they must not contain a closing bracket. The definition
// needs at least one column to give a usable statement.
std::string CreateTableStatement(const TTableDef& table) {
  std::string sql = "CREATE TABLE [" + table.Name + "] (";
  for (size_t i = 0; i < table.Columns.size(); ++i) {
    sql += (i == 0 ? "[" : ", [") + table.Columns[i].Name + "] " + table.Columns[i].Type;
  }
  return sql + ")";
}

// Lists every column with one placeholder each, in definition order, so values have to be bound in
// that same order, including those of columns that were left unset.
std::string InsertStatement(const TTableDef& table) {
  std::string names;
  std::string marks;
  for (size_t i = 0; i < table.Columns.size(); ++i) {
    names += (i == 0 ? "" : ", ") + QuoteIdentifier(table.Columns[i].Name);
    marks += i == 0 ? "?" : ", ?";
  }
  return "INSERT INTO " + QuoteIdentifier(table.Name) + " (" + names + ") VALUES (" + marks + ")";
}

// Keeps a pointer to the definition, which must outlive the row, and makes one default value for
// each column.
TDemoRow::TDemoRow(const TTableDef& table) : FTable(&table), FValues(table.Columns.size()) {}

// Finds the column by name and replaces its value, so setting a column twice keeps the last one. A
// misspelled column throws before anything is changed. Returns the row, so that calls can be
// chained.
TDemoRow& TDemoRow::Set(std::string_view column, TDemoValue value) {
  const int index = FTable->ColumnIndex(column);
  if (index < 0) {
    throw std::logic_error("demo school: table " + FTable->Name + " has no column " +
                           std::string(column));
  }
  FValues[static_cast<size_t>(index)] = std::move(value);
  return *this;
}

TDemoRow& TDemoRow::SetText(std::string_view column, std::string_view text) {
  // Copies the text into the row, so the caller's buffer may go away afterwards.
  return Set(column, std::string(text));
}

TDemoRow& TDemoRow::SetInt(std::string_view column, long long value) {
  return Set(column, value);
}

}  // namespace varenda::demo
