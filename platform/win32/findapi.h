// Directory searches: FindFirstFile, FindNextFile, FindClose.
//
// The last component of the searched path is a pattern: "*" matches any run
// of characters, "?" one character (or none before a dot or at the end of
// the name), both without regard to case; "*.*" matches every name, a
// pattern ending in "." only names without a dot, and a pattern without
// wildcards the name it spells (that entry alone when it is present as
// spelled, as a path finds it; else each entry of that name in another
// case). Every directory but the root of a drive or
// of the native tree also lists "." and ".." first, as Windows does.
// Entries come in the order of their lower-case names.
#pragma once

#include "platform/win32/wintypes.h"

// WIN32_FIND_DATAA and WIN32_FIND_DATAW differ only in their characters.
template <typename C>
struct Win32FindData {
  DWORD dwFileAttributes;
  FILETIME ftCreationTime;
  FILETIME ftLastAccessTime;
  FILETIME ftLastWriteTime;
  DWORD nFileSizeHigh;
  DWORD nFileSizeLow;
  DWORD dwReserved0;
  DWORD dwReserved1;
  C cFileName[MAX_PATH];
  C cAlternateFileName[14];
};
using WIN32_FIND_DATAA = Win32FindData<CHAR>;
using WIN32_FIND_DATAW = Win32FindData<WCHAR>;
using LPWIN32_FIND_DATAA = WIN32_FIND_DATAA*;
using LPWIN32_FIND_DATAW = WIN32_FIND_DATAW*;

// No match: ERROR_FILE_NOT_FOUND; a missing directory: ERROR_PATH_NOT_FOUND.
// There are no short names (cAlternateFileName is empty).
WINBASEAPI HANDLE FindFirstFileA(LPCSTR pattern, LPWIN32_FIND_DATAA data);
WINBASEAPI HANDLE FindFirstFileW(LPCWSTR pattern, LPWIN32_FIND_DATAW data);
// What FindFirstFile answers for a name, the search closed at once: TRUE
// with the first entry, else FALSE with the last error FindFirstFile sets.
// No handle is taken, and a name without wildcards that is present as
// spelled, in a directory present as spelled, is found in one look.
WINBASEAPI BOOL FindOneFileA(LPCSTR name, LPWIN32_FIND_DATAA data);
WINBASEAPI BOOL FindOneFileW(LPCWSTR name, LPWIN32_FIND_DATAW data);
// At the end: FALSE with ERROR_NO_MORE_FILES.
WINBASEAPI BOOL FindNextFileA(HANDLE search, LPWIN32_FIND_DATAA data);
WINBASEAPI BOOL FindNextFileW(HANDLE search, LPWIN32_FIND_DATAW data);
WINBASEAPI BOOL FindClose(HANDLE search);
