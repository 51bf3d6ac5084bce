/*
 * Draws session tokens as hexadecimal text and compares two of them without stopping at the first
 * mismatch.
 */
#include "auth/token.h"

#include <stdexcept>

#include "platform/crypto.h"

namespace varenda::auth {

std::string NewToken() {
  unsigned char bytes[32];
  if (!platform::SecureRandomBytes(bytes, sizeof bytes))
    throw std::runtime_error("The system's random source is unavailable");
  static constexpr char kHex[] = "0123456789abcdef";
  std::string token;
  token.reserve(2 * sizeof bytes);
  for (const unsigned char byte : bytes) {
    // High half first, so the byte 0x3A becomes "3a".
    token += kHex[byte >> 4];
    token += kHex[byte & 0xF];
  }
  return token;
}

bool TokensEqual(std::string_view held, std::string_view presented) {
  if (held.size() != presented.size())
    return false;
  // Gathers the differing bits of each pair. Nothing clears a bit once set, so one mismatch
  // anywhere leaves it non-zero.
  unsigned char difference = 0;
  for (size_t i = 0; i < held.size(); ++i)
    difference |= static_cast<unsigned char>(held[i] ^ presented[i]);
  return difference == 0;
}

}  // namespace varenda::auth
