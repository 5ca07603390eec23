// The text operations of the node helpers: MBCS text stored as a native
// string object, ANSI text as an 8-bit text value.
#include <new>

#include "platform/com/comptr.h"
#include "storage/nodes/nodehelpers.h"
#include "storage/strings/stringholders.h"

HRESULT GetMBCSStringAt(IUnknown* node, LONG key, CMBCSString* text) {
  if (!node || !text) return E_INVALIDARG;
  IUnknown* object = nullptr;
  HRESULT hr = CreateObjectAtPath(node, IID_IUnknown, reinterpret_cast<void**>(&object), {key});
  if (FAILED(hr)) return hr;
  return StoredMBCSText(object, text);
}

HRESULT SetMBCSStringAt(IUnknown* node, LONG key, const CMBCSString& text) {
  if (!node) return E_INVALIDARG;
  auto native = ComPtr<IWNativeString08>::Adopt(new (std::nothrow) CMBCSNativeString(text.GetBuffer(), 0));
  if (!native) return E_OUTOFMEMORY;
  return SaveObjectAtPath(node, native.Get(), {key});
}

HRESULT GetANSIStringAt(IUnknown* node, LONG key, CANSIString* text) {
  if (!node || !text) return E_INVALIDARG;
  char buffer[kStoredANSITextBuffer];
  ULONG length = 0;
  HRESULT hr = GetNodePathValue(node, HSGetString08(buffer, kStoredANSITextBuffer, &length), {key});
  if (SUCCEEDED(hr)) *text = CANSIString(buffer);
  return hr;
}

HRESULT SetANSIStringAt(IUnknown* node, LONG key, const CANSIString& text) {
  return SetNodePathValue(node, HSSetString08(text.GetBuffer()), {key});
}
