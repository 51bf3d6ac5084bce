/*
 * Answers which version and which application is running, and installs the embedded browser
 * extension on the server machine. The version and handshake routes only build a small JSON object
 * and need no login. The install route finds the archive among the embedded assets, extracts it
 * and shows the folder, turning an exception on the way into a 500 answer.
 */
#include "system/system_routes.h"

#include "common/files.h"
#include "http/answers.h"
#include "http/embedded_assets.h"
#include "http/route_table.h"
#include "platform/known_folders.h"
#include "platform/version.h"
#include "system/extension_install.h"

namespace varenda::system {
namespace {

using http::TRequestContext;

void HandleVersion(TRequestContext& context) {
  Json body = Json::object();
  body["version"] = platform::ExecutableVersion();
  http::SendJSON(context.Response, body);
}

void HandleHandshake(TRequestContext& context) {
  Json body = Json::object();
  body["status"] = "ok";
  body["app"] = kExtensionAppId;
  http::SendJSON(context.Response, body);
}

// The result is a view of the asset's bytes, not a copy. A missing asset throws, and
// HandleInstallExtension answers with the reason.
std::string_view ExtensionArchive() {
  for (const http::TEmbeddedAsset& asset : http::EmbeddedAssets()) {
    if (asset.Name == "chrome_extension.zip")
      return asset.Bytes;
  }
  throw std::runtime_error("الإضافة غير مضمّنة في البرنامج");
}

void HandleInstallExtension(TRequestContext& context) {
  try {
    const std::filesystem::path folder = ExtensionFolder();
    ExtractArchive(ExtensionArchive(), folder);
    // Shown only after extraction has succeeded, so a failed install opens no folder.
    platform::ShowFolder(folder);
    Json body = Json::object();
    body["status"] = "ok";
    body["message"] = "تم استخراج وتجهيز إضافة كروم بنجاح";
    // JSON text is UTF-8, and the Documents path may hold non-ASCII letters.
    body["path"] = PathToUtf8(folder);
    http::SendJSON(context.Response, body);
  } catch (const std::exception& error) {
    http::SendError(context.Response, std::string("فشل في تثبيت الإضافة محلياً: ") + error.what(),
                    500);
  }
}

}  // namespace

void AddRoutes(http::TRouteTable& table) {
  using http::TGate;
  using http::TGetKind;
  using http::TMethod;
  // Open without a login, as is the handshake below, which the extension calls while it is still
  // looking for the server's port.
  table.Add({TMethod::Get, {"/api/version"}, TGetKind::Fixed, TGate::None(), false, HandleVersion});
  table.Add({TMethod::Get,
             {"/api/system/extension-handshake"},
             TGetKind::Fixed,
             TGate::None(),
             false,
             HandleHandshake});
  // It writes on the server machine, so it is not for anyone who can reach the port.
  table.Add({TMethod::Get,
             {"/api/system/install-local-extension", "/api/settings/install-local-extension"},
             TGetKind::Fixed,
             TGate::Auth(),
             false,
             HandleInstallExtension});
}

}  // namespace varenda::system
