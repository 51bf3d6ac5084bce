#include <io.h>
#include <windows.h>

#include <cstdio>
#include <mutex>

#include "platform/terminal.h"

namespace varenda::platform {
namespace {

std::mutex gStopLock;
std::function<void()> gOnStop;   // guarded by gStopLock
bool gHandlerInstalled = false;  // guarded by gStopLock

BOOL WINAPI ConsoleControlHandler(DWORD event) {
  std::function<void()> onStop;
  {
    std::lock_guard guard(gStopLock);
    onStop = std::move(gOnStop);
    gOnStop = nullptr;
  }
  if (onStop)
    onStop();
  // After a close, log-off or shut-down event Windows ends the process as soon as this handler
  // returns: keep it waiting so the main thread can stop the server and exit on its own.
  if (event == CTRL_CLOSE_EVENT || event == CTRL_LOGOFF_EVENT || event == CTRL_SHUTDOWN_EVENT) {
    Sleep(INFINITE);
  }
  return TRUE;
}

}  // namespace

bool StdinIsTerminal() {
  return _isatty(_fileno(stdin)) != 0;
}

void PrepareStopSignals() {
  // Balloons and messages are UTF-8 Arabic; the console must not read them as the ANSI page.
  SetConsoleOutputCP(CP_UTF8);
  SetConsoleCP(CP_UTF8);
}

void OnStopRequest(std::function<void()> onStop) {
  std::lock_guard guard(gStopLock);
  gOnStop = std::move(onStop);
  if (gHandlerInstalled)
    return;
  gHandlerInstalled = SetConsoleCtrlHandler(ConsoleControlHandler, TRUE) != 0;
}

void ReleaseOwnConsole() {
  DWORD processes[2];
  if (GetConsoleWindow() != nullptr && GetConsoleProcessList(processes, 2) == 1)
    FreeConsole();
}

}  // namespace varenda::platform
