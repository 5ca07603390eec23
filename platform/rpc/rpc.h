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

// Ends every connection, closes the endpoints and stops the layer's
// threads; a server calls it before it exits. Proxies answer
// RPC_E_DISCONNECTED afterwards.
void RpcShutdown();
