// The system calls behind the socket layer, in a form that needs neither the
// Windows nor the system's socket declarations. Each returns 0 or a WSAE
// number unless said otherwise.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

namespace netcalls {

// A blocking TCP socket over IPv4 whose sends and receives are bounded by
// timeoutMs; the descriptor goes to *fd.
int OpenStreamSocket(uint32_t timeoutMs, int* fd);
int CloseSocket(int fd);
// Waits at most the socket's send bound for the connection to be made.
int ConnectIpv4(int fd, uint32_t addressNetOrder, uint16_t portNetOrder);
// All of the bytes, however many calls it takes, without SIGPIPE.
int SendAll(int fd, const char* data, size_t length);
// 0 to length bytes in *received (0: the peer closed).
int Receive(int fd, char* buffer, size_t length, size_t* received);
// The pending error of the socket as a WSAE number (0 when none).
int PendingError(int fd, int* error);
int GetTimeout(int fd, bool sending, uint32_t* timeoutMs);
int SetTimeout(int fd, bool sending, uint32_t timeoutMs);
// The first IPv4 address of a host name or dotted address.
int ResolveIpv4(const char* host, uint32_t* addressNetOrder);

}  // namespace netcalls
