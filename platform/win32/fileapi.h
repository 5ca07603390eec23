// Files and directories: opening with Windows' access rights, share modes
// and dispositions, reading and writing, attributes, times, deleting,
// moving and copying.
//
// Share modes hold across processes: every open places open-file-description
// locks on marker bytes far beyond any data offset, one byte for each access
// right it holds and one for each it refuses to share, and an open that
// conflicts with another open anywhere fails with ERROR_SHARING_VIOLATION, as
// do DeleteFile and MoveFileEx of a file open without FILE_SHARE_DELETE.
// READONLY is the owner's write bit and is honoured for every account.
#pragma once

#include <string>

#include "platform/win32/wintypes.h"

constexpr DWORD GENERIC_READ = 0x80000000u;
constexpr DWORD GENERIC_WRITE = 0x40000000u;
constexpr DWORD GENERIC_EXECUTE = 0x20000000u;
constexpr DWORD GENERIC_ALL = 0x10000000u;
constexpr DWORD FILE_READ_DATA = 0x0001;
constexpr DWORD FILE_WRITE_DATA = 0x0002;
constexpr DWORD FILE_APPEND_DATA = 0x0004;
constexpr DWORD FILE_READ_ATTRIBUTES = 0x0080;
constexpr DWORD FILE_WRITE_ATTRIBUTES = 0x0100;
constexpr DWORD DELETE = 0x00010000;
constexpr DWORD SYNCHRONIZE = 0x00100000;

constexpr DWORD FILE_SHARE_READ = 0x1;
constexpr DWORD FILE_SHARE_WRITE = 0x2;
constexpr DWORD FILE_SHARE_DELETE = 0x4;

constexpr DWORD CREATE_NEW = 1;
constexpr DWORD CREATE_ALWAYS = 2;
constexpr DWORD OPEN_EXISTING = 3;
constexpr DWORD OPEN_ALWAYS = 4;
constexpr DWORD TRUNCATE_EXISTING = 5;

constexpr DWORD FILE_ATTRIBUTE_READONLY = 0x01;
constexpr DWORD FILE_ATTRIBUTE_HIDDEN = 0x02;
constexpr DWORD FILE_ATTRIBUTE_SYSTEM = 0x04;
constexpr DWORD FILE_ATTRIBUTE_DIRECTORY = 0x10;
constexpr DWORD FILE_ATTRIBUTE_ARCHIVE = 0x20;
constexpr DWORD FILE_ATTRIBUTE_NORMAL = 0x80;
constexpr DWORD FILE_ATTRIBUTE_TEMPORARY = 0x100;
constexpr DWORD INVALID_FILE_ATTRIBUTES = 0xFFFFFFFFu;

constexpr DWORD FILE_FLAG_WRITE_THROUGH = 0x80000000u;
constexpr DWORD FILE_FLAG_OVERLAPPED = 0x40000000u;
constexpr DWORD FILE_FLAG_RANDOM_ACCESS = 0x10000000u;
constexpr DWORD FILE_FLAG_SEQUENTIAL_SCAN = 0x08000000u;
constexpr DWORD FILE_FLAG_DELETE_ON_CLOSE = 0x04000000u;
constexpr DWORD FILE_FLAG_BACKUP_SEMANTICS = 0x02000000u;

constexpr DWORD FILE_BEGIN = 0;
constexpr DWORD FILE_CURRENT = 1;
constexpr DWORD FILE_END = 2;
constexpr DWORD INVALID_SET_FILE_POINTER = 0xFFFFFFFFu;
constexpr DWORD INVALID_FILE_SIZE = 0xFFFFFFFFu;

constexpr DWORD MOVEFILE_REPLACE_EXISTING = 0x1;
constexpr DWORD MOVEFILE_COPY_ALLOWED = 0x2;
constexpr DWORD MOVEFILE_DELAY_UNTIL_REBOOT = 0x4;
constexpr DWORD MOVEFILE_WRITE_THROUGH = 0x8;

// Opens or creates a file. A directory opens only with
// FILE_FLAG_BACKUP_SEMANTICS (else ERROR_ACCESS_DENIED). A name present in
// another case is that file (CREATE_NEW gives ERROR_FILE_EXISTS). Success
// after CREATE_ALWAYS or OPEN_ALWAYS of an existing file leaves
// ERROR_ALREADY_EXISTS as the last error. The template is ignored; overlapped
// opens are refused (ERROR_INVALID_PARAMETER). A security descriptor in
// `security` sets the permissions of a file the call creates (one of
// ConvertStringSecurityDescriptorToSecurityDescriptorA; any other gives
// ERROR_INVALID_SECURITY_DESCR); an existing file keeps its own.
WINBASEAPI HANDLE CreateFileA(LPCSTR name, DWORD access, DWORD share, LPSECURITY_ATTRIBUTES security,
                              DWORD disposition, DWORD flagsAndAttributes, HANDLE templateFile);
WINBASEAPI HANDLE CreateFileW(LPCWSTR name, DWORD access, DWORD share, LPSECURITY_ATTRIBUTES security,
                              DWORD disposition, DWORD flagsAndAttributes, HANDLE templateFile);

// Synchronous only (an OVERLAPPED gives ERROR_INVALID_PARAMETER). ReadFile
// reads less than asked only at the end of the file.
WINBASEAPI BOOL ReadFile(HANDLE file, LPVOID buffer, DWORD toRead, LPDWORD read, LPOVERLAPPED overlapped);
WINBASEAPI BOOL WriteFile(HANDLE file, LPCVOID buffer, DWORD toWrite, LPDWORD written, LPOVERLAPPED overlapped);
WINBASEAPI DWORD SetFilePointer(HANDLE file, LONG distance, PLONG distanceHigh, DWORD method);
WINBASEAPI BOOL SetFilePointerEx(HANDLE file, LARGE_INTEGER distance, PLARGE_INTEGER newPosition, DWORD method);
WINBASEAPI DWORD GetFileSize(HANDLE file, LPDWORD sizeHigh);
WINBASEAPI BOOL GetFileSizeEx(HANDLE file, PLARGE_INTEGER size);
WINBASEAPI BOOL SetEndOfFile(HANDLE file);
WINBASEAPI BOOL FlushFileBuffers(HANDLE file);
// The creation time is the file's birth time where the file system keeps
// one (else its last write). SetFileTime changes the access and write times;
// a null or zero FILETIME leaves that time as it is, and the creation time
// cannot change.
WINBASEAPI BOOL GetFileTime(HANDLE file, LPFILETIME creation, LPFILETIME access, LPFILETIME write);
WINBASEAPI BOOL SetFileTime(HANDLE file, const FILETIME* creation, const FILETIME* access, const FILETIME* write);

WINBASEAPI BOOL DeleteFileA(LPCSTR name);
WINBASEAPI BOOL DeleteFileW(LPCWSTR name);
// Replacing is one atomic rename; without MOVEFILE_REPLACE_EXISTING an
// existing target gives ERROR_ALREADY_EXISTS. MOVEFILE_COPY_ALLOWED copies a
// file to another file system and deletes the source.
WINBASEAPI BOOL MoveFileExA(LPCSTR from, LPCSTR to, DWORD flags);
WINBASEAPI BOOL MoveFileExW(LPCWSTR from, LPCWSTR to, DWORD flags);
WINBASEAPI BOOL MoveFileA(LPCSTR from, LPCSTR to);
WINBASEAPI BOOL MoveFileW(LPCWSTR from, LPCWSTR to);
// Copies the data, the permissions (so READONLY too) and the access and
// write times.
WINBASEAPI BOOL CopyFileA(LPCSTR from, LPCSTR to, BOOL failIfExists);
WINBASEAPI BOOL CopyFileW(LPCWSTR from, LPCWSTR to, BOOL failIfExists);

// An existing file or directory gives ERROR_ALREADY_EXISTS.
WINBASEAPI BOOL CreateDirectoryA(LPCSTR name, LPSECURITY_ATTRIBUTES security);
WINBASEAPI BOOL CreateDirectoryW(LPCWSTR name, LPSECURITY_ATTRIBUTES security);
WINBASEAPI BOOL RemoveDirectoryA(LPCSTR name);
WINBASEAPI BOOL RemoveDirectoryW(LPCWSTR name);

// READONLY (the owner's write bit), DIRECTORY, or NORMAL when neither.
// Setting READONLY clears every write bit, clearing it gives the owner's
// back; the other attributes are accepted and not kept.
WINBASEAPI DWORD GetFileAttributesA(LPCSTR name);
WINBASEAPI DWORD GetFileAttributesW(LPCWSTR name);
WINBASEAPI BOOL SetFileAttributesA(LPCSTR name, DWORD attributes);
WINBASEAPI BOOL SetFileAttributesW(LPCWSTR name, DWORD attributes);

// The layer's own calls on whole directories.
//
// Removes a directory with everything below it, never following a symbolic
// link: a link the path names goes as a link and what it points to stays.
// TRUE when all of it is gone; else FALSE with the first error met
// (ERROR_PATH_NOT_FOUND when nothing is there, ERROR_DIRECTORY for a file,
// ERROR_FILENAME_EXCED_RANGE for what lies 256 levels down), what could go
// being gone.
WINBASEAPI BOOL Win32RemoveDirectoryTreeA(LPCSTR path);
// A new directory that only this account may enter, in `parent`, named
// `prefix` (ASCII, no separator), "-" and six letters or digits chosen at
// random. TRUE with its path in *path: parent, a separator unless parent
// ends in one ("/" after a native parent, else "\\"), and the name; else
// FALSE with the last error.
BOOL Win32CreatePrivateDirectoryA(LPCSTR parent, LPCSTR prefix, std::string* path);
// 0 when the path names a directory (links followed) whose entries this
// account may reach; else the Win32 error: ERROR_DIRECTORY for something
// that is not a directory, ERROR_ACCESS_DENIED for one it may not enter.
WINBASEAPI DWORD Win32CheckDirectoryA(LPCSTR path);
