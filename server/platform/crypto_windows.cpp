#include <windows.h>
// windows.h first: bcrypt.h needs its types.
#include <bcrypt.h>

#include <vector>

#include "platform/crypto.h"

namespace varenda::platform {
namespace {

bool Succeeded(NTSTATUS status) {
  return status >= 0;
}

class TAlgorithm {
 public:
  explicit TAlgorithm(const wchar_t* name) {
    if (!Succeeded(BCryptOpenAlgorithmProvider(&FHandle, name, nullptr, 0)))
      FHandle = nullptr;
  }
  ~TAlgorithm() {
    if (FHandle)
      BCryptCloseAlgorithmProvider(FHandle, 0);
  }
  TAlgorithm(const TAlgorithm&) = delete;
  TAlgorithm& operator=(const TAlgorithm&) = delete;
  BCRYPT_ALG_HANDLE Get() const { return FHandle; }

 private:
  BCRYPT_ALG_HANDLE FHandle = nullptr;
};

class THash {
 public:
  explicit THash(BCRYPT_ALG_HANDLE algorithm) {
    if (!Succeeded(BCryptCreateHash(algorithm, &FHandle, nullptr, 0, nullptr, 0, 0)))
      FHandle = nullptr;
  }
  ~THash() {
    if (FHandle)
      BCryptDestroyHash(FHandle);
  }
  THash(const THash&) = delete;
  THash& operator=(const THash&) = delete;
  BCRYPT_HASH_HANDLE Get() const { return FHandle; }

 private:
  BCRYPT_HASH_HANDLE FHandle = nullptr;
};

constexpr ULONG kSha256Size = 32;

}  // namespace

std::string Sha256Hex(std::string_view bytes) {
  TAlgorithm algorithm(BCRYPT_SHA256_ALGORITHM);
  if (!algorithm.Get())
    return {};
  THash hash(algorithm.Get());
  if (!hash.Get())
    return {};
  // BCryptHashData takes a ULONG length: feed large inputs in pieces.
  constexpr size_t kPiece = 1u << 30;
  for (size_t offset = 0; offset < bytes.size(); offset += kPiece) {
    const size_t length = std::min(kPiece, bytes.size() - offset);
    auto* data = reinterpret_cast<PUCHAR>(const_cast<char*>(bytes.data() + offset));
    if (!Succeeded(BCryptHashData(hash.Get(), data, static_cast<ULONG>(length), 0)))
      return {};
  }
  unsigned char digest[kSha256Size];
  if (!Succeeded(BCryptFinishHash(hash.Get(), digest, kSha256Size, 0)))
    return {};
  static constexpr char kHex[] = "0123456789abcdef";
  std::string out;
  out.reserve(kSha256Size * 2);
  for (unsigned char byte : digest) {
    out += kHex[byte >> 4];
    out += kHex[byte & 0xF];
  }
  return out;
}

bool SecureRandomBytes(void* buffer, size_t size) {
  if (size > 0xFFFFFFFFu)
    return false;
  return Succeeded(BCryptGenRandom(nullptr, static_cast<PUCHAR>(buffer), static_cast<ULONG>(size),
                                   BCRYPT_USE_SYSTEM_PREFERRED_RNG));
}

}  // namespace varenda::platform
