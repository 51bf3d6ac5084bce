/*
 * Carries out the updater's steps on Windows: service control through TServiceHost, and finding,
 * ending and starting processes through Win32 handles. ProcessesOf matches processes by full image
 * path, and EndProcesses calls it repeatedly, first to wait and then to choose what to terminate.
 * THandle closes the process, thread and snapshot handles when they go out of scope.
 */
#include <windows.h>
// windows.h first: the tool help header needs its types.
#include <tlhelp32.h>

#include <chrono>
#include <thread>
#include <vector>

#include "platform/service_host.h"
#include "platform/updater_system.h"
#include "platform/version.h"
#include "platform/windows_text.h"

namespace varenda::platform {
namespace {

class THandle {
 public:
  // CreateToolhelp32Snapshot reports failure as INVALID_HANDLE_VALUE and OpenProcess as null; both
  // become null here, so one test of Get() is enough.
  explicit THandle(HANDLE handle) : FHandle(handle == INVALID_HANDLE_VALUE ? nullptr : handle) {}
  ~THandle() {
    if (FHandle)
      CloseHandle(FHandle);
  }
  THandle(const THandle&) = delete;
  THandle& operator=(const THandle&) = delete;
  HANDLE Get() const { return FHandle; }

 private:
  HANDLE FHandle;
};

std::wstring FullPath(const std::wstring& path) {
  wchar_t buffer[32768];
  const DWORD length = GetFullPathNameW(path.c_str(), 32768, buffer, nullptr);
  // On failure, or when the path does not fit, the input comes back unchanged and the comparison
  // goes on with it.
  return length == 0 || length >= 32768 ? path : std::wstring(buffer, length);
}

bool SamePath(const std::wstring& a, const std::wstring& b) {
  return CompareStringOrdinal(a.c_str(), -1, b.c_str(), -1, TRUE) == CSTR_EQUAL;
}

// The processes whose image is this very file: another program that happens to carry the same
// name is never touched.
std::vector<DWORD> ProcessesOf(const std::wstring& exe) {
  std::vector<DWORD> found;
  const std::wstring wanted = FullPath(exe);
  const std::wstring name = std::filesystem::path(exe).filename().native();
  THandle snapshot(CreateToolhelp32Snapshot(TH32CS_SNAPPROCESS, 0));
  if (!snapshot.Get())
    return found;
  PROCESSENTRY32W entry{};
  entry.dwSize = sizeof(entry);
  for (BOOL more = Process32FirstW(snapshot.Get(), &entry); more;
       more = Process32NextW(snapshot.Get(), &entry)) {
    // The cheap name check comes first, so only processes of the same name are opened. The calling
    // process is left out so that it cannot end itself.
    if (entry.th32ProcessID == GetCurrentProcessId() || !SamePath(entry.szExeFile, name))
      continue;
    THandle process(OpenProcess(PROCESS_QUERY_LIMITED_INFORMATION, FALSE, entry.th32ProcessID));
    if (!process.Get())
      continue;
    wchar_t image[32768];
    DWORD length = 32768;
    if (QueryFullProcessImageNameW(process.Get(), 0, image, &length) &&
        SamePath(FullPath(image), wanted))
      found.push_back(entry.th32ProcessID);
  }
  return found;
}

class TWindowsUpdaterSystem final : public TUpdaterSystem {
 public:
  std::string FileVersion(const std::filesystem::path& exe) override {
    return platform::FileVersion(exe);
  }
  bool ServiceInstalled() override { return FService->Exists(); }

  bool StopService(std::string& error) override {
    if (FService->Stop(30000))
      return true;
    error = "the service is still running";
    return false;
  }

  bool StartService(std::string& error) override {
    if (!FService->Start()) {
      error = "the service manager refused the start";
      return false;
    }
    // A service that cannot bind its port reports stopped a moment after the start.
    for (int i = 0; i < 100; ++i) {
      // Up to 100 rounds of 200 ms give the service about 20 seconds; the loop ends early if the
      // service is no longer installed.
      std::this_thread::sleep_for(std::chrono::milliseconds(200));
      if (FService->IsRunning())
        return true;
      if (!FService->Exists())
        break;
    }
    error = "the service did not reach the running state";
    return false;
  }

  bool EndProcesses(const std::filesystem::path& exe, int waitMs, std::string& error) override {
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(waitMs);
    // Polls every 200 ms until no process is left or the deadline passes; with waitMs 0 it goes
    // straight on to terminating. The steady clock keeps changes of the system time from altering
    // the wait.
    while (!ProcessesOf(exe.native()).empty() && std::chrono::steady_clock::now() < deadline)
      std::this_thread::sleep_for(std::chrono::milliseconds(200));
    bool ended = true;
    for (DWORD id : ProcessesOf(exe.native())) {
      THandle process(OpenProcess(PROCESS_TERMINATE | SYNCHRONIZE, FALSE, id));
      // TerminateProcess returns before the process is gone, hence the wait of up to 10 seconds. A
      // failure does not stop the loop, so error holds the last one.
      if (!process.Get() || !TerminateProcess(process.Get(), 1) ||
          WaitForSingleObject(process.Get(), 10000) != WAIT_OBJECT_0) {
        error = "process " + std::to_string(id) + ": " + LastErrorText();
        ended = false;
      }
    }
    return ended;
  }

  bool StartProgram(const std::filesystem::path& exe, int settleMs, std::string& error) override {
    // CreateProcessW may write into the command line, so it needs a mutable buffer; the quotes
    // keep a path with spaces as one argument.
    std::wstring commandLine = L"\"" + exe.native() + L"\"";
    const std::wstring folder = exe.parent_path().native();
    STARTUPINFOW startup{};
    startup.cb = sizeof(startup);
    PROCESS_INFORMATION info{};
    if (!CreateProcessW(exe.c_str(), commandLine.data(), nullptr, nullptr, FALSE, 0, nullptr,
                        folder.c_str(), &startup, &info)) {
      error = LastErrorText();
      return false;
    }
    // Both returned handles belong to the caller; closing them does not end the new process.
    THandle process(info.hProcess);
    THandle thread(info.hThread);
    // A timeout is the good outcome: the process outlived settleMs. With 0 there is no wait, and
    // success means only that it was created.
    if (settleMs <= 0 ||
        WaitForSingleObject(process.Get(), static_cast<DWORD>(settleMs)) == WAIT_TIMEOUT)
      return true;
    DWORD code = 0;
    GetExitCodeProcess(process.Get(), &code);
    error = "it ended at once with code " + std::to_string(code);
    return false;
  }

 private:
  std::unique_ptr<TServiceHost> FService = CreateServiceHost();
};

}  // namespace

std::unique_ptr<TUpdaterSystem> CreateUpdaterSystem() {
  return std::make_unique<TWindowsUpdaterSystem>();
}

}  // namespace varenda::platform
