// A surrogate for the tests: serves the stand-in task class and the task
// library's six classes (as carriers, without their work), made by its
// own class registry, from its own data root (TARNHOLD_ROOT), says
// "ready ENDPOINT" on standard output and serves until its standard input
// ends.

#include <cstdio>
#include <string>
#include <vector>

#include "platform/com/comptr.h"
#include "platform/nls/nls.h"
#include "platform/rpc/rpc.h"
#include "platform/testing/serving.h"
#include "scheduler/registrations.h"
#include "scheduler/standintask.h"
#include "storage/com/classreg.h"
#include "storage/com/registrations.h"
#include "tasks/carriers.h"

int main() {
  ReadStorageRegistrations();
  ReadSchedulerRegistrations();
  std::vector<CLSID> classes = {CLSID_CSSStandInTask};
  for (const TaskClassEntry& entry : kTaskClasses) classes.push_back(entry.clsid);
  HRESULT hr = RpcServeLocal("surrogate");
  std::vector<DWORD> cookies;
  for (const CLSID& clsid : classes) {
    ComPtr<IClassFactory> factory;
    if (SUCCEEDED(hr)) hr = GetLocalClassObject(clsid, IID_IClassFactory, factory.PutVoid());
    DWORD cookie = 0;
    if (SUCCEEDED(hr)) hr = CoRegisterClassObject(clsid, factory.Get(), CLSCTX_LOCAL_SERVER, REGCLS_MULTIPLEUSE, &cookie);
    if (SUCCEEDED(hr)) cookies.push_back(cookie);
  }
  if (FAILED(hr)) {
    std::fprintf(stderr, "testsurrogate: cannot serve: 0x%08X\n", unsigned(hr));
    return 1;
  }
  std::string endpoint;
  Utf16ToUtf8(RpcLocalEndpoint(), &endpoint);
  testsupport::AnnounceAndServeUntilInputEnds(endpoint);
  for (DWORD cookie : cookies) CoRevokeClassObject(cookie);
  RpcShutdown();
  return 0;
}
