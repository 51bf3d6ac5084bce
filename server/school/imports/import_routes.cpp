/*
 * Hands a downloaded student list to the dashboard, saves one the dashboard sends, and registers
 * the routes of the import area. Reading takes the newest export in the import folders and turns
 * to a path from the request when there is none. Saving writes the HTML as eleve.xls into the
 * Downloads folder. Each handler sends its own error answer and stops there.
 */
#include "school/imports/import_routes.h"

#include "common/files.h"
#include "common/json.h"
#include "common/text.h"
#include "http/answers.h"
#include "http/route_table.h"
#include "school/imports/platform_file.h"

namespace varenda::school {
namespace {

namespace fs = std::filesystem;
using http::SendError;
using http::TRequestContext;

constexpr const char* kNotFound =
    "لم يتم العثور على أي ملف لقوائم التلاميذ (*eleve*.xls*) في مجلد التنزيلات أو سطح المكتب. يرجى "
    "تنزيل الملف من "
    "الرقمنة أولاً، أو النقر على «اختر الملف» لتحديده يدوياً.";


// The path the dashboard named, trimmed and without one pair of surrounding quotes.
std::string GivenPath(const Json& body) {
  std::string path = Trim(http::GetJsonString(&body, "path"));
  // The size test keeps a lone quote from being taken as both the opening and the closing one.
  if (path.size() > 1 && path.front() == '"' && path.back() == '"')
    path = path.substr(1, path.size() - 2);
  return path;
}

void HandleReadPlatformFile(const TImportServices& services, TRequestContext& ctx) {
  if (Trim(ctx.Request.Body).empty())
    return SendError(ctx.Response, "Empty request body", 400);
  const std::optional<Json> body = ParseJson(ctx.Request.Body);
  // An object is required even when no path is given, so the smallest accepted body is {}.
  if (!body || !body->is_object())
    return SendError(ctx.Response, "Invalid JSON body", 400);
  std::optional<fs::path> file =
      NewestPlatformFile(ImportFolders(services));
  if (!file) {
    // A file the office chose by hand, when it is one of the platform's exports and nothing else.
    const fs::path given = PathFromUtf8(GivenPath(*body));
    // The path must include a folder: a bare file name or an empty path is refused before the
    // check on the file itself. Both refusals give the same 404 as finding nothing.
    if (!given.has_parent_path() || !IsReadablePlatformPath(given))
      return SendError(ctx.Response, kNotFound, 404);
    file = given;
  }
  std::string html;
  std::string error;
  if (!ReadPlatformHtml(*file, html, error))
    return SendError(ctx.Response, "خطأ أثناء قراءة الملف: " + error, 500);
  Json answer = Json::object();
  answer["status"] = "ok";
  answer["path"] = PathToUtf8(*file);
  answer["filename"] = PathToUtf8(file->filename());
  answer["html"] = std::move(html);
  http::SendJSONUncached(ctx.Response, answer);
}

void HandleUploadPlatformData(const TImportServices& services, TRequestContext& ctx) {
  const std::string body = Trim(ctx.Request.Body);
  if (body.empty())
    return SendError(ctx.Response, "Empty request body", 400);
  std::string html;
  // A leading brace marks a JSON body with the page in its html field; any other body is taken as
  // the page itself.
  if (body.front() == '{') {
    const std::optional<Json> json = ParseJson(body);
    if (json && json->is_object())
      html = http::GetJsonString(&*json, "html");
  }
  if (html.empty())
    html = body;
  if (Trim(html).empty())
    return SendError(ctx.Response, "No HTML content provided", 400);
  const fs::path folder =
      services.DownloadsFolder ? services.DownloadsFolder() : platform::DownloadsFolder();
  // This text is reported when the folder tests fail, because the write that could set another is
  // then not attempted. The error_code form of is_directory returns false for a missing folder
  // instead of throwing.
  std::string error = "no Downloads folder is known";
  std::error_code ec;
  if (folder.empty() || !fs::is_directory(folder, ec) ||
      !WriteUtf8BomFile(folder / "eleve.xls", html, error))
    return SendError(ctx.Response, "Failed to save platform file: " + error, 500);
  Json answer = Json::object();
  answer["status"] = "ok";
  answer["message"] = "Platform data saved to Downloads";
  answer["file"] = "eleve.xls";
  http::SendJSONUncached(ctx.Response, answer);
}

}  // namespace

std::vector<fs::path> ImportFolders(const TImportServices& services) {
  // A function set in the services takes precedence over the system's answer, which lets tests
  // search their own folders.
  return DownloadFolders(services.Places ? services.Places() : platform::DownloadPlaces(),
                         services.ExeDir);
}

void AddImportRoutes(http::TRouteTable& table, const TImportServices& services) {
  using http::Bind;
  using http::TGate;
  using http::TGetKind;
  using http::TMethod;
  // Gives both routes below the same method and admin gate, so a row differs only in its path and
  // handler.
  const auto add = [&](const char* path,
                       void (*handler)(const TImportServices&, TRequestContext&)) {
    table.Add(
        {TMethod::Post, {path}, TGetKind::Fixed, TGate::Admin(), false, Bind(services, handler)});
  };
  add("/api/students/read-platform-file", HandleReadPlatformFile);
  add("/api/students/upload-platform-data", HandleUploadPlatformData);
  AddParentRoutes(table, services);
  AddRepeaterRoutes(table, services);
}

}  // namespace varenda::school
