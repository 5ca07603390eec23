// IUnknown, IClassFactory and the per-interface IID trait.
#pragma once

#include "platform/types/guid.h"
#include "platform/types/hresult.h"

// The IID of an interface type: specialise through DECLARE_IID.
template <typename I>
struct InterfaceIid;

#define DECLARE_IID(Interface, text)                 \
  template <>                                        \
  struct InterfaceIid<Interface> {                   \
    static constexpr GUID value = MakeGuid(text);    \
  };                                                 \
  inline constexpr GUID IID_##Interface = InterfaceIid<Interface>::value

template <typename I>
constexpr const GUID& IidOf() {
  return InterfaceIid<I>::value;
}

#define COM_INTERFACE(Name) struct Name

COM_INTERFACE(IUnknown) {
  virtual HRESULT QueryInterface(REFIID riid, void** ppv) = 0;
  virtual ULONG AddRef() = 0;
  virtual ULONG Release() = 0;

 protected:
  ~IUnknown() = default;
};
DECLARE_IID(IUnknown, "{00000000-0000-0000-C000-000000000046}");

COM_INTERFACE(IClassFactory) : IUnknown {
  virtual HRESULT CreateInstance(IUnknown* outer, REFIID riid, void** ppv) = 0;
  virtual HRESULT LockServer(BOOL lock) = 0;

 protected:
  ~IClassFactory() = default;
};
DECLARE_IID(IClassFactory, "{00000001-0000-0000-C000-000000000046}");

// Typed QueryInterface.
template <typename I>
HRESULT QueryInterfaceOf(IUnknown* unk, I** out) {
  return unk->QueryInterface(IidOf<I>(), reinterpret_cast<void**>(out));
}
