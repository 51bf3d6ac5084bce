#pragma once
// Unpacks the browser extension embedded in the executable into the user's Documents folder on
// the server machine, for the office to load it into the browser from there.

#include <filesystem>
#include <string_view>

namespace varenda::system {

// The identifier the extension compares when it probes local ports for the server.
inline constexpr const char* kExtensionAppId = "varenda-office-server";

// Extracts archive into target (created with its parents), overwriting files already there.
// Throws std::runtime_error with the reason.
void ExtractArchive(std::string_view archive, const std::filesystem::path& target);

// The folder the extension is installed into: "Varenda_Extension" in the Documents folder.
// Throws std::runtime_error when the system names no such folder.
std::filesystem::path ExtensionFolder();

}  // namespace varenda::system
