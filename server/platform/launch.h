#pragma once
// Starts another program and lets it run on its own (the updater, which outlives the server).

#include <filesystem>
#include <string>
#include <vector>

namespace varenda::platform {

// elevated: Windows asks for administrator rights ("runas"); the window stays hidden.
bool LaunchProgram(const std::filesystem::path& program, const std::vector<std::string>& args,
                   bool elevated, std::string& error);

}  // namespace varenda::platform
