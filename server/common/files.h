#pragma once
// Whole-file reads and writes. Every file the server owns is written to a temporary file
// beside it and renamed into place, so a crash never leaves a truncated file.

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>


namespace varenda {

std::optional<std::string> ReadFileBytes(const std::filesystem::path& path);

// Replaces the file atomically. False with a message when it cannot be written.
bool WriteFileAtomic(const std::filesystem::path& path, std::string_view bytes, std::string& error);

// UTF-8 with a byte-order mark, as the school's other tools expect of these files.
bool WriteUtf8BomFile(const std::filesystem::path& path, std::string_view text, std::string& error);

bool FileExists(const std::filesystem::path& path);
bool DirectoryExists(const std::filesystem::path& path);

// Moves an unreadable file aside as "<name>.bad-<yyyymmdd-hhnnss>" so its content is kept for
// the administrator; returns the new path, or empty when it could not be moved.
std::filesystem::path MoveAside(const std::filesystem::path& path);
// The same as a copy, leaving the file where it is.
std::filesystem::path CopyAside(const std::filesystem::path& path);

// Path from UTF-8 text and back, the same on every platform.
std::filesystem::path PathFromUtf8(std::string_view text);
std::string PathToUtf8(const std::filesystem::path& path);

}  // namespace varenda
