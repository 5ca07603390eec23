// Data sealed under a passphrase: SHA-256, the scrypt key derivation and
// AES-256-SIV, from OpenSSL's default provider; and SHA-1 for identifiers
// named after a text (never for integrity). A small interface of our own:
// bytes in, bytes out, false on any failure.
//
// AES-256-SIV is deterministic authenticated encryption: the same key,
// associated data and plaintext always give the same sealed bytes, and a
// change to any of them, or to the sealed bytes, fails the opening.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "platform/win32/wintypes.h"

#define SEALINGAPI __attribute__((visibility("default")))

constexpr size_t kSha1Bytes = 20;
constexpr size_t kSha256Bytes = 32;
constexpr size_t kSivKeyBytes = 64;  // two AES-256 keys: the MAC's, then the cipher's
constexpr size_t kSivTagBytes = 16;

// The cost of an scrypt derivation: N (a power of two above 1), r and p.
struct ScryptCost {
  uint64_t n;
  uint32_t r;
  uint32_t p;
};

SEALINGAPI bool CryptoSha1(std::string_view data, BYTE digest[kSha1Bytes]);
SEALINGAPI bool CryptoSha256(std::string_view data, BYTE digest[kSha256Bytes]);

// keySize bytes of scrypt over the passphrase's bytes and the salt.
SEALINGAPI bool CryptoScrypt(std::string_view passphrase, std::string_view salt, const ScryptCost& cost, BYTE* key,
                             size_t keySize);

// The synthetic IV (the tag) followed by the ciphertext, as long as the
// plaintext. The associated data is one component of the S2V vector. The
// plaintext must not be empty (OpenSSL's AES-SIV seals no empty one).
SEALINGAPI bool CryptoSivSeal(const BYTE key[kSivKeyBytes], std::string_view associated, std::string_view plaintext,
                              std::string* sealed);
// The plaintext of sealed bytes; false when they hold no more than a tag or
// the tag does not check, and *plaintext is then left empty.
SEALINGAPI bool CryptoSivOpen(const BYTE key[kSivKeyBytes], std::string_view associated, std::string_view sealed,
                              std::string* plaintext);

