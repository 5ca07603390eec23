// Memory, waiting, identity and module calls, and the one table that turns
// errno values into Win32 errors.
#pragma once

#include "platform/win32/wintypes.h"

constexpr UINT LMEM_FIXED = 0x0;
constexpr UINT LMEM_MOVEABLE = 0x2;
constexpr UINT LMEM_ZEROINIT = 0x40;
constexpr UINT LPTR = LMEM_FIXED | LMEM_ZEROINIT;

// Heap memory; LMEM_ZEROINIT fills it with zeros. A moveable block is a
// fixed one here (the handle is the pointer). Null with
// ERROR_NOT_ENOUGH_MEMORY when there is none.
WINBASEAPI HLOCAL LocalAlloc(UINT flags, SIZE_T bytes);
// Frees a block of LocalAlloc (null is allowed); answers null.
WINBASEAPI HLOCAL LocalFree(HLOCAL memory);

// Overwrites memory that held a secret with zeros, in a way the compiler
// never leaves out because the memory is not read again. Answers ptr; a
// count of 0 touches nothing (ptr may then be null).
WINBASEAPI void* SecureZeroMemory(void* ptr, SIZE_T count);

// Bytes from the system's random generator, fit for keys and unique
// names. TRUE with all `length` bytes filled; FALSE with the last error set
// when the system gives fewer (the buffer is then all zeros, and no byte of
// it is random). The caller must look at the answer.
WINBASEAPI BOOL RtlGenRandom(void* buffer, ULONG length) __attribute__((warn_unused_result));

// Whether a text may be read cannot be probed here: a null text (with a
// non-zero limit) is bad, any other is taken as readable.
WINBASEAPI BOOL IsBadStringPtrA(LPCSTR text, uintptr_t maxChars);

WINBASEAPI void Sleep(DWORD milliseconds);
// The milliseconds of the monotonic clock in 32 bits: they wrap to 0 after
// 2^32 ms (49.7 days), and only differences of two readings mean anything.
WINBASEAPI DWORD GetTickCount();

// The calling thread's id: its kernel thread id, unique among the live
// threads of the computer.
WINBASEAPI DWORD GetCurrentThreadId();

// The thread always runs as the process's own account: impersonating a
// token of that account (securityapi.h) succeeds and is kept as the
// thread's token (OpenThreadToken) until RevertToSelf, which always
// succeeds; a token of another account fails with ERROR_ACCESS_DENIED and
// any other handle with ERROR_INVALID_HANDLE.
WINBASEAPI BOOL RevertToSelf();
WINBASEAPI BOOL ImpersonateLoggedOnUser(HANDLE token);

// The native path of a module: an HMODULE is the module's base address as
// dladdr gives it; null is the program. A short buffer receives what fits
// (NUL-terminated), the call answers its size with ERROR_INSUFFICIENT_BUFFER;
// an address that is no module's base gives 0 and ERROR_MOD_NOT_FOUND.
WINBASEAPI DWORD GetModuleFileNameA(HMODULE module, LPSTR buffer, DWORD size);
WINBASEAPI DWORD GetModuleFileNameW(HMODULE module, LPWSTR buffer, DWORD size);

// The Win32 error for an errno value: ENOENT 2, ENOTDIR 3, EACCES/EPERM/EISDIR
// 5, EBADF 6, ENOMEM 8, EXDEV 17, EROFS 19, EEXIST 80, EINVAL 87, ENOSPC and
// EDQUOT 112, ENOTEMPTY 145, ENOEXEC 193, ENAMETOOLONG 206, ELOOP 1921,
// EMFILE/ENFILE 4, anything else 31 (ERROR_GEN_FAILURE).
DWORD Win32ErrorFromErrno(int err);

// The operating system: this platform answers as an NT of version 5.2.
struct OSVERSIONINFOA {
  DWORD dwOSVersionInfoSize;
  DWORD dwMajorVersion;
  DWORD dwMinorVersion;
  DWORD dwBuildNumber;
  DWORD dwPlatformId;
  CHAR szCSDVersion[128];
};
constexpr DWORD VER_PLATFORM_WIN32s = 0;
constexpr DWORD VER_PLATFORM_WIN32_WINDOWS = 1;
constexpr DWORD VER_PLATFORM_WIN32_NT = 2;
// dwOSVersionInfoSize must be sizeof(OSVERSIONINFOA).
WINBASEAPI BOOL GetVersionExA(OSVERSIONINFOA* info);
