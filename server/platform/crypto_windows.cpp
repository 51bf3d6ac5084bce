/*
 * Hashes bytes, checks P-256 signatures and draws random bytes through the Windows CNG API. Small
 * owning classes hold the handles: a constructor that fails leaves a null handle, which callers
 * test through Get(), and the destructor releases what was opened. Both the hex digest and the
 * signature check go through Sha256Digest, since CNG verifies a digest and not the message itself.
 */
#include <windows.h>
// windows.h first: bcrypt.h needs its types.
#include <bcrypt.h>

#include <cstring>
#include <string>
#include <vector>

#include "platform/crypto.h"

namespace varenda::platform {
namespace {

// NTSTATUS is signed: errors and warnings are negative, success and informational codes are not.
bool Succeeded(NTSTATUS status) {
  return status >= 0;
}

// Owns a provider handle. Copying is deleted because two owners would close the same handle twice.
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

namespace {

// The raw SHA-256 of the bytes; false when the system's provider fails.
bool Sha256Digest(std::string_view bytes, unsigned char (&digest)[kSha256Size]) {
  TAlgorithm algorithm(BCRYPT_SHA256_ALGORITHM);
  if (!algorithm.Get())
    return false;
  // Declared after algorithm, so it is destroyed first, while the provider is still open.
  THash hash(algorithm.Get());
  if (!hash.Get())
    return false;
  // BCryptHashData takes a ULONG length: feed large inputs in pieces.
  constexpr size_t kPiece = 1u << 30;
  // An input of 2.5 GiB goes in as 1, 1 and 0.5 GiB. Empty input skips the loop, and finishing
  // then gives the digest of no bytes.
  for (size_t offset = 0; offset < bytes.size(); offset += kPiece) {
    const size_t length = std::min(kPiece, bytes.size() - offset);
    // The API takes a non-const pointer but only reads the input.
    auto* data = reinterpret_cast<PUCHAR>(const_cast<char*>(bytes.data() + offset));
    if (!Succeeded(BCryptHashData(hash.Get(), data, static_cast<ULONG>(length), 0)))
      return false;
  }
  return Succeeded(BCryptFinishHash(hash.Get(), digest, kSha256Size, 0));
}

}  // namespace

std::string Sha256Hex(std::string_view bytes) {
  unsigned char digest[kSha256Size];
  // An empty string reports the failure; a real digest has 64 digits.
  if (!Sha256Digest(bytes, digest))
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

namespace {

// Owns the imported public key; a blob that CNG rejects leaves the handle null.
class TKey {
 public:
  TKey(BCRYPT_ALG_HANDLE algorithm, const std::vector<UCHAR>& blob) {
    if (!Succeeded(BCryptImportKeyPair(algorithm, nullptr, BCRYPT_ECCPUBLIC_BLOB, &FHandle,
                                       const_cast<PUCHAR>(blob.data()),
                                       static_cast<ULONG>(blob.size()), 0)))
      FHandle = nullptr;
  }
  ~TKey() {
    if (FHandle)
      BCryptDestroyKey(FHandle);
  }
  TKey(const TKey&) = delete;
  TKey& operator=(const TKey&) = delete;
  BCRYPT_KEY_HANDLE Get() const { return FHandle; }

 private:
  BCRYPT_KEY_HANDLE FHandle = nullptr;
};

constexpr size_t kP256PointSize = 65;
constexpr ULONG kP256ScalarSize = 32;

}  // namespace

bool VerifyEcdsaP256(std::string_view publicKey, std::string_view message,
                     std::string_view signature) {
  // The size test comes first, so publicKey[0] is read only when it exists.
  if (publicKey.size() != kP256PointSize || publicKey[0] != 0x04 ||
      signature.size() != 2 * kP256ScalarSize)
    return false;
  // The public key blob: its header, then X and Y.
  std::vector<UCHAR> blob(sizeof(BCRYPT_ECCKEY_BLOB) + 2 * kP256ScalarSize);
  // The header names the curve and the size of one coordinate. With its 8 bytes the blob is 8 + 64
  // = 72 bytes long.
  BCRYPT_ECCKEY_BLOB header{BCRYPT_ECDSA_PUBLIC_P256_MAGIC, kP256ScalarSize};
  std::memcpy(blob.data(), &header, sizeof(header));
  // The + 1 skips the 0x04 prefix, which the blob does not carry.
  std::memcpy(blob.data() + sizeof(header), publicKey.data() + 1, 2 * kP256ScalarSize);
  TAlgorithm algorithm(BCRYPT_ECDSA_P256_ALGORITHM);
  if (!algorithm.Get())
    return false;
  TKey key(algorithm.Get(), blob);
  if (!key.Get())
    return false;
  unsigned char digest[kSha256Size];
  if (!Sha256Digest(message, digest))
    return false;
  auto* sig = reinterpret_cast<PUCHAR>(const_cast<char*>(signature.data()));
  // CNG takes r and s side by side, as they arrive, so no conversion is needed. Only a status of
  // exactly zero counts as a valid signature.
  return BCryptVerifySignature(key.Get(), nullptr, digest, kSha256Size, sig, 2 * kP256ScalarSize,
                               0) == 0;
}

bool SecureRandomBytes(void* buffer, size_t size) {
  // The length parameter is 32 bits wide: without this test a size of 0x100000001 would be cut to
  // 1 and most of the buffer left unfilled.
  if (size > 0xFFFFFFFFu)
    return false;
  // The system-preferred flag requires the null algorithm handle.
  return Succeeded(BCryptGenRandom(nullptr, static_cast<PUCHAR>(buffer), static_cast<ULONG>(size),
                                   BCRYPT_USE_SYSTEM_PREFERRED_RNG));
}

}  // namespace varenda::platform
