// The alert module's entry points: its four classes, their class objects
// and their registration.
#include <new>

#include "alerts/senders.h"
#include "platform/win32/libloader.h"
#include "storage/com/module.h"
#include "storage/com/selfreg.h"

MODULE_EXPORT HRESULT DllGetClassObject(REFCLSID clsid, REFIID riid, void** ppv);
MODULE_EXPORT HRESULT DllCanUnloadNow();
MODULE_EXPORT HRESULT DllRegisterServer();
MODULE_EXPORT HRESULT DllUnregisterServer();

namespace {

struct AlertClass {
  const CLSID* clsid;
  const char* description;
  const char* versionIndependentProgId;
  const char* progId;
  IClassFactory* (*newFactory)();
};

template <typename T>
IClassFactory* NewFactory() {
  // A failed allocation yields null instead of an exception, which must not leave a COM entry
  // point; DllGetClassObject turns the null into E_OUTOFMEMORY.
  return new (std::nothrow) CAlertFactory<T>;
}

const AlertClass kClasses[] = {
    {&CLSID_VeskAlerter, "Alderon VeskAlerter", "Alderon.VeskAlerter", "Alderon.VeskAlerter.1",
     NewFactory<CVeskAlerter>},
    {&CLSID_VeskMailSender, "Alderon VeskMailSender", "Alderon.VeskMailSender", "Alderon.VeskMailSender.1",
     NewFactory<CVeskMailSender>},
    {&CLSID_VeskNetMessageSender, "Alderon VeskNetMessageSender", "Alderon.VeskNetMessageSender",
     "Alderon.VeskNetMessageSender.1", NewFactory<CVeskNetMessageSender>},
    {&CLSID_VeskEventLogger, "Alderon VeskEventLogger", "Alderon.VeskEventLogger", "Alderon.VeskEventLogger.1",
     NewFactory<CVeskEventLogger>},
};

// COM may create these objects directly in a single-threaded or a multithreaded apartment, so
// calls can arrive on several threads.
constexpr char kThreadingModel[] = "Both";

// The module's base address, which its registration names.
HMODULE ModuleHandle() {
  HMODULE module = nullptr;
  // The address of a function inside this module identifies it whatever its file is called. The
  // reference count stays unchanged, so no FreeLibrary is owed for the handle.
  GetModuleHandleExA(GET_MODULE_HANDLE_EX_FLAG_FROM_ADDRESS | GET_MODULE_HANDLE_EX_FLAG_UNCHANGED_REFCOUNT,
                     reinterpret_cast<LPCSTR>(&DllGetClassObject), &module);
  return module;
}

}  // namespace

HRESULT DllGetClassObject(REFCLSID clsid, REFIID riid, void** ppv) {
  if (!ppv) return E_INVALIDARG;
  *ppv = nullptr;
  for (const AlertClass& c : kClasses) {
    if (!IsEqualCLSID(clsid, *c.clsid)) continue;
    IClassFactory* factory = c.newFactory();
    if (!factory) return E_OUTOFMEMORY;
    // On success QueryInterface takes a reference for the caller, and Release then gives up the
    // one from creation. For an unsupported riid that Release frees the factory.
    const HRESULT hr = factory->QueryInterface(riid, ppv);
    factory->Release();
    return hr;
  }
  return CLASS_E_CLASSNOTAVAILABLE;
}

// Both tests are needed: a client may hold LockServer(TRUE) with no object alive, and an object
// may be alive with no lock. S_FALSE keeps the module loaded.
HRESULT DllCanUnloadNow() { return CObjectBase::ModuleObjectCount() < 1 && !IsAlertModuleLocked() ? S_OK : S_FALSE; }

HRESULT DllRegisterServer() {
  void* module = ModuleHandle();
  for (const AlertClass& c : kClasses) {
    const LONG result = RegisterComServer(module, *c.clsid, c.description, c.versionIndependentProgId, c.progId,
                                          kThreadingModel, nullptr);
    // A nonzero result is a Win32 error code and has to be wrapped: returned raw, a 5 would pass
    // SUCCEEDED.
    if (result != 0) return HRESULT_FROM_WIN32(DWORD(result));
  }
  return S_OK;
}

HRESULT DllUnregisterServer() {
  for (const AlertClass& c : kClasses) UnregisterComServer(*c.clsid, c.versionIndependentProgId, c.progId);
  return S_OK;
}
