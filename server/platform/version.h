#pragma once

#include <string>

namespace varenda::platform {

// The running executable's file version as "major.minor.release.build", "1.0.0.0" when it
// cannot be read.
std::string ExecutableVersion();

}  // namespace varenda::platform
