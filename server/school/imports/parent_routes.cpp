// The parents export and the parent accounts export: matched against the school's students,
// kept in the local store, and pushed into the school database's empty parent columns.

#include "common/text.h"
#include "http/answers.h"
#include "http/route_table.h"
#include "school/db/school_database.h"
#include "school/imports/extra_parents.h"
#include "school/imports/import_bodies.h"
#include "school/imports/import_routes.h"
#include "school/imports/parents_import.h"
#include "school/imports/platform_records.h"

namespace varenda::school {
namespace {

using http::SendError;
using http::TRequestContext;

// Matches the records against the school's students and writes straight to the school database,
// without passing through the local store.
void HandleImportParents(const TImportServices& services, TRequestContext& ctx) {
  const std::optional<Json> body = JsonBody(ctx);
  // JsonBody has already sent the 400 answer, so nothing more may be written here.
  if (!body)
    return;
  const Json* records = RecordArray(*body, {"parents", "data", "items"});
  if (!records || records->empty())
    return SendError(ctx.Response, "No student records found in JSON", 400);
  const std::unique_ptr<data::TConnection> connection = services.SchoolDb->Open();
  Json answer;
  try {
    answer = ImportParents(*connection, *records);
  } catch (const data::TDbError& error) {
    // ImportParents' answer is never sent after a database error; the client gets the failure text
    // alone.
    return SendError(ctx.Response, BatchFailure(error), 500);
  }
  http::SendJSONUncached(ctx.Response, answer);
}

// Works in two stages: the filter reads the school database, then the import writes the local
// store. A failure in the first stage leaves the store untouched.
void HandleImportExtraParents(const TImportServices& services, TRequestContext& ctx) {
  const std::optional<Json> body = JsonBody(ctx);
  if (!body)
    return;
  const Json* records = RecordArray(*body, {"data", "items"});
  if (!records || records->empty())
    return SendError(ctx.Response, "No records found in JSON", 400);
  // The filter adds its counts to this same object, and the stored counts join them below. If
  // either stage fails, the object is dropped and only the error goes out.
  Json answer = Json::object();
  answer["status"] = "ok";
  std::vector<TParentAccount> filtered;
  try {
    // Opened inside the try, so a school database that cannot be opened gets the same 500 as one
    // that cannot be read. The connection is released before the local store is written.
    const std::unique_ptr<data::TConnection> connection = services.SchoolDb->Open();
    filtered = FilterParentAccounts(*connection, *records, answer);
  } catch (const std::exception& error) {
    return SendError(ctx.Response,
                     std::string("خطأ أثناء استيراد البيانات الإضافية: ") + error.what(), 500);
  }
  // Runs even when the filter kept nothing; a success then reports zero inserted and zero updated.
  const TExtraImportResult stored = ImportExtraParents(*services.Storage, filtered);
  if (!stored.Ok)
    return SendError(ctx.Response, "فشل تخزين البيانات في قاعدة SQLite: " + stored.Error, 500);
  answer["inserted"] = stored.Inserted;
  answer["updated"] = stored.Updated;
  answer["message"] =
      "تمت فلترة وحفظ بيانات التلاميذ المسجلين في المؤسسة بنجاح مع استبعاد الحالات التي يتطابق "
      "فيها اسم التلميذ مع الولي";
  http::SendJSONUncached(ctx.Response, answer);
}

void HandleListExtraParents(const TImportServices& services, TRequestContext& ctx) {
  // A limit that is missing, not a number, zero or negative becomes 5000: "20" gives 20 and "-1"
  // gives 5000.
  const std::optional<long long> given = ParseInteger(http::GetQueryParam(ctx.Request, "limit"));
  const long long limit = given && *given > 0 ? *given : 5000;
  const std::string matricule = Trim(http::GetQueryParam(ctx.Request, "matricule"));
  // A student number takes precedence: the q text is then ignored, the limit does not apply, and
  // the rows come oldest first. Without a number, an empty q lists the newest rows.
  const Json rows = !matricule.empty()
                        ? GetExtraParentsByMatricule(*services.Storage, matricule)
                        : SearchExtraParents(*services.Storage,
                                             Trim(http::GetQueryParam(ctx.Request, "q")), limit);
  Json answer = Json::object();
  answer["status"] = "ok";
  answer["count"] = rows.size();
  answer["data"] = rows;
  http::SendJSONUncached(ctx.Response, answer);
}

// Empties the local table only; values already pushed into the school database stay there.
void HandleClearExtraParents(const TImportServices& services, TRequestContext& ctx) {
  std::string error;
  if (!ClearExtraParents(*services.Storage, error))
    return SendError(ctx.Response, "فشل مسح البيانات: " + error, 500);
  Json answer = Json::object();
  answer["status"] = "ok";
  answer["message"] = "تم مسح البيانات الإضافية بنجاح";
  http::SendJSONUncached(ctx.Response, answer);
}

// Takes nothing from the request body, since the rows to push are those already in the local
// store.
void HandlePushExtraParents(const TImportServices& services, TRequestContext& ctx) {
  const std::unique_ptr<data::TConnection> connection = services.SchoolDb->Open();
  bool nothing = false;
  Json answer;
  try {
    answer = PushExtraParents(*services.Storage, *connection, nothing);
  } catch (const data::TDbError& error) {
    return SendError(ctx.Response, BatchFailure(error), 500);
  }
  // Tested before the answer is sent, because PushExtraParents returns a bare empty object in this
  // case, with no status or counts.
  if (nothing)
    return SendError(ctx.Response, "لا توجد بيانات إضافية محفوظة في قاعدة SQLite للاستيراد", 400);
  http::SendJSONUncached(ctx.Response, answer);
}

}  // namespace

void AddParentRoutes(http::TRouteTable& table, const TImportServices& services) {
  using http::Bind;
  using http::TGate;
  using http::TGetKind;
  using http::TMethod;
  using THandler = void (*)(const TImportServices&, TRequestContext&);
  // Every route of this part passes through here and so gets the admin gate, the listing included.
  // Only the method, path and handler vary.
  const auto add = [&](TMethod method, const char* path, THandler handler) {
    table.Add({method, {path}, TGetKind::Fixed, TGate::Admin(), false, Bind(services, handler)});
  };
  add(TMethod::Post, "/api/students/import-parents", HandleImportParents);
  add(TMethod::Post, "/api/students/import-extra-parents", HandleImportExtraParents);
  add(TMethod::Get, "/api/students/extra-parents", HandleListExtraParents);
  add(TMethod::Post, "/api/students/extra-parents/clear", HandleClearExtraParents);
  add(TMethod::Post, "/api/students/import-extra-to-access", HandlePushExtraParents);
}

}  // namespace varenda::school
