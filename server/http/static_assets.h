#pragma once
// The web client: embedded assets by path alias, then files beside the executable, never
// outside the folders they are served from.

#include <filesystem>
#include <functional>
#include <vector>
#include <optional>
#include <string>
#include <string_view>

#include "http/http_types.h"

namespace varenda::http {

class TRouteTable;

// Where the file fallbacks look, and what they must never serve.
struct TStaticRoots {
  // The executable's folder: the first fallback and the "_html" folder inside it.
  std::filesystem::path ExeDir;
  // The second fallback; empty: the process's current folder at the time of the request. Never
  // a folder of the system's (IsSystemFolder): a service starts in "/" or in System32.
  std::filesystem::path CurrentDir;
  // Folders whose content is never served (the school database folder, the server's data
  // folder's attachment folders); asked at each request, since they can change while running.
  std::function<std::vector<std::filesystem::path>()> PrivateFolders;
};

// The fallbacks exist for the web client's pictures and pages, so they serve only pages,
// scripts, styles, images and fonts, and never a file the server keeps or reads
// (common/server_files.h), in any letter case, nor anything inside a private folder.
class TStaticFiles {
 public:
  TStaticFiles() = default;
  explicit TStaticFiles(TStaticRoots roots) : FRoots(std::move(roots)) {}

  // GET for a path outside "/api/": the embedded asset, else the file fallbacks, else an empty
  // 404.
  void Serve(const TRequest& request, TResponse& response) const;
  // GET /api/frames: the cover pictures' names.
  void ServeFrames(TResponse& response) const;

  const std::filesystem::path& ExeDir() const { return FRoots.ExeDir; }

 private:
  bool ServeFallbackFile(const std::string& path, TResponse& response) const;
  // The current folder as a fallback root; empty when it is a system folder.
  std::filesystem::path CurrentRoot() const;
  bool IsPrivate(const std::filesystem::path& file) const;

  TStaticRoots FRoots;
};

// Whether a folder belongs to the operating system: a file system's root, the Linux system
// folders and what lies in them, the Windows folder and what lies in it.
bool IsSystemFolder(const std::filesystem::path& folder);

// The headers of every answer for the web client's pages and files: scripts and styles only from
// the server itself, never inside another site's frame, no type sniffing, no address sent to other
// sites.
void SetPageSecurityHeaders(TResponse& response);

// Whether a request path may be answered from the file fallbacks at all: a web asset type,
// and no part of it names a file or folder of the server's own.
bool IsServableWebPath(std::string_view path);

// The embedded asset file name ("index.html", ...) a lower-cased path selects, or empty.
std::string_view AssetForPath(std::string_view lowerPath);

// The file under root that a request path names, or nullopt when the path would leave root or
// names no regular file.
std::optional<std::filesystem::path> ResolveInside(const std::filesystem::path& root,
                                                   std::string_view relativePath);

// GET /api/frames, public.
void AddStaticRoutes(TRouteTable& table, const TStaticFiles& files);

}  // namespace varenda::http
