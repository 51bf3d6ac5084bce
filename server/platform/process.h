#pragma once

// What the program needs from its own process at start: its arguments and the guard that keeps
// a single running copy.

#include <memory>
#include <string>
#include <vector>

namespace varenda::platform {

// The program's arguments in UTF-8, without the program name. Windows hands UTF-16 arguments to
// the process: argv there is in the ANSI code page and loses Arabic folder names.
std::vector<std::string> CommandLineArguments(int argc, char** argv);

// Held for the life of the running copy; releasing it lets another copy start.
class TSingleInstanceGuard {
 public:
  virtual ~TSingleInstanceGuard() = default;
};

// Returns the guard, or nullptr when another copy of the program already holds it.
std::unique_ptr<TSingleInstanceGuard> AcquireSingleInstance();

// Lets the process open as many files as the system allows it: each open connection is one,
// and the default of some systems (1,024) is a dozen dashboards' worth.
void RaiseOpenFileLimit();

}  // namespace varenda::platform
