#pragma once
// The names the server and the updater program share, all in the executable's folder.

namespace varenda::update {

inline constexpr const char* kServerExeName = "VarendaServer.exe";
inline constexpr const char* kDownloadName = "VarendaServer.tmp";
// The signed manifest the download came with: the updater checks the download against it again.
inline constexpr const char* kDownloadManifestName = "VarendaServer.tmp.manifest";
inline constexpr const char* kUpdaterExeName = "VarendaUpdater.exe";
inline constexpr const char* kUpdaterLogName = "VarendaUpdater.log";
inline constexpr const char* kPreviousExeName = "VarendaServer.exe.old";

}  // namespace varenda::update
