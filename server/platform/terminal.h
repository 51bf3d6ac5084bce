#pragma once

#include <functional>

namespace varenda::platform {

bool StdinIsTerminal();

// Must run first thing in main, before any thread exists, so that every thread leaves the stop
// signals to the waiter that OnStopRequest starts.
void PrepareStopSignals();

// Calls onStop (once) when the process is asked to end: Ctrl+C, SIGTERM, console close.
void OnStopRequest(std::function<void()> onStop);

// Blocks the calling thread until the process is asked to end.
void WaitForStopRequest();

}  // namespace varenda::platform
