#pragma once
// The web client compiled into the executable (see cmake/GenerateAssets.cmake).

#include <string_view>
#include <vector>

namespace varenda::http {

struct TEmbeddedAsset {
  std::string_view Name;  // file name in server/http/assets
  std::string_view Bytes;
};

const std::vector<TEmbeddedAsset>& EmbeddedAssets();

}  // namespace varenda::http
