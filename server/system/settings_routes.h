#pragma once
// The server settings as the dashboard reads and changes them: the school database folder, the
// office passwords and the print and top-bar flags. The port is changed from the server's own
// window only, since the dashboard would lose the server on the way.

#include <functional>
#include <string>

namespace varenda::config {
class TServerConfig;
}
namespace varenda::auth {
class TServerAuth;
class TCredentialRegistry;
}  // namespace varenda::auth
namespace varenda::http {
class TRouteTable;
}

namespace varenda::system {

struct TSettingsDeps {
  config::TServerConfig& Config;
  auth::TServerAuth& Auth;
  auth::TCredentialRegistry& Credentials;
  // Tells the office at the server machine (the tray balloon); may be empty.
  std::function<void(const std::string& title, const std::string& text)> Notify;
};

void AddSettingsRoutes(http::TRouteTable& table, TSettingsDeps deps);

// The folder as two spellings of it compare: "\" as "/", trimmed, without one trailing "/",
// lower-cased.
std::string NormalizeFolderForCompare(std::string_view folder);

inline constexpr const char* kPortNotHere =
    "لا يمكن تغيير المنفذ من لوحة التحكم: غيّره من نافذة الخادم على جهاز المكتب.";
inline constexpr const char* kSamePasswords = "كلمتا مرور المدير ومستشار التوجيه يجب أن تختلفا.";
inline constexpr const char* kFolderTestFailed = "فشل الاتصال بقاعدة البيانات في المسار الجديد: ";
inline constexpr const char* kSettingsNotSaved = "تعذر حفظ الإعدادات: ";

}  // namespace varenda::system
