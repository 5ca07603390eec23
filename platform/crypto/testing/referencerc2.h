// An RC2 of another library (nettle) for the tests: what the CryptoAPI
// layer's key derivation and encryption must agree with.
#pragma once

#include <nettle/arctwo.h>
#include <nettle/cbc.h>
#include <nettle/md5.h>

#include <cstdint>
#include <cstring>
#include <string>
#include <utility>
#include <vector>

#include "platform/types/types.h"

namespace cryptotest {

// The base provider's key made by hand: MD5, its first 5 bytes, 11 zeros,
// 40 effective bits.
inline void ReferenceKey(const std::string& material, arctwo_ctx* rc2) {
  md5_ctx md5;
  md5_init(&md5);
  md5_update(&md5, material.size(), reinterpret_cast<const uint8_t*>(material.data()));
  uint8_t digest[MD5_DIGEST_SIZE];
  md5_digest(&md5, sizeof digest, digest);
  uint8_t key[16] = {};
  std::memcpy(key, digest, 5);
  arctwo_set_key_ekb(rc2, sizeof key, key, 40);
}

// RC2-CBC with that key, a zero IV and PKCS#5 padding. Without padding,
// the plain text is taken as it is (whole blocks).
inline std::vector<BYTE> ReferenceEncrypt(const std::string& material, const std::vector<BYTE>& plain,
                                          bool padding = true) {
  arctwo_ctx rc2;
  ReferenceKey(material, &rc2);
  std::vector<BYTE> padded = plain;
  const size_t pad = 8 - plain.size() % 8;
  if (padding) padded.insert(padded.end(), pad, BYTE(pad));
  std::vector<BYTE> out(padded.size());
  uint8_t iv[8] = {};
  cbc_encrypt(&rc2, reinterpret_cast<nettle_cipher_func*>(arctwo_encrypt), 8, iv, padded.size(), out.data(),
              padded.data());
  return out;
}

// The other way: false, with nothing in *plain, for a length that is not
// whole blocks or padding that does not check.
inline bool ReferenceDecrypt(const std::string& material, const std::vector<BYTE>& cipher, std::vector<BYTE>* plain) {
  plain->clear();
  if (cipher.empty() || cipher.size() % 8 != 0) return false;
  arctwo_ctx rc2;
  ReferenceKey(material, &rc2);
  std::vector<BYTE> out(cipher.size());
  uint8_t iv[8] = {};
  cbc_decrypt(&rc2, reinterpret_cast<nettle_cipher_func*>(arctwo_decrypt), 8, iv, cipher.size(), out.data(),
              cipher.data());
  const BYTE pad = out.back();
  if (pad < 1 || pad > 8) return false;
  for (size_t i = out.size() - pad; i < out.size(); ++i)
    if (out[i] != pad) return false;
  out.resize(out.size() - pad);
  *plain = std::move(out);
  return true;
}

}  // namespace cryptotest
