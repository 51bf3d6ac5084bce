#include <windows.h>
// windows.h first: shellapi.h needs its types.
#include <shellapi.h>

#include "platform/process.h"
#include "platform/windows_text.h"

namespace varenda::platform {
namespace {

// One running copy per logged-on session: the office machine's console host and a service
// (session 0) are separate sessions and may run side by side only if configured so.
constexpr const wchar_t* kInstanceMutexName = L"Local\\VarendaWebServer.SingleInstance";

class TMutexGuard final : public TSingleInstanceGuard {
 public:
  explicit TMutexGuard(HANDLE mutex) : FMutex(mutex) {}
  ~TMutexGuard() override {
    if (FMutex)
      CloseHandle(FMutex);
  }
  TMutexGuard(const TMutexGuard&) = delete;
  TMutexGuard& operator=(const TMutexGuard&) = delete;

 private:
  HANDLE FMutex;
};

}  // namespace

std::vector<std::string> CommandLineArguments(int argc, char** argv) {
  int count = 0;
  LPWSTR* wide = CommandLineToArgvW(GetCommandLineW(), &count);
  if (!wide)
    return std::vector<std::string>(argv + (argc > 0 ? 1 : 0), argv + argc);
  std::vector<std::string> args;
  for (int i = 1; i < count; ++i)
    args.push_back(Utf8FromWide(wide[i]));
  LocalFree(wide);
  return args;
}

std::unique_ptr<TSingleInstanceGuard> AcquireSingleInstance() {
  HANDLE mutex = CreateMutexW(nullptr, FALSE, kInstanceMutexName);
  // A guard that cannot be created must not keep the school's only server from starting.
  if (!mutex)
    return std::make_unique<TMutexGuard>(nullptr);
  if (GetLastError() == ERROR_ALREADY_EXISTS) {
    CloseHandle(mutex);
    return nullptr;
  }
  return std::make_unique<TMutexGuard>(mutex);
}

// Windows counts sockets against no such per-process limit.
void RaiseOpenFileLimit() {}

}  // namespace varenda::platform
