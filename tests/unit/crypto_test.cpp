#include "transfer/signing/crypto.hpp"

#include <gtest/gtest.h>

#include "transfer/signing/dsa_verifier.hpp"

namespace tarnwick::crypto {
namespace {

TEST(Crypto, MakesSignaturesThatTheVerifierAccepts) {
  const auto pair = makeDsaKeyPair();
  const auto other = makeDsaKeyPair();
  ASSERT_TRUE(pair && other);
  EXPECT_EQ(publicHalfOf(pair->privateKey), pair->publicKey);
  const Bytes message = digestOf(DigestAlgorithm::sha1, "text");
  const auto signature = signDsaSha1(pair->privateKey, message);
  ASSERT_TRUE(signature);
  const std::string text = base64WithLineFeed(*signature);
  EXPECT_TRUE(textIsSigned("text", text, pair->publicKey));
  EXPECT_FALSE(textIsSigned("another", text, pair->publicKey));
  EXPECT_FALSE(textIsSigned("text", text, other->publicKey));
}

TEST(Crypto, RefusesTextsThatAreNoPrivateDsaKey) {
  for (const char* const text : {"", "x", "-----BEGIN PRIVATE KEY-----\nAAAA\n-----END PRIVATE"}) {
    EXPECT_FALSE(publicHalfOf(text)) << text;
    EXPECT_FALSE(signDsaSha1(text, {})) << text;
  }
}

}  // namespace
}  // namespace tarnwick::crypto
