/*
 * Computes MD5 digests through CryptMd5 and copies digests and texts out under one convention: a
 * null buffer asks for the size alone, and a buffer that is too short is cleared and refused.
 */
#include "storage/util/md5.h"

#include <cstring>
#include <new>

#include "storage/status.h"

namespace {

template <typename Ch>
HRESULT CopyOut(const Ch* text, ULONG size, Ch* buffer, ULONG* needed) {
  if (!buffer && !needed) return E_INVALIDARG;
  size_t length = 0;
  if (text)
    while (text[length]) ++length;
  const uint64_t need = uint64_t(length) + 1;
  if (needed) *needed = static_cast<ULONG>(need);
  if (!buffer) return S_OK;
  if (size == 0) return HS_E_BUFFER_TOO_SMALL;  // not even room to clear
  // Cleared before the size test, so a refused buffer reads as empty: "abc" needs 4 units, and
  // size 3 fails on the next line.
  buffer[0] = 0;
  if (need > size) return HS_E_BUFFER_TOO_SMALL;
  if (length) std::memcpy(buffer, text, length * sizeof(Ch));
  buffer[length] = 0;
  buffer[size - 1] = 0;
  return S_OK;
}

}  // namespace

CMd5Digest::CMd5Digest() = default;

HRESULT CMd5Digest::Init() { return md5_.Reset() ? S_OK : E_FAIL; }

HRESULT CMd5Digest::Update(const BYTE* data, ULONG length) {
  // Tested before the pointer, so a null pointer with length 0 succeeds.
  if (length == 0) return S_OK;
  if (!data) return E_POINTER;
  return md5_.Update(data, length) ? S_OK : E_FAIL;
}

HRESULT CMd5Digest::Final(BYTE* out, ULONG size, ULONG* written) {
  if (!out && !written) return E_INVALIDARG;
  if (written) *written = 16;
  if (!out) return S_OK;
  // Clears all of size, so bytes past the 16 of the digest end up zero.
  std::memset(out, 0, size);
  if (size < 16) return HS_E_BUFFER_TOO_SMALL;
  try {
    return md5_.Peek(out) ? S_OK : E_FAIL;
  } catch (const std::bad_alloc&) {
    return E_OUTOFMEMORY;
  }
}

HRESULT CopyOutString16(const char16_t* text, ULONG size, char16_t* buffer, ULONG* needed) {
  return CopyOut(text, size, buffer, needed);
}

HRESULT CopyOutString08(const char* text, ULONG size, char* buffer, ULONG* needed) {
  return CopyOut(text, size, buffer, needed);
}
