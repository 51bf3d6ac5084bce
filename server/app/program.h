#pragma once

#include <string>
#include <vector>

namespace varenda::app {

// The whole program: chooses the run mode from the command line and runs it. Returns the
// process exit code.
int RunProgram(const std::vector<std::string>& args);

}  // namespace varenda::app
