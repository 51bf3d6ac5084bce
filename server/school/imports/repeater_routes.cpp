// The platform's repeaters list and national identification numbers.

#include "auth/caller.h"
#include "common/text.h"
#include "http/answers.h"
#include "http/route_table.h"
#include "school/db/school_database.h"
#include "school/imports/import_bodies.h"
#include "school/imports/import_routes.h"
#include "school/imports/platform_records.h"
#include "school/imports/repeaters.h"

namespace varenda::school {
namespace {

using http::SendError;
using http::TRequestContext;

// Finding no file is still an "ok" answer, with found false and no filename or content. The text
// is handed over as it is; nothing is parsed or written here.
void HandleAutoDetect(const TImportServices& services, TRequestContext& ctx) {
  const std::optional<TRepeatersFile> file = FindRepeatersFile(ImportFolders(services));
  Json answer = Json::object();
  answer["status"] = "ok";
  answer["found"] = file.has_value();
  if (file) {
    answer["filename"] = file->FileName;
    answer["content"] = file->Content;
  }
  http::SendJSONUncached(ctx.Response, answer);
}

void HandlePreview(const TImportServices& services, TRequestContext& ctx) {
  const std::optional<Json> body = JsonBody(ctx);
  // With no body the handler returns without sending anything itself, so it relies on JsonBody to
  // have answered.
  if (!body)
    return;
  // Points into body, which has to stay alive until the preview is built. An empty array is
  // accepted here and still yields the list of repeaters no record mentions.
  const Json* items = RecordArray(*body, {"items", "data"});
  if (!items)
    return SendError(ctx.Response, "No repeaters items found", 400);
  const std::unique_ptr<data::TConnection> connection = services.SchoolDb->Open();
  http::SendJSONUncached(ctx.Response, PreviewRepeaters(*connection, *items));
}

// The numbers of the array, skipping any element that is not a JSON integer.
std::vector<long long> Integers(const Json& list) {
  // Order and repeated numbers are kept.
  std::vector<long long> ids;
  for (const Json& id : list) {
    if (id.is_number_integer())
      ids.push_back(id.get<long long>());
  }
  return ids;
}

void HandleApply(const TImportServices& services, TRequestContext& ctx) {
  const std::optional<Json> body = JsonBody(ctx, "Invalid JSON object");
  if (!body)
    return;
  // RecordArray would take a bare array as the list of ids, and reset_others can only be read from
  // an object, so anything else is refused first.
  if (!body->is_object())
    return SendError(ctx.Response, "Invalid JSON object", 400);
  TRepeatersChoice choice;
  const auto reset = body->find("reset_others");
  // Only a JSON true switches the reset on. The text "true" or the number 1 counts as no, so a
  // malformed field cannot clear the other students.
  choice.ResetOthers = reset != body->end() && reset->is_boolean() && reset->get<bool>();
  const auto matricules = body->find("matricules");
  const bool hasMatricules = matricules != body->end() && matricules->is_array();
  const Json* ids = RecordArray(*body, {"ideleves", "student_ids"});
  // What counts is that a list is present, not that it has elements. An empty list together with
  // reset_others true is a valid request that clears the marks and sets none.
  if (!hasMatricules && !ids)
    return SendError(ctx.Response, "No matricules or ideleves provided", 400);
  if (hasMatricules) {
    for (const Json& m : *matricules) {
      // Elements that are not texts are skipped, and blank ones too: an empty number would be
      // compared with id_national and could mark students whose number is blank.
      const std::string text = m.is_string() ? Trim(m.get<std::string>()) : std::string();
      if (!text.empty())
        choice.Matricules.push_back(text);
    }
  }
  // Both lists may be given; their students are marked one list after the other in the same
  // transaction.
  if (ids)
    choice.Ideleves = Integers(*ids);
  long long updated = 0;
  // Opening the connection lies inside the try as well, so a database that cannot be opened gets
  // the same 500 answer as a failed update.
  try {
    const std::unique_ptr<data::TConnection> connection = services.SchoolDb->Open();
    updated = ApplyRepeaters(*connection, choice);
  } catch (const std::exception& error) {
    return SendError(ctx.Response, std::string("فشل تحديث قاعدة البيانات: ") + error.what(), 500);
  }
  Json answer = Json::object();
  answer["status"] = "ok";
  answer["updated_count"] = updated;
  answer["message"] = "تم تحديث صفة الإعادة في قاعدة البيانات بنجاح";
  http::SendJSONUncached(ctx.Response, answer);
}

void HandleImportNationalIds(const TImportServices& services, TRequestContext& ctx) {
  const std::optional<Json> body = JsonBody(ctx);
  if (!body)
    return;
  const Json* items = RecordArray(*body, {"items", "students", "data"});
  // Unlike the preview, an empty list is refused: with no records there is nothing to import or
  // report.
  if (!items || items->empty())
    return SendError(ctx.Response, "No student records found in JSON", 400);
  const std::unique_ptr<data::TConnection> connection = services.SchoolDb->Open();
  Json answer;
  try {
    answer = ImportNationalIds(*connection, *items);
  } catch (const data::TDbError& error) {
    // The claim that nothing was written holds because ImportNationalIds makes its changes inside
    // InTransaction.
    return SendError(ctx.Response, BatchFailure(error), 500);
  }
  http::SendJSONUncached(ctx.Response, answer);
}

}  // namespace

void AddRepeaterRoutes(http::TRouteTable& table, const TImportServices& services) {
  using auth::TAuthRole;
  using http::Bind;
  using http::TGate;
  using http::TGetKind;
  using http::TMethod;
  // The whole school's repeaters are the office's business, not every teacher's.
  const TGate office = TGate::Roles({TAuthRole::arAdmin, TAuthRole::arUser},
                                    "قائمة المعيدين من اختصاص الإدارة ومكتب المستشار");
  table.Add({TMethod::Get,
             {"/api/students/repeaters/auto-detect"},
             TGetKind::Fixed,
             office,
             false,
             Bind(services, HandleAutoDetect)});
  // A POST because the records travel in the body; it changes nothing in the database.
  table.Add({TMethod::Post,
             {"/api/students/repeaters/preview"},
             TGetKind::Fixed,
             office,
             false,
             Bind(services, HandlePreview)});
  // This route and the next write to tbleleve and are open to the administrator alone, while the
  // two above only read and admit the office roles.
  table.Add({TMethod::Post,
             {"/api/students/repeaters/apply"},
             TGetKind::Fixed,
             TGate::Admin(),
             false,
             Bind(services, HandleApply)});
  table.Add({TMethod::Post,
             {"/api/students/import-id-national"},
             TGetKind::Fixed,
             TGate::Admin(),
             false,
             Bind(services, HandleImportNationalIds)});
}

}  // namespace varenda::school
