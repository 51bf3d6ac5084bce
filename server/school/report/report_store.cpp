/*
 * Reads, numbers and saves daily reports kept in two tables: the notes, whose memo columns hold
 * long texts whole, and tbl_raport_jour, with short text columns. Saving writes both, and reading
 * a day prefers the notes and falls back to the other. Lookups treat a failed statement like an
 * empty result, so callers go on to the next source, while the writing path lets exceptions rise
 * to TrySaveInto. EnsureReportTables has to run before a save on a database that may lack the
 * tables.
 */
#include "school/report/report_store.h"

#include <cstdio>
#include <vector>

#include "common/text.h"
#include "data/database.h"
#include "school/db/record_fields.h"
#include "school/db/school_database.h"
#include "school/report/rich_text.h"

namespace varenda::school {
namespace {

// The two tables differ only in their name and the name of the date column.
struct TReportTable {
  const char* Name;
  const char* DateColumn;
};
constexpr TReportTable kJour{"tbl_raport_jour", "date_jour"};
constexpr TReportTable kNotes{"tbl_daily_report_notes", "report_date"};

constexpr const char* kCreateNotes =
    "CREATE TABLE tbl_daily_report_notes ( id AUTOINCREMENT PRIMARY KEY, report_date DATETIME, "
    "numero INTEGER, ijraat MEMO, observation MEMO, obs_varenda MEMO, obs_nader MEMO, obs_direct "
    "MEMO)";
// The TEXT sizes of ijraat, observation, obs_direct and obs_nader are repeated as limits in
// ForJourColumns and must change together with them.
constexpr const char* kCreateJour =
    "CREATE TABLE tbl_raport_jour ( id AUTOINCREMENT PRIMARY KEY, numero INTEGER, date_jour "
    "DATETIME, ijraat TEXT(255), observation TEXT(255), obs_varenda MEMO, obs_direct TEXT(255), "
    "obs_nader TEXT(100), ropat_propose TEXT(100), ropat_pose TEXT(100), obs_restorant TEXT(60), "
    "n_mus INTEGER, abs_mus INTEGER, n_fum INTEGER, abs_fum INTEGER)";

// Closes the query on every way out.
class TClosing {
 public:
  explicit TClosing(data::TQuery& q) : FQuery(q) {}
  ~TClosing() { FQuery.Close(); }
  TClosing(const TClosing&) = delete;
  TClosing& operator=(const TClosing&) = delete;

 private:
  data::TQuery& FQuery;
};

// Table and column names cannot be bound as parameters, so they are put into the text from the
// constants above; values still go through parameters. For kJour, "{date} >= :d0" becomes
// "date_jour >= :d0".
std::string Sql(const char* format, const TReportTable& table) {
  std::string sql = ReplaceAll(format, "{table}", table.Name);
  return ReplaceAll(sql, "{date}", table.DateColumn);
}

// Covers the day from midnight up to, but not including, the next midnight, so stored times of day
// do not matter.
void BindDay(data::TQuery& q, TDateTime day) {
  q.SetParamDate(":d0", day.DatePart());
  q.SetParamDate(":d1", day.DatePart().AddDays(1));
}

// A row without a date gets a zero day, which ReportByNumberIn tests for. The texts are turned
// from rich text to plain text here, so callers receive plain text from either table.
TStoredReport ReadRow(data::TQuery& q, const TReportTable& table) {
  TStoredReport report;
  report.Day = FieldDay(q, table.DateColumn).value_or(TDateTime{});
  report.Texts.Numero = FieldInt(q, "numero");
  report.Texts.Ijraat = RichTextToPlain(FieldString(q, "ijraat"));
  report.Texts.Observation = RichTextToPlain(FieldString(q, "observation"));
  report.Texts.ObsVarenda = RichTextToPlain(FieldString(q, "obs_varenda"));
  report.Texts.ObsNader = RichTextToPlain(FieldString(q, "obs_nader"));
  report.Texts.ObsDirect = RichTextToPlain(FieldString(q, "obs_direct"));
  return report;
}

// The first row of an open statement, read as a report; nothing without rows or on failure.
std::optional<TStoredReport> FirstReport(data::TQuery& q, const TReportTable& table) {
  TClosing closing(q);
  try {
    q.Open();
    if (q.Eof()) return std::nullopt;
    return ReadRow(q, table);
  } catch (const std::exception&) {
    return std::nullopt;
  }
}

// If a day has several rows the highest id wins, the same row SaveInto keeps.
std::optional<TStoredReport> ReportOfDayIn(data::TQuery& q, const TReportTable& table, TDateTime day) {
  q.SetSQL(Sql(
      "SELECT TOP 1 id, numero, {date}, ijraat, observation, obs_varenda, obs_nader, obs_direct "
      "FROM {table} WHERE {date} >= :d0 AND {date} < :d1 ORDER BY id DESC",
      table));
  BindDay(q, day);
  return FirstReport(q, table);
}

std::optional<TStoredReport> ReportByNumberIn(data::TQuery& q, const TReportTable& table,
                                              long long numero) {
  q.SetSQL(Sql(
      "SELECT TOP 1 id, numero, {date}, ijraat, observation, obs_varenda, obs_nader, obs_direct "
      "FROM {table} WHERE numero = :p1 ORDER BY id DESC",
      table));
  q.SetParam(":p1", numero);
  std::optional<TStoredReport> report = FirstReport(q, table);
  // A report without a date cannot be placed on a day, and FindReportByNumber needs the day to
  // look for the notes.
  if (report && report->Day.IsZero()) return std::nullopt;
  return report;
}

// The first column of the first row as a positive integer; nothing otherwise.
std::optional<long long> FirstPositive(data::TQuery& q) {
  TClosing closing(q);
  try {
    q.Open();
    // MAX over an empty table still returns one row, holding null, so the end-of-rows test alone
    // is not enough.
    if (q.Eof() || q.Fields(0).IsNull()) return std::nullopt;
    const long long value = q.Fields(0).AsInteger();
    return value >= 1 ? std::optional(value) : std::nullopt;
  } catch (const std::exception&) {
    return std::nullopt;
  }
}

// Expects a statement that selects numero and date_jour. A row without a date gives no link, so
// the caller moves on to its search by date.
std::optional<TReportLink> FirstLink(data::TQuery& q) {
  TClosing closing(q);
  try {
    q.Open();
    if (q.Eof()) return std::nullopt;
    const std::optional<TDateTime> day = FieldDay(q, "date_jour");
    if (!day) return std::nullopt;
    return TReportLink{FieldInt(q, "numero"), *day};
  } catch (const std::exception&) {
    return std::nullopt;
  }
}

// ---- saving ----

// Access counts a text column's size in UTF-16 units.
bool Fits(const std::string& text, size_t units) { return Utf8ToUtf16(text).size() <= units; }

// A text too long for its column is emptied, not cut, in a copy meant for tbl_raport_jour alone.
// An ijraat of 300 units is stored empty there and whole in the notes, which FindReportOfDay reads
// first.
TReportTexts ForJourColumns(const TReportTexts& texts) {
  TReportTexts fitting = texts;
  const auto keep = [](std::string& text, size_t units) {
    if (!Fits(text, units)) text.clear();
  };
  keep(fitting.Ijraat, 255);
  keep(fitting.Observation, 255);
  keep(fitting.ObsDirect, 255);
  keep(fitting.ObsNader, 100);
  return fitting;
}

// Another day's report that holds the number; a row without a date belongs to no day.
std::optional<TDateTime> DayHoldingNumber(data::TQuery& q, const TReportTable& table,
                                          long long numero, TDateTime day) {
  // A null date fails both comparisons, which is how rows without a date drop out. The day's own
  // rows are excluded, so saving a report again under its number is no conflict.
  q.SetSQL(Sql(
      "SELECT TOP 1 {date} FROM {table} WHERE numero = :n AND ({date} < :d0 OR {date} >= :d1)",
      table));
  q.SetParam(":n", numero);
  BindDay(q, day);
  TClosing closing(q);
  try {
    q.Open();
    if (q.Eof()) return std::nullopt;
    return FieldDay(q, table.DateColumn);
  } catch (const std::exception&) {
    return std::nullopt;
  }
}

// Unlike the lookups it lets a failure through: taken for an empty day, it would make SaveInto
// insert a second row. The newest id comes first.
std::vector<long long> RowsOfDay(data::TQuery& q, const TReportTable& table, TDateTime day) {
  q.SetSQL(Sql("SELECT id FROM {table} WHERE {date} >= :d0 AND {date} < :d1 ORDER BY id DESC", table));
  BindDay(q, day);
  TClosing closing(q);
  std::vector<long long> ids;
  q.Open();
  for (; !q.Eof(); q.Next()) ids.push_back(q.Fields(0).AsInteger());
  return ids;
}

// Shared by the INSERT and the UPDATE, so both must use exactly these parameter names.
void BindTexts(data::TQuery& q, const TReportTexts& texts, TDateTime day) {
  q.SetParamDate(":p_date", day.DatePart());
  q.SetParam(":p_num", texts.Numero);
  q.SetParam(":p_ijraat", texts.Ijraat);
  q.SetParam(":p_observation", texts.Observation);
  q.SetParam(":p_varenda", texts.ObsVarenda);
  q.SetParam(":p_nader", texts.ObsNader);
  q.SetParam(":p_direct", texts.ObsDirect);
}

void Insert(data::TQuery& q, const TReportTable& table, const TReportTexts& texts, TDateTime day) {
  q.SetSQL(Sql(
      "INSERT INTO {table} ({date}, numero, ijraat, observation, obs_varenda, obs_nader, "
      "obs_direct) VALUES (:p_date, :p_num, :p_ijraat, :p_observation, :p_varenda, :p_nader, "
      ":p_direct)",
      table));
  BindTexts(q, texts, day);
  q.ExecSQL();
}

// Writes the day's row; throws TDbError when the table refuses.
void SaveInto(data::TQuery& q, const TReportTable& table, const TReportTexts& texts, TDateTime day) {
  const std::vector<long long> ids = RowsOfDay(q, table, day);
  if (ids.empty()) return Insert(q, table, texts, day);
  // Earlier duplicates of the same day go; the newest row is the one kept.
  for (size_t i = 1; i < ids.size(); ++i) {
    q.SetSQL(Sql("DELETE FROM {table} WHERE id = :p_id", table));
    q.SetParam(":p_id", ids[i]);
    // The outcome is not checked, because an older row left behind stays hidden: readers take the
    // highest id.
    q.TryExecSQL();
  }
  q.SetSQL(Sql(
      "UPDATE {table} SET {date} = :p_date, numero = :p_num, ijraat = :p_ijraat, observation = "
      ":p_observation, obs_varenda = :p_varenda, obs_nader = :p_nader, obs_direct = :p_direct "
      "WHERE id = :p_id",
      table));
  BindTexts(q, texts, day);
  q.SetParam(":p_id", ids.front());
  q.ExecSQL();
  // No row changed means the kept row disappeared after its id was read, so the report is inserted
  // instead.
  if (q.RowsAffected() == 0) Insert(q, table, texts, day);
}

// The engine's reason when the table refused; empty when it took the texts.
std::string TrySaveInto(data::TQuery& q, const TReportTable& table, const TReportTexts& texts,
                        TDateTime day) {
  // Turning the exception into text lets SaveReport try the second table after the first has
  // refused.
  try {
    SaveInto(q, table, texts, day);
    return std::string();
  } catch (const std::exception& error) {
    q.Close();
    const std::string reason = error.what();
    // An empty string means success to the caller, so an error without a message needs a text of
    // its own.
    return reason.empty() ? std::string("unknown error") : reason;
  }
}

// A date with a four-digit year, such as 05/03/2024, takes 10 characters and the terminator,
// within the 16 available.
std::string DayForPeople(TDateTime day) {
  char text[16];
  std::snprintf(text, sizeof text, "%02d/%02d/%04d", day.Day(), day.Month(), day.Year());
  return text;
}

}  // namespace

void EnsureReportTables(data::TQuery& q, TSchoolDatabase& schoolDb) {
  const auto catalog = schoolDb.Catalog(q);
  const bool hasNotes = catalog->HasTable(kNotes.Name);
  const bool hasJour = catalog->HasTable(kJour.Name);
  // Leaves early so that the catalog is not forgotten on each call once both tables exist.
  if (hasNotes && hasJour) return;
  if (!hasNotes) {
    q.SetSQL(kCreateNotes);
    q.TryExecSQL();
  }
  if (!hasJour) {
    q.SetSQL(kCreateJour);
    q.TryExecSQL();
  }
  q.Close();
  // The catalog was read before the tables were created, so it has to be read again to show them.
  schoolDb.ForgetCatalog();
}

// The notes come first because tbl_raport_jour may hold an emptied text; the latter still serves
// days that have no notes.
std::optional<TStoredReport> FindReportOfDay(data::TQuery& q, TDateTime day) {
  if (std::optional<TStoredReport> notes = ReportOfDayIn(q, kNotes, day)) return notes;
  return ReportOfDayIn(q, kJour, day);
}

// The number is searched in tbl_raport_jour first, then in the notes, and the day found is used to
// fetch that day's notes. If the first table has the day under 12 and its notes say 11, the answer
// carries the notes' texts with number 12.
std::optional<TStoredReport> FindReportByNumber(data::TQuery& q, long long numero) {
  std::optional<TStoredReport> found = ReportByNumberIn(q, kJour, numero);
  if (!found) found = ReportByNumberIn(q, kNotes, numero);
  if (!found) return std::nullopt;
  // The notes hold the texts whole; the number asked for stays the report's number.
  if (std::optional<TStoredReport> ofDay = ReportOfDayIn(q, kNotes, found->Day)) {
    ofDay->Texts.Numero = found->Texts.Numero;
    return ofDay;
  }
  return found;
}

// Continues from the nearest earlier day with a usable number: if that report is 41, the new one
// is 42. With no earlier report, the highest number in use plus 1 is taken, so a day before
// reports 1 to 40 gets 41. Within each step tbl_raport_jour is asked before the notes, and empty
// tables give 1.
long long NumberForNewDay(data::TQuery& q, TDateTime day) {
  for (const TReportTable& table : {kJour, kNotes}) {
    q.SetSQL(Sql("SELECT TOP 1 numero FROM {table} WHERE {date} < :p1 ORDER BY {date} DESC, id DESC",
                 table));
    q.SetParamDate(":p1", day.DatePart());
    if (const std::optional<long long> before = FirstPositive(q)) return *before + 1;
  }
  for (const TReportTable& table : {kJour, kNotes}) {
    q.SetSQL(Sql("SELECT MAX(numero) FROM {table}", table));
    if (const std::optional<long long> highest = FirstPositive(q)) return *highest + 1;
  }
  return 1;
}

// Goes by number first and by date only when no lower number yields a dated row. Only
// tbl_raport_jour is searched, so a report held in the notes alone is not offered as a neighbour.
std::optional<TReportLink> ReportBefore(data::TQuery& q, long long numero, TDateTime day) {
  q.SetSQL("SELECT TOP 1 numero, date_jour FROM tbl_raport_jour WHERE numero < :p1 ORDER BY numero DESC");
  q.SetParam(":p1", numero);
  if (std::optional<TReportLink> link = FirstLink(q)) return link;
  q.SetSQL(
      "SELECT TOP 1 numero, date_jour FROM tbl_raport_jour WHERE date_jour < :p1 ORDER BY "
      "date_jour DESC, numero DESC");
  q.SetParamDate(":p1", day.DatePart());
  return FirstLink(q);
}

// The fallback by date starts at the next midnight, so a row of the same day with a time of day is
// not taken for a later report.
std::optional<TReportLink> ReportAfter(data::TQuery& q, long long numero, TDateTime day) {
  q.SetSQL("SELECT TOP 1 numero, date_jour FROM tbl_raport_jour WHERE numero > :p1 ORDER BY numero ASC");
  q.SetParam(":p1", numero);
  if (std::optional<TReportLink> link = FirstLink(q)) return link;
  q.SetSQL(
      "SELECT TOP 1 numero, date_jour FROM tbl_raport_jour WHERE date_jour >= :p1 ORDER BY "
      "date_jour ASC, numero ASC");
  q.SetParamDate(":p1", day.DatePart().AddDays(1));
  return FirstLink(q);
}

// Settles the number, checks it against other days, then writes both tables. The check precedes
// the first write, so a conflict leaves the stored reports unchanged.
TSaveOutcome SaveReport(data::TQuery& q, TDateTime day, std::optional<long long> numero,
                        const TReportTexts& texts) {
  TReportTexts toSave = texts;
  if (numero) {
    toSave.Numero = *numero;
  } else {
    const std::optional<TStoredReport> own = FindReportOfDay(q, day);
    // Without a number in the request the day keeps its own; one below 1 counts as none and is
    // replaced by a new number.
    toSave.Numero = own && own->Texts.Numero >= 1 ? own->Texts.Numero : NumberForNewDay(q, day);
  }
  // Numbers below 1 skip the check, so they can be shared by several days.
  if (toSave.Numero >= 1) {
    for (const TReportTable& table : {kJour, kNotes}) {
      if (const std::optional<TDateTime> other = DayHoldingNumber(q, table, toSave.Numero, day)) {
        return {409, "رقم التقرير " + std::to_string(toSave.Numero) + " مستعمل في تقرير يوم " +
                         DayForPeople(*other) +
                         ". أعد فتح تقرير هذا اليوم ليأخذ رقما جديدا، أو اختر رقما آخر."};
      }
    }
  }
  const std::string notesError = TrySaveInto(q, kNotes, toSave, day);
  const std::string jourError = TrySaveInto(q, kJour, ForJourColumns(toSave), day);
  // One table taking the texts is enough for success, since FindReportOfDay can read from either.
  // Only a double refusal is reported, with the reason given by the notes.
  if (!notesError.empty() && !jourError.empty())
    return {500, "تعذر حفظ التقرير في قاعدة بيانات المؤسسة: " + notesError};
  return {};
}

}  // namespace varenda::school
