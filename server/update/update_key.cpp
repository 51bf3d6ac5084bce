#include <string>
#include <string_view>

#include "update/update_manifest.h"

namespace varenda::update {

// The build sets the maker's public key (CMake cache variable VARENDA_UPDATE_PUBLIC_KEY, the
// uncompressed point in hexadecimal). A build without one refuses every update rather than
// trusting an unsigned file.
#ifndef VARENDA_UPDATE_PUBLIC_KEY
#define VARENDA_UPDATE_PUBLIC_KEY ""
#endif

namespace {

int HexDigit(char c) {
  if (c >= '0' && c <= '9')
    return c - '0';
  if (c >= 'a' && c <= 'f')
    return c - 'a' + 10;
  if (c >= 'A' && c <= 'F')
    return c - 'A' + 10;
  return -1;
}

}  // namespace

std::string UpdatePublicKey() {
  constexpr std::string_view hex = VARENDA_UPDATE_PUBLIC_KEY;
  std::string key;
  for (size_t i = 0; i + 1 < hex.size(); i += 2) {
    const int high = HexDigit(hex[i]);
    const int low = HexDigit(hex[i + 1]);
    if (high < 0 || low < 0)
      return {};
    key += static_cast<char>(high * 16 + low);
  }
  return key;
}

}  // namespace varenda::update
