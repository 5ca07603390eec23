// The Windows Sockets calls, on the system calls of posix.cpp.
#include "platform/net/winsock.h"

#include <atomic>
#include <climits>
#include <cstring>
#include <string>

#include "platform/net/internal.h"
#include "platform/registry/registry.h"

namespace {

constexpr DWORD kDefaultTimeoutSeconds = 60;
// Limits both the registry setting and the bounds given to setsockopt. In milliseconds it is
// 3600000, which fits a DWORD.
constexpr DWORD kLongestTimeoutSeconds = 3600;

// Startups not yet matched by a cleanup, for the whole process, whereas the last error belongs to
// each thread.
std::atomic<int> g_startups{0};
thread_local int t_lastError = 0;

// Sets the thread's error; true when there is none.
bool Report(int error) {
  // A success stores 0 as well, so the number of an earlier failure doesn't outlive the next
  // successful call.
  t_lastError = error;
  return error == 0;
}

// Sets the thread's error and gives SOCKET_ERROR.
int Failed(int error) {
  t_lastError = error;
  return SOCKET_ERROR;
}

bool Started() { return Report(g_startups.load() > 0 ? 0 : WSANOTINITIALISED); }

// The descriptor behind a handle; false (WSAENOTSOCK) for a handle that can
// be none.
bool DescriptorOf(SOCKET s, int* fd) {
  if (!Started()) return false;
  // Only the range is checked, so that the cast to int keeps the value. *fd is written only on
  // success.
  if (s == INVALID_SOCKET || s > SOCKET(INT_MAX)) {
    Failed(WSAENOTSOCK);
    return false;
  }
  *fd = int(s);
  return true;
}

// The pointers in entry lead to the other fields of the same object. A copy would still point into
// the original, so the entry is filled in place and handed out by address.
struct HostEntry {
  hostent entry{};
  std::string name;
  in_addr address{};
  char* addresses[2] = {};
  char* aliases[1] = {};
};
thread_local HostEntry t_host;

}  // namespace

// Reads the registry on every call, so a changed setting applies to the next socket created and
// leaves existing ones alone.
DWORD HttpTimeoutSeconds() {
  HKEY key = nullptr;
  DWORD seconds = 0;
  if (RegOpenKeyExW(HKEY_LOCAL_MACHINE, u"Software\\Veltra\\Tarnhold", 0, KEY_QUERY_VALUE, &key) == ERROR_SUCCESS) {
    DWORD type = 0;
    DWORD value = 0;
    DWORD size = sizeof value;
    // A value of another type or size leaves seconds at 0, which the range check at the end turns
    // into the default: a string "5" gives 60, not 5.
    if (RegQueryValueExW(key, u"HttpTimeout", nullptr, &type, reinterpret_cast<BYTE*>(&value), &size) ==
            ERROR_SUCCESS &&
        type == REG_DWORD && size == sizeof value) {
      seconds = value;
    }
    RegCloseKey(key);
  }
  return seconds >= 1 && seconds <= kLongestTimeoutSeconds ? seconds : kDefaultTimeoutSeconds;
}

int WSAStartup(WORD versionRequested, LPWSADATA data) {
  // The major version is in the low byte: MAKEWORD(1, 0) is major 1, minor 0 and is refused.
  // Failures here are returned directly and leave the thread's last error untouched.
  const BYTE major = BYTE(versionRequested & 0xFF);
  const BYTE minor = BYTE(versionRequested >> 8);
  if (major < 1 || (major == 1 && minor < 1)) return WSAVERNOTSUPPORTED;
  if (!data) return WSAEFAULT;
  std::memset(data, 0, sizeof *data);
  // A request for any accepted 1.x is answered with 1.1, and a higher one with 2.2.
  data->wVersion = major == 1 ? MAKEWORD(1, 1) : MAKEWORD(2, 2);
  data->wHighVersion = MAKEWORD(2, 2);
  std::strcpy(data->szDescription, "Tarnhold sockets");
  std::strcpy(data->szSystemStatus, "Running");
  data->iMaxSockets = 0;
  data->iMaxUdpDg = 0;
  // Counted only after the checks have passed, so a refused startup needs no cleanup.
  ++g_startups;
  return 0;
}

int WSACleanup() {
  int count = g_startups.load();
  // The count is lowered only while it is positive. A failed exchange reloads it: when two threads
  // clean up at a count of 1, one brings it to 0 and the other then sees 0 and fails.
  while (count > 0 && !g_startups.compare_exchange_weak(count, count - 1)) {
  }
  if (count <= 0) return Failed(WSANOTINITIALISED);
  return 0;
}

int WSAGetLastError() { return t_lastError; }
void WSASetLastError(int error) { t_lastError = error; }

SOCKET socket(int af, int type, int protocol) {
  if (!Started()) return INVALID_SOCKET;
  if (af != AF_INET) {
    Failed(WSAEAFNOSUPPORT);
    return INVALID_SOCKET;
  }
  if (type != SOCK_STREAM) {
    Failed(WSAESOCKTNOSUPPORT);
    return INVALID_SOCKET;
  }
  if (protocol != 0 && protocol != IPPROTO_TCP) {
    Failed(WSAEPROTONOSUPPORT);
    return INVALID_SOCKET;
  }
  int fd = -1;
  // The setting is in seconds and the call takes milliseconds: 7 becomes 7000. The bound is fixed
  // here, at creation, until setsockopt changes it.
  if (!Report(netcalls::OpenStreamSocket(HttpTimeoutSeconds() * 1000u, &fd))) return INVALID_SOCKET;
  return SOCKET(fd);
}

// Needs the layer to be started, like the other calls on a handle, so sockets must be closed
// before the last WSACleanup.
int closesocket(SOCKET s) {
  int fd = -1;
  if (!DescriptorOf(s, &fd)) return SOCKET_ERROR;
  return Report(netcalls::CloseSocket(fd)) ? 0 : SOCKET_ERROR;
}

int connect(SOCKET s, const sockaddr* name, int nameLength) {
  int fd = -1;
  if (!DescriptorOf(s, &fd)) return SOCKET_ERROR;
  if (!name || nameLength < int(sizeof(sockaddr_in))) return Failed(WSAEFAULT);
  sockaddr_in address;
  // Copying avoids reading a sockaddr_in through a pointer that may not be aligned for it. The
  // address and the port are passed on in network order.
  std::memcpy(&address, name, sizeof address);
  if (address.sin_family != AF_INET) return Failed(WSAEAFNOSUPPORT);
  return Report(netcalls::ConnectIpv4(fd, address.sin_addr.S_un.S_addr, address.sin_port)) ? 0 : SOCKET_ERROR;
}

int send(SOCKET s, const char* buffer, int length, int flags) {
  int fd = -1;
  if (!DescriptorOf(s, &fd)) return SOCKET_ERROR;
  if (length < 0 || (length > 0 && !buffer)) return Failed(WSAEFAULT);
  if (flags != 0) return Failed(WSAEOPNOTSUPP);
  // A success reports the whole length, so callers need no loop for the rest. A failure doesn't
  // tell how many bytes had already gone out.
  return Report(netcalls::SendAll(fd, buffer, size_t(length))) ? length : SOCKET_ERROR;
}

int recv(SOCKET s, char* buffer, int length, int flags) {
  int fd = -1;
  if (!DescriptorOf(s, &fd)) return SOCKET_ERROR;
  if (length < 0 || (length > 0 && !buffer)) return Failed(WSAEFAULT);
  if (flags != 0) return Failed(WSAEOPNOTSUPP);
  size_t received = 0;
  return Report(netcalls::Receive(fd, buffer, size_t(length), &received)) ? int(received) : SOCKET_ERROR;
}

int getsockopt(SOCKET s, int level, int option, char* value, int* valueLength) {
  int fd = -1;
  if (!DescriptorOf(s, &fd)) return SOCKET_ERROR;
  // Every supported option is a DWORD, so a smaller buffer is refused. The caller's value and
  // length are written only after the query has succeeded.
  if (!value || !valueLength || *valueLength < int(sizeof(DWORD))) return Failed(WSAEFAULT);
  if (level != SOL_SOCKET) return Failed(WSAEINVAL);
  DWORD result = 0;
  int error = 0;
  switch (option) {
    case SO_ERROR: {
      int pending = 0;
      error = netcalls::PendingError(fd, &pending);
      result = DWORD(pending);
      break;
    }
    case SO_RCVTIMEO:
    case SO_SNDTIMEO: {
      uint32_t ms = 0;
      error = netcalls::GetTimeout(fd, option == SO_SNDTIMEO, &ms);
      result = ms;
      break;
    }
    default:
      error = WSAENOPROTOOPT;
  }
  if (!Report(error)) return SOCKET_ERROR;
  std::memcpy(value, &result, sizeof result);
  *valueLength = int(sizeof result);
  return 0;
}

int setsockopt(SOCKET s, int level, int option, const char* value, int valueLength) {
  int fd = -1;
  if (!DescriptorOf(s, &fd)) return SOCKET_ERROR;
  if (!value || valueLength < int(sizeof(DWORD))) return Failed(WSAEFAULT);
  if (level != SOL_SOCKET) return Failed(WSAEINVAL);
  if (option != SO_RCVTIMEO && option != SO_SNDTIMEO) return Failed(WSAENOPROTOOPT);
  DWORD ms = 0;
  std::memcpy(&ms, value, sizeof ms);
  // For the system's socket timeouts 0 means waiting without limit, so it is refused and the
  // earlier bound stays. Too long a bound is cut instead: 3600001 becomes 3600000.
  if (ms == 0) return Failed(WSAEINVAL);
  if (ms > kLongestTimeoutSeconds * 1000u) ms = kLongestTimeoutSeconds * 1000u;
  return Report(netcalls::SetTimeout(fd, option == SO_SNDTIMEO, ms)) ? 0 : SOCKET_ERROR;
}

// The result lives in the thread's t_host, so it holds until the same thread's next successful
// lookup and must not be freed by the caller.
hostent* gethostbyname(const char* name) {
  if (!Started()) return nullptr;
  if (!name) {
    Failed(WSAEFAULT);
    return nullptr;
  }
  uint32_t address = 0;
  if (!Report(netcalls::ResolveIpv4(name, &address))) return nullptr;
  HostEntry& h = t_host;
  h.name = name;
  h.address.S_un.S_addr = address;
  h.addresses[0] = reinterpret_cast<char*>(&h.address);
  h.addresses[1] = nullptr;
  h.aliases[0] = nullptr;
  // Taken after the assignment to name, which may move the string's buffer. The list of addresses
  // holds one entry and a null that ends it.
  h.entry.h_name = h.name.data();
  h.entry.h_aliases = h.aliases;
  h.entry.h_addrtype = AF_INET;
  h.entry.h_length = sizeof(in_addr);
  h.entry.h_addr_list = h.addresses;
  return &h.entry;
}
