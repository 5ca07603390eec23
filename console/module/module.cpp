#include "console/module/module.h"

#include <iterator>

#include "console/core/moduleguards.h"
#include "console/core/nodetypes.h"
#include "console/core/snapinmodule.h"
#include "console/module/corrinsnapin.h"
#include "console/res/strings.h"
#include "platform/ui/resources.h"
#include "storage/com/registrations.h"

extern const UiResourceTable kCorrinResources;

namespace {

constexpr char kDescription[] = "Vesk Library console snap-in";

HINSTANCE g_module = nullptr;

// The module's start-up: its handle, its storable classes (the console
// file's streams hold node trees) and its resources.
struct ModuleStartup {
  ModuleStartup() {
    g_module = UiModuleOf(reinterpret_cast<const void*>(&DllGetClassObject));
    registeredClasses = ReadStorageRegistrations();
    if (g_module) UiRegisterResources(g_module, &kCorrinResources);
  }
  ~ModuleStartup() {
    if (g_module) UiRemoveResources(g_module);
  }
  int registeredClasses = 0;
} g_startup;

// The registration: the name is the module's string 52.
SnapinRegistration Registration(const char* name) {
  return SnapinRegistration{CLSID_Corrin, kDescription, kCorrinVersionIndependentProgId, kCorrinProgId, name,
                            kConsoleNodeTypes, std::size(kConsoleNodeTypes)};
}

}  // namespace

HINSTANCE CorrinModule() { return g_module; }

HRESULT DllGetClassObject(REFCLSID clsid, REFIID riid, void** ppv) {
  return GetSnapinClassObject<CCorrinSnapin>(clsid, CLSID_Corrin, riid, ppv);
}

HRESULT DllCanUnloadNow() {
  const bool idle = CObjectBase::ModuleObjectCount() < 1 && SavePromptHook::BusyCount() <= 0 &&
                    MainFrameHookInCalls().load() <= 0;
  return idle ? S_OK : S_FALSE;
}

HRESULT DllRegisterServer() {
  char name[64] = {};
  LoadStringA(g_module, IDS_VESK_LIBRARY, name, sizeof name);
  return RegisterSnapinClass(g_module, Registration(name));
}

HRESULT DllUnregisterServer() { return UnregisterSnapinClass(Registration("")); }
