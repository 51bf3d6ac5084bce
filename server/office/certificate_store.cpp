/*
 * Runs each operation on certificate requests as a callback inside a storage session. Writes pass
 * through RunWrite, where a failed session becomes a 500 and an id that matches no row a 404.
 * Reads return nothing on failure and leave the reason in error. Who may change a request and
 * which status is valid is decided by the callers beforehand; the methods here write what they are
 * given.
 */
#include "office/certificate_store.h"

#include <functional>
#include <iterator>

#include "common/clock.h"
#include "store/data_storage.h"

namespace varenda::office {
namespace {

using store::TStatement;
using store::TStoreSession;

// Entry i names column i of the SELECT in List. A column added to one must be added to the other
// at the same place, or values appear under wrong names.
constexpr const char* kMembers[] = {"id",         "student_id",     "student_name", "class_name",
                                    "birth_date", "request_date",   "requester",    "status",
                                    "completed_date", "completed_by", "notes",      "created_at",
                                    "updated_at"};

TOfficeOutcome NotFound() { return TOfficeOutcome::Fail(404, "الطلب غير موجود"); }

TOfficeOutcome RunWrite(store::TDataStorage& storage,
                        const std::function<TOfficeOutcome(TStoreSession&)>& write) {
  // Filled by the callback through the reference capture. If the session fails, whatever the
  // callback reported is dropped in favour of the 500.
  TOfficeOutcome outcome;
  std::string error;
  if (!storage.Run([&](TStoreSession& s) { outcome = write(s); }, error))
    return TOfficeOutcome::Fail(500, error);
  return outcome;
}

}  // namespace

// Compares exactly, so callers lowercase first: "Pending" is not accepted here.
bool IsCertificateStatus(const std::string& status) { return status == "pending" || status == "completed"; }

std::optional<Json> TCertificateStore::List(const std::string& status, std::string& error) {
  // Three spellings mean no filter. Any other value is compared with the lowercased column, so it
  // has to arrive in lower case; an unknown one gives an empty list, not an error.
  const bool byStatus = !status.empty() && status != "all" && status != "الكل";
  const std::string sql =
      std::string(
          "SELECT id, student_id, student_name, class_name, birth_date, request_date, requester, "
          "status, completed_date, completed_by, notes, created_at, updated_at FROM "
          "certificate_requests") +
      (byStatus ? " WHERE LOWER(status) = :st" : "") + " ORDER BY id DESC";
  Json list = Json::array();
  const bool ok = FStorage.Run(
      [&](TStoreSession& s) {
        TStatement& q = s.Prepare(sql);
        // The :st placeholder is in the query only when it filters.
        if (byStatus) q.Bind(":st", status);
        while (q.Step()) {
          Json record = Json::object();
          record["id"] = q.Integer(0);
          // Starts at 1 because the id was already read above as a number; the rest go out as
          // text.
          for (int i = 1; i < static_cast<int>(std::size(kMembers)); ++i) record[kMembers[i]] = q.Text(i);
          list.push_back(std::move(record));
        }
      },
      error);
  // Rows gathered before a failure are discarded, so the caller cannot mistake a partial list for
  // a full one.
  if (!ok) return std::nullopt;
  return list;
}

TOfficeOutcome TCertificateStore::Save(long long id, const Json& v) {
  // A missing member is stored as empty text. v must be an object whose members read here are
  // strings, since value() throws on another type.
  const auto text = [&](const char* member) { return v.value(member, std::string()); };
  return RunWrite(FStorage, [&](TStoreSession& s) {
    // An edit leaves request_date, requester, requester_id and status as stored, so correcting a
    // pupil's data changes neither the owner nor the progress of the request.
    if (id > 0) {
      s.Prepare(
           "UPDATE certificate_requests SET student_id = :sid, student_name = :sname, class_name = "
           ":cls, birth_date = :bdate, notes = :n, updated_at = CURRENT_TIMESTAMP WHERE id = :id")
          .Bind(":sid", text("student_id"))
          .Bind(":sname", text("student_name"))
          .Bind(":cls", text("class_name"))
          .Bind(":bdate", text("birth_date"))
          .Bind(":n", text("notes"))
          .Bind(":id", id)
          .Execute();
      // An UPDATE that matches no row is not an SQL error; only the count of changed rows reveals
      // an unknown id.
      if (s.Changes() == 0) return NotFound();
      return TOfficeOutcome{200, "", id};
    }
    s.Prepare(
         "INSERT INTO certificate_requests (student_id, student_name, class_name, birth_date, "
         "request_date, requester, status, notes, requester_id) VALUES (:sid, :sname, :cls, "
         ":bdate, :rdate, :req, :st, :n, :rid)")
        .Bind(":sid", text("student_id"))
        .Bind(":sname", text("student_name"))
        .Bind(":cls", text("class_name"))
        .Bind(":bdate", text("birth_date"))
        .Bind(":rdate", text("request_date"))
        .Bind(":req", text("requester"))
        .Bind(":st", text("status"))
        .Bind(":n", text("notes"))
        .Bind(":rid", text("requester_id"))
        .Execute();
    // Read in the same session as the insert, so it is the id of the row just added.
    return TOfficeOutcome{200, "", s.LastInsertRowId()};
  });
}

TOfficeOutcome TCertificateStore::UpdateStatus(long long id, const std::string& status,
                                               const std::string& completedBy,
                                               std::string completedDate) {
  // Only completion gets a default date. Setting a request back to "pending" without a date
  // overwrites the earlier completed_date with empty text.
  if (status == "completed" && completedDate.empty())
    completedDate = FormatDateTime(FClock.Now()).substr(0, 16);
  return RunWrite(FStorage, [&](TStoreSession& s) {
    s.Prepare(
         "UPDATE certificate_requests SET status = :st, completed_date = :cdate, completed_by = "
         ":cby, updated_at = CURRENT_TIMESTAMP WHERE id = :id")
        .Bind(":st", status)
        .Bind(":cdate", completedDate)
        .Bind(":cby", completedBy)
        .Bind(":id", id)
        .Execute();
    if (s.Changes() == 0) return NotFound();
    return TOfficeOutcome{200, "", id};
  });
}

TOfficeOutcome TCertificateStore::Delete(long long id) {
  return RunWrite(FStorage, [&](TStoreSession& s) {
    s.Prepare("DELETE FROM certificate_requests WHERE id = :id").Bind(":id", id).Execute();
    // Deleting the same request twice therefore answers 404 the second time.
    if (s.Changes() == 0) return NotFound();
    return TOfficeOutcome{200, "", id};
  });
}

std::optional<std::string> TCertificateStore::RequesterOf(long long id, std::string& error) {
  std::optional<std::string> requester;
  FStorage.Run(
      [&](TStoreSession& s) {
        // COALESCE turns a null requester into empty text, so a row without an owner still differs
        // from a missing row, which leaves the result unset.
        TStatement& q = s.Prepare(
            "SELECT COALESCE(requester_id, '') FROM certificate_requests WHERE id = :id");
        q.Bind(":id", id);
        if (q.Step()) requester = q.Text(0);
      },
      error);
  return requester;
}

std::optional<Json> TCertificateStore::Count(std::optional<long long> lastId, std::string& error) {
  Json answer = Json::object();
  const bool ok = FStorage.Run(
      [&](TStoreSession& s) {
        // Each comparison yields 1 or 0, so SUM counts the rows that satisfy it. With 5 pending, 6
        // completed and 8 pending, a last id of 5 gives 3 in total, 2 pending, 1 completed, 1 new
        // and 8 as the highest id. Without a last id, :polled is 0 and nothing counts as new.
        TStatement& q = s.Prepare(
            "SELECT COUNT(*), SUM(LOWER(status) = 'pending'), SUM(LOWER(status) = 'completed'), "
            "SUM(LOWER(status) = 'pending' AND :polled AND id > :lid), COALESCE(MAX(id), 0) FROM "
            "certificate_requests");
        q.Bind(":polled", lastId.has_value() ? 1LL : 0LL);
        q.Bind(":lid", lastId.value_or(0));
        // Aggregates without GROUP BY give exactly one row, even for an empty table, so a single
        // step is enough.
        q.Step();
        answer["total"] = q.Integer(0);
        answer["pending"] = q.Integer(1);
        answer["completed"] = q.Integer(2);
        answer["new_count"] = q.Integer(3);
        answer["max_id"] = q.Integer(4);
      },
      error);
  if (!ok) return std::nullopt;
  return answer;
}

}  // namespace varenda::office
