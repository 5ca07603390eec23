// Out-of-process COM as this layer sees it: the access policy, the call
// context, blankets through IClientSecurity, the activator, and the hooks
// through which the call layer serves and reaches other processes.
#include "platform/com/remote.h"

#include <unistd.h>

#include <atomic>
#include <mutex>
#include <string>

#include "platform/com/outofprocess.h"
#include "platform/win32/hostlink.h"
#include "platform/win32/paths.h"

namespace {

struct SecurityState {
  std::mutex lock;
  bool initialised = false;
  ComAccessCheck check = nullptr;
  void* context = nullptr;
  DWORD minimumLevel = RPC_C_AUTHN_LEVEL_CONNECT;
};

SecurityState& Security() {
  static auto* state = new SecurityState;  // lives until the process ends
  return *state;
}

thread_local IServerSecurity* t_callContext = nullptr;

std::mutex g_activatorLock;
IClassActivator* g_activator = nullptr;

// Set by the call layer while it loads; a process without it neither serves
// nor reaches other processes.
std::atomic<const ComRemoteHooks*> g_hooks{nullptr};


}  // namespace

COMAPI HRESULT CoInitializeSecurity(ComAccessCheck check, void* context, DWORD minimumAuthnLevel) {
  if (minimumAuthnLevel > RPC_C_AUTHN_LEVEL_PKT_PRIVACY) return E_INVALIDARG;
  auto& s = Security();
  std::lock_guard<std::mutex> guard(s.lock);
  if (s.initialised) return RPC_E_TOO_LATE;
  s.initialised = true;
  s.check = check;
  s.context = context;
  s.minimumLevel = minimumAuthnLevel == RPC_C_AUTHN_LEVEL_DEFAULT ? RPC_C_AUTHN_LEVEL_CONNECT : minimumAuthnLevel;
  return S_OK;
}

COMAPI BOOL CoDefaultAccessCheck(const COM_CALLER* caller) {
  if (!caller || caller->transport != COM_TRANSPORT_LOCAL) return FALSE;
  return caller->uid == 0 || caller->uid == LONG(geteuid());
}

COMAPI HRESULT CoCheckCallAccess(const COM_CALLER* caller) {
  if (!caller) return E_ACCESSDENIED;
  ComAccessCheck check;
  void* context;
  DWORD minimum;
  {
    auto& s = Security();
    std::lock_guard<std::mutex> guard(s.lock);
    // Serving calls fixes the policy: a later CoInitializeSecurity is late.
    s.initialised = true;
    check = s.check;
    context = s.context;
    minimum = s.minimumLevel;
  }
  if (caller->authnLevel < minimum) return E_ACCESSDENIED;
  const BOOL allowed = check ? check(context, caller) : CoDefaultAccessCheck(caller);
  return allowed ? S_OK : E_ACCESSDENIED;
}

COMAPI IServerSecurity* CoSwapCallContext(IServerSecurity* context) {
  IServerSecurity* previous = t_callContext;
  t_callContext = context;
  return previous;
}

COMAPI HRESULT CoGetCallContext(REFIID riid, void** ppv) {
  if (!ppv) return E_INVALIDARG;
  *ppv = nullptr;
  if (!t_callContext) return RPC_E_CALL_COMPLETE;
  return t_callContext->QueryInterface(riid, ppv);
}

namespace {
template <typename F>
HRESULT WithClientSecurity(IUnknown* proxy, F&& f) {
  if (!proxy) return E_INVALIDARG;
  IClientSecurity* security = nullptr;
  HRESULT hr = proxy->QueryInterface(IID_IClientSecurity, reinterpret_cast<void**>(&security));
  if (FAILED(hr)) return hr;
  hr = f(security);
  security->Release();
  return hr;
}
}  // namespace

COMAPI HRESULT CoQueryProxyBlanket(IUnknown* proxy, DWORD* authnService, DWORD* authzService,
                                   OLECHAR** serverPrincipal, DWORD* authnLevel, DWORD* impLevel, void** authInfo,
                                   DWORD* capabilities) {
  return WithClientSecurity(proxy, [&](IClientSecurity* s) {
    return s->QueryBlanket(proxy, authnService, authzService, serverPrincipal, authnLevel, impLevel, authInfo,
                           capabilities);
  });
}

COMAPI HRESULT CoSetProxyBlanket(IUnknown* proxy, DWORD authnService, DWORD authzService, OLECHAR* serverPrincipal,
                                 DWORD authnLevel, DWORD impLevel, void* authInfo, DWORD capabilities) {
  return WithClientSecurity(proxy, [&](IClientSecurity* s) {
    return s->SetBlanket(proxy, authnService, authzService, serverPrincipal, authnLevel, impLevel, authInfo,
                         capabilities);
  });
}

COMAPI HRESULT CoCopyProxy(IUnknown* proxy, IUnknown** copy) {
  if (!copy) return E_INVALIDARG;
  *copy = nullptr;
  return WithClientSecurity(proxy, [&](IClientSecurity* s) { return s->CopyProxy(proxy, copy); });
}

COMAPI void CoRegisterActivator(IClassActivator* activator) {
  if (activator) activator->AddRef();
  IClassActivator* previous;
  {
    std::lock_guard<std::mutex> guard(g_activatorLock);
    previous = g_activator;
    g_activator = activator;
  }
  if (previous) previous->Release();
}

COMAPI BOOL CoIsThisComputer(const OLECHAR* name) { return name && name[0] && IsThisComputer(name); }

COMAPI void CoSetRemoteHooks(const ComRemoteHooks* hooks) { g_hooks.store(hooks); }

HRESULT ComPublishLocalServer() {
  const ComRemoteHooks* hooks = g_hooks.load();
  return hooks && hooks->publish ? hooks->publish() : S_OK;
}

HRESULT ComRemoteClassObject(REFCLSID clsid, DWORD context, const OLECHAR* computer, REFIID riid, void** ppv) {
  *ppv = nullptr;
  if (!(context & (CLSCTX_LOCAL_SERVER | CLSCTX_REMOTE_SERVER))) return REGDB_E_CLASSNOTREG;
  IClassActivator* activator;
  {
    std::lock_guard<std::mutex> guard(g_activatorLock);
    activator = g_activator;
    if (activator) activator->AddRef();
  }
  // Without one of its own, a process asks the computer's host daemon.
  if (!activator && (activator = HostLinkProvider<IClassActivator>("TarnholdHostActivator"))) activator->AddRef();
  if (!activator) return REGDB_E_CLASSNOTREG;
  // The activator gets the name without the "\\" of a UNC name.
  while (computer && *computer == u'\\') ++computer;
  BSTR name = computer && computer[0] ? SysAllocString(computer) : nullptr;
  HRESULT hr = S_OK;
  // A server that ends when its last object goes (a surrogate) may stop
  // serving between the activation that handed out its endpoint and the
  // call that reaches it; it stops only once no activation hands it out,
  // so a second activation finds another.
  for (int attempt = 0; attempt < 2; ++attempt) {
    BSTR endpoint = nullptr;
    hr = activator->GetClassEndpoint(clsid, name, context, &endpoint);
    if (SUCCEEDED(hr) && (!endpoint || !endpoint[0])) hr = REGDB_E_CLASSNOTREG;
    bool gone = false;
    if (SUCCEEDED(hr)) {
      const ComRemoteHooks* hooks = g_hooks.load();
      hr = hooks && hooks->getClassObject ? hooks->getClassObject(endpoint, clsid, riid, ppv) : REGDB_E_CLASSNOTREG;
      gone = hr == HRESULT_FROM_WIN32(RPC_S_SERVER_UNAVAILABLE) || hr == RPC_E_DISCONNECTED ||
             hr == REGDB_E_CLASSNOTREG;
    }
    SysFreeString(endpoint);
    if (!gone) break;
  }
  activator->Release();
  SysFreeString(name);
  return hr;
}
