// Loopback peers for socket tests, on the system's own sockets. The
// functions take and give plain descriptors and port numbers, so test files
// that use the Windows Sockets layer can call them.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

namespace loopback {

// A listening TCP socket on 127.0.0.1 with the given backlog and a port the
// system chose (*port); -1 on failure.
int Listen(int backlog, uint16_t* port);
// The next connection of a listener; -1 when none arrives within timeoutMs.
int Accept(int listener, int timeoutMs);
// A connection to 127.0.0.1:port started without waiting for it.
int ConnectNoWait(uint16_t port);
// A port on 127.0.0.1 that nothing listens on at the moment.
uint16_t FreePort();
// True when a connection to 127.0.0.1:port is made within timeoutMs; the
// connection is closed again at once.
bool CanConnect(uint16_t port, int timeoutMs);
void Close(int fd);
// Closes with a reset rather than an orderly end.
void Reset(int fd);
// Everything the peer sends until it closes, at most limit bytes, waiting
// at most timeoutMs for each piece.
std::string ReadAll(int fd, size_t limit, int timeoutMs);
// Whatever arrives within timeoutMs, without waiting for a close.
std::string ReadFor(int fd, int timeoutMs);
bool WriteAll(int fd, const std::string& bytes);

}  // namespace loopback
