// The in-process server of the host daemon's tests, for the surrogate:
// CLSID_HostTestInproc, whose objects say which process they live in and
// who calls them.
#include "platform/host/tests/testobject.h"

#define TEST_EXPORT extern "C" __attribute__((visibility("default")))

TEST_EXPORT HRESULT DllGetClassObject(REFCLSID clsid, REFIID riid, void** ppv) {
  if (!ppv) return E_INVALIDARG;
  *ppv = nullptr;
  if (!IsEqualCLSID(clsid, CLSID_HostTestInproc)) return CLASS_E_CLASSNOTAVAILABLE;
  static hosttest::TestFactory factory;
  return factory.QueryInterface(riid, ppv);
}

TEST_EXPORT HRESULT DllCanUnloadNow() { return hosttest::LiveObjects().load() == 0 ? S_OK : S_FALSE; }
