// The staff directories: teachers (listing, editing, merging the platform's staff export) and
// the education supervisors with the advisor's own notes about them.

#include <map>
#include <optional>
#include <utility>

#include "auth/server_auth.h"
#include "common/files.h"
#include "common/text.h"
#include "data/database.h"
#include "http/answers.h"
#include "http/route_table.h"
#include "school/records/record_fields.h"
#include "school/records/school_profile.h"
#include "school/records/teacher_import.h"

namespace varenda::school {
namespace {

using http::SendError;
using http::SendJSON;
using http::TRequestContext;

const char* const kNoSubject = "غير محدد";
const char* const kInService = "مستمر";
const char* const kTitular = "أصيل";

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
  void Count(const std::string& key) {
    int count = 0;
    for (auto it = FItems.begin(); it != FItems.end(); ++it) {
      if (it->first == key) {
        count = it->second;
        FItems.erase(it);
        break;
      }
    }
    FItems.emplace_back(key, count + 1);
  }
  Json ToJson(const char* keyName) const {
    Json list = Json::array();
    for (const auto& [key, count] : FItems)
      list.push_back(Json{{keyName, key}, {"count", count}});
    return list;
  }

 private:
  std::vector<std::pair<std::string, int>> FItems;
};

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

std::string OrDefault(std::string text, const std::string& fallback) {
  return text.empty() ? fallback : text;
}

Json TeacherObject(data::TQuery& q, const std::string& defaultRank) {
  Json t;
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

void HandleTeachers(TRequestContext& ctx) {
  data::TQuery& q = *ctx.Query;
  const std::string defaultRank = DefaultRank(q);
  const std::vector<std::string>& tables = TeacherTableNames();
  for (size_t i = 0; i < tables.size(); ++i) {
    q.SetSQL("SELECT * FROM " + tables[i]);
    if (i + 1 == tables.size())
      q.Open();
    else if (q.TryOpen())
      break;
  }
  Json teachers = Json::array();
  TLastCountedStats subjects;
  TLastCountedStats ranks;
  for (; !q.Eof(); q.Next()) {
    Json t = TeacherObject(q, defaultRank);
    subjects.Count(t["subject"].get<std::string>());
    ranks.Count(t["rank"].get<std::string>());
    teachers.push_back(std::move(t));
  }
  q.Close();
  Json answer;
  answer["teachers"] = std::move(teachers);
  answer["subject_stats"] = subjects.ToJson("subject");
  answer["rank_stats"] = ranks.ToJson("rank");
  answer["school_info"] = ReadSchoolProfile(q);
  SendJSON(ctx.Response, answer);
}

// ---- one teacher ----

struct TTeacherForm {
  long long Id = 0;
  std::map<std::string, std::string> Texts;
  long long RespModule = 0;
  double NumModule = 0.0;
  const std::string& Text(const std::string& key) const { return Texts.at(key); }
};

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
  form.Texts["status"] = http::GetJsonString(&body, "status", kInService);
  form.RespModule = http::GetJsonInt(&body, "resp_module", 0);
  form.NumModule = ReadReal(body, "num_module");
  return form;
}

void UpdateTeacherRow(data::TQuery& q, const TTeacherForm& f) {
  std::string sql =
      "UPDATE [جدول الأساتذة] SET [اللقب] = :nom, [الاسم] = :prenom, [المادة] = :subject, [المهنة] "
      "= :rank, "
      "[الحالة] = :status, [رمز الموظف] = :national_id, [مكان الميلاد] = :birth_place, [الجنس] = "
      ":gender, "
      "[رقم الهاتف] = :phone, [ccp] = :ccp, [الدرجة] = :degree, [الشهادة] = :diploma, [صفة "
      "التعيين] = "
      ":appointment_type, [الصفة] = :status_code, [d_recept] = :reception_day, [h_recept] = "
      ":reception_hour, "
      "[resp_module] = :resp_module, [num_module] = :num_module, [تاريخ الميلاد] = :birth_date, "
      "[تاريخ "
      "التنصيب] = :installation_date, [تاريخ التوظيف] = :recruitment_date WHERE [الرقم] = :id";
  std::vector<TBinding> bindings;
  for (const char* key : {"nom", "prenom", "subject", "rank", "status", "national_id",
                          "birth_place", "gender", "phone", "ccp", "degree", "diploma",
                          "appointment_type", "status_code", "reception_day", "reception_hour"})
    bindings.push_back(TextBinding(std::string(":") + key, f.Text(key)));
  bindings.push_back(IntBinding(":resp_module", f.RespModule));
  bindings.push_back(DoubleBinding(":num_module", f.NumModule));
  for (const char* key : {"birth_date", "installation_date", "recruitment_date"})
    bindings.push_back(DateBinding(std::string(":") + key, TeacherDate(f.Text(key))));
  bindings.push_back(IntBinding(":id", f.Id));
  q.SetSQL(sql);
  BindAll(q, bindings);
  if (q.TryExecSQL())
    return;
  const std::string target = "[جدول الأساتذة]";
  sql.replace(sql.find(target), target.size(), "[الأساتذة]");
  q.SetSQL(sql);
  BindAll(q, bindings);
  q.ExecSQL();
}

long long InsertTeacherRow(data::TQuery& q, const TTeacherForm& f, const std::string& defaultRank) {
  q.SetSQL("SELECT TOP 1 * FROM [جدول الأساتذة]");
  const std::string table = q.TryOpen() ? "جدول الأساتذة" : "الأساتذة";
  q.SetSQL("SELECT MAX([الرقم]) FROM [" + table + "]");
  q.Open();
  const long long number = (q.Eof() || q.Fields(0).IsNull()) ? 1 : q.Fields(0).AsInteger() + 1;
  q.SetSQL("INSERT INTO [" + table +
           "] ([الرقم], [اللقب], [الاسم], [المادة], [المهنة], [الحالة], [رمز الموظف], [مكان "
           "الميلاد], [الجنس], "
           "[صفة التعيين], [الصفة], [تاريخ الميلاد]) VALUES (:num, :nom, :prenom, :subject, :rank, "
           ":status, "
           ":national_id, :birth_place, :gender, :appointment_type, :status_code, :birth_date)");
  BindAll(
      q,
      {IntBinding(":num", number), TextBinding(":nom", f.Text("nom")),
       TextBinding(":prenom", f.Text("prenom")), TextBinding(":subject", f.Text("subject")),
       TextBinding(":rank", OrDefault(f.Text("rank"), defaultRank)),
       TextBinding(":status", f.Text("status")), TextBinding(":national_id", f.Text("national_id")),
       TextBinding(":birth_place", f.Text("birth_place")), TextBinding(":gender", f.Text("gender")),
       TextBinding(":appointment_type", f.Text("appointment_type")),
       TextBinding(":status_code", kTitular),
       DateBinding(":birth_date", TeacherDate(f.Text("birth_date")))});
  q.ExecSQL();
  q.SetSQL("INSERT INTO tbl_prof_annex (id_prof) VALUES (" + std::to_string(number) + ")");
  q.TryExecSQL();
  return number;
}

void HandleTeacherSave(TRequestContext& ctx) {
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
  Json answer;
  answer["success"] = true;
  if (form.Id > 0) {
    UpdateTeacherRow(q, form);
    answer["message"] = "تم حفظ بيانات الأستاذ بنجاح";
    answer["id"] = form.Id;
    SendJSON(ctx.Response, answer);
    return;
  }
  if (Trim(form.Text("nom")).empty() || Trim(form.Text("prenom")).empty()) {
    SendError(ctx.Response, "الاسم واللقب إلزاميان", 400);
    return;
  }
  const std::string defaultRank = DefaultRank(q);
  answer["message"] = "تمت إضافة الأستاذ بنجاح";
  answer["id"] = InsertTeacherRow(q, form, defaultRank);
  SendJSON(ctx.Response, answer);
}

// ---- platform import ----

bool WantsFile(const std::string& body) {
  const std::string trimmed = Trim(body);
  return trimmed.empty() || trimmed == "{}" || Contains(body, "\"from_file\"");
}

void HandleImportTeachersJSON(TRequestContext& ctx) {
  std::string text = ctx.Request.Body;
  if (WantsFile(text)) {
    const std::optional<std::filesystem::path> file = FindTeachersDataFile(ctx.Services.DataDir);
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
  const Json* list = data->is_array() ? &*data : nullptr;
  if (!list && data->is_object()) {
    for (const char* key : {"teachers", "data"}) {
      const auto it = data->find(key);
      if (it != data->end() && it->is_array()) {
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
  const std::string table = ImportTargetTable(q);
  Json answer;
  answer["success"] = true;
  answer["message"] = "تمت معالجة بيانات الأساتذة بنجاح";
  answer.update(MergeTeachers(q, table, *list));
  SendJSON(ctx.Response, answer);
}

void HandleTeachersExtraData(TRequestContext& ctx) {
  const auth::TAuthRole role = ctx.Services.Auth->GetRole(ctx.Request);
  if (role == auth::TAuthRole::arNone) {
    SendError(ctx.Response, "Unauthorized", 401);
    return;
  }
  if (role != auth::TAuthRole::arAdmin) {
    SendError(ctx.Response, "Forbidden: Admin access required", 403);
    return;
  }
  const std::optional<std::filesystem::path> file = FindTeachersDataFile(ctx.Services.DataDir);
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
  ctx.Response.Send(200, "application/json; charset=utf-8", *bytes);
}

// ---- supervisors ----

std::filesystem::path SupervisorsFile(const TRequestContext& ctx) {
  return ctx.Services.DataDir / "supervisors_data.json";
}

// Saved entries by "family first" and, when still free, "first family": the advisor may have
// typed the two names in either order.
std::map<std::string, Json> LoadSupervisorNotes(const TRequestContext& ctx) {
  std::map<std::string, Json> notes;
  const std::optional<std::string> bytes = ReadFileBytes(SupervisorsFile(ctx));
  const std::optional<Json> saved = bytes ? ParseJson(*bytes) : std::nullopt;
  if (!saved || !saved->is_array())
    return notes;
  for (const Json& entry : *saved) {
    if (!entry.is_object() || !entry.contains("nom") || !entry.contains("prenom"))
      continue;
    const std::string nom = Trim(JsonTextForm(entry["nom"]));
    const std::string prenom = Trim(JsonTextForm(entry["prenom"]));
    notes[nom + " " + prenom] = entry;
    notes.emplace(prenom + " " + nom, entry);
  }
  return notes;
}

void HandleSupervisors(TRequestContext& ctx) {
  const std::map<std::string, Json> notes = LoadSupervisorNotes(ctx);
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
    const Json* saved = match == notes.end() ? nullptr : &match->second;
    Json item;
    item["nom"] = nom;
    item["prenom"] = prenom;
    item["rank"] = Trim(q.Fields(2).AsString());
    for (const char* key : {"classes", "student_count", "service_days", "half_day_off"})
      item[key] = saved && saved->contains(key) ? JsonTextForm((*saved)[key]) : std::string();
    list.push_back(std::move(item));
  }
  q.Close();
  Json answer;
  answer["supervisors"] = std::move(list);
  answer["school_info"] = ReadSchoolProfile(q);
  SendJSON(ctx.Response, answer);
}

void HandleSupervisorsSave(TRequestContext& ctx) {
  const std::optional<Json> body = ParseJson(ctx.Request.Body);
  if (!body || !body->is_array()) {
    SendError(ctx.Response, "Data must be a list of supervisors", 400);
    return;
  }
  std::string error;
  if (!WriteJsonFile(SupervisorsFile(ctx), *body, 4, error)) {
    SendError(ctx.Response, "Failed to save supervisors data: " + error, 500);
    return;
  }
  http::SendSuccess(ctx.Response);
}

}  // namespace
}  // namespace varenda::school

namespace varenda::http {

void AddStaffRoutes(TRouteTable& table) {
  using namespace varenda::school;
  table.Add({TMethod::Get,
             {"/api/teachers/extra-data"},
             TGetKind::Fixed,
             TGate::Handler,
             false,
             HandleTeachersExtraData});
  table.Add(
      {TMethod::Get, {"/api/teachers"}, TGetKind::DbBranch, TGate::Auth, true, HandleTeachers});
  table.Add({TMethod::Get,
             {"/api/supervisors"},
             TGetKind::DbBranch,
             TGate::Auth,
             true,
             HandleSupervisors});
  table.Add({TMethod::Post,
             {"/api/supervisors/save"},
             TGetKind::Fixed,
             TGate::Admin,
             false,
             HandleSupervisorsSave});
  table.Add({TMethod::Post,
             {"/api/teachers/save"},
             TGetKind::Fixed,
             TGate::Admin,
             true,
             HandleTeacherSave});
  table.Add({TMethod::Post,
             {"/api/teachers/import-json"},
             TGetKind::Fixed,
             TGate::Admin,
             true,
             HandleImportTeachersJSON});
}

}  // namespace varenda::http
