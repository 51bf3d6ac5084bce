// The web file fallbacks on any request path, wired as the program wires them: they answer
// only the web client's own files from their three roots, never a file the server keeps, a
// file inside a private folder, or anything a "..", a link or an odd spelling reaches outside.

#include <cstddef>
#include <cstdint>
#include <fstream>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "app/services.h"
#include "common/files.h"
#include "common/text.h"
#include "config/server_config.h"
#include "fuzz_support.h"
#include "http/embedded_assets.h"
#include "http/static_assets.h"

namespace {

using namespace varenda;
namespace fs = std::filesystem;

// Files the fallbacks may answer start with this mark; every other file holds something else.
constexpr std::string_view kServable = "SERVABLE:";

void Put(const fs::path& file, std::string_view bytes) {
  fs::create_directories(file.parent_path());
  std::ofstream(file, std::ios::binary) << bytes;
}

struct TFixture {
  fuzz::TScratchFolder Base{"static-paths"};
  fs::path Exe = Base.Path() / "exe";
  fs::path Data = Exe / "data";
  fs::path Current = Base.Path() / "cwd";
  std::unique_ptr<app::TServices> Services;
  std::unique_ptr<http::TStaticFiles> Files;
  std::vector<fs::path> Roots;

  TFixture() {
    // The web client's files, in each root and below.
    Put(Exe / "page.html", "SERVABLE:page");
    Put(Exe / "img" / "logo.png", "SERVABLE:logo");
    Put(Exe / "config.json.html", "SERVABLE:named like a server file, but is none");
    Put(Exe / "_html" / "inner.html", "SERVABLE:inner");
    Put(Current / "current.css", "SERVABLE:current");
    // What must never be answered: files the server keeps, private folders, files on the way.
    Put(Exe / "config.json", "PRIVATE:an older configuration beside the executable");
    Put(Exe / "data.db", "PRIVATE:store");
    Put(Exe / "db" / "map.png", "PRIVATE:school database folder");
    Put(Exe / "chat_attachments" / "photo.png", "PRIVATE:chat attachment");
    Put(Exe / "mailbox_attachments" / "letter.html", "PRIVATE:mail attachment");
    Put(Exe / "page.tmp1.html", "PRIVATE:a save on its way");
    Put(Exe / "style.bad-20260101.css", "PRIVATE:a file set aside");
    Put(Data / "notes.html", "PRIVATE:data folder");
    Put(Data / "chat_attachments" / "photo.png", "PRIVATE:chat attachment of the data folder");
    Put(Base.Path() / "outside.html", "OUTSIDE:beside the roots");
    Put(Base.Path() / "outside.png", "OUTSIDE:beside the roots");
    // Links out of the roots and into private folders.
    fs::create_symlink(Base.Path() / "outside.html", Exe / "link.html");
    fs::create_directory_symlink(Base.Path(), Exe / "up");
    fs::create_directory_symlink(Exe / "chat_attachments", Exe / "pictures");
    fs::create_directory_symlink(Data, Current / "data");

    // The configuration names the school database folder before the services read it.
    {
      config::TServerConfig initial(Data / "config.json");
      initial.Update([&](config::TServerSettings& s) { s.DbDir = PathToUtf8(Exe / "db"); });
      initial.Save();
    }
    Services = app::CreateServices(Data, Exe);
    http::TStaticRoots roots = app::StaticRoots(*Services);
    // The process's current folder would be wherever the fuzzer was started.
    roots.CurrentDir = Current;
    Files = std::make_unique<http::TStaticFiles>(roots);
    Roots = {Exe, Current, Exe / "_html"};
  }
};

bool IsEmbedded(std::string_view body) {
  for (const http::TEmbeddedAsset& asset : http::EmbeddedAssets()) {
    if (asset.Bytes == body) return true;
  }
  return false;
}

// Containment checked apart from the server's own test: the real path of the file lies below
// the real path of the root.
bool Below(const fs::path& root, const fs::path& file) {
  std::error_code ec;
  const std::string base = PathToUtf8(fs::canonical(root, ec)) + "/";
  if (ec) return false;
  const std::string real = PathToUtf8(fs::canonical(file, ec));
  return !ec && StartsWith(real, base);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static TFixture fixture;
  const std::string path(reinterpret_cast<const char*>(data), size);

  http::TRequest request;
  request.Method = "GET";
  request.Path = path;
  http::TResponse response;
  fixture.Files->Serve(request, response);
  if (response.Status == 200) {
    fuzz::Check(IsEmbedded(response.Body) || StartsWith(response.Body, kServable),
                "a file that is not the web client's was served", path);
  } else {
    fuzz::Check(response.Status == 404, "the fallbacks answered neither 200 nor 404", path);
  }

  const std::string_view relative = std::string_view(path).substr(path.empty() ? 0 : 1);
  for (const fs::path& root : fixture.Roots) {
    if (const auto file = http::ResolveInside(root, relative))
      fuzz::Check(Below(root, *file), "a path resolved outside its root", path);
  }
  return 0;
}
