// What every snap-in module has: the class object of its snap-in class, and
// the registration of that class as a snap-in.
#pragma once

#include <new>

#include "console/snapin/snapin.h"
#include "storage/com/objectbase.h"

// Makes component datas of one class.
template <typename Snapin>
class CSnapinFactory final : public IClassFactory, public CObjectBase {
 public:
  OBJECT_BASE_UNKNOWN
  void* FindInterface(REFIID riid) override { return FindInterfaceOf<IClassFactory>(this, riid); }
  HRESULT CreateInstance(IUnknown* outer, REFIID riid, void** ppv) override {
    if (!ppv) return E_POINTER;
    *ppv = nullptr;
    if (outer) return CLASS_E_NOAGGREGATION;
    return ComGuard([&] {
      auto* snapin = new Snapin;
      const HRESULT hr = static_cast<ISnapinComponentData*>(snapin)->QueryInterface(riid, ppv);
      static_cast<ISnapinComponentData*>(snapin)->Release();
      return hr;
    });
  }
  HRESULT LockServer(BOOL) override { return S_OK; }
};

// DllGetClassObject of a module whose one class is `clsid`.
template <typename Snapin>
HRESULT GetSnapinClassObject(REFCLSID wanted, REFCLSID clsid, REFIID riid, void** ppv) {
  if (!ppv) return E_INVALIDARG;
  *ppv = nullptr;
  if (!IsEqualCLSID(wanted, clsid)) return CLASS_E_CLASSNOTAVAILABLE;
  auto* factory = new (std::nothrow) CSnapinFactory<Snapin>;
  if (!factory) return E_OUTOFMEMORY;
  const HRESULT hr = factory->QueryInterface(riid, ppv);
  factory->Release();
  return hr;
}

struct SnapinRegistration {
  CLSID clsid;
  const char* description;
  const char* versionIndependentProgId;
  const char* progId;
  const char* name;  // the NameString the console lists
  const GUID* nodeTypes;
  size_t nodeTypeCount;
};

// Writes the class's keys under HKCR (InprocServer32 naming the module,
// apartment-threaded, the ProgIDs) and the snap-in key
// HKLM "Software\Veltra\Tarnhold\Console\SnapIns\{CLSID}" with its
// NameString and the key NodeTypes holding one key per node type.
HRESULT RegisterSnapinClass(HMODULE module, const SnapinRegistration& registration);
// Takes all of it away again.
HRESULT UnregisterSnapinClass(const SnapinRegistration& registration);
