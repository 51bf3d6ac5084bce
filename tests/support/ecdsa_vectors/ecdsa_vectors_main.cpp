// Checks the signature vectors with this build's verifier: the Windows smoke runs it under wine
// so that CNG answers every vector as OpenSSL does on Linux.
#include <cstdio>

#include "platform/crypto.h"
#include "support/ecdsa_vectors.h"

int main(int argc, char** argv) {
  if (argc != 2) {
    std::fprintf(stderr, "usage: ecdsa_vectors FILE\n");
    return 2;
  }
  const auto vectors = varenda::test::ReadEcdsaVectors(argv[1]);
  int failed = 0;
  for (const auto& v : vectors) {
    const bool valid = varenda::platform::VerifyEcdsaP256(v.PublicKey, v.Message, v.Signature);
    if (valid != v.Valid) {
      std::printf("MISMATCH %s: expected %s\n", v.Name.c_str(), v.Valid ? "valid" : "invalid");
      ++failed;
    }
  }
  std::printf("%zu vectors, %d mismatches\n", vectors.size(), failed);
  return vectors.empty() || failed ? 1 : 0;
}
