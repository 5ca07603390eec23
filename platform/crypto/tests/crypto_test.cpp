// The CryptoAPI subset against an RC2 and an MD5 of another library.
#include <gtest/gtest.h>
#include <openssl/evp.h>

#include <cstring>
#include <string>
#include <vector>

#include "platform/crypto/libcontext.h"
#include "platform/crypto/testing/referencerc2.h"
#include "platform/crypto/wincrypt.h"

namespace {

using Bytes = std::vector<BYTE>;
using cryptotest::ReferenceEncrypt;

// Takes the text's bytes without a terminating NUL, so "a" is one byte of plain text and "" is
// none.
Bytes BytesOf(const std::string& text) { return Bytes(text.begin(), text.end()); }

// The layer's own context gives the legacy algorithms the stored formats
// need; the process's default context stays without them.
TEST(CryptLibraryContext, HoldsTheLegacyAlgorithmsAndLeavesTheDefaultAlone) {
  ossl_lib_ctx_st* context = CryptLibraryContext();
  ASSERT_NE(context, nullptr);
  // A second call must hand back the same context, not a fresh one with providers of its own.
  EXPECT_EQ(CryptLibraryContext(), context);
  for (const char* name : {"MD4", "MD5"}) {
    // A fetch returns a reference that the caller must free. The free function accepts null, so it
    // runs even when the expectation above it failed.
    EVP_MD* md = EVP_MD_fetch(context, name, nullptr);
    EXPECT_NE(md, nullptr) << name;
    EVP_MD_free(md);
  }
  for (const char* name : {"RC2-CBC", "RC4"}) {
    EVP_CIPHER* cipher = EVP_CIPHER_fetch(context, name, nullptr);
    EXPECT_NE(cipher, nullptr) << name;
    EVP_CIPHER_free(cipher);
  }
  // A null context means the process's default one. OpenSSL keeps MD4 in its legacy provider, so
  // this fetch would succeed if loading that provider leaked out of the layer's own context.
  EVP_MD* defaultMd4 = EVP_MD_fetch(nullptr, "MD4", nullptr);
  EXPECT_EQ(defaultMd4, nullptr);
  EVP_MD_free(defaultMd4);
}

// Holds one provider, hash and key per test. A handle of 0 means "not made", so the teardown
// destroys just what Derive got to, even when it stopped halfway.
class CryptoTest : public ::testing::Test {
 protected:
  void TearDown() override {
    if (key_) CryptDestroyKey(key_);
    if (hash_) CryptDestroyHash(hash_);
    if (provider_) CryptReleaseContext(provider_, 0);
  }
  // Runs the chain context, MD5 hash, data, RC2 key, each step needing the handle of the one
  // before. A failing ASSERT leaves this helper but not the calling test, which then goes on with
  // key_ still 0.
  void Derive(const std::string& material) {
    ASSERT_TRUE(CryptAcquireContextA(&provider_, nullptr, MS_DEF_PROV_A, PROV_RSA_FULL, CRYPT_VERIFYCONTEXT));
    ASSERT_TRUE(CryptCreateHash(provider_, CALG_MD5, 0, 0, &hash_));
    ASSERT_TRUE(CryptHashData(hash_, reinterpret_cast<const BYTE*>(material.data()), DWORD(material.size()), 0));
    ASSERT_TRUE(CryptDeriveKey(provider_, CALG_RC2, hash_, CRYPT_EXPORTABLE, &key_));
  }
  // Encrypts in place: length goes in as the plain text's size and comes out as the ciphertext's.
  Bytes Encrypt(const Bytes& plain) {
    Bytes buffer = plain;
    // Padding adds 1 to 8 bytes, so 8 spare bytes are enough for any length: 7 bytes become 8, and
    // 8 become 16.
    buffer.resize(plain.size() + 8);
    DWORD length = DWORD(plain.size());
    EXPECT_TRUE(CryptEncrypt(key_, 0, TRUE, 0, buffer.data(), &length, DWORD(buffer.size())));
    buffer.resize(length);
    return buffer;
  }

  HCRYPTPROV provider_ = 0;
  HCRYPTHASH hash_ = 0;
  HCRYPTKEY key_ = 0;
};

TEST_F(CryptoTest, EncryptionMatchesAnIndependentRc2AndDecrypts) {
  const std::string material = "key material of the store";
  Derive(material);
  // The lengths 0, 1, 7, 8, 9 and 16 lie around the block borders. Their ciphertexts take 8, 8, 8,
  // 16, 16 and 24 bytes, as a text of whole blocks gets one more block that is all padding.
  for (const std::string& text : {std::string(), std::string("a"), std::string("seven!!"), std::string("8 bytes!"),
                                  std::string("nine byte"), std::string("sixteen bytes!!!")}) {
    const Bytes plain = BytesOf(text);
    const Bytes cipher = Encrypt(plain);
    EXPECT_EQ(cipher, ReferenceEncrypt(material, plain)) << text;
    // The input for decryption comes from the reference and not from Encrypt, so an error made
    // alike in both directions of the layer cannot cancel itself out.
    Bytes back = ReferenceEncrypt(material, plain);
    DWORD length = DWORD(back.size());
    ASSERT_TRUE(CryptDecrypt(key_, 0, TRUE, 0, back.data(), &length)) << text;
    back.resize(length);
    EXPECT_EQ(back, plain) << text;
  }
}

TEST_F(CryptoTest, TheSameMaterialGivesTheSameKeyAndOtherMaterialAnother) {
  Derive("one");
  const Bytes plain = BytesOf("a password");
  EXPECT_EQ(Encrypt(plain), ReferenceEncrypt("one", plain));
  // Guards against a key that ignores its material, which the comparison of equal materials alone
  // would not notice.
  EXPECT_NE(Encrypt(plain), ReferenceEncrypt("two", plain));
  // A key derived a second time from the finished hash is the same key.
  HCRYPTKEY again = 0;
  // Flags are 0 here and CRYPT_EXPORTABLE in Derive; the flag must make no difference to the key
  // bytes.
  ASSERT_TRUE(CryptDeriveKey(provider_, CALG_RC2, hash_, 0, &again));
  Bytes buffer = plain;
  // The 10 bytes of "a password" pad to 16, which is exactly the buffer length passed below.
  buffer.resize(16);
  DWORD length = DWORD(plain.size());
  ASSERT_TRUE(CryptEncrypt(again, 0, TRUE, 0, buffer.data(), &length, 16));
  buffer.resize(length);
  EXPECT_EQ(buffer, ReferenceEncrypt("one", plain));
  EXPECT_TRUE(CryptDestroyKey(again));
  // The hash takes no more data once a key came from it.
  const BYTE more = 1;
  EXPECT_FALSE(CryptHashData(hash_, &more, 1, 0));
  EXPECT_EQ(GetLastError(), NTE_BAD_HASH_STATE);
}

TEST_F(CryptoTest, BadCiphertextIsBadData) {
  Derive("material");
  // Six bytes of text pad to a single block of 8, so the lengths 7 and 0 used below are both wrong
  // for it.
  Bytes cipher = ReferenceEncrypt("material", BytesOf("secret"));
  // Blocks whose last bytes are no padding: 0, 9, and 2 after a 3.
  const Bytes zero = ReferenceEncrypt("material", {1, 2, 3, 4, 5, 6, 7, 0}, false);
  const Bytes nine = ReferenceEncrypt("material", {1, 2, 3, 4, 5, 6, 7, 9}, false);
  const Bytes mixed = ReferenceEncrypt("material", {1, 2, 3, 4, 5, 6, 3, 2}, false);
  struct Case {
    Bytes data;
    DWORD length;
  };
  // The first three are whole blocks that decrypt but fail the padding check; the last two are a
  // good ciphertext given with a length that cannot be right.
  const Case cases[] = {{zero, 8}, {nine, 8}, {mixed, 8}, {cipher, 7}, {cipher, 0}};
  for (const Case& c : cases) {
    // Decryption works in place and the cases are const, so each round gets a copy.
    Bytes data = c.data;
    DWORD length = c.length;
    EXPECT_FALSE(CryptDecrypt(key_, 0, TRUE, 0, data.data(), &length));
    EXPECT_EQ(GetLastError(), NTE_BAD_DATA);
    // A failed call must leave the caller's length as it was, not set it to 0 or to a partial
    // size.
    EXPECT_EQ(length, c.length);
  }
  // A final block only, no hash.
  DWORD length = DWORD(cipher.size());
  // Each of these two calls departs from a valid one in a single argument, first the final flag
  // and then the hash, so the error code can be tied to that argument.
  EXPECT_FALSE(CryptDecrypt(key_, 0, FALSE, 0, cipher.data(), &length));
  EXPECT_EQ(GetLastError(), NTE_BAD_FLAGS);
  EXPECT_FALSE(CryptDecrypt(key_, hash_, TRUE, 0, cipher.data(), &length));
  EXPECT_EQ(GetLastError(), NTE_BAD_HASH);
}

TEST_F(CryptoTest, EncryptTellsTheSizeItNeeds) {
  Derive("material");
  BYTE buffer[16] = {'a', 'b', 'c', 'd', 'e', 'f', 'g', 'h'};
  // Eight bytes of data are a whole block, so the padding needs another and the answer is 16. A
  // null buffer makes the call a query that succeeds; a real buffer declared as 8 bytes fails but
  // reports the same size.
  DWORD length = 8;
  EXPECT_TRUE(CryptEncrypt(key_, 0, TRUE, 0, nullptr, &length, 0));
  EXPECT_EQ(length, 16u);
  length = 8;
  EXPECT_FALSE(CryptEncrypt(key_, 0, TRUE, 0, buffer, &length, 8));
  EXPECT_EQ(GetLastError(), ERROR_MORE_DATA);
  EXPECT_EQ(length, 16u);
  EXPECT_EQ(buffer[0], 'a');  // untouched
}

// The table drives one acquire per row. An accepted row must give a nonzero handle that can be
// released, a refused one must set its error and leave the handle at 0.
TEST(CryptoContexts, TheThreeFallbacksAreAcceptedAndOthersRefused) {
  struct Case {
    const char* container;
    DWORD type;
    DWORD flags;
    DWORD error;  // 0: accepted
  };
  const Case cases[] = {
      {"Software\\Veltra\\Tarnhold", PROV_RSA_FULL, 0, 0},
      {"Software\\Veltra\\Tarnhold", PROV_RSA_FULL, CRYPT_NEWKEYSET, 0},
      {nullptr, PROV_RSA_FULL, CRYPT_VERIFYCONTEXT, 0},
      {nullptr, 24, CRYPT_VERIFYCONTEXT, NTE_BAD_PROV_TYPE},
      {nullptr, PROV_RSA_FULL, 0x40, NTE_BAD_FLAGS},
  };
  for (const Case& c : cases) {
    // Set to 0 in each round, so that a handle from the row before cannot pass for one written by
    // a refused call.
    HCRYPTPROV provider = 0;
    const BOOL ok = CryptAcquireContextA(&provider, c.container, MS_DEF_PROV_A, c.type, c.flags);
    if (c.error == 0) {
      EXPECT_TRUE(ok) << c.flags;
      EXPECT_NE(provider, 0u);
      EXPECT_TRUE(CryptReleaseContext(provider, 0));
    } else {
      EXPECT_FALSE(ok) << c.flags;
      EXPECT_EQ(GetLastError(), c.error) << c.flags;
      EXPECT_EQ(provider, 0u);
    }
  }
}

// Follows the handles through their life: wrong algorithms first, then a live handle of the wrong
// kind, then handles already destroyed. The error code depends on the kind the function expects,
// not on the kind of the handle it is given.
TEST(CryptoHandles, HandlesOfTheWrongKindOrGoneAreRefused) {
  HCRYPTPROV provider = 0;
  ASSERT_TRUE(CryptAcquireContextA(&provider, nullptr, nullptr, PROV_RSA_FULL, CRYPT_VERIFYCONTEXT));
  HCRYPTHASH hash = 0;
  EXPECT_FALSE(CryptCreateHash(provider, 0x8004, 0, 0, &hash));  // SHA-1
  EXPECT_EQ(GetLastError(), NTE_BAD_ALGID);
  ASSERT_TRUE(CryptCreateHash(provider, CALG_MD5, 0, 0, &hash));
  HCRYPTKEY key = 0;
  EXPECT_FALSE(CryptDeriveKey(provider, 0x6801, hash, 0, &key));  // RC4
  EXPECT_EQ(GetLastError(), NTE_BAD_ALGID);
  // The upper 16 bits of the flags ask for a key length, here 128 bits. Only 0 and 40 are taken,
  // so this is a flags error and not a weaker or longer key.
  EXPECT_FALSE(CryptDeriveKey(provider, CALG_RC2, hash, 128u << 16, &key));
  EXPECT_EQ(GetLastError(), NTE_BAD_FLAGS);
  EXPECT_FALSE(CryptDeriveKey(provider, CALG_RC2, provider, 0, &key));  // a context is no hash
  EXPECT_EQ(GetLastError(), NTE_BAD_HASH);
  // The hash is alive but is no key, so the call must fail with the key error and leave it in
  // place; the destroy below still succeeds.
  EXPECT_FALSE(CryptDestroyKey(hash));
  EXPECT_EQ(GetLastError(), NTE_BAD_KEY);
  EXPECT_TRUE(CryptDestroyHash(hash));
  EXPECT_FALSE(CryptDestroyHash(hash));
  EXPECT_EQ(GetLastError(), NTE_BAD_HASH);
  EXPECT_TRUE(CryptReleaseContext(provider, 0));
  EXPECT_FALSE(CryptReleaseContext(provider, 0));
  EXPECT_EQ(GetLastError(), ERROR_INVALID_HANDLE);
  // A released context can make nothing new, though the algorithm and flags are the ones accepted
  // above.
  EXPECT_FALSE(CryptCreateHash(provider, CALG_MD5, 0, 0, &hash));
  EXPECT_EQ(GetLastError(), ERROR_INVALID_HANDLE);
}

}  // namespace
