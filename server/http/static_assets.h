#pragma once
// The web client: embedded assets by path alias, then files beside the executable, never
// outside the folders they are served from.

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

#include "http/http_types.h"

namespace varenda::http {

class TRouteTable;

class TStaticFiles {
 public:
  TStaticFiles() = default;
  // exeDir: the executable's folder, where the file fallbacks and the pictures are.
  explicit TStaticFiles(std::filesystem::path exeDir) : FExeDir(std::move(exeDir)) {}

  // GET for a path outside "/api/": the embedded asset, else the file fallbacks, else an empty
  // 404.
  void Serve(const TRequest& request, TResponse& response) const;
  // GET /api/frames: the cover pictures' names.
  void ServeFrames(TResponse& response) const;

  const std::filesystem::path& ExeDir() const { return FExeDir; }

 private:
  bool ServeFallbackFile(const std::string& path, TResponse& response) const;

  std::filesystem::path FExeDir;
};

// The embedded asset file name ("index.html", ...) a lower-cased path selects, or empty.
std::string_view AssetForPath(std::string_view lowerPath);

// The file under root that a request path names, or nullopt when the path would leave root or
// names no regular file.
std::optional<std::filesystem::path> ResolveInside(const std::filesystem::path& root,
                                                   std::string_view relativePath);

// GET /api/frames, public.
void AddStaticRoutes(TRouteTable& table, const TStaticFiles& files);

}  // namespace varenda::http
