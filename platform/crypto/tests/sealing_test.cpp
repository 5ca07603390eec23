// The sealing primitives against published and independently computed
// values, and the ways an opening must fail.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "platform/crypto/sealing.h"

namespace {

// High digit first: the byte 0x9f gives "9f". The cast to BYTE keeps a negative char from being
// shifted with its sign.
std::string Hex(std::string_view bytes) {
  static const char kDigits[] = "0123456789abcdef";
  std::string out;
  for (const char c : bytes) {
    out.push_back(kDigits[(BYTE(c) >> 4) & 0xF]);
    out.push_back(kDigits[BYTE(c) & 0xF]);
  }
  return out;
}

std::string Hex(const BYTE* bytes, size_t size) {
  return Hex(std::string_view(reinterpret_cast<const char*>(bytes), size));
}

// Turns each pair of digits into one byte, "1f9c" into 0x1f 0x9c. A single digit left at the end
// is dropped, and a pair that does not start with a hex digit makes stoi throw.
std::string Unhex(std::string_view hex) {
  std::string out;
  for (size_t i = 0; i + 1 < hex.size(); i += 2)
    out.push_back(char(std::stoi(std::string(hex.substr(i, 2)), nullptr, 16)));
  return out;
}

// The fixed key 00 01 02 and so on, which the expected sealed values below depend on; another
// filling would invalidate them.
struct Key {
  BYTE bytes[kSivKeyBytes];
  Key() {
    for (size_t i = 0; i < kSivKeyBytes; ++i) bytes[i] = BYTE(i);
  }
};

TEST(Sealing, DigestsAndScryptGiveThePublishedValues) {
  // SHA-1 of its standard's two short messages.
  BYTE sha1[kSha1Bytes];
  ASSERT_TRUE(CryptoSha1("abc", sha1));
  EXPECT_EQ(Hex(sha1, sizeof sha1), "a9993e364706816aba3e25717850c26c9cd0d89d");
  ASSERT_TRUE(CryptoSha1("", sha1));
  EXPECT_EQ(Hex(sha1, sizeof sha1), "da39a3ee5e6b4b0d3255bfef95601890afd80709");
  BYTE digest[kSha256Bytes];
  ASSERT_TRUE(CryptoSha256("abc", digest));
  EXPECT_EQ(Hex(digest, sizeof digest), "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad");
  // The scrypt test vector of its RFC: "password", "NaCl", N 1024, r 8, p 16.
  BYTE key[64];
  // The cost is given as N, r, p in that order.
  ASSERT_TRUE(CryptoScrypt("password", "NaCl", {1024, 8, 16}, key, sizeof key));
  EXPECT_EQ(Hex(key, sizeof key),
            "fdbabe1c9d3472007856e7190d01e9fe7c6ad7cbc8237830e77376634b3731622eaf30d92e22a3886ff109279d9830dac727afb9"
            "4a83ee6d8360cbdfa2cc0640");
  // An empty passphrase derives too; a cost scrypt refuses fails.
  EXPECT_TRUE(CryptoScrypt("", "NaCl", {16, 1, 1}, key, sizeof key));
  EXPECT_FALSE(CryptoScrypt("password", "NaCl", {1000, 8, 1}, key, sizeof key));  // N not a power of two
  // The cost is one accepted above, so it is the output length of 0 that must be refused.
  EXPECT_FALSE(CryptoScrypt("password", "NaCl", {16, 1, 1}, key, 0));
}

// Values computed with Python's cryptography (AESSIV) for the key 00 01 ..
// 3f: the tag, then the ciphertext.
TEST(Sealing, SivSealsAsAnotherImplementationDoes) {
  const Key key;
  // The associated data holds a NUL, so its length is given: 10 for "WebAccount", 1 and 3 make 14.
  // Built from the bare literal it would end at the NUL and lose the user. A sealed value is 16
  // bytes longer than its text, 24 for the 8 bytes of "a secret".
  const struct {
    std::string associated;
    std::string plaintext;
    const char* sealed;
  } kVectors[] = {
      {std::string("WebAccount\0bob", 14), "a secret", "1ffe6df9b949396c720b355ca23d7772185d5a6fcc01eef2"},
      {"", std::string(40, 'x'),
       "d055c7da28db478de2a28db05a6f5963fcd8abf575023313ad7e822d343160c42dfc6420457eeac1eede1b4bba3ad7b4df904994d312a1"
       "1c"},
  };
  for (const auto& v : kVectors) {
    std::string sealed;
    ASSERT_TRUE(CryptoSivSeal(key.bytes, v.associated, v.plaintext, &sealed)) << v.plaintext;
    EXPECT_EQ(Hex(sealed), v.sealed) << v.plaintext;
    std::string opened;
    // Opens the published bytes and not the ones just sealed, so opening is checked on its own.
    ASSERT_TRUE(CryptoSivOpen(key.bytes, v.associated, Unhex(v.sealed), &opened)) << v.plaintext;
    EXPECT_EQ(opened, v.plaintext);
  }
}

TEST(Sealing, AnyChangeFailsTheOpening) {
  const Key key;
  const std::string associated("WebAccount\0bob", 14);
  std::string sealed;
  ASSERT_TRUE(CryptoSivSeal(key.bytes, associated, "a secret", &sealed));
  std::string again;
  ASSERT_TRUE(CryptoSivSeal(key.bytes, associated, "a secret", &again));
  // There is no random nonce in this sealing: equal key, associated data and text give equal
  // bytes.
  EXPECT_EQ(sealed, again);  // deterministic

  Key otherKey;
  // Changes one bit in the last key byte. AES-SIV encrypts with the second half of the key, so the
  // text comes out different and no longer matches the tag.
  otherKey.bytes[63] ^= 1;
  std::string flippedTag = sealed, flippedBody = sealed;
  flippedTag[0] = char(flippedTag[0] ^ 0x80);
  flippedBody.back() = char(flippedBody.back() ^ 1);
  // Each row alters one of key, associated data and sealed bytes and keeps the other two, so a
  // failure to notice points to that part. The last three rows shorten the 24 sealed bytes to 23,
  // to the tag and to 5.
  const struct {
    const char* what;
    const BYTE* key;
    std::string associated;
    std::string sealed;
  } kChanges[] = {
      {"another key", otherKey.bytes, associated, sealed},
      {"another user", key.bytes, std::string("WebAccount\0eve", 14), sealed},
      {"another element", key.bytes, std::string("ProxyAccount\0bob", 16), sealed},
      {"a changed tag", key.bytes, associated, flippedTag},
      {"a changed ciphertext", key.bytes, associated, flippedBody},
      {"a cut ciphertext", key.bytes, associated, sealed.substr(0, sealed.size() - 1)},
      {"a tag alone", key.bytes, associated, sealed.substr(0, kSivTagBytes)},
      {"less than a tag", key.bytes, associated, sealed.substr(0, 5)},
  };
  for (const auto& change : kChanges) {
    // Starts nonempty to show that a failed opening clears the output and hands out no unverified
    // text.
    std::string opened = "left over";
    EXPECT_FALSE(CryptoSivOpen(change.key, change.associated, change.sealed, &opened)) << change.what;
    EXPECT_EQ(opened, "") << change.what;
  }
  // Nothing to seal is refused rather than sealed into a bare tag.
  EXPECT_FALSE(CryptoSivSeal(key.bytes, associated, "", &sealed));
  EXPECT_EQ(sealed, "");
}

}  // namespace
