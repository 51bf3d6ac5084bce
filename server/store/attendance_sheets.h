#pragma once
// The class sheets saved, one record per day, class and period (a sheet saved again updates its
// record): which sessions it covers, who saved it and when, how many were absent, and how many of
// its marks still wait for the school database.
//
// Thread safety: every operation is one operation of the store (TDataStorage).

#include <string>
#include <vector>

namespace varenda::store {

class TDataStorage;

struct TAttendanceSheet {
  std::string Day;            // "yyyy-mm-dd"
  std::string Classe;         // the class code the sheet was taken for
  std::string Period;         // "morning" or "afternoon"
  std::vector<int> Sessions;  // 1 to 8
  std::string SavedBy;        // account id ("admin", "prof_12", ...)
  std::string SavedByName;
  std::string SavedAt;  // "yyyy-mm-dd hh:nn:ss"
  long long AbsentCount = 0;
  long long PendingCount = 0;  // marks kept here, not yet in the school database
};

class TAttendanceSheets {
 public:
  explicit TAttendanceSheets(TDataStorage& storage) : FStorage(storage) {}

  // Records the sheet, replacing the record of the same day, class and period. False with the
  // store's error.
  bool Record(const TAttendanceSheet& sheet, std::string& error);
  // The sheets of a day; empty when the store cannot be read.
  std::vector<TAttendanceSheet> OfDay(const std::string& day);

 private:
  TDataStorage& FStorage;
};

// "1,2,4" and back.
std::string SessionsText(const std::vector<int>& sessions);
std::vector<int> SessionsOf(const std::string& text);

}  // namespace varenda::store
