/*
 * Shows the server's control window and tray icon through the Win32 API and turns what the user
 * does there into listener calls. The constructor stores the object in the window's user data and
 * then installs WindowProc, which passes messages on to HandleMessage. From there clicks, tray
 * events and the timer reach the listener, and menu choices do so through TrackMenu and
 * RunCommand. Other threads queue tasks under FTaskLock and post a message, so the tasks run on
 * the window's thread. A second copy of the program finds the window by its class and posts it an
 * activation message.
 */
#include <windows.h>
// windows.h first: the common-control and shell headers need its types.
#include <commctrl.h>
#include <shellapi.h>

#include <algorithm>
#include <cstdio>
#include <iterator>
#include <mutex>
#include <utility>

#include "common/text.h"
#include "platform/control_window.h"
#include "platform/windows_dialogs.h"
#include "platform/windows_handles.h"
#include "platform/windows_text.h"

namespace varenda::platform {
namespace {

// Another copy of the program finds the running one's window by this class.
constexpr const wchar_t* kWindowClass = L"VarendaWebServerControl";
constexpr int kAppIconId = 1;  // the icon's id in the resource script

constexpr UINT kTrayMessage = WM_APP + 1;
constexpr UINT kRunTasksMessage = WM_APP + 2;
constexpr UINT kQuitMessage = WM_APP + 3;
// Posted from another process by ActivateRunningControlWindow, so its number has to be the same in
// both running copies.
constexpr UINT kActivateMessage = WM_APP + 4;
constexpr UINT kTrayIconId = 1;
constexpr UINT_PTR kTimerId = 1;
constexpr UINT kTimerMs = 5000;
// Windows Vista and later decide for themselves how long a balloon stays and ignore this value.
constexpr UINT kBalloonTimeoutMs = 3000;

// Used both to create the window and to compute its frame in SetClientHeight, so the two agree.
// Without WS_VISIBLE it starts hidden, and without a sizing border the user cannot change its
// size.
constexpr DWORD kWindowStyle = WS_OVERLAPPED | WS_CAPTION | WS_SYSMENU | WS_CLIPCHILDREN;
constexpr DWORD kWindowExStyle = WS_EX_LAYOUTRTL | WS_EX_CONTROLPARENT;

// Sizes at 96 dots per inch. Positions are measured from the window's left edge as the user sees
// it; the window is mirrored, so they are turned into its right-to-left coordinates when placed.
constexpr int kClientWidth = 460;
// The open button ends at 230 + 30 = 260, which leaves 15 below it. The first option row starts at
// 270, inside this height, so the boxes have to be hidden as well.
constexpr int kCollapsedHeight = 275;
// The last option ends at 342 + 17 = 359, which leaves 31 below it.
constexpr int kShownHeight = 390;

struct TBox {
  int Left, Top, Width, Height;
};

constexpr TBox kInfoPanel{16, 18, 428, 135};
// 16 + 428 - 12 = 432, the right edge that the panel's text lines share.
constexpr int kLabelRight = kInfoPanel.Left + kInfoPanel.Width - 12;
constexpr int kLineHeight = 15;
constexpr int kComputerTop = 29, kNameTop = 48, kNumericTop = 67, kPortTop = 86;
constexpr int kPortButtonHeight = 21;
constexpr TBox kFolderCaption{16, 175, 428, 15};
constexpr TBox kFolderField{16, 194, 428, 21};
// Lies inside the field's left end, one unit in from its border: left 17, top 195, height 19.
constexpr TBox kFolderButton{kFolderField.Left + 1, kFolderField.Top + 1, 20,
                             kFolderField.Height - 2};
constexpr TBox kOpenButton{16, 230, 208, 30};

enum TControlId : int {
  kIdOpenDashboard = 100,
  kIdChooseFolder,
  kIdPortButton,
  kIdNameLink,
  kIdNumericLink,
  kIdFolderField,
  // Option i has the id 110 + i, and HandleCommand subtracts 110 again to get the index. Other ids
  // must stay out of that range.
  kIdFirstOption = 110,
};

enum TCommand : UINT {
  // Commands must not be 0, because TrackPopupMenuEx returns 0 when nothing was chosen.
  kCmdStatus = 200,
  kCmdSettings,
  kCmdOpen,
  kCmdStart,
  kCmdStop,
  kCmdUpdates,
  kCmdExit,
  // The three port commands must stay next to each other in this order: CheckMenuRadioItem treats
  // them as one range.
  kCmdPort80,
  kCmdPort8080,
  kCmdPort8088,
  kCmdIis,
};

struct TOptionLayout {
  TOption Option;
  const wchar_t* Caption;
  TBox Box;
};

// An entry's index is also its index in FOptionBoxes and its offset from kIdFirstOption, so
// reordering the table moves all three together.
constexpr TOptionLayout kOptions[] = {
    {TOption::OpenBrowser, L"فتح المتصفح تلقائياً", {16, 270, 208, 17}},
    {TOption::ConfirmExit, L"تأكيد الخروج", {236, 270, 208, 17}},
    {TOption::StartWithWindows, L"تشغيل مع بدء الويندوز", {16, 294, 208, 17}},
    {TOption::AutoUpdate, L"تحديث تلقائي", {236, 294, 208, 17}},
    {TOption::RunMinimized, L"التشغيل مصغراً (Run minimized)", {16, 318, 208, 17}},
    {TOption::MinimizeOnClose, L"تصغير عند الإغلاق", {236, 318, 208, 17}},
    {TOption::TunnelAutoStart, L"الاتصال بالإنترنت تلقائياً (نفق السيرفر)", {16, 342, 428, 17}},
};
constexpr int kOptionCount = static_cast<int>(std::size(kOptions));

constexpr const wchar_t* kNameTitle = L"عنوان (1) السيرفر على الشبكة المحلية :";
constexpr const wchar_t* kNumericTitle = L"عنوان (2) السيرفر على الشبكة المحلية :";
constexpr const wchar_t* kPortButtonCaption = L"تغيير المنفذ ▼";
constexpr const wchar_t* kPortButtonHint = L"تغيير منفذ السيرفر أو حل تعارض خادم ميكروسوفت (IIS)";
constexpr const wchar_t* kFolderCaptionText = L"مجلد قاعدة بيانات برنامج الرقمنة (DB3.rar) :";
constexpr const wchar_t* kOpenButtonCaption = L"فتح واجهة الويب";

// The system's own icons and cursors are numbers dressed as names; the headers dress them as
// narrow ones here.
LPCWSTR SystemResource(LPSTR id) {
  // The pointer is a resource number in disguise and is never read as text, so changing its type
  // is enough.
  return reinterpret_cast<LPCWSTR>(id);
}

// Cuts the text to the array and always ends it with a zero: an array of 64 takes at most 63
// characters.
template <size_t N>
void CopyTruncated(wchar_t (&target)[N], const std::string& text) {
  const std::wstring wide = WideFromUtf8(text);
  const size_t count = std::min(wide.size(), N - 1);
  wide.copy(target, count);
  target[count] = L'\0';
}

// Error titles get the error icon; every other message is information.
UINT MessageIconFor(const std::string& title) {
  // The title's wording decides: an error title reworded without this word would get the
  // information icon.
  return Contains(title, "خطأ") ? MB_ICONERROR : MB_ICONINFORMATION;
}

// The port menu's item of the port; 0 for a port the menu does not offer.
UINT PortCommand(int port) {
  switch (port) {
    case 80:
      return kCmdPort80;
    case 8080:
      return kCmdPort8080;
    case 8088:
      return kCmdPort8088;
    default:
      return 0;
  }
}

DWORD BalloonIcon(TBalloonKind kind) {
  switch (kind) {
    case TBalloonKind::Info:
      return NIIF_INFO;
    case TBalloonKind::Warning:
      return NIIF_WARNING;
    case TBalloonKind::Error:
      return NIIF_ERROR;
  }
  return NIIF_INFO;
}

TIconHandle LoadAppIcon(HINSTANCE instance, int size) {
  if (auto icon = static_cast<HICON>(
          LoadImageW(instance, MAKEINTRESOURCEW(kAppIconId), IMAGE_ICON, size, size, 0)))
    return TIconHandle(icon);
  // LoadIconW returns a shared system icon that must not be destroyed, so the handle is given a
  // copy of its own.
  return TIconHandle(CopyIcon(LoadIconW(nullptr, SystemResource(IDI_APPLICATION))));
}

TFontHandle MakeFont(int dpi, bool underline) {
  LOGFONTW font{};
  // Eight points in pixels: at 96 dots per inch 8 * 96 / 72 rounds to 11. The minus sign asks for
  // the height of the characters without the extra leading.
  font.lfHeight = -MulDiv(8, dpi, 72);
  font.lfWeight = FW_NORMAL;
  font.lfUnderline = underline ? TRUE : FALSE;
  font.lfCharSet = DEFAULT_CHARSET;
  wcscpy_s(font.lfFaceName, L"Tahoma");
  return TFontHandle(CreateFontIndirectW(&font));
}

int ScreenDpi() {
  HDC screen = GetDC(nullptr);
  // With no screen context or a zero answer the layout falls back to 96, at which Scale changes
  // nothing.
  const int dpi = screen ? GetDeviceCaps(screen, LOGPIXELSY) : 96;
  if (screen)
    ReleaseDC(nullptr, screen);
  return dpi > 0 ? dpi : 96;
}

bool RegisterWindowClass(HINSTANCE instance, HICON big, HICON small) {
  WNDCLASSEXW windowClass{};
  windowClass.cbSize = sizeof windowClass;
  windowClass.lpfnWndProc = DefWindowProcW;  // replaced per window once it exists
  windowClass.hInstance = instance;
  windowClass.hIcon = big;
  windowClass.hIconSm = small;
  windowClass.hCursor = LoadCursorW(nullptr, SystemResource(IDC_ARROW));
  // The class accepts a system colour in place of a brush if it is given as the colour's index
  // plus one.
  windowClass.hbrBackground = reinterpret_cast<HBRUSH>(COLOR_BTNFACE + 1);
  windowClass.lpszClassName = kWindowClass;
  // A class left registered by an earlier window of this process is good enough, so that error
  // counts as success.
  return RegisterClassExW(&windowClass) != 0 || GetLastError() == ERROR_CLASS_ALREADY_EXISTS;
}

// The window holds this object's address, so the object can be neither copied nor moved. A
// constructor that fails leaves FHwnd null, which Created reports.
class TWin32ControlWindow final : public TControlWindow {
 public:
  explicit TWin32ControlWindow(const std::string& title);
  ~TWin32ControlWindow() override;
  TWin32ControlWindow(const TWin32ControlWindow&) = delete;
  TWin32ControlWindow& operator=(const TWin32ControlWindow&) = delete;

  bool Created() const { return FHwnd != nullptr; }

  void ShowInfo(const TInfoPanel& info) override;
  // Only stored: ShowTrayMenu reads it when it builds the next menu, and a menu already open does
  // not change.
  void ShowTrayMenuState(const TTrayMenuState& state) override { FTrayState = state; }
  void ShowDatabaseFolder(const std::string& folder) override;
  void ShowOptions(const std::vector<TOptionState>& options) override;
  void ShowNormal() override;
  void Hide() override { ShowWindow(FHwnd, SW_HIDE); }
  // PostQuitMessage ends the loop of the thread that calls it, so the request travels as a message
  // to the window's thread.
  void Quit() override { PostMessageW(FHwnd, kQuitMessage, 0, 0); }

  // The listener is not owned and may be null; events that arrive without one are dropped or get a
  // simple default.
  void SetListener(TControlWindowListener* listener) override { FListener = listener; }
  TUiPort& Ui() override { return FUi; }
  void Post(std::function<void()> task) override;
  int RunMessageLoop() override;

 private:
  // Balloons and the hint come from any thread and are shown on the window's thread; the
  // message boxes and the folder chooser are modal on the calling thread.
  class TWindowUi final : public TUiPort {
   public:
    explicit TWindowUi(TWin32ControlWindow& window)
        : FWindow(window), FLog(CreateConsoleUiPort()) {}
    void ShowBalloon(const std::string& title, const std::string& text,
                     TBalloonKind kind) override {
      // The log gets the balloon at once on the calling thread, even if the window shows it later
      // or has no tray icon.
      FLog->ShowBalloon(title, text, kind);
      FWindow.OnWindowThread(
          [this, title, text, kind] { FWindow.ShowBalloonNow(title, text, kind); });
    }
    void SetTrayHint(const std::string& hint) override {
      // The comparison with FHint has to happen on the window's thread, so the log entry is
      // written there too, and only for a hint that changed.
      FWindow.OnWindowThread([this, hint] {
        if (FWindow.SetHintNow(hint))
          FLog->SetTrayHint(hint);
      });
    }
    bool AskYesNo(const std::string& title, const std::string& text, bool defaultAnswer) override {
      const UINT flags =
          MB_YESNO | MB_ICONQUESTION | (defaultAnswer ? MB_DEFBUTTON1 : MB_DEFBUTTON2);
      // Any result other than Yes counts as no, including a box that could not be shown.
      return ShowRtlMessageBox(FWindow.DialogOwner(), text, title, flags) == IDYES;
    }
    void ShowMessage(const std::string& title, const std::string& text) override {
      ShowRtlMessageBox(FWindow.DialogOwner(), text, title, MB_OK | MessageIconFor(title));
    }
    std::optional<std::string> ChooseFolder(const std::string& title) override {
      return ChooseFolderDialog(FWindow.DialogOwner(), title);
    }

   private:
    TWin32ControlWindow& FWindow;
    std::unique_ptr<TUiPort> FLog;  // every balloon and hint also goes to the log
  };

  static LRESULT CALLBACK WindowProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam);
  LRESULT HandleMessage(UINT message, WPARAM wParam, LPARAM lParam);
  void HandleCommand(int id, int code);
  void HandleTray(UINT event);
  void RunCommand(UINT command);
  void RunPendingTasks();
  void Notify(void (TControlWindowListener::*action)());
  void OnWindowThread(std::function<void()> task);

  void CreateControls();
  HWND CreateChild(const wchar_t* windowClass, const wchar_t* text, DWORD style, int id,
                   DWORD exStyle = 0);
  void AddTooltip(HWND control, const std::wstring& text);
  void Place(HWND control, const TBox& box) const;
  void LayoutInfo();
  int TextWidth(HWND control, HFONT font) const;
  int Scale(int value) const { return MulDiv(value, FDpi, 96); }
  void SetClientHeight(int height, bool centre);
  void PaintPanel();
  HWND DialogOwner() const;

  void AddTrayIcon();
  void ShowBalloonNow(const std::string& title, const std::string& text, TBalloonKind kind);
  bool SetHintNow(const std::string& hint);
  NOTIFYICONDATAW TrayData(UINT flags) const;
  void ShowTrayMenu();
  void ShowPortMenu();
  void TrackMenu(HMENU menu, POINT at, UINT alignment);

  // Members are initialised in the order of declaration: the fonts need FDpi and the icons need
  // FInstance, so these must stay above them.
  const HINSTANCE FInstance;
  const DWORD FThreadId;
  const int FDpi;
  const UINT FTaskbarCreated;
  TFontHandle FFont;
  TFontHandle FLinkFont;
  TIconHandle FBigIcon;
  TIconHandle FSmallIcon;
  TWindowUi FUi{*this};
  TControlWindowListener* FListener = nullptr;

  std::mutex FTaskLock;
  std::vector<std::function<void()>> FTasks;  // guarded by FTaskLock

  // Window thread only.
  TInfoPanel FInfo;
  TTrayMenuState FTrayState;
  std::string FHint;
  // While this is false, balloons are skipped, hints are only remembered and the destructor has no
  // icon to remove.
  bool FTrayAdded = false;
  bool FShownBefore = false;

  // An owner keeps the window off the taskbar; the window goes before its owner.
  TWindowHandle FOwner;
  TWindowHandle FWindow;
  // The same handle as FWindow holds, kept as a plain copy for the many API calls; it is null when
  // creation failed.
  HWND FHwnd = nullptr;
  HWND FTooltip = nullptr;
  HWND FComputerLine = nullptr, FNameTitle = nullptr, FNameLink = nullptr;
  HWND FNumericTitle = nullptr, FNumericLink = nullptr, FPortLine = nullptr;
  HWND FPortButton = nullptr, FFolderField = nullptr, FFolderButton = nullptr;
  // Indexed like kOptions.
  HWND FOptionBoxes[kOptionCount] = {};
};

TWin32ControlWindow::TWin32ControlWindow(const std::string& title)
    : FInstance(GetModuleHandleW(nullptr)),
      FThreadId(GetCurrentThreadId()),
      FDpi(ScreenDpi()),
      FTaskbarCreated(RegisterWindowMessageW(L"TaskbarCreated")),
      FFont(MakeFont(FDpi, false)),
      FLinkFont(MakeFont(FDpi, true)),
      FBigIcon(LoadAppIcon(FInstance, GetSystemMetrics(SM_CXICON))),
      FSmallIcon(LoadAppIcon(FInstance, GetSystemMetrics(SM_CXSMICON))) {
  // The tooltip class must be registered before CreateControls makes a tooltip window.
  INITCOMMONCONTROLSEX controls{sizeof controls, ICC_STANDARD_CLASSES | ICC_WIN95_CLASSES};
  InitCommonControlsEx(&controls);
  if (!RegisterWindowClass(FInstance, FBigIcon.get(), FSmallIcon.get()))
    return;
  FOwner.reset(CreateWindowExW(0, L"STATIC", L"", WS_POPUP, 0, 0, 0, 0, nullptr, nullptr, FInstance,
                               nullptr));
  const std::wstring caption = WideFromUtf8(title);
  FWindow.reset(CreateWindowExW(kWindowExStyle, kWindowClass, caption.c_str(), kWindowStyle,
                                CW_USEDEFAULT, CW_USEDEFAULT, 0, 0, FOwner.get(), nullptr,
                                FInstance, nullptr));
  FHwnd = FWindow.get();
  if (!FHwnd)
    return;
  // The pointer goes in before the procedure, so WindowProc finds its object from the first
  // message on.
  SetWindowLongPtrW(FHwnd, GWLP_USERDATA, reinterpret_cast<LONG_PTR>(this));
  SetWindowLongPtrW(FHwnd, GWLP_WNDPROC, reinterpret_cast<LONG_PTR>(WindowProc));
  SendMessageW(FHwnd, WM_SETFONT, reinterpret_cast<WPARAM>(FFont.get()), FALSE);
  SetClientHeight(kCollapsedHeight, true);
  CreateControls();
  // Set before the icon is added, because AddTrayIcon takes its tip from here. A later hint equal
  // to the title then counts as already shown.
  FHint = title;
  AddTrayIcon();
  SetTimer(FHwnd, kTimerId, kTimerMs, nullptr);
}

TWin32ControlWindow::~TWin32ControlWindow() {
  // Destroying the window still sends it messages, and none of them may reach the listener any
  // more.
  FListener = nullptr;
  if (!FHwnd)
    return;
  KillTimer(FHwnd, kTimerId);
  if (FTrayAdded) {
    // The window handle and the icon id are enough to find the icon. It is removed while the
    // window still exists, or a dead icon could linger in the tray.
    NOTIFYICONDATAW data = TrayData(0);
    Shell_NotifyIconW(NIM_DELETE, &data);
  }
}

LRESULT CALLBACK TWin32ControlWindow::WindowProc(HWND window, UINT message, WPARAM wParam,
                                                 LPARAM lParam) {
  auto* self = reinterpret_cast<TWin32ControlWindow*>(GetWindowLongPtrW(window, GWLP_USERDATA));
  if (!self)
    return DefWindowProcW(window, message, wParam, lParam);
  return self->HandleMessage(message, wParam, lParam);
}

LRESULT TWin32ControlWindow::HandleMessage(UINT message, WPARAM wParam, LPARAM lParam) {
  switch (message) {
    case WM_COMMAND:
      HandleCommand(LOWORD(wParam), HIWORD(wParam));
      return 0;
    // A right click on a static control is passed up to its parent, and wParam names the control.
    // On either link it copies the address; elsewhere it does nothing.
    case WM_CONTEXTMENU: {
      const auto target = reinterpret_cast<HWND>(wParam);
      if (FListener && (target == FNameLink || target == FNumericLink))
        FListener->OnLinkCopy(target == FNameLink ? TLink::Name : TLink::Numeric);
      return 0;
    }
    case WM_SETCURSOR: {
      const auto target = reinterpret_cast<HWND>(wParam);
      if (target == FNameLink || target == FNumericLink || target == FFolderButton) {
        SetCursor(LoadCursorW(nullptr, SystemResource(IDC_HAND)));
        // Returning TRUE stops further handling, otherwise the control under the mouse would set
        // its own cursor again.
        return TRUE;
      }
      break;
    }
    // A read-only edit field asks for its colours with this message too, so everything but the two
    // links goes to the default handling.
    case WM_CTLCOLORSTATIC: {
      const auto target = reinterpret_cast<HWND>(lParam);
      if (target != FNameLink && target != FNumericLink)
        break;
      const auto dc = reinterpret_cast<HDC>(wParam);
      SetTextColor(dc, GetSysColor(COLOR_HIGHLIGHT));
      SetBkMode(dc, TRANSPARENT);
      // A system brush belongs to the system and is not freed. It matches the window's background,
      // so the link shows no box around it.
      return reinterpret_cast<LRESULT>(GetSysColorBrush(COLOR_BTNFACE));
    }
    case WM_PAINT:
      PaintPanel();
      return 0;
    case WM_TIMER:
      if (wParam == kTimerId)
        Notify(&TControlWindowListener::OnTimer);
      return 0;
    // DefWindowProcW would destroy the window here. Instead the listener decides, and without one
    // the window is merely hidden.
    case WM_CLOSE:
      if (FListener)
        FListener->OnCloseWindow();
      else
        Hide();
      return 0;
    case WM_QUERYENDSESSION:
      return TRUE;
    case WM_ENDSESSION:
      // wParam is zero when the session's end was called off, and then nothing is reported.
      if (wParam)
        Notify(&TControlWindowListener::OnEndSession);
      return 0;
    case kTrayMessage:
      HandleTray(LOWORD(lParam));
      return 0;
    case kRunTasksMessage:
      RunPendingTasks();
      return 0;
    case kQuitMessage:
      PostQuitMessage(0);
      return 0;
    case kActivateMessage:
      if (FListener)
        FListener->OnShowSettings();
      else
        ShowNormal();
      return 0;
    default:
      // The number is only known at run time, so it cannot be a case label. The test for 0
      // matters: if registration failed, the WM_NULL that TrackMenu posts would match and add the
      // icon again.
      if (message == FTaskbarCreated && message != 0) {
        // Explorer started again: its tray knows nothing of the icon any more.
        AddTrayIcon();
        return 0;
      }
      break;
  }
  return DefWindowProcW(FHwnd, message, wParam, lParam);
}

void TWin32ControlWindow::Notify(void (TControlWindowListener::*action)()) {
  if (FListener)
    (FListener->*action)();
}

void TWin32ControlWindow::HandleCommand(int id, int code) {
  if (code != BN_CLICKED || !FListener)
    return;  // BN_CLICKED is also a static's click
  if (id >= kIdFirstOption && id < kIdFirstOption + kOptionCount) {
    const int index = id - kIdFirstOption;
    // An automatic check box has already changed when its click arrives, so this reads the new
    // state.
    const bool checked = SendMessageW(FOptionBoxes[index], BM_GETCHECK, 0, 0) == BST_CHECKED;
    FListener->OnOptionClick(kOptions[index].Option, checked);
    return;
  }
  switch (id) {
    case kIdOpenDashboard:
      FListener->OnOpenDashboard();
      break;
    case kIdChooseFolder:
      FListener->OnChooseDatabaseFolder();
      break;
    case kIdPortButton:
      ShowPortMenu();
      break;
    case kIdNameLink:
      FListener->OnLinkClick(TLink::Name);
      break;
    case kIdNumericLink:
      FListener->OnLinkClick(TLink::Numeric);
      break;
    default:
      break;
  }
}

void TWin32ControlWindow::HandleTray(UINT event) {
  switch (event) {
    case WM_LBUTTONUP:
      Notify(&TControlWindowListener::OnTrayClick);
      break;
    case WM_RBUTTONUP:
      ShowTrayMenu();
      break;
    case NIN_BALLOONUSERCLICK:
      Notify(&TControlWindowListener::OnBalloonClick);
      break;
    default:
      break;
  }
}

// Runs the item chosen from either menu. The 0 of a menu closed without a choice falls into the
// default branch and does nothing.
void TWin32ControlWindow::RunCommand(UINT command) {
  if (!FListener)
    return;
  switch (command) {
    case kCmdSettings:
      FListener->OnShowSettings();
      break;
    case kCmdOpen:
      FListener->OnOpenDashboard();
      break;
    case kCmdStart:
      FListener->OnStart();
      break;
    case kCmdStop:
      FListener->OnStop();
      break;
    case kCmdUpdates:
      FListener->OnCheckForUpdates();
      break;
    case kCmdExit:
      FListener->OnExit();
      break;
    case kCmdPort80:
      FListener->OnPortChosen(80);
      break;
    case kCmdPort8080:
      FListener->OnPortChosen(8080);
      break;
    case kCmdPort8088:
      FListener->OnPortChosen(8088);
      break;
    case kCmdIis:
      FListener->OnDisableIis();
      break;
    default:
      break;
  }
}

void TWin32ControlWindow::Post(std::function<void()> task) {
  {
    // The lock covers only the push, and the task is in the list before the message is posted, so
    // the message cannot be handled too early.
    std::lock_guard lock(FTaskLock);
    FTasks.push_back(std::move(task));
  }
  PostMessageW(FHwnd, kRunTasksMessage, 0, 0);
}

void TWin32ControlWindow::OnWindowThread(std::function<void()> task) {
  // On the window's own thread the task runs before this returns, and so may overtake tasks that
  // other threads have queued.
  if (GetCurrentThreadId() == FThreadId)
    task();
  else
    Post(std::move(task));
}

void TWin32ControlWindow::RunPendingTasks() {
  std::vector<std::function<void()>> tasks;
  {
    std::lock_guard lock(FTaskLock);
    // The whole list is taken out and run without the lock, so a task may call Post itself; what
    // it adds runs with the next message. If one message takes several tasks, the later ones find
    // the list empty.
    tasks.swap(FTasks);
  }
  for (auto& task : tasks)
    task();
}

int TWin32ControlWindow::RunMessageLoop() {
  MSG message{};
  // GetMessageW returns 0 for the quit message and -1 for an error, and both end the loop.
  while (GetMessageW(&message, nullptr, 0, 0) > 0) {
    // Handles the Tab key and other dialog keys among the controls. A message it has used must not
    // be dispatched a second time.
    if (IsDialogMessageW(FHwnd, &message))
      continue;
    TranslateMessage(&message);
    DispatchMessageW(&message);
  }
  return static_cast<int>(message.wParam);
}

// ---- controls and layout ----

HWND TWin32ControlWindow::CreateChild(const wchar_t* windowClass, const wchar_t* text, DWORD style,
                                      int id, DWORD exStyle) {
  // For a child window the menu parameter carries the control's id, which comes back in
  // WM_COMMAND. Size and position stay zero until Place is called.
  HWND control =
      CreateWindowExW(exStyle, windowClass, text, WS_CHILD | style, 0, 0, 0, 0, FHwnd,
                      reinterpret_cast<HMENU>(static_cast<INT_PTR>(id)), FInstance, nullptr);
  SendMessageW(control, WM_SETFONT, reinterpret_cast<WPARAM>(FFont.get()), FALSE);
  return control;
}

void TWin32ControlWindow::CreateControls() {
  // SS_NOPREFIX shows an ampersand as it is instead of underlining the letter after it.
  constexpr DWORD kLabel = WS_VISIBLE | SS_LEFT | SS_NOPREFIX;
  // Without SS_NOTIFY a static control reports no clicks, and the links would do nothing.
  constexpr DWORD kLink = kLabel | SS_NOTIFY;
  FComputerLine = CreateChild(L"STATIC", L"", kLabel, 0);
  FNameTitle = CreateChild(L"STATIC", kNameTitle, kLabel, 0);
  FNameLink = CreateChild(L"STATIC", L"", kLink, kIdNameLink);
  FNumericTitle = CreateChild(L"STATIC", kNumericTitle, kLabel, 0);
  FNumericLink = CreateChild(L"STATIC", L"", kLink, kIdNumericLink);
  FPortLine = CreateChild(L"STATIC", L"", kLabel, 0);
  FPortButton = CreateChild(L"BUTTON", kPortButtonCaption, WS_VISIBLE | WS_TABSTOP, kIdPortButton);
  // CreateChild gave the links the plain font. LayoutInfo measures them with FLinkFont, so the two
  // must match.
  SendMessageW(FNameLink, WM_SETFONT, reinterpret_cast<WPARAM>(FLinkFont.get()), FALSE);
  SendMessageW(FNumericLink, WM_SETFONT, reinterpret_cast<WPARAM>(FLinkFont.get()), FALSE);

  Place(CreateChild(L"STATIC", kFolderCaptionText, kLabel, 0), kFolderCaption);
  // The button lies over this field; WS_CLIPSIBLINGS keeps the field from painting across it.
  FFolderField = CreateChild(
      L"EDIT", L"", WS_VISIBLE | WS_TABSTOP | WS_CLIPSIBLINGS | ES_READONLY | ES_AUTOHSCROLL,
      kIdFolderField, WS_EX_CLIENTEDGE);
  Place(FFolderField, kFolderField);
  FFolderButton = CreateChild(L"BUTTON", L"...", WS_VISIBLE | BS_FLAT, kIdChooseFolder);
  Place(FFolderButton, kFolderButton);
  // A new child starts at the bottom of the stacking order, so the button has to be raised above
  // the field.
  SetWindowPos(FFolderButton, HWND_TOP, 0, 0, 0, 0, SWP_NOMOVE | SWP_NOSIZE | SWP_NOACTIVATE);
  // The field's text stops short of the button that sits over its far end.
  SendMessageW(FFolderField, EM_SETMARGINS, EC_RIGHTMARGIN,
               MAKELPARAM(0, Scale(kFolderButton.Width + 2)));
  Place(CreateChild(L"BUTTON", kOpenButtonCaption, WS_VISIBLE | WS_TABSTOP, kIdOpenDashboard),
        kOpenButton);

  for (int i = 0; i < kOptionCount; ++i) {
    // Hidden until the window is shown at its full height.
    FOptionBoxes[i] = CreateChild(L"BUTTON", kOptions[i].Caption, WS_TABSTOP | BS_AUTOCHECKBOX,
                                  kIdFirstOption + i);
    Place(FOptionBoxes[i], kOptions[i].Box);
  }

  FTooltip = CreateWindowExW(WS_EX_TOPMOST, TOOLTIPS_CLASSW, nullptr,
                             WS_POPUP | TTS_ALWAYSTIP | TTS_NOPREFIX, CW_USEDEFAULT, CW_USEDEFAULT,
                             CW_USEDEFAULT, CW_USEDEFAULT, FHwnd, nullptr, FInstance, nullptr);
  // Without a maximum width a tooltip stays on a single line, however long its text.
  SendMessageW(FTooltip, TTM_SETMAXTIPWIDTH, 0, Scale(400));
  AddTooltip(FPortButton, kPortButtonHint);
  // The links are registered with an empty text, which shows no tooltip; ShowInfo fills it in
  // later through the same function.
  AddTooltip(FNameLink, std::wstring());
  AddTooltip(FNumericLink, std::wstring());
}

void TWin32ControlWindow::AddTooltip(HWND control, const std::wstring& text) {
  TTTOOLINFOW tool{};
  tool.cbSize = sizeof tool;
  // TTF_IDISHWND says that uId is the control's handle, and TTF_SUBCLASS lets the tooltip watch
  // the mouse over the control by itself.
  tool.uFlags = TTF_IDISHWND | TTF_SUBCLASS | TTF_RTLREADING;
  tool.hwnd = FHwnd;
  tool.uId = reinterpret_cast<UINT_PTR>(control);
  tool.lpszText = const_cast<wchar_t*>(text.c_str());
  // The query finds the control if it was registered before; its tooltip is then updated rather
  // than added a second time.
  const UINT message = SendMessageW(FTooltip, TTM_GETTOOLINFOW, 0, reinterpret_cast<LPARAM>(&tool))
                           ? TTM_UPDATETIPTEXTW
                           : TTM_ADDTOOLW;
  tool.lpszText = const_cast<wchar_t*>(text.c_str());
  SendMessageW(FTooltip, message, 0, reinterpret_cast<LPARAM>(&tool));
}

void TWin32ControlWindow::Place(HWND control, const TBox& box) const {
  // Turns the left edge into the mirrored one, which counts from the right: the open button gives
  // 460 - 16 - 208 = 236. At 120 dots per inch Scale makes that 295.
  SetWindowPos(control, nullptr, Scale(kClientWidth - box.Left - box.Width), Scale(box.Top),
               Scale(box.Width), Scale(box.Height), SWP_NOZORDER | SWP_NOACTIVATE);
}

// The control's text width, in units of 96 dots per inch.
int TWin32ControlWindow::TextWidth(HWND control, HFONT font) const {
  const int length = GetWindowTextLengthW(control);
  std::wstring text(static_cast<size_t>(length) + 1, L'\0');
  GetWindowTextW(control, text.data(), length + 1);
  HDC dc = GetDC(FHwnd);
  // The previous font must be selected back before the context is released.
  const HGDIOBJ previous = SelectObject(dc, font);
  SIZE size{};
  GetTextExtentPoint32W(dc, text.c_str(), length, &size);
  SelectObject(dc, previous);
  ReleaseDC(FHwnd, dc);
  // Turns pixels back into layout units: 150 pixels at 120 dots per inch give 120, plus 2. Place
  // scales that to 153, so rounding cannot cut off the last letter.
  return MulDiv(size.cx, 96, FDpi) + 2;
}

// Each line ends 12 px inside the panel's right edge; a link or the port button follows it on
// the left.
void TWin32ControlWindow::LayoutInfo() {
  // Sets a label against the shared right edge and returns its left edge, where the next control
  // continues. A width of 100 gives 432 - 100 = 332.
  const auto placeLine = [this](HWND label, int top) {
    const int width = TextWidth(label, FFont.get());
    Place(label, {kLabelRight - width, top, width, kLineHeight});
    return kLabelRight - width;
  };
  const auto placeLink = [this](HWND link, int titleLeft, int top) {
    const int right = titleLeft - 4;
    // A link may not pass the panel's left border. With its right edge at 328 a link 400 wide
    // would start at -72; it starts at 20 instead and is cut to a width of 308.
    const int left = std::max(kInfoPanel.Left + 4, right - TextWidth(link, FLinkFont.get()));
    Place(link, {left, top, right - left, kLineHeight});
  };
  placeLine(FComputerLine, kComputerTop);
  placeLink(FNameLink, placeLine(FNameTitle, kNameTop), kNameTop);
  placeLink(FNumericLink, placeLine(FNumericTitle, kNumericTop), kNumericTop);
  const int portLeft = placeLine(FPortLine, kPortTop);
  // The extra 20 leaves room for the button's border around its caption.
  const int buttonWidth = TextWidth(FPortButton, FFont.get()) + 20;
  Place(FPortButton, {portLeft - 8 - buttonWidth, kPortTop - 2, buttonWidth, kPortButtonHeight});
  // The controls have moved, so the background and the panel's frame are drawn afresh.
  InvalidateRect(FHwnd, nullptr, TRUE);
}

void TWin32ControlWindow::ShowInfo(const TInfoPanel& info) {
  // Kept because ShowPortMenu later reads the port from it.
  FInfo = info;
  SetWindowTextW(FComputerLine, WideFromUtf8(info.ComputerLine).c_str());
  SetWindowTextW(FNameLink, WideFromUtf8(info.NameAddress).c_str());
  SetWindowTextW(FNumericLink, WideFromUtf8(info.NumericAddress).c_str());
  SetWindowTextW(FPortLine, WideFromUtf8(info.PortLine).c_str());
  AddTooltip(FNameLink, WideFromUtf8(info.NameHint));
  AddTooltip(FNumericLink, WideFromUtf8(info.NumericHint));
  // Comes after the new texts, because the layout measures what the controls hold at that moment.
  LayoutInfo();
}

void TWin32ControlWindow::ShowDatabaseFolder(const std::string& folder) {
  SetWindowTextW(FFolderField, WideFromUtf8(folder).c_str());
}

// Options missing from the list keep their state. BM_SETCHECK sends no click, so setting a box
// here does not call OnOptionClick.
void TWin32ControlWindow::ShowOptions(const std::vector<TOptionState>& options) {
  for (const TOptionState& state : options) {
    for (int i = 0; i < kOptionCount; ++i) {
      if (kOptions[i].Option == state.Option)
        SendMessageW(FOptionBoxes[i], BM_SETCHECK, state.Checked ? BST_CHECKED : BST_UNCHECKED, 0);
    }
  }
}

void TWin32ControlWindow::SetClientHeight(int height, bool centre) {
  RECT frame{0, 0, Scale(kClientWidth), Scale(height)};
  // Adds the title bar and borders, so that the client area gets exactly the size asked for.
  AdjustWindowRectEx(&frame, kWindowStyle, FALSE, kWindowExStyle);
  const int width = frame.right - frame.left;
  const int fullHeight = frame.bottom - frame.top;
  if (!centre) {
    SetWindowPos(FHwnd, nullptr, 0, 0, width, fullHeight,
                 SWP_NOMOVE | SWP_NOZORDER | SWP_NOACTIVATE);
    return;
  }
  RECT work{};
  // The work area leaves out the taskbar, so the window is centred in the space that is really
  // free.
  SystemParametersInfoW(SPI_GETWORKAREA, 0, &work, 0);
  SetWindowPos(FHwnd, nullptr, work.left + (work.right - work.left - width) / 2,
               work.top + (work.bottom - work.top - fullHeight) / 2, width, fullHeight,
               SWP_NOZORDER | SWP_NOACTIVATE);
}

void TWin32ControlWindow::ShowNormal() {
  // Centred on the first showing only; afterwards the window stays where the user has moved it.
  SetClientHeight(kShownHeight, !FShownBefore);
  FShownBefore = true;
  for (HWND box : FOptionBoxes)
    ShowWindow(box, SW_SHOW);
  ShowWindow(FHwnd, SW_SHOWNORMAL);
  // Windows may refuse this to a program the user is not working with, which is why
  // ActivateRunningControlWindow passes on its own right first.
  SetForegroundWindow(FHwnd);
  BringWindowToTop(FHwnd);
}

void TWin32ControlWindow::PaintPanel() {
  PAINTSTRUCT paint{};
  // BeginPaint also marks the area as painted; without it WM_PAINT would keep coming.
  HDC dc = BeginPaint(FHwnd, &paint);
  // The same mirroring as in Place, here for a frame that is drawn rather than a control.
  RECT panel{Scale(kClientWidth - kInfoPanel.Left - kInfoPanel.Width), Scale(kInfoPanel.Top), 0, 0};
  panel.right = panel.left + Scale(kInfoPanel.Width);
  panel.bottom = panel.top + Scale(kInfoPanel.Height);
  DrawEdge(dc, &panel, EDGE_ETCHED, BF_RECT);
  EndPaint(FHwnd, &paint);
}

// A box asked for while the window is on screen belongs to it; otherwise it stands alone.
HWND TWin32ControlWindow::DialogOwner() const {
  // A message box blocks its owner, and an owner on another thread would tie the two threads'
  // input together. A hidden window is no use as an owner either.
  if (GetCurrentThreadId() != FThreadId || !IsWindowVisible(FHwnd))
    return nullptr;
  return FHwnd;
}

// ---- tray icon ----

NOTIFYICONDATAW TWin32ControlWindow::TrayData(UINT flags) const {
  // The window handle and id name the icon, so every call builds its data here to reach the same
  // one.
  NOTIFYICONDATAW data{};
  data.cbSize = sizeof data;
  data.hWnd = FHwnd;
  data.uID = kTrayIconId;
  data.uFlags = flags;
  return data;
}

void TWin32ControlWindow::AddTrayIcon() {
  NOTIFYICONDATAW data = TrayData(NIF_MESSAGE | NIF_ICON | NIF_TIP);
  data.uCallbackMessage = kTrayMessage;
  data.hIcon = FSmallIcon.get();
  CopyTruncated(data.szTip, FHint);
  // This can fail while the shell is not ready. The TaskbarCreated message then brings another
  // attempt, which uses the current hint.
  FTrayAdded = Shell_NotifyIconW(NIM_ADD, &data) != FALSE;
  // The log tells whoever runs the server whether the office can reach it from the tray.
  if (FTrayAdded)
    std::fprintf(stderr, "Tray icon added\n");
  else
    std::fprintf(stderr, "Tray icon could not be added (error %lu)\n", GetLastError());
  std::fflush(stderr);
}

void TWin32ControlWindow::ShowBalloonNow(const std::string& title, const std::string& text,
                                         TBalloonKind kind) {
  if (!FTrayAdded)
    return;
  NOTIFYICONDATAW data = TrayData(NIF_INFO);
  CopyTruncated(data.szInfoTitle, title);
  CopyTruncated(data.szInfo, text);
  data.dwInfoFlags = BalloonIcon(kind);
  data.uTimeout = kBalloonTimeoutMs;
  Shell_NotifyIconW(NIM_MODIFY, &data);
}

// False when the hint is already shown.
bool TWin32ControlWindow::SetHintNow(const std::string& hint) {
  if (hint == FHint)
    return false;
  // Remembered even without an icon, so that AddTrayIcon can show it later.
  FHint = hint;
  if (FTrayAdded) {
    NOTIFYICONDATAW data = TrayData(NIF_TIP);
    CopyTruncated(data.szTip, hint);
    Shell_NotifyIconW(NIM_MODIFY, &data);
  }
  return true;
}

void TWin32ControlWindow::TrackMenu(HMENU menu, POINT at, UINT alignment) {
  // The menu closes when the user clicks elsewhere only if the window is in front.
  SetForegroundWindow(FHwnd);
  // TPM_RETURNCMD gives the chosen command back as the result, and TPM_NONOTIFY keeps the menu
  // from sending messages about it to the window.
  const UINT command = static_cast<UINT>(TrackPopupMenuEx(
      menu, alignment | TPM_RETURNCMD | TPM_NONOTIFY | TPM_RIGHTBUTTON | TPM_LAYOUTRTL, at.x, at.y,
      FHwnd, nullptr));
  // An empty message makes the window's queue turn over once; without this known step the next
  // tray menu may vanish as soon as it opens.
  PostMessageW(FHwnd, WM_NULL, 0, 0);
  // Runs once the menu has closed, so the listener can open a message box of its own.
  RunCommand(command);
}

void TWin32ControlWindow::ShowTrayMenu() {
  const TMenuHandle menu(CreatePopupMenu());
  if (!menu)
    return;
  HMENU m = menu.get();
  // The state line is greyed because it only informs and cannot be chosen.
  AppendMenuW(m, MF_STRING | MF_GRAYED, kCmdStatus, WideFromUtf8(FTrayState.Status).c_str());
  AppendMenuW(m, MF_STRING, kCmdSettings, L"إعدادات السيرفر..");
  AppendMenuW(m, MF_SEPARATOR, 0, nullptr);
  AppendMenuW(m, MF_STRING, kCmdOpen, L"فتح واجهة Varenda في المتصفح");
  AppendMenuW(m, MF_SEPARATOR, 0, nullptr);
  AppendMenuW(m, MF_STRING | (FTrayState.StartEnabled ? 0 : MF_GRAYED), kCmdStart,
              L"تفعيل السيرفر");
  AppendMenuW(m, MF_STRING | (FTrayState.StopEnabled ? 0 : MF_GRAYED), kCmdStop, L"إيقاف السيرفر");
  AppendMenuW(m, MF_STRING, kCmdUpdates, L"البحث عن تحديثات");
  AppendMenuW(m, MF_SEPARATOR, 0, nullptr);
  AppendMenuW(m, MF_STRING, kCmdExit, L"خروج");
  // FALSE means that the item is given by its command and not by its position.
  SetMenuDefaultItem(m, kCmdOpen, FALSE);
  POINT cursor{};
  GetCursorPos(&cursor);
  TrackMenu(m, cursor, TPM_RIGHTALIGN | TPM_BOTTOMALIGN);
}

void TWin32ControlWindow::ShowPortMenu() {
  const TMenuHandle menu(CreatePopupMenu());
  if (!menu)
    return;
  HMENU m = menu.get();
  AppendMenuW(m, MF_STRING, kCmdPort80, L"المنفذ 80 (الافتراضي)");
  AppendMenuW(m, MF_STRING, kCmdPort8080, L"المنفذ 8080");
  AppendMenuW(m, MF_STRING, kCmdPort8088, L"المنفذ 8088");
  AppendMenuW(m, MF_SEPARATOR, 0, nullptr);
  AppendMenuW(m, MF_STRING, kCmdIis, L"تعطيل خادم ميكروسوفت (IIS) في الويندوز...");
  // A port that is not offered, such as 9000, gives 0, and then no item is marked.
  const UINT current = PortCommand(FInfo.Port);
  if (current)
    CheckMenuRadioItem(m, kCmdPort80, kCmdPort8088, current, MF_BYCOMMAND);
  RECT button{};
  // Gives screen coordinates, as the menu call expects, so the window's mirrored layout needs no
  // conversion here.
  GetWindowRect(FPortButton, &button);
  TrackMenu(m, {button.right, button.bottom}, TPM_RIGHTALIGN | TPM_TOPALIGN);
}

}  // namespace

std::unique_ptr<TControlWindow> CreateControlWindow(const std::string& title) {
  auto window = std::make_unique<TWin32ControlWindow>(title);
  // Only a missing window counts as failure; one whose tray icon could not be added is still
  // returned.
  if (!window->Created())
    return nullptr;
  return window;
}

bool ActivateRunningControlWindow() {
  // The class alone is searched for, whatever the title. It would also match this process's own
  // window, so call this before creating one.
  HWND running = FindWindowW(kWindowClass, nullptr);
  if (!running)
    return false;
  DWORD process = 0;
  GetWindowThreadProcessId(running, &process);
  // The running copy may come to the front: this process was just started by the user.
  AllowSetForegroundWindow(process);
  // Posted and not sent, so this process does not wait for the running copy. True means only that
  // the message was queued.
  return PostMessageW(running, kActivateMessage, 0, 0) != FALSE;
}

}  // namespace varenda::platform
