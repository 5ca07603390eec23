// MD5 digests against the test suite of RFC 1321.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <string>

#include "platform/crypto/md5.h"

namespace {

std::string Hex(const BYTE digest[CryptMd5::kDigestBytes]) {
  std::string text;
  char two[3];
  for (size_t i = 0; i < CryptMd5::kDigestBytes; ++i) {
    std::snprintf(two, sizeof two, "%02x", digest[i]);
    text += two;
  }
  return text;
}

std::string DigestOf(CryptMd5& md5) {
  BYTE digest[CryptMd5::kDigestBytes] = {};
  EXPECT_TRUE(md5.Peek(digest));
  return Hex(digest);
}

TEST(CryptMd5, TheRfcSuite) {
  const struct {
    const char* message;
    const char* digest;
  } suite[] = {
      {"", "d41d8cd98f00b204e9800998ecf8427e"},
      {"a", "0cc175b9c0f1b6a831c399e269772661"},
      {"abc", "900150983cd24fb0d6963f7d28e17f72"},
      {"message digest", "f96b697d7cb7938d525a2f31aaf161d0"},
      {"abcdefghijklmnopqrstuvwxyz", "c3fcd3d76192e4007dfb496cca67e13b"},
      {"ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789", "d174ab98d277d9f5a5611c2c9f419d9f"},
      {"12345678901234567890123456789012345678901234567890123456789012345678901234567890",
       "57edf4a22be3c955ac49da2e2107b67a"},
  };
  CryptMd5 md5;
  for (const auto& c : suite) {
    const std::string message = c.message;
    ASSERT_TRUE(md5.Reset());
    ASSERT_TRUE(md5.Update(message.data(), message.size()));
    EXPECT_EQ(DigestOf(md5), c.digest) << message;
    // The same bytes in pieces of every size give the same digest.
    for (size_t piece = 1; piece < 8 && !message.empty(); ++piece) {
      ASSERT_TRUE(md5.Reset());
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
  EXPECT_EQ(DigestOf(md5), "900150983cd24fb0d6963f7d28e17f72");
  ASSERT_TRUE(md5.Update(nullptr, 0));
  EXPECT_EQ(DigestOf(md5), "900150983cd24fb0d6963f7d28e17f72");
  ASSERT_TRUE(md5.Reset());
  ASSERT_TRUE(md5.Update("ab", 2));
  EXPECT_EQ(DigestOf(md5), Hex(early));
}

}  // namespace
