// The server of the call layer's tests: publishes the echo class at its
// endpoint in its own data root (TARNHOLD_ROOT), says "ready ENDPOINT" on
// standard output, and serves until its standard input ends.
//   rpc_test_server [--name NAME] [--tcp] [--deny-file] [--record FILE]
//                   [--allow-computer NAME] [--min-level N]
// --deny-file    refuses the uids listed in <root>/deny-uids when a call comes
// --record FILE  appends "uid gid pid account level" of every caller
// --allow-computer NAME  lets callers of that computer in over TLS
// Without a policy option the default rule applies (root and its own uid).
#include <unistd.h>

#include <cctype>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <mutex>
#include <sstream>
#include <string>

#include "fennet/tests/rpctestobjects.h"
#include "platform/nls/nls.h"
#include "platform/root/root.h"
#include "platform/rpc/rpc.h"
#include "platform/testing/serving.h"
#include "storage/com/registrations.h"

namespace {

struct Policy {
  bool denyFile = false;
  std::string record;
  std::u16string allowComputer;
  std::mutex lock;
};

BOOL Check(void* context, const COM_CALLER* caller) {
  auto* policy = static_cast<Policy*>(context);
  if (!policy->record.empty()) {
    std::lock_guard<std::mutex> guard(policy->lock);
    std::string account;
    Utf16ToUtf8(caller->account, &account);
    std::ofstream out(policy->record, std::ios::app);
    out << caller->uid << ' ' << caller->gid << ' ' << caller->pid << ' ' << account << ' ' << caller->authnLevel
        << '\n';
  }
  if (policy->denyFile) {
    std::ifstream in(ComputerDataPath("deny-uids"));
    long uid;
    while (in >> uid) {
      if (uid == caller->uid) return FALSE;
    }
  }
  if (!policy->allowComputer.empty() && caller->transport == COM_TRANSPORT_TLS) {
    const auto& c = caller->computer;
    if (c.size() != policy->allowComputer.size()) return FALSE;
    for (size_t i = 0; i < c.size(); ++i) {
      if (std::toupper(c[i]) != std::toupper(policy->allowComputer[i])) return FALSE;
    }
    return TRUE;
  }
  return CoDefaultAccessCheck(caller);
}

int Usage() {
  std::fprintf(stderr,
               "usage: rpc_test_server [--name NAME] [--tcp] [--deny-file] [--record FILE]\n"
               "                       [--allow-computer NAME] [--min-level N]\n");
  return 2;
}

}  // namespace

int main(int argc, char** argv) {
  ReadStorageRegistrations();
  std::string name = "test";
  bool tcp = false;
  bool withPolicy = false;
  DWORD minimum = 0;
  static Policy policy;
  for (int i = 1; i < argc; ++i) {
    const std::string a = argv[i];
    if (a == "--help") {
      Usage();
      return 0;
    } else if (a == "--name" && i + 1 < argc) {
      name = argv[++i];
    } else if (a == "--tcp") {
      tcp = true;
    } else if (a == "--deny-file") {
      policy.denyFile = withPolicy = true;
    } else if (a == "--record" && i + 1 < argc) {
      policy.record = argv[++i];
      withPolicy = true;
    } else if (a == "--allow-computer" && i + 1 < argc) {
      Utf8ToUtf16(argv[++i], &policy.allowComputer);
      withPolicy = true;
    } else if (a == "--min-level" && i + 1 < argc) {
      minimum = DWORD(std::atoi(argv[++i]));
    } else {
      return Usage();
    }
  }
  if (withPolicy || minimum) {
    const HRESULT hr = CoInitializeSecurity(withPolicy ? Check : nullptr, &policy, minimum);
    if (FAILED(hr)) {
      std::fprintf(stderr, "rpc_test_server: CoInitializeSecurity 0x%08X\n", unsigned(hr));
      return 1;
    }
  }
  HRESULT hr = RpcServeLocal(name.c_str());
  if (SUCCEEDED(hr) && tcp) hr = RpcServeNetwork();
  auto* classObject = new CRpcTestEcho;
  DWORD cookie = 0;
  if (SUCCEEDED(hr))
    hr = CoRegisterClassObject(CLSID_RpcTestEcho, static_cast<IClassFactory*>(classObject), CLSCTX_LOCAL_SERVER,
                               REGCLS_MULTIPLEUSE, &cookie);
  if (FAILED(hr)) {
    std::fprintf(stderr, "rpc_test_server: cannot serve: 0x%08X\n", unsigned(hr));
    classObject->Release();
    return 1;
  }
  std::string endpoint;
  Utf16ToUtf8(RpcLocalEndpoint(), &endpoint);
  testsupport::AnnounceAndServeUntilInputEnds(endpoint);
  CoRevokeClassObject(cookie);
  classObject->Release();
  RpcShutdown();
  return 0;
}
