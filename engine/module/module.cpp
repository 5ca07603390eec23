#include "engine/module/module.h"

#include <new>
#include <string>

#include "engine/progress/progress.h"
#include "engine/report/notificationreader.h"
#include "engine/sync/syncmciddb.h"
#include "engine/tasks/lumettasks.h"
#include "index/engineservices.h"
#include "index/registrations.h"
#include "libfiles/liberrors.h"
#include "mobrey/registrations.h"
#include "platform/nls/nls.h"
#include "platform/registry/registry.h"
#include "platform/win32/libloader.h"
#include "storage/com/registrations.h"
#include "storage/com/selfreg.h"

namespace {

constexpr char kDescription[] = "Lumet Lumet Tasks";
constexpr char kVersionIndependentProgId[] = "Lumet.Lumet";
constexpr char kProgId[] = "Lumet.Lumet.1";
constexpr char kThreadingModel[] = "Both";
constexpr size_t kMaxSurrogateCommand = 260;

HMODULE g_moduleHandle = nullptr;

// The module's start-up, before any export is called: keep the module
// handle, register every class of the module, hand over the progress table
// and the module's string table.
struct ModuleStartup {
  ModuleStartup() {
    GetModuleHandleExA(GET_MODULE_HANDLE_EX_FLAG_FROM_ADDRESS | GET_MODULE_HANDLE_EX_FLAG_UNCHANGED_REFCOUNT,
                       reinterpret_cast<LPCSTR>(&DllGetClassObject), &g_moduleHandle);
    registeredClasses = ReadStorageRegistrations() + ReadIndexRegistrations() + ReadScheduleRegistrations() +
                        RegisterProgressClasses() + RegisterSyncClasses();
    // The index classes report on the engine's own error stack.
    SetIndexEngineErrorStack(&EngineErrorStack());
    // So do the library's file systems and database functions.
    SetLibraryErrorStack(&EngineErrorStack());
    SetProgressModule(kBuiltInProgressTable);
    if (g_moduleHandle) RegisterEngineStrings(g_moduleHandle);
    // The task objects' progress texts come from the module's string table.
    SetEngineModuleInstance(g_moduleHandle);
    // The index objects read the package XML files through the engine.
    InstallEngineServices(&EngineReaderServices());
  }
  ~ModuleStartup() {
    InstallEngineServices(nullptr);
    if (g_moduleHandle) RemoveEngineStrings(g_moduleHandle);
  }
  int registeredClasses = 0;
} g_startup;

}  // namespace

void* EngineModuleHandle() { return g_moduleHandle; }

HRESULT DllGetClassObject(REFCLSID clsid, REFIID riid, void** ppv) {
  if (!ppv) return E_INVALIDARG;
  *ppv = nullptr;
  if (!IsEqualCLSID(clsid, CLSID_CLumetTasks)) return E_NOINTERFACE;
  auto* factory = new (std::nothrow) CLumetTasksFactory;
  if (!factory) return E_OUTOFMEMORY;
  HRESULT hr = factory->QueryInterface(riid, ppv);
  factory->Release();
  return hr;
}

HRESULT DllCanUnloadNow() {
  return CObjectBase::ModuleObjectCount() < 1 && !IsLibraryModuleBusy() ? S_OK : S_FALSE;
}

HRESULT DllRegisterServer() {
  const LONG result = RegisterComServer(g_moduleHandle, CLSID_CLumetTasks, kDescription, kVersionIndependentProgId,
                                        kProgId, kThreadingModel, nullptr);
  return result == 0 ? S_OK : HRESULT_FROM_WIN32(DWORD(result));
}

HRESULT DllUnregisterServer() {
  UnregisterComServer(CLSID_CLumetTasks, kVersionIndependentProgId, kProgId);
  return S_OK;
}

HRESULT DllInstall(BOOL install, const WCHAR* commandLine) {
  if (!install) return S_OK;
  if (!commandLine) commandLine = u"";
  // The text names the program that runs as the surrogate: it must arrive
  // whole, so a line that is too long or that the ANSI page cannot hold is
  // refused rather than cut or altered.
  std::string text;
  if (commandLine[0]) {
    BOOL lossy = FALSE;
    const int n = WideCharToMultiByte(CP_ACP, 0, commandLine, -1, nullptr, 0, nullptr, &lossy);
    if (n <= 0 || lossy) return E_INVALIDARG;
    text.resize(size_t(n));
    WideCharToMultiByte(CP_ACP, 0, commandLine, -1, text.data(), n, nullptr, nullptr);
    text.pop_back();
  }
  if (text.size() > kMaxSurrogateCommand) return E_INVALIDARG;
  char id[39];
  CLSIDToAnsiString(CLSID_CLumetTasks, id, sizeof id);
  const std::string appKey = std::string("AppID\\") + id;
  HKEY key = nullptr;
  if (RegCreateKeyExA(HKEY_CLASSES_ROOT, appKey.c_str(), 0, nullptr, 0, KEY_ALL_ACCESS, nullptr, &key, nullptr) ==
      ERROR_SUCCESS) {
    RegSetValueExA(key, "dllsurrogate", 0, REG_SZ, reinterpret_cast<const BYTE*>(text.c_str()), DWORD(text.size() + 1));
    RegCloseKey(key);
  }
  return S_OK;
}
