/*
 * Turns a finished request into an audit entry and stores it. EntryOf first asks KindOf whether
 * the request counts; an empty kind ends the work there. Otherwise it fills in the caller, address
 * and route, and parses a small POST body once for the records, students and summary. Observe adds
 * the handler's edit note to successful writes, records the entry, then lets the first recorded
 * request of a day start the retention pass. Only that pass's day is shared between threads here,
 * under a mutex.
 */
#include "audit/audit_recorder.h"

#include <cstdio>
#include <set>

#include "audit/audit_change.h"
#include "auth/caller.h"
#include "common/clock.h"
#include "common/datetime.h"
#include "common/json.h"
#include "common/text.h"
#include "http/answers.h"
#include "http/http_types.h"
#include "http/request_context.h"

namespace varenda::audit {
namespace {

constexpr size_t kSummaryLength = 600;
constexpr size_t kTextLength = 80;
constexpr size_t kStudentsKept = 60;
// Bodies larger than this (imports of whole exports, files) are summarised by their size: read
// again for the log, they would cost more than the write they record.
constexpr size_t kReadBodyAtMost = 64 * 1024;

// Summarise asks this only for text values, which it then replaces by their size in bytes; other
// types under these names are shown as usual.
bool IsFileMember(const std::string& key) {
  const std::string lower = ToLowerAscii(key);
  return lower == "file_data" || lower == "data" || lower == "html" || lower == "content" ||
         lower.find("base64") != std::string::npos;
}

// The members that name records, in the order they say most.
constexpr const char* kRecordMembers[] = {"id",     "ideleve", "id_prof", "idprof",
                                          "classe", "date",    "la_date", "name",
                                          "username", "matricule", "target_id", "recipient_id"};

// The length counts bytes, not letters, and the "…" comes on top of it. With three two-byte
// letters and a length of 5, byte 5 is the second half of a letter, so the cut steps back to 4 and
// two whole letters stay.
std::string Shortened(std::string text, size_t length) {
  if (text.size() <= length) return text;
  size_t cut = length;
  // Never cut a UTF-8 letter in two.
  while (cut > 0 && (static_cast<unsigned char>(text[cut]) & 0xC0) == 0x80) --cut;
  return text.substr(0, cut) + "…";
}

// Arrays show only their count and objects only a placeholder, so a secret nested inside them is
// not printed from here.
std::string ValueText(const Json& value) {
  if (value.is_string()) return Shortened(value.get<std::string>(), kTextLength);
  if (value.is_array()) return "[" + std::to_string(value.size()) + "]";
  if (value.is_object()) return "{…}";
  return value.dump();
}

// Opens objects one level below the top: {"a":{"b":{"c":1}}} becomes a={b={…}}. The length is
// checked between members, so the text can run past the limit; SummaryOf makes the final cut.
void Summarise(const Json& value, std::string& out, int depth) {
  if (out.size() > kSummaryLength) return;
  if (!value.is_object()) {
    out += ValueText(value);
    return;
  }
  bool first = true;
  for (auto it = value.begin(); it != value.end() && out.size() <= kSummaryLength; ++it) {
    out += first ? "" : " ";
    first = false;
    out += it.key() + "=";
    if (IsSecretMember(it.key()))
      out += "changed";
    else if (IsFileMember(it.key()) && it.value().is_string())
      out += "(" + std::to_string(it.value().get<std::string>().size()) + " bytes)";
    else if (it.value().is_object() && depth < 1) {
      out += "{";
      Summarise(it.value(), out, depth + 1);
      out += "}";
    } else
      out += ValueText(it.value());
  }
}

// Needs a JSON object. Null and nested values are left out, since they name no record.
std::string RecordsOf(const Json& body) {
  std::string records;
  for (const char* member : kRecordMembers) {
    const auto it = body.find(member);
    if (it == body.end() || it->is_null() || it->is_object() || it->is_array()) continue;
    records += (records.empty() ? "" : " ") + std::string(member) + "=" + ValueText(*it);
  }
  return records;
}

// The students a request names: its own ideleve, and those of an array of records (a sheet).
std::string StudentsOf(const Json& body) {
  std::set<long long> ids;
  // The number is accepted as a JSON integer or as numeric text, and the set drops duplicates when
  // a sheet repeats a student.
  auto add = [&](const Json& object) {
    const auto it = object.find("ideleve");
    if (it == object.end()) return;
    if (it->is_number_integer()) ids.insert(it->get<long long>());
    if (it->is_string()) {
      if (const auto n = ParseInteger(it->get<std::string>())) ids.insert(*n);
    }
  };
  add(body);
  for (const auto& member : body.items()) {
    if (!member.value().is_array()) continue;
    for (const Json& item : member.value()) {
      if (item.is_object()) add(item);
      if (ids.size() >= kStudentsKept) break;
    }
  }
  // Each number has a space on both sides, as in " 7 12 ", so that a search for " 7 " cannot match
  // 17. Observe relies on this form.
  std::string text = ids.empty() ? "" : " ";
  for (long long id : ids) text += std::to_string(id) + " ";
  return text;
}

std::string KindOf(const http::TRequest& request, const std::string& method, int status) {
  const bool login = request.Path == "/api/login";
  // The order decides. Throttling comes first, so a throttled sign-in is not counted as a failed
  // one; sign-ins come before the 401 rule, which would otherwise drop failed ones; 403 comes
  // before the method test, so refused reads are kept too.
  if (status == 429) return "throttled";
  if (login) return status < 400 ? "login" : "login_failed";
  // A write sent with no sign-in names nobody and changed nothing; kept, it would let anyone
  // on the internet fill the log (a wrong token is throttled, and that is recorded).
  if (status == 401) return "";
  if (status == 403) return "refused";
  if (method != "POST") return "";
  if (request.Path == "/api/logout") return "";
  return status < 400 ? "write" : "failed";
}

std::string AddressOf(const http::TRequest& request) {
  // The forwarded address wins over the connection's own, and the "(tunnel)" mark shows which of
  // the two was logged.
  const std::string tunnelClient = Trim(request.Header("CF-Connecting-IP"));
  if (tunnelClient.empty()) return request.RemoteAddress;
  return Shortened(tunnelClient, 64) + " (tunnel)";
}

// Who a sign-in opened the door to, read from its answer: the role and the name, never the
// token beside them.
void NameTheSignedIn(const http::TResponse& response, store::TAuditEntry& entry) {
  const std::optional<Json> answer = ParseJson(response.Body);
  if (!answer || !answer->is_object()) return;
  entry.Role = http::GetJsonString(&*answer, "role");
  const std::string username = http::GetJsonString(&*answer, "username");
  const std::string name = http::GetJsonString(&*answer, "name");
  // An answer without a username is filed under its role, so the account is blank only if both
  // are.
  entry.Account = username.empty() ? entry.Role : username;
  entry.Name = Shortened(name, kTextLength);
}

std::string SummaryOf(const std::string& body, const std::optional<Json>& parsed) {
  if (body.empty()) return "";
  // No parsed value means the body was too large to read or was not JSON; either way only its size
  // is logged.
  if (!parsed) return "(" + std::to_string(body.size()) + " bytes)";
  std::string out;
  Summarise(*parsed, out, 0);
  return Shortened(out, kSummaryLength);
}

}  // namespace

std::string RedactedSummary(const std::string& body) {
  if (body.empty()) return "";
  const std::optional<Json> parsed =
      body.size() <= kReadBodyAtMost ? ParseJson(body) : std::nullopt;
  return SummaryOf(body, parsed);
}

store::TAuditEntry EntryOf(const http::TRequest& request, const auth::TCaller& caller,
                           const http::TResponse& response, const std::string& at) {
  store::TAuditEntry entry;
  const std::string method = ToUpperAscii(request.Method);
  entry.Kind = KindOf(request, method, response.Status);
  // Callers test Kind alone; the other fields are still unset here.
  if (entry.Kind.empty()) return entry;
  entry.At = at;
  entry.Role = caller.RoleStr();
  entry.Account = caller.UserId;
  entry.Name = caller.UserName;
  entry.Address = AddressOf(request);
  entry.Method = method;
  entry.Route = Shortened(request.Path, 200);
  entry.Status = response.Status;
  // Larger bodies are not parsed, so their entries have no records or students and their summary
  // is a size.
  const bool read = method == "POST" && request.Body.size() <= kReadBodyAtMost;
  const std::optional<Json> body = read ? ParseJson(request.Body) : std::nullopt;
  if (body && body->is_object()) {
    entry.Records = Shortened(RecordsOf(*body), 300);
    entry.Students = StudentsOf(*body);
    // A failed sign-in names who was tried, never what was typed.
    if (entry.Kind == "login_failed" || entry.Kind == "login")
      entry.Name = entry.Name.empty() ? Shortened(http::GetJsonString(&*body, "username"), kTextLength)
                                      : entry.Name;
  }
  entry.Summary = method == "POST" ? SummaryOf(request.Body, body) : "";
  // Comes last so that the identity in the answer replaces the caller's and the typed username. If
  // the answer is not a JSON object, those earlier values stay.
  if (entry.Kind == "login") NameTheSignedIn(response, entry);
  return entry;
}

TAuditRecorder::TAuditRecorder(store::TAuditLog& log, const TClock& clock,
                               std::function<int()> keepDays)
    : FLog(log), FClock(clock), FKeepDays(std::move(keepDays)) {}

void TAuditRecorder::Observe(const http::TRequest& request, const auth::TCaller& caller,
                             const http::TResponse& response, const http::TEditNote& edit) {
  const TDateTime now = FClock.Now();
  store::TAuditEntry entry = EntryOf(request, caller, response, FormatDateTime(now));
  if (entry.Kind.empty()) return;
  // The edit note is kept only for a write that succeeded; a failed one must not be logged as a
  // change.
  if (entry.Kind == "write") {
    entry.BeforeAfter = edit.Change;
    // A request that named only the record (a justification, a delete) is found by its student.
    const std::string student = " " + std::to_string(edit.Student) + " ";
    // Adds the student only if not yet listed. substr(1) drops the leading space, since the list
    // already ends in one: " 7 12 " with student 15 becomes " 7 12 15 ".
    if (edit.Student > 0 && entry.Students.find(student) == std::string::npos)
      entry.Students = entry.Students.empty() ? student : entry.Students + student.substr(1);
  }
  std::string error;
  // A failed save is only reported on stderr; Observe returns nothing, so the request's outcome
  // does not depend on the log.
  if (!FLog.Record(entry, error))
    std::fprintf(stderr, "audit: the entry of %s %s was not kept: %s\n", entry.Method.c_str(),
                 entry.Route.c_str(), error.c_str());
  DropOldOncePerDay(now);
}

void TAuditRecorder::DropOldOncePerDay(TDateTime now) {
  const std::string today = FormatDate(now);
  {
    // The lock covers only the day check, so other requests do not wait for the deletion. The day
    // is marked before the pass runs, so one thread does it, and a pass that fails is not repeated
    // until the date changes or the program restarts.
    std::lock_guard lock(FRetentionLock);
    if (FLastRetentionDay == today) return;
    FLastRetentionDay = today;
  }
  const int days = FKeepDays ? FKeepDays() : 730;
  // Zero or a negative number of days keeps the log for good.
  if (days <= 0) return;
  std::string error;
  // The bound is a whole day: keeping 30 days on 31 March passes 1 March.
  FLog.DropBefore(FormatDate(TDateTime{now.DatePart().Value - days}), error);
}

}  // namespace varenda::audit
