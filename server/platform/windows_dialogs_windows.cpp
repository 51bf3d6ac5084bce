/*
 * Shows a message box and a folder chooser fitted to Arabic. ShowRtlMessageBox hooks its own
 * thread, raises tBoxPending and opens the box; on the first activation the hook clears the flag,
 * renames and swaps the buttons and centres the box. ChooseFolderDialog runs the shell's open
 * dialog in folder mode, within a COM apartment that outlives the COM pointers used there.
 */
#include <windows.h>
// windows.h first: the shell headers need its types.
#include <shobjidl.h>

#include <utility>

#include "platform/windows_dialogs.h"
#include "platform/windows_handles.h"
#include "platform/windows_text.h"

namespace varenda::platform {
namespace {

struct TButtonCaption {
  int Id;
  const wchar_t* Caption;
};

constexpr TButtonCaption kButtonCaptions[] = {
    {IDOK, L"موافق"},     {IDCANCEL, L"إلغاء"}, {IDABORT, L"إيقاف"}, {IDRETRY, L"إعادة المحاولة"},
    {IDIGNORE, L"تجاهل"}, {IDYES, L"نعم"},      {IDNO, L"لا"},
};

// The message box being prepared by this thread's hook; one box at a time per thread.
thread_local bool tBoxPending = false;

// SetWindowPos places a child in its parent's client coordinates, while GetWindowRect gives screen
// ones. The RECT is mapped as two points, its opposite corners.
RECT ChildRect(HWND dialog, HWND child) {
  RECT rect{};
  GetWindowRect(child, &rect);
  MapWindowPoints(nullptr, dialog, reinterpret_cast<POINT*>(&rect), 2);
  return rect;
}

// Right-to-left order: the affirmative button goes where the negative one was, and back.
void SwapButtons(HWND dialog, int first, int second) {
  HWND a = GetDlgItem(dialog, first);
  HWND b = GetDlgItem(dialog, second);
  if (!a || !b)
    return;
  // Both places are read before either button moves; read later, the first button's place would
  // already be the second's.
  const RECT ra = ChildRect(dialog, a);
  const RECT rb = ChildRect(dialog, b);
  SetWindowPos(a, nullptr, rb.left, rb.top, 0, 0, SWP_NOSIZE | SWP_NOZORDER | SWP_NOACTIVATE);
  SetWindowPos(b, nullptr, ra.left, ra.top, 0, 0, SWP_NOSIZE | SWP_NOZORDER | SWP_NOACTIVATE);
}

void CentreOnScreen(HWND window) {
  RECT rect{};
  GetWindowRect(window, &rect);
  RECT work{};
  SystemParametersInfoW(SPI_GETWORKAREA, 0, &work, 0);
  const int width = rect.right - rect.left;
  const int height = rect.bottom - rect.top;
  // Half the spare room goes on each side: a box 400 wide in a work area 1920 wide starts 760 from
  // its left edge.
  SetWindowPos(window, nullptr, work.left + (work.right - work.left - width) / 2,
               work.top + (work.bottom - work.top - height) / 2, 0, 0,
               SWP_NOSIZE | SWP_NOZORDER | SWP_NOACTIVATE);
}

void PrepareMessageBox(HWND box) {
  for (const TButtonCaption& button : kButtonCaptions) {
    // A box has only some of these buttons; GetDlgItem gives null for the others and they are
    // skipped.
    if (HWND control = GetDlgItem(box, button.Id))
      SetWindowTextW(control, button.Caption);
  }
  SwapButtons(box, IDYES, IDNO);
  SwapButtons(box, IDOK, IDCANCEL);
  CentreOnScreen(box);
}

LRESULT CALLBACK MessageBoxHook(int code, WPARAM wParam, LPARAM lParam) {
  // The flag limits the work to one activation; a second pass would swap the buttons back.
  if (code == HCBT_ACTIVATE && tBoxPending) {
    tBoxPending = false;
    PrepareMessageBox(reinterpret_cast<HWND>(wParam));
  }
  return CallNextHookEx(nullptr, code, wParam, lParam);
}

template <class T>
class TComPtr {
 public:
  TComPtr() = default;
  ~TComPtr() {
    if (FPointer)
      FPointer->Release();
  }
  TComPtr(const TComPtr&) = delete;
  TComPtr& operator=(const TComPtr&) = delete;

  T* operator->() const { return FPointer; }
  T& operator*() const { return *FPointer; }
  // Gives a COM call the address to fill. Use it on an empty pointer: a held one would be
  // overwritten without Release.
  T** Out() { return &FPointer; }
  explicit operator bool() const { return FPointer != nullptr; }

 private:
  T* FPointer = nullptr;
};

// The file dialogs need a single-threaded apartment on the calling thread.
class TComApartment {
 public:
  TComApartment() {
    const HRESULT result = CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED);
    // S_FALSE means the thread was already initialised, and it too needs a matching
    // CoUninitialize; a failed call must not have one.
    FInitialised = result == S_OK || result == S_FALSE;
  }
  ~TComApartment() {
    if (FInitialised)
      CoUninitialize();
  }
  TComApartment(const TComApartment&) = delete;
  TComApartment& operator=(const TComApartment&) = delete;

 private:
  bool FInitialised = false;
};

std::optional<std::string> ResultPath(IFileOpenDialog& dialog) {
  TComPtr<IShellItem> item;
  if (FAILED(dialog.GetResult(item.Out())) || !item)
    return std::nullopt;
  wchar_t* path = nullptr;
  if (FAILED(item->GetDisplayName(SIGDN_FILESYSPATH, &path)) || !path)
    return std::nullopt;
  std::string result = Utf8FromWide(path);
  // The shell allocated the path for the caller, so it is freed here once copied.
  CoTaskMemFree(path);
  return result;
}

}  // namespace

int ShowRtlMessageBox(HWND owner, const std::string& text, const std::string& title, UINT flags) {
  const std::wstring wideText = WideFromUtf8(text);
  const std::wstring wideTitle = WideFromUtf8(title);
  // Limited to the current thread, so windows of other threads are left alone; the handle unhooks
  // on return. If hooking fails, the box still opens, with the system's own captions and layout.
  const THookHandle hook(SetWindowsHookExW(WH_CBT, MessageBoxHook, nullptr, GetCurrentThreadId()));
  tBoxPending = hook != nullptr;
  const int result = MessageBoxW(owner, wideText.c_str(), wideTitle.c_str(),
                                 flags | MB_RTLREADING | MB_RIGHT | MB_SETFOREGROUND);
  tBoxPending = false;
  return result;
}

std::optional<std::string> ChooseFolderDialog(HWND owner, const std::string& title) {
  // Declared before dialog so that it is destroyed after it: COM pointers must be released before
  // CoUninitialize runs.
  const TComApartment apartment;
  TComPtr<IFileOpenDialog> dialog;
  if (FAILED(CoCreateInstance(CLSID_FileOpenDialog, nullptr, CLSCTX_INPROC_SERVER,
                              IID_IFileOpenDialog, reinterpret_cast<void**>(dialog.Out()))) ||
      !dialog)
    return std::nullopt;
  FILEOPENDIALOGOPTIONS options = 0;
  dialog->GetOptions(&options);
  dialog->SetOptions(options | FOS_PICKFOLDERS | FOS_FORCEFILESYSTEM | FOS_PATHMUSTEXIST);
  dialog->SetTitle(WideFromUtf8(title).c_str());
  // Anything but S_OK is a cancel or a dialog that could not be shown.
  if (dialog->Show(owner) != S_OK)
    return std::nullopt;
  return ResultPath(*dialog);
}

}  // namespace varenda::platform
