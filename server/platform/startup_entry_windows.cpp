/*
 * Reads, writes and deletes the current user's Run value for the running executable. The
 * executable's path is taken once, when the entry object is built, and kept as UTF-8; each
 * operation then opens the key with just the access it needs and closes it on return. Reading
 * turns a failure into "not set", while writing and deleting pass the system's message back
 * through Fail.
 */
#include <windows.h>

#include <cwchar>
#include <optional>
#include <string>

#include "platform/startup_entry.h"
#include "platform/windows_text.h"

namespace varenda::platform {
namespace {

constexpr const wchar_t* kRunKey = L"Software\\Microsoft\\Windows\\CurrentVersion\\Run";
constexpr const wchar_t* kValueName = L"VarendaWebServer";

class TRegistryKey {
 public:
  TRegistryKey(const wchar_t* path, REGSAM access) {
    // The status is kept because the destructor closes the key only when this open succeeded;
    // callers check it before using Handle.
    FStatus = RegOpenKeyExW(HKEY_CURRENT_USER, path, 0, access, &FKey);
  }
  ~TRegistryKey() {
    if (FStatus == ERROR_SUCCESS)
      RegCloseKey(FKey);
  }
  TRegistryKey(const TRegistryKey&) = delete;
  TRegistryKey& operator=(const TRegistryKey&) = delete;

  LSTATUS Status() const { return FStatus; }
  HKEY Handle() const { return FKey; }

 private:
  HKEY FKey = nullptr;
  LSTATUS FStatus = ERROR_INVALID_HANDLE;
};

std::wstring ExecutablePath() {
  std::wstring path(MAX_PATH, L'\0');
  for (;;) {
    const DWORD length = GetModuleFileNameW(nullptr, path.data(), static_cast<DWORD>(path.size()));
    if (length == 0)
      return L"";
    // A result as long as the buffer means the path was cut, so the buffer doubles, from 260 to
    // 520 characters, and the call is repeated.
    if (length < path.size()) {
      path.resize(length);
      return path;
    }
    path.resize(path.size() * 2);
  }
}

std::optional<std::wstring> ReadValue() {
  const TRegistryKey key(kRunKey, KEY_QUERY_VALUE);
  if (key.Status() != ERROR_SUCCESS)
    return std::nullopt;
  DWORD type = 0;
  DWORD bytes = 0;
  if (RegQueryValueExW(key.Handle(), kValueName, nullptr, &type, nullptr, &bytes) != ERROR_SUCCESS)
    return std::nullopt;
  if (type != REG_SZ && type != REG_EXPAND_SZ)
    return std::nullopt;
  // The first query gives the size in bytes. One extra zeroed character ends the text even when
  // the stored data has no terminator.
  std::wstring value(bytes / sizeof(wchar_t) + 1, L'\0');
  if (RegQueryValueExW(key.Handle(), kValueName, nullptr, nullptr,
                       reinterpret_cast<BYTE*>(value.data()), &bytes) != ERROR_SUCCESS)
    return std::nullopt;
  // Drops the terminator and the spare character: 20 bytes make a buffer of 11 characters, cut at
  // the first zero.
  value.resize(wcsnlen(value.c_str(), value.size()));
  return value;
}

class TRunKeyEntry final : public TStartupEntry {
 public:
  TRunKeyEntry() : FExePath(Utf8FromWide(ExecutablePath())) {}

  bool IsSet() override {
    const auto value = ReadValue();
    return value && StartupValueNames(Utf8FromWide(*value), FExePath);
  }

  bool Set(std::string& error) override {
    const TRegistryKey key(kRunKey, KEY_SET_VALUE);
    if (key.Status() != ERROR_SUCCESS)
      return Fail(key.Status(), error);
    const std::wstring value = WideFromUtf8(StartupValueFor(FExePath));
    // The size is in bytes and includes the terminator: a value of 10 characters is stored as 22
    // bytes.
    const auto bytes = static_cast<DWORD>((value.size() + 1) * sizeof(wchar_t));
    const LSTATUS status = RegSetValueExW(key.Handle(), kValueName, 0, REG_SZ,
                                          reinterpret_cast<const BYTE*>(value.c_str()), bytes);
    return status == ERROR_SUCCESS || Fail(status, error);
  }

  bool Remove(std::string& error) override {
    const TRegistryKey key(kRunKey, KEY_SET_VALUE);
    if (key.Status() != ERROR_SUCCESS)
      return Fail(key.Status(), error);
    const LSTATUS status = RegDeleteValueW(key.Handle(), kValueName);
    // An entry that is already gone is what was asked for.
    return status == ERROR_SUCCESS || status == ERROR_FILE_NOT_FOUND || Fail(status, error);
  }

 private:
  // Returns false in every case, so callers can chain it after || and fill error only on failure.
  static bool Fail(LSTATUS status, std::string& error) {
    error = ErrorText(static_cast<unsigned long>(status));
    return false;
  }

  const std::string FExePath;
};

}  // namespace

std::unique_ptr<TStartupEntry> CreateStartupEntry() {
  return std::make_unique<TRunKeyEntry>();
}

}  // namespace varenda::platform
