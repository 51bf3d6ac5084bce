#include <gtest/gtest.h>

#include "platform/crypto.h"
#include "support/ecdsa_vectors.h"

namespace varenda::platform {
namespace {

// The same file is checked by the Windows build under wine (tests/support/ecdsa_vectors).
TEST(EcdsaTest, EveryVectorIsAnsweredAsWritten) {
  const auto vectors = test::ReadEcdsaVectors(VARENDA_TESTS_DIR "/platform/ecdsa_p256_vectors.txt");
  ASSERT_GE(vectors.size(), 10u);
  for (const test::TEcdsaVector& v : vectors)
    EXPECT_EQ(VerifyEcdsaP256(v.PublicKey, v.Message, v.Signature), v.Valid) << v.Name;
}

}  // namespace
}  // namespace varenda::platform
