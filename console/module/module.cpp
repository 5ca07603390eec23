#include "console/module/module.h"

#include <iterator>

#include "console/core/moduleguards.h"
#include "console/core/nodetypes.h"
#include "console/core/snapinmodule.h"
#include "console/framework/framework.h"
#include "console/module/corrinsnapin.h"
#include "console/res/strings.h"
#include "index/registrations.h"
#include "mobrey/registrations.h"
#include "platform/ui/resources.h"
#include "storage/com/registrations.h"
#include "tasks/carriers.h"

extern const UiResourceTable kCorrinResources;

namespace {

constexpr char kDescription[] = "Vesk Library console snap-in";

HINSTANCE g_module = nullptr;

// The module's start-up: its handle, its storable classes (the console
// file's streams hold node trees, the library database the index and its
// schedules, the runners the task carriers), its resources and the
// framework's.
struct ModuleStartup {
  ModuleStartup() {
    g_module = UiModuleOf(reinterpret_cast<const void*>(&DllGetClassObject));
    registeredClasses = ReadStorageRegistrations() + ReadIndexRegistrations() + ReadScheduleRegistrations() +
                        ReadTaskRegistrations();
    if (g_module) UiRegisterResources(g_module, &kCorrinResources);
    // The framework's dialogs and message boxes are the module's.
    SetFrameworkResourceModule(g_module);
    SetFrameworkMessageCaption(UiLoadString(g_module, IDS_VESK_LIBRARY));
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
