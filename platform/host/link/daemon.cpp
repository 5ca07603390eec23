#include "platform/host/link/daemon.h"

#include <dlfcn.h>
#include <sys/stat.h>

#include <map>
#include <mutex>
#include <string>

#include "platform/host/hostapi.h"
#include "platform/host/hostclient.h"
#include "platform/host/objectdirectory.h"
#include "platform/nls/nls.h"
#include "platform/registry/remote.h"
#include "platform/root/root.h"
#include "platform/rpc/proxystub.h"
#include "platform/rpc/rpc.h"
#include "platform/win32/hostlink.h"

namespace hostlink {
namespace {

// The system's proxy/stub module, beside this library; its CLSID is the
// module's in the description file.
constexpr char kProxyStubModule[] = "libFennet.so";
constexpr CLSID kProxyStubClsid = MakeGuid("{FC535D43-80AD-4F29-B68F-581FC14C6ED3}");

}  // namespace

// The interfaces the link speaks before it can read the registry through
// the daemon: their proxies come from the module, not from HKCR.
void UseProxyStubs() {
  static std::once_flag once;
  std::call_once(once, [] {
    Dl_info info{};
    if (!dladdr(reinterpret_cast<void*>(&UseProxyStubs), &info) || !info.dli_fname) return;
    std::string dir = info.dli_fname;
    dir = dir.substr(0, dir.rfind('/'));
    void* module = dlopen((dir + "/" + kProxyStubModule).c_str(), RTLD_NOW | RTLD_LOCAL | RTLD_NODELETE);
    if (!module) return;
    using GetClassObject = HRESULT (*)(REFCLSID, REFIID, void**);
    auto get = reinterpret_cast<GetClassObject>(dlsym(module, "DllGetClassObject"));
    IRpcProxyStubFactory* factory = nullptr;
    if (!get || FAILED(get(kProxyStubClsid, IID_IRpcProxyStubFactory, reinterpret_cast<void**>(&factory))) ||
        !factory)
      return;
    for (const IID* iid : {&IID_IHostRegistry, &IID_IHostRegistryKey, &IID_IHostAccounts, &IID_IHostSecrets,
                           &IID_IHostEventLog, &IID_IHostMessenger, &IID_IHostShares, &IID_IHostServiceManager,
                           &IID_IHostControl, &IID_IHostTasks, &IID_IHostLogons, &IID_IHostSessions,
                           &IID_IClassActivator,
                           &IID_IObjectDirectory, &IID_IObjectCollection, &IID_IProgressSink, &IID_IClassFactory})
      RpcUseProxyStubFactory(*iid, factory);
    factory->Release();
  });
}

namespace {

std::mutex g_lock;
std::map<std::u16string, IUnknown*>* g_daemons = nullptr;  // guarded by g_lock; one reference each

}  // namespace

bool DaemonSocketThere() {
  struct stat st {};
  const std::string path = ComputerDataPath("run/hostd.sock");
  if (lstat(path.c_str(), &st) != 0 || !S_ISSOCK(st.st_mode)) return false;
  // Only root or the data root's owner serves as the daemon.
  return st.st_uid == 0 || long(st.st_uid) == DataRootOwner();
}

void ForgetDaemon(const std::u16string& computer) {
  std::u16string key;
  Utf8ToUtf16(ComputerDataRoot(), &key);
  key += u'\n';
  key += U16Upper(u"host:" + computer);
  IUnknown* dropped = nullptr;
  {
    std::lock_guard<std::mutex> guard(g_lock);
    if (!g_daemons) return;
    const auto it = g_daemons->find(key);
    if (it == g_daemons->end()) return;
    dropped = it->second;
    g_daemons->erase(it);
  }
  dropped->Release();
}

HRESULT Daemon(const char16_t* computer, REFIID riid, void** ppv) {
  *ppv = nullptr;
  std::u16string target = computer ? std::u16string(computer) : std::u16string();
  while (!target.empty() && target.front() == u'\\') target.erase(0, 1);
  if (CoIsThisComputer(target.c_str())) target.clear();
  // The daemon reaches the others' daemons itself, and never itself.
  const bool daemon = HostLinkIsDaemon();
  if (daemon ? target.empty() : !DaemonSocketThere()) return HRESULT_FROM_WIN32(RPC_S_SERVER_UNAVAILABLE);
  const std::u16string endpoint =
      target.empty() ? RpcHostDaemonEndpoint() : (daemon ? u"tls:" : u"host:") + target;
  std::u16string key;
  Utf8ToUtf16(ComputerDataRoot(), &key);
  key += u'\n';
  key += U16Upper(endpoint);
  IUnknown* object = nullptr;
  {
    std::lock_guard<std::mutex> guard(g_lock);
    if (!g_daemons) g_daemons = new std::map<std::u16string, IUnknown*>;
    auto it = g_daemons->find(key);
    if (it != g_daemons->end()) {
      if (RpcProxyConnected(it->second)) {
        object = it->second;
        object->AddRef();
      } else {
        it->second->Release();
        g_daemons->erase(it);
      }
    }
  }
  if (!object) {
    // What the call layer reads of the registry while the daemon is first
    // reached comes from this process's own hives, not round through it.
    RegistryLocalOnly local;
    (void)RpcCurrentSettings();
    UseProxyStubs();
    const HRESULT hr = RpcGetClassObjectAt(endpoint.c_str(), CLSID_HostDaemon, IID_IUnknown,
                                           reinterpret_cast<void**>(&object));
    if (FAILED(hr)) return hr;
    std::lock_guard<std::mutex> guard(g_lock);
    auto& slot = (*g_daemons)[key];
    if (slot) slot->Release();
    slot = object;
    object->AddRef();
  }
  const HRESULT hr = object->QueryInterface(riid, ppv);
  object->Release();
  return hr;
}

}  // namespace hostlink

HRESULT HostDaemonObject(const char16_t* computer, REFIID riid, void** ppv) {
  if (!ppv) return E_POINTER;
  return hostlink::Daemon(computer, riid, ppv);
}

void HostUseProxyStubs() { hostlink::UseProxyStubs(); }
