// The COM stream interfaces, for handing a byte stream to a reader that
// takes one (the XML parser).
#pragma once

#include "platform/com/unknwn.h"
#include "platform/win32/crtfiles.h"
#include "platform/win32/wintypes.h"

// Only declared here, since Stat takes a pointer to it; code that fills or reads one needs the
// full definition.
struct STATSTG;

// The protected, non-virtual destructor keeps callers from deleting through an interface pointer;
// a reference is given up with Release.
COM_INTERFACE(ISequentialStream) : IUnknown {
  virtual HRESULT Read(void* buffer, ULONG size, ULONG* read) = 0;
  virtual HRESULT Write(const void* buffer, ULONG size, ULONG* written) = 0;

 protected:
  ~ISequentialStream() = default;
};
DECLARE_IID(ISequentialStream, "{0C733A30-2A1C-11CE-ADE5-00AA0044773D}");

// The order of these methods fixes their vtable slots, after those of ISequentialStream, so moving
// or inserting one breaks callers and implementers built separately.
COM_INTERFACE(IStream) : ISequentialStream {
  virtual HRESULT Seek(LARGE_INTEGER move, DWORD origin, ULARGE_INTEGER* position) = 0;
  virtual HRESULT SetSize(ULARGE_INTEGER size) = 0;
  virtual HRESULT CopyTo(IStream* target, ULARGE_INTEGER size, ULARGE_INTEGER* read, ULARGE_INTEGER* written) = 0;
  virtual HRESULT Commit(DWORD flags) = 0;
  virtual HRESULT Revert() = 0;
  virtual HRESULT LockRegion(ULARGE_INTEGER offset, ULARGE_INTEGER size, DWORD type) = 0;
  virtual HRESULT UnlockRegion(ULARGE_INTEGER offset, ULARGE_INTEGER size, DWORD type) = 0;
  virtual HRESULT Stat(STATSTG* stat, DWORD flags) = 0;
  virtual HRESULT Clone(IStream** copy) = 0;

 protected:
  ~IStream() = default;
};
DECLARE_IID(IStream, "{0000000C-0000-0000-C000-000000000046}");
