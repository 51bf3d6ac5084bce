/*
 * Stores which class sheets were saved and reads them back by day. The list of sessions travels as
 * comma-separated text: Record writes it through SessionsText, and OfDay turns it back into
 * numbers through SessionsOf.
 */
#include "store/attendance_sheets.h"

#include "common/text.h"
#include "store/data_storage.h"

namespace varenda::store {

std::string SessionsText(const std::vector<int>& sessions) {
  std::string text;
  for (int session : sessions)
    text += (text.empty() ? "" : ",") + std::to_string(session);
  return text;
}

std::vector<int> SessionsOf(const std::string& text) {
  std::vector<int> sessions;
  // Parts that are not a number or lie outside 1 to 8 are dropped without an error, so "2,9,4"
  // gives 2 and 4. Order and repeats stay as stored.
  for (const std::string& part : Split(text, ',')) {
    const std::optional<long long> n = ParseInteger(Trim(part));
    if (n && *n >= 1 && *n <= 8)
      sessions.push_back(static_cast<int>(*n));
  }
  return sessions;
}

bool TAttendanceSheets::Record(const TAttendanceSheet& sheet, std::string& error) {
  return FStorage.Run(
      [&](TStoreSession& s) {
        // The upsert needs a unique index over day, classe and period. On a conflict the counts
        // are replaced, not added up, and the row keeps its id, so a sheet saved again keeps its
        // place in OfDay's order.
        s.Prepare(
             "INSERT INTO attendance_sheets (day, classe, period, sessions, saved_by, "
             "saved_by_name, saved_at, absent_count, pending_count) VALUES (:day, :classe, "
             ":period, :sessions, :by, :name, :at, :absent, :pending) ON CONFLICT (day, classe, "
             "period) DO UPDATE SET sessions = excluded.sessions, saved_by = excluded.saved_by, "
             "saved_by_name = excluded.saved_by_name, saved_at = excluded.saved_at, absent_count "
             "= excluded.absent_count, pending_count = excluded.pending_count")
            .Bind(":day", sheet.Day)
            .Bind(":classe", sheet.Classe)
            .Bind(":period", sheet.Period)
            .Bind(":sessions", SessionsText(sheet.Sessions))
            .Bind(":by", sheet.SavedBy)
            .Bind(":name", sheet.SavedByName)
            .Bind(":at", sheet.SavedAt)
            .Bind(":absent", sheet.AbsentCount)
            .Bind(":pending", sheet.PendingCount)
            .Execute();
      },
      error);
}

std::vector<TAttendanceSheet> TAttendanceSheets::OfDay(const std::string& day) {
  std::vector<TAttendanceSheet> sheets;
  // The error goes no further than this method, so an empty list does not prove that no sheet was
  // saved that day.
  std::string error;
  FStorage.Run(
      [&](TStoreSession& s) {
        TStatement& q = s.Prepare(
            "SELECT day, classe, period, sessions, saved_by, saved_by_name, saved_at, "
            "absent_count, pending_count FROM attendance_sheets WHERE day = :day ORDER BY id");
        q.Bind(":day", day);
        while (q.Step()) {
          sheets.push_back({q.Text(0), q.Text(1), q.Text(2), SessionsOf(q.Text(3)), q.Text(4),
                            q.Text(5), q.Text(6), q.Integer(7), q.Integer(8)});
        }
      },
      error);
  return sheets;
}

}  // namespace varenda::store
