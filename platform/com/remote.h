// Out-of-process COM: the access policy and minimum authentication level of
// a server, the call context its methods read, the blankets of proxies, and
// the activator that says where a class is served. The calls themselves go
// through the call layer (platform/rpc), which this layer loads when a
// process first publishes a class or asks for one out of process.
#pragma once

#include <string>

#include "platform/com/com.h"

constexpr HRESULT RPC_E_INVALIDMETHOD = MakeHr(0x80010107u);
constexpr HRESULT RPC_E_DISCONNECTED = MakeHr(0x80010108u);
constexpr HRESULT RPC_E_TOO_LATE = MakeHr(0x80010119u);
constexpr HRESULT RPC_E_TIMEOUT = MakeHr(0x8001011Fu);
constexpr DWORD RPC_S_OUT_OF_RESOURCES = 1721;
constexpr DWORD RPC_S_SERVER_TOO_BUSY = 1723;
constexpr DWORD RPC_X_BAD_STUB_DATA = 1783;
constexpr HRESULT HR_RPC_X_BAD_STUB_DATA = MakeHr(0x800706F7u);

// Authentication levels: what a caller asks of its calls.
constexpr DWORD RPC_C_AUTHN_LEVEL_DEFAULT = 0;
constexpr DWORD RPC_C_AUTHN_LEVEL_NONE = 1;
constexpr DWORD RPC_C_AUTHN_LEVEL_CONNECT = 2;
constexpr DWORD RPC_C_AUTHN_LEVEL_CALL = 3;
constexpr DWORD RPC_C_AUTHN_LEVEL_PKT = 4;
constexpr DWORD RPC_C_AUTHN_LEVEL_PKT_INTEGRITY = 5;
constexpr DWORD RPC_C_AUTHN_LEVEL_PKT_PRIVACY = 6;

constexpr DWORD RPC_C_AUTHN_NONE = 0;
constexpr DWORD RPC_C_AUTHN_WINNT = 10;
constexpr DWORD RPC_C_AUTHN_DEFAULT = 0xFFFFFFFFu;
constexpr DWORD RPC_C_AUTHZ_NONE = 0;
constexpr DWORD RPC_C_AUTHZ_DEFAULT = 0xFFFFFFFFu;
constexpr DWORD RPC_C_IMP_LEVEL_DEFAULT = 0;
constexpr DWORD RPC_C_IMP_LEVEL_ANONYMOUS = 1;
constexpr DWORD RPC_C_IMP_LEVEL_IDENTIFY = 2;
constexpr DWORD RPC_C_IMP_LEVEL_IMPERSONATE = 3;
constexpr DWORD RPC_C_IMP_LEVEL_DELEGATE = 4;
constexpr DWORD EOAC_NONE = 0;
#define COLE_DEFAULT_PRINCIPAL (reinterpret_cast<OLECHAR*>(-1))
#define COLE_DEFAULT_AUTHINFO (reinterpret_cast<void*>(-1))

// How a call reached this process.
enum ComTransport : DWORD {
  COM_TRANSPORT_LOCAL = 1,  // a Unix socket of this computer
  COM_TRANSPORT_TLS = 2,    // TCP with mutual TLS from another computer
  COM_TRANSPORT_RELAY = 3,  // another computer's call, passed on by this computer's host daemon
};

// Who makes a call. The uid, gid and pid come from the socket's peer
// credentials and are -1 over TLS and relayed; computer and account name the
// caller as "COMPUTER\account", which the calling computer vouches for over
// TLS and relayed. A local caller's account is the account of its uid in the
// computer's table (platform/win32/accounts.h), else its Unix name.
struct COM_CALLER {
  DWORD transport = 0;
  LONG uid = -1;
  LONG gid = -1;
  LONG pid = -1;
  std::u16string computer;
  std::u16string account;
  DWORD authnLevel = RPC_C_AUTHN_LEVEL_CONNECT;
};

// The access policy of a server: TRUE lets the call run.
using ComAccessCheck = BOOL (*)(void* context, const COM_CALLER* caller);

COM_INTERFACE(IServerSecurity) : IUnknown {
  // The blanket of the call being served. *privileges, when asked, points
  // at the caller's account ("COMPUTER\name"), valid during the call;
  // *serverPrincipal is always null.
  virtual HRESULT QueryBlanket(DWORD* authnService, DWORD* authzService, OLECHAR** serverPrincipal,
                               DWORD* authnLevel, DWORD* impLevel, void** privileges, DWORD* capabilities) = 0;
  virtual HRESULT GetCaller(COM_CALLER* caller) = 0;

 protected:
  ~IServerSecurity() = default;
};
DECLARE_IID(IServerSecurity, "{0000013E-0000-0000-C000-000000000046}");

COM_INTERFACE(IClientSecurity) : IUnknown {
  virtual HRESULT QueryBlanket(IUnknown* proxy, DWORD* authnService, DWORD* authzService, OLECHAR** serverPrincipal,
                               DWORD* authnLevel, DWORD* impLevel, void** authInfo, DWORD* capabilities) = 0;
  virtual HRESULT SetBlanket(IUnknown* proxy, DWORD authnService, DWORD authzService, OLECHAR* serverPrincipal,
                             DWORD authnLevel, DWORD impLevel, void* authInfo, DWORD capabilities) = 0;
  virtual HRESULT CopyProxy(IUnknown* proxy, IUnknown** copy) = 0;

 protected:
  ~IClientSecurity() = default;
};
DECLARE_IID(IClientSecurity, "{0000013D-0000-0000-C000-000000000046}");

// Says where a class is served: an endpoint "unix:PATH" (a server of this
// computer) or "tls:NAME" (a computer of the hosts table).
COM_INTERFACE(IClassActivator) : IUnknown {
  // computer is null for this computer; context is the caller's class
  // context. REGDB_E_CLASSNOTREG when no server of the class is known.
  virtual HRESULT GetClassEndpoint(REFCLSID clsid, BSTR computer, DWORD context, BSTR* endpoint) = 0;

 protected:
  ~IClassActivator() = default;
};
DECLARE_IID(IClassActivator, "{7990FC6C-2B52-4D66-9E2B-AF18320E44FD}");

// The process's access policy and the lowest authentication level it
// serves, set once before the process serves calls: RPC_E_TOO_LATE for a
// second call. Without one a process serves only root and its own uid, at
// RPC_C_AUTHN_LEVEL_CONNECT or above. A null check keeps that default rule.
COMAPI HRESULT CoInitializeSecurity(ComAccessCheck check, void* context, DWORD minimumAuthnLevel);
// The default rule: a caller of this computer that is root or this
// process's own uid.
COMAPI BOOL CoDefaultAccessCheck(const COM_CALLER* caller);
// The call being served on this thread: IServerSecurity (RPC_E_CALL_COMPLETE
// outside a call).
COMAPI HRESULT CoGetCallContext(REFIID riid, void** ppv);

// Blankets of proxies. A proxy starts at RPC_C_AUTHN_LEVEL_CONNECT; every
// call carries its proxy's level. E_NOINTERFACE for an object that is not a
// proxy.
COMAPI HRESULT CoQueryProxyBlanket(IUnknown* proxy, DWORD* authnService, DWORD* authzService,
                                   OLECHAR** serverPrincipal, DWORD* authnLevel, DWORD* impLevel, void** authInfo,
                                   DWORD* capabilities);
COMAPI HRESULT CoSetProxyBlanket(IUnknown* proxy, DWORD authnService, DWORD authzService, OLECHAR* serverPrincipal,
                                 DWORD authnLevel, DWORD impLevel, void* authInfo, DWORD capabilities);
// A proxy of the same object with a blanket of its own.
COMAPI HRESULT CoCopyProxy(IUnknown* proxy, IUnknown** copy);

// The activator that out-of-process activation asks; null removes it.
// Without one, the host daemon's activator of the host link library is
// asked (platform/win32/hostlink.h), and without that, activation out of
// process answers REGDB_E_CLASSNOTREG.
COMAPI void CoRegisterActivator(IClassActivator* activator);

// True for this computer's name, with or without a leading "\\", in any case.
COMAPI BOOL CoIsThisComputer(const OLECHAR* name);

// The proxy/stub class of an interface: HKCR\Interface\{iid}\ProxyStubClsid32.
// REGDB_E_IIDNOTREG when the interface has none.
constexpr HRESULT REGDB_E_IIDNOTREG = MakeHr(0x80040155u);
COMAPI HRESULT CoGetPSClsid(REFIID iid, CLSID* clsid);

constexpr HRESULT RPC_E_CALL_COMPLETE = MakeHr(0x80010117u);

// ---- For the call layer ---------------------------------------------------------

struct ComRemoteHooks {
  // Starts serving this process's endpoint when it does not yet.
  HRESULT (*publish)();
  // The class object of a class at an endpoint the activator named.
  HRESULT (*getClassObject)(const OLECHAR* endpoint, REFCLSID clsid, REFIID riid, void** ppv);
};
COMAPI void CoSetRemoteHooks(const ComRemoteHooks* hooks);

// A class object registered with CLSCTX_LOCAL_SERVER: what a caller of
// another process may activate. REGDB_E_CLASSNOTREG for any other class.
COMAPI HRESULT CoGetPublishedClassObject(REFCLSID clsid, REFIID riid, void** ppv);
// The process's access policy and minimum level applied to one caller:
// S_OK or E_ACCESSDENIED.
COMAPI HRESULT CoCheckCallAccess(const COM_CALLER* caller);
// Makes context the call context of this thread (null: none) and answers
// the one it replaces; the layer keeps no reference.
COMAPI IServerSecurity* CoSwapCallContext(IServerSecurity* context);
