// Diagnostic entry points of a test build of the engine module.
#include "storage/com/classreg.h"
#include "storage/com/module.h"

MODULE_EXPORT ULONG ProbeRegistryCount() {
  ULONG count = 0;
  GetClassRegistrySize(&count, nullptr);
  return count;
}

MODULE_EXPORT int ProbeRegistryHolds(const CLSID* clsid) {
  void* factory = nullptr;
  if (FAILED(GetLocalClassObject(*clsid, IID_IUnknown, &factory))) return 0;
  static_cast<IUnknown*>(factory)->Release();
  return 1;
}
