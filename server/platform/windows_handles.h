/*
 * Ties each Win32 handle type to the call that frees it, by way of unique_ptr. The handle types
 * are pointers themselves, so remove_pointer_t strips the pointer that unique_ptr adds back; a
 * null handle never reaches its deleter.
 */
#pragma once
// Owners of the Win32 handles the control window keeps (Windows only).

#include <windows.h>

#include <memory>
#include <type_traits>

namespace varenda::platform {

struct TFontDeleter {
  void operator()(HFONT font) const { DeleteObject(font); }
};
struct TMenuDeleter {
  void operator()(HMENU menu) const { DestroyMenu(menu); }
};
struct TIconDeleter {
  void operator()(HICON icon) const { DestroyIcon(icon); }
};
struct TWindowDeleter {
  // DestroyWindow works only on the thread that created the window, so the owner must be released
  // there.
  void operator()(HWND window) const { DestroyWindow(window); }
};
struct THookDeleter {
  void operator()(HHOOK hook) const { UnhookWindowsHookEx(hook); }
};

using TFontHandle = std::unique_ptr<std::remove_pointer_t<HFONT>, TFontDeleter>;
using TMenuHandle = std::unique_ptr<std::remove_pointer_t<HMENU>, TMenuDeleter>;
using TIconHandle = std::unique_ptr<std::remove_pointer_t<HICON>, TIconDeleter>;
using TWindowHandle = std::unique_ptr<std::remove_pointer_t<HWND>, TWindowDeleter>;
using THookHandle = std::unique_ptr<std::remove_pointer_t<HHOOK>, THookDeleter>;

}  // namespace varenda::platform
