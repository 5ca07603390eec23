// Modules loaded at run time, and the by-name module table.
#include "platform/win32/libloader.h"

#include <dlfcn.h>
#include <link.h>

#include <cstring>
#include <map>
#include <mutex>
#include <string>

#include "platform/win32/datafile.h"
#include "platform/win32/internal.h"
#include "platform/win32/paths.h"

using namespace win32_internal;

namespace {

// The Windows libraries the platform itself provides.
struct BuiltIn {
  const char* name;
  const char* target;
};
constexpr BuiltIn kBuiltIns[] = {
    {"secur32.dll", "libtarnhold_sspi.so"},  // the NTLM security provider
    {"security.dll", "libtarnhold_sspi.so"},
};

struct Loaded {
  void* handle = nullptr;
  unsigned references = 0;
};

std::mutex g_lock;
std::map<std::string, std::string>* g_table = nullptr;  // guarded by g_lock
std::map<HMODULE, Loaded>* g_loaded = nullptr;          // guarded by g_lock

std::map<std::string, std::string>& Table() {
  if (!g_table) {
    g_table = new std::map<std::string, std::string>;
    for (const BuiltIn& b : kBuiltIns) (*g_table)[b.name] = b.target;
  }
  return *g_table;
}

std::map<HMODULE, Loaded>& LoadedModules() {
  if (!g_loaded) g_loaded = new std::map<HMODULE, Loaded>;
  return *g_loaded;
}

bool IsBareName(const char* name) { return !std::strpbrk(name, "\\/:"); }

// The table's key of a bare name: ASCII letters in lower case, ".dll"
// added when the name has no extension (a final dot means none, and goes).
std::string KeyOf(const char* name) {
  std::string key = name;
  for (char& c : key) {
    if (c >= 'A' && c <= 'Z') c = char(c - 'A' + 'a');
  }
  if (!key.empty() && key.back() == '.') {
    key.pop_back();
  } else if (key.find('.') == std::string::npos) {
    key += ".dll";
  }
  return key;
}

// The directory of the platform's layers: where this layer itself lies.
std::string LayerDirectory() {
  Dl_info info{};
  if (!dladdr(reinterpret_cast<void*>(&LoadLibraryA), &info) || !info.dli_fname) return {};
  std::string path = info.dli_fname;
  const size_t slash = path.rfind('/');
  return slash == std::string::npos ? std::string() : path.substr(0, slash);
}

HMODULE BaseOf(void* handle) {
  link_map* map = nullptr;
  if (dlinfo(handle, RTLD_DI_LINKMAP, &map) != 0 || !map) return nullptr;
  Dl_info info{};
  if (!dladdr(map->l_ld, &info)) return nullptr;
  return info.dli_fbase;
}

// The native file a name stands for; false when there is none.
bool NativeFileOf(const char* name, std::string* native) {
  if (!IsBareName(name)) return Win32NativePathA(name, native) == NO_ERROR;
  std::lock_guard<std::mutex> guard(g_lock);
  const auto it = Table().find(KeyOf(name));
  if (it == Table().end()) return false;
  *native = it->second;
  if (native->empty()) return false;
  if ((*native)[0] != '/') *native = LayerDirectory() + "/" + *native;
  return true;
}

}  // namespace

HMODULE LoadLibraryA(LPCSTR name) {
  if (!name) return Fail(ERROR_INVALID_PARAMETER, static_cast<HMODULE>(nullptr));
  std::string native;
  // An empty name would be the program itself to dlopen: it never gets there.
  if (!*name || !NativeFileOf(name, &native) || native.empty()) {
    return Fail(ERROR_MOD_NOT_FOUND, static_cast<HMODULE>(nullptr));
  }
  void* handle = dlopen(native.c_str(), RTLD_NOW | RTLD_LOCAL);
  if (!handle) return Fail(ERROR_MOD_NOT_FOUND, static_cast<HMODULE>(nullptr));
  const HMODULE base = BaseOf(handle);
  if (!base) {
    dlclose(handle);
    return Fail(ERROR_MOD_NOT_FOUND, static_cast<HMODULE>(nullptr));
  }
  std::lock_guard<std::mutex> guard(g_lock);
  Loaded& loaded = LoadedModules()[base];
  if (loaded.handle) {
    dlclose(handle);  // the module's first handle keeps it
  } else {
    loaded.handle = handle;
  }
  ++loaded.references;
  SetLastError(NO_ERROR);
  return base;
}

HMODULE LoadLibraryExA(LPCSTR name, HANDLE file, DWORD flags) {
  if (file) return Fail(ERROR_INVALID_PARAMETER, static_cast<HMODULE>(nullptr));
  if (!(flags & LOAD_LIBRARY_AS_DATAFILE)) return LoadLibraryA(name);
  if (!name) return Fail(ERROR_INVALID_PARAMETER, static_cast<HMODULE>(nullptr));
  std::string native;
  if (!*name || !NativeFileOf(name, &native) || native.empty()) {
    return Fail(ERROR_MOD_NOT_FOUND, static_cast<HMODULE>(nullptr));
  }
  DWORD error = NO_ERROR;
  const HMODULE module = LoadDataFileModule(native, &error);
  if (!module) return Fail(error, static_cast<HMODULE>(nullptr));
  SetLastError(NO_ERROR);
  return module;
}

FARPROC GetProcAddress(HMODULE module, LPCSTR name) {
  // A "name" below 0x10000 is an ordinal; shared objects have none.
  if (reinterpret_cast<uintptr_t>(name) < 0x10000) return Fail(ERROR_PROC_NOT_FOUND, static_cast<FARPROC>(nullptr));
  void* handle = nullptr;
  {
    std::lock_guard<std::mutex> guard(g_lock);
    const auto it = LoadedModules().find(module);
    if (it != LoadedModules().end()) handle = it->second.handle;
  }
  if (!handle) return Fail(ERROR_INVALID_HANDLE, static_cast<FARPROC>(nullptr));
  void* symbol = dlsym(handle, name);
  if (!symbol) return Fail(ERROR_PROC_NOT_FOUND, static_cast<FARPROC>(nullptr));
  SetLastError(NO_ERROR);
  return reinterpret_cast<FARPROC>(symbol);
}

BOOL FreeLibrary(HMODULE module) {
  if (FreeDataFileModule(module)) {
    SetLastError(NO_ERROR);
    return TRUE;
  }
  void* handle = nullptr;
  {
    std::lock_guard<std::mutex> guard(g_lock);
    const auto it = LoadedModules().find(module);
    if (it == LoadedModules().end()) return Fail(ERROR_INVALID_HANDLE, FALSE);
    if (--it->second.references == 0) {
      handle = it->second.handle;
      LoadedModules().erase(it);
    }
  }
  if (handle) dlclose(handle);
  SetLastError(NO_ERROR);
  return TRUE;
}

DWORD Win32SetModuleEntry(LPCSTR windowsName, LPCSTR target) {
  if (!windowsName || !*windowsName || !IsBareName(windowsName)) return ERROR_INVALID_PARAMETER;
  std::lock_guard<std::mutex> guard(g_lock);
  if (!target || !*target) {
    Table().erase(KeyOf(windowsName));
  } else {
    Table()[KeyOf(windowsName)] = target;
  }
  return NO_ERROR;
}
