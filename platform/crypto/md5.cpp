/*
 * Keeps a running MD5 digest in an OpenSSL context that the object owns, started by the
 * constructor, fed by Update and restarted by Reset.
 */
#include "platform/crypto/md5.h"

#include <openssl/evp.h>

#include <new>

namespace {

// MD5 of the process's default context, fetched once and kept.
const EVP_MD* Md5() {
  static EVP_MD* md = EVP_MD_fetch(nullptr, "MD5", nullptr);
  return md;
}

}  // namespace

CryptMd5::CryptMd5() : state_(EVP_MD_CTX_new()) {
  if (!state_) throw std::bad_alloc();
  Reset();
}

CryptMd5::~CryptMd5() { EVP_MD_CTX_free(state_); }

bool CryptMd5::Reset() { return EVP_DigestInit_ex(state_, Md5(), nullptr) == 1; }

bool CryptMd5::Update(const void* data, size_t length) {
  return length == 0 || EVP_DigestUpdate(state_, data, length) == 1;
}

// Finishing a context ends its message, so a copy is finished and state_ can take more data.
bool CryptMd5::Peek(BYTE digest[kDigestBytes]) const {
  EVP_MD_CTX* copy = EVP_MD_CTX_new();
  if (!copy) throw std::bad_alloc();
  unsigned int length = 0;
  const bool done = EVP_MD_CTX_copy_ex(copy, state_) == 1 && EVP_DigestFinal_ex(copy, digest, &length) == 1 &&
                    length == kDigestBytes;
  EVP_MD_CTX_free(copy);
  return done;
}
