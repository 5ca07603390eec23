// In-process servers named by the registry: HKCR\CLSID\{...}\InprocServer32
// gives the module, which is loaded once and asked for its class objects.
#include <dlfcn.h>
#include <sys/stat.h>

#include <cstring>
#include <map>
#include <mutex>
#include <string>

#include "platform/com/com.h"
#include "platform/com/remote.h"
#include "platform/com/servers.h"
#include "platform/nls/nls.h"
#include "platform/registry/registry.h"
#include "platform/win32/paths.h"

namespace {

using GetClassObjectFn = HRESULT (*)(REFCLSID, REFIID, void**);
using CanUnloadFn = HRESULT (*)();

// Both function pointers lead into the module behind handle and hold only while it stays loaded.
// canUnload is null when the module exports no DllCanUnloadNow, and such a module stays in the
// table.
struct LoadedModule {
  void* handle;
  GetClassObjectFn getClassObject;
  CanUnloadFn canUnload;
};

// Held across dlopen and DllCanUnloadNow as well as the map accesses. It is not recursive, so a
// module's initialisers and its DllCanUnloadNow must not come back into LoadModule or
// CoFreeUnusedLibraries on the same thread.
std::mutex g_moduleLock;
std::map<std::string, LoadedModule>& Modules() {
  static auto* modules = new std::map<std::string, LoadedModule>;  // lives until the process ends
  return *modules;
}

// The buffer takes the 38 characters of the braced text plus the NUL. With below as "ProgID" the
// result is CLSID\{...}\ProgID; with null it is the class key itself.
std::u16string ClsidKey(REFCLSID clsid, const char16_t* below) {
  OLECHAR text[39];
  StringFromGUID2(clsid, text, 39);
  return std::u16string(u"CLSID\\") + text + (below ? std::u16string(u"\\") + below : std::u16string());
}

// A string value of a key below HKCR; false when absent.
bool ReadClassesString(const std::u16string& path, const char16_t* valueName, std::u16string* out) {
  HKEY key = nullptr;
  if (RegOpenKeyExW(HKEY_CLASSES_ROOT, path.c_str(), 0, KEY_READ, &key) != ERROR_SUCCESS) return false;
  DWORD type = 0, size = 0;
  // Without a buffer this call yields only the type and the size, which counts bytes, not UTF-16
  // units.
  LONG result = RegQueryValueExW(key, valueName, nullptr, &type, nullptr, &size);
  std::u16string value;
  if (result == ERROR_SUCCESS && (type == REG_SZ || type == REG_EXPAND_SZ) && size >= 2) {
    value.resize(size / 2);
    result = RegQueryValueExW(key, valueName, nullptr, &type, reinterpret_cast<BYTE*>(value.data()), &size);
    // The second query sets size again, so the string is cut to what was really read. "abc" stored
    // with its NUL is 8 bytes, hence 4 units, and the loop below drops the NUL to leave 3.
    value.resize(size / 2);
    while (!value.empty() && value.back() == 0) value.pop_back();
  } else if (result == ERROR_SUCCESS) {
    // A value of another type, or one too short for a single unit, counts as absent.
    result = ERROR_FILE_NOT_FOUND;
  }
  RegCloseKey(key);
  if (result != ERROR_SUCCESS) return false;
  *out = value;
  return true;
}

// The native path of a registered module, or empty when the entry does not
// name an absolute path of a regular file.
std::string ModulePath(const std::u16string& registered) {
  if (registered.empty()) return {};
  std::string native;
  if (registered[0] == u'/') {
    if (!Utf16ToUtf8(registered, &native)) return {};
  } else {
    // "C:\srv\a.so" passes through the separator at index 2, while "C:a.so" and "a.so" are
    // refused, so the current directory never decides which module is loaded. The rfind at
    // position 0 tests for a UNC prefix.
    const bool absolute = (registered.size() > 2 && registered[1] == u':' &&
                           (registered[2] == u'\\' || registered[2] == u'/')) ||
                          registered.rfind(u"\\\\", 0) == 0;
    if (!absolute || Win32NativePathW(registered.c_str(), &native) != 0) return {};
  }
  struct stat st {};
  // stat follows symbolic links, so a link to a regular file is accepted.
  if (stat(native.c_str(), &st) != 0 || !S_ISREG(st.st_mode)) return {};
  return native;
}

// Lookup, load and insertion share one lock, so two threads asking for the same path get one table
// entry and one dlopen.
HRESULT LoadModule(const std::string& path, LoadedModule* out) {
  std::lock_guard<std::mutex> guard(g_moduleLock);
  auto& modules = Modules();
  if (auto it = modules.find(path); it != modules.end()) {
    *out = it->second;
    return S_OK;
  }
  // RTLD_NOW makes an unresolved function fail here rather than at its first call. RTLD_LOCAL
  // keeps the module's symbols, such as the DllGetClassObject that every server exports, out of
  // the lookups of modules loaded later.
  void* handle = dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL);
  if (!handle) return CO_E_DLLNOTFOUND;
  auto getClassObject = reinterpret_cast<GetClassObjectFn>(dlsym(handle, "DllGetClassObject"));
  if (!getClassObject) {
    dlclose(handle);
    return CO_E_ERRORINDLL;
  }
  LoadedModule module{handle, getClassObject, reinterpret_cast<CanUnloadFn>(dlsym(handle, "DllCanUnloadNow"))};
  modules.emplace(path, module);
  *out = module;
  return S_OK;
}

}  // namespace

COMAPI HRESULT CoGetInprocServerPath(REFCLSID clsid, std::string* nativePath) {
  if (!nativePath) return E_POINTER;
  nativePath->clear();
  std::u16string registered;
  // The null value name reads the key's default value.
  if (!ReadClassesString(ClsidKey(clsid, u"InprocServer32"), nullptr, &registered)) return REGDB_E_CLASSNOTREG;
  *nativePath = ModulePath(registered);
  return nativePath->empty() ? CO_E_DLLNOTFOUND : S_OK;
}

HRESULT GetRegisteredServerClassObject(REFCLSID clsid, DWORD context, REFIID riid, void** ppv) {
  *ppv = nullptr;
  if (!(context & (CLSCTX_INPROC_SERVER | CLSCTX_INPROC_HANDLER))) return REGDB_E_CLASSNOTREG;
  // The threading model is read and ignored: every thread is free-threaded.
  std::string path;
  HRESULT hr = CoGetInprocServerPath(clsid, &path);
  if (FAILED(hr)) return hr;
  LoadedModule module{};
  hr = LoadModule(path, &module);
  if (FAILED(hr)) return hr;
  // LoadModule has released the lock by now, so the module may activate other in-process classes
  // while it answers.
  return module.getClassObject(clsid, riid, ppv);
}

COMAPI void CoFreeUnusedLibraries() {
  std::lock_guard<std::mutex> guard(g_moduleLock);
  auto& modules = Modules();
  for (auto it = modules.begin(); it != modules.end();) {
    // Any answer but S_OK, S_FALSE included, keeps the module loaded.
    if (it->second.canUnload && it->second.canUnload() == S_OK) {
      dlclose(it->second.handle);
      it = modules.erase(it);
    } else {
      ++it;
    }
  }
}

COMAPI HRESULT CLSIDFromProgID(const OLECHAR* progId, CLSID* clsid) {
  if (!progId || !clsid) return E_INVALIDARG;
  std::u16string text;
  // A missing key and a malformed identifier both end as CO_E_CLASSSTRING.
  if (!ReadClassesString(std::u16string(progId) + u"\\CLSID", nullptr, &text)) return CO_E_CLASSSTRING;
  return CLSIDFromString(text.c_str(), clsid);
}

COMAPI HRESULT ProgIDFromCLSID(REFCLSID clsid, OLECHAR** progId) {
  if (!progId) return E_INVALIDARG;
  *progId = nullptr;
  std::u16string text;
  if (!ReadClassesString(ClsidKey(clsid, u"ProgID"), nullptr, &text)) return REGDB_E_CLASSNOTREG;
  // The size is in bytes with room for the NUL: 7 units need 16 bytes.
  auto* copy = static_cast<OLECHAR*>(CoTaskMemAlloc((text.size() + 1) * 2));
  if (!copy) return E_OUTOFMEMORY;
  std::memcpy(copy, text.c_str(), (text.size() + 1) * 2);
  *progId = copy;
  return S_OK;
}

COMAPI HRESULT CoGetPSClsid(REFIID iid, CLSID* clsid) {
  if (!clsid) return E_INVALIDARG;
  OLECHAR text[39];
  StringFromGUID2(iid, text, 39);
  std::u16string value;
  if (!ReadClassesString(std::u16string(u"Interface\\") + text + u"\\ProxyStubClsid32", nullptr, &value))
    return REGDB_E_IIDNOTREG;
  // A registered text that is no valid identifier gets the same answer as a missing entry.
  return FAILED(CLSIDFromString(value.c_str(), clsid)) ? REGDB_E_IIDNOTREG : S_OK;
}
