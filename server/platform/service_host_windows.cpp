/*
 * Installs, controls and runs the server as a Windows service. The control methods each open their
 * own short-lived connection to the service manager. RunDispatcher stores the two callbacks in the
 * shared State and hands the thread to the dispatcher, which calls ServiceMain to start the server
 * and ControlHandler to stop it; both report progress through ReportStatus. If the process was not
 * launched by the manager, the same callbacks run in the foreground instead.
 */
#include <windows.h>

#include <atomic>
#include <cstdio>
#include <filesystem>
#include <mutex>
#include <thread>

#include "platform/service_host.h"
#include "platform/terminal.h"
#include "platform/windows_text.h"

namespace varenda::platform {
namespace {

constexpr wchar_t kServiceName[] = L"VarendaServerService";
constexpr wchar_t kDisplayName[] = L"Varenda Web Server Service";
constexpr wchar_t kDescription[] =
    L"Varenda Web Server background service for web interfaces and data API.";
constexpr wchar_t kLogName[] = L"VarendaServerService.log";
// Sent with the pending states: how long the manager may expect to wait for the next report.
constexpr DWORD kWaitHintMs = 3000;

// Owns one service manager or service handle and closes it on scope exit. A null handle is allowed
// and means that opening failed.
class TScHandle {
 public:
  explicit TScHandle(SC_HANDLE handle) : FHandle(handle) {}
  ~TScHandle() {
    if (FHandle)
      CloseServiceHandle(FHandle);
  }
  TScHandle(const TScHandle&) = delete;
  TScHandle& operator=(const TScHandle&) = delete;
  SC_HANDLE Get() const { return FHandle; }
  explicit operator bool() const { return FHandle != nullptr; }

 private:
  SC_HANDLE FHandle;
};

std::wstring ModulePath() {
  std::wstring buffer(32768, L'\0');
  // The length excludes the terminator, and a failure returns 0, which leaves an empty path.
  const DWORD length =
      GetModuleFileNameW(nullptr, buffer.data(), static_cast<DWORD>(buffer.size()));
  buffer.resize(length);
  return buffer;
}

TScHandle OpenManager(DWORD access) {
  return TScHandle(OpenSCManagerW(nullptr, nullptr, access));
}

// Accepts a null manager, so callers can chain the two opens and test only the service handle.
TScHandle OpenService(SC_HANDLE manager, DWORD access) {
  return TScHandle(manager ? OpenServiceW(manager, kServiceName, access) : nullptr);
}

// Leaves state untouched on failure; Stop relies on this to keep the last known value.
bool QueryState(SC_HANDLE service, DWORD& state) {
  SERVICE_STATUS status{};
  if (!QueryServiceStatus(service, &status))
    return false;
  state = status.dwCurrentState;
  return true;
}

std::wstring LogPath() {
  return (std::filesystem::path(ModulePath()).parent_path() / kLogName).native();
}

// A timestamped line in the service's log, beside the executable: a service has no console,
// and the reasons of a failed start must be found somewhere.
void Log(const std::string& text) {
  // Lines can come from the dispatcher's thread and the service's thread, so one lock keeps them
  // whole. The file is opened and closed for each line, and a log that cannot be opened is skipped
  // silently.
  static std::mutex lock;
  std::lock_guard guard(lock);
  SYSTEMTIME now;
  GetLocalTime(&now);
  FILE* log = _wfopen(LogPath().c_str(), L"ab");
  if (!log)
    return;
  std::fprintf(log, "%04d-%02d-%02d %02d:%02d:%02d  service: %s\r\n", now.wYear, now.wMonth,
               now.wDay, now.wHour, now.wMinute, now.wSecond, text.c_str());
  std::fclose(log);
}

// What the server itself writes to stderr (its balloons) goes to the same log, where the
// runtime lets the stream be redirected.
void SendStderrToLog() {
  FILE* ignored = nullptr;
  // Unbuffered, so that text reaches the file at once and is not lost if the process ends
  // abruptly.
  if (_wfreopen_s(&ignored, LogPath().c_str(), L"ab", stderr) == 0)
    std::setvbuf(stderr, nullptr, _IONBF, 0);
}

// The one service this process runs: its status and the two callbacks, shared between the
// dispatcher's threads.
struct TServiceState {
  std::mutex Lock;
  SERVICE_STATUS_HANDLE Handle = nullptr;  // guarded by Lock
  SERVICE_STATUS Status{};                 // guarded by Lock
  std::function<bool(std::string&)> OnStart;
  std::function<void()> OnStop;
  // Set once the server is up and not cleared on stop: RunDispatcher reads it after the service
  // has ended to tell whether it ever ran.
  std::atomic<bool> Started{false};
};

TServiceState& State() {
  static TServiceState state;
  return state;
}

// Takes the state's lock itself, so callers must not hold it. Before the handler is registered
// there is no handle and the call does nothing.
void ReportStatus(DWORD state, DWORD exitCode, DWORD waitHint, DWORD specificCode = 0) {
  TServiceState& s = State();
  std::lock_guard lock(s.Lock);
  if (!s.Handle)
    return;
  s.Status.dwServiceType = SERVICE_WIN32_OWN_PROCESS;
  s.Status.dwCurrentState = state;
  s.Status.dwWin32ExitCode = exitCode;
  s.Status.dwServiceSpecificExitCode = specificCode;
  s.Status.dwWaitHint = waitHint;
  // The checkpoint grows with each pending report, which shows the manager progress, and returns
  // to 0 in a settled state: start pending gives 1, running 0, stop pending 1, stopped 0.
  s.Status.dwCheckPoint =
      state == SERVICE_RUNNING || state == SERVICE_STOPPED ? 0 : s.Status.dwCheckPoint + 1;
  // No controls are accepted while starting or stopping, so a stop request cannot arrive before
  // OnStart has finished or while OnStop is at work.
  s.Status.dwControlsAccepted = state == SERVICE_START_PENDING || state == SERVICE_STOP_PENDING
                                    ? 0
                                    : SERVICE_ACCEPT_STOP | SERVICE_ACCEPT_SHUTDOWN;
  SetServiceStatus(s.Handle, &s.Status);
}

DWORD WINAPI ControlHandler(DWORD control, DWORD, void*, void*) {
  // The manager already holds the last reported status, so there is nothing to send again.
  if (control == SERVICE_CONTROL_INTERROGATE)
    return NO_ERROR;
  if (control != SERVICE_CONTROL_STOP && control != SERVICE_CONTROL_SHUTDOWN)
    return ERROR_CALL_NOT_IMPLEMENTED;
  Log("stop asked");
  // Reported before OnStop runs, so that the manager sees the stop under way while the callback
  // works.
  ReportStatus(SERVICE_STOP_PENDING, NO_ERROR, kWaitHintMs);
  try {
    if (State().OnStop)
      State().OnStop();
  } catch (...) {
  }
  Log("stopped");
  ReportStatus(SERVICE_STOPPED, NO_ERROR, 0);
  return NO_ERROR;
}

// Returning from here does not end the service; it lives until SERVICE_STOPPED is reported.
// OnStart must therefore return once the server is up and leave it running on other threads.
void WINAPI ServiceMain(DWORD, LPWSTR*) {
  SendStderrToLog();
  TServiceState& s = State();
  {
    // The scope ends before the first ReportStatus, which locks the same non-recursive mutex.
    std::lock_guard lock(s.Lock);
    s.Handle = RegisterServiceCtrlHandlerExW(kServiceName, ControlHandler, nullptr);
    if (!s.Handle)
      return;
    s.Status = SERVICE_STATUS{};
  }
  ReportStatus(SERVICE_START_PENDING, NO_ERROR, kWaitHintMs);
  std::string reason;
  bool started = false;
  try {
    // A missing callback counts as a failed start, as does an exception, which leaves started
    // false.
    started = s.OnStart && s.OnStart(reason);
  } catch (const std::exception& e) {
    reason = e.what();
  }
  if (!started) {
    // Reported as stopped with the service-specific code, never as running: the service
    // manager and the office see that the server is not there.
    Log("could not start: " + reason);
    ReportStatus(SERVICE_STOPPED, ERROR_SERVICE_SPECIFIC_ERROR, 0, kServiceStartFailedCode);
    return;
  }
  Log("running");
  // Set before running is reported, because from that report on a stop may arrive and let the
  // dispatcher return.
  s.Started = true;
  ReportStatus(SERVICE_RUNNING, NO_ERROR, 0);
}

class TWindowsServiceHost final : public TServiceHost {
 public:
  bool Available() const override { return true; }

  bool Install() override {
    const TScHandle manager = OpenManager(SC_MANAGER_CONNECT | SC_MANAGER_CREATE_SERVICE);
    if (!manager)
      return false;
    // The quotes keep a path with spaces in one piece, separate from the switch.
    const std::wstring command = L"\"" + ModulePath() + L"\" /service";
    TScHandle service(CreateServiceW(manager.Get(), kServiceName, kDisplayName, SERVICE_ALL_ACCESS,
                                     SERVICE_WIN32_OWN_PROCESS, SERVICE_AUTO_START,
                                     SERVICE_ERROR_NORMAL, command.c_str(), nullptr, nullptr,
                                     nullptr, nullptr, nullptr));
    if (!service) {
      // Already there: it is pointed at this executable, which may have moved since.
      TScHandle existing = OpenService(manager.Get(), SERVICE_CHANGE_CONFIG);
      // Null arguments leave the account, password and dependencies as they were.
      if (!existing ||
          !ChangeServiceConfigW(existing.Get(), SERVICE_WIN32_OWN_PROCESS, SERVICE_AUTO_START,
                                SERVICE_ERROR_NORMAL, command.c_str(), nullptr, nullptr, nullptr,
                                nullptr, nullptr, kDisplayName))
        return false;
      return SetDescription(existing.Get());
    }
    return SetDescription(service.Get());
  }

  bool Uninstall() override {
    const TScHandle manager = OpenManager(SC_MANAGER_CONNECT);
    const TScHandle service =
        OpenService(manager.Get(), SERVICE_STOP | DELETE | SERVICE_QUERY_STATUS);
    if (!service)
      return false;
    SERVICE_STATUS status{};
    // The result is ignored: an already stopped service refuses the control and must still be
    // deleted. DeleteService only marks the service; it disappears once it has stopped and its
    // open handles are closed.
    ControlService(service.Get(), SERVICE_CONTROL_STOP, &status);
    return DeleteService(service.Get()) != 0;
  }

  bool Start() override {
    // A service created a moment ago may not be seen yet by a new connection to the manager, and
    // the manager's database is locked for a while after the system starts: both pass, so the
    // start is tried again for a few seconds.
    for (int attempt = 0;; ++attempt) {
      const TScHandle manager = OpenManager(SC_MANAGER_CONNECT);
      const TScHandle service = OpenService(manager.Get(), SERVICE_START);
      if (service && StartServiceW(service.Get(), 0, nullptr))
        return true;
      // Read before any other call can overwrite it. If the manager could not be opened,
      // OpenService made no system call, so this is still the manager's error.
      const DWORD error = GetLastError();
      const bool passing =
          error == ERROR_SERVICE_DOES_NOT_EXIST || error == ERROR_SERVICE_DATABASE_LOCKED;
      // Attempts count from 0, so this allows 31 tries with 30 pauses of 500 ms, about 15 seconds.
      // Other errors, including a service that is already running, end the loop at once.
      if (!passing || attempt == 30) {
        std::fprintf(stderr, "Cannot start the service: %s\n", ErrorText(error).c_str());
        return false;
      }
      Sleep(500);
    }
  }

  bool Stop(int waitMs) override {
    const TScHandle manager = OpenManager(SC_MANAGER_CONNECT);
    const TScHandle service = OpenService(manager.Get(), SERVICE_STOP | SERVICE_QUERY_STATUS);
    if (!service)
      return false;
    DWORD state = 0;
    // A stopped service would refuse the stop control, so it is reported as success here.
    if (QueryState(service.Get(), state) && state == SERVICE_STOPPED)
      return true;
    SERVICE_STATUS status{};
    if (!ControlService(service.Get(), SERVICE_CONTROL_STOP, &status))
      return false;
    state = status.dwCurrentState;
    // Polls every 200 ms: a waitMs of 1000 gives five polls, and less than 200 gives none, so only
    // the state returned by ControlService counts.
    for (int i = 0; i < waitMs / 200 && state != SERVICE_STOPPED; ++i) {
      Sleep(200);
      if (!QueryState(service.Get(), state))
        break;
    }
    return state == SERVICE_STOPPED;
  }

  bool Exists() override {
    const TScHandle manager = OpenManager(SC_MANAGER_CONNECT);
    return static_cast<bool>(OpenService(manager.Get(), SERVICE_QUERY_STATUS));
  }

  bool IsRunning() override {
    const TScHandle manager = OpenManager(SC_MANAGER_CONNECT);
    const TScHandle service = OpenService(manager.Get(), SERVICE_QUERY_STATUS);
    DWORD state = 0;
    return service && QueryState(service.Get(), state) && state == SERVICE_RUNNING;
  }

  bool RunDispatcher(const std::function<bool(std::string&)>& onStart,
                     const std::function<void()>& onStop) override {
    // Stored before the dispatcher starts, since ServiceMain and the handler read them without the
    // lock.
    State().OnStart = onStart;
    State().OnStop = onStop;
    SERVICE_TABLE_ENTRYW table[] = {{const_cast<wchar_t*>(kServiceName), ServiceMain},
                                    {nullptr, nullptr}};
    // Blocks until the service has stopped; ServiceMain runs on a thread of its own meanwhile.
    if (StartServiceCtrlDispatcherW(table))
      return State().Started;
    if (GetLastError() != ERROR_FAILED_SERVICE_CONTROLLER_CONNECT) {
      Log("the service dispatcher failed: " + LastErrorText());
      return false;
    }
    // Started by hand rather than by the service manager: run in the foreground until Ctrl+C.
    std::string reason;
    if (!onStart(reason)) {
      std::fprintf(stderr, "The server could not start: %s\n", reason.c_str());
      return false;
    }
    WaitForStopRequest();
    onStop();
    return true;
  }

 private:
  static bool SetDescription(SC_HANDLE service) {
    SERVICE_DESCRIPTIONW description{const_cast<wchar_t*>(kDescription)};
    // The description is cosmetic, so failing to set it does not fail the installation.
    ChangeServiceConfig2W(service, SERVICE_CONFIG_DESCRIPTION, &description);
    return true;
  }
};

}  // namespace

std::unique_ptr<TServiceHost> CreateServiceHost() {
  return std::make_unique<TWindowsServiceHost>();
}

}  // namespace varenda::platform
