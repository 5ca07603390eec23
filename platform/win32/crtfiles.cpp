#include "platform/win32/crtfiles.h"

#include <sys/statvfs.h>

#include <atomic>
#include <cerrno>
#include <cstdlib>

#include "platform/win32/fileapi.h"
#include "platform/win32/internal.h"

using namespace win32_internal;

namespace {

constexpr ULONGLONG kNoOverride = ~0ull;
std::atomic<ULONGLONG> g_freeOverride{kNoOverride};

ULONGLONG FreeOverride() {
  const ULONGLONG set = g_freeOverride.load();
  if (set != kNoOverride) return set;
  const char* env = std::getenv("TARNHOLD_DISK_FREE");
  if (!env || !*env) return kNoOverride;
  char* end = nullptr;
  const unsigned long long value = std::strtoull(env, &end, 10);
  return end && !*end ? ULONGLONG(value) : kNoOverride;
}

int CrtFail(DWORD error) {
  SetLastError(error);
  errno = (error == ERROR_FILE_NOT_FOUND || error == ERROR_PATH_NOT_FOUND || error == ERROR_INVALID_NAME) ? ENOENT
                                                                                                        : EACCES;
  return -1;
}

}  // namespace

int _access(const char* path, int mode) {
  if (!path || (mode & ~6)) {
    SetLastError(ERROR_INVALID_PARAMETER);
    errno = EINVAL;
    return -1;
  }
  const DWORD attributes = GetFileAttributesA(path);
  if (attributes == INVALID_FILE_ATTRIBUTES) return CrtFail(GetLastError());
  if ((mode & 2) && (attributes & FILE_ATTRIBUTE_READONLY) && !(attributes & FILE_ATTRIBUTE_DIRECTORY))
    return CrtFail(ERROR_ACCESS_DENIED);
  return 0;
}

int crt::rename(const char* from, const char* to) {
  if (!from || !to) {
    SetLastError(ERROR_INVALID_PARAMETER);
    errno = EINVAL;
    return -1;
  }
  // No replacing: an existing target fails with ERROR_ALREADY_EXISTS.
  if (!MoveFileExA(from, to, MOVEFILE_COPY_ALLOWED)) return CrtFail(GetLastError());
  return 0;
}

BOOL GetDiskFreeSpaceExA(LPCSTR directory, PULARGE_INTEGER freeToCaller, PULARGE_INTEGER total,
                         PULARGE_INTEGER totalFree) {
  Resolved r;
  if (const DWORD error = ResolveName(directory ? directory : ".", &r)) return Fail(error, FALSE);
  if (!r.found) return Fail(ERROR_PATH_NOT_FOUND, FALSE);
  const ULONGLONG forced = FreeOverride();
  ULONGLONG caller = forced, all = forced, free = forced;
  if (forced == kNoOverride) {
    struct statvfs vfs {};
    if (statvfs(r.native.c_str(), &vfs) != 0) return Fail(ErrorFromErrno(errno), FALSE);
    caller = ULONGLONG(vfs.f_bavail) * vfs.f_frsize;
    all = ULONGLONG(vfs.f_blocks) * vfs.f_frsize;
    free = ULONGLONG(vfs.f_bfree) * vfs.f_frsize;
  }
  if (freeToCaller) freeToCaller->QuadPart = caller;
  if (total) total->QuadPart = all;
  if (totalFree) totalFree->QuadPart = free;
  return TRUE;
}

void SetDiskFreeSpaceForTests(ULONGLONG bytes) { g_freeOverride.store(bytes); }
