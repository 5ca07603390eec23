// The module of the stand-in task class, registered to run in a DLL
// surrogate as the task library's classes will be: its class object comes
// from the module's own class registry, and its registration gives the
// class an AppID whose "DllSurrogate" is empty (the surrogate host beside
// the host daemon).
#include "scheduler/registrations.h"
#include "scheduler/standintask.h"
#include "storage/com/classreg.h"
#include "storage/com/module.h"
#include "storage/com/registrations.h"
#include "storage/com/selfreg.h"

MODULE_EXPORT HRESULT DllGetClassObject(REFCLSID clsid, REFIID riid, void** ppv);
MODULE_EXPORT HRESULT DllCanUnloadNow();
MODULE_EXPORT HRESULT DllRegisterServer();
MODULE_EXPORT HRESULT DllUnregisterServer();

namespace {

[[maybe_unused]] const int g_classes = ReadStorageRegistrations() + ReadSchedulerRegistrations();

constexpr char kDescription[] = "Scheduler stand-in task";
constexpr char kVersionIndependentProgId[] = "Quorm.StandInTask";
constexpr char kProgId[] = "Quorm.StandInTask.1";
constexpr char kThreadingModel[] = "Both";

}  // namespace

HRESULT DllGetClassObject(REFCLSID clsid, REFIID riid, void** ppv) {
  if (!ppv) return E_INVALIDARG;
  *ppv = nullptr;
  if (!IsEqualCLSID(clsid, CLSID_CSSStandInTask)) return CLASS_E_CLASSNOTAVAILABLE;
  return GetLocalClassObject(clsid, riid, ppv);
}

HRESULT DllCanUnloadNow() { return CObjectBase::ModuleObjectCount() < 1 ? S_OK : S_FALSE; }

HRESULT DllRegisterServer() {
  const LONG result = RegisterComServer(ModuleContaining(reinterpret_cast<const void*>(&DllGetClassObject)),
                                        CLSID_CSSStandInTask, kDescription, kVersionIndependentProgId,
                                        kProgId, kThreadingModel, nullptr);
  if (result != 0) return HRESULT_FROM_WIN32(DWORD(result));
  char id[39];
  CLSIDToAnsiString(CLSID_CSSStandInTask, id, sizeof id);
  const std::string appKey = std::string("AppID\\") + id;
  return SetRegistryValue(HKEY_CLASSES_ROOT, appKey.c_str(), "DllSurrogate", "") ? S_OK : E_FAIL;
}

HRESULT DllUnregisterServer() {
  UnregisterComServer(CLSID_CSSStandInTask, kVersionIndependentProgId, kProgId);
  return S_OK;
}
