// Registers, unregisters or installs an in-process server module. It
// stands as regsvr32.exe in each computer's system directory too, so it
// takes regsvr32's /u and /s (nothing printed), and a module named by a
// Windows path.
// Usage: regsvr [-u|/u] [/s] [-i [CMDLINE]] MODULE
#include <dlfcn.h>

#include <cinttypes>
#include <cstdio>
#include <cstring>
#include <string>
#include <strings.h>

#include "platform/com/com.h"
#include "platform/nls/nls.h"
#include "platform/win32/paths.h"

int main(int argc, char** argv) {
  enum { kRegister, kUnregister, kInstall } action = kRegister;
  const char* commandLine = "";
  const char* module = nullptr;
  if (argc == 2 && !std::strcmp(argv[1], "--help")) {
    std::printf("usage: regsvr [-u|/u] [/s] [-i [CMDLINE]] MODULE\n"
                "  registers MODULE (DllRegisterServer), -u or /u unregisters it, -i installs it (DllInstall);\n"
                "  /s prints nothing. MODULE is a native or a Windows path.\n");
    return 0;
  }
  bool silent = false;
  for (int i = 1; i < argc; ++i) {
    if (!std::strcmp(argv[i], "-u") || !strcasecmp(argv[i], "/u")) {
      action = kUnregister;
    } else if (!strcasecmp(argv[i], "/s")) {
      silent = true;
    } else if (!std::strcmp(argv[i], "-i")) {
      action = kInstall;
      if (i + 2 < argc) commandLine = argv[++i];
    } else if (!module) {
      module = argv[i];
    } else {
      module = nullptr;
      break;
    }
  }
  if (!module) {
    std::fprintf(stderr, "usage: regsvr [-u|/u] [/s] [-i [CMDLINE]] MODULE\n");
    return 2;
  }
  // A Windows path names the file the path layer finds for it.
  std::string native = module;
  if (module[0] != '/' && Win32NativePathA(module, &native) != 0) native = module;
  void* handle = dlopen(native.c_str(), RTLD_NOW | RTLD_LOCAL);
  if (!handle) {
    if (!silent) std::fprintf(stderr, "regsvr: cannot load %s: %s\n", module, dlerror());
    return 1;
  }
  HRESULT hr = E_FAIL;
  const char* what = nullptr;
  if (action == kInstall) {
    what = "DllInstall";
    auto install = reinterpret_cast<HRESULT (*)(BOOL, const WCHAR*)>(dlsym(handle, what));
    std::u16string wide;
    if (install && Utf8ToUtf16(commandLine, &wide)) hr = install(TRUE, wide.c_str());
    else if (!install) what = nullptr;
  } else {
    what = action == kRegister ? "DllRegisterServer" : "DllUnregisterServer";
    auto call = reinterpret_cast<HRESULT (*)()>(dlsym(handle, what));
    if (call) hr = call();
    else what = nullptr;
  }
  if (!what) {
    if (!silent) std::fprintf(stderr, "regsvr: %s has no such entry point\n", module);
    dlclose(handle);
    return 1;
  }
  if (!silent) std::printf("%s: 0x%08" PRIX32 "\n", what, uint32_t(hr));
  dlclose(handle);
  return SUCCEEDED(hr) ? 0 : 1;
}
