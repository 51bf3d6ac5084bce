#pragma once
// The audit log: every write the server accepted or refused, failed sign-ins, throttling and
// refused access, in an append-only table of the local store. Nothing in the API edits or
// removes an entry; only entries older than the retention are dropped.
//
// Thread safety: every operation is one operation of the store (TDataStorage).

#include <string>
#include <vector>

#include "common/json.h"

namespace varenda::store {

class TDataStorage;

struct TAuditEntry {
  std::string At;  // "yyyy-mm-dd hh:nn:ss"
  std::string Role;
  std::string Account;  // account id ("admin", "prof_12", ...); empty for nobody signed in
  std::string Name;
  std::string Address;
  std::string Method;
  std::string Route;
  int Status = 0;
  std::string Kind;     // "write", "failed", "refused", "login", "login_failed", "throttled"
  std::string Records;  // the ids the request named ("id=12 classe=1م1 …")
  std::string Students;  // " 12 15 " (student ids) for the student filter
  std::string Summary;   // the request's members, secrets replaced by "changed"
  // What an edit changed, member by member ("obs: old → new; …"), secrets as "changed"; empty
  // for writes that do not say.
  std::string BeforeAfter;
};

struct TAuditFilter {
  std::string Person;   // an account id, or a part of a name
  std::string Day;      // "yyyy-mm-dd"
  std::string Kind;
  std::string Student;  // a student id
  long long Offset = 0;
  long long Limit = 100;
};

// Find counts the matching entries up to this many.
inline constexpr long long kAuditCountCap = 10000;

class TAuditLog {
 public:
  explicit TAuditLog(TDataStorage& storage) : FStorage(storage) {}

  bool Record(const TAuditEntry& entry, std::string& error);
  // The entries that match, newest first, and how many match in all (at most kAuditCountCap).
  // False with the store's error.
  bool Find(const TAuditFilter& filter, std::vector<TAuditEntry>& entries, long long& total,
            std::string& error);
  // Drops the entries older than the day ("yyyy-mm-dd"); answers how many.
  long long DropBefore(const std::string& day, std::string& error);

 private:
  TDataStorage& FStorage;
};

Json AuditEntryJson(const TAuditEntry& entry);

}  // namespace varenda::store
