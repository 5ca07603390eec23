// The LocalServer32 program of the host daemon's tests. The daemon starts
// it with -Embedding; it publishes CLSID_HostTestServer for every
// authenticated caller and serves until SIGTERM.
//   host_test_server [--never-register] [--service] [-Embedding]
// --never-register  serves nothing (an activation that must time out)
// --service         says READY=1 on NOTIFY_SOCKET once it serves, as the
//                   service of its AppID
#include <cstdio>
#include <cstring>

#include "platform/host/tests/testobject.h"
#include "platform/rpc/rpc.h"
#include "platform/service/daemon.h"

namespace {

BOOL AnyCaller(void*, const COM_CALLER*) { return TRUE; }

}  // namespace

int main(int argc, char** argv) {
  bool registers = true, service = false;
  for (int i = 1; i < argc; ++i) {
    if (std::strcmp(argv[i], "--help") == 0) {
      std::printf("usage: host_test_server [--never-register] [--service] [-Embedding]\n");
      return 0;
    }
    if (std::strcmp(argv[i], "--never-register") == 0) registers = false;
    if (std::strcmp(argv[i], "--service") == 0) service = true;
  }
  ServiceBlockStopSignals();
  CoInitializeSecurity(AnyCaller, nullptr, RPC_C_AUTHN_LEVEL_CONNECT);
  static hosttest::TestFactory factory;
  DWORD cookie = 0;
  if (registers) {
    const HRESULT hr = CoRegisterClassObject(CLSID_HostTestServer, static_cast<IClassFactory*>(&factory), CLSCTX_LOCAL_SERVER, REGCLS_MULTIPLEUSE,
                                             &cookie);
    if (FAILED(hr)) {
      std::fprintf(stderr, "host_test_server: 0x%08X\n", unsigned(hr));
      return 1;
    }
  }
  if (service) ServiceNotifyReady();
  ServiceWaitForStopSignal();
  if (registers) CoRevokeClassObject(cookie);
  RpcShutdown();
  return 0;
}
