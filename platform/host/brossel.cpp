// brossel: the surrogate host that the host daemon starts for an AppID.
//   brossel --appid {AppID} --activator COMPUTER\account [--activator-uid UID]
// Loads the in-process servers of every class whose AppID is that one (each
// class's InprocServer32, by the COM runtime's rule: an absolute path to a
// regular file), publishes their class objects at its endpoint and serves
// calls from the account that activated it, from root and from the host
// daemon. It ends when the last object it handed out is released (or when
// no object is asked for within "ActivationTimeout"). Exit status 0 then;
// 1 when it could not publish any class.
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <thread>
#include <vector>

#include "platform/host/hostapi.h"
#include "platform/host/hostclient.h"
#include "platform/host/hostwire.h"
#include "platform/nls/nls.h"
#include "platform/registry/registry.h"
#include "platform/rpc/rpc.h"
#include "platform/types/toolusage.h"
#include "platform/win32/paths.h"

namespace {

int Usage(std::FILE* out = stderr) {
  return PrintToolUsage(out,
                        "usage: brossel --appid {AppID} --activator COMPUTER\\account [--activator-uid UID]\n"
                        "  The surrogate host of the classes of an AppID; the host daemon starts it.\n");
}

struct Activator {
  std::u16string principal;  // COMPUTER\account
  long uid = -1;             // for an account of this computer
};
Activator g_activator;

bool SamePrincipal(const std::u16string& a, const std::u16string& b) { return U16Upper(a) == U16Upper(b); }

BOOL Policy(void*, const COM_CALLER* c) {
  if (c->transport == COM_TRANSPORT_LOCAL) {
    if (c->uid == 0 || RpcIsHostDaemon(c)) return TRUE;
    return g_activator.uid >= 0 && c->uid == g_activator.uid;
  }
  // An account of another computer, as this computer's daemon passes its calls on.
  return c->transport == COM_TRANSPORT_RELAY && SamePrincipal(c->computer + u"\\" + c->account, g_activator.principal);
}

std::atomic<long> g_instances{0};

// The class object of a module, counting the objects it makes.
class Factory final : public CountedObject<IClassFactory> {
 public:
  explicit Factory(IClassFactory* inner) : inner_(inner) {}
  HRESULT CreateInstance(IUnknown* outer, REFIID riid, void** ppv) override {
    const HRESULT hr = inner_->CreateInstance(outer, riid, ppv);
    if (SUCCEEDED(hr)) ++g_instances;
    return hr;
  }
  HRESULT LockServer(BOOL lock) override { return inner_->LockServer(lock); }

 private:
  ~Factory() override { inner_->Release(); }
  IClassFactory* inner_;
};

// The classes whose AppID value is the AppID.
std::vector<CLSID> ClassesOf(REFGUID appId) {
  std::vector<CLSID> out;
  HKEY classes = nullptr;
  if (RegOpenKeyExW(HKEY_CLASSES_ROOT, u"CLSID", 0, KEY_READ, &classes) != ERROR_SUCCESS) return out;
  for (DWORD i = 0;; ++i) {
    WCHAR name[256];
    DWORD size = 256;
    if (RegEnumKeyExW(classes, i, name, &size, nullptr, nullptr, nullptr, nullptr) != ERROR_SUCCESS) break;
    CLSID clsid{};
    if (FAILED(CLSIDFromString(name, &clsid))) continue;
    HKEY key = nullptr;
    if (RegOpenKeyExW(classes, name, 0, KEY_READ, &key) != ERROR_SUCCESS) continue;
    WCHAR value[64] = {};
    DWORD bytes = sizeof value - 2, type = 0;
    GUID id{};
    if (RegQueryValueExW(key, u"AppID", nullptr, &type, reinterpret_cast<BYTE*>(value), &bytes) == ERROR_SUCCESS &&
        type == REG_SZ && SUCCEEDED(CLSIDFromString(value, &id)) && IsEqualGUID(id, appId))
      out.push_back(clsid);
    RegCloseKey(key);
  }
  RegCloseKey(classes);
  return out;
}

}  // namespace

int main(int argc, char** argv) {
  if (AsksForHelp(argc, argv)) return Usage(stdout);
  std::u16string appIdText;
  for (int i = 1; i < argc; ++i) {
    const std::string a = argv[i];
    if (a == "--appid" && i + 1 < argc) {
      Utf8ToUtf16(argv[++i], &appIdText);
    } else if (a == "--activator" && i + 1 < argc) {
      Utf8ToUtf16(argv[++i], &g_activator.principal);
    } else if (a == "--activator-uid" && i + 1 < argc) {
      g_activator.uid = std::strtol(argv[++i], nullptr, 10);
    } else {
      return Usage();
    }
  }
  GUID appId{};
  if (appIdText.empty() || g_activator.principal.empty() || FAILED(CLSIDFromString(appIdText.c_str(), &appId)))
    return Usage();
  HRESULT hr = CoInitializeSecurity(Policy, nullptr, RPC_C_AUTHN_LEVEL_CONNECT);
  if (FAILED(hr)) {
    std::fprintf(stderr, "brossel: CoInitializeSecurity: 0x%08X\n", unsigned(hr));
    return 1;
  }
  std::vector<DWORD> cookies;
  for (const CLSID& clsid : ClassesOf(appId)) {
    IClassFactory* inner = nullptr;
    hr = CoGetClassObject(clsid, CLSCTX_INPROC_SERVER, nullptr, IID_IClassFactory, reinterpret_cast<void**>(&inner));
    if (FAILED(hr) || !inner) {
      std::fprintf(stderr, "brossel: class %s: 0x%08X\n", GuidToString(clsid).c_str(), unsigned(hr));
      continue;
    }
    auto* factory = new Factory(inner);
    DWORD cookie = 0;
    hr = CoRegisterClassObject(clsid, factory, CLSCTX_LOCAL_SERVER, REGCLS_MULTIPLEUSE | REGCLS_SURROGATE, &cookie);
    factory->Release();
    if (SUCCEEDED(hr)) cookies.push_back(cookie);
  }
  if (cookies.empty()) {
    std::fprintf(stderr, "brossel: no class of %s could be published\n", GuidToString(appId).c_str());
    return 1;
  }
  // The last object released ends the surrogate (or no object asked for
  // within the activation time), once its daemon has let it retire: from
  // then on no activation hands its endpoint out. One handed out since its
  // objects last were none keeps it serving; a caller that came in before
  // the answer keeps it until released.
  HostUseProxyStubs();
  IHostControl* daemon = nullptr;
  if (FAILED(HostDaemonObject(nullptr, IID_IHostControl, reinterpret_cast<void**>(&daemon)))) daemon = nullptr;
  const auto started = std::chrono::steady_clock::now();
  const auto idle = std::chrono::seconds(hostwire::ProductSetting(u"ActivationTimeout", 30));
  auto lastHeld = started;  // the last moment its callers were seen holding an object
  bool retired = false;
  for (;;) {
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
    const auto now = std::chrono::steady_clock::now();
    const bool none = RpcExportedObjects() == 0;
    if (!none) lastHeld = now;
    if (!(g_instances.load() > 0 ? none : now - started > idle)) continue;
    if (retired) break;
    // Without a daemon to ask (or one that does not know the call) it ends.
    const auto since = std::chrono::duration_cast<std::chrono::milliseconds>(now - lastHeld).count();
    retired = !daemon || daemon->Retire(DWORD(since)) != S_FALSE;
    if (!retired) lastHeld = now;
    if (retired && (g_instances.load() == 0 || RpcExportedObjects() == 0)) break;
  }
  if (daemon) daemon->Release();
  for (DWORD cookie : cookies) CoRevokeClassObject(cookie);
  RpcShutdown();
  CoFreeUnusedLibraries();
  return 0;
}
