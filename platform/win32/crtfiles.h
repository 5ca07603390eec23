// The C run time's file calls that work on Windows paths, and the volume's
// free space.
#pragma once

#include "platform/win32/wintypes.h"

union ULARGE_INTEGER {
  struct {
    DWORD LowPart;
    DWORD HighPart;
  } u;
  ULONGLONG QuadPart;
};
using PULARGE_INTEGER = ULARGE_INTEGER*;

// 0 when the file or directory exists (mode 0) and, for mode 2 (write) or 6,
// is not read-only; otherwise -1 with errno ENOENT or EACCES and the thread's
// last error set.
WINBASEAPI int _access(const char* path, int mode);

namespace crt {
// The C run time's rename on Windows paths: a file or directory moves to a
// name that does not exist yet. An existing target fails as MoveFileA does
// (errno EACCES, last error ERROR_ALREADY_EXISTS); a missing source gives
// ENOENT. 0 on success, else -1. C++ linkage: the C library's own rename,
// which the layer itself uses on native paths, stays what it is.
__attribute__((visibility("default"))) int rename(const char* from, const char* to);
}  // namespace crt

// The bytes free to the caller, in all and on the volume of a directory,
// from statvfs: f_bavail * f_frsize for the caller, f_blocks * f_frsize in
// all, f_bfree * f_frsize free. Any of the outs may be null. The directory
// must exist (ERROR_PATH_NOT_FOUND otherwise).
WINBASEAPI BOOL GetDiskFreeSpaceExA(LPCSTR directory, PULARGE_INTEGER freeToCaller, PULARGE_INTEGER total,
                                    PULARGE_INTEGER totalFree);

// Tests: makes every later GetDiskFreeSpaceExA answer `bytes` as the free
// space of every volume (all three values); ~0 ends the override. The
// environment variable TARNHOLD_DISK_FREE (decimal bytes) does the same for
// a child process.
WINBASEAPI void SetDiskFreeSpaceForTests(ULONGLONG bytes);
