/*
 * Writes audit entries, searches them page by page and drops old ones. Each entry goes into
 * audit_log, and the student ids it names go into audit_students as links to the entry's id, which
 * the student filter reads. Searches build their conditions as text in WhereOf and supply the
 * values in BindFilter, so the two must use the same parameter names. Record and DropBefore change
 * both tables in one transaction.
 */
#include "store/audit_log.h"

#include "common/text.h"
#include "store/data_storage.h"

namespace varenda::store {
namespace {

// The order here is a contract: EntryOf reads the columns by position, and the VALUES list in
// Record follows the same sequence. A new column has to be added in all three places.
constexpr const char* kColumns =
    "at, role, account, name, address, method, route, status, kind, records, students, summary, "
    "before_after";

TAuditEntry EntryOf(const TStatement& q) {
  TAuditEntry e;
  e.At = q.Text(0);
  e.Role = q.Text(1);
  e.Account = q.Text(2);
  e.Name = q.Text(3);
  e.Address = q.Text(4);
  e.Method = q.Text(5);
  e.Route = q.Text(6);
  e.Status = static_cast<int>(q.Integer(7));
  e.Kind = q.Text(8);
  e.Records = q.Text(9);
  e.Students = q.Text(10);
  e.Summary = q.Text(11);
  e.BeforeAfter = q.Text(12);
  return e;
}

// The filter's conditions, each bound by name, so that no value ever becomes SQL.
std::string WhereOf(const TAuditFilter& f) {
  // The condition that is always true lets each filter below add itself with AND, whichever of
  // them are set.
  std::string where = " WHERE 1 = 1";
  // A range instead of a date function on the column: the timestamps are text that sorts by time,
  // so day 5 takes everything from the start of the 5th up to, but not including, the 6th.
  if (!f.Day.empty()) where += " AND at >= :day AND at < date(:day, '+1 day')";
  if (!f.Kind.empty()) where += " AND kind = :kind";
  // A person is an account id, or the start of a name: both read through an index.
  if (!f.Person.empty())
    where += " AND (account = :person OR (name >= :person AND name < :person || char(1114111)))";
  if (!f.Student.empty())
    where += " AND id IN (SELECT entry_id FROM audit_students WHERE ideleve = :student)";
  return where;
}

// WhereOf leaves out the conditions of empty fields, so a parameter may be missing from the
// statement; hence BindIfUsed rather than Bind.
void BindFilter(TStatement& q, const TAuditFilter& f) {
  q.BindIfUsed(":day", f.Day);
  q.BindIfUsed(":kind", f.Kind);
  q.BindIfUsed(":person", f.Person);
  q.BindIfUsed(":student", f.Student);
}

}  // namespace

bool TAuditLog::Record(const TAuditEntry& e, std::string& error) {
  return FStorage.Run(
      [&](TStoreSession& s) {
        TStoreSession::TTransaction transaction(s);
        s.Prepare(std::string("INSERT INTO audit_log (") + kColumns +
                  ") VALUES (:at, :role, :account, :name, :address, :method, :route, :status, "
                  ":kind, :records, :students, :summary, :before_after)")
            .Bind(":at", e.At)
            .Bind(":role", e.Role)
            .Bind(":account", e.Account)
            .Bind(":name", e.Name)
            .Bind(":address", e.Address)
            .Bind(":method", e.Method)
            .Bind(":route", e.Route)
            .Bind(":status", static_cast<long long>(e.Status))
            .Bind(":kind", e.Kind)
            .Bind(":records", e.Records)
            .Bind(":students", e.Students)
            .Bind(":summary", e.Summary)
            .Bind(":before_after", e.BeforeAfter)
            .Execute();
        // Read before the link inserts below, because each insert can change the last row id.
        const long long entryId = s.LastInsertRowId();
        for (const std::string& student : Split(e.Students, ' ')) {
          // The ids come with spaces around them, so " 12 15 " splits into empty pieces as well as
          // 12 and 15.
          if (student.empty()) continue;
          s.Prepare("INSERT OR IGNORE INTO audit_students (ideleve, entry_id) VALUES (:s, :e)")
              .Bind(":s", student)
              .Bind(":e", entryId)
              .Execute();
        }
        transaction.Commit();
      },
      error);
}

bool TAuditLog::Find(const TAuditFilter& filter, std::vector<TAuditEntry>& entries,
                     long long& total, std::string& error) {
  entries.clear();
  total = 0;
  const std::string where = WhereOf(filter);
  // The count and the page are read in one operation, so no other store operation can change the
  // log between them. A total equal to the cap means at least that many matches.
  return FStorage.Run(
      [&](TStoreSession& s) {
        // Counting stops past a page's worth of pages: a filter that scans the whole log must
        // not cost the page its speed for a figure nobody reads exactly.
        TStatement& count = s.Prepare("SELECT count(*) FROM (SELECT 1 FROM audit_log" + where +
                                      " LIMIT " + std::to_string(kAuditCountCap) + ")");
        BindFilter(count, filter);
        if (count.Step()) total = count.Integer(0);
        count.Reset();
        TStatement& q = s.Prepare(std::string("SELECT ") + kColumns + " FROM audit_log" + where +
                                  " ORDER BY id DESC LIMIT :limit OFFSET :offset");
        BindFilter(q, filter);
        q.Bind(":limit", filter.Limit);
        q.Bind(":offset", filter.Offset);
        while (q.Step()) entries.push_back(EntryOf(q));
      },
      error);
}

long long TAuditLog::DropBefore(const std::string& day, std::string& error) {
  long long dropped = 0;
  FStorage.Run(
      [&](TStoreSession& s) {
        TStoreSession::TTransaction transaction(s);
        s.Prepare("DELETE FROM audit_log WHERE at < :day").Bind(":day", day).Execute();
        // Must be read before the next DELETE, which would replace the count with the number of
        // links removed.
        dropped = s.Changes();
        // Removes the links below the smallest id still in the log: if entry 41 is the first one
        // left, the links of 1 to 40 go. With an empty log min(id) is null, and the largest 64-bit
        // integer takes its place so that the links are cleared too.
        s.Execute("DELETE FROM audit_students WHERE entry_id < (SELECT coalesce(min(id), "
                  "9223372036854775807) FROM audit_log)");
        transaction.Commit();
      },
      error);
  return dropped;
}

// Students is the one field left out of the JSON.
Json AuditEntryJson(const TAuditEntry& e) {
  return {{"at", e.At},         {"role", e.Role},       {"account", e.Account},
          {"name", e.Name},     {"address", e.Address}, {"method", e.Method},
          {"route", e.Route},   {"status", e.Status},   {"kind", e.Kind},
          {"records", e.Records}, {"summary", e.Summary}, {"before_after", e.BeforeAfter}};
}

}  // namespace varenda::store
