/*
 * Hashes bytes, checks P-256 signatures and draws random bytes through OpenSSL. A signature check
 * runs in a fixed order: the sizes are tested, the raw point becomes a key, the raw r and s become
 * DER, and OpenSSL then hashes the message and verifies it in one call. A failure at any of these
 * steps gives false. No state is kept between calls.
 */
#include "platform/crypto.h"

#include <openssl/core_names.h>
#include <openssl/ec.h>
#include <openssl/evp.h>
#include <openssl/param_build.h>
#include <openssl/rand.h>

#include <memory>

namespace varenda::platform {

// An empty result means that OpenSSL failed. Empty input is no failure: it still gives 64 digits.
std::string Sha256Hex(std::string_view bytes) {
  unsigned char digest[EVP_MAX_MD_SIZE];
  unsigned int length = 0;
  std::unique_ptr<EVP_MD_CTX, decltype(&EVP_MD_CTX_free)> ctx(EVP_MD_CTX_new(), EVP_MD_CTX_free);
  if (!ctx || EVP_DigestInit_ex(ctx.get(), EVP_sha256(), nullptr) != 1 ||
      EVP_DigestUpdate(ctx.get(), bytes.data(), bytes.size()) != 1 ||
      EVP_DigestFinal_ex(ctx.get(), digest, &length) != 1) {
    return {};
  }
  static constexpr char kHex[] = "0123456789abcdef";
  std::string out;
  out.reserve(length * 2);
  for (unsigned int i = 0; i < length; ++i) {
    // High half first: 0x3A gives '3', then 'a'.
    out += kHex[digest[i] >> 4];
    out += kHex[digest[i] & 0xF];
  }
  return out;
}

namespace {

constexpr size_t kP256PointSize = 65;
constexpr size_t kP256ScalarSize = 32;

using TKey = std::unique_ptr<EVP_PKEY, decltype(&EVP_PKEY_free)>;

// Packs the curve name and the point into a parameter list and has OpenSSL build a public key from
// it. The result is null on failure, so the caller must test it.
TKey ImportP256PublicKey(std::string_view point) {
  TKey none(nullptr, EVP_PKEY_free);
  std::unique_ptr<OSSL_PARAM_BLD, decltype(&OSSL_PARAM_BLD_free)> build(OSSL_PARAM_BLD_new(),
                                                                        OSSL_PARAM_BLD_free);
  if (!build ||
      OSSL_PARAM_BLD_push_utf8_string(build.get(), OSSL_PKEY_PARAM_GROUP_NAME, "prime256v1", 0) !=
          1 ||
      OSSL_PARAM_BLD_push_octet_string(build.get(), OSSL_PKEY_PARAM_PUB_KEY, point.data(),
                                       point.size()) != 1)
    return none;
  // The builder only refers to the point's bytes until this call, so they must stay valid up to
  // here.
  std::unique_ptr<OSSL_PARAM, decltype(&OSSL_PARAM_free)> params(
      OSSL_PARAM_BLD_to_param(build.get()), OSSL_PARAM_free);
  std::unique_ptr<EVP_PKEY_CTX, decltype(&EVP_PKEY_CTX_free)> ctx(
      EVP_PKEY_CTX_new_from_name(nullptr, "EC", nullptr), EVP_PKEY_CTX_free);
  EVP_PKEY* key = nullptr;
  if (!params || !ctx || EVP_PKEY_fromdata_init(ctx.get()) != 1 ||
      EVP_PKEY_fromdata(ctx.get(), &key, EVP_PKEY_PUBLIC_KEY, params.get()) != 1)
    return none;
  return TKey(key, EVP_PKEY_free);
}

// OpenSSL verifies DER-encoded signatures; the update files carry r and s side by side.
std::string DerSignature(std::string_view rs) {
  std::unique_ptr<ECDSA_SIG, decltype(&ECDSA_SIG_free)> sig(ECDSA_SIG_new(), ECDSA_SIG_free);
  if (!sig)
    return {};
  const auto* bytes = reinterpret_cast<const unsigned char*>(rs.data());
  // Reads 64 bytes whatever the size of rs; VerifyEcdsaP256 checks that size before calling.
  BIGNUM* r = BN_bin2bn(bytes, kP256ScalarSize, nullptr);
  BIGNUM* s = BN_bin2bn(bytes + kP256ScalarSize, kP256ScalarSize, nullptr);
  // On success sig takes over r and s, so freeing them is right only on this failure path. BN_free
  // accepts null.
  if (!r || !s || ECDSA_SIG_set0(sig.get(), r, s) != 1) {
    BN_free(r);
    BN_free(s);
    return {};
  }
  // A null pointer makes i2d_ECDSA_SIG allocate the buffer, which is then ours to free. The length
  // varies: a number whose top bit is set gains a zero byte, so two such numbers take 2 + 2 * (2 +
  // 33) = 72 bytes.
  unsigned char* der = nullptr;
  const int length = i2d_ECDSA_SIG(sig.get(), &der);
  if (length <= 0)
    return {};
  std::string out(reinterpret_cast<char*>(der), static_cast<size_t>(length));
  OPENSSL_free(der);
  return out;
}

}  // namespace

bool VerifyEcdsaP256(std::string_view publicKey, std::string_view message,
                     std::string_view signature) {
  if (publicKey.size() != kP256PointSize || signature.size() != 2 * kP256ScalarSize)
    return false;
  const TKey key = ImportP256PublicKey(publicKey);
  if (!key)
    return false;
  const std::string der = DerSignature(signature);
  if (der.empty())
    return false;
  std::unique_ptr<EVP_MD_CTX, decltype(&EVP_MD_CTX_free)> ctx(EVP_MD_CTX_new(), EVP_MD_CTX_free);
  // Only 1 means a match. Errors can be negative, which would count as true without the
  // comparison.
  return ctx && EVP_DigestVerifyInit(ctx.get(), nullptr, EVP_sha256(), nullptr, key.get()) == 1 &&
         EVP_DigestVerify(ctx.get(), reinterpret_cast<const unsigned char*>(der.data()), der.size(),
                          reinterpret_cast<const unsigned char*>(message.data()),
                          message.size()) == 1;
}

bool SecureRandomBytes(void* buffer, size_t size) {
  return RAND_bytes(static_cast<unsigned char*>(buffer), static_cast<int>(size)) == 1;
}

}  // namespace varenda::platform
