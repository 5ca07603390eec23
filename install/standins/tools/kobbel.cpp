// Kobbel.exe, the remote installer's local server.
//   Kobbel.exe /RegServer | /UnregServer | -Embedding
#include <cstdio>
#include <cstring>

#include "install/standins/kobbel.h"
#include "platform/nls/nls.h"
#include "platform/rpc/rpc.h"
#include "platform/service/daemon.h"
#include "platform/types/toolusage.h"
#include "platform/win32/misc.h"

namespace {

constexpr char kUsage[] =
    "usage: Kobbel.exe /RegServer | /UnregServer | -Embedding\n"
    "  /RegServer    writes the class Kobbel.Installer, its ProgID and its AppID (run as the\n"
    "                interactive user)\n"
    "  /UnregServer  removes them\n"
    "  -Embedding    serves the class, as the host daemon starts it, until SIGTERM or SIGINT\n"
    "  Options compare without case, with '/' or '-'. Exit status 0 when the work was done.\n";

bool Is(const char* arg, const char* word) { return (arg[0] == '/' || arg[0] == '-') && _stricmp(arg + 1, word) == 0; }

int Serve() {
  ServiceBlockStopSignals();
  HRESULT hr = CoInitializeSecurity(KobbelAccessCheck, nullptr, RPC_C_AUTHN_LEVEL_CONNECT);
  DWORD cookie = 0;
  if (SUCCEEDED(hr))
    hr = CoRegisterClassObject(CLSID_KobbelInstaller, KobbelClassObject(), CLSCTX_LOCAL_SERVER, REGCLS_MULTIPLEUSE,
                               &cookie);
  if (FAILED(hr)) {
    std::fprintf(stderr, "Kobbel: the class could not be published: 0x%08X\n", unsigned(hr));
    RpcShutdown();
    return 1;
  }
  ServiceWaitForStopSignal();
  CoRevokeClassObject(cookie);
  RpcShutdown();
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  if (AsksForHelp(argc, argv)) return PrintToolUsage(stdout, kUsage);
  if (argc != 2) {
    std::fputs(kUsage, stderr);
    return 2;
  }
  if (Is(argv[1], "Embedding")) return Serve();
  if (Is(argv[1], "RegServer")) {
    WCHAR self[4096] = {};
    const DWORD n = GetModuleFileNameW(nullptr, self, 4096);
    if (n == 0 || n >= 4096) return 1;
    const LONG error = KobbelRegister(u"\"" + std::u16string(self, n) + u"\"");
    if (error) std::fprintf(stderr, "Kobbel: the registration failed (%ld)\n", long(error));
    return error ? 1 : 0;
  }
  if (Is(argv[1], "UnregServer")) {
    const LONG error = KobbelUnregister();
    if (error) std::fprintf(stderr, "Kobbel: the registration could not be removed (%ld)\n", long(error));
    return error ? 1 : 0;
  }
  std::fputs(kUsage, stderr);
  return 2;
}
