// An RC2 of another library (nettle) for the tests: what the CryptoAPI
// layer's key derivation and encryption must agree with.
#pragma once

#include <nettle/arctwo.h>
#include <nettle/cbc.h>
#include <nettle/md5.h>

#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include "platform/types/types.h"

namespace cryptotest {

// The base provider's key made by hand: MD5, its first 5 bytes, 11 zeros,
// 40 effective bits; RC2-CBC with a zero IV and PKCS#5 padding.
// Without padding, the plain text is taken as it is (whole blocks).
inline std::vector<BYTE> ReferenceEncrypt(const std::string& material, const std::vector<BYTE>& plain,
                                          bool padding = true) {
  md5_ctx md5;
  md5_init(&md5);
  md5_update(&md5, material.size(), reinterpret_cast<const uint8_t*>(material.data()));
  uint8_t digest[MD5_DIGEST_SIZE];
  md5_digest(&md5, sizeof digest, digest);
  uint8_t key[16] = {};
  std::memcpy(key, digest, 5);
  arctwo_ctx rc2;
  arctwo_set_key_ekb(&rc2, sizeof key, key, 40);
  std::vector<BYTE> padded = plain;
  const size_t pad = 8 - plain.size() % 8;
  if (padding) padded.insert(padded.end(), pad, BYTE(pad));
  std::vector<BYTE> out(padded.size());
  uint8_t iv[8] = {};
  cbc_encrypt(&rc2, reinterpret_cast<nettle_cipher_func*>(arctwo_encrypt), 8, iv, padded.size(), out.data(),
              padded.data());
  return out;
}

}  // namespace cryptotest
