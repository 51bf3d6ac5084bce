/*
 * Opens addresses, fills the clipboard and starts elevated programs through the Windows shell and
 * clipboard calls. Text arrives as UTF-8 and is widened first, because the wide variants of the
 * calls are used. For the clipboard, two scoped owners cover the memory and the open clipboard, so
 * each early return cleans up.
 */
#include <windows.h>
// windows.h first: shellapi.h needs its types.
#include <shellapi.h>

#include <cstring>

#include "platform/desktop_shell.h"
#include "platform/windows_text.h"

namespace varenda::platform {
namespace {

// Memory handed to the clipboard, freed unless the clipboard took it.
class TGlobalText {
 public:
  explicit TGlobalText(const std::wstring& text) {
    // Counts the terminating zero, which CF_UNICODETEXT needs: "abc" takes 4 * 2 = 8 bytes.
    const size_t bytes = (text.size() + 1) * sizeof(wchar_t);
    // The clipboard requires movable memory, hence the lock to get a pointer.
    FMemory = GlobalAlloc(GMEM_MOVEABLE, bytes);
    if (!FMemory)
      return;
    if (void* target = GlobalLock(FMemory)) {
      std::memcpy(target, text.c_str(), bytes);
      GlobalUnlock(FMemory);
    }
  }
  ~TGlobalText() {
    if (FMemory)
      GlobalFree(FMemory);
  }
  TGlobalText(const TGlobalText&) = delete;
  TGlobalText& operator=(const TGlobalText&) = delete;

  HGLOBAL Get() const { return FMemory; }
  // Gives up ownership without freeing; call it only once the clipboard has accepted the handle.
  void Release() { FMemory = nullptr; }

 private:
  HGLOBAL FMemory = nullptr;
};

// Keeps the clipboard open for its scope. Other programs cannot open it meanwhile, so the scope
// should stay short.
class TOpenClipboard {
 public:
  TOpenClipboard() : FOpen(OpenClipboard(nullptr) != 0) {}
  ~TOpenClipboard() {
    if (FOpen)
      CloseClipboard();
  }
  TOpenClipboard(const TOpenClipboard&) = delete;
  TOpenClipboard& operator=(const TOpenClipboard&) = delete;
  bool IsOpen() const { return FOpen; }

 private:
  bool FOpen;
};

}  // namespace

bool OpenInBrowser(const std::string& url) {
  const std::wstring wide = WideFromUtf8(url);
  const auto result = reinterpret_cast<INT_PTR>(
      ShellExecuteW(nullptr, L"open", wide.c_str(), nullptr, nullptr, SW_SHOWNORMAL));
  // ShellExecute reports success with a value above 32.
  return result > 32;
}

bool CopyToClipboard(const std::string& text) {
  // Prepared before the clipboard is opened, so a failed allocation leaves the user's old content
  // in place.
  TGlobalText memory(WideFromUtf8(text));
  if (!memory.Get())
    return false;
  const TOpenClipboard clipboard;
  if (!clipboard.IsOpen() || !EmptyClipboard())
    return false;
  if (!SetClipboardData(CF_UNICODETEXT, memory.Get()))
    return false;
  memory.Release();  // the clipboard owns it now
  return true;
}

TElevatedStart StartElevatedHidden(const std::string& program, const std::string& arguments) {
  // info keeps bare pointers into these two strings, so they must outlive the call.
  const std::wstring file = WideFromUtf8(program);
  const std::wstring parameters = WideFromUtf8(arguments);
  SHELLEXECUTEINFOW info{};
  info.cbSize = sizeof info;
  info.fMask = SEE_MASK_NOASYNC;
  // This verb is what brings up the consent prompt.
  info.lpVerb = L"runas";
  info.lpFile = file.c_str();
  info.lpParameters = parameters.c_str();
  info.nShow = SW_HIDE;
  // Started means only that the launch succeeded: nothing here waits for the program or reads its
  // exit code.
  if (ShellExecuteExW(&info))
    return TElevatedStart::Started;
  // Read the error before any other call can overwrite it.
  return GetLastError() == ERROR_CANCELLED ? TElevatedStart::Cancelled : TElevatedStart::Failed;
}

}  // namespace varenda::platform
