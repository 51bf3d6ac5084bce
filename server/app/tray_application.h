#pragma once
// The tray application: the control window with its tray icon around the program-wide
// start-up of TServerMainForm, its message loop, and the update component.

#include <optional>

#include "app/server_main_form.h"

namespace varenda::app {

// Runs the tray application until the office exits it; returns the process exit code.
// nullopt, at once, where this system has no control window: the caller keeps its console host.
std::optional<int> RunTrayApplication(const TFormOptions& options);

}  // namespace varenda::app
