#pragma once
// The web client: embedded assets by path alias, then files beside the executable, never
// outside the folders they are served from.

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

#include "http/request_context.h"

namespace varenda::http {

// GET for a path outside "/api/": the embedded asset, else the file fallbacks, else an empty
// 404.
void ServeStaticAsset(TRequestContext& context);

// The embedded asset file name ("index.html", ...) a lower-cased path selects, or empty.
std::string_view AssetForPath(std::string_view lowerPath);

// The file under root that a request path names, or nullopt when the path would leave root or
// names no regular file.
std::optional<std::filesystem::path> ResolveInside(const std::filesystem::path& root,
                                                   std::string_view relativePath);

// GET /api/frames
void HandleFrames(TRequestContext& context);

}  // namespace varenda::http
