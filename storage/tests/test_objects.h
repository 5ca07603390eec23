// Small COM objects for the storage tests.
#pragma once

#include "storage/com/objectbase.h"

COM_INTERFACE(ITestThing) : IUnknown {
  virtual int Tag() = 0;

 protected:
  ~ITestThing() = default;
};
DECLARE_IID(ITestThing, "{5E1F0000-0000-4000-8000-0000000000A1}");

class CTestThing final : public ITestThing, public CObjectBase {
 public:
  explicit CTestThing(int tag) : tag_(tag) {}
  OBJECT_BASE_UNKNOWN
  void* FindInterface(REFIID riid) override { return FindInterfaceOf<ITestThing>(this, riid); }
  int Tag() override { return tag_; }

 private:
  int tag_;
};

// Makes CTestThing objects carrying its tag.
class CTestThingFactory final : public IClassFactory, public CObjectBase {
 public:
  explicit CTestThingFactory(int tag) : tag_(tag) {}
  OBJECT_BASE_UNKNOWN
  void* FindInterface(REFIID riid) override { return FindInterfaceOf<IClassFactory>(this, riid); }
  HRESULT CreateInstance(IUnknown* outer, REFIID riid, void** ppv) override {
    if (outer) return CLASS_E_NOAGGREGATION;
    auto* thing = new CTestThing(tag_);
    HRESULT hr = thing->QueryInterface(riid, ppv);
    thing->Release();
    return hr;
  }
  HRESULT LockServer(BOOL) override { return S_OK; }
  // The current reference count, read by adding and dropping one.
  ULONG Count() {
    AddRef();
    return Release();
  }

 private:
  int tag_;
};
