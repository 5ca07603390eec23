// The system side of the socket layer: POSIX sockets, poll and getaddrinfo.
#include <arpa/inet.h>
#include <fcntl.h>
#include <netdb.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <climits>
#include <cstring>

#include "platform/net/internal.h"
#include "platform/net/wsaerror.h"

int WsaErrorFromErrno(int error) {
  switch (error) {
    case 0: return 0;
    case EINTR: return WSAEINTR;
    case EBADF: return WSAENOTSOCK;
    case EACCES:
    case EPERM: return WSAEACCES;
    case EFAULT: return WSAEFAULT;
    case EINVAL: return WSAEINVAL;
    case EMFILE:
    case ENFILE: return WSAEMFILE;
    // The layer's sockets block with a bound: running out of time is the
    // only way to see EAGAIN.
    case EAGAIN: return WSAETIMEDOUT;
    case EINPROGRESS: return WSAEINPROGRESS;
    case EALREADY: return WSAEALREADY;
    case ENOTSOCK: return WSAENOTSOCK;
    case EDESTADDRREQ: return WSAEDESTADDRREQ;
    case EMSGSIZE: return WSAEMSGSIZE;
    case EPROTOTYPE: return WSAEPROTOTYPE;
    case ENOPROTOOPT: return WSAENOPROTOOPT;
    case EPROTONOSUPPORT: return WSAEPROTONOSUPPORT;
    case ESOCKTNOSUPPORT: return WSAESOCKTNOSUPPORT;
    case EOPNOTSUPP: return WSAEOPNOTSUPP;
    case EAFNOSUPPORT: return WSAEAFNOSUPPORT;
    case EADDRINUSE: return WSAEADDRINUSE;
    case EADDRNOTAVAIL: return WSAEADDRNOTAVAIL;
    case ENETDOWN: return WSAENETDOWN;
    case ENETUNREACH: return WSAENETUNREACH;
    case ENETRESET: return WSAENETRESET;
    case ECONNABORTED: return WSAECONNABORTED;
    case ECONNRESET: return WSAECONNRESET;
    case ENOBUFS:
    case ENOMEM: return WSAENOBUFS;
    case EISCONN: return WSAEISCONN;
    case ENOTCONN: return WSAENOTCONN;
    case EPIPE:
    case ESHUTDOWN: return WSAESHUTDOWN;
    case ETOOMANYREFS: return WSAETOOMANYREFS;
    case ETIMEDOUT: return WSAETIMEDOUT;
    case ECONNREFUSED: return WSAECONNREFUSED;
    case ELOOP: return WSAELOOP;
    case ENAMETOOLONG: return WSAENAMETOOLONG;
    case EHOSTDOWN: return WSAEHOSTDOWN;
    case EHOSTUNREACH: return WSAEHOSTUNREACH;
    default: return WSAEINVAL;
  }
}

int WsaErrorFromResolver(int result) {
  switch (result) {
    case 0: return 0;
    case EAI_NONAME: return WSAHOST_NOT_FOUND;
    case EAI_AGAIN: return WSATRY_AGAIN;
#ifdef EAI_NODATA
    case EAI_NODATA: return WSANO_DATA;
#endif
#ifdef EAI_ADDRFAMILY
    case EAI_ADDRFAMILY: return WSANO_DATA;
#endif
    case EAI_MEMORY: return WSAENOBUFS;
    case EAI_SYSTEM: return errno == 0 ? WSANO_RECOVERY : WsaErrorFromErrno(errno);
    default: return WSANO_RECOVERY;
  }
}

namespace netcalls {
namespace {

int LastErrno() { return WsaErrorFromErrno(errno); }

timeval TimevalOf(uint32_t ms) {
  timeval tv{};
  tv.tv_sec = time_t(ms / 1000);
  tv.tv_usec = suseconds_t((ms % 1000) * 1000);
  return tv;
}

}  // namespace

int OpenStreamSocket(uint32_t timeoutMs, int* fd) {
  int s = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, IPPROTO_TCP);
  if (s < 0) return LastErrno();
  const timeval tv = TimevalOf(timeoutMs);
  if (::setsockopt(s, SOL_SOCKET, SO_RCVTIMEO, &tv, sizeof tv) != 0 ||
      ::setsockopt(s, SOL_SOCKET, SO_SNDTIMEO, &tv, sizeof tv) != 0) {
    const int error = LastErrno();
    ::close(s);
    return error;
  }
  *fd = s;
  return 0;
}

int CloseSocket(int fd) { return ::close(fd) == 0 ? 0 : LastErrno(); }

int GetTimeout(int fd, bool sending, uint32_t* timeoutMs) {
  timeval tv{};
  socklen_t size = sizeof tv;
  if (::getsockopt(fd, SOL_SOCKET, sending ? SO_SNDTIMEO : SO_RCVTIMEO, &tv, &size) != 0) return LastErrno();
  *timeoutMs = uint32_t(tv.tv_sec) * 1000u + uint32_t(tv.tv_usec / 1000);
  return 0;
}

int SetTimeout(int fd, bool sending, uint32_t timeoutMs) {
  const timeval tv = TimevalOf(timeoutMs);
  return ::setsockopt(fd, SOL_SOCKET, sending ? SO_SNDTIMEO : SO_RCVTIMEO, &tv, sizeof tv) == 0 ? 0 : LastErrno();
}

int ConnectIpv4(int fd, uint32_t addressNetOrder, uint16_t portNetOrder) {
  uint32_t timeoutMs = 0;
  if (int error = GetTimeout(fd, true, &timeoutMs)) return error;
  const int flags = ::fcntl(fd, F_GETFL);
  if (flags < 0 || ::fcntl(fd, F_SETFL, flags | O_NONBLOCK) != 0) return LastErrno();

  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_port = portNetOrder;
  address.sin_addr.s_addr = addressNetOrder;
  int error = 0;
  if (::connect(fd, reinterpret_cast<const sockaddr*>(&address), sizeof address) != 0) {
    if (errno != EINPROGRESS) {
      error = LastErrno();
    } else {
      // Wait for the handshake, at most the bound in all.
      using Clock = std::chrono::steady_clock;
      const auto deadline = Clock::now() + std::chrono::milliseconds(timeoutMs);
      for (;;) {
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now()).count();
        if (left <= 0) {
          error = WSAETIMEDOUT;
          break;
        }
        pollfd p{fd, POLLOUT, 0};
        const int ready = ::poll(&p, 1, left > INT_MAX ? INT_MAX : int(left));
        if (ready < 0 && errno == EINTR) continue;
        if (ready < 0) {
          error = LastErrno();
        } else if (ready == 0) {
          error = WSAETIMEDOUT;
        } else {
          int pending = 0;
          socklen_t size = sizeof pending;
          error = ::getsockopt(fd, SOL_SOCKET, SO_ERROR, &pending, &size) != 0 ? LastErrno()
                                                                              : WsaErrorFromErrno(pending);
        }
        break;
      }
    }
  }
  if (::fcntl(fd, F_SETFL, flags) != 0 && error == 0) error = LastErrno();
  return error;
}

int SendAll(int fd, const char* data, size_t length) {
  while (length > 0) {
    const ssize_t sent = ::send(fd, data, length, MSG_NOSIGNAL);
    if (sent < 0) {
      if (errno == EINTR) continue;
      return LastErrno();
    }
    data += sent;
    length -= size_t(sent);
  }
  return 0;
}

int Receive(int fd, char* buffer, size_t length, size_t* received) {
  for (;;) {
    const ssize_t got = ::recv(fd, buffer, length, 0);
    if (got >= 0) {
      *received = size_t(got);
      return 0;
    }
    if (errno != EINTR) return LastErrno();
  }
}

int PendingError(int fd, int* error) {
  int pending = 0;
  socklen_t size = sizeof pending;
  if (::getsockopt(fd, SOL_SOCKET, SO_ERROR, &pending, &size) != 0) return LastErrno();
  *error = WsaErrorFromErrno(pending);
  return 0;
}

int ResolveIpv4(const char* host, uint32_t* addressNetOrder) {
  addrinfo hints{};
  hints.ai_family = AF_INET;
  hints.ai_socktype = SOCK_STREAM;
  addrinfo* found = nullptr;
  errno = 0;
  const int result = ::getaddrinfo(host, nullptr, &hints, &found);
  if (result != 0) return WsaErrorFromResolver(result);
  int error = WSANO_DATA;
  for (const addrinfo* a = found; a; a = a->ai_next) {
    if (a->ai_family == AF_INET && a->ai_addrlen >= sizeof(sockaddr_in)) {
      *addressNetOrder = reinterpret_cast<const sockaddr_in*>(a->ai_addr)->sin_addr.s_addr;
      error = 0;
      break;
    }
  }
  ::freeaddrinfo(found);
  return error;
}

}  // namespace netcalls
