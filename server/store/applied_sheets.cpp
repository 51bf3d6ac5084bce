/*
 * Looks up class sheets already applied by their id and keeps new ones; Record runs WriteIn in an
 * operation of its own, while a caller already inside a store operation calls WriteIn directly.
 */
#include "store/applied_sheets.h"

#include "store/data_storage.h"

namespace varenda::store {

bool TAppliedSheets::Find(const std::string& sheetId, std::optional<TAppliedSheet>& found,
                          std::string& error) {
  found.reset();
  return FStorage.Run(
      [&](TStoreSession& s) {
        TStatement& q = s.Prepare(
            "SELECT sheet_id, account, body_hash, answer, applied_at FROM applied_sheets WHERE "
            "sheet_id = :id");
        q.Bind(":id", sheetId);
        if (q.Step()) found = TAppliedSheet{q.Text(0), q.Text(1), q.Text(2), q.Text(3), q.Text(4)};
        // One Step can leave the statement open on its row; the reset ends that read.
        q.Reset();
      },
      error);
}

void TAppliedSheets::WriteIn(TStoreSession& session, const TAppliedSheet& sheet) {
  // The cutoff counts back from the new sheet's own time, not from the clock: a sheet applied on
  // 31 March drops rows older than the same time on 1 March.
  session
      .Prepare("DELETE FROM applied_sheets WHERE applied_at < datetime(:at, :age)")
      .Bind(":at", sheet.AppliedAt)
      .Bind(":age", "-" + std::to_string(kAppliedSheetDays) + " days")
      .Execute();
  session
      .Prepare("INSERT INTO applied_sheets (sheet_id, account, body_hash, answer, applied_at) "
               "VALUES (:id, :account, :hash, :answer, :at)")
      .Bind(":id", sheet.SheetId)
      .Bind(":account", sheet.Account)
      .Bind(":hash", sheet.BodyHash)
      .Bind(":answer", sheet.Answer)
      .Bind(":at", sheet.AppliedAt)
      .Execute();
}

bool TAppliedSheets::Record(const TAppliedSheet& sheet, std::string& error) {
  return FStorage.Run([&](TStoreSession& s) { WriteIn(s, sheet); }, error);
}

}  // namespace varenda::store
