// Teacher absences: a day's list (not for teachers), recording or correcting one absence,
// deleting one, the months that have absences, and a month. Staged first, then written, as for
// students.

#include <optional>

#include "auth/caller.h"
#include "school/absences/absence_audit.h"
#include "audit/audit_change.h"
#include "common/clock.h"
#include "common/text.h"
#include "data/database.h"
#include "http/answers.h"
#include "http/route_table.h"
#include "school/absences/absence_routes.h"
#include "school/absences/absence_rules.h"
#include "school/absences/absence_writes.h"
#include "school/db/record_fields.h"
#include "school/db/school_catalog.h"
#include "school/db/school_database.h"
#include "store/absence_staging.h"

namespace varenda::school {
namespace {

using http::GetJsonInt;
using http::GetJsonString;
using http::GetQueryParam;
using http::SendError;
using http::SendJSON;
using http::TRequestContext;
using store::TStagedTeacher;

constexpr const char* kNotForTeachers = "غير مصرح للأساتذة بالاطلاع على غيابات الطاقم التربوي";
constexpr const char* kWeekendText =
    "لا يمكن تسجيل غيابات الأساتذة يومي الجمعة والسبت لعدم وجود دراسة في عطلة نهاية الأسبوع!";
constexpr const char* kNotTodayText =
    "تسجيل غيابات الأساتذة لأيام أخرى غير اليوم الحالي يتطلب صلاحية المشرف (Admin)!";
constexpr const char* kDuplicateText =
    "تم تسجيل غياب هذا الأستاذ مسبقاً في هذا التاريخ! لا يمكن تسجيل نفس الأستاذ مرتين في نفس اليوم.";

// Stands for the columns s1 to s11 of absancProf. RowSlots builds the column names from this
// count, while HandleMonth spells them out in its SELECT, so a change here must reach that text
// too.
constexpr int kSlotCount = 11;

// Reads a text under one of two names. The second name is tried when the first is missing or blank
// after trimming: a "date" of two spaces with a filled "dateabsance" yields the latter. With
// neither, the result is empty, which callers must handle.
std::string BodyText(const Json& body, const char* key, const char* otherKey = nullptr) {
  std::string text = Trim(GetJsonString(&body, key));
  if (text.empty() && otherKey != nullptr) text = Trim(GetJsonString(&body, otherKey));
  return text;
}

// Accepts a JSON boolean or its usual text forms. A missing or null member and any text outside
// the accepted three count as not justified, so "yes" gives false.
bool BodyJustified(const Json& body) {
  const auto it = body.find("justified");
  if (it == body.end() || it->is_null()) return false;
  if (it->is_boolean()) return it->get<bool>();
  const std::string text = Trim(JsonTextForm(*it));
  return SameText(text, "true") || text == "نعم" || text == "1";
}

// The eleven slots: from "slots" (an object s1..s11, or an array whose first eleven elements
// are taken), else from top-level s1..s11.
std::array<std::string, kSlotCount> BodySlots(const Json& body) {
  std::array<std::string, kSlotCount> slots;
  const auto list = body.find("slots");
  for (int i = 0; i < kSlotCount; ++i) {
    const std::string name = "s" + std::to_string(i + 1);
    const Json* value = nullptr;
    // The shape of "slots" decides the source for all eleven. An array shorter than eleven leaves
    // the rest empty and does not fall back to the top-level members; a "slots" that is neither
    // array nor object does fall back.
    if (list != body.end() && list->is_array()) {
      if (static_cast<size_t>(i) < list->size()) value = &(*list)[static_cast<size_t>(i)];
    } else if (list != body.end() && list->is_object()) {
      const auto member = list->find(name);
      if (member != list->end()) value = &*member;
    } else {
      const auto member = body.find(name);
      if (member != body.end()) value = &*member;
    }
    // Booleans, nulls and nested values leave the slot empty. A text of blanks is trimmed to
    // nothing, so FilledSlots does not count it as an hour.
    if (value != nullptr && (value->is_string() || value->is_number()))
      slots[static_cast<size_t>(i)] = Trim(JsonTextForm(*value));
  }
  return slots;
}

// The number of hours missed, one for each slot that is not empty. Reading and saving both derive
// the hours this way, so the slots decide the figure: texts in s1, s2 and s5 make 3.
int FilledSlots(const std::array<std::string, kSlotCount>& slots) {
  int count = 0;
  for (const std::string& slot : slots) count += slot.empty() ? 0 : 1;
  return count;
}

// The distinct classes in slot order, " - " between them; a text already in the joined text is
// not added again.
std::string ClassesOf(const std::array<std::string, kSlotCount>& slots) {
  std::string joined;
  for (const std::string& slot : slots) {
    // Slots of "3A", "3A", "", "4B" give "3A - 4B": the second is already there and the third is
    // skipped, so no stray separator appears.
    if (slot.empty() || Contains(joined, slot)) continue;
    joined += (joined.empty() ? "" : " - ") + slot;
  }
  return joined;
}

Json SlotsJson(const std::array<std::string, kSlotCount>& slots) {
  Json object = Json::object();
  for (int i = 0; i < kSlotCount; ++i) object["s" + std::to_string(i + 1)] = slots[static_cast<size_t>(i)];
  return object;
}

std::array<std::string, kSlotCount> RowSlots(data::TQuery& q) {
  std::array<std::string, kSlotCount> slots;
  for (int i = 0; i < kSlotCount; ++i) slots[static_cast<size_t>(i)] = FieldText(q, "s" + std::to_string(i + 1));
  return slots;
}

// The key is taken to be the table's first column, whatever its name, and "id" when the catalog
// gives none. Listing, editing, deleting and the audit reads all go through here, so they agree on
// which column identifies a row.
std::string KeyColumn(const TSchoolCatalog& catalog) {
  const std::string first = catalog.FirstColumn("absancProf");
  return first.empty() ? "id" : first;
}

// ---- the day list ----

Json DayObject(data::TQuery& q, const TSchoolCatalog& catalog) {
  // Read once from the current row; the slots, the hours and the classes below all come from this
  // copy, so they cannot disagree.
  const std::array<std::string, kSlotCount> slots = RowSlots(q);
  Json o = Json::object();
  o["id"] = FieldInt(q, KeyColumn(catalog));
  o["id_prof"] = FieldInt(q, "codprof");
  o["name"] = FieldString(q, "namprof");
  o["date"] = DayText(FieldDay(q, "dateabsance"));
  // The stored text goes out beside a boolean reading of the same column; ApplyStaged must set
  // both members too.
  o["justified"] = FieldString(q, "justifie");
  o["justified_bool"] = FieldBool(q, "justifie");
  o["subject"] = FieldString(q, "tmodule");
  o["cause"] = FieldString(q, "cause");
  o["slots"] = SlotsJson(slots);
  o["hours"] = FilledSlots(slots);
  o["classes"] = ClassesOf(slots);
  o["obs"] = FieldString(q, "obs");
  return o;
}

// Objects built from school rows carry "id_prof", while those filled by ApplyStaged carry both
// names. 0 means no number was found, which MatchOf never takes for a match.
long long TeacherIdOf(const Json& object) {
  for (const char* key : {"id_prof", "codprof"}) {
    const auto it = object.find(key);
    if (it != object.end() && it->is_number()) return it->get<long long>();
  }
  return 0;
}

// Finds the listed absence a staged record belongs to: the first object with the same teacher
// number or the same name. The pointer leads into the list, so it holds only until the list grows
// or shrinks.
Json* MatchOf(Json& list, const TStagedTeacher& staged) {
  const std::string name = Trim(staged.NamProf);
  for (Json& object : list) {
    // Without the test for a positive number, a record with no teacher number would match the
    // first object that has none either, since both read as 0.
    if (staged.CodProf > 0 && TeacherIdOf(object) == staged.CodProf) return &object;
    if (!name.empty() && SameText(Trim(object.value("name", std::string())), name)) return &object;
  }
  return nullptr;
}

// Lays a pending record over an object, which is either a school row or a new empty one. A school
// row keeps its own ids; a new object takes them from the record. The other members are
// overwritten, so the list shows what was last saved.
void ApplyStaged(Json& object, const TStagedTeacher& staged, const std::string& dateText) {
  std::string classes;
  for (const std::string& slot : staged.Slots) {
    // Here a class is repeated for each slot it fills, with commas between: "3A", "3A", "4B" give
    // "3A, 3A, 4B", where ClassesOf would give "3A - 4B".
    if (!slot.empty()) classes += (classes.empty() ? "" : ", ") + slot;
  }
  if (!object.contains("id")) object["id"] = staged.AccessId;
  if (!object.contains("codprof")) object["codprof"] = staged.CodProf;
  object["name"] = staged.NamProf;
  object["date"] = dateText;
  object["subject"] = staged.TModule;
  object["cause"] = staged.Cause;
  object["justifie"] = staged.Justifie;
  object["hours"] = staged.NombHeur;
  object["slots"] = SlotsJson(staged.Slots);
  object["classes"] = classes;
  object["staged"] = true;
  object["synced"] = staged.SyncStatus == 1;
  // The members the listed objects carry, so a pending change shows on them too.
  object["justified"] = staged.Justifie ? "True" : "False";
  object["justified_bool"] = staged.Justifie;
  if (!object.contains("id_prof")) object["id_prof"] = staged.CodProf;
  object["obs"] = staged.Obs;
}

// Pending records change the list; a written one only says that the row went through the
// server (the school database already shows it, with any later edit made in the office).
void Overlay(Json& list, const std::vector<TStagedTeacher>& staged, const std::string& dateText) {
  for (const TStagedTeacher& record : staged) {
    Json* match = MatchOf(list, record);
    const bool isDelete = SameText(record.ActionType, store::kActionDelete);
    // Status 0 is pending. A record with another status never adds, removes or rewrites an entry;
    // it marks an entry that is already listed, so a row since deleted in the school database does
    // not come back.
    if (record.SyncStatus != 0) {
      if (match != nullptr && !isDelete) {
        (*match)["staged"] = true;
        (*match)["synced"] = true;
      }
      continue;
    }
    if (isDelete) {
      // The position comes from pointer arithmetic, which works because a JSON array keeps its
      // elements side by side. A pending deletion with no matching row has nothing to hide.
      if (match != nullptr) list.erase(static_cast<size_t>(match - &list[0]));
      continue;
    }
    if (match == nullptr) {
      list.push_back(Json::object());
      // Taken after the push, as growing the list may move its elements.
      match = &list.back();
    }
    ApplyStaged(*match, record, dateText);
  }
}

void HandleDay(const TAbsenceServices& services, TRequestContext& ctx) {
  const std::string dateText = GetQueryParam(ctx.Request, "date");
  if (dateText.empty()) return SendError(ctx.Response, "Missing 'date' parameter", 400);
  const std::optional<TDateTime> day = ReadDateByPosition(dateText);
  if (!day) return SendError(ctx.Response, "Invalid date format. Use YYYY-MM-DD", 400);
  data::TQuery& q = *ctx.Query;
  const auto catalog = services.SchoolDb.Catalog(q);
  // A half-open range, from the start of the day up to but not including the next bound, so a row
  // stored with a time of day is still found. The key column cannot be a parameter and goes into
  // the text in brackets.
  q.SetSQL("SELECT * FROM absancProf WHERE dateabsance >= :d0 AND dateabsance < :d1 ORDER BY [" +
           KeyColumn(*catalog) + "]");
  const TDayBounds bounds = DayOf(*day);
  q.SetParamDate(":d0", bounds.From);
  q.SetParamDate(":d1", bounds.To);
  q.Open();
  Json list = Json::array();
  for (; !q.Eof(); q.Next()) list.push_back(DayObject(q, *catalog));
  q.Close();
  std::string storeError;
  const auto staged = services.Staging.TeachersForDate(dateText, &storeError);
  // The school rows alone could show an absence whose deletion is pending, so a failed staging
  // read ends the request.
  if (!storeError.empty()) return SendError(ctx.Response, "Database error: " + storeError, 500);
  Overlay(list, staged, dateText);
  SendJSON(ctx.Response, list);
}

// ---- recording and deleting ----

void HandleSave(const TAbsenceServices& services, TRequestContext& ctx) {
  if (!MayRecordAbsences(ctx.Caller)) return SendError(ctx.Response, kNoAbsenceRight, 403);
  const std::optional<Json> body = ParseJson(ctx.Request.Body);
  if (!body || !body->is_object()) return SendError(ctx.Response, "Invalid JSON body", 400);
  TStagedTeacher v;
  v.DateAbsance = BodyText(*body, "date", "dateabsance");
  const std::optional<TDateTime> day = ReadDateByPosition(v.DateAbsance);
  if (!day) return SendError(ctx.Response, "Invalid date format. Use YYYY-MM-DD", 400);
  const int weekday = day->DayOfWeek();
  // Friday and Saturday, as the refusal text says, so the week is counted from Sunday as 1. The
  // rule comes before the role check and binds admins too.
  if (weekday == 6 || weekday == 7) return SendError(ctx.Response, kWeekendText, 400);
  // For anyone but an admin the day must equal the server clock's today, so earlier and later days
  // are both refused.
  if (day->Value != services.Clock.Today().Value && !ctx.Caller.IsAdmin())
    return SendError(ctx.Response, kNotTodayText, 403);

  // 0, also the default, means a new absence; another value names the row to rewrite.
  const long long id = GetJsonInt(&*body, "id", 0);
  // A save naming a recorded absence rewrites it whatever day it is on: an edit, which follows
  // the delete rule.
  if (id != 0 && !ctx.Caller.IsAdmin()) return SendError(ctx.Response, kEditDirectorOnly, 403);
  v.AccessId = id;
  // The presence of "id_prof" decides, not its value: an "id_prof" of 0 is used as it is and
  // "codprof" is not consulted.
  v.CodProf = body->contains("id_prof") ? GetJsonInt(&*body, "id_prof", 0) : GetJsonInt(&*body, "codprof", 0);
  v.NamProf = BodyText(*body, "name", "namprof");
  v.TModule = BodyText(*body, "subject", "tmodule");
  v.Cause = BodyText(*body, "cause");
  v.Obs = BodyText(*body, "obs");
  v.Justifie = BodyJustified(*body);
  v.Slots = BodySlots(*body);
  // Counted from the slots; an hours figure in the body is not read.
  v.NombHeur = FilledSlots(v.Slots);
  data::TQuery& q = *ctx.Query;
  // A year or term sent by the caller wins, even when blank; otherwise both follow from the day of
  // the absence, not from today.
  v.SchoolYear = body->contains("annescolaire") ? BodyText(*body, "annescolaire") : ReadSchoolYear(q, *day);
  v.Semester = body->contains("semestaire") ? BodyText(*body, "semestaire") : TermOf(*day);

  // Held until the handler returns, so the duplicate check, the staging and the write form one
  // step for others that take this lock. Taken after the check, two equal saves could both find no
  // row.
  const auto writing = services.Writer.Lock();
  const auto catalog = services.SchoolDb.Catalog(q);
  // Runs before staging, so a refused duplicate leaves no pending record behind.
  if (FindTeacherRow(q, *catalog, v.CodProf, v.NamProf, *day, id) != 0)
    return SendError(ctx.Response, kDuplicateText, 400);
  // Must be read before the write, which replaces the old values the audit compares against.
  const Json before = id > 0 ? AbsenceRowOf(q, "absancProf", KeyColumn(*catalog), id) : Json::object();
  long long stagingId = 0;
  std::string stageError;
  // Staging comes first so that a failed write still leaves a pending record. Its own failure does
  // not stop the save: the direct write is tried all the same.
  const bool staged = services.Staging.SaveTeacher(v, false, stagingId, stageError);
  std::string writeError;
  try {
    const long long written = WriteTeacherAbsence(q, *catalog, v, *day, id);
    // Marks the record as written together with the id of its row, so it no longer counts as
    // pending. A staging id of 0 means there is nothing to mark.
    if (stagingId > 0) services.Staging.MarkSynced(store::TAbsenceKind::Teacher, stagingId, written);
    if (id > 0) audit::RecordEdit(ctx, before, AbsenceRowOf(q, "absancProf", KeyColumn(*catalog), id));
  } catch (const std::exception& error) {
    q.Close();
    writeError = error.what();
    // A missing table or column suggests the cached catalog no longer fits the database, so it is
    // dropped.
    if (IsMissingObjectError(writeError)) services.SchoolDb.ForgetCatalog();
    // An error is reported only when staging failed as well. With a staged copy the caller gets
    // success, as the day list shows it and a replay can write it later.
    if (!staged)
      return SendError(ctx.Response, "Save teacher absence error: " + stageError + " / " + writeError, 500);
  }
  http::SendSuccess(ctx.Response);
}

void HandleDelete(const TAbsenceServices& services, TRequestContext& ctx) {
  const std::optional<Json> body = ParseJson(ctx.Request.Body);
  if (!body || !body->is_object()) return SendError(ctx.Response, "Invalid JSON body", 400);
  const long long id = GetJsonInt(&*body, "id", 0);
  if (id <= 0) return SendError(ctx.Response, "Invalid or missing id", 400);
  const auto writing = services.Writer.Lock();
  long long stagingId = 0;
  std::string stageError;
  // Done before the row is touched, for the same reason as in HandleSave: if the deletion fails,
  // the staged record still holds the wish to delete.
  const bool staged =
      services.Staging.RetireByAccessId(store::TAbsenceKind::Teacher, id, stagingId, stageError);
  data::TQuery& q = *ctx.Query;
  try {
    // The row is gone after the next statement, so the audit copy is taken first.
    const Json before = AbsenceRowOf(q, "absancProf", KeyColumn(*services.SchoolDb.Catalog(q)), id);
    // The id alone names the row; teacher number, name and day are passed empty.
    DeleteTeacherAbsence(q, *services.SchoolDb.Catalog(q), id, 0, "", TDateTime{});
    audit::RecordEdit(ctx, before, Json::object());
    // Comes last, since the staged record is needed until the row is really deleted. If an earlier
    // step throws, it stays.
    if (stagingId > 0) services.Staging.DeleteRecord(store::TAbsenceKind::Teacher, stagingId);
  } catch (const std::exception& error) {
    q.Close();
    if (!staged)
      return SendError(ctx.Response,
                       "Delete teacher absence error: " + stageError + " / " + error.what(), 500);
  }
  http::SendSuccess(ctx.Response);
}

// ---- months ----

void HandleMonths(const TAbsenceServices&, TRequestContext& ctx) {
  data::TQuery& q = *ctx.Query;
  // One row per month that has absences, newest first: absences on two days of May and one of
  // March give May, then March.
  q.SetSQL(
      "SELECT DISTINCT Year(dateabsance) AS yr, Month(dateabsance) AS mn FROM absancProf WHERE "
      "dateabsance IS NOT NULL ORDER BY Year(dateabsance) DESC, Month(dateabsance) DESC");
  q.Open();
  Json months = Json::array();
  for (; !q.Eof(); q.Next()) {
    if (q.Fields(0).IsNull() || q.Fields(1).IsNull()) continue;
    months.push_back({{"year", q.Fields(0).AsInteger()}, {"month", q.Fields(1).AsInteger()}});
  }
  SendJSON(ctx.Response, months);
}

void HandleMonth(const TAbsenceServices& services, TRequestContext& ctx) {
  const std::string yearText = GetQueryParam(ctx.Request, "year");
  const std::string monthText = GetQueryParam(ctx.Request, "month");
  if (yearText.empty() || monthText.empty())
    return SendError(ctx.Response, "Missing year or month parameter", 400);
  // A year or month that is no number is the caller's mistake, not the server's.
  const std::optional<long long> year = ParseInteger(Trim(yearText));
  // The text is quoted back as it was sent, before trimming. A number out of range passes: month
  // 13 matches no row and gives an empty array.
  if (!year) return SendError(ctx.Response, "'" + yearText + "' is not a valid integer value", 400);
  const std::optional<long long> month = ParseInteger(Trim(monthText));
  if (!month) return SendError(ctx.Response, "'" + monthText + "' is not a valid integer value", 400);
  data::TQuery& q = *ctx.Query;
  const auto catalog = services.SchoolDb.Catalog(q);
  // The column is selected only where the table has it, since naming a missing column would fail
  // the whole query. The loop asks for "obs" either way.
  const bool withObs = catalog->HasColumn("absancProf", "obs");
  q.SetSQL(std::string("SELECT namprof, dateabsance, justifie, tmodule, s1, s2, s3, s4, s5, s6, s7, "
                       "s8, s9, s10, s11") +
           (withObs ? ", obs" : "") +
           " FROM absancProf WHERE Year(dateabsance) = :yr AND Month(dateabsance) = :mn ORDER BY "
           "dateabsance ASC");
  q.SetParam(":yr", *year);
  q.SetParam(":mn", *month);
  q.Open();
  Json rows = Json::array();
  for (; !q.Eof(); q.Next()) {
    const std::array<std::string, kSlotCount> slots = RowSlots(q);
    Json row = Json::object();
    row["name"] = FieldString(q, "namprof");
    row["date"] = DayText(FieldDay(q, "dateabsance"));
    row["justified"] = FieldString(q, "justifie");
    row["subject"] = FieldString(q, "tmodule");
    row["hours"] = FilledSlots(slots);
    row["classes"] = ClassesOf(slots);
    row["obs"] = FieldString(q, "obs");
    // The slots lie at the top level of the row here, while the day list nests them under "slots".
    for (int i = 0; i < kSlotCount; ++i) row["s" + std::to_string(i + 1)] = slots[static_cast<size_t>(i)];
    rows.push_back(std::move(row));
  }
  SendJSON(ctx.Response, rows);
}

}  // namespace

void AddTeacherAbsenceRoutes(http::TRouteTable& table, const TAbsenceServices& services) {
  using http::Bind;
  using http::TGate;
  using http::TGetKind;
  using http::TMethod;
  using auth::TAuthRole;
  // The staff's absences are not for teachers to read.
  const TGate staffOnly = TGate::Roles(
      {TAuthRole::arAdmin, TAuthRole::arUser, TAuthRole::arSupervisor, TAuthRole::arSecretariat},
      kNotForTeachers);
  // The day and the month name people, so both take the gate that keeps teachers out.
  table.Add({TMethod::Get, {"/api/absences/teachers"}, TGetKind::DbBranch, staffOnly, true,
             Bind(services, HandleDay)});
  table.Add({TMethod::Get, {"/api/absences/teachers/monthly"}, TGetKind::DbBranch, staffOnly, true,
             Bind(services, HandleMonth)});
  // Gives years and months but no names, and any logged-in caller may read it.
  table.Add({TMethod::Get, {"/api/absences/teachers/months"}, TGetKind::DbBranch, TGate::Auth(),
             true, Bind(services, HandleMonths)});
  // The GET forms read the body too; callers rely on them.
  table.Add({TMethod::GetAndPost, {"/api/absences/teachers/save"}, TGetKind::DbBranch,
             TGate::Auth(), true, Bind(services, HandleSave)});
  // HandleDelete checks no role itself; this gate is what keeps deleting to admins.
  table.Add({TMethod::GetAndPost, {"/api/absences/teachers/delete"}, TGetKind::DbBranch,
             TGate::Admin(), true, Bind(services, HandleDelete)});
}

}  // namespace varenda::school
