// MD5 digests of the crypto layer.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <string>

#include "platform/crypto/md5.h"
#include "platform/crypto/testing/rfc1321.h"

namespace {

// Two lowercase digits for each byte, leading zero included, as the expected digests are written;
// the third char of the buffer is for the NUL.
std::string Hex(const BYTE digest[CryptMd5::kDigestBytes]) {
  std::string text;
  char two[3];
  for (size_t i = 0; i < CryptMd5::kDigestBytes; ++i) {
    std::snprintf(two, sizeof two, "%02x", digest[i]);
    text += two;
  }
  return text;
}

// Uses Peek, so the running message is not ended and the caller may go on updating it.
std::string DigestOf(CryptMd5& md5) {
  BYTE digest[CryptMd5::kDigestBytes] = {};
  EXPECT_TRUE(md5.Peek(digest));
  return Hex(digest);
}

TEST(CryptMd5, TheRfcSuite) {
  CryptMd5 md5;
  for (const auto& c : md5test::kRfc1321Suite) {
    const std::string message = c.message;
    ASSERT_TRUE(md5.Reset());
    ASSERT_TRUE(md5.Update(message.data(), message.size()));
    EXPECT_EQ(DigestOf(md5), c.digest) << message;
    // The same bytes in pieces of every size give the same digest.
    for (size_t piece = 1; piece < 8 && !message.empty(); ++piece) {
      ASSERT_TRUE(md5.Reset());
      // The last piece may be shorter: 26 bytes in pieces of 7 go in as 7, 7, 7 and 5.
      for (size_t at = 0; at < message.size(); at += piece)
        ASSERT_TRUE(md5.Update(message.data() + at, std::min(piece, message.size() - at)));
      EXPECT_EQ(DigestOf(md5), c.digest) << message << " in pieces of " << piece;
    }
  }
}

TEST(CryptMd5, APeekLetsTheMessageGoOn) {
  CryptMd5 md5;
  ASSERT_TRUE(md5.Update("ab", 2));
  BYTE early[CryptMd5::kDigestBytes];
  ASSERT_TRUE(md5.Peek(early));
  ASSERT_TRUE(md5.Update("c", 1));
  // The digest of "abc": the peek after "ab" must have left no padding in the state.
  EXPECT_EQ(DigestOf(md5), "900150983cd24fb0d6963f7d28e17f72");
  // An empty update with a null pointer must succeed and change nothing.
  ASSERT_TRUE(md5.Update(nullptr, 0));
  EXPECT_EQ(DigestOf(md5), "900150983cd24fb0d6963f7d28e17f72");
  ASSERT_TRUE(md5.Reset());
  ASSERT_TRUE(md5.Update("ab", 2));
  // The early peek must equal the digest of "ab" hashed afresh, so it was right as well as
  // harmless.
  EXPECT_EQ(DigestOf(md5), Hex(early));
}

}  // namespace
