// The call layer between processes: every process that serves COM objects
// to other processes, or uses theirs, links it. Its proxies and stubs come
// from the proxy/stub modules generated from interfaces.ridl; the calls ride
// on Cap'n Proto's two-party RPC (see README.md).
#pragma once

#include <cstdint>
#include <string>

#include "platform/com/remote.h"

// The settings of the process, read once from HKLM "Software\Veltra\Tarnhold".
struct RpcSettings {
  uint32_t callTimeoutSeconds;     // "RpcTimeout", default 300
  uint32_t connectTimeoutSeconds;  // "RpcConnectTimeout", default 10
  uint32_t maxFrameBytes;          // "RpcMaxFrame", default 16 MiB
};
RpcSettings RpcCurrentSettings();

// Fixed bounds.
constexpr uint32_t kRpcHelloSeconds = 5;
constexpr uint32_t kRpcMaxCallsInFlight = 256;
constexpr uint32_t kRpcMaxExportsPerConnection = 10000;
constexpr uint32_t kRpcMaxValuesPerCall = 256;
constexpr uint16_t kRpcDefaultPort = 7473;
constexpr uint32_t kRpcVersion = 1;

// Opens this process's endpoint, the Unix socket <root>/run/NAME (mode
// 0666: the access policy decides, not the file mode). A null name is
// "p<pid>". S_OK when it is open already (under any name).
HRESULT RpcServeLocal(const char* name);
// The endpoint text ("unix:PATH") of this process, empty before it serves.
std::u16string RpcLocalEndpoint();
// Serves callers of other computers on TCP at the address the hosts table
// gives this computer, with mutual TLS 1.3 and the certificate under
// <root>/tls (cert.pem, key.pem, ca.pem).
HRESULT RpcServeNetwork();

// The class object of a class published at an endpoint ("unix:PATH" or
// "tls:NAME"), through the connection the process keeps to it.
HRESULT RpcGetClassObjectAt(const OLECHAR* endpoint, REFCLSID clsid, REFIID riid, void** ppv);

// The object table of the process behind an endpoint.
struct RpcObjectCounts {
  uint32_t objects = 0;            // objects it exports on all its connections
  uint32_t connectionObjects = 0;  // those on the connection asked through
  uint32_t connections = 0;        // connections it serves
};
HRESULT RpcQueryCounts(const OLECHAR* endpoint, RpcObjectCounts* counts);

// ---- The host daemon's part ------------------------------------------------------------
// One process per computer, the host daemon (platform/host), serves at
// <root>/run/hostd.sock and writes its pid to <root>/run/hostd.pid; it is
// the only process that serves TCP to other computers and the only one that
// vouches for callers of another computer to the servers of its own.

// The endpoint text of this computer's host daemon, and its pid file.
std::u16string RpcHostDaemonEndpoint();
std::string RpcHostDaemonPidFile();
// Whether a local caller is this computer's host daemon: the pid and uid of
// its socket are those of the pid file, which root or this process's own
// account owns and nobody else may write.
bool RpcIsHostDaemon(const COM_CALLER* caller);

// Turns on the relay of this process (the host daemon): a local caller's
// session may ask for the session of another computer's daemon, reached
// over TLS, on which this computer vouches for the caller's account.
// Endpoints "host:NAME" of every process use it: their calls travel to
// this computer's daemon, then over TLS to NAME's daemon.
void RpcEnableRelay();

// The host daemon's log-on sessions with other computers. The relay asks
// `relayed` for the session token it presents with a local caller's calls
// to a computer (empty: none, the caller is its account of this
// computer); the principal it vouches for is then "COMPUTER\account",
// a line break and the token. A daemon that is given such a principal
// over TLS asks `resolve` which of its own accounts the token stands for,
// for that calling computer; the caller is then that account of this
// computer, and a token it does not know is refused (E_ACCESSDENIED).
using RpcRelayedSession = std::u16string (*)(const COM_CALLER& caller, const std::u16string& computer);
using RpcSessionAccount = bool (*)(const std::u16string& callingComputer, const std::u16string& token,
                                   std::u16string* account);
void RpcSetSessionHooks(RpcRelayedSession relayed, RpcSessionAccount resolve);

// The activation of classes this process does not publish itself, for the
// callers of other computers: the handler names the endpoint of a server
// of this computer (starting it when it must); the class object comes from
// there, on a connection on which this process vouches for the caller, and
// passes to the caller as it is. Runs on a server thread.
using RpcActivationHandler = HRESULT (*)(void* context, const COM_CALLER* caller, REFCLSID clsid,
                                         std::u16string* endpoint);
void RpcSetActivationHandler(RpcActivationHandler handler, void* context);

// Who is behind an endpoint, as its socket's credentials name it (the uid,
// gid and pid of a local server).
HRESULT RpcEndpointPeer(const OLECHAR* endpoint, COM_CALLER* peer);
// Whether a proxy's connection still stands (true for an object of this
// process); false once it ended.
bool RpcProxyConnected(IUnknown* object);
// Whether two interface pointers stand for one object: the same object of
// this process, or proxies of one capability.
bool RpcSameObject(IUnknown* a, IUnknown* b);
// Makes `factory` the proxy/stub factory of an interface in this process,
// ahead of what HKCR\Interface says (for the host daemon's link, which
// cannot read the registry before it reaches the daemon).
void RpcUseProxyStubFactory(REFIID iid, struct IRpcProxyStubFactory* factory);

// The objects this process exports on all its connections (what its
// callers hold of it).
uint32_t RpcExportedObjects();

// Ends every connection, closes the endpoints and stops the layer's
// threads; a server calls it before it exits. Proxies answer
// RPC_E_DISCONNECTED afterwards.
void RpcShutdown();
