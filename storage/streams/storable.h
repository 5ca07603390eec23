// The contract of every storable class: a factory that makes the object,
// also already loaded from a node or a stream, a creator for the class
// registry and the registration static.
#pragma once

#include <new>
#include <type_traits>

#include "storage/com/classreg.h"
#include "storage/com/objectbase.h"
#include "storage/com/registrations.h"
#include "storage/interfaces.h"

// The factory of a storable class T (T is built on CObjectBase with
// IHSStorable and IStreamable among its interfaces, and constructed either
// with no argument or with an out HRESULT).
template <typename T>
class CStorableFactory final : public IHSStorableFactory, public IStreamableFactory, public CObjectBase {
 public:
  OBJECT_BASE_UNKNOWN
  void* FindInterface(REFIID riid) override {
    if (IsEqualIID(riid, IID_IUnknown) || IsEqualIID(riid, IID_IClassFactory) ||
        IsEqualIID(riid, IID_IHSStorableFactory))
      return static_cast<IHSStorableFactory*>(this);
    if (IsEqualIID(riid, IID_IStreamableFactory)) return static_cast<IStreamableFactory*>(this);
    return nullptr;
  }

  HRESULT CreateInstance(IUnknown*, REFIID riid, void** ppv) override {
    if (!ppv) return E_INVALIDARG;
    *ppv = nullptr;
    return ComGuard([&] {
      HRESULT hr = S_OK;
      T* object = New(&hr);
      if (!object) return E_OUTOFMEMORY;
      if (SUCCEEDED(hr)) hr = object->QueryInterface(riid, ppv);
      object->Release();
      return hr;
    });
  }

  HRESULT LockServer(BOOL) override { return E_NOTIMPL; }

  HRESULT CreateFromNode(IRHSNode* node, REFIID riid, void** ppv) override {
    return CreateLoaded<IHSStorable>(node, riid, ppv);
  }

  HRESULT CreateFromStream(IinStream* stream, REFIID riid, void** ppv) override {
    return CreateLoaded<IStreamable>(stream, riid, ppv);
  }

 private:
  // A class whose construction can fail reports it through an out HRESULT;
  // CreateInstance then releases the object and answers that failure.
  static T* New(HRESULT* hr) {
    if constexpr (std::is_constructible_v<T, HRESULT*>)
      return new (std::nothrow) T(hr);
    else
      return new (std::nothrow) T;
  }

  template <typename Loader, typename Source>
  HRESULT CreateLoaded(Source* source, REFIID riid, void** ppv) {
    if (!ppv) return E_INVALIDARG;
    *ppv = nullptr;
    Loader* object = nullptr;
    HRESULT hr = CreateInstance(nullptr, IidOf<Loader>(), reinterpret_cast<void**>(&object));
    if (FAILED(hr)) return hr;
    hr = ComGuard([&] { return object->Load(source); });
    if (SUCCEEDED(hr)) hr = object->QueryInterface(riid, ppv);
    object->Release();
    return hr;
  }
};

// The creator the class registry calls: a new Factory, asked for riid.
template <typename Factory>
HRESULT FactoryClassCreator(REFIID riid, void** ppv) {
  if (!ppv) return E_INVALIDARG;
  *ppv = nullptr;
  auto* factory = new (std::nothrow) Factory;
  if (!factory) return E_OUTOFMEMORY;
  HRESULT hr = factory->QueryInterface(riid, ppv);
  factory->Release();
  return hr;
}

// The creator for a storable class.
template <typename T>
HRESULT StorableClassCreator(REFIID riid, void** ppv) {
  return FactoryClassCreator<CStorableFactory<T>>(riid, ppv);
}

// Defines the registration static of a storable class; the class also
// needs a line in storage's registration list (or its module's own).
#define REGISTER_STORABLE_CLASS(Class, clsid) \
  DECLARE_CLASS_REGISTRATION(Class);          \
  const HRESULT g_register##Class = RegisterClassCreator(&(clsid), StorableClassCreator<Class>, #Class)

// The two SaveWithClassId forms, shared by every storable class.
HRESULT SaveNodeWithClassId(IHSStorable* object, IWHSNode* node, const CLSID& clsid);
// The same into a node whose children are all removed first, so that
// nothing of an earlier save into it stays.
HRESULT SaveClearedNodeWithClassId(IHSStorable* object, IWHSNode* node, const CLSID& clsid);
HRESULT SaveStreamWithClassId(IStreamable* object, IoutStream* stream, const CLSID& clsid);
