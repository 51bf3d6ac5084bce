// The medical file of a student, the health lists and summary, and medical certificates.

#include "health/medical_routes.h"

#include <optional>
#include <set>
#include <string_view>

#include "auth/caller.h"
#include "common/text.h"
#include "health/medical_store.h"
#include "health/school_link.h"
#include "http/answers.h"
#include "http/route_table.h"

namespace varenda::health {
namespace {

using http::GetQueryParam;
using http::SendError;
using http::SendJSON;
using http::TRequestContext;

constexpr const char* kBadStudent = "معرف التلميذ غير صالح";
constexpr const char* kBadCertificate = "معرف الشهادة غير صالح";
constexpr const char* kNotYourStudent = "هذا التلميذ ليس من أقسامك";
constexpr const char* kClassesUnknown =
    "تعذرت قراءة أقسامك من قاعدة بيانات المؤسسة، أعد المحاولة بعد قليل.";
constexpr const char* kOfficeOnly = "الشهادات الطبية من اختصاص الإدارة ومكتب المستشار";
constexpr const char* kBadCertificateType =
    "نوع ملف الشهادة غير مقبول: أرفق ملف PDF أو صورة (JPEG أو PNG أو GIF أو WEBP)";

// What the rest of the staff read of a medical file: who the student is, and what keeps the
// student safe in class and in the yard (the chronic illness, the motor disability that excuses
// from sport, whom to call).
constexpr std::string_view kSafetyMembers[] = {
    "exists", "id", "ideleve", "matricule", "nom", "prenom", "classe", "birth_date",
    "has_chronic_disease", "chronic_disease_type", "has_motor_disability", "motor_disability_type",
    "emergency_contact_name", "emergency_contact_phone", "emergency_contact_phone2", "updated_at"};

// Copies only the listed members, so a member added to the medical file later stays hidden from
// these readers until it is named in kSafetyMembers. Members absent from the input stay absent
// from the result.
Json SafetyPart(const Json& medical) {
  Json part = Json::object();
  for (const auto& [name, value] : medical.items()) {
    for (const std::string_view kept : kSafetyMembers)
      if (name == kept) part[name] = value;
  }
  return part;
}

// The students a teacher may read: those of the account's classes. Nothing for the other roles
// (every student); false when an answer was sent.
bool TeacherScope(const THealthServices& services, TRequestContext& ctx, long long only,
                  std::optional<std::set<long long>>& scope) {
  scope.reset();
  // An unset scope with true means every student, while a set that is empty means no student at
  // all. Callers must keep the two apart.
  if (!ctx.Caller.Teacher) return true;
  scope = StudentsOfTeacher(services.SchoolDb, *ctx.Caller.Teacher, only);
  // An unset result means the classes could not be read. Stopping here with 503 matters: if the
  // handler went on, the unset scope would open every student to the teacher.
  if (scope) return true;
  SendError(ctx.Response, kClassesUnknown, 503);
  return false;
}

// A value that does not parse gives 0, so the callers need a single test, id <= 0, to refuse
// missing, malformed and negative ids.
long long QueryId(const TRequestContext& ctx, const char* name) {
  return ParseInteger(Trim(GetQueryParam(ctx.Request, name))).value_or(0);
}

// Answers a read: the value, or 500 with the store's message.
void AnswerRead(TRequestContext& ctx, const std::optional<Json>& value, const std::string& error) {
  // Only an unset value is a failure. A JSON null counts as a value and would be sent as it is, so
  // handlers for which null means "not found" must test for it before coming here.
  if (!value) return SendError(ctx.Response, "Database error: " + error, 500);
  SendJSON(ctx.Response, *value);
}

// Only a 500 gets the prefix, which says which action failed. Other failures send the outcome's
// own text with its own status, and success sends the message.
void AnswerWrite(TRequestContext& ctx, const THealthOutcome& outcome, const char* failurePrefix,
                 const char* message) {
  if (outcome.Status == 500)
    return SendError(ctx.Response, failurePrefix + outcome.Error, 500);
  if (!outcome.Ok()) return SendError(ctx.Response, outcome.Error, outcome.Status);
  SendJSON(ctx.Response, Json{{"success", true}, {"message", message}});
}

// The body as a JSON object; false when an answer was sent.
bool ReadObject(TRequestContext& ctx, const char* emptyText, Json& body) {
  if (Trim(ctx.Request.Body).empty()) {
    SendError(ctx.Response, emptyText, 400);
    return false;
  }
  // Valid JSON that is not an object, such as [1], is refused too, because the handlers read
  // members by name. The caller's body is assigned only on success.
  std::optional<Json> parsed = ParseJson(ctx.Request.Body);
  if (!parsed || !parsed->is_object()) {
    SendError(ctx.Response, "Invalid JSON payload", 400);
    return false;
  }
  body = std::move(*parsed);
  return true;
}

// Stands in for a student who has no medical file yet, so the answer has the same kind of members
// with empty values. The flags are the numbers 0, not false. No name is set, which makes
// HandleStudent ask the school database for it.
Json NoFile(long long ideleve) {
  Json medical = Json::object();
  medical["exists"] = false;
  medical["ideleve"] = ideleve;
  medical["has_chronic_disease"] = 0;
  medical["chronic_disease_type"] = "";
  medical["has_motor_disability"] = 0;
  for (const char* name : {"motor_disability_type", "blood_type", "medication_location",
                           "emergency_contact_name", "emergency_contact_phone",
                           "emergency_contact_phone2", "daily_recommendations",
                           "emergency_protocol", "notes"})
    medical[name] = "";
  return medical;
}

// Checks the id, then the teacher's right to this student, and only then reads the medical store.
// Unlike the lists, it passes the student's id to TeacherScope, since one student is all it needs
// to know about.
void HandleStudent(const THealthServices& services, TRequestContext& ctx) {
  const long long ideleve = QueryId(ctx, "ideleve");
  if (ideleve <= 0) return SendError(ctx.Response, kBadStudent, 400);
  std::optional<std::set<long long>> scope;
  if (!TeacherScope(services, ctx, ideleve, scope)) return;
  if (scope && !scope->contains(ideleve)) return SendError(ctx.Response, kNotYourStudent, 403);
  std::string error;
  // The result has three states: unset is a failed read, JSON null is a student without a file,
  // and anything else is the stored file.
  std::optional<Json> stored = TMedicalStore(services.Storage).Get(ideleve, error);
  if (!stored) return SendError(ctx.Response, "Database error: " + error, 500);
  Json medical = stored->is_null() ? NoFile(ideleve) : std::move(*stored);
  // Covers both the empty file made by NoFile and a stored one saved without a name.
  if (Trim(medical.value("nom", std::string())).empty())
    CompleteFromSchool(services.SchoolDb, ideleve, medical);
  // Callers outside the office do not get members such as blood_type, medication_location,
  // emergency_protocol and notes, which are not in kSafetyMembers.
  SendJSON(ctx.Response, ctx.Caller.IsOffice() ? medical : SafetyPart(medical));
}

// Saves the file in the medical store first and passes it on to the school database second.
void HandleSave(const THealthServices& services, TRequestContext& ctx) {
  Json body;
  if (!ReadObject(ctx, "بيانات الطلب فارغة", body)) return;
  const TMedicalFile file = TMedicalFile::FromJson(body);
  if (file.Ideleve <= 0)
    return SendError(ctx.Response, "Missing or invalid student ID (ideleve)", 400);
  const THealthOutcome outcome = TMedicalStore(services.Storage).Save(file);
  // Leaves before the school database is touched, so a refused or failed save changes nothing
  // there. The success message is empty because this path cannot reach it.
  if (!outcome.Ok()) return AnswerWrite(ctx, outcome, "فشل حفظ الملف الطبي: ", "");
  // The answer depends on the medical store alone: nothing returned from this step is looked at.
  WriteBackToSchool(services.SchoolDb, file);
  AnswerWrite(ctx, outcome, "", "تم حفظ الملف الطبي والتوصيات بنجاح");
}

// An unset scope lets everything through. An element without an ideleve is looked up as 0, so it
// is kept only if the set holds 0.
bool InScope(const std::optional<std::set<long long>>& scope, const Json& element) {
  return !scope || scope->contains(element.value("ideleve", 0LL));
}

// The store applies the filter and class of the query; the teacher's scope is applied afterwards,
// so asking for another teacher's class gives an empty list, not an error.
void HandleList(const THealthServices& services, TRequestContext& ctx) {
  std::optional<std::set<long long>> scope;
  if (!TeacherScope(services, ctx, 0, scope)) return;
  std::string error;
  const std::optional<Json> list = TMedicalStore(services.Storage)
                                       .List(Trim(GetQueryParam(ctx.Request, "filter")),
                                             Trim(GetQueryParam(ctx.Request, "classe")), error);
  // Serves two cases: a failed read, which AnswerRead turns into a 500, and the office, which gets
  // the list whole. Below this line the list is known to be set.
  if (!list || ctx.Caller.IsOffice()) return AnswerRead(ctx, list, error);
  // Rows are dropped by scope and members by SafetyPart. Staff who are not teachers have no scope,
  // so they see every student, but still only the safety members.
  Json shown = Json::array();
  for (const Json& medical : *list)
    if (InScope(scope, medical)) shown.push_back(SafetyPart(medical));
  SendJSON(ctx.Response, shown);
}

void HandleSummary(const THealthServices& services, TRequestContext& ctx) {
  std::optional<std::set<long long>> scope;
  if (!TeacherScope(services, ctx, 0, scope)) return;
  std::string error;
  std::optional<Json> summary = TMedicalStore(services.Storage).Summary(error);
  // A failed read skips this block and reaches AnswerRead as a 500. Without a scope the summary
  // goes out as the store made it.
  if (summary && scope) {
    // The summary holds only the illness and the disability of each student, which every role
    // reads; a teacher reads them for the own classes.
    for (const char* list : {"chronic_list", "motor_list"}) {
      // The counts are taken again from the filtered lists, or a teacher would see the totals of
      // the whole school. With 5 students in chronic_list and 2 in the teacher's classes,
      // chronic_count becomes 2.
      Json kept = Json::array();
      for (const Json& element : (*summary)[list])
        if (InScope(scope, element)) kept.push_back(element);
      (*summary)[list] = std::move(kept);
    }
    (*summary)["chronic_count"] = (*summary)["chronic_list"].size();
    (*summary)["motor_count"] = (*summary)["motor_list"].size();
  }
  AnswerRead(ctx, summary, error);
}

// There is no scope and no SafetyPart here, because the gate given in AddMedicalRoutes is what
// limits the readers. Opening the route to other roles would need both.
void HandleCertificates(const THealthServices& services, TRequestContext& ctx) {
  const long long ideleve = QueryId(ctx, "ideleve");
  if (ideleve <= 0) return SendError(ctx.Response, kBadStudent, 400);
  std::string error;
  const std::optional<Json> list = TMedicalStore(services.Storage).Certificates(ideleve, error);
  AnswerRead(ctx, list, error);
}

void HandleCertificateFile(const THealthServices& services, TRequestContext& ctx) {
  const long long id = QueryId(ctx, "id");
  if (id <= 0) return SendError(ctx.Response, kBadCertificate, 400);
  std::string error;
  std::optional<Json> file = TMedicalStore(services.Storage).CertificateFile(id, error);
  // Must come before file_data is read, since a null answer has no such member. An unset file
  // passes both tests and becomes a 500 in AnswerRead.
  if (file && file->is_null()) return SendError(ctx.Response, "الشهادة أو المرفق غير موجود", 404);
  if (file) {
    // Rows saved before types were checked may name any type: the bytes decide.
    const std::string type = CertificateTypeOfBase64((*file)["file_data"].get<std::string>());
    (*file)["file_type"] = type.empty() ? "application/octet-stream" : type;
  }
  AnswerRead(ctx, file, error);
  // Tells the browser to keep to the declared content type and not guess another from the bytes.
  ctx.Response.Headers["X-Content-Type-Options"] = "nosniff";
}

// Every check runs before the store is called, so a refused certificate leaves nothing behind.
void HandleCertificateSave(const THealthServices& services, TRequestContext& ctx) {
  Json body;
  if (!ReadObject(ctx, "بيانات الشهادة الطبية فارغة", body)) return;
  TCertificate certificate = TCertificate::FromJson(body);
  if (certificate.Ideleve <= 0) return SendError(ctx.Response, kBadStudent, 400);
  // The limit applies to the decoded file. Base64 carries 3 bytes in 4 characters, so comparing
  // the length of the text would refuse files that are within the limit.
  if (DecodedBase64Size(certificate.FileData) > kMaxCertificateFileBytes)
    return SendError(ctx.Response,
                     "حجم ملف الشهادة يتجاوز الحد المسموح به (10 ميغابايت). يرجى إرفاق ملف أصغر",
                     413);
  // Counted in bytes, as the message says: 255 bytes hold only 127 Arabic letters.
  if (certificate.FileName.size() > kMaxCertificateNameBytes)
    return SendError(ctx.Response, "اسم ملف الشهادة طويل جداً (255 بايت على الأكثر)", 400);
  if (!certificate.FileData.empty()) {
    // The type sent by the client is replaced by the one found in the content, so renaming a file
    // or declaring another type does not get it accepted.
    certificate.FileType = CertificateTypeOfBase64(certificate.FileData);
    if (certificate.FileType.empty()) return SendError(ctx.Response, kBadCertificateType, 400);
  } else {
    // A certificate may be saved without a file; a type sent with it is dropped so that the row
    // does not describe an attachment it lacks.
    certificate.FileType.clear();
  }
  AnswerWrite(ctx, TMedicalStore(services.Storage).SaveCertificate(certificate),
              "فشل حفظ الشهادة الطبية: ", "تم حفظ الشهادة الطبية بنجاح");
}

// The id of the query, else of a JSON body.
long long DeleteId(const TRequestContext& ctx) {
  const long long fromQuery = QueryId(ctx, "id");
  // Any number other than 0 in the query wins, even a negative one. With id=-4 in the query and 7
  // in the body the result is -4, which the handler refuses, and 7 is not deleted.
  if (fromQuery != 0) return fromQuery;
  const std::optional<Json> body = ParseJson(ctx.Request.Body);
  if (!body || !body->is_object() || !body->contains("id")) return 0;
  return JsonInteger((*body)["id"]).value_or(0);
}

// DeleteId gives 0 when neither place holds a usable id, and the test below refuses it together
// with negative ids.
void HandleCertificateDelete(const THealthServices& services, TRequestContext& ctx) {
  const long long id = DeleteId(ctx);
  if (id <= 0) return SendError(ctx.Response, "معرف الشهادة غير صالح للحذف", 400);
  AnswerWrite(ctx, TMedicalStore(services.Storage).DeleteCertificate(id),
              "فشل حذف الشهادة الطبية: ", "تم حذف الشهادة الطبية بنجاح");
}

}  // namespace

// Access is decided in two places: the gate chooses the roles that reach a handler, and the
// reading handlers then narrow what a teacher or other staff see. Changing a gate here means
// checking what its handler assumes.
void AddMedicalRoutes(http::TRouteTable& table, const THealthServices& services) {
  using http::Bind;
  using http::TGate;
  using http::TGetKind;
  using http::TMethod;
  // Bind joins the services to a plain handler function. THealthServices holds references, so the
  // storage and the school database must live as long as the table serves requests.
  const auto add = [&](TMethod method, const char* path, TGate gate,
                       void (*handler)(const THealthServices&, TRequestContext&)) {
    table.Add({method, {path}, TGetKind::Fixed, std::move(gate), false, Bind(services, handler)});
  };
  // Builds a new gate for each route, because add takes its gate by value and moves it into the
  // table.
  const auto office = [] {
    return TGate::Roles({auth::TAuthRole::arAdmin, auth::TAuthRole::arUser}, kOfficeOnly);
  };
  // Each of these three handlers calls TeacherScope itself and sends nothing if it fails; a new
  // route that teachers can reach needs the same step.
  add(TMethod::Get, "/api/medical/student", TGate::TeacherScoped(), HandleStudent);
  add(TMethod::Get, "/api/medical/list", TGate::TeacherScoped(), HandleList);
  add(TMethod::Get, "/api/medical/summary", TGate::TeacherScoped(), HandleSummary);
  add(TMethod::Get, "/api/medical/certificates", office(), HandleCertificates);
  add(TMethod::Get, "/api/medical/certificates/file", office(), HandleCertificateFile);
  // Opened as a plain link too, which carries no header.
  table.AllowQueryToken("/api/medical/certificates/file");
  // The writing handlers make no role check of their own, so the Admin gate is what keeps other
  // roles from changing medical data.
  add(TMethod::Post, "/api/medical/save", TGate::Admin(), HandleSave);
  add(TMethod::Post, "/api/medical/certificates/save", TGate::Admin(), HandleCertificateSave);
  add(TMethod::Post, "/api/medical/certificates/delete", TGate::Admin(), HandleCertificateDelete);
}

}  // namespace varenda::health
