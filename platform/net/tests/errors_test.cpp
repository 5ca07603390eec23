// How system errors become Windows Sockets numbers. This file sees the
// system's own constants, so it cannot see the Windows declarations.
#include <gtest/gtest.h>
#include <netdb.h>

#include <cerrno>

#include "platform/net/wsaerror.h"

namespace {

struct Mapping {
  int from;
  int to;
};

TEST(WsaErrors, ErrnoValuesGiveTheirWindowsNumbers) {
  const Mapping table[] = {
      {0, 0},
      {ECONNREFUSED, 10061},
      {ETIMEDOUT, 10060},
      {ECONNRESET, 10054},
      {ECONNABORTED, 10053},
      {ENETUNREACH, 10051},
      {EHOSTUNREACH, 10065},
      {EPIPE, 10058},
      {ESHUTDOWN, 10058},
      {EAGAIN, 10060},  // only a bounded wait gives it
      {EINTR, 10004},
      {EBADF, 10038},
      {ENOTSOCK, 10038},
      {EACCES, 10013},
      {EINVAL, 10022},
      {EMFILE, 10024},
      {EADDRINUSE, 10048},
      {EADDRNOTAVAIL, 10049},
      {ENETDOWN, 10050},
      {ENOBUFS, 10055},
      {ENOMEM, 10055},
      {ENOTCONN, 10057},
      {EISCONN, 10056},
      {EHOSTDOWN, 10064},
      {EAFNOSUPPORT, 10047},
  };
  for (const Mapping& m : table) EXPECT_EQ(WsaErrorFromErrno(m.from), m.to) << "errno " << m.from;
}

TEST(WsaErrors, ResolverResultsGiveTheHostErrors) {
  const Mapping table[] = {
      {0, 0},
      {EAI_NONAME, 11001},
      {EAI_AGAIN, 11002},
      {EAI_FAIL, 11003},
      {EAI_NODATA, 11004},
      {EAI_ADDRFAMILY, 11004},
      {EAI_SERVICE, 11003},
  };
  for (const Mapping& m : table) EXPECT_EQ(WsaErrorFromResolver(m.from), m.to) << "result " << m.from;
}

}  // namespace
