// The server's side of a call connection: the input is everything a client
// writes on it. The echo class is published and the proxy/stub module
// registered in the scratch root, so calls reach the stubs and the objects.
#include <dlfcn.h>

#include <string>

#include "fennet/tests/rpctestobjects.h"
#include "platform/rpc/testing/wire.h"
#include "tests/fuzz/fuzzsupport.h"

namespace {

int Setup() {
  fuzz::ReadRegistrations();
  void* module = dlopen(FENNET_PATH, RTLD_NOW | RTLD_LOCAL);
  auto registerServer = module ? reinterpret_cast<HRESULT (*)()>(dlsym(module, "DllRegisterServer")) : nullptr;
  if (!registerServer || FAILED(registerServer())) __builtin_trap();
  CRpcTestEcho::waitLimit = 0;
  auto* classObject = new CRpcTestEcho;
  DWORD cookie = 0;
  if (FAILED(CoRegisterClassObject(CLSID_RpcTestEcho, static_cast<IClassFactory*>(classObject), CLSCTX_LOCAL_SERVER,
                                   REGCLS_MULTIPLEUSE, &cookie)))
    __builtin_trap();
  classObject->Release();
  return 0;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static const int ready = Setup();
  (void)ready;
  rpctesting::FeedServer(std::string(reinterpret_cast<const char*>(data), size), 5);
  return 0;
}
