#pragma once
// File-system operations whose semantics differ between systems.

#include <filesystem>
#include <string>

namespace varenda::platform {

// Renames source over target, replacing target if it exists, in one step.
bool ReplaceFile(const std::filesystem::path& source, const std::filesystem::path& target,
                 std::string& error);

// Folder of the running executable.
std::filesystem::path ExecutableDir();

}  // namespace varenda::platform
