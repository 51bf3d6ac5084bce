/*
 * Checks how a request finds its answer: CORS and method handling, then the API routes with their
 * login checks, then embedded assets and files on disk. Some tests send requests through the
 * complete module, others give TStaticFiles its own roots to try file rules in isolation. The file
 * tests place real files in temporary folders first, so a 404 shows a refusal and not just an
 * absent file. Security headers, the frames list, the route table and the answer for an unhandled
 * exception come last.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <fstream>

#include "http/answers.h"
#include "http/embedded_assets.h"
#include "http/static_assets.h"
#include "common/server_files.h"
#include "support/module_harness.h"
#include "support/system_files.h"
#include "system/system_routes.h"

namespace varenda::http {
namespace {

using test::TModuleHarness;

TEST(DispatchTest, MethodsAndCors) {
  TModuleHarness h;
  // A page of the server's own, reached by the address it uses.
  const auto call = [&h](const char* method) {
    // Built by hand instead of with Call, because the Host and Origin headers must be set and must
    // agree.
    TRequest request;
    request.Method = method;
    request.Path = "/api/version";
    request.Headers["Host"] = "192.168.1.5";
    request.Headers["Origin"] = "http://192.168.1.5";
    TResponse response;
    h.Module->ProcessRequest(request, response);
    return response;
  };
  const TResponse options = call("OPTIONS");
  EXPECT_EQ(options.Status, 200);
  EXPECT_EQ(options.Body, "");
  EXPECT_EQ(options.Headers.at("Access-Control-Allow-Origin"), "http://192.168.1.5");
  EXPECT_EQ(options.Headers.at("Access-Control-Allow-Headers"),
            "Content-Type, Authorization, X-Requested-With");
  EXPECT_EQ(options.Headers.at("Access-Control-Allow-Private-Network"), "true");
  EXPECT_EQ(options.Headers.at("Access-Control-Allow-Credentials"), "true");

  // Even a refused method carries the CORS headers, so a browser page can read the error. The
  // method name is matched in any letter case, as the call with "get" shows.
  const TResponse put = call("PUT");
  EXPECT_EQ(put.Status, 405);
  EXPECT_EQ(put.Body, R"({"error":"Method Not Allowed"})");
  EXPECT_EQ(put.Headers.at("Access-Control-Allow-Methods"), "GET, POST, OPTIONS");

  const TResponse lower = h.Call("get", "/api/version");
  EXPECT_EQ(lower.Status, 200);
  EXPECT_EQ(lower.Body, R"({"version":"1.1.4.0"})");
}

TEST(DispatchTest, RouteDecisions) {
  TModuleHarness h;
  struct Case {
    const char* Method;
    const char* Target;
    bool Admin;
    int Status;
    const char* Body;
  };
  // For GET the login is checked before the route is looked up, so an unknown path gives 401
  // without a token and 404 with one. An unknown POST gives 404 at once. Paths must match exactly:
  // with a trailing slash the open version route no longer applies, and "/API" is not taken for
  // the API at all but for a missing file, hence the empty body.
  const Case cases[] = {
      {"GET", "/api/unknown", false, 401, R"({"error":"Unauthorized"})"},
      {"GET", "/api/unknown", true, 404, R"({"error":"Not Found"})"},
      {"GET", "/api/version/", false, 401, R"({"error":"Unauthorized"})"},
      {"POST", "/api/unknown", false, 404, R"({"error":"Not Found"})"},
      {"POST", "/api/version", false, 404, R"({"error":"Not Found"})"},
      {"GET", "/API/version", false, 404, ""},
      {"GET", "/api/admin/teachers-accounts", false, 401, R"({"error":"Unauthorized"})"},
  };
  for (const Case& c : cases) {
    const TResponse r = h.Call(c.Method, c.Target, "", c.Admin ? h.AdminToken() : "");
    EXPECT_EQ(r.Status, c.Status) << c.Method << " " << c.Target;
    EXPECT_EQ(r.Body, c.Body) << c.Method << " " << c.Target;
  }
  const TResponse user = h.Call("POST", "/api/admin/teachers-accounts/generate-all", "", h.UserToken());
  EXPECT_EQ(user.Status, 403);
  EXPECT_EQ(user.Body, R"({"error":"Forbidden: Admin access required"})");
}

TEST(DispatchTest, UnreachableSchoolDatabaseOnTheDatabaseBranch) {
  TModuleHarness h;
  // Points the settings at a folder that does not exist. The same request gives 404 in the test
  // above; here it gives 500, so the connection is opened before the unknown path is turned down.
  // Just the start of the message is compared, since the rest depends on the cause.
  h.Config->Update([&](config::TServerSettings& s) { s.DbDir = (h.Dir() / "nowhere").string(); });
  const TResponse r = h.Call("GET", "/api/unknown", "", h.AdminToken());
  EXPECT_EQ(r.Status, 500);
  EXPECT_TRUE(StartsWith(r.Body, R"({"error":"Database connection error: )")) << r.Body;
}

TEST(DispatchTest, EmbeddedAssetsByAlias) {
  TModuleHarness h;
  struct Case {
    const char* Path;
    int Status;
    const char* Type;
  };
  // Some pages have several spellings: a short name, a trailing slash or other letter case. A null
  // Type marks the case that must be a bare 404, with neither a body nor a Content-Type.
  const Case cases[] = {
      {"/", 200, "text/html; charset=utf-8"},
      {"/INDEX.HTML", 200, "text/html; charset=utf-8"},
      {"/app.js", 200, "application/javascript; charset=utf-8"},
      {"/style.css", 200, "text/css; charset=utf-8"},
      {"/favicon.ico", 200, "image/x-icon"},
      {"/chrome_extension.zip", 200, "application/zip"},
      {"/summons_mobile/", 200, "text/html; charset=utf-8"},
      {"/certs", 200, "text/html; charset=utf-8"},
      {"/summons_mobile.htm", 404, nullptr},
  };
  for (const Case& c : cases) {
    const TResponse r = h.Call("GET", c.Path);
    EXPECT_EQ(r.Status, c.Status) << c.Path;
    if (c.Type == nullptr) {
      EXPECT_EQ(r.Headers.count("Content-Type"), 0u) << c.Path;
      EXPECT_EQ(r.Body, "");
      continue;
    }
    EXPECT_EQ(r.Headers.at("Content-Type"), c.Type) << c.Path;
    EXPECT_EQ(r.Headers.at("Cache-Control"), "no-cache, no-store, must-revalidate");
    EXPECT_EQ(r.Headers.at("Expires"), "0");
    EXPECT_FALSE(r.Body.empty());
  }
}

// Browsers get the dashboard's script and style compressed; a client that does not take gzip,
// or refuses it, gets the plain bytes.
TEST(DispatchTest, TheBundleGoesCompressedToClientsThatTakeGzip) {
  // No folders are given, so every answer has to come from the assets built into the program.
  const TStaticFiles files_(TStaticRoots{});
  const auto get = [&](const std::string& path, const std::string& encodings) {
    TRequest request;
    request.Method = "GET";
    request.Path = path;
    if (!encodings.empty()) request.Headers["Accept-Encoding"] = encodings;
    TResponse response;
    files_.Serve(request, response);
    return response;
  };
  // Returns empty text for an unknown name. That would make the comparison of two missing assets
  // pass, so the check after the loop makes sure that app.js really has content.
  const auto embedded = [](const std::string& name) {
    for (const TEmbeddedAsset& asset : EmbeddedAssets())
      if (asset.Name == name) return std::string(asset.Bytes);
    return std::string();
  };
  struct Case {
    const char* Path;
    const char* Encodings;
    bool Packed;
  };
  // The page itself is sent plain even to a client that takes gzip; the script and the style are
  // packed unless gzip is missing from the header or has weight zero.
  const Case cases[] = {
      {"/app.js", "gzip, deflate, br", true},
      {"/style.css", "br;q=1.0, GZIP;q=0.5", true},
      {"/app.js", "", false},
      {"/app.js", "deflate, br", false},
      {"/app.js", "gzip;q=0", false},
      {"/style.css", "br, gzip; q=0.000", false},
      {"/index.html", "gzip", false},
  };
  for (const Case& c : cases) {
    const TResponse r = get(c.Path, c.Encodings);
    EXPECT_EQ(r.Status, 200) << c.Path << " " << c.Encodings;
    const std::string name = std::string(c.Path).substr(1);
    if (c.Packed) {
      EXPECT_EQ(r.Headers.at("Content-Encoding"), "gzip") << c.Encodings;
      // Every gzip stream begins with these two bytes; the next line checks that the body is the
      // ready-made packed copy and was not compressed anew.
      EXPECT_EQ(r.Body.substr(0, 2), "\x1f\x8b") << c.Encodings;
      EXPECT_EQ(r.Body, embedded(name + ".gz")) << c.Encodings;
    } else {
      EXPECT_EQ(r.Headers.count("Content-Encoding"), 0u) << c.Path << " " << c.Encodings;
      EXPECT_EQ(r.Body, embedded(name)) << c.Path << " " << c.Encodings;
    }
  }
  EXPECT_FALSE(embedded("app.js").empty());
  // The plain answer needs Vary too, or a cache could hand it to, or mix it up with, clients that
  // ask for gzip. The packed copy has no address of its own.
  EXPECT_EQ(get("/app.js", "").Headers.at("Vary"), "Accept-Encoding");
  EXPECT_EQ(get("/app.js.gz", "gzip").Status, 404);
}

TEST(DispatchTest, FileFallbacksStayInsideTheirFolders) {
  TModuleHarness h;
  const auto exe = h.ExeDir();
  std::filesystem::create_directories(exe / "frames");
  std::ofstream(exe / "frames" / "01.jpg") << "jpeg";
  const std::filesystem::path html = exe / "_html";
  std::filesystem::create_directories(html / "pages");
  std::ofstream(html / "pages" / "a.html") << "page";
  // A picture, so its extension alone would not be a reason to refuse it.
  std::ofstream(h.Dir() / "secret.png") << "secret";

  struct Case {
    const char* Path;
    int Status;
    const char* Body;
  };
  // "/pages/a.html" is found in _html although the address does not say so. The refused paths
  // climb with "..", use backslashes, start with a second slash, name a drive, or name a folder
  // instead of a file.
  const Case cases[] = {
      {"/frames/01.jpg", 200, "jpeg"},
      {"/pages/a.html", 200, "page"},
      {"/../secret.png", 404, ""},
      {"/frames/../../secret.png", 404, ""},
      {"/frames/..\\..\\secret.png", 404, ""},
      {"//etc/passwd", 404, ""},
      {"/C:/Windows/win.ini", 404, ""},
      {"/..", 404, ""},
      {"/frames", 404, ""},
  };
  for (const Case& c : cases) {
    const TResponse r = h.Call("GET", c.Path);
    EXPECT_EQ(r.Status, c.Status) << c.Path;
    EXPECT_EQ(r.Body, c.Body) << c.Path;
  }
  EXPECT_EQ(h.Call("GET", "/frames/01.jpg").Headers.at("Content-Type"), "image/jpeg");
}

// Every file the server keeps or reads, requested from every fallback root and in both letter
// cases, is refused; the web client's pictures and pages in the same folders are served.
TEST(DispatchTest, ServerFilesAreNeverServed) {
  test::TTempDir dir;
  const std::filesystem::path exe = dir / "exe";
  const std::filesystem::path current = dir / "cwd";
  const std::filesystem::path school = exe / "school";
  const std::vector<std::filesystem::path> roots = {exe, current, exe / "_html"};
  std::vector<std::string> files;
  // Starts from the server's own list, so a name added there is tested without a change here. The
  // names added further down are variants that a fixed list cannot hold: dated bad copies,
  // temporary files, backups and files inside attachment folders.
  for (std::string_view name : kServerFiles) files.emplace_back(name);
  // The documents the dashboard keeps through the server are on the list.
  for (const char* kept : {"compensations_data.json", "sectors_data.json",
                           "custom_groups_data.json", "important_dates.json"})
    EXPECT_NE(std::find(files.begin(), files.end(), kept), files.end()) << kept;
  for (const char* name : {"config.json.bad-20260101-101010", "teachers_accounts.json.tmp3",
                           "server.log", "VarendaServer.sh", "chat_attachments/p.png",
                           "mailbox_attachments/x/scan.jpg", "logo.png.bad-20260101-1",
                           "backups/varenda-backup-20261214-130000-daily.zip", "backups/logo.png",
                           "varenda-backup-20261214-130000-manual.png", "data.db.tmp-restore",
                           "chat_attachments.tmp-previous/p.png"})
    files.emplace_back(name);
  // Every name is created under all three roots, so whichever root is tried, there is a file that
  // must be held back. The picture and the page beside them show that the roots themselves do
  // work.
  for (const auto& root : roots) {
    for (const std::string& name : files) {
      std::filesystem::create_directories((root / name).parent_path());
      std::ofstream(root / name) << "private";
    }
    std::filesystem::create_directories(root / "frames");
    std::ofstream(root / "frames" / "01.jpg") << "jpeg";
    std::ofstream(root / "page.html") << "page";
  }
  // The school database folder lies beside the executable and holds a picture: still private.
  std::filesystem::create_directories(school / "db");
  std::ofstream(school / "db" / "DB3.rar") << "database";
  std::ofstream(school / "db" / "logo.png") << "private";

  TStaticRoots options;
  options.ExeDir = exe;
  options.CurrentDir = current;
  // The private folders are given as a function that returns the list, and this one captures local
  // paths by reference, so files_ must not be used after they are gone.
  options.PrivateFolders = [&] { return std::vector<std::filesystem::path>{school / "db"}; };
  const TStaticFiles files_(options);
  const auto get = [&](const std::string& path) {
    TRequest request;
    request.Method = "GET";
    request.Path = path;
    TResponse response;
    files_.Serve(request, response);
    return response;
  };
  for (const std::string& name : files) {
    // Where the file system ignores letter case, the changed spellings open the same file, so the
    // name check has to ignore case as well. The "/_html/" form reaches the third root through the
    // first.
    for (const std::string& path : {"/" + name, "/" + ToUpperAscii(name), "/" + ToLowerAscii(name),
                                    "/_html/" + name}) {
      const TResponse r = get(path);
      EXPECT_EQ(r.Status, 404) << path;
      EXPECT_EQ(r.Body, "") << path;
    }
  }
  // The folder is refused as a whole, pictures included, and spellings with "." or ".." that lead
  // back into it are refused too.
  for (const char* path : {"/school/db/DB3.rar", "/school/db/logo.png", "/SCHOOL/DB/LOGO.PNG",
                           "/school/db/../db/logo.png", "/school/./db/logo.png"})
    EXPECT_EQ(get(path).Status, 404) << path;
  EXPECT_EQ(get("/frames/01.jpg").Body, "jpeg");
  EXPECT_EQ(get("/page.html").Body, "page");
  // Three copies of the page exist. Removing the first two in turn leaves the copy in _html, so
  // the search must go on to the next root when one has no such file.
  std::filesystem::remove(exe / "page.html");
  EXPECT_EQ(get("/page.html").Body, "page");  // from the current folder
  std::filesystem::remove(current / "page.html");
  EXPECT_EQ(get("/page.html").Body, "page");  // from _html inside the executable's folder
}

// A service starts in "/" (System32 on Windows): the current folder is a fallback root only when
// it is no folder of the system's.
TEST(StaticFilesTest, TheCurrentFolderIsNoRootWhenItIsTheSystems) {
  struct Case {
    const char* Folder;
    bool System;
  };
  // Both kinds of path are judged on any platform, with either slash and in any letter case.
  // Everything under /usr or C:\Windows counts as the system's, whereas /var, /home, C:\Program
  // Files and a network share count just at the top: a program's own folder below them may serve
  // files. An empty path is treated as a system folder.
  const Case cases[] = {
      {"", true},
      {"/", true},
      {"/usr", true},
      {"/usr/share/doc", true},
      {"/etc/", true},
      {"/bin", true},
      {"/var", true},
      {"/home", true},
      {"/var/lib/varenda", false},
      {"/home/office/varenda", false},
      {"/opt/varenda", false},
      {"C:\\", true},
      {"d:/", true},
      {"C:\\Windows", true},
      {"C:\\Windows\\System32", true},
      {"c:/WINDOWS/system32/", true},
      {"C:\\Program Files", true},
      {"\\\\server\\share", true},
      {"C:\\Varenda", false},
      {"C:\\Program Files\\Varenda", false},
      {"\\\\server\\share\\varenda", false},
  };
  for (const Case& c : cases)
    EXPECT_EQ(IsSystemFolder(c.Folder), c.System) << c.Folder;

  const std::string file = test::SystemWebFile();
  // Needs a real file that the web server would otherwise be willing to send; on a machine without
  // one, the rest is skipped after the table has been checked.
  if (file.empty())
    GTEST_SKIP() << "no web file under /usr/share";
  test::TTempDir dir;
  TStaticRoots roots;
  roots.ExeDir = dir / "exe";
  // With "/" as root, the absolute path of the file is also its address, so anything but 404 would
  // mean that the root was used.
  roots.CurrentDir = "/";
  TRequest request;
  request.Method = "GET";
  request.Path = file;
  TResponse response;
  TStaticFiles(roots).Serve(request, response);
  EXPECT_EQ(response.Status, 404) << file;
}

// Every answer for the web client's pages and files keeps scripts and styles to the server's own,
// stays out of other sites' frames, is never sniffed for another type, and names no address to
// other sites. The embedded pages have nothing inline that the policy would block.
TEST(StaticFilesTest, PagesCarryTheSecurityHeaders) {
  TModuleHarness h;
  std::filesystem::create_directories(h.ExeDir() / "frames");
  std::ofstream(h.ExeDir() / "frames" / "01.jpg") << "jpeg";
  // The list includes a page that does not exist, so the headers must be on the 404 answer as
  // well.
  for (const char* path : {"/", "/app.js", "/style.css", "/certs", "/summons_mobile",
                           "/frames/01.jpg", "/nothing-here.html"}) {
    const TResponse r = h.Call("GET", path);
    // Gives empty text for a missing header, so the check fails with the path in its message
    // instead of throwing.
    const auto header = [&r](const char* name) {
      const auto it = r.Headers.find(name);
      return it == r.Headers.end() ? std::string() : it->second;
    };
    const std::string policy = header("Content-Security-Policy");
    // The semicolon is part of the search: it shows that 'self' is the last source in the
    // directive. The search for "unsafe" below rules out exceptions such as 'unsafe-inline'
    // anywhere in the policy.
    EXPECT_NE(policy.find("default-src 'self';"), std::string::npos) << path;
    EXPECT_NE(policy.find("script-src 'self';"), std::string::npos) << path;
    EXPECT_NE(policy.find("frame-ancestors 'none'"), std::string::npos) << path;
    EXPECT_NE(policy.find("frame-src 'self' blob:"), std::string::npos) << path;
    EXPECT_EQ(policy.find("unsafe"), std::string::npos) << path;
    EXPECT_EQ(header("X-Frame-Options"), "DENY") << path;
    EXPECT_EQ(header("X-Content-Type-Options"), "nosniff") << path;
    EXPECT_EQ(header("Referrer-Policy"), "same-origin") << path;
  }
  for (const TEmbeddedAsset& asset : EmbeddedAssets()) {
    if (ExtensionOf(asset.Name) != ".html")
      continue;
    const std::string page = ToLowerAscii(asset.Bytes);
    // Looks at each opening script tag up to its ">" and demands a src attribute, because the
    // policy would block inline code. The page was lowered first, so tags in capitals are found
    // too.
    for (size_t at = page.find("<script"); at != std::string::npos;
         at = page.find("<script", at + 1))
      EXPECT_NE(page.substr(at, page.find('>', at) - at).find(" src="), std::string::npos)
          << asset.Name;
    for (const char* inlined :
         {"<style", " style=", " onclick=", " onload=", " onerror=", "javascript:"})
      EXPECT_EQ(page.find(inlined), std::string::npos) << asset.Name << " " << inlined;
  }
}

// The program's own wiring keeps the school database folder private too.
TEST(DispatchTest, TheSchoolDatabaseFolderIsPrivate) {
  TModuleHarness h;
  // The folder is set after the harness exists, so the private folder has to follow the current
  // settings. The picture next to it is served, which shows that the 404 is due to the folder and
  // not to the file type.
  h.Config->Update([&](config::TServerSettings& s) { s.DbDir = (h.ExeDir() / "school").string(); });
  std::filesystem::create_directories(h.ExeDir() / "school");
  std::ofstream(h.ExeDir() / "school" / "scan.png") << "private";
  std::ofstream(h.ExeDir() / "logo.png") << "logo";
  EXPECT_EQ(h.Call("GET", "/school/scan.png").Status, 404);
  EXPECT_EQ(h.Call("GET", "/logo.png").Body, "logo");
}

TEST(DispatchTest, FramesList) {
  TModuleHarness h;
  const TResponse none = h.Call("GET", "/api/frames");
  const Json names = Json::parse(none.Body);
  // Without a frames folder the answer is a built-in list of twenty names, from 01.jpg to 20.jpg.
  ASSERT_EQ(names.size(), 20u);
  EXPECT_EQ(names.front(), "01.jpg");
  EXPECT_EQ(names.back(), "20.jpg");

  // A folder whose name ends in .jpg must not be listed. Of the files, .JPG counts as well as
  // .jpg, the .png is left out, and the names come sorted.
  std::filesystem::create_directories(h.ExeDir() / "frames" / "sub.jpg");
  for (const char* name : {"b.JPG", "A.jpg", "c.png"}) std::ofstream(h.ExeDir() / "frames" / name) << "x";
  EXPECT_EQ(h.Call("GET", "/api/frames").Body, R"(["A.jpg","b.JPG"])");
}

TEST(DispatchTest, RouteTableRejectsDuplicates) {
  TRouteTable table;
  system::AddRoutes(table);
  // Adding the same routes twice must throw, so two handlers can never claim one path unnoticed.
  EXPECT_THROW(system::AddRoutes(table), std::logic_error);
  TModuleHarness h;
  EXPECT_FALSE(h.Module->Routes().Rows().empty());
}

TEST(DispatchTest, UnhandledExceptionAnswer) {
  TResponse response;
  // Set beforehand to show that the exception answer removes a CORS header that earlier steps have
  // already written.
  response.Headers["Access-Control-Allow-Origin"] = "*";
  SendUnhandledException(response, std::runtime_error("boom"));
  EXPECT_EQ(response.Status, 500);
  EXPECT_EQ(response.Headers.count("Access-Control-Allow-Origin"), 0u);
  EXPECT_EQ(response.Headers.at("Content-Type"), "text/plain");
  EXPECT_EQ(response.Body, "Exception Class: std::runtime_error \r\nMessage: boom");
}

}  // namespace
}  // namespace varenda::http
