// IUnknown, IClassFactory and the per-interface IID trait.
#pragma once

#include <atomic>

#include "platform/types/guid.h"
#include "platform/types/hresult.h"

// The IID of an interface type: specialise through DECLARE_IID.
template <typename I>
struct InterfaceIid;

// Expands at namespace scope into two things: the trait specialisation that IidOf reads, and a
// constant such as IID_IUnknown. The closing semicolon comes from the use.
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
  // Protected and not virtual, so code holding an interface pointer cannot delete through it and
  // has to call Release.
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

// An object that answers one interface (and IUnknown), counted, and goes
// with its last release.
template <typename I>
class CountedObject : public I {
 public:
  HRESULT QueryInterface(REFIID riid, void** ppv) override {
    if (!ppv) return E_POINTER;
    if (IsEqualIID(riid, IidOf<IUnknown>()) || IsEqualIID(riid, IidOf<I>())) {
      *ppv = static_cast<I*>(this);
      AddRef();
      return S_OK;
    }
    *ppv = nullptr;
    return E_NOINTERFACE;
  }
  ULONG AddRef() override { return ++refs_; }
  ULONG Release() override {
    // The count is kept in a local because refs_ is gone after the delete. The atomic decrement
    // lets just one caller see zero.
    const ULONG left = --refs_;
    if (left == 0) delete this;
    return left;
  }

 protected:
  CountedObject() = default;
  // Virtual so that the delete in Release runs the destructor of the derived class.
  virtual ~CountedObject() = default;

 private:
  // Starts at one, the creator's own reference: after one successful QueryInterface it is two, and
  // two Releases destroy the object.
  std::atomic<ULONG> refs_{1};
};
