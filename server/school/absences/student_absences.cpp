// Student absences: a day's list (with the staged changes laid over it), a month, the formal
// notices after consecutive days of absence, recording a class sheet session by session, and
// deleting one absence. Every write is staged in the local store first, then made in the
// school database; a write that fails there stays pending for the synchronisation.

#include <algorithm>
#include <cmath>
#include <map>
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
#include "school/records/class_designation.h"
#include "school/absences/absence_writes.h"
#include "school/absences/sheet_receipts.h"
#include "school/db/record_fields.h"
#include "school/db/school_database.h"
#include "store/absence_staging.h"
#include "store/applied_sheets.h"
#include "store/attendance_sheets.h"

namespace varenda::school {
namespace {

using http::GetJsonInt;
using http::GetJsonString;
using http::GetQueryParam;
using http::SendError;
using http::SendJSON;
using http::TRequestContext;
using store::TStagedStudent;

constexpr const char* kWeekendText =
    "لا يمكن تسجيل غيابات التلاميذ يومي الجمعة والسبت لعدم وجود دراسة في عطلة نهاية الأسبوع!";
constexpr const char* kNotTodayText =
    "تسجيل غيابات التلاميذ لأيام أخرى غير اليوم الحالي يتطلب صلاحية المشرف (Admin)!";
constexpr const char* kNotYourClassText = "غير مصرح لك بتسجيل غيابات هذا القسم أو تبريرها";
constexpr const char* kMissingClassText =
    "القسم مطلوب لتسجيل غيابات القسم. لتبرير غياب واحد أرسل معرّفه مع mode = \"justify\".";
constexpr const char* kUnknownPeriodText =
    "الفترة غير معروفة: استعمل morning (الصباح) أو afternoon (المساء) أو full (اليوم كله).";
constexpr const char* kSaveErrorPrefix = "Save student absence error: ";

constexpr int kFriday = 6;
constexpr int kSaturday = 7;

// ---- reading values ----

// True for the JSON literal true, or a text "true" in any letter case, and the extra texts a
// member accepts ("1" for is_absent, "نعم" for justifie).
bool BodyFlag(const Json& object, const char* key, const char* extra = nullptr) {
  // A missing or null member is false. The extra text must match exactly after trimming, so "1"
  // marks a student absent but does not justify an absence, which takes "نعم" or true.
  const auto it = object.find(key);
  if (it == object.end() || it->is_null()) return false;
  if (it->is_boolean()) return it->get<bool>();
  const std::string text = Trim(JsonTextForm(*it));
  return SameText(text, "true") || (extra != nullptr && text == extra);
}

std::string BodyText(const Json& object, const char* key) {
  return Trim(GetJsonString(&object, key));
}

// The time of day is dropped on both sides: from the 10th at 23:00 to the 12th at 01:00 is 2 days.
// The result is negative when the second date is earlier, so the callers raise it to 0.
int WholeDaysBetween(TDateTime from, TDateTime to) {
  return static_cast<int>(to.DatePart().Value - from.DatePart().Value);
}

// The class name a code or name designates; the text itself when no class has it.
std::string ClassNameOf(data::TQuery& q, const std::string& classe) {
  std::string name;
  try {
    q.Close();
    // The text may be a code or a name, so both columns are tried. The loop stops at the first row
    // with a non-empty name.
    q.SetSQL("SELECT classe FROM tblclasse WHERE codclasse = :c OR classe = :c");
    q.SetParam(":c", classe);
    q.Open();
    for (; !q.Eof() && name.empty(); q.Next()) name = Trim(q.Fields(0).AsString());
  } catch (const std::exception&) {
    // A failed lookup is not an error for the caller: the name is cleared and the text given is
    // used as it stands.
    name.clear();
  }
  q.Close();
  return name.empty() ? classe : name;
}

int CountTrue(const std::array<bool, 8>& sessions) {
  int count = 0;
  for (bool session : sessions) count += session ? 1 : 0;
  return count;
}

// ---- the day list ----

Json StagedSessions(Json& object, const TStagedStudent& staged) {
  const int hours = CountTrue(staged.Sessions);
  long long days = staged.NombAbs;
  // A day count equal to the number of marked sessions is read as hours and becomes 1 day: 3
  // sessions with NombAbs 3 give 1, while 3 sessions with NombAbs 5 stay 5. DayObject applies the
  // same idea to rows without a start date.
  if (days <= 0 || days == hours) days = 1;
  object["justifie"] = staged.Justifie;
  object["obs"] = staged.Obs;
  object["nomb_abs"] = days;
  object["hours"] = hours;
  for (int i = 0; i < 8; ++i) object["s" + std::to_string(i + 1)] = staged.Sessions[static_cast<size_t>(i)];
  return object;
}

// Builds a list entry for a staged absence the school database does not show yet, with the same
// members as DayObject so that the browser treats both alike. There is no row to read a start date
// or a running total from: date_debut is empty and total_abs repeats the day count.
Json AppendedObject(const TStagedStudent& staged, const std::string& dateText) {
  const int hours = CountTrue(staged.Sessions);
  long long days = staged.NombAbs;
  if (days <= 0 || days == hours) days = 1;
  Json o = Json::object();
  o["id"] = staged.AccessId;
  o["ideleve"] = staged.IdEleve;
  o["name"] = staged.NameEleve;
  o["date"] = dateText;
  o["justifie"] = staged.Justifie;
  o["classe"] = staged.Classe;
  o["raw_classe"] = staged.Classe;
  o["habitation"] = staged.Habitation;
  o["sex"] = staged.Sex;
  o["nomb_abs"] = days;
  o["hours"] = hours;
  o["total_abs"] = days;
  for (int i = 0; i < 8; ++i) o["s" + std::to_string(i + 1)] = staged.Sessions[static_cast<size_t>(i)];
  o["date_debut"] = "";
  o["obs"] = staged.Obs;
  o["staged"] = true;
  o["synced"] = staged.SyncStatus == 1;
  return o;
}

// The absence dates, up to the day's end, of every student absent on the day: a row's total is
// the number of absences of its student dated on or before it. One read for the whole day
// instead of a count per row (which read the whole table again for every row).
struct TRunningTotals {
  // Name, in the form compared (ASCII case folded, as the engines compare text) -> dates.
  std::map<std::string, std::vector<double>> Dates;

  // The row's own date is among those counted, so a first absence gives 1. With absences on the
  // 3rd, the 5th and the 10th, the row of the 10th gets 3.
  long long Total(const std::string& name, double date) const {
    const auto it = Dates.find(ToLowerAscii(name));
    if (it == Dates.end()) return 0;
    return std::count_if(it->second.begin(), it->second.end(), [&](double d) { return d <= date; });
  }
};

// The inner SELECT limits the read to students absent on the day, and :d1 leaves out later
// absences, which no row of this day could count. It opens and closes the shared query, so it must
// finish before the day's own SELECT is set.
TRunningTotals ReadRunningTotals(data::TQuery& q, const TDayBounds& bounds) {
  TRunningTotals totals;
  q.SetSQL(
      "SELECT a2.nameleve, a2.dateabsance FROM absanceleve a2 WHERE a2.nameleve IN (SELECT "
      "a.nameleve FROM absanceleve a WHERE a.dateabsance >= :d0 AND a.dateabsance < :d1) AND "
      "a2.dateabsance < :d1");
  q.SetParamDate(":d0", bounds.From);
  q.SetParamDate(":d1", bounds.To);
  q.Open();
  for (; !q.Eof(); q.Next()) {
    data::TField& date = q.Fields(1);
    if (q.Fields(0).IsNull() || date.IsNull()) continue;
    try {
      totals.Dates[ToLowerAscii(q.Fields(0).AsString())].push_back(date.AsDateTime().Value);
    } catch (const data::TDbError&) {
      // A date the engine cannot read compares with nothing.
    }
  }
  q.Close();
  return totals;
}

// Builds one entry from the row the open query stands on. The totals must have been read
// beforehand, because this function runs inside the loop over that same query.
Json DayObject(data::TQuery& q, TDateTime day, const TRunningTotals& totals) {
  std::array<bool, 8> sessions{};
  for (int i = 0; i < 8; ++i)
    sessions[static_cast<size_t>(i)] = FieldBool(q, ("s" + std::to_string(i + 1)).c_str());
  int hours = CountTrue(sessions);
  // A row with no session marked may still carry a number of hours in n_heur, which then stands in
  // for the count.
  if (hours == 0 && FieldInt(q, "n_heur") > 0) hours = static_cast<int>(FieldInt(q, "n_heur"));
  const std::optional<TDateTime> start = FieldDay(q, "date_debut_abs");
  long long days = FieldInt(q, "nomb_abs");
  if (!start) {
    // Without a start date, a nomb_abs equal to the hours (2 to 8) is taken for a number of hours
    // and becomes 1 day: four marked sessions with nomb_abs 4 give 1, but two sessions with
    // nomb_abs 4 keep 4.
    if (days <= 0 || (days == hours && hours >= 2 && hours <= 8)) days = 1;
  } else {
    // With a start date the stored nomb_abs is ignored and both ends count: a start on the 8th
    // seen on the 10th gives 3. A start after the day gives 1.
    days = 1 + std::max(0, WholeDaysBetween(*start, day));
  }
  const std::string raw = FieldString(q, "raw_classe");
  const std::string code = FieldString(q, "classe");
  Json o = Json::object();
  o["id"] = FieldInt(q, "id");
  o["ideleve"] = FieldInt(q, "ideleve");
  o["name"] = FieldString(q, "nameleve");
  o["date"] = DayText(FieldDay(q, "dateabsance"));
  o["justifie"] = FieldBool(q, "justifie");
  // The code comes from the LEFT JOIN and is empty when no class bears the row's text; the text
  // itself is then shown.
  o["classe"] = code.empty() ? raw : code;
  o["raw_classe"] = raw;
  o["habitation"] = FieldString(q, "habitation");
  o["sex"] = FieldString(q, "sex");
  o["nomb_abs"] = days;
  o["hours"] = hours;
  data::TField* date = q.FindField("dateabsance");
  // A NULL name equals no other name in SQL, so such a row gets a total of 0 instead of sharing
  // one with the other nameless rows.
  const bool named = q.FindField("nameleve") && !q.FieldByName("nameleve").IsNull();
  double when = 0;
  try {
    when = date && !date->IsNull() ? date->AsDateTime().Value : 0;
  } catch (const data::TDbError&) {
    when = 0;
  }
  o["total_abs"] = named ? totals.Total(FieldString(q, "nameleve"), when) : 0;
  for (int i = 0; i < 8; ++i) o["s" + std::to_string(i + 1)] = sessions[static_cast<size_t>(i)];
  o["date_debut"] = DayText(start);
  o["obs"] = FieldString(q, "obs");
  return o;
}

// The first object for the staged record: the same student id, or the same name.
Json* MatchOf(Json& list, const TStagedStudent& staged) {
  // The pointer returned points into the list and holds until the next push_back or erase. Overlay
  // therefore looks the entry up again for each record.
  const std::string name = Trim(staged.NameEleve);
  for (Json& object : list) {
    if (staged.IdEleve > 0 && object["ideleve"].get<long long>() == staged.IdEleve) return &object;
    if (!name.empty() && SameText(Trim(object["name"].get<std::string>()), name)) return &object;
  }
  return nullptr;
}

Json* MatchById(Json& list, long long id) {
  for (Json& object : list) {
    if (object["id"].get<long long>() == id) return &object;
  }
  return nullptr;
}

void MarkStaged(Json& object, const TStagedStudent& staged) {
  object["staged"] = true;
  object["synced"] = staged.SyncStatus == 1;
}

// Only pending records change what the school database says: a written one is already there,
// and laying it over would hide later edits made in the office program or bring back a row
// deleted there. A written record only tells the match that it went through the server.
void Overlay(Json& list, const std::vector<TStagedStudent>& staged, const std::string& dateText,
             const std::string& classFilter, const std::string& filterName) {
  // The records are applied in the order given, so a later one sees what an earlier one added,
  // changed or removed.
  for (const TStagedStudent& record : staged) {
    const bool pending = record.SyncStatus == 0;
    if (record.JustifyOnly) {
      // A justification names its row by id. It needs no class filter of its own: the list is
      // already filtered, and a row outside it is not found.
      Json* match = MatchById(list, record.AccessId);
      if (match == nullptr) continue;
      if (pending) {
        (*match)["justifie"] = record.Justifie;
        (*match)["obs"] = record.Obs;
      }
      MarkStaged(*match, record);
      continue;
    }
    // A record may hold the class as a code or as a name, so it is compared with the filter as
    // typed and with the class name found for it. A record without a class passes.
    if (!record.Classe.empty() && !classFilter.empty() && !SameText(record.Classe, classFilter) &&
        !SameText(record.Classe, filterName))
      continue;
    Json* match = MatchOf(list, record);
    const bool isDelete = SameText(record.ActionType, store::kActionDelete);
    if (!pending) {
      if (match != nullptr && !isDelete) MarkStaged(*match, record);
      continue;
    }
    if (isDelete) {
      // The elements of a JSON array lie side by side, so the distance from the first one is the
      // index erase needs.
      if (match != nullptr) list.erase(static_cast<size_t>(match - &list[0]));
      continue;
    }
    if (match == nullptr) {
      // This is how an absence whose write to the school database failed still shows in the day's
      // list.
      list.push_back(AppendedObject(record, dateText));
      continue;
    }
    StagedSessions(*match, record);
    MarkStaged(*match, record);
  }
}

void HandleDay(const TAbsenceServices& services, TRequestContext& ctx) {
  const std::string dateText = GetQueryParam(ctx.Request, "date");
  if (dateText.empty()) return SendError(ctx.Response, "Missing 'date' parameter", 400);
  const std::optional<TDateTime> day = ReadDateByPosition(dateText);
  if (!day) return SendError(ctx.Response, "Invalid date format. Use YYYY-MM-DD", 400);
  const std::string classFilter = Trim(GetQueryParam(ctx.Request, "classe"));

  data::TQuery& q = *ctx.Query;
  const TDayBounds bounds = DayOf(*day);
  // Read before the main SELECT because both use the same query object, and setting new SQL in the
  // middle of the loop would lose the day's rows.
  const TRunningTotals totals = ReadRunningTotals(q, bounds);
  q.SetSQL(
      "SELECT a.id, a.ideleve, a.nameleve, a.dateabsance, a.justifie, c.codclasse AS classe, "
      "a.classe AS raw_classe, a.habitation, a.sex, a.nomb_abs, a.n_heur, a.date_debut_abs, a.obs, "
      "a.s1, a.s2, a.s3, a.s4, a.s5, a.s6, a.s7, a.s8 FROM absanceleve a LEFT JOIN tblclasse c ON "
      "a.classe = c.classe WHERE a.dateabsance >= :d0 AND a.dateabsance < :d1 ORDER BY a.id");
  q.SetParamDate(":d0", bounds.From);
  q.SetParamDate(":d1", bounds.To);
  q.Open();
  Json list = Json::array();
  for (; !q.Eof(); q.Next()) {
    Json object = DayObject(q, *day, totals);
    // The class is matched by code or by the text stored in the row, so the browser may filter by
    // either.
    if (!classFilter.empty() && !SameText(object["classe"].get<std::string>(), classFilter) &&
        !SameText(object["raw_classe"].get<std::string>(), classFilter))
      continue;
    list.push_back(std::move(object));
  }
  q.Close();

  std::string storeError;
  const std::vector<TStagedStudent> staged = services.Staging.StudentsForDate(dateText, &storeError);
  // If the store cannot be read the request fails: a list without the pending changes would look
  // complete while leaving absences out.
  if (!storeError.empty()) return SendError(ctx.Response, "Database error: " + storeError, 500);
  const std::string filterName = classFilter.empty() ? std::string() : ClassNameOf(q, classFilter);
  Overlay(list, staged, dateText, classFilter, filterName);
  SendJSON(ctx.Response, list);
}

// ---- the month ----

void HandleMonth(const TAbsenceServices&, TRequestContext& ctx) {
  const std::string yearText = GetQueryParam(ctx.Request, "year");
  const std::string monthText = GetQueryParam(ctx.Request, "month");
  if (yearText.empty() || monthText.empty())
    return SendError(ctx.Response, "Missing year or month parameter", 400);
  // A text that is not a number becomes 0. No date has month 0 or year 0, so the answer is then an
  // empty list and not an error.
  const long long year = ParseInteger(Trim(yearText)).value_or(0);
  const long long month = ParseInteger(Trim(monthText)).value_or(0);
  data::TQuery& q = *ctx.Query;
  Json rows = Json::array();
  try {
    // The month shows the school database alone: staged records are not laid over it, so a pending
    // absence appears in the day list but not here.
    q.SetSQL(
        "SELECT a.nameleve, a.dateabsance, a.justifie, c.codclasse AS classe, a.classe AS "
        "raw_classe, a.habitation, a.nomb_abs, a.date_debut_abs, a.obs FROM absanceleve a LEFT "
        "JOIN tblclasse c ON a.classe = c.classe WHERE Year(a.dateabsance) = :y AND "
        "Month(a.dateabsance) = :m ORDER BY a.dateabsance ASC, a.nameleve ASC");
    q.SetParam(":y", year);
    q.SetParam(":m", month);
    q.Open();
    for (; !q.Eof(); q.Next()) {
      const std::string code = FieldString(q, "classe");
      Json row = Json::object();
      row["name"] = FieldString(q, "nameleve");
      row["date"] = DayText(FieldDay(q, "dateabsance"));
      row["justifie"] = FieldBool(q, "justifie");
      row["classe"] = code.empty() ? FieldString(q, "raw_classe") : code;
      row["habitation"] = FieldString(q, "habitation");
      row["nomb_abs"] = FieldInt(q, "nomb_abs");
      row["date_debut"] = DayText(FieldDay(q, "date_debut_abs"));
      row["obs"] = FieldString(q, "obs");
      rows.push_back(std::move(row));
    }
  } catch (const std::exception& error) {
    return SendError(ctx.Response, std::string("Database error: ") + error.what(), 500);
  }
  SendJSON(ctx.Response, rows);
}

// ---- notices ----

struct TNoticeLevel {
  int From;
  const char* Code;
  const char* Title;
};

// The levels run from the highest threshold down and the first one reached wins: 32 days give
// "strike", 20 give "notice3", 11 give "notice2". Keep that order when adding one. Below 4 the
// last level is returned, but HandleNotices passes over 3 days or fewer before asking.
const TNoticeLevel& NoticeLevel(long long days) {
  static const TNoticeLevel levels[] = {
      {32, "strike", "شطب"}, {18, "notice3", "إعذار"}, {11, "notice2", "إشعار 2"}, {4, "notice1", "إشعار 1"}};
  for (const TNoticeLevel& level : levels) {
    if (days >= level.From) return level;
  }
  return levels[3];
}

// Keys compare without regard to letter case.
struct TLessIgnoringCase {
  bool operator()(const std::string& a, const std::string& b) const {
    return ToLowerAscii(a) < ToLowerAscii(b);
  }
};
using TStudentDetails = std::map<std::string, std::vector<std::string>, TLessIgnoringCase>;

TStudentDetails ReadStudentDetails(data::TQuery& q) {
  TStudentDetails details;
  try {
    q.SetSQL(
        "SELECT ideleve, [id], [الاسم], [اللقب], [date de naissance], responsable, peur, adresse "
        "FROM tbleleve");
    q.Open();
    for (; !q.Eof(); q.Next()) {
      // HandleNotices reads these five parts by position: number, birth date, responsable, peur,
      // adresse. A change of order here must be made there too.
      const std::vector<std::string> parts = {
          FieldString(q, "id"), DayText(FieldDay(q, "date de naissance")),
          FieldString(q, "responsable"), FieldString(q, "peur"), FieldString(q, "adresse")};
      const long long id = FieldInt(q, "ideleve");
      // Each student is filed under the id and under the full name, family name first as in
      // absanceleve. The prefixes keep the two kinds of key apart. Where two students share a
      // name, the later row replaces the earlier under the name key.
      if (id > 0) details["ID_" + std::to_string(id)] = parts;
      const std::string name = Trim(FieldString(q, "اللقب") + " " + FieldString(q, "الاسم"));
      if (!name.empty()) details["NM_" + name] = parts;
    }
  } catch (const std::exception&) {
    // Details only complete a notice, so a failed read empties them all and the notices go out
    // with blank fields.
    details.clear();
  }
  q.Close();
  return details;
}

// Rows per student name, all dates: one grouped count instead of a count per row.
std::map<std::string, long long> CountsByName(data::TQuery& q) {
  std::map<std::string, long long> counts;
  q.SetSQL("SELECT nameleve, COUNT(*) AS n FROM absanceleve GROUP BY nameleve");
  q.Open();
  for (; !q.Eof(); q.Next()) counts[FieldString(q, "nameleve")] = FieldInt(q, "n");
  q.Close();
  return counts;
}

// Goes through the whole absence table and makes one notice per run of absence, a run being a
// student name with a start date. The two helper reads come first because they use the same query
// object as the main loop.
void HandleNotices(const TAbsenceServices&, TRequestContext& ctx) {
  data::TQuery& q = *ctx.Query;
  const TStudentDetails details = ReadStudentDetails(q);
  Json notices = Json::array();
  try {
    const std::map<std::string, long long> totals = CountsByName(q);
    q.SetSQL(
        "SELECT a.id, a.ideleve, a.nameleve, a.dateabsance, a.justifie, c.codclasse AS classe, "
        "a.classe AS raw_classe, a.habitation, a.sex, a.nomb_abs, a.n_heur, a.date_debut_abs, "
        "a.obs FROM absanceleve a LEFT JOIN tblclasse c ON a.classe = c.classe ORDER BY "
        "a.nameleve ASC, a.dateabsance DESC, a.nomb_abs DESC");
    q.Open();
    // From a run's key to its place in notices. An index is kept, not a pointer, because push_back
    // may move the entries.
    std::map<std::string, size_t> byRun;
    for (; !q.Eof(); q.Next()) {
      const std::optional<TDateTime> start = FieldDay(q, "date_debut_abs");
      const std::optional<TDateTime> date = FieldDay(q, "dateabsance");
      long long days = 1;
      if (start && date) days = 1 + std::max(0, WholeDaysBetween(*start, *date));
      // The longer of the two measures counts: from the 1st to the 5th is 5 days, but a stored
      // nomb_abs of 7 makes it 7. Without both dates the span is 1 and nomb_abs decides.
      days = std::max(days, FieldInt(q, "nomb_abs"));
      if (days <= 3) continue;
      const std::string name = FieldString(q, "nameleve");
      // Rows without a start date share an empty date in the key, so they come together in one
      // notice per student.
      const std::string runKey = Trim(name) + "_" + DayText(start);
      const auto known = byRun.find(runKey);
      if (known != byRun.end()) {
        Json& notice = notices[known->second];
        // Another row of a known run can only raise the day count and, with it, the level. The
        // other members stay those of the first row met, which is the latest absence because the
        // SELECT sorts dates downwards.
        if (days > notice["consecutive_days"].get<long long>()) {
          notice["consecutive_days"] = days;
          notice["notice_code"] = NoticeLevel(days).Code;
          notice["notice_title"] = NoticeLevel(days).Title;
        }
        continue;
      }
      const long long ideleve = FieldInt(q, "ideleve");
      const auto totalIt = totals.find(name);
      // A row with a student id is looked up by the id alone, with no second try by name: a
      // namesake's birth date and address must not end up in a formal notice. The name serves rows
      // without an id.
      auto found = ideleve > 0 ? details.find("ID_" + std::to_string(ideleve)) : details.end();
      if (ideleve <= 0) found = details.find("NM_" + Trim(name));
      // Five empty texts stand in for an unknown student, so that parts[0] to parts[4] below exist
      // in either case.
      const std::vector<std::string> parts =
          found != details.end() ? found->second : std::vector<std::string>(5);
      const std::string code = FieldString(q, "classe");
      Json notice = Json::object();
      notice["id"] = FieldInt(q, "id");
      notice["ideleve"] = ideleve;
      notice["name"] = name;
      notice["classe"] = code.empty() ? FieldString(q, "raw_classe") : code;
      notice["raw_classe"] = FieldString(q, "raw_classe");
      notice["habitation"] = FieldString(q, "habitation");
      notice["sex"] = FieldString(q, "sex");
      notice["date_debut"] = DayText(start);
      notice["date_absence"] = DayText(date);
      notice["consecutive_days"] = days;
      notice["total_year_abs"] = totalIt == totals.end() ? 0 : totalIt->second;
      notice["justifie"] = FieldBool(q, "justifie");
      notice["obs"] = FieldString(q, "obs");
      notice["notice_code"] = NoticeLevel(days).Code;
      notice["notice_title"] = NoticeLevel(days).Title;
      notice["matricule"] = parts[0];
      notice["birth_date"] = parts[1];
      notice["responsable"] = parts[2];
      notice["peur"] = parts[3];
      notice["adresse"] = parts[4];
      // The size before push_back is the index the new notice will have; after it, the index would
      // be one too high.
      byRun[runKey] = notices.size();
      notices.push_back(std::move(notice));
    }
  } catch (const std::exception& error) {
    return SendError(ctx.Response, std::string("Database error: ") + error.what(), 500);
  }
  SendJSON(ctx.Response, notices);
}

// ---- recording a sheet ----

struct TSheet {
  TDateTime Day;
  // The date as the request wrote it, kept in the staged records; Day is the same date parsed.
  std::string DateText;
  std::string Classe;
  std::string ClassName;
  std::string Period;
  std::string SchoolYear;
  std::string Term;
};

enum class TPart { Morning, Afternoon, Whole };

// Expects a trimmed, lower-cased text. Nothing is returned for an unknown period, which HandleSave
// refuses for a class sheet and ignores for a justification.
std::optional<TPart> PartOf(const std::string& period) {
  if (period == "morning") return TPart::Morning;
  if (period == "afternoon") return TPart::Afternoon;
  for (const char* whole : {"full", "day", "all", "full_day", "fullday"}) {
    if (period == whole) return TPart::Whole;
  }
  return std::nullopt;
}

// Counts from 0: indexes 0 to 3 are sessions 1 to 4, indexes 4 to 7 are sessions 5 to 8.
bool InPart(TPart part, int session) {
  if (part == TPart::Morning) return session < 4;
  if (part == TPart::Afternoon) return session >= 4;
  return true;
}

// The absence row a student already has on the day, read through the session's query.
struct TExistingRow {
  // 0 means the student has no row on that day; the other members then keep their defaults.
  long long AccessId = 0;
  std::array<bool, 8> Sessions{};
  long long NombAbs = 1;
};

// Looks by student id when there is one, else by name, over the whole day whatever time the row
// carries. If several rows match, the first one returned is used.
TExistingRow ReadExistingRow(data::TQuery& q, long long ideleve, const std::string& name,
                             TDateTime day) {
  TExistingRow row;
  const std::string columns = "SELECT id, s1, s2, s3, s4, s5, s6, s7, s8, nomb_abs FROM absanceleve";
  if (ideleve >= 1) {
    q.SetSQL(columns + " WHERE ideleve = :key AND dateabsance >= :d0 AND dateabsance < :d1");
    q.SetParam(":key", ideleve);
  } else {
    q.SetSQL(columns + " WHERE nameleve = :key AND dateabsance >= :d0 AND dateabsance < :d1");
    q.SetParam(":key", name);
  }
  const TDayBounds bounds = DayOf(day);
  q.SetParamDate(":d0", bounds.From);
  q.SetParamDate(":d1", bounds.To);
  q.Open();
  if (!q.Eof()) {
    row.AccessId = FieldInt(q, "id");
    for (int i = 0; i < 8; ++i)
      row.Sessions[static_cast<size_t>(i)] = FieldBool(q, ("s" + std::to_string(i + 1)).c_str());
    const long long days = FieldInt(q, "nomb_abs");
    row.NombAbs = days > 0 ? days : 1;
  }
  q.Close();
  return row;
}

// One element of the sheet and what becomes of it.
struct TElement {
  // Delete is chosen when a sheet leaves a student with no marked session at all; any other
  // element is saved.
  enum class TAction { Save, Delete } Action = TAction::Save;
  bool Counts = false;       // an absence recorded: counts in saved_count
  bool SessionsOnly = false;  // an update that keeps justifie and obs
  TExistingRow Existing;
  TStagedStudent Values;
  bool Written = false;
  long long WrittenId = 0;
  std::string WriteError;
};

// Writes the element into the school database. False with the engine's message on failure.
bool WriteElement(data::TQuery& q, TElement& e, TDateTime day) {
  const TStagedStudent& v = e.Values;
  try {
    if (e.Action == TElement::TAction::Delete) {
      DeleteStudentAbsence(q, e.Existing.AccessId, v.IdEleve, v.NameEleve, day);
      e.WrittenId = e.Existing.AccessId;
      return true;
    }
    // The last argument tells the write not to search by key: ReadExistingRow has just done so
    // under the same writer lock, and an id of 0 means a new row.
    e.WrittenId = WriteStudentAbsence(q, v, day, e.Existing.AccessId,
                                      e.SessionsOnly ? TStudentWrite::SessionsOnly : TStudentWrite::Full,
                                      false);
    return true;
  } catch (const std::exception& error) {
    // The query is closed so that the next element can use it. A failure stays with its own
    // element and does not stop the rest of the sheet.
    q.Close();
    e.WriteError = error.what();
    return false;
  }
}

// The element of the sheet, or nothing when it names no student or leaves nothing to do.
std::optional<TElement> ReadElement(data::TQuery& q, const Json& item, const TSheet& sheet,
                                    TPart part, const std::array<bool, 8>& plan) {
  TElement e;
  TStagedStudent& v = e.Values;
  v.IdEleve = GetJsonInt(&item, "ideleve", 0);
  v.NameEleve = BodyText(item, "nameleve");
  if (v.NameEleve.empty()) v.NameEleve = BodyText(item, "name");
  // A name is required even when an id is given; an element without one is left out of the sheet
  // without an error.
  if (v.NameEleve.empty()) return std::nullopt;
  v.Classe = BodyText(item, "classe");
  if (v.Classe.empty()) v.Classe = sheet.ClassName;
  v.Habitation = BodyText(item, "habitation");
  v.Sex = BodyText(item, "sex");
  v.Obs = BodyText(item, "obs");
  v.Justifie = BodyFlag(item, "justifie", "نعم");
  v.DateAbsance = sheet.DateText;
  v.Period = sheet.Period;
  v.SchoolYear = sheet.SchoolYear;
  v.Semester = sheet.Term;
  const bool absent = BodyFlag(item, "is_absent", "1");

  e.Existing = ReadExistingRow(q, v.IdEleve, v.NameEleve, sheet.Day);
  v.AccessId = e.Existing.AccessId;
  v.NombAbs = e.Existing.NombAbs;
  for (int i = 0; i < 8; ++i) {
    const size_t s = static_cast<size_t>(i);
    const bool inPart = InPart(part, i);
    // A sheet changes the sessions of its own part and keeps the others. Take a student already
    // marked in session 5 and a morning sheet whose plan has sessions 1 to 3: marked absent, the
    // result is 1, 2, 3 and 5; marked present, it is 5 alone.
    v.Sessions[s] = inPart ? (absent && plan[s]) : e.Existing.Sessions[s];
  }
  if (absent) {
    e.Counts = true;
    return e;
  }
  // A student who is present and has no row needs no write.
  if (e.Existing.AccessId == 0) return std::nullopt;
  // Marking a student present takes away this part's sessions. If others remain, the row stays and
  // keeps its justification and remark, which belong to them too; if none remains, the row is
  // deleted.
  e.SessionsOnly = true;
  if (CountTrue(v.Sessions) == 0) e.Action = TElement::TAction::Delete;
  return e;
}

// The live answer and the one kept in the receipt are both built here, so a repeated sheet gets an
// answer of the same form.
Json SheetAnswer(long long savedCount) {
  return {{"status", "ok"}, {"saved_count", savedCount}};
}

// Keeps the trace of a sheet taken, also of one with nobody absent: the completeness view reads
// it. A trace that cannot be kept does not undo the absences already kept.
void RecordSheetTaken(const TAbsenceServices& services, const auth::TCaller& caller,
                      const TSheet& sheet, TPart part, const std::array<bool, 8>& plan,
                      const std::vector<TElement>& elements, bool staged) {
  store::TAttendanceSheet taken;
  // The completeness route asks for the day in this same FormatDate form, not as the request wrote
  // it.
  taken.Day = FormatDate(sheet.Day);
  taken.Classe = sheet.Classe;
  // The several spellings of a whole day are stored as "full".
  taken.Period = part == TPart::Morning ? "morning" : part == TPart::Afternoon ? "afternoon" : "full";
  for (int i = 0; i < 8; ++i) {
    // Sessions are stored from 1, and only those both planned and in the part: a morning sheet for
    // a plan with sessions 1, 2 and 5 covers 1 and 2.
    if (plan[static_cast<size_t>(i)] && InPart(part, i)) taken.Sessions.push_back(i + 1);
  }
  taken.SavedBy = caller.UserId;
  taken.SavedByName = caller.UserName;
  taken.SavedAt = FormatDateTime(services.Clock.Now());
  for (const TElement& e : elements) {
    if (e.Counts) ++taken.AbsentCount;
    // An element is pending when the store has it and the school database refused it. Without
    // staging there is nothing to replay, so nothing is counted.
    if (staged && !e.Written) ++taken.PendingCount;
  }
  std::string error;
  services.Sheets.Record(taken, error);
}

// The sheet form: the whole class's marks for a period. A sheet with a receipt is applied once:
// the receipt is kept in the transaction that stages the marks.
void RecordSheet(const TAbsenceServices& services, TRequestContext& ctx, const Json& body,
                 const TSheet& sheet, TPart part, const std::optional<TSheetReceipt>& receipt) {
  // The order is fixed: take the lock, look for a receipt, read the existing rows, stage, write to
  // the school database, then mark what was written. Staging before writing means a failed write
  // leaves a record for the synchronisation to replay.
  data::TQuery& q = *ctx.Query;
  // One writer at a time: the synchronisation must not replay a record between its staging
  // and its mark, and two sends of one sheet must not both find it new.
  const auto writing = services.Writer.Lock();
  // HandleSave has asked this already, but without the lock. A second send of the same sheet may
  // have waited here while the first was being applied, and must be caught now.
  if (receipt && AnswerRepeat(services.Applied, *receipt, ctx.Response)) return;
  const std::array<bool, 8> plan =
      PlannedSessions(q, sheet.Classe, sheet.ClassName, sheet.Day.DayOfWeek());
  std::vector<TElement> elements;
  const auto absences = body.find("absences");
  if (absences != body.end() && absences->is_array()) {
    for (const Json& item : *absences) {
      if (!item.is_object()) continue;
      if (auto element = ReadElement(q, item, sheet, part, plan)) elements.push_back(std::move(*element));
    }
  }

  std::vector<store::TStudentSave> saves;
  for (const TElement& e : elements)
    saves.push_back({e.Values, e.Action == TElement::TAction::Delete, 0});
  // Once staged, every absence of the sheet counts: the answer is known before the writes.
  const long long stagedCount = std::count_if(elements.begin(), elements.end(),
                                              [](const TElement& e) { return e.Counts; });
  const std::string appliedAt = FormatDateTime(services.Clock.Now());
  std::string stageError;
  const bool staged = services.Staging.SaveStudents(saves, stageError, [&](store::TStoreSession& s) {
    // Runs inside the staging transaction: the receipt and the marks are kept together or not at
    // all. A receipt without marks would answer a retry as done when nothing had been recorded.
    if (receipt) store::TAppliedSheets::WriteIn(s, AppliedRecord(*receipt, SheetAnswer(stagedCount), appliedAt));
  });

  std::vector<store::TWrittenMark> marks;
  std::vector<long long> removals;
  std::string writeError;
  long long savedCount = 0;
  for (size_t i = 0; i < elements.size(); ++i) {
    TElement& e = elements[i];
    e.Written = WriteElement(q, e, sheet.Day);
    if (!e.Written) writeError = e.WriteError;
    const long long stagingId = saves[i].StagingId;
    // A staged record is settled once its write has succeeded: a deletion is removed from the
    // store, and a saved absence is marked with the id of its row. A failed write is put in
    // neither list.
    if (e.Written && stagingId > 0) {
      if (e.Action == TElement::TAction::Delete)
        removals.push_back(stagingId);
      else
        marks.push_back({stagingId, e.WrittenId});
    }
    // An absence counts once it is kept somewhere: staged, or written.
    if (e.Counts && (staged || e.Written)) ++savedCount;
  }
  std::string markError;
  services.Staging.MarkStudents(marks, removals, markError);

  // An error is answered only when no element was kept in either place. A sheet with no elements
  // is not a failure: it records that the class was marked with nothing to change.
  const bool nothingKept = !elements.empty() && !staged &&
                           std::none_of(elements.begin(), elements.end(),
                                        [](const TElement& e) { return e.Written; });
  if (nothingKept)
    return SendError(ctx.Response, kSaveErrorPrefix + stageError + " / " + writeError, 500);
  if (receipt && !staged) {
    // The store refused the staging but the school database took the marks: the receipt is
    // kept on its own, so that a retry is still answered rather than applied again.
    std::string receiptError;
    // Without staging, savedCount holds only the absences the school database accepted: if 3 of 5
    // were written, a retry is answered 3, as the first send was.
    services.Applied.Record(AppliedRecord(*receipt, SheetAnswer(savedCount), appliedAt), receiptError);
  }
  RecordSheetTaken(services, ctx.Caller, sheet, part, plan, elements, staged);
  SendJSON(ctx.Response, SheetAnswer(savedCount));
}

// Whether the caller may justify the written absence: the rules of the sheet that recorded it
// apply to its own day and class, whatever day the request names. Answers when not. An id that
// names no absence passes: there is nothing to justify.
bool MayJustify(const TAbsenceServices& services, TRequestContext& ctx, long long id) {
  // An administrator may justify an absence of any day and class, so the row is not even read.
  if (ctx.Caller.IsAdmin()) return true;
  data::TQuery& q = *ctx.Query;
  q.SetSQL("SELECT dateabsance, classe FROM absanceleve WHERE id = :id");
  q.SetParam(":id", id);
  q.Open();
  if (q.Eof()) {
    q.Close();
    return true;
  }
  // The stored date may carry a time of day, which floor removes before the comparison with today.
  // A row with no date does not count as today's and is refused.
  const bool today = !q.Fields(0).IsNull() &&
                     std::floor(q.Fields(0).AsDateTime().Value) == services.Clock.Today().Value;
  const std::string classe = q.Fields(1).IsNull() ? std::string() : q.Fields(1).AsString();
  q.Close();
  if (!today) {
    SendError(ctx.Response, kNotTodayText, 403);
    return false;
  }
  // The class check concerns teachers; other callers who may record absences are held to the day
  // alone.
  if (ctx.Caller.Teacher && !TeacherMaySeeClass(q, *ctx.Caller.Teacher, classe)) {
    SendError(ctx.Response, kNotYourClassText, 403);
    return false;
  }
  return true;
}

// The justification form: justifie and obs of one absence, by its id.
void RecordJustification(const TAbsenceServices& services, TRequestContext& ctx, const Json& body,
                         const TSheet& sheet) {
  const long long id = GetJsonInt(&body, "id", 0);
  if (id <= 0) {
    SendJSON(ctx.Response, {{"status", "ok"}, {"saved_count", 0}});
    return;
  }
  if (!MayJustify(services, ctx, id)) return;
  const std::string obs = BodyText(body, "obs");
  const bool justifie = BodyFlag(body, "justifie", "نعم");
  // The lock keeps the synchronisation from taking up the staged justification between its staging
  // and its mark.
  const auto writing = services.Writer.Lock();
  data::TQuery& q = *ctx.Query;
  // The row is read before the write because the audit needs both states, and the old justifie and
  // obs are gone afterwards.
  const Json before = AbsenceRowOf(q, "absanceleve", "id", id);
  long long stagingId = 0;
  std::string stageError;
  const bool staged =
      services.Staging.StageJustification(id, sheet.DateText, justifie, obs, stagingId, stageError);
  std::string writeError;
  // Three outcomes: -1 means the write threw, 0 that no row has the id, above 0 that the row was
  // changed. With -1 and a staged record, the answer is still a success, as the change is kept for
  // a later replay.
  long long changed = -1;
  try {
    changed = WriteJustification(q, id, justifie, obs);
  } catch (const std::exception& error) {
    writeError = error.what();
  }
  if (!staged && changed < 0)
    return SendError(ctx.Response, kSaveErrorPrefix + stageError + " / " + writeError, 500);
  if (changed == 0) {
    // No absence has that id: there is nothing to justify, now or later.
    if (stagingId > 0) services.Staging.DeleteRecord(store::TAbsenceKind::Student, stagingId);
    SendJSON(ctx.Response, {{"status", "ok"}, {"saved_count", 0}});
    return;
  }
  if (changed > 0 && stagingId > 0)
    services.Staging.MarkSynced(store::TAbsenceKind::Student, stagingId, id);
  // The edit is logged when the school database really changed; a justification that is only
  // staged is not logged here.
  if (changed > 0) audit::RecordEdit(ctx, before, AbsenceRowOf(q, "absanceleve", "id", id));
  SendJSON(ctx.Response, {{"status", "ok"}, {"saved_count", 1}});
}

void HandleSave(const TAbsenceServices& services, TRequestContext& ctx) {
  if (!MayRecordAbsences(ctx.Caller)) return SendError(ctx.Response, kNoAbsenceRight, 403);
  const std::optional<Json> body = ParseJson(ctx.Request.Body);
  if (!body || !body->is_object()) return SendError(ctx.Response, "Invalid JSON body", 400);
  std::string mode = ToLowerAscii(BodyText(*body, "mode"));
  // A request without a mode is a class sheet. Any mode other than "batch" is handled as a
  // justification.
  if (mode.empty()) mode = "batch";
  const bool batch = mode == "batch";
  std::string receiptError;
  const std::optional<TSheetReceipt> receipt =
      batch ? ReceiptOf(*body, ctx.Caller, receiptError) : std::nullopt;
  if (!receiptError.empty()) return SendError(ctx.Response, receiptError, 400);
  // A sheet applied already is answered before the day is checked: a browser that kept it
  // queued past midnight gets its answer, not a refusal.
  if (receipt && AnswerRepeat(services.Applied, *receipt, ctx.Response)) return;
  TSheet sheet;
  sheet.DateText = BodyText(*body, "date");
  if (sheet.DateText.empty()) return SendError(ctx.Response, "Missing 'date' field", 400);
  const std::optional<TDateTime> day = ReadDateByPosition(sheet.DateText);
  if (!day) return SendError(ctx.Response, "Invalid date format. Use YYYY-MM-DD", 400);
  sheet.Day = *day;
  const int weekday = day->DayOfWeek();
  // Refused for administrators as well; only the rule on other days below makes an exception for
  // them.
  if (weekday == kFriday || weekday == kSaturday) return SendError(ctx.Response, kWeekendText, 400);
  if (day->Value != services.Clock.Today().Value && !ctx.Caller.IsAdmin())
    return SendError(ctx.Response, kNotTodayText, 403);

  std::string period = ToLowerAscii(BodyText(*body, "period"));
  // A sheet without a period counts as a morning sheet, so it leaves the afternoon's marks as they
  // are.
  if (period.empty()) period = "morning";
  sheet.Classe = BodyText(*body, "classe");
  sheet.Period = period;
  const std::optional<TPart> part = PartOf(period);
  // Class and period are demanded of a sheet alone: a justification names its row by id and needs
  // neither.
  if (batch && sheet.Classe.empty()) return SendError(ctx.Response, kMissingClassText, 400);
  if (batch && !part) return SendError(ctx.Response, kUnknownPeriodText, 400);

  try {
    data::TQuery& q = *ctx.Query;
    sheet.Term = TermOf(*day);
    sheet.SchoolYear = ReadSchoolYear(q, *day);
    sheet.ClassName = sheet.Classe.empty() ? std::string() : ClassNameOf(q, sheet.Classe);
    if (!batch) return RecordJustification(services, ctx, *body, sheet);
    if (ctx.Caller.Teacher && !TeacherMaySeeClass(q, *ctx.Caller.Teacher, sheet.Classe))
      return SendError(ctx.Response, kNotYourClassText, 403);
    RecordSheet(services, ctx, *body, sheet, *part, receipt);
  } catch (const std::exception& error) {
    SendError(ctx.Response, kSaveErrorPrefix + std::string(error.what()), 500);
  }
}

// ---- deleting one absence ----

void HandleDelete(const TAbsenceServices& services, TRequestContext& ctx) {
  const std::optional<Json> body = ParseJson(ctx.Request.Body);
  if (!body || !body->is_object()) return SendError(ctx.Response, "Invalid JSON body", 400);
  const long long id = GetJsonInt(&*body, "id", 0);
  if (id <= 0) return SendError(ctx.Response, "Missing or invalid 'id' field", 400);
  const auto writing = services.Writer.Lock();
  const Json before = AbsenceRowOf(*ctx.Query, "absanceleve", "id", id);
  long long stagingId = 0;
  std::string stageError;
  // The store is dealt with before the row is deleted, so that a refusal by the school database
  // leaves a staged trace of the deletion.
  const bool staged =
      services.Staging.RetireByAccessId(store::TAbsenceKind::Student, id, stagingId, stageError);
  std::string writeError;
  bool deleted = false;
  try {
    // The id is above 0 here, so the row is found by it and the empty name and date are not used
    // as a key.
    DeleteStudentAbsence(*ctx.Query, id, 0, "", TDateTime{});
    deleted = true;
  } catch (const std::exception& error) {
    writeError = error.what();
  }
  if (!staged && !deleted)
    return SendError(ctx.Response, "Delete student absence error: " + stageError + " / " + writeError,
                     500);
  // Once the row is gone the staged record has no more use. If the delete failed, it stays in the
  // store.
  if (deleted && stagingId > 0) services.Staging.DeleteRecord(store::TAbsenceKind::Student, stagingId);
  // An empty object as the new state says that the row is gone.
  audit::RecordEdit(ctx, before, Json::object());
  http::SendSuccess(ctx.Response);
}

// ---- sample rows ----

void HandleMockAbsence(const TAbsenceServices& services, TRequestContext& ctx) {
  // Adds one absence dated today for the first student and the first teacher the database returns.
  // These rows go straight into the school tables, without staging and without the writer lock. A
  // table with nobody in it is passed over, and its name in the answer is null.
  try {
    const std::unique_ptr<data::TConnection> connection = services.SchoolDb.Open();
    const std::unique_ptr<data::TQuery> q = connection->CreateQuery();
    const TDateTime today = services.Clock.Today();
    const std::string year = ReadSchoolYear(*q, today);
    Json student;
    q->SetSQL("SELECT TOP 1 الاسم, اللقب, classe, ideleve FROM tbleleve WHERE classe IS NOT NULL");
    q->Open();
    if (!q->Eof()) {
      const std::string name = FieldString(*q, "اللقب") + " " + FieldString(*q, "الاسم");
      const std::string classe = FieldString(*q, "classe");
      const long long ideleve = FieldInt(*q, "ideleve");
      // The values were copied out of the row first; after the close the query is free for the
      // INSERT.
      q->Close();
      q->SetSQL(
          "INSERT INTO absanceleve (ideleve, nameleve, dateabsance, justifie, classe, nomb_abs, "
          "obs, annescolaire) VALUES (:p1, :p2, :p3, :p4, :p5, :p6, :p7, :p8)");
      q->SetParam(":p1", ideleve);
      q->SetParam(":p2", name);
      q->SetParamDate(":p3", today);
      q->SetParamBool(":p4", false);
      q->SetParam(":p5", classe);
      q->SetParam(":p6", 2LL);
      q->SetParam(":p7", "غياب تجريبي للمعاينة");
      q->SetParam(":p8", year);
      q->ExecSQL();
      student = name;
    }
    q->Close();
    Json teacher;
    // The table that holds the teachers is taken from the catalog, so its name is not fixed in the
    // SQL.
    const auto catalog = services.SchoolDb.Catalog(*q);
    q->SetSQL("SELECT TOP 1 [الاسم], [اللقب], [المادة] FROM " + catalog->TeacherTable());
    q->Open();
    if (!q->Eof()) {
      const std::string name = FieldString(*q, "اللقب") + " " + FieldString(*q, "الاسم");
      const std::string subject = FieldString(*q, "المادة");
      q->Close();
      q->SetSQL(
          "INSERT INTO absancProf (namprof, dateabsance, justifie, cause, obs, annescolaire) VALUES "
          "(:p1, :p2, :p3, :p4, :p5, :p6)");
      q->SetParam(":p1", name);
      q->SetParamDate(":p2", today);
      q->SetParamBool(":p3", false);
      q->SetParam(":p4", subject);
      q->SetParam(":p5", "غياب تجريبي للمعاينة");
      q->SetParam(":p6", year);
      q->ExecSQL();
      teacher = name;
    }
    q->Close();
    SendJSON(ctx.Response, {{"message", "تمت إضافة غيابات تجريبية لتاريخ اليوم بنجاح!"},
                            {"student", student},
                            {"teacher", teacher}});
  } catch (const std::exception& error) {
    SendError(ctx.Response, error.what(), 500);
  }
}

}  // namespace

void AddStudentAbsenceRoutes(http::TRouteTable& table, const TAbsenceServices& services) {
  using http::Bind;
  using http::TGate;
  using http::TGetKind;
  using http::TMethod;
  // The three reads share one registration: same gate, same kind and a query supplied through
  // ctx.Query, which the handlers use without opening a connection.
  const auto getDb = [&](const char* path, void (*handler)(const TAbsenceServices&, TRequestContext&)) {
    table.Add({TMethod::Get, {path}, TGetKind::DbBranch, TGate::Auth(), true, Bind(services, handler)});
  };
  getDb("/api/absences/students", HandleDay);
  getDb("/api/absences/students/monthly", HandleMonth);
  getDb("/api/absences/students/notices", HandleNotices);
  // The gate asks for a signed-in caller and no more; the finer rules on role, day and class
  // depend on the body and are checked in HandleSave and MayJustify.
  table.Add({TMethod::Post, {"/api/absences/students/save"}, TGetKind::Fixed, TGate::Auth(), true,
             Bind(services, HandleSave)});
  table.Add({TMethod::Post, {"/api/absences/students/delete"}, TGetKind::Fixed, TGate::Admin(),
             true, Bind(services, HandleDelete)});
  // Sample rows go into the real register: the director only.
  table.Add({TMethod::Post, {"/api/mock-absence"}, TGetKind::Fixed, TGate::Admin(), false,
             Bind(services, HandleMockAbsence)});
}

// The one place that brings together the absence routes of students, teachers, supervisors,
// synchronisation and completeness; a new group of routes has to be added here to be served.
void AddAbsenceRoutes(http::TRouteTable& table, const TAbsenceServices& services) {
  AddStudentAbsenceRoutes(table, services);
  AddTeacherAbsenceRoutes(table, services);
  AddSupervisorAbsenceRoutes(table, services);
  AddSyncRoutes(table, services);
  AddCompletenessRoutes(table, services);
}

}  // namespace varenda::school
