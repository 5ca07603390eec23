// A surrogate for the tests: serves the stand-in task class, made by its own
// class registry, from its own data root (TARNHOLD_ROOT), says
// "ready ENDPOINT" on standard output and serves until its standard input
// ends.

#include <cstdio>
#include <string>

#include "platform/com/comptr.h"
#include "platform/nls/nls.h"
#include "platform/rpc/rpc.h"
#include "platform/testing/serving.h"
#include "scheduler/registrations.h"
#include "scheduler/standintask.h"
#include "storage/com/classreg.h"
#include "storage/com/registrations.h"

int main() {
  ReadStorageRegistrations();
  ReadSchedulerRegistrations();
  ComPtr<IClassFactory> factory;
  HRESULT hr = GetLocalClassObject(CLSID_CSSStandInTask, IID_IClassFactory, factory.PutVoid());
  if (SUCCEEDED(hr)) hr = RpcServeLocal("surrogate");
  DWORD cookie = 0;
  if (SUCCEEDED(hr))
    hr = CoRegisterClassObject(CLSID_CSSStandInTask, factory.Get(), CLSCTX_LOCAL_SERVER, REGCLS_MULTIPLEUSE, &cookie);
  if (FAILED(hr)) {
    std::fprintf(stderr, "testsurrogate: cannot serve: 0x%08X\n", unsigned(hr));
    return 1;
  }
  std::string endpoint;
  Utf16ToUtf8(RpcLocalEndpoint(), &endpoint);
  testsupport::AnnounceAndServeUntilInputEnds(endpoint);
  CoRevokeClassObject(cookie);
  factory.Reset();
  RpcShutdown();
  return 0;
}
