// Share modes across processes, on open-file-description locks.
//
// Each open places shared (read) locks on marker bytes far beyond any data
// offset: one byte per access right it holds and one per right it does not
// share. An open conflicts with the others when a right it asks for is
// marked "not shared", or a right it refuses to share is marked "held". The
// marks go first and the test after, so of two racing opens at least one
// sees the other; a few short retries keep such a race from failing both.
#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <ctime>

#include "platform/win32/internal.h"

namespace {

// The marker bytes: base + 0, 1, 2 mark read, write and delete held; base +
// 3, 4, 5 mark read, write and delete not shared.
constexpr off_t kMarkerBase = 0x7FFFFFFF00000000LL;
constexpr int kAttempts = 4;

int Lock(int fd, int command, short type, off_t offset, off_t length) {
  struct flock lock {};
  lock.l_type = type;
  lock.l_whence = SEEK_SET;
  lock.l_start = offset;
  lock.l_len = length;
  lock.l_pid = 0;
  if (fcntl(fd, command, &lock) != 0) return -1;
  return command == F_OFD_GETLK ? (lock.l_type == F_UNLCK ? 0 : 1) : 0;
}

// True when another open description holds a mark on that byte.
bool MarkedElsewhere(int fd, off_t offset) { return Lock(fd, F_OFD_GETLK, F_WRLCK, offset, 1) == 1; }

}  // namespace

namespace win32_internal {

DWORD ClaimShareMode(int fd, unsigned access, unsigned share) {
  access &= 7;
  if (access == 0) return NO_ERROR;
  const unsigned refused = ~share & 7;
  // The six marker bytes as bits: the ones this open marks, and the ones
  // it tests.
  const unsigned marks = access | refused << 3;
  const unsigned tests = refused | access << 3;
  for (int attempt = 0; attempt < kAttempts; ++attempt) {
    // Each run of adjacent marks in one lock.
    for (unsigned at = 0; at < 6;) {
      if (!(marks >> at & 1)) {
        ++at;
        continue;
      }
      unsigned end = at;
      while (end < 6 && (marks >> end & 1)) ++end;
      if (Lock(fd, F_OFD_SETLK, F_RDLCK, kMarkerBase + at, end - at) != 0) return NO_ERROR;
      at = end;
    }
    // The tested bytes at once, each one alone only when something lies
    // among them.
    unsigned first = 0, last = 5;
    while (!(tests >> first & 1)) ++first;
    while (!(tests >> last & 1)) --last;
    bool conflict = Lock(fd, F_OFD_GETLK, F_WRLCK, kMarkerBase + first, last - first + 1) == 1;
    if (conflict) {
      conflict = false;
      for (unsigned at = first; at <= last && !conflict; ++at)
        conflict = (tests >> at & 1) && MarkedElsewhere(fd, kMarkerBase + at);
    }
    if (!conflict) return NO_ERROR;
    Lock(fd, F_OFD_SETLK, F_UNLCK, kMarkerBase, 6);
    // A pause of its own length for each racer, so that they part.
    timespec now{};
    clock_gettime(CLOCK_MONOTONIC, &now);
    const timespec pause{0, 1000000L * (attempt + 1) + (now.tv_nsec + getpid() * 7919L) % 1000000L};
    nanosleep(&pause, nullptr);
  }
  return ERROR_SHARING_VIOLATION;
}

}  // namespace win32_internal
