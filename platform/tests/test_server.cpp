// A small in-process server for the COM run time's tests: one class whose
// objects answer IUnknown, counted so that the module can tell when it may
// be unloaded.
#include <atomic>

#include "platform/com/com.h"

namespace {

constexpr CLSID kServedClass = MakeGuid("{7E570001-0000-4000-8000-00000000C0DE}");
// Objects alive in this module; DllCanUnloadNow answers from it.
std::atomic<int> g_live{0};

struct Thing final : IUnknown {
  // Starts at 1 for the creator, which CreateInstance gives up again.
  std::atomic<ULONG> refs{1};
  Thing() { ++g_live; }
  ~Thing() { --g_live; }
  HRESULT QueryInterface(REFIID riid, void** ppv) override {
    if (!IsEqualIID(riid, IID_IUnknown)) {
      *ppv = nullptr;
      return E_NOINTERFACE;
    }
    *ppv = this;
    AddRef();
    return S_OK;
  }
  ULONG AddRef() override { return ++refs; }
  ULONG Release() override {
    // Kept in a local because refs is gone after the delete.
    const ULONG left = --refs;
    if (left == 0) delete this;
    return left;
  }
};

// One static object serves all callers, so its counts are fixed numbers and Release never deletes
// it.
struct Factory final : IClassFactory {
  HRESULT QueryInterface(REFIID riid, void** ppv) override {
    if (IsEqualIID(riid, IID_IUnknown) || IsEqualIID(riid, IID_IClassFactory)) {
      *ppv = static_cast<IClassFactory*>(this);
      return S_OK;
    }
    *ppv = nullptr;
    return E_NOINTERFACE;
  }
  ULONG AddRef() override { return 2; }
  ULONG Release() override { return 1; }
  HRESULT CreateInstance(IUnknown* outer, REFIID riid, void** ppv) override {
    if (outer) return CLASS_E_NOAGGREGATION;
    auto* thing = new Thing;
    HRESULT hr = thing->QueryInterface(riid, ppv);
    // Drops the creator's reference. If the interface was given, the count goes 1, 2, 1 and the
    // caller holds the last one; if it was refused, it goes from 1 to 0 and the object is deleted.
    thing->Release();
    return hr;
  }
  HRESULT LockServer(BOOL) override { return S_OK; }
} g_factory;

}  // namespace

extern "C" __attribute__((visibility("default"))) HRESULT DllGetClassObject(REFCLSID clsid, REFIID riid, void** ppv) {
  if (!IsEqualCLSID(clsid, kServedClass)) return CLASS_E_CLASSNOTAVAILABLE;
  return g_factory.QueryInterface(riid, ppv);
}

// S_FALSE is a success code too, so a caller must compare with S_OK and not use SUCCEEDED.
extern "C" __attribute__((visibility("default"))) HRESULT DllCanUnloadNow() { return g_live == 0 ? S_OK : S_FALSE; }
