/*
 * Answers the web client's paths. Serve looks the lower-cased path up among the aliases and sends
 * the embedded asset, compressed when the client accepts that; otherwise the path, in its own
 * letter case, is tried as a file under up to three roots. A file goes out only when its type and
 * every part of its path are allowed, it resolves inside the root and it lies in no private
 * folder. The private folders, and the current folder when none is configured, are looked up anew
 * at each request.
 */
#include "http/static_assets.h"

#include <algorithm>
#include <array>
#include <cstdlib>
#include <system_error>

#include "common/files.h"
#include "common/server_files.h"
#include "common/text.h"
#include "http/answers.h"
#include "http/compression.h"
#include "http/embedded_assets.h"
#include "http/route_table.h"

namespace varenda::http {
namespace fs = std::filesystem;
namespace {

// One embedded asset and the request paths that select it. The paths must be written in lower
// case, because Serve lower-cases the request path before the lookup and the comparison is exact.
struct TAlias {
  std::string_view Asset;
  std::vector<std::string_view> Paths;
};

const std::vector<TAlias>& Aliases() {
  // Built once, at the first call, and shared by the request threads afterwards. The views point
  // at string literals, so they stay valid for the life of the process.
  static const std::vector<TAlias> aliases = {
      {"index.html", {"/index.html", "index.html"}},
      {"app.js", {"/app.js", "app.js"}},
      {"style.css", {"/style.css", "style.css"}},
      {"favicon.ico", {"/favicon.ico", "favicon.ico"}},
      // The service worker must come from the root to cover the whole dashboard.
      {"sw.js", {"/sw.js"}},
      {"icon.svg", {"/icon.svg"}},
      {"icon-192.png", {"/icon-192.png"}},
      {"icon-512.png", {"/icon-512.png"}},
      {"chrome_extension.zip", {"/chrome_extension.zip", "chrome_extension.zip"}},
      {"certs.html",
       {"/certs", "/certs.html", "certs.html", "/certificates", "/certificates.html",
        "certificates.html", "/cert", "/certs_mobile", "/certs_mobile.html"}},
      {"convocations.html",
       {"/convocations", "/convocations/", "/convocations.html", "convocations.html",
        "/convocation", "/convocation/", "/convocation.html", "convocation.html", "/summons",
        "/summons/", "/summons.html", "summons.html", "/parent_summons", "/parent_summons/",
        "/parent_summons.html", "/summons_mobile", "/summons_mobile/", "/summons_mobile.html"}},
  };
  return aliases;
}

std::optional<std::string_view> FindEmbedded(std::string_view name) {
  for (const TEmbeddedAsset& asset : EmbeddedAssets()) {
    if (asset.Name == name) return asset.Bytes;
  }
  return std::nullopt;
}

bool IsHtmlPage(std::string_view asset) {
  // Needed because an alias such as "/certs" has no extension to derive the content type from.
  return asset == "index.html" || asset == "certs.html" || asset == "convocations.html";
}

// Scripts and styles come from the server alone. The one inline style is the landscape page rule
// of the printed lists (web/src/lists.js), allowed by its hash: change both together. Files are
// shown inside the dashboard from blob: addresses (pictures, and documents in a frame).
constexpr const char* kContentSecurityPolicy =
    "default-src 'self'; script-src 'self'; "
    "style-src 'self' 'sha256-Pett0CUB9lmxan/+umnb0SWKoahh6IWCjZp4KXPQ19Y='; "
    "img-src 'self' data: blob:; font-src 'self' data:; connect-src 'self'; "
    "media-src 'self' blob:; frame-src 'self' blob:; object-src 'self' blob:; "
    "base-uri 'self'; form-action 'self'; frame-ancestors 'none'";

void SetNoCache(TResponse& response) {
  response.Headers["Cache-Control"] = "no-cache, no-store, must-revalidate";
  response.Headers["Pragma"] = "no-cache";
  response.Headers["Expires"] = "0";
}

bool ServeFile(TResponse& response, const fs::path& file, std::string_view requestPath) {
  // An unreadable file gives false with the response untouched, so the caller can try the next
  // root. The content type comes from the requested path, not from the resolved file.
  std::optional<std::string> bytes = ReadFileBytes(file);
  if (!bytes) return false;
  response.Send(200, GetMimeType(ExtensionOf(requestPath)), std::move(*bytes));
  return true;
}

// The types of the web client's own files.
constexpr std::string_view kWebExtensions[] = {
    ".html", ".htm", ".js",  ".mjs", ".css",  ".png",   ".jpg", ".jpeg", ".gif",
    ".svg",  ".webp", ".ico", ".bmp", ".woff", ".woff2", ".ttf", ".otf",  ".eot",
};

bool IsServerFileName(std::string_view name) {
  // Whole names are compared without regard to case; the marks further down match anywhere inside
  // the lower-cased name, so they have to be lower case themselves.
  for (std::string_view file : kServerFiles) {
    if (SameText(name, file)) return true;
  }
  for (std::string_view folder : kServerFolders) {
    if (SameText(name, folder)) return true;
  }
  const std::string lower = ToLowerAscii(name);
  for (std::string_view mark : kServerFileMarks) {
    if (lower.find(mark) != std::string::npos) return true;
  }
  return false;
}

// Lower-cased generic form of a canonical path, so that containment holds on file systems that
// ignore letter case.
std::string ComparableForm(const fs::path& path) {
  std::error_code ec;
  const fs::path canonical = fs::weakly_canonical(path, ec);
  // When the path cannot be resolved, its raw form is compared instead, so the private folder
  // check still has something to work on.
  return ToLowerAscii(PathToUtf8(ec ? path : canonical));
}

bool IsInside(const fs::path& root, const fs::path& candidate) {
  std::error_code ec;
  // Both sides are made canonical first, which resolves symbolic links: a link under root that
  // points elsewhere is judged by its target. A path that cannot be resolved counts as outside.
  const fs::path base = fs::weakly_canonical(root, ec);
  if (ec) return false;
  const fs::path full = fs::weakly_canonical(candidate, ec);
  if (ec) return false;
  // Compares path part by path part, not letter by letter, so "/srv/web2/a.png" is not inside
  // "/srv/web". Reaching the end of base means that every part of it matched.
  auto [rootEnd, unused] = std::mismatch(base.begin(), base.end(), full.begin(), full.end());
  return rootEnd == base.end();
}

bool IsWithin(std::string_view text, std::string_view base) {
  // The slash after base is what separates a folder from a longer name: "/usr/share" is within
  // "/usr", "/usrdata" is not.
  return text == base || (StartsWith(text, base) && text.size() > base.size() &&
                          text[base.size()] == '/');
}

}  // namespace

bool IsSystemFolder(const fs::path& folder) {
  // An empty folder counts as a system folder, so callers treat it as unusable.
  if (folder.empty()) return true;
  std::error_code ec;
  // A relative path keeps its text instead of being resolved against the current folder.
  const fs::path canonical = folder.is_absolute() ? fs::weakly_canonical(folder, ec) : folder;
  std::string text = ToLowerAscii(ReplaceAll(PathToUtf8(ec ? folder : canonical), "\\", "/"));
  while (text.size() > 1 && text.back() == '/') text.pop_back();
  if (text.empty() || text == "/") return true;
  // Windows: a drive's root, a share's root, the Windows folder and the folders of every user's
  // programs and data.
  const bool drive = text.size() >= 2 && text[1] == ':';
  // The trailing slash is already cut, so "C:\" arrives here as "c:".
  if (drive && text.size() == 2) return true;
  // Looks for a slash after the one that ends the server's name. In "//nas/share" that one is at
  // index 5 and none follows, so it is a share's root; "//nas/share/web" has another and passes.
  if (StartsWith(text, "//") && text.find('/', text.find('/', 2) + 1) == std::string::npos)
    return true;
  if (drive && IsWithin(text.substr(2), "/windows")) return true;
  // Covers a Windows folder that has another name than "windows".
  if (const char* systemRoot = std::getenv("SystemRoot")) {
    const std::string root = ToLowerAscii(ReplaceAll(systemRoot, "\\", "/"));
    if (!root.empty() && IsWithin(text, root)) return true;
  }
  for (const char* shared : {"/program files", "/program files (x86)", "/programdata", "/users"}) {
    // Only the folder itself is refused: "c:/users" is a system folder here, "c:/users/school/web"
    // is not.
    if (drive && text.substr(2) == shared) return true;
  }
  // Linux: the system's own trees, and the folders that hold everybody's files.
  for (const char* tree : {"/bin", "/boot", "/dev", "/etc", "/lib", "/lib32", "/lib64", "/libx32",
                           "/proc", "/sbin", "/sys", "/usr"}) {
    // These trees are refused with everything below them, unlike the next group, where "/srv" is
    // refused but "/srv/school" may serve as a root.
    if (IsWithin(text, tree)) return true;
  }
  for (const char* shared :
       {"/home", "/media", "/mnt", "/opt", "/root", "/run", "/srv", "/tmp", "/var"}) {
    if (text == shared) return true;
  }
  return false;
}

void SetPageSecurityHeaders(TResponse& response) {
  response.Headers["Content-Security-Policy"] = kContentSecurityPolicy;
  response.Headers["X-Frame-Options"] = "DENY";
  response.Headers["X-Content-Type-Options"] = "nosniff";
  response.Headers["Referrer-Policy"] = "same-origin";
}

bool IsServableWebPath(std::string_view path) {
  const std::string extension = ExtensionOf(path);
  if (std::find(std::begin(kWebExtensions), std::end(kWebExtensions), extension) ==
      std::end(kWebExtensions))
    return false;
  // Every part is checked, not just the last, so a file below one of the server's folders is
  // refused too. Backslashes count as separators, as they do in ResolveInside.
  for (const std::string& segment : Split(ReplaceAll(path, "\\", "/"), '/')) {
    if (IsServerFileName(segment)) return false;
  }
  return true;
}

bool TStaticFiles::IsPrivate(const fs::path& file) const {
  if (!FRoots.PrivateFolders) return false;
  const std::string target = ComparableForm(file);
  for (const fs::path& folder : FRoots.PrivateFolders()) {
    if (folder.empty()) continue;
    std::string prefix = ComparableForm(folder);
    if (!prefix.empty() && prefix.back() != '/') prefix += '/';
    // Both sides end in a slash for the comparison. With the private folder "/data/files", the
    // folder itself and "/data/files/a.png" match, while "/data/files2/a.png" does not.
    if (StartsWith(target + "/", prefix)) return true;
  }
  return false;
}

std::string_view AssetForPath(std::string_view lowerPath) {
  for (const TAlias& alias : Aliases()) {
    if (std::find(alias.Paths.begin(), alias.Paths.end(), lowerPath) != alias.Paths.end()) {
      return alias.Asset;
    }
  }
  return {};
}

std::optional<fs::path> ResolveInside(const fs::path& root, std::string_view relativePath) {
  // An empty root means that this fallback is not available. A zero byte would end the name early
  // in the system's file calls, so the file opened would not be the one checked.
  if (root.empty() || relativePath.find('\0') != std::string_view::npos) return std::nullopt;
  fs::path result = root;
  std::string segment;
  // Adds the collected part to the result. Empty parts and "." are skipped, so "img//./a.png"
  // becomes root/img/a.png; false makes the whole path invalid.
  auto flush = [&]() -> bool {
    if (segment.empty() || segment == ".") {
      segment.clear();
      return true;
    }
    // "..", drive letters and alternate streams could reach outside the folder.
    if (segment == ".." || segment.find(':') != std::string::npos) return false;
    result /= PathFromUtf8(segment);
    segment.clear();
    return true;
  };
  for (char c : relativePath) {
    if (c == '/' || c == '\\') {
      if (!flush()) return std::nullopt;
    } else {
      segment += c;
    }
  }
  // The last part has no separator behind it and still has to be added. A path without a real
  // part, such as "/", leaves result equal to root and names no file.
  if (!flush() || result == root) return std::nullopt;
  // The parts were checked as text only; IsInside also catches a symbolic link that leads out of
  // root.
  if (!FileExists(result) || !IsInside(root, result)) return std::nullopt;
  return result;
}

void TStaticFiles::Serve(const TRequest& request, TResponse& response) const {
  // Embedded assets are found by the lower-cased path; files keep the path's own letter case,
  // which matters on case-sensitive file systems.
  const std::string original = request.Path == "/" ? "/index.html" : request.Path;
  const std::string path = ToLowerAscii(original);
  // Set before anything is looked up, so the 404 at the end carries these headers as well.
  SetPageSecurityHeaders(response);
  const std::string_view asset = AssetForPath(path);
  if (!asset.empty()) {
    // An alias whose asset is not embedded falls through to the files below.
    if (const auto bytes = FindEmbedded(asset)) {
      SetNoCache(response);
      const std::string type =
          IsHtmlPage(asset) ? "text/html; charset=utf-8" : GetMimeType(ExtensionOf(path));
      // The dashboard's script and style are embedded compressed too: most of a first load.
      if (const auto packed = FindEmbedded(std::string(asset) + ".gz")) {
        // Set for the uncompressed answer too: a cache must not reuse either form for a client
        // with another Accept-Encoding. It adds to the header because SetCorsHeaders may already
        // have put Origin there.
        AddVary(response, "Accept-Encoding");
        if (AcceptsGzip(request.Header("Accept-Encoding"))) {
          response.Headers["Content-Encoding"] = "gzip";
          response.Send(200, type, std::string(*packed));
          return;
        }
      }
      response.Send(200, type, std::string(*bytes));
      return;
    }
  }
  if (ServeFallbackFile(original, response)) return;
  response.Headers.erase("Content-Type");
  response.Send(404, "", "");
}

bool TStaticFiles::ServeFallbackFile(const std::string& original, TResponse& response) const {
  if (!IsServableWebPath(original)) return false;
  // Cuts the leading slash so that the path is relative to each root.
  const std::string_view relative = std::string_view(original).substr(original.empty() ? 0 : 1);
  // The executable's folder, the current folder, then the "_html" folder beside the executable.
  for (const fs::path& root : {FRoots.ExeDir, CurrentRoot(), FRoots.ExeDir / "_html"}) {
    const auto file = ResolveInside(root, relative);
    // The private check works on the resolved file, and any failure only moves on to the next
    // root. The first root that can deliver the file wins.
    if (file && !IsPrivate(*file) && ServeFile(response, *file, original)) return true;
  }
  return false;
}

fs::path TStaticFiles::CurrentRoot() const {
  std::error_code ec;
  const fs::path current = FRoots.CurrentDir.empty() ? fs::current_path(ec) : FRoots.CurrentDir;
  // A configured folder is tested like the process's own. The empty path returned here makes
  // ResolveInside refuse this root.
  return ec || IsSystemFolder(current) ? fs::path() : current;
}

void TStaticFiles::ServeFrames(TResponse& response) const {
  // The folder beside the executable wins whenever it exists, even if it holds no pictures; the
  // two folders are not merged.
  fs::path folder = FRoots.ExeDir / "frames";
  if (!DirectoryExists(folder)) {
    const fs::path current = CurrentRoot();
    folder = current.empty() ? fs::path() : current / "frames";
  }
  std::vector<std::string> names;
  std::error_code ec;
  if (DirectoryExists(folder)) {
    for (const auto& entry : fs::directory_iterator(folder, ec)) {
      if (!entry.is_regular_file(ec)) continue;
      const std::string name = PathToUtf8(entry.path().filename());
      if (ExtensionOf(name) == ".jpg") names.push_back(name);
    }
  }
  // Directory order is unspecified, so the names are sorted to keep the answer stable. They
  // compare as text: "10.jpg" comes before "2.jpg".
  std::sort(names.begin(), names.end(),
            [](const std::string& a, const std::string& b) { return ToLowerAscii(a) < ToLowerAscii(b); });
  // Without any picture the client still gets a list of 20 names, "01.jpg" to "20.jpg"; these
  // files need not exist.
  if (names.empty()) {
    for (int i = 1; i <= 20; ++i) {
      char name[16];
      std::snprintf(name, sizeof name, "%02d.jpg", i);
      names.emplace_back(name);
    }
  }
  SendJSON(response, Json(names));
}

void AddStaticRoutes(TRouteTable& table, const TStaticFiles& files) {
  // The handler captures its own copy of files, so the table does not depend on the caller's
  // object staying alive.
  table.Add({TMethod::Get, {"/api/frames"}, TGetKind::Fixed, TGate::None(), false,
             [files](TRequestContext& context) { files.ServeFrames(context.Response); }});
}

}  // namespace varenda::http
