#pragma once
// The report texts in the school database. They live in two tables: the office program's
// tbl_raport_jour, whose text columns are short, and tbl_daily_report_notes, the server's own,
// which holds every text whole. A report is one day's: saving never touches another day's rows.
//
// Every function runs on the query it is given; none throws for a database failure unless it
// says so.

#include <optional>
#include <string>

#include "common/datetime.h"

namespace varenda::data {
class TQuery;
}

namespace varenda::school {

class TSchoolDatabase;

struct TReportTexts {
  long long Numero = 0;
  std::string Ijraat;
  std::string Observation;
  std::string ObsVarenda;
  std::string ObsNader;
  std::string ObsDirect;
};

struct TStoredReport {
  TDateTime Day;  // the day part; zero when the row has no date
  TReportTexts Texts;
};

// A neighbouring report: its number and day.
struct TReportLink {
  long long Numero = 0;
  TDateTime Day;
};

// Makes the two tables when the catalog says they are missing: once per database.
void EnsureReportTables(data::TQuery& q, TSchoolDatabase& schoolDb);

// The latest report stored under the number, from tbl_raport_jour, else from the notes; only a
// row with a date counts. Its texts are those of its day (FindReportOfDay).
std::optional<TStoredReport> FindReportByNumber(data::TQuery& q, long long numero);

// The report of the day: the notes' row when there is one (it holds every text whole), else the
// row of tbl_raport_jour. Texts pass through the rich-text conversion.
std::optional<TStoredReport> FindReportOfDay(data::TQuery& q, TDateTime day);

// The number a day without a report gets: one more than the latest report dated before it,
// else one more than the highest number, else 1.
long long NumberForNewDay(data::TQuery& q, TDateTime day);

// The stored report before and after, by number, else by date (tbl_raport_jour only).
std::optional<TReportLink> ReportBefore(data::TQuery& q, long long numero, TDateTime day);
std::optional<TReportLink> ReportAfter(data::TQuery& q, long long numero, TDateTime day);

struct TSaveOutcome {
  int Status = 200;  // 200, 409 (the number belongs to another day), 500 (nothing was stored)
  std::string Error;
};

// Stores the texts as the day's report in both tables: the day's row is updated (other rows of
// the same day are removed), or made. tbl_raport_jour gets each text that fits its column, and
// empty text for one that does not, so the office program never shows a cut or an older text.
// Without a number, the day keeps its own, or gets the number of a new day.
TSaveOutcome SaveReport(data::TQuery& q, TDateTime day, std::optional<long long> numero,
                        const TReportTexts& texts);

}  // namespace varenda::school
