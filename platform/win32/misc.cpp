// Memory, waiting, identity and module calls; the errno table.
#include "platform/win32/misc.h"

#include <dlfcn.h>
#include <sys/random.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <string>

#include "platform/win32/internal.h"

using namespace win32_internal;

DWORD Win32ErrorFromErrno(int err) {
  switch (err) {
    case 0:
      return NO_ERROR;
    case ENOENT:
      return ERROR_FILE_NOT_FOUND;
    case ENOTDIR:
      return ERROR_PATH_NOT_FOUND;
    case EACCES:
    case EPERM:
    case EISDIR:
      return ERROR_ACCESS_DENIED;
    case EBADF:
      return ERROR_INVALID_HANDLE;
    case ENOMEM:
      return ERROR_NOT_ENOUGH_MEMORY;
    case EXDEV:
      return ERROR_NOT_SAME_DEVICE;
    case EROFS:
      return ERROR_WRITE_PROTECT;
    case EEXIST:
      return ERROR_FILE_EXISTS;
    case EINVAL:
      return ERROR_INVALID_PARAMETER;
    case ENOSPC:
    case EDQUOT:
      return ERROR_DISK_FULL;
    case ENOTEMPTY:
      return ERROR_DIR_NOT_EMPTY;
    case ENOEXEC:
      return ERROR_BAD_EXE_FORMAT;
    case ENAMETOOLONG:
      return ERROR_FILENAME_EXCED_RANGE;
    case ELOOP:
      return ERROR_CANT_RESOLVE_FILENAME;
    case EMFILE:
    case ENFILE:
      return ERROR_TOO_MANY_OPEN_FILES;
    default:
      return ERROR_GEN_FAILURE;
  }
}

namespace win32_internal {

DWORD ErrorFromErrno(int err, bool isDirectory, bool pathMissing) {
  if (err == ENOENT && pathMissing) return ERROR_PATH_NOT_FOUND;
  if (err == EEXIST && isDirectory) return ERROR_ALREADY_EXISTS;
  return Win32ErrorFromErrno(err);
}

}  // namespace win32_internal

HLOCAL LocalAlloc(UINT flags, SIZE_T bytes) {
  if (flags & ~(LMEM_MOVEABLE | LMEM_ZEROINIT)) return Fail(ERROR_INVALID_PARAMETER, static_cast<HLOCAL>(nullptr));
  void* block = (flags & LMEM_ZEROINIT) ? std::calloc(bytes ? bytes : 1, 1) : std::malloc(bytes ? bytes : 1);
  if (!block) return Fail(ERROR_NOT_ENOUGH_MEMORY, static_cast<HLOCAL>(nullptr));
  return block;
}

HLOCAL LocalFree(HLOCAL memory) {
  std::free(memory);
  return nullptr;
}

void* SecureZeroMemory(void* ptr, SIZE_T count) {
  if (ptr && count > 0) explicit_bzero(ptr, count);
  return ptr;
}

BOOL RtlGenRandom(void* buffer, ULONG length) {
  if (!buffer && length > 0) return Fail(ERROR_INVALID_PARAMETER, FALSE);
  auto* bytes = static_cast<unsigned char*>(buffer);
  size_t done = 0;
  while (done < length) {
    const ssize_t got = getrandom(bytes + done, length - done, 0);
    if (got < 0 && errno == EINTR) continue;
    if (got <= 0) {
      const DWORD error = got < 0 ? Win32ErrorFromErrno(errno) : ERROR_GEN_FAILURE;
      std::memset(bytes, 0, length);
      return Fail(error, FALSE);
    }
    done += size_t(got);
  }
  return TRUE;
}

BOOL IsBadStringPtrA(LPCSTR text, uintptr_t maxChars) { return maxChars != 0 && !text ? TRUE : FALSE; }

DWORD GetCurrentThreadId() { return DWORD(syscall(SYS_gettid)); }

void Sleep(DWORD milliseconds) {
  if (milliseconds == INFINITE) {
    for (;;) pause();
  }
  timespec left{static_cast<time_t>(milliseconds / 1000), static_cast<long>(milliseconds % 1000) * 1000000L};
  while (nanosleep(&left, &left) != 0 && errno == EINTR) {
  }
}

DWORD GetTickCount() {
  timespec now{};
  clock_gettime(CLOCK_MONOTONIC, &now);
  const uint64_t ms = uint64_t(now.tv_sec) * 1000u + uint64_t(now.tv_nsec) / 1000000u;
  return static_cast<DWORD>(ms);  // the low 32 bits: the count wraps
}

// RevertToSelf and ImpersonateLoggedOnUser live with the tokens
// (security.cpp).

namespace {

bool ModulePath(HMODULE module, std::string* path) {
  char buffer[PATH_MAX];
  if (!module) {
    const ssize_t n = readlink("/proc/self/exe", buffer, sizeof buffer - 1);
    if (n <= 0) return false;
    path->assign(buffer, static_cast<size_t>(n));
    return true;
  }
  Dl_info info{};
  if (!dladdr(module, &info) || info.dli_fbase != module || !info.dli_fname) return false;
  if (info.dli_fname[0] == '/') {
    *path = info.dli_fname;
    return true;
  }
  // The program itself is reported by the name it was started with.
  if (realpath(info.dli_fname, buffer)) {
    *path = buffer;
    return true;
  }
  return ModulePath(nullptr, path);
}

template <typename C>
DWORD GiveModulePath(HMODULE module, C* buffer, DWORD size) {
  std::string native;
  if (!ModulePath(module, &native)) return Fail(ERROR_MOD_NOT_FOUND, 0u);
  std::u16string wide;
  if (!FromUtf8(native, &wide)) return Fail(ERROR_INVALID_NAME, 0u);
  std::basic_string<C> text;
  if constexpr (sizeof(C) == 1) {
    text = NarrowText(wide);
  } else {
    text = wide;
  }
  if (!buffer || size == 0) return Fail(ERROR_INSUFFICIENT_BUFFER, 0u);
  CopyTruncated(std::basic_string_view<C>(text), buffer, size);
  if (text.size() + 1 > size) return Fail(ERROR_INSUFFICIENT_BUFFER, size);
  SetLastError(NO_ERROR);
  return static_cast<DWORD>(text.size());
}

}  // namespace

DWORD GetModuleFileNameA(HMODULE module, LPSTR buffer, DWORD size) { return GiveModulePath(module, buffer, size); }
DWORD GetModuleFileNameW(HMODULE module, LPWSTR buffer, DWORD size) { return GiveModulePath(module, buffer, size); }

BOOL GetVersionExA(OSVERSIONINFOA* info) {
  if (!info || info->dwOSVersionInfoSize != sizeof(OSVERSIONINFOA)) return Fail(ERROR_INVALID_PARAMETER, FALSE);
  info->dwMajorVersion = 5;
  info->dwMinorVersion = 2;
  info->dwBuildNumber = 3790;
  info->dwPlatformId = VER_PLATFORM_WIN32_NT;
  std::memset(info->szCSDVersion, 0, sizeof info->szCSDVersion);
  return TRUE;
}
