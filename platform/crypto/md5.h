// MD5 message digests (RFC 1321) of bulk data: the checksums the stored
// formats keep of files and objects.
#pragma once

#include <cstddef>

#include "platform/win32/wintypes.h"

struct evp_md_ctx_st;

// One running digest, neither copied nor moved. Wanting memory, the
// constructor and Peek throw std::bad_alloc.
class CryptMd5 {
 public:
  static constexpr size_t kDigestBytes = 16;

  CryptMd5();
  ~CryptMd5();
  CryptMd5(const CryptMd5&) = delete;
  CryptMd5& operator=(const CryptMd5&) = delete;

  // Starts a new message; false when the algorithm cannot be had.
  bool Reset();
  // Adds bytes to the message; false on failure.
  bool Update(const void* data, size_t length);
  // The digest of the message so far; later Updates continue the same
  // message. False when the algorithm fails.
  bool Peek(BYTE digest[kDigestBytes]) const;

 private:
  evp_md_ctx_st* state_;
};
