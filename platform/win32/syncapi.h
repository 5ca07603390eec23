// Mutexes, named ones shared by every process of the computer.
//
// A named mutex is a file under <root>/sync/ (its name with every byte
// other than a letter, a digit, "-", "_" or "." written as "%XX"; a
// leading "Global\" or "Local\" is dropped): it is owned while an
// open-file-description lock on its first byte is held, so taking it is
// one atomic step across processes and a holder that dies frees it. The
// file's first byte says whether the owner released it: an owner that died
// without releasing leaves it marked, and the next wait answers
// WAIT_ABANDONED, which means the mutex was taken all the same. A process
// holds a shared lock on the second byte while it has a handle, which is
// how a mutex exists: OpenMutexW finds only a mutex some process holds a
// handle on, and the first handle of the computer starts it unowned.
//
// Within a process all handles of one name are one mutex, owned by a
// thread: its owner may wait again (each wait needs its ReleaseMutex), and
// another thread waits until the owner has released it as often. The
// process's last handle closed while a thread owns it leaves it abandoned.
// Waits for a mutex that another process owns look again every few
// milliseconds until the time-out.
#pragma once

#include "platform/win32/fileapi.h"
#include "platform/win32/processapi.h"
#include "platform/win32/wintypes.h"

constexpr DWORD MUTEX_MODIFY_STATE = 0x0001;
constexpr DWORD MUTEX_ALL_ACCESS = 0x001F0001;

// A new mutex, or the one of that name (ERROR_ALREADY_EXISTS is then the
// last error and `initialOwner` is ignored). A null or empty name is a
// mutex of this process alone. Null with ERROR_FILENAME_EXCED_RANGE for a
// name longer than MAX_PATH characters or whose file name would be longer
// than the file system allows, or the error of making its file.
WINBASEAPI HANDLE CreateMutexW(LPSECURITY_ATTRIBUTES security, BOOL initialOwner, LPCWSTR name);
// The mutex of that name; null with ERROR_FILE_NOT_FOUND when no process
// holds a handle on it, ERROR_INVALID_PARAMETER for a null or empty name.
WINBASEAPI HANDLE OpenMutexW(DWORD access, BOOL inheritHandle, LPCWSTR name);
// FALSE with ERROR_NOT_OWNER when the calling thread does not own it.
WINBASEAPI BOOL ReleaseMutex(HANDLE mutex);
