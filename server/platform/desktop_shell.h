#pragma once
// What the control window asks of the desktop: the browser, the clipboard, and a command that
// needs the administrator's consent.

#include <string>

namespace varenda::platform {

// Opens the address in the user's default browser; false when nothing could open it.
bool OpenInBrowser(const std::string& url);

bool CopyToClipboard(const std::string& text);

enum class TElevatedStart { Started, Cancelled, Failed };
// Starts the program hidden, with administrator rights: the system asks the user first, who may
// refuse (Cancelled). Only fixed commands of this program are run this way.
TElevatedStart StartElevatedHidden(const std::string& program, const std::string& arguments);

}  // namespace varenda::platform
