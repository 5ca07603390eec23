// Windows Sockets 1.1, the part the system's HTTP client calls, on POSIX
// sockets.
//
// Every connect, send and receive is bounded by the setting "HttpTimeout"
// (REG_DWORD, seconds, HKEY_LOCAL_MACHINE "Software\Veltra\Tarnhold"; 60 when
// missing or outside 1-3600), read when a socket is created; reaching the
// bound fails the call with WSAETIMEDOUT. A send never raises SIGPIPE and
// hands over all its bytes, calling the system as often as it takes. Errors
// are the WSAE numbers, kept per thread: each call sets 0 when it succeeds.
//
// The functions keep their Windows names with C++ linkage, so they never
// stand in for the C library's functions of the same names in the process.
// This header therefore cannot be used together with the system's socket
// headers in one source file.
#pragma once

#if defined(_SYS_SOCKET_H) || defined(_NETINET_IN_H) || defined(_NETDB_H)
#error "platform/net/winsock.h cannot be included together with the system's socket headers"
#endif

#include "platform/net/wsaerror.h"
#include "platform/types/types.h"

using SOCKET = uintptr_t;
constexpr SOCKET INVALID_SOCKET = ~SOCKET(0);
constexpr int SOCKET_ERROR = -1;

constexpr WORD MAKEWORD(BYTE low, BYTE high) { return WORD(low | (WORD(high) << 8)); }

constexpr int AF_INET = 2;
constexpr int SOCK_STREAM = 1;
constexpr int IPPROTO_TCP = 6;
constexpr int SOL_SOCKET = 0xFFFF;
constexpr int SO_ERROR = 0x1007;
constexpr int SO_SNDTIMEO = 0x1005;  // DWORD milliseconds
constexpr int SO_RCVTIMEO = 0x1006;  // DWORD milliseconds

struct WSADATA {
  WORD wVersion;
  WORD wHighVersion;
  char szDescription[257];
  char szSystemStatus[129];
  unsigned short iMaxSockets;
  unsigned short iMaxUdpDg;
  char* lpVendorInfo;
};
using LPWSADATA = WSADATA*;

struct in_addr {
  union {
    struct {
      BYTE s_b1, s_b2, s_b3, s_b4;
    } S_un_b;
    uint32_t S_addr;  // network byte order
  } S_un;
};

struct sockaddr {
  uint16_t sa_family;
  char sa_data[14];
};

struct sockaddr_in {
  int16_t sin_family;
  uint16_t sin_port;  // network byte order
  in_addr sin_addr;
  char sin_zero[8];
};
static_assert(sizeof(sockaddr_in) == sizeof(sockaddr));

struct hostent {
  char* h_name;
  char** h_aliases;
  int16_t h_addrtype;
  int16_t h_length;
  char** h_addr_list;
};

// 0 or a WSAE number. A version below 1.1 gives WSAVERNOTSUPPORTED; each
// successful call is matched by one WSACleanup.
int WSAStartup(WORD versionRequested, LPWSADATA data);
int WSACleanup();
int WSAGetLastError();
void WSASetLastError(int error);

// Stream sockets of AF_INET only. Until WSAStartup the calls fail with
// WSANOTINITIALISED.
SOCKET socket(int af, int type, int protocol);
int closesocket(SOCKET s);
int connect(SOCKET s, const sockaddr* name, int nameLength);
// The whole buffer, or SOCKET_ERROR.
int send(SOCKET s, const char* buffer, int length, int flags);
// 1 to length bytes, 0 when the peer has closed, or SOCKET_ERROR.
int recv(SOCKET s, char* buffer, int length, int flags);
// SOL_SOCKET with SO_ERROR (the pending error as a WSAE number),
// SO_RCVTIMEO or SO_SNDTIMEO, each a 4-byte value.
int getsockopt(SOCKET s, int level, int option, char* value, int* valueLength);
// SOL_SOCKET with SO_RCVTIMEO or SO_SNDTIMEO: the bound of each receive or
// send from now on, a 4-byte value in milliseconds; more than an hour is an
// hour. A socket of this layer never waits without a bound: 0 (no bound
// on Windows) fails with WSAEINVAL.
int setsockopt(SOCKET s, int level, int option, const char* value, int valueLength);

// A host name or a dotted address; the entry holds its first IPv4 address.
// The entry belongs to the calling thread until its next call.
hostent* gethostbyname(const char* name);

constexpr uint16_t htons(uint16_t v) { return uint16_t((v >> 8) | (v << 8)); }
constexpr uint16_t ntohs(uint16_t v) { return htons(v); }

// The bound every socket created now gets, in seconds.
DWORD HttpTimeoutSeconds();
