#pragma once
// The right-to-left message boxes and the folder chooser of the tray application (Windows only).

#include <windows.h>

#include <optional>
#include <string>

namespace varenda::platform {

// A modal message box, right-to-left and centred on the screen, with Arabic button captions and
// the affirmative button on the right. flags are the MessageBox flags (buttons, icon, default
// button). Returns the pressed button's identifier.
int ShowRtlMessageBox(HWND owner, const std::string& text, const std::string& title, UINT flags);

// Asks for an existing folder; nullopt when the user cancels or no chooser can be shown.
std::optional<std::string> ChooseFolderDialog(HWND owner, const std::string& title);

}  // namespace varenda::platform
