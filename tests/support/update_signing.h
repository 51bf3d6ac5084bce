#pragma once
// Signs update manifests with the repository's test key (tests/support/update_test_key.pem), as
// scripts/sign-update does with the maker's key. The including file is compiled with
// VARENDA_TESTS_DIR.

#include <openssl/core_names.h>
#include <openssl/ec.h>
#include <openssl/evp.h>
#include <openssl/pem.h>

#include <cstdio>
#include <memory>
#include <string>

#include "common/base64.h"
#include "platform/crypto.h"

namespace varenda::test {

using TPrivateKey = std::unique_ptr<EVP_PKEY, decltype(&EVP_PKEY_free)>;

inline TPrivateKey ReadTestUpdateKey() {
  std::unique_ptr<FILE, decltype(&std::fclose)> file(
      std::fopen(VARENDA_TESTS_DIR "/support/update_test_key.pem", "rb"), std::fclose);
  return TPrivateKey(file ? PEM_read_PrivateKey(file.get(), nullptr, nullptr, nullptr) : nullptr,
                     EVP_PKEY_free);
}

// The public half as an uncompressed point, the form the program keeps its key in.
inline std::string TestUpdatePublicKey() {
  const TPrivateKey key = ReadTestUpdateKey();
  unsigned char point[65];
  size_t length = 0;
  if (!key || EVP_PKEY_get_octet_string_param(key.get(), OSSL_PKEY_PARAM_ENCODED_PUBLIC_KEY, point,
                                              sizeof(point), &length) != 1)
    return {};
  return std::string(reinterpret_cast<char*>(point), length);
}

// r then s, 32 bytes each.
inline std::string SignWithTestKey(const std::string& message) {
  const TPrivateKey key = ReadTestUpdateKey();
  std::unique_ptr<EVP_MD_CTX, decltype(&EVP_MD_CTX_free)> ctx(EVP_MD_CTX_new(), EVP_MD_CTX_free);
  unsigned char der[128];
  size_t length = sizeof(der);
  if (!key || !ctx ||
      EVP_DigestSignInit(ctx.get(), nullptr, EVP_sha256(), nullptr, key.get()) != 1 ||
      EVP_DigestSign(ctx.get(), der, &length,
                     reinterpret_cast<const unsigned char*>(message.data()), message.size()) != 1)
    return {};
  const unsigned char* cursor = der;
  std::unique_ptr<ECDSA_SIG, decltype(&ECDSA_SIG_free)> sig(
      d2i_ECDSA_SIG(nullptr, &cursor, static_cast<long>(length)), ECDSA_SIG_free);
  unsigned char rs[64];
  if (!sig || BN_bn2binpad(ECDSA_SIG_get0_r(sig.get()), rs, 32) != 32 ||
      BN_bn2binpad(ECDSA_SIG_get0_s(sig.get()), rs + 32, 32) != 32)
    return {};
  return std::string(reinterpret_cast<char*>(rs), sizeof(rs));
}

// A whole manifest: the body as given, then its signature line.
inline std::string SignedManifest(const std::string& body) {
  return body + "signature=" + EncodeBase64(SignWithTestKey(body)) + "\n";
}

inline std::string ManifestBody(const std::string& version, const std::string& url,
                                const std::string& payload) {
  return "varenda-update 1\nversion=" + version + "\nurl=" + url +
         "\nsize=" + std::to_string(payload.size()) + "\nsha256=" + platform::Sha256Hex(payload) +
         "\n";
}

}  // namespace varenda::test
