/*
 * Keeps summons in parent_summons and builds the answers that dashboards poll for. Each write goes
 * through RunWrite, opens a transaction, takes the next number of the summons counter and commits
 * it together with the row; an unknown id returns 404 before the commit. The polls compare the
 * last number a client saw with arrival_event and ack_event, and fall back to ids and times when
 * the client sends none. TeacherCondition writes the SQL for the teacher filter and BindTeacher
 * supplies its values, so the two must branch alike.
 */
#include "office/summons_store.h"

#include <algorithm>
#include <functional>

#include "common/clock.h"
#include "common/text.h"
#include "store/data_storage.h"

namespace varenda::office {
namespace {

using store::TStatement;
using store::TStoreSession;

// Read by position: the order must stay that of kRecordMembers, and a column added to one list
// needs its name at the same place in the other. COALESCE gives rows without a value the default,
// such as 'parent' for summon_type.
constexpr const char* kRecordColumns =
    "id, student_id, student_name, class_name, parent_name, teacher_id, teacher_name, "
    "subject_name, appointment_date, appointment_time, issue_date, reason, status, arrival_time, "
    "completed_at, notified_teacher, created_by, notes, COALESCE(summon_type, 'parent'), "
    "COALESCE(office_name, ''), COALESCE(urgency, 'normal'), COALESCE(teacher_ack, 0), "
    "COALESCE(teacher_ack_at, ''), created_at, updated_at";
// Members of a record, in the order of kRecordColumns; the numbers are JSON numbers.
constexpr const char* kRecordMembers[] = {
    "id",           "student_id",       "student_name", "class_name",     "parent_name",
    "teacher_id",   "teacher_name",     "subject_name", "appointment_date", "appointment_time",
    "issue_date",   "reason",           "status",       "arrival_time",   "completed_at",
    "notified_teacher", "created_by",   "notes",        "summon_type",    "office_name",
    "urgency",      "teacher_ack",      "teacher_ack_at", "created_at",   "updated_at"};
// Shared by both member lists. A member not named here is read and answered as text, so a new
// numeric column has to be added.
constexpr const char* kNumberMembers[] = {"id", "teacher_id", "notified_teacher", "teacher_ack"};

// Paired by position with kNotificationMembers, in its own order: arrival_time stands before
// reason here, but after status in the record list.
constexpr const char* kNotificationColumns =
    "id, student_id, student_name, class_name, parent_name, teacher_id, teacher_name, "
    "subject_name, appointment_date, appointment_time, arrival_time, reason, status, notes, "
    "COALESCE(summon_type, 'parent'), COALESCE(office_name, ''), COALESCE(urgency, 'normal'), "
    "COALESCE(teacher_ack, 0), COALESCE(teacher_ack_at, '')";
constexpr const char* kNotificationMembers[] = {
    "id",          "student_id",       "student_name",     "class_name", "parent_name",
    "teacher_id",  "teacher_name",     "subject_name",     "appointment_date", "appointment_time",
    "arrival_time", "reason",          "status",           "notes",      "summon_type",
    "office_name", "urgency",          "teacher_ack",      "teacher_ack_at"};

// The values that mean no filter. TeacherCondition and BindTeacher both ask this, so that a
// condition and its parameter are left out together.
bool EveryTeacherName(const std::string& teacher) {
  return teacher.empty() || teacher == "all" || teacher == "الكل";
}

// Equal names match, and so does either name inside the other when the contained one has at least
// 3 characters. Asked for "abcd", a stored "bcd" matches, since INSTR gives 2; a stored "cd" does
// not, being too short.
constexpr const char* kTeacherMatch =
    " AND (teacher_name = :tname OR (LENGTH(teacher_name) >= 3 AND INSTR(:tname, teacher_name) > "
    "0) OR (LENGTH(:tname) >= 3 AND INSTR(teacher_name, :tname) > 0))";

// The owner's summons, by id; by the whole name only where no id was recorded.
constexpr const char* kOwnerMatch =
    " AND (teacher_id = :tid OR (COALESCE(teacher_id, 0) = 0 AND teacher_name = :tname))";

// The filter by teacher of a list or poll: the owner's summons, else the teacher's by name.
std::string TeacherCondition(const TSummonsOwner& owner, const std::string& teacher) {
  // The owner goes first, so a name in the filter can never widen a teacher's list beyond their
  // own summons.
  if (owner.TeacherId > 0) return kOwnerMatch;
  return EveryTeacherName(teacher) ? std::string() : kTeacherMatch;
}

void BindTeacher(TStatement& q, const TSummonsOwner& owner, const std::string& teacher) {
  // Same tests in the same order as TeacherCondition: the owner's SQL holds :tid and :tname, the
  // name filter only :tname, and without a filter there is neither.
  if (owner.TeacherId > 0) {
    q.Bind(":tid", owner.TeacherId);
    q.Bind(":tname", owner.Name);
  } else if (!EveryTeacherName(teacher)) {
    q.Bind(":tname", teacher);
  }
}

bool IsNumberMember(std::string_view member) {
  for (const char* number : kNumberMembers)
    if (member == number) return true;
  return false;
}

// N comes from the member array, so the loop reads exactly as many columns as there are names; the
// query must select at least that many, in the same order.
template <size_t N>
Json ReadObject(const TStatement& row, const char* const (&members)[N]) {
  Json object = Json::object();
  for (size_t i = 0; i < N; ++i) {
    const int column = static_cast<int>(i);
    if (IsNumberMember(members[i]))
      object[members[i]] = row.Integer(column);
    else
      object[members[i]] = row.Text(column);
  }
  return object;
}


// The number of the latest event; 0 before the first.
long long LastEvent(TStoreSession& s) {
  TStatement& q = s.Prepare("SELECT value FROM store_events WHERE name = 'summons'");
  // The row is created by the first NextEvent, so a store without any write yet has no row and
  // answers 0.
  return q.Step() ? q.Integer(0) : 0;
}

// The next number of the summons' event counter. Runs inside the operation's transaction.
long long NextEvent(TStoreSession& s) {
  // One statement covers both cases: it inserts 1 when the counter has no row and otherwise adds
  // 1, so 41 becomes 42. The number is then read back in the same session.
  s.Prepare(
       "INSERT INTO store_events (name, value) VALUES ('summons', 1) ON CONFLICT(name) DO UPDATE "
       "SET value = value + 1")
      .Execute();
  return LastEvent(s);
}

// The first 16 characters are yyyy-mm-dd hh:mm. Arrival and completion times are kept to the
// minute; acknowledgements use Seconds, because polls compare them by time.
std::string Minutes(const TClock& clock) { return FormatDateTime(clock.Now()).substr(0, 16); }
std::string Seconds(const TClock& clock) { return FormatDateTime(clock.Now()); }

TOfficeOutcome NotFound() { return TOfficeOutcome::Fail(404, "الاستدعاء غير موجود"); }

// Runs a write on the store: its failure is a 500 with the store's message.
TOfficeOutcome RunWrite(store::TDataStorage& storage, const std::function<TOfficeOutcome(TStoreSession&)>& write) {
  TOfficeOutcome outcome;
  std::string error;
  // A 404 returned by the write is no failure of Run, so it passes through unchanged; only when
  // Run itself reports false is the outcome replaced by a 500.
  if (!storage.Run([&](TStoreSession& s) { outcome = write(s); }, error))
    return TOfficeOutcome::Fail(500, error);
  return outcome;
}

}  // namespace

// Compares exactly, so callers must lower-case first: "Pending" is refused as it stands.
bool IsSummonsStatus(const std::string& status) {
  for (const char* known : {"pending", "arrived", "completed", "done", "absent"})
    if (status == known) return true;
  return false;
}

std::optional<Json> TSummonsStore::List(const TSummonsFilter& filter, std::string& error) {
  // The constant condition lets each optional filter be added with a leading AND, whichever of
  // them are present.
  std::string sql = std::string("SELECT ") + kRecordColumns + " FROM parent_summons WHERE 1=1";
  const bool byStatus = !filter.Status.empty() && filter.Status != "all" && filter.Status != "الكل";
  if (byStatus) sql += " AND LOWER(status) = :st";
  sql += TeacherCondition(filter.Owner, filter.Teacher);
  if (!filter.Date.empty()) sql += " AND appointment_date = :adate";
  // Arrived summons come first, then pending ones, then the rest. Within each group the latest
  // appointment leads, and the id settles equal dates and times.
  sql +=
      " ORDER BY CASE LOWER(status) WHEN 'arrived' THEN 0 WHEN 'pending' THEN 1 ELSE 2 END, "
      "appointment_date DESC, appointment_time DESC, id DESC";
  Json list = Json::array();
  const bool ok = FStorage.Run(
      [&](TStoreSession& s) {
        // Each optional parameter is bound under the same test that added its condition above; a
        // new filter needs both parts.
        TStatement& q = s.Prepare(sql);
        if (byStatus) q.Bind(":st", filter.Status);
        BindTeacher(q, filter.Owner, filter.Teacher);
        if (!filter.Date.empty()) q.Bind(":adate", filter.Date);
        while (q.Step()) list.push_back(ReadObject(q, kRecordMembers));
      },
      error);
  if (!ok) return std::nullopt;
  return list;
}

TOfficeOutcome TSummonsStore::Save(long long id, const Json& v) {
  const auto text = [&](const char* member) { return v.value(member, std::string()); };
  // The parameters that the update and the insert share. Status, created_by and arrival_time are
  // not among them, since only the insert writes those.
  const auto bindCommon = [&](TStatement& q) {
    q.Bind(":sid", text("student_id"))
        .Bind(":sname", text("student_name"))
        .Bind(":cls", text("class_name"))
        .Bind(":pname", text("parent_name"))
        .Bind(":tid", v.value("teacher_id", 0LL))
        .Bind(":tname", text("teacher_name"))
        .Bind(":sub", text("subject_name"))
        .Bind(":adate", text("appointment_date"))
        .Bind(":atime", text("appointment_time"))
        .Bind(":idate", text("issue_date"))
        .Bind(":rsn", text("reason"))
        .Bind(":n", text("notes"))
        .Bind(":stype", text("summon_type"))
        .Bind(":oname", text("office_name"))
        .Bind(":urg", text("urgency"));
  };
  return RunWrite(FStorage, [&](TStoreSession& s) {
    TStoreSession::TTransaction transaction(s);
    const long long event = NextEvent(s);
    // An update leaves status, created_by and arrival_time as stored; status changes go through
    // MarkArrival and UpdateStatus, which also keep the arrival number right.
    if (id > 0) {
      TStatement& q = s.Prepare(
          "UPDATE parent_summons SET student_id = :sid, student_name = :sname, class_name = :cls, "
          "parent_name = :pname, teacher_id = :tid, teacher_name = :tname, subject_name = :sub, "
          "appointment_date = :adate, appointment_time = :atime, issue_date = :idate, reason = "
          ":rsn, notes = :n, summon_type = :stype, office_name = :oname, urgency = :urg, event_no = "
          ":ev, updated_at = CURRENT_TIMESTAMP WHERE id = :id");
      bindCommon(q);
      q.Bind(":ev", event).Bind(":id", id).Execute();
      // No row changed means the id is unknown. Returning before Commit keeps the number taken
      // above from being committed without a change.
      if (s.Changes() == 0) return NotFound();
      transaction.Commit();
      return TOfficeOutcome{200, "", id};
    }
    // A new record that is already arrived gets its event number as arrival_event too, so polls
    // see it at once. With event 41, an arrived record stores 41 and 41, a pending one 41 and 0,
    // and 0 is never above a cursor of 0 or more.
    const bool arrived = text("status") == "arrived";
    TStatement& q = s.Prepare(
        "INSERT INTO parent_summons (student_id, student_name, class_name, parent_name, "
        "teacher_id, teacher_name, subject_name, appointment_date, appointment_time, issue_date, "
        "reason, status, created_by, notes, summon_type, office_name, urgency, arrival_time, "
        "event_no, arrival_event) VALUES (:sid, :sname, :cls, :pname, :tid, :tname, :sub, :adate, "
        ":atime, :idate, :rsn, :st, :cby, :n, :stype, :oname, :urg, :atime_arr, :ev, :arr_ev)");
    bindCommon(q);
    q.Bind(":st", text("status"))
        .Bind(":cby", text("created_by"))
        .Bind(":atime_arr", text("arrival_time"))
        .Bind(":ev", event)
        .Bind(":arr_ev", arrived ? event : 0)
        .Execute();
    // Read in the same session, right after the insert and before anything else could add a row.
    const long long newId = s.LastInsertRowId();
    transaction.Commit();
    return TOfficeOutcome{200, "", newId};
  });
}

// Sets status, time and arrival_event in one statement, so no poll finds an arrival without its
// number. Marking the same summons again gives it a newer number, and event polls report it as new
// once more.
TOfficeOutcome TSummonsStore::MarkArrival(long long id) {
  const std::string now = Minutes(FClock);
  return RunWrite(FStorage, [&](TStoreSession& s) {
    TStoreSession::TTransaction transaction(s);
    const long long event = NextEvent(s);
    s.Prepare(
         "UPDATE parent_summons SET status = 'arrived', arrival_time = :arrtime, notified_teacher "
         "= 1, event_no = :ev, arrival_event = :ev, updated_at = CURRENT_TIMESTAMP WHERE id = :id")
        .Bind(":arrtime", now)
        .Bind(":ev", event)
        .Bind(":id", id)
        .Execute();
    if (s.Changes() == 0) return NotFound();
    transaction.Commit();
    return TOfficeOutcome{200, "", id};
  });
}

TOfficeOutcome TSummonsStore::UpdateStatus(long long id, const std::string& status,
                                           const std::string& notes) {
  // Empty for the other statuses, which the SQL takes as "keep the stored completed_at"; empty
  // notes are treated the same way.
  const std::string completedAt = status == "completed" || status == "done" ? Minutes(FClock) : "";
  return RunWrite(FStorage, [&](TStoreSession& s) {
    TStoreSession::TTransaction transaction(s);
    // Always becomes event_no, but arrival_event only when the new status is 'arrived'; completing
    // a summons therefore does not announce its arrival again.
    const long long event = NextEvent(s);
    s.Prepare(
         "UPDATE parent_summons SET status = :st, completed_at = CASE WHEN :comp <> '' THEN :comp "
         "ELSE completed_at END, notes = CASE WHEN :n <> '' THEN :n ELSE notes END, event_no = "
         ":ev, arrival_event = CASE WHEN :st = 'arrived' THEN :ev ELSE arrival_event END, "
         "updated_at = CURRENT_TIMESTAMP WHERE id = :id")
        .Bind(":st", status)
        .Bind(":comp", completedAt)
        .Bind(":n", notes)
        .Bind(":ev", event)
        .Bind(":id", id)
        .Execute();
    if (s.Changes() == 0) return NotFound();
    transaction.Commit();
    return TOfficeOutcome{200, "", id};
  });
}

// The number also goes to ack_event, a column of its own: a later edit raises event_no but not
// ack_event, so it does not report the acknowledgement a second time.
TOfficeOutcome TSummonsStore::Acknowledge(long long id) {
  const std::string now = Seconds(FClock);
  return RunWrite(FStorage, [&](TStoreSession& s) {
    TStoreSession::TTransaction transaction(s);
    const long long event = NextEvent(s);
    s.Prepare(
         "UPDATE parent_summons SET teacher_ack = 1, teacher_ack_at = :ack_at, event_no = :ev, "
         "ack_event = :ev, updated_at = CURRENT_TIMESTAMP WHERE id = :id")
        .Bind(":ack_at", now)
        .Bind(":ev", event)
        .Bind(":id", id)
        .Execute();
    if (s.Changes() == 0) return NotFound();
    transaction.Commit();
    return TOfficeOutcome{200, "", id};
  });
}

TOfficeOutcome TSummonsStore::Delete(long long id) {
  return RunWrite(FStorage, [&](TStoreSession& s) {
    TStoreSession::TTransaction transaction(s);
    s.Prepare("DELETE FROM parent_summons WHERE id = :id").Bind(":id", id).Execute();
    // Tested before NextEvent, because Changes() tells of the latest statement and the counter's
    // own upsert would count as a change.
    if (s.Changes() == 0) return NotFound();
    // The other dashboards learn of it from the event number, as of every other change.
    NextEvent(s);
    transaction.Commit();
    return TOfficeOutcome{200, "", id};
  });
}

std::optional<bool> TSummonsStore::IsOwnedBy(long long id, const TSummonsOwner& owner,
                                             std::string& error) {
  std::optional<bool> owned;
  // The result of Run is not needed: a failure leaves owned empty and sets error, while an unknown
  // id leaves owned empty without an error. MayTouch tells the two apart by that.
  FStorage.Run(
      [&](TStoreSession& s) {
        TStatement& q = s.Prepare(
            "SELECT COALESCE(teacher_id, 0), COALESCE(teacher_name, '') FROM parent_summons WHERE "
            "id = :id");
        q.Bind(":id", id);
        if (!q.Step()) return;
        const long long teacherId = q.Integer(0);
        // The same rule as kOwnerMatch: a recorded id decides alone, even when the names are
        // equal, and the name counts only for a row without an id. An empty owner name owns
        // nothing.
        owned = teacherId > 0 ? teacherId == owner.TeacherId
                              : !owner.Name.empty() && q.Text(1) == owner.Name;
      },
      error);
  return owned;
}

std::optional<Json> TSummonsStore::Count(const TSummonsPoll& poll, std::string& error) {
  const bool byEvent = poll.LastEvent.has_value();
  std::string newArrivals;
  // Event numbers also catch an old summons that arrives late: when row 5 arrives after row 9 has
  // been seen, the id test misses it, but its new arrival_event is above the cursor. Without
  // either cursor the count is a fixed 0.
  if (byEvent)
    newArrivals = "SUM(LOWER(status) = 'arrived' AND arrival_event > :ev)";
  else if (poll.LastArrivalId > 0)
    newArrivals = "SUM(LOWER(status) = 'arrived' AND id > :lid)";
  else
    newArrivals = "0";
  // In SQLite a comparison is 1 or 0, so each SUM counts the rows that meet it.
  const std::string countSql =
      "SELECT COUNT(*), SUM(LOWER(status) = 'pending'), SUM(LOWER(status) = 'arrived'), "
      "SUM(LOWER(status) = 'completed'), SUM(LOWER(status) = 'absent'), " +
      newArrivals + " FROM parent_summons WHERE 1=1" + TeacherCondition(poll.Owner, poll.Teacher);
  // Stays empty when the poll brings neither an event number nor an acknowledgement time; new_acks
  // is then an empty array.
  std::string acksSql;
  if (byEvent) {
    acksSql =
        "SELECT id, teacher_name, teacher_ack_at, summon_type, office_name, student_name, "
        "class_name FROM parent_summons WHERE teacher_ack = 1 AND ack_event > :ev ORDER BY "
        "ack_event ASC";
  } else if (!poll.LastAckTime.empty()) {
    acksSql =
        "SELECT id, teacher_name, teacher_ack_at, summon_type, office_name, student_name, "
        "class_name FROM parent_summons WHERE teacher_ack = 1 AND teacher_ack_at > :last_ack "
        "ORDER BY teacher_ack_at ASC";
  }

  Json answer = Json::object();
  const bool ok = FStorage.Run(
      [&](TStoreSession& s) {
        TStatement& counts = s.Prepare(countSql);
        BindTeacher(counts, poll.Owner, poll.Teacher);
        // Only the parameter that the chosen new-arrivals expression contains is bound; the fixed
        // 0 takes none.
        if (byEvent) counts.Bind(":ev", *poll.LastEvent);
        if (!byEvent && poll.LastArrivalId > 0) counts.Bind(":lid", poll.LastArrivalId);
        // An aggregate without GROUP BY gives exactly one row, even for an empty table, so the
        // result of Step needs no test.
        counts.Step();
        answer["total"] = counts.Integer(0);
        answer["pending"] = counts.Integer(1);
        answer["arrived"] = counts.Integer(2);
        answer["completed"] = counts.Integer(3);
        answer["absent"] = counts.Integer(4);
        answer["new_arrivals"] = counts.Integer(5);
        // Taken over the whole table, without the teacher filter, so it can be higher than any id
        // the caller can list.
        TStatement& highest = s.Prepare("SELECT COALESCE(MAX(id), 0) FROM parent_summons");
        highest.Step();
        answer["max_id"] = highest.Integer(0);
        answer["server_time"] = Seconds(FClock);
        Json acks = Json::array();
        if (!acksSql.empty()) {
          TStatement& q = s.Prepare(acksSql);
          if (byEvent)
            q.Bind(":ev", *poll.LastEvent);
          else
            q.Bind(":last_ack", poll.LastAckTime);
          while (q.Step()) {
            Json ack = Json::object();
            ack["id"] = q.Integer(0);
            ack["teacher_name"] = q.Text(1);
            ack["teacher_ack_at"] = q.Text(2);
            ack["summon_type"] = q.Text(3);
            ack["office_name"] = q.Text(4);
            ack["student_name"] = q.Text(5);
            ack["class_name"] = q.Text(6);
            acks.push_back(std::move(ack));
          }
        }
        answer["new_acks"] = std::move(acks);
        // Read in the same Run as the counts. Read in a later one, the number could already cover
        // a write these counts do not show, and the client's next poll would skip it.
        answer["last_event"] = LastEvent(s);
      },
      error);
  if (!ok) return std::nullopt;
  return answer;
}

std::optional<Json> TSummonsStore::Notifications(const TSummonsPoll& poll, std::string& error) {
  const bool byEvent = poll.LastEvent.has_value();
  // Newest first and at most 20 rows, so a client that was away for long gets the latest arrivals,
  // and new_arrivals_count never exceeds 20.
  const std::string sql =
      std::string("SELECT ") + kNotificationColumns +
      " FROM parent_summons WHERE LOWER(status) = 'arrived'" +
      TeacherCondition(poll.Owner, poll.Teacher) + " AND " +
      (byEvent ? "arrival_event > :last ORDER BY arrival_event DESC" : "id > :last ORDER BY id DESC") +
      " LIMIT 20";
  Json items = Json::array();
  long long lastEvent = 0;
  const bool ok = FStorage.Run(
      [&](TStoreSession& s) {
        TStatement& q = s.Prepare(sql);
        BindTeacher(q, poll.Owner, poll.Teacher);
        q.Bind(":last", byEvent ? *poll.LastEvent : poll.LastArrivalId);
        while (q.Step()) items.push_back(ReadObject(q, kNotificationMembers));
        lastEvent = LastEvent(s);
      },
      error);
  if (!ok) return std::nullopt;
  // Starts from the client's own cursor so that it never moves back: after 30, no items answer 30,
  // and items 31 and 34 answer 34.
  long long maxId = poll.LastArrivalId;
  for (const Json& item : items) maxId = std::max(maxId, item["id"].get<long long>());
  Json answer = Json::object();
  answer["new_arrivals_count"] = static_cast<long long>(items.size());
  answer["max_arrival_id"] = maxId;
  answer["items"] = std::move(items);
  answer["last_event"] = lastEvent;
  return answer;
}

}  // namespace varenda::office
