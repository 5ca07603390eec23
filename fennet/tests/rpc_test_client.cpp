// A second client process for the call layer's tests.
//   rpc_test_client hold ENDPOINT       makes an echo object, says "holding",
//                                       and keeps it until it is killed
//   rpc_test_client call ENDPOINT       makes an echo object and calls Touch;
//                                       prints the HRESULT of each
//   rpc_test_client nobody ENDPOINT MODULE
//                                       runs as uid and gid 65534 in its data
//                                       root (which that account owns),
//                                       registers the proxy/stub MODULE, and
//                                       asks for the echo class; prints the
//                                       HRESULT of the activation
#include <dlfcn.h>
#include <unistd.h>

#include <cstdio>
#include <cstring>
#include <string>

#include "fennet/tests/rpctest.h"
#include "platform/nls/nls.h"
#include "platform/rpc/rpc.h"

namespace {

HRESULT Activate(const char* endpoint, IRpcTestEcho** echo) {
  std::u16string wide;
  Utf8ToUtf16(endpoint, &wide);
  IClassFactory* factory = nullptr;
  HRESULT hr = RpcGetClassObjectAt(wide.c_str(), CLSID_RpcTestEcho, IID_IClassFactory, reinterpret_cast<void**>(&factory));
  if (FAILED(hr)) return hr;
  hr = factory->CreateInstance(nullptr, IID_IRpcTestEcho, reinterpret_cast<void**>(echo));
  factory->Release();
  return hr;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc == 2 && !std::strcmp(argv[1], "--help")) {
    std::printf("usage: rpc_test_client hold|call ENDPOINT | nobody ENDPOINT MODULE\n");
    return 0;
  }
  if (argc == 3 && !std::strcmp(argv[1], "hold")) {
    IRpcTestEcho* echo = nullptr;
    const HRESULT hr = Activate(argv[2], &echo);
    std::printf("%s 0x%08X\n", SUCCEEDED(hr) ? "holding" : "failed", unsigned(hr));
    std::fflush(stdout);
    if (FAILED(hr)) return 1;
    for (;;) pause();
  }
  if (argc == 3 && !std::strcmp(argv[1], "call")) {
    IRpcTestEcho* echo = nullptr;
    HRESULT hr = Activate(argv[2], &echo);
    std::printf("activate 0x%08X\n", unsigned(hr));
    if (echo) {
      hr = echo->Touch();
      std::printf("touch 0x%08X\n", unsigned(hr));
      echo->Release();
    }
    RpcShutdown();
    return 0;
  }
  if (argc == 4 && !std::strcmp(argv[1], "nobody")) {
    if (setgid(65534) != 0 || setuid(65534) != 0) {
      std::printf("no switch\n");
      return 1;
    }
    void* module = dlopen(argv[3], RTLD_NOW | RTLD_LOCAL);
    auto registerServer = module ? reinterpret_cast<HRESULT (*)()>(dlsym(module, "DllRegisterServer")) : nullptr;
    if (!registerServer || FAILED(registerServer())) {
      std::printf("no registration\n");
      return 1;
    }
    IRpcTestEcho* echo = nullptr;
    const HRESULT hr = Activate(argv[2], &echo);
    std::printf("uid %u hr 0x%08X\n", unsigned(getuid()), unsigned(hr));
    if (echo) echo->Release();
    RpcShutdown();
    return 0;
  }
  std::fprintf(stderr, "usage: rpc_test_client hold|call ENDPOINT | nobody ENDPOINT MODULE\n");
  return 2;
}
