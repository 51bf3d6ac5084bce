#pragma once
// The class sheets the server has applied, by the id the browser gave each one. A browser that
// lost the answer, or queued the sheet while offline and sends it again, must not apply it a
// second time: the second send is answered with what the first one was.
//
// A record holds the sheet id, the account that sent it, the SHA-256 of the sheet's content and
// the answer that was sent. Records older than the retention are dropped when a new one is kept.
//
// Thread safety: every operation is one operation of the store (TDataStorage); WriteIn runs
// inside an operation the caller already holds (the staging of the sheet's marks).

#include <optional>
#include <string>

namespace varenda::store {

class TDataStorage;
class TStoreSession;

struct TAppliedSheet {
  std::string SheetId;
  std::string Account;   // the account id of the sender ("prof_12", "admin", ...)
  std::string BodyHash;  // SHA-256 of the sheet's content, hexadecimal
  std::string Answer;    // the JSON answered the first time
  std::string AppliedAt;  // "yyyy-mm-dd hh:nn:ss"
};

// Days a record is kept: far longer than any browser keeps a sheet waiting.
inline constexpr int kAppliedSheetDays = 30;

class TAppliedSheets {
 public:
  explicit TAppliedSheets(TDataStorage& storage) : FStorage(storage) {}

  // The record of the sheet id. Nothing when none; false (with the store's error) when the
  // store cannot be read, so the caller can refuse rather than risk applying twice.
  bool Find(const std::string& sheetId, std::optional<TAppliedSheet>& found, std::string& error);
  // Keeps the record in its own operation. False with the store's error.
  bool Record(const TAppliedSheet& sheet, std::string& error);
  // Keeps the record inside the caller's operation (and transaction). Throws TStoreError.
  static void WriteIn(TStoreSession& session, const TAppliedSheet& sheet);

 private:
  TDataStorage& FStorage;
};

}  // namespace varenda::store
