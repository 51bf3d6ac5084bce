// The staff directories: teachers (listing, editing, merging the platform's staff export) and
// the education supervisors with the advisor's own notes about them.

#include <map>
#include <optional>
#include <utility>

#include "auth/caller.h"
#include "common/files.h"
#include "common/text.h"
#include "data/database.h"
#include "http/answers.h"
#include "http/route_table.h"
#include "school/db/record_fields.h"
#include "school/db/school_database.h"
#include "school/db/teacher_rows.h"
#include "school/records/record_routes.h"
#include "school/records/school_profile.h"
#include "school/records/teacher_import.h"

namespace varenda::school {
namespace {

using http::SendError;
using http::SendJSON;
using http::TRequestContext;

// These three fill blank columns when a teacher is read. kInService is also the fallback for a
// form's status, and kTitular is written into each newly inserted teacher.
const char* const kNoSubject = "غير محدد";
const char* const kInService = "مستمر";
const char* const kTitular = "أصيل";

// Looks at the first row of ecole and answers the secondary school rank when filiere contains the
// word for secondary. A query that does not open, an empty table or other text leaves the middle
// school rank. It sets new SQL on the caller's query and closes it, so call it before opening a
// result set on that query.
std::string DefaultRank(data::TQuery& q) {
  std::string rank = "أستاذ التعليم المتوسط";
  q.SetSQL("SELECT [filiere] FROM ecole");
  if (q.TryOpen() && !q.Eof() && Contains(q.Fields(0).AsString(), "ثانوي"))
    rank = "أستاذ التعليم الثانوي";
  q.Close();
  return rank;
}

// Counts in the order each key was last counted.
class TLastCountedStats {
 public:
  // Takes the key out of the list and appends it again with its count raised, so the most recently
  // counted key is last. Counting A, B, A gives B with 1, then A with 2.
  void Count(const std::string& key) {
    int count = 0;
    for (auto it = FItems.begin(); it != FItems.end(); ++it) {
      if (it->first == key) {
        count = it->second;
        // The old count is copied out first because erase invalidates the iterator, and the loop
        // must end here for the same reason.
        FItems.erase(it);
        break;
      }
    }
    FItems.emplace_back(key, count + 1);
  }
  // The caller names the member that holds the key, which lets one class produce both the subject
  // and the rank statistics.
  Json ToJson(const char* keyName) const {
    Json list = Json::array();
    for (const auto& [key, count] : FItems)
      list.push_back(Json{{keyName, key}, {"count", count}});
    return list;
  }

 private:
  std::vector<std::pair<std::string, int>> FItems;
};

// Blank text is returned as it is, without trying a date conversion. A date whose value is zero or
// below is not formatted either; the column's own text is returned instead.
std::string DateText(data::TQuery& q, const char* column) {
  const std::string text = FieldText(q, column);
  if (text.empty())
    return text;
  try {
    const TDateTime date = q.FieldByName(column).AsDateTime();
    if (date.Value > 0)
      return FormatDate(date);
  } catch (const data::TDbError&) {
    // Hand-typed dates the engine cannot read are shown as typed.
  }
  return text;
}

// A missing column, a null and a value the engine cannot convert all give 0.0, so one bad cell
// does not fail the whole listing. Callers cannot tell these cases from a stored zero.
double FieldReal(data::TQuery& q, const char* column) {
  data::TField* field = q.FindField(column);
  if (!field || field->IsNull())
    return 0.0;
  try {
    return field->AsFloat();
  } catch (const data::TDbError&) {
    return 0.0;
  }
}

// Tests for an empty string without trimming, so text made of spaces counts as filled in here.
std::string OrDefault(std::string text, const std::string& fallback) {
  return text.empty() ? fallback : text;
}

// The member names match the keys ReadTeacherForm reads, so a listed teacher can be edited and
// posted back. name_tbl_time is the exception: it is sent out but not read from the form. Rename a
// member in both places.
Json TeacherObject(data::TQuery& q, const std::string& defaultRank) {
  Json t;
  // The number column has one of two names, depending on the table; the form with the article is
  // preferred when it is present.
  t["id"] = q.FindField("الرقم") ? FieldInt(q, "الرقم") : FieldInt(q, "رقم");
  t["prenom"] = FieldText(q, "الاسم");
  t["nom"] = FieldText(q, "اللقب");
  t["subject"] = OrDefault(FieldText(q, "المادة"), kNoSubject);
  t["rank"] = OrDefault(FieldText(q, "المهنة"), defaultRank);
  t["status"] = OrDefault(FieldText(q, "الحالة"), kInService);
  t["national_id"] = FieldText(q, "رمز الموظف");
  t["birth_date"] = DateText(q, "تاريخ الميلاد");
  t["birth_place"] = FieldText(q, "مكان الميلاد");
  t["gender"] = FieldText(q, "الجنس");
  t["installation_date"] = DateText(q, "تاريخ التنصيب");
  t["recruitment_date"] = DateText(q, "تاريخ التوظيف");
  t["phone"] = FieldText(q, "رقم الهاتف");
  t["ccp"] = FieldText(q, "ccp");
  t["degree"] = FieldText(q, "الدرجة");
  t["diploma"] = FieldText(q, "الشهادة");
  t["appointment_type"] = FieldText(q, "صفة التعيين");
  t["status_code"] = OrDefault(FieldText(q, "الصفة"), kTitular);
  t["reception_day"] = FieldText(q, "d_recept");
  t["reception_hour"] = FieldText(q, "h_recept");
  t["resp_module"] = FieldInt(q, "resp_module");
  t["num_module"] = FieldReal(q, "num_module");
  t["name_tbl_time"] = FieldText(q, "name_tbl_time");
  return t;
}

// A colleague's identity papers, birth date, telephone and postal account are for the office.
constexpr const char* kOfficeOnlyMembers[] = {"national_id", "birth_date", "phone", "ccp"};

// Runs several queries in turn on the one query object of the request: catalog, default rank,
// teacher rows, school profile. Each result must be finished with before the next step starts.
void HandleTeachers(const TRecordServices& services, TRequestContext& ctx) {
  data::TQuery& q = *ctx.Query;
  const bool office = ctx.Caller.IsOffice();
  const auto catalog = services.SchoolDb.Catalog(q);
  // Has to be worked out before the listing is opened, since DefaultRank replaces the SQL on the
  // same query.
  const std::string defaultRank = DefaultRank(q);
  q.SetSQL("SELECT * FROM " + catalog->TeacherTable());
  q.Open();
  Json teachers = Json::array();
  TLastCountedStats subjects;
  TLastCountedStats ranks;
  for (; !q.Eof(); q.Next()) {
    Json t = TeacherObject(q, defaultRank);
    // Other callers get these members blanked rather than removed, so the answer has the same
    // shape for everyone.
    if (!office)
      for (const char* member : kOfficeOnlyMembers) t[member] = "";
    // Both counts read from t, so they must come before the move below empties it. They count the
    // text after defaults are applied, so teachers with a blank subject are grouped under
    // kNoSubject.
    subjects.Count(t["subject"].get<std::string>());
    ranks.Count(t["rank"].get<std::string>());
    teachers.push_back(std::move(t));
  }
  // Ends the listing so that ReadSchoolProfile can use the same query.
  q.Close();
  Json answer;
  answer["teachers"] = std::move(teachers);
  answer["subject_stats"] = subjects.ToJson("subject");
  answer["rank_stats"] = ranks.ToJson("rank");
  answer["school_info"] = ReadSchoolProfile(q, *catalog);
  SendJSON(ctx.Response, answer);
}

// ---- one teacher ----

struct TTeacherForm {
  // Zero or below means a new teacher; a positive number selects the row to update.
  long long Id = 0;
  std::map<std::string, std::string> Texts;
  long long RespModule = 0;
  double NumModule = 0.0;
  // Throws std::out_of_range for a key that ReadTeacherForm did not store. A key added to
  // FormColumns or NewTeacherColumns must therefore be added to the list there too.
  const std::string& Text(const std::string& key) const { return Texts.at(key); }
};

// Takes a JSON number as it stands and parses other values from their text with commas turned into
// points, so "12,5" is read as 12.5. A missing key, a null or text that does not parse gives 0.0.
double ReadReal(const Json& body, const char* key) {
  const auto it = body.find(key);
  if (it == body.end() || it->is_null())
    return 0.0;
  if (it->is_number())
    return it->get<double>();
  // Typed on machines set up with either decimal separator.
  const std::optional<double> value = ParseDouble(ReplaceAll(Trim(JsonTextForm(*it)), ",", "."));
  return value.value_or(0.0);
}

TTeacherForm ReadTeacherForm(const Json& body) {
  TTeacherForm form;
  form.Id = http::GetJsonInt(&body, "id", 0);
  for (const char* key :
       {"nom", "prenom", "subject", "rank", "status", "national_id", "birth_date", "birth_place",
        "gender", "installation_date", "recruitment_date", "phone", "ccp", "degree", "diploma",
        "appointment_type", "status_code", "reception_day", "reception_hour"})
    form.Texts[key] = http::GetJsonString(&body, key);
  // Reads status a second time with kInService as the fallback, replacing what the loop stored. It
  // has to stay after the loop.
  form.Texts["status"] = http::GetJsonString(&body, "status", kInService);
  form.RespModule = http::GetJsonInt(&body, "resp_module", 0);
  form.NumModule = ReadReal(body, "num_module");
  return form;
}

// The form's columns; the dates go NULL when the text is not a date.
std::vector<TColumnValue> FormColumns(const TTeacherForm& f) {
  // Lists the full set of editable columns whatever the body contained. An update therefore needs
  // the complete teacher from the client: a left-out num_module, for example, is bound as 0.
  std::vector<TColumnValue> columns;
  // Each pair is the table's column first, then the form key whose text goes into it.
  static const std::pair<const char*, const char*> kTexts[] = {
      {"اللقب", "nom"},           {"الاسم", "prenom"},     {"المادة", "subject"},
      {"المهنة", "rank"},         {"الحالة", "status"},    {"رمز الموظف", "national_id"},
      {"مكان الميلاد", "birth_place"}, {"الجنس", "gender"}, {"رقم الهاتف", "phone"},
      {"ccp", "ccp"},             {"الدرجة", "degree"},     {"الشهادة", "diploma"},
      {"صفة التعيين", "appointment_type"}, {"الصفة", "status_code"},
      {"d_recept", "reception_day"}, {"h_recept", "reception_hour"}};
  for (const auto& [column, key] : kTexts)
    columns.push_back(TextBinding(column, f.Text(key)));
  columns.push_back(IntBinding("resp_module", f.RespModule));
  columns.push_back(DoubleBinding("num_module", f.NumModule));
  columns.push_back(DateBinding("تاريخ الميلاد", ParseTypedDate(f.Text("birth_date"))));
  columns.push_back(DateBinding("تاريخ التنصيب", ParseTypedDate(f.Text("installation_date"))));
  columns.push_back(DateBinding("تاريخ التوظيف", ParseTypedDate(f.Text("recruitment_date"))));
  return columns;
}

// A new teacher gets the columns the form names; the rest stay as the table defines them.
std::vector<TColumnValue> NewTeacherColumns(const TTeacherForm& f, const std::string& defaultRank) {
  // A blank rank takes the school's default, and the status code starts as kTitular whatever the
  // form sent. Telephone, postal account, degree, diploma, the reception times and the module
  // values are not bound here; they are written by a later update.
  return {TextBinding("اللقب", f.Text("nom")),
          TextBinding("الاسم", f.Text("prenom")),
          TextBinding("المادة", f.Text("subject")),
          TextBinding("المهنة", OrDefault(f.Text("rank"), defaultRank)),
          TextBinding("الحالة", f.Text("status")),
          TextBinding("رمز الموظف", f.Text("national_id")),
          TextBinding("مكان الميلاد", f.Text("birth_place")),
          TextBinding("الجنس", f.Text("gender")),
          TextBinding("صفة التعيين", f.Text("appointment_type")),
          TextBinding("الصفة", kTitular),
          DateBinding("تاريخ الميلاد", ParseTypedDate(f.Text("birth_date")))};
}

// Serves both editing and adding, chosen by the id in the body. A body that is blank, unparseable
// or not an object is answered with 400 before the database is used.
void HandleTeacherSave(const TRecordServices& services, TRequestContext& ctx) {
  if (Trim(ctx.Request.Body).empty()) {
    SendError(ctx.Response, "Empty body", 400);
    return;
  }
  const std::optional<Json> body = ParseJson(ctx.Request.Body);
  if (!body || !body->is_object()) {
    SendError(ctx.Response, "Invalid JSON payload", 400);
    return;
  }
  const TTeacherForm form = ReadTeacherForm(*body);
  data::TQuery& q = *ctx.Query;
  const auto catalog = services.SchoolDb.Catalog(q);
  TTeacherRows rows(q, *catalog);
  Json answer;
  answer["success"] = true;
  // This branch answers and returns, so the required names and the default rank below concern new
  // teachers only.
  if (form.Id > 0) {
    rows.Update(form.Id, FormColumns(form));
    answer["message"] = "تم حفظ بيانات الأستاذ بنجاح";
    answer["id"] = form.Id;
    SendJSON(ctx.Response, answer);
    return;
  }
  if (Trim(form.Text("nom")).empty() || Trim(form.Text("prenom")).empty()) {
    SendError(ctx.Response, "الاسم واللقب إلزاميان", 400);
    return;
  }
  // Looked up after the name check, so a rejected form does not cost this query.
  const std::string defaultRank = DefaultRank(q);
  answer["message"] = "تمت إضافة الأستاذ بنجاح";
  // The client learns the new teacher's id from this value and can send it back to edit the same
  // row.
  answer["id"] = rows.Insert(NewTeacherColumns(form, defaultRank));
  SendJSON(ctx.Response, answer);
}

// ---- platform import ----

bool WantsFile(const std::string& body) {
  // A substring test on the raw text: a quoted from_file anywhere selects the file, whatever its
  // value. Of the empty objects just "{}" qualifies; "{ }" goes on to be parsed and is refused for
  // having no list.
  const std::string trimmed = Trim(body);
  return trimmed.empty() || trimmed == "{}" || Contains(body, "\"from_file\"");
}

// Settles on one JSON text, from the body or from the data file, then finds the teacher array in
// it and hands that to MergeTeachers. The checks on the text are the same for both sources.
void HandleImportTeachersJSON(const TRecordServices& services, TRequestContext& ctx) {
  std::string text = ctx.Request.Body;
  if (WantsFile(text)) {
    const std::optional<std::filesystem::path> file = FindTeachersDataFile(services.DataDir);
    // A file that was not found and one that could not be read both end as nullopt and get the
    // same answer.
    const std::optional<std::string> bytes = file ? ReadFileBytes(*file) : std::nullopt;
    if (!bytes) {
      SendError(ctx.Response, "لم يتم العثور على ملف teachers_data.json ولم يُرسل محتوى في الطلب",
                400);
      return;
    }
    text = *bytes;
  }
  const std::optional<Json> data = ParseJson(text);
  if (!data) {
    SendError(ctx.Response, "بيانات JSON غير صالحة", 400);
    return;
  }
  // Accepts a bare array or an object holding the array under teachers or data. The first key that
  // holds an array wins, even an empty one: an empty teachers beside a filled data is refused
  // below.
  const Json* list = data->is_array() ? &*data : nullptr;
  if (!list && data->is_object()) {
    for (const char* key : {"teachers", "data"}) {
      const auto it = data->find(key);
      if (it != data->end() && it->is_array()) {
        // The pointer refers into data, which must stay alive and unchanged until MergeTeachers
        // has returned.
        list = &*it;
        break;
      }
    }
  }
  if (!list || list->empty()) {
    SendError(ctx.Response, "مصفوفة بيانات الأساتذة فارغة أو غير معرّفة", 400);
    return;
  }
  data::TQuery& q = *ctx.Query;
  const auto catalog = services.SchoolDb.Catalog(q);
  Json answer;
  answer["success"] = true;
  answer["message"] = "تمت معالجة بيانات الأساتذة بنجاح";
  // Copies the members of the merge result into the answer; one called success or message would
  // replace the value set above.
  answer.update(MergeTeachers(q, *catalog, *list));
  SendJSON(ctx.Response, answer);
}

// Answers 404 when no data file is found and 500 when it is found but cannot be read.
void HandleTeachersExtraData(const TRecordServices& services, TRequestContext& ctx) {
  const std::optional<std::filesystem::path> file = FindTeachersDataFile(services.DataDir);
  if (!file) {
    SendError(ctx.Response, "teachers_data.json not found", 404);
    return;
  }
  const std::optional<std::string> bytes = ReadFileBytes(*file);
  if (!bytes) {
    SendError(ctx.Response, "Failed to read teachers extra data: cannot read " + PathToUtf8(*file),
              500);
    return;
  }
  // The file's bytes go out without being parsed, so the content type is stated here by hand.
  ctx.Response.Send(200, "application/json; charset=utf-8", *bytes);
}

// ---- supervisors ----

std::filesystem::path SupervisorsFile(const TRecordServices& services) {
  return services.DataDir / "supervisors_data.json";
}

// Saved entries by "family first" and, when still free, "first family": the advisor may have
// typed the two names in either order.
std::map<std::string, Json> LoadSupervisorNotes(const TRecordServices& services) {
  // A file that is missing, unreadable or not an array gives an empty map, so supervisors are
  // still listed, just without notes.
  std::map<std::string, Json> notes;
  const std::optional<std::string> bytes = ReadFileBytes(SupervisorsFile(services));
  const std::optional<Json> saved = bytes ? ParseJson(*bytes) : std::nullopt;
  if (!saved || !saved->is_array())
    return notes;
  for (const Json& entry : *saved) {
    if (!entry.is_object() || !entry.contains("nom") || !entry.contains("prenom"))
      continue;
    // Trimmed like the database names in HandleSupervisors, because the two are compared as exact
    // map keys.
    const std::string nom = Trim(JsonTextForm(entry["nom"]));
    const std::string prenom = Trim(JsonTextForm(entry["prenom"]));
    // Assignment lets an entry's own order replace an earlier value, while emplace below leaves a
    // taken key alone. Entry nom A, prenom B fills "A B" and "B A"; a later entry nom B, prenom A
    // then takes over "B A" and leaves "A B" as it was.
    notes[nom + " " + prenom] = entry;
    notes.emplace(prenom + " " + nom, entry);
  }
  return notes;
}

// The database decides who is listed, by job title; the saved file just adds notes to those rows.
// A saved entry whose names match no row does not appear.
void HandleSupervisors(const TRecordServices& services, TRequestContext& ctx) {
  const std::map<std::string, Json> notes = LoadSupervisorNotes(services);
  data::TQuery& q = *ctx.Query;
  q.SetSQL(
      "SELECT nom, prenom, travail FROM tbl_travail WHERE (travail LIKE '%مشرف التربية%') OR "
      "(travail LIKE "
      "'%مشرف رئيسي للتربية%') OR (travail LIKE '%مشرف رئيس للتربية%') OR (travail LIKE '%مساعد "
      "التربية%') OR "
      "(travail LIKE '%مساعد رئيسي للتربية%') ORDER BY nom, prenom");
  q.Open();
  Json list = Json::array();
  for (; !q.Eof(); q.Next()) {
    const std::string nom = Trim(q.Fields(0).AsString());
    const std::string prenom = Trim(q.Fields(1).AsString());
    auto match = notes.find(nom + " " + prenom);
    if (match == notes.end())
      match = notes.find(prenom + " " + nom);
    // Points into notes, which outlives the loop; null means nothing was saved for this person.
    const Json* saved = match == notes.end() ? nullptr : &match->second;
    Json item;
    item["nom"] = nom;
    item["prenom"] = prenom;
    item["rank"] = Trim(q.Fields(2).AsString());
    // The four members are present in each item and hold text, including student_count; a value
    // that was not saved becomes an empty string.
    for (const char* key : {"classes", "student_count", "service_days", "half_day_off"})
      item[key] = saved && saved->contains(key) ? JsonTextForm((*saved)[key]) : std::string();
    list.push_back(std::move(item));
  }
  q.Close();
  Json answer;
  answer["supervisors"] = std::move(list);
  answer["school_info"] = ReadSchoolProfile(q, *services.SchoolDb.Catalog(q));
  SendJSON(ctx.Response, answer);
}

// Replaces the whole file with the posted array, so the client must send the full list, not just
// the changed entries. The entries themselves are not checked here; LoadSupervisorNotes skips
// those without both names.
void HandleSupervisorsSave(const TRecordServices& services, TRequestContext& ctx) {
  const std::optional<Json> body = ParseJson(ctx.Request.Body);
  if (!body || !body->is_array()) {
    SendError(ctx.Response, "Data must be a list of supervisors", 400);
    return;
  }
  std::string error;
  if (!WriteJsonFile(SupervisorsFile(services), *body, 4, error)) {
    SendError(ctx.Response, "Failed to save supervisors data: " + error, 500);
    return;
  }
  http::SendSuccess(ctx.Response);
}

}  // namespace

// The flag before each handler is true for those that use ctx.Query and false for the two that
// work with files alone. Handlers dereference the query without testing it, so keep the flag in
// step when one starts using the database. Both listings need a signed-in caller, the other routes
// an administrator.
void AddStaffRoutes(http::TRouteTable& table, const TRecordServices& services) {
  using http::Bind;
  using http::TGate;
  using http::TGetKind;
  using http::TMethod;
  table.Add({TMethod::Get, {"/api/teachers/extra-data"}, TGetKind::Fixed, TGate::Admin(), false,
             Bind(services, HandleTeachersExtraData)});
  table.Add({TMethod::Get, {"/api/teachers"}, TGetKind::DbBranch, TGate::Auth(), true,
             Bind(services, HandleTeachers)});
  table.Add({TMethod::Get, {"/api/supervisors"}, TGetKind::DbBranch, TGate::Auth(), true,
             Bind(services, HandleSupervisors)});
  table.Add({TMethod::Post, {"/api/supervisors/save"}, TGetKind::Fixed, TGate::Admin(), false,
             Bind(services, HandleSupervisorsSave)});
  table.Add({TMethod::Post, {"/api/teachers/save"}, TGetKind::Fixed, TGate::Admin(), true,
             Bind(services, HandleTeacherSave)});
  table.Add({TMethod::Post, {"/api/teachers/import-json"}, TGetKind::Fixed, TGate::Admin(), true,
             Bind(services, HandleImportTeachersJSON)});
}

}  // namespace varenda::school
