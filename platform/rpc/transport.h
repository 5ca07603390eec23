// The byte streams under the connections: Unix sockets of this computer,
// TCP with mutual TLS 1.3 between computers. Loop thread only.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "platform/rpc/internal.h"

namespace rpc {

struct Dialed {
  kj::Own<kj::AsyncIoStream> stream;
  COM_CALLER peer;  // the server, as the transport names it
};

// Connects to "unix:PATH" or "tls:NAME".
kj::Promise<Dialed> Dial(const std::u16string& endpoint);
// The HRESULT for a failure to connect: E_ACCESSDENIED when TLS refused
// the peer or us, HRESULT_FROM_WIN32(RPC_S_SERVER_UNAVAILABLE) otherwise.
HRESULT HresultOfDialFailure(const kj::Exception& e);
// Stops accepting and removes this process's socket file.
void CancelListeners();

// An IPv4 address and port of the hosts table, "ADDRESS[:PORT]".
struct HostAddress {
  uint32_t address = 0;  // network order
  uint16_t port = 0;     // host order
};
bool ParseHostAddress(const std::string& text, HostAddress* out);
// The entry of a computer; false when the table has none (or it does not parse).
bool LookupHost(const std::u16string& name, HostAddress* out);
// Every name the table gives an address (the port is not compared).
std::vector<std::u16string> HostNamesOf(uint32_t address);

}  // namespace rpc
