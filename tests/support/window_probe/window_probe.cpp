// Reads the tray control window of a running VarendaServer from outside, as a user would see it,
// and clicks its buttons. Used by the Windows smoke under wine.
//
//   window_probe list            one line per child control: class, tab, text (UTF-8)
//   window_probe click CAPTION   clicks the button or check box with that caption and prints
//                                "checked" or "unchecked" afterwards
//   window_probe capture FILE    writes the window as it looks to a 32-bit .bmp file
//
// Exit code 0 on success, 1 when the window or the control is not there, 2 on bad usage.

#include <windows.h>

#include <string>
#include <vector>

namespace {

constexpr const wchar_t* kWindowClass = L"VarendaWebServerControl";
constexpr UINT kClickTimeoutMs = 20000;

std::string Utf8(const std::wstring& text) {
  if (text.empty())
    return "";
  const int size = WideCharToMultiByte(CP_UTF8, 0, text.data(), static_cast<int>(text.size()),
                                       nullptr, 0, nullptr, nullptr);
  std::string out(static_cast<size_t>(size), '\0');
  WideCharToMultiByte(CP_UTF8, 0, text.data(), static_cast<int>(text.size()), out.data(), size,
                      nullptr, nullptr);
  return out;
}

void Print(const std::string& line) {
  const std::string withEnd = line + "\n";
  DWORD written = 0;
  WriteFile(GetStdHandle(STD_OUTPUT_HANDLE), withEnd.data(), static_cast<DWORD>(withEnd.size()),
            &written, nullptr);
}

// Asked of the control itself: GetWindowText does not ask controls of another process, and an
// edit keeps its text to itself.
std::wstring WindowText(HWND window) {
  wchar_t text[1024] = {};
  DWORD_PTR ignored = 0;
  SendMessageTimeoutW(window, WM_GETTEXT, 1024, reinterpret_cast<LPARAM>(text), SMTO_NORMAL, 5000,
                      &ignored);
  return text;
}

std::wstring ClassOf(HWND window) {
  wchar_t name[256] = {};
  GetClassNameW(window, name, 256);
  return name;
}

std::vector<HWND> Children(HWND parent) {
  std::vector<HWND> children;
  EnumChildWindows(
      parent,
      [](HWND child, LPARAM list) -> BOOL {
        reinterpret_cast<std::vector<HWND>*>(list)->push_back(child);
        return TRUE;
      },
      reinterpret_cast<LPARAM>(&children));
  return children;
}

int List(HWND window) {
  Print("window\t" + Utf8(WindowText(window)));
  for (HWND child : Children(window))
    Print(Utf8(ClassOf(child)) + "\t" + Utf8(WindowText(child)));
  return 0;
}

int Click(HWND window, const std::wstring& caption) {
  for (HWND child : Children(window)) {
    if (WindowText(child) != caption)
      continue;
    DWORD_PTR ignored = 0;
    SendMessageTimeoutW(child, BM_CLICK, 0, 0, SMTO_NORMAL, kClickTimeoutMs, &ignored);
    const LRESULT state = SendMessageW(child, BM_GETCHECK, 0, 0);
    Print(state == BST_CHECKED ? "checked" : "unchecked");
    return 0;
  }
  Print("no control with that caption");
  return 1;
}

int Capture(HWND window, const std::wstring& file) {
  RECT rect{};
  GetWindowRect(window, &rect);
  const int width = rect.right - rect.left;
  const int height = rect.bottom - rect.top;
  BITMAPINFO info{};
  info.bmiHeader = {sizeof(BITMAPINFOHEADER), width, height, 1, 32, BI_RGB, 0, 0, 0, 0, 0};
  void* bits = nullptr;
  HDC screen = GetDC(nullptr);
  HDC memory = CreateCompatibleDC(screen);
  HBITMAP bitmap = CreateDIBSection(screen, &info, DIB_RGB_COLORS, &bits, nullptr, 0);
  HGDIOBJ previous = SelectObject(memory, bitmap);
  // What the screen shows there: another process cannot be asked to paint into this one.
  BitBlt(memory, 0, 0, width, height, screen, rect.left, rect.top, SRCCOPY);
  GdiFlush();
  const DWORD imageSize = static_cast<DWORD>(width * height * 4);
  const DWORD headers = sizeof(BITMAPFILEHEADER) + sizeof(BITMAPINFOHEADER);
  const BITMAPFILEHEADER header{0x4D42, headers + imageSize, 0, 0, headers};
  HANDLE out = CreateFileW(file.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, 0, nullptr);
  DWORD written = 0;
  WriteFile(out, &header, sizeof header, &written, nullptr);
  WriteFile(out, &info.bmiHeader, sizeof info.bmiHeader, &written, nullptr);
  WriteFile(out, bits, imageSize, &written, nullptr);
  CloseHandle(out);
  SelectObject(memory, previous);
  DeleteObject(bitmap);
  DeleteDC(memory);
  ReleaseDC(nullptr, screen);
  return 0;
}

}  // namespace

int wmain(int argc, wchar_t** argv) {
  const std::wstring command = argc > 1 ? argv[1] : L"";
  if (command != L"list" && !((command == L"click" || command == L"capture") && argc > 2)) {
    Print("usage: window_probe list | window_probe click CAPTION | window_probe capture FILE");
    return 2;
  }
  HWND window = FindWindowW(kWindowClass, nullptr);
  if (!window) {
    Print("no control window");
    return 1;
  }
  if (command == L"list")
    return List(window);
  return command == L"click" ? Click(window, argv[2]) : Capture(window, argv[2]);
}
