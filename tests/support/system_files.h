#pragma once
// Files of the operating system's, for the tests that the server never serves them.

#include <filesystem>
#include <string>

#include "http/static_assets.h"

namespace varenda::test {

// A file of the system's with a web file's name, as the request path that reaches it when the
// file fallbacks are rooted in "/"; empty when the machine has none.
inline std::string SystemWebFile() {
  std::error_code ec;
  for (const char* folder : {"/usr/share/doc", "/usr/share"}) {
    size_t seen = 0;
    for (auto it = std::filesystem::recursive_directory_iterator(folder, ec);
         !ec && it != std::filesystem::recursive_directory_iterator() && ++seen < 20000;
         it.increment(ec)) {
      const std::string path = it->path().string();
      if (it->is_regular_file(ec) && http::IsServableWebPath(path))
        return path;
    }
  }
  return {};
}

}  // namespace varenda::test
