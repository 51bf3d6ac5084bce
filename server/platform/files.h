#pragma once
// File-system operations whose semantics differ between systems.

#include <filesystem>
#include <string>

namespace varenda::platform {

// Writes the file's data through to the disk; false when it cannot. An atomic replace calls it
// before the rename, so that a power cut never leaves the new name on an empty file.
bool SyncFile(const std::filesystem::path& path);

// Writes the folder's entries through to the disk (a rename is a change of the folder). Windows
// needs nothing here: the rename itself is written through.
void SyncDirectory(const std::filesystem::path& folder);

// Renames source over target, replacing target if it exists, in one step.
bool MoveFileOver(const std::filesystem::path& source, const std::filesystem::path& target,
                 std::string& error);

// Folder of the running executable.
std::filesystem::path ExecutableDir();

// A number that names the file itself rather than its path (the inode, or the volume and file
// index): it changes when the file is deleted and made again, or replaced by another. Zero when
// the file cannot be examined.
unsigned long long FileIdentity(const std::filesystem::path& path);

}  // namespace varenda::platform
