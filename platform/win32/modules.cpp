// Modules loaded at run time, and the by-name module table.
#include "platform/win32/libloader.h"

#include <dlfcn.h>
#include <fcntl.h>
#include <link.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstring>
#include <map>
#include <mutex>
#include <new>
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
    {"rasapi32.dll", "libtarnhold_ras.so"},  // dial-up: no phone book, nothing to dial
    {"sensapi.dll", "libtarnhold_sens.so"},  // the network is alive
};

struct Loaded {
  void* handle = nullptr;
  unsigned references = 0;
};

std::mutex g_lock;
std::atomic<DWORD> g_loads{0};  // calls of the system loader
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

// The system loader's load of a native file, kept in the loaded-module
// table under the module's base address.
HMODULE LoadNative(const char* native) {
  ++g_loads;
  void* handle = dlopen(native, RTLD_NOW | RTLD_LOCAL);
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

}  // namespace

HMODULE LoadLibraryA(LPCSTR name) {
  if (!name) return Fail(ERROR_INVALID_PARAMETER, static_cast<HMODULE>(nullptr));
  std::string native;
  // An empty name would be the program itself to dlopen: it never gets there.
  if (!*name || !NativeFileOf(name, &native) || native.empty()) {
    return Fail(ERROR_MOD_NOT_FOUND, static_cast<HMODULE>(nullptr));
  }
  return LoadNative(native.c_str());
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

BOOL GetModuleHandleExA(DWORD flags, LPCSTR name, HMODULE* module) {
  if (module) *module = nullptr;
  constexpr DWORD kByAddress = GET_MODULE_HANDLE_EX_FLAG_FROM_ADDRESS | GET_MODULE_HANDLE_EX_FLAG_UNCHANGED_REFCOUNT;
  if (!module || flags != kByAddress || !name) return Fail(ERROR_INVALID_PARAMETER, FALSE);
  Dl_info info{};
  if (!dladdr(name, &info) || !info.dli_fbase) return Fail(ERROR_MOD_NOT_FOUND, FALSE);
  *module = info.dli_fbase;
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

// Module images.

struct Win32ModuleImage {
  int fd = -1;
  const BYTE* bytes = nullptr;
  uint64_t size = 0;
};

namespace {

// Copies the open file into the memory file as its bytes arrive; an error
// code, or NO_ERROR.
DWORD CopyInto(int from, int to, uint64_t* size) {
  BYTE block[65536];
  *size = 0;
  for (;;) {
    const ssize_t got = read(from, block, sizeof block);
    if (got < 0) {
      if (errno == EINTR) continue;
      return ErrorFromErrno(errno);
    }
    if (got == 0) return NO_ERROR;
    if (*size + uint64_t(got) > kWin32ModuleImageLimit) return ERROR_FILE_TOO_LARGE;
    for (ssize_t put = 0; put < got;) {
      const ssize_t n = write(to, block + put, size_t(got - put));
      if (n < 0) {
        if (errno == EINTR) continue;
        return ErrorFromErrno(errno);
      }
      put += n;
    }
    *size += uint64_t(got);
  }
}

}  // namespace

Win32ModuleImage* Win32ReadModuleImage(LPCSTR name) {
  if (!name) return Fail(ERROR_INVALID_PARAMETER, static_cast<Win32ModuleImage*>(nullptr));
  std::string native;
  if (!*name || !NativeFileOf(name, &native) || native.empty())
    return Fail(ERROR_MOD_NOT_FOUND, static_cast<Win32ModuleImage*>(nullptr));
  const int file = open(native.c_str(), O_RDONLY | O_CLOEXEC | O_NOCTTY | O_NONBLOCK);
  if (file < 0) return Fail(ErrorFromErrno(errno), static_cast<Win32ModuleImage*>(nullptr));
  struct stat status {};
  if (fstat(file, &status) != 0 || !S_ISREG(status.st_mode)) {
    close(file);
    return Fail(ERROR_BAD_EXE_FORMAT, static_cast<Win32ModuleImage*>(nullptr));
  }
  const int memory = memfd_create("module-image", MFD_CLOEXEC | MFD_ALLOW_SEALING);
  if (memory < 0) {
    const DWORD error = ErrorFromErrno(errno);
    close(file);
    return Fail(error, static_cast<Win32ModuleImage*>(nullptr));
  }
  uint64_t size = 0;
  DWORD error = CopyInto(file, memory, &size);
  close(file);
  if (error == NO_ERROR && size == 0) error = ERROR_BAD_EXE_FORMAT;
  if (error == NO_ERROR &&
      fcntl(memory, F_ADD_SEALS, F_SEAL_SHRINK | F_SEAL_GROW | F_SEAL_WRITE | F_SEAL_SEAL) != 0)
    error = ErrorFromErrno(errno);
  void* mapped = MAP_FAILED;
  if (error == NO_ERROR) {
    mapped = mmap(nullptr, size_t(size), PROT_READ, MAP_PRIVATE, memory, 0);
    if (mapped == MAP_FAILED) error = ErrorFromErrno(errno);
  }
  if (error != NO_ERROR) {
    close(memory);
    return Fail(error, static_cast<Win32ModuleImage*>(nullptr));
  }
  auto* image = new (std::nothrow) Win32ModuleImage;
  if (!image) {
    munmap(mapped, size_t(size));
    close(memory);
    return Fail(ERROR_NOT_ENOUGH_MEMORY, static_cast<Win32ModuleImage*>(nullptr));
  }
  image->fd = memory;
  image->bytes = static_cast<const BYTE*>(mapped);
  image->size = size;
  SetLastError(NO_ERROR);
  return image;
}

const BYTE* Win32ModuleImageBytes(const Win32ModuleImage* image, uint64_t* size) {
  if (size) *size = image ? image->size : 0;
  return image ? image->bytes : nullptr;
}

HMODULE Win32LoadModuleImage(Win32ModuleImage* image) {
  if (!image || image->fd < 0) return Fail(ERROR_INVALID_PARAMETER, static_cast<HMODULE>(nullptr));
  const std::string path = "/proc/self/fd/" + std::to_string(image->fd);
  return LoadNative(path.c_str());
}

void Win32FreeModuleImage(Win32ModuleImage* image) {
  if (!image) return;
  if (image->bytes) munmap(const_cast<BYTE*>(image->bytes), size_t(image->size));
  if (image->fd >= 0) close(image->fd);
  delete image;
}

DWORD Win32ModuleLoadCount() { return g_loads.load(); }
