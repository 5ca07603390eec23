// The task library's module: the class objects of the six task classes
// from the module's own class registry, their registration, and the
// registration that has them run in a DLL surrogate under an account.
#include <string>

#include "engine/logon/credentials.h"
#include "platform/nls/nls.h"
#include "platform/registry/registry.h"
#include "storage/com/classreg.h"
#include "storage/com/module.h"
#include "storage/com/registrations.h"
#include "storage/com/selfreg.h"
#include "tasks/carriers.h"
#include "tasks/taskregistration.h"
#include "tasks/work/enginerun.h"

MODULE_EXPORT HRESULT DllGetClassObject(REFCLSID clsid, REFIID riid, void** ppv);
MODULE_EXPORT HRESULT DllCanUnloadNow();
MODULE_EXPORT HRESULT DllRegisterServer();
MODULE_EXPORT HRESULT DllUnregisterServer();
MODULE_EXPORT HRESULT DllRegisterServerEx(BOOL registerFlag, const WCHAR* surrogate, const WCHAR* account,
                                          const WCHAR* password);

namespace {

constexpr char kThreadingModel[] = "Both";
// The longest text DllRegisterServerEx takes, in bytes of the ANSI page.
constexpr size_t kMaxRegistrationText = 260;

struct ModuleStartup {
  ModuleStartup() {
    registered = ReadStorageRegistrations() + ReadTaskRegistrations();
    InstallTaskWork(&TaskLibraryWork());
  }
  ~ModuleStartup() { InstallTaskWork(nullptr); }
  int registered = 0;
} g_startup;

// 8-bit text of the ANSI page, whole: a text of more than
// kMaxRegistrationText bytes, or one the page cannot hold exactly, is
// refused rather than cut or altered (a cut path or password would be
// registered wrong). Null is the empty text.
bool AnsiText(const WCHAR* wide, SecretText* text) {
  text->Wipe();
  if (!wide || !wide[0]) return true;
  BOOL lossy = FALSE;
  const int bytes = WideCharToMultiByte(CP_ACP, 0, wide, -1, nullptr, 0, nullptr, &lossy);
  if (bytes <= 0 || lossy || size_t(bytes) - 1 > kMaxRegistrationText) return false;
  text->Text().resize(size_t(bytes));
  WideCharToMultiByte(CP_ACP, 0, wide, -1, text->Text().data(), bytes, nullptr, nullptr);
  text->Text().pop_back();
  return true;
}

HRESULT StatusResult(LONG status) {
  if (status == 0) return S_OK;
  return status < 0 ? HRESULT(status) : HRESULT_FROM_WIN32(DWORD(status));
}

std::string AppIdKey(const CLSID& clsid) {
  char id[39];
  CLSIDToAnsiString(clsid, id, sizeof id);
  return std::string("AppID\\") + id;
}

LONG SetAppIdValue(const std::string& key, const char* name, const std::string& value) {
  HKEY opened = nullptr;
  LONG error = RegCreateKeyExA(HKEY_CLASSES_ROOT, key.c_str(), 0, nullptr, 0, KEY_SET_VALUE | KEY_QUERY_VALUE, nullptr,
                               &opened, nullptr);
  if (error != ERROR_SUCCESS) return error;
  error = RegSetValueExA(opened, name, 0, REG_SZ, reinterpret_cast<const BYTE*>(value.c_str()),
                         DWORD(value.size() + 1));
  RegCloseKey(opened);
  return error;
}

bool HasAppIdValue(const std::string& key, const char* name) {
  HKEY opened = nullptr;
  if (RegOpenKeyExA(HKEY_CLASSES_ROOT, key.c_str(), 0, KEY_QUERY_VALUE, &opened) != ERROR_SUCCESS) return false;
  const bool there = RegQueryValueExA(opened, name, nullptr, nullptr, nullptr, nullptr) == ERROR_SUCCESS;
  RegCloseKey(opened);
  return there;
}

}  // namespace

HRESULT DllGetClassObject(REFCLSID clsid, REFIID riid, void** ppv) {
  if (!ppv) return E_INVALIDARG;
  *ppv = nullptr;
  if (!FindTaskClass(clsid)) return CLASS_E_CLASSNOTAVAILABLE;
  return GetLocalClassObject(clsid, riid, ppv);
}

HRESULT DllCanUnloadNow() { return CObjectBase::ModuleObjectCount() < 1 ? S_OK : S_FALSE; }

// Each class with its ProgIDs and an AppID of its CLSID, which runs in a
// DLL surrogate: the default one beside the host daemon ("DllSurrogate"
// empty) unless DllRegisterServerEx named one.
HRESULT DllRegisterServer() {
  const HMODULE module = ModuleContaining(reinterpret_cast<const void*>(&DllGetClassObject));
  for (const TaskClassEntry& entry : kTaskClasses) {
    const LONG result = RegisterComServer(module, entry.clsid, entry.description, entry.versionIndependentProgId,
                                          entry.progId, kThreadingModel, nullptr);
    if (result != 0) return HRESULT_FROM_WIN32(DWORD(result));
    const std::string appKey = AppIdKey(entry.clsid);
    if (!HasAppIdValue(appKey, "DllSurrogate")) {
      const LONG error = SetAppIdValue(appKey, "DllSurrogate", "");
      if (error != ERROR_SUCCESS) return HRESULT_FROM_WIN32(DWORD(error));
    }
  }
  return S_OK;
}

HRESULT DllUnregisterServer() {
  for (const TaskClassEntry& entry : kTaskClasses)
    UnregisterComServer(entry.clsid, entry.versionIndependentProgId, entry.progId);
  return S_OK;
}

// For each class in turn: the password kept as the AppID's secret and the
// account granted the batch log-on (SetAppIdRunAsPassword), then the
// AppID's "DllSurrogate" and "RunAs"; the first failure ends it with its
// status. The secret comes first, so that a class whose secret cannot be
// kept has its AppID as it was. After the last class: DllRegisterServer,
// and the last class's status.
HRESULT DllRegisterServerEx(BOOL registerFlag, const WCHAR* surrogate, const WCHAR* account, const WCHAR* password) {
  if (!registerFlag) {
    DllUnregisterServer();
    return S_OK;
  }
  SecretText surrogateText, accountText, passwordText;
  if (!AnsiText(surrogate, &surrogateText) || !AnsiText(account, &accountText) ||
      !AnsiText(password, &passwordText))
    return E_INVALIDARG;
  HRESULT last = S_OK;
  for (const TaskClassEntry& entry : kTaskClasses) {
    char id[39];
    CLSIDToAnsiString(entry.clsid, id, sizeof id);
    last = StatusResult(SetAppIdRunAsPassword(nullptr, id, accountText.c_str(), passwordText.c_str()));
    if (FAILED(last)) return last;
    const std::string appKey = AppIdKey(entry.clsid);
    LONG error = SetAppIdValue(appKey, "DllSurrogate", surrogateText.Text());
    if (error == ERROR_SUCCESS) error = SetAppIdValue(appKey, "RunAs", accountText.Text());
    if (error != ERROR_SUCCESS) return HRESULT_FROM_WIN32(DWORD(error));
  }
  passwordText.Wipe();
  DllRegisterServer();
  return last;
}
