// MD5 message digests (RFC 1321) behind a small COM interface.
#pragma once

#include "platform/com/unknwn.h"
#include "platform/crypto/md5.h"
#include "storage/com/objectbase.h"

COM_INTERFACE(IMd5Digest) : IUnknown {
  virtual HRESULT Init() = 0;
  virtual HRESULT Update(const BYTE* data, ULONG length) = 0;
  // Finishes a copy of the state: later Updates continue the same message.
  virtual HRESULT Final(BYTE* out, ULONG size, ULONG* written) = 0;

 protected:
  ~IMd5Digest() = default;
};
DECLARE_IID(IMd5Digest, "{0A939DE1-3A9B-11D3-B04B-00105A305A2B}");

class CMd5Digest final : public IMd5Digest, public CObjectBase {
 public:
  CMd5Digest();

  OBJECT_BASE_UNKNOWN
  void* FindInterface(REFIID riid) override { return FindInterfaceOf<IMd5Digest>(this, riid); }

  HRESULT Init() override;
  HRESULT Update(const BYTE* data, ULONG length) override;
  HRESULT Final(BYTE* out, ULONG size, ULONG* written) override;

 private:
  CryptMd5 md5_;
};

// Copy-out of a text into a caller's buffer of size units: needed receives
// the length plus one; a buffer too small answers 0x80040200 and holds "".
HRESULT CopyOutString16(const char16_t* text, ULONG size, char16_t* buffer, ULONG* needed);
HRESULT CopyOutString08(const char* text, ULONG size, char* buffer, ULONG* needed);
