#pragma once

#include <functional>

namespace varenda::platform {

bool StdinIsTerminal();

// Must run first thing in main, before any thread exists, so that every thread leaves the stop
// signals to the waiter that OnStopRequest starts.
void PrepareStopSignals();

// Calls onStop (once) when the process is asked to end: Ctrl+C, SIGTERM, console close.
void OnStopRequest(std::function<void()> onStop);

// Gives up the console window the system opened for this process alone (the tray application
// started from Explorer or the Run key); a console it shares with a shell is kept.
void ReleaseOwnConsole();

// Blocks the calling thread until the process is asked to end.
void WaitForStopRequest();

}  // namespace varenda::platform
