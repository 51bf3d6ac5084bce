#pragma once

#include <filesystem>
#include <string>

namespace varenda::platform {

// The running executable's file version as "major.minor.release.build", "1.0.0.0" when it
// cannot be read.
std::string ExecutableVersion();

// The file version of any executable, "" when it has none or cannot be read (Windows only: other
// systems keep no version in the file).
std::string FileVersion(const std::filesystem::path& exe);

}  // namespace varenda::platform
