// The registry: hives kept in SQLite databases under the computer's data
// root, reached through the Win32 registry functions in their A and W forms.
//
// One database file per hive in <root>/registry/ (mode 0600 in a directory
// of 0700, owned by the data root's owner): HKLM.db for
// HKEY_LOCAL_MACHINE (HKEY_CLASSES_ROOT is its "Software\Classes", made when
// first used), HKCU-<uid>.db for the HKEY_CURRENT_USER of each account and
// HKU.db for HKEY_USERS (a hive of its own, not the accounts' hives). Every
// write is one short immediate transaction, so several processes may read
// and write one hive at once and a crash never leaves half a value. A
// process that forks opens its own connections in the child; it should not
// fork while another of its threads is inside a registry call.
//
// Key and value names compare without regard to case and keep the case they
// were created with; a key name is at most 255 characters. Values keep the
// bytes they were given: REG_SZ and REG_EXPAND_SZ are UTF-16LE with their NUL,
// REG_MULTI_SZ ends in two NULs, REG_DWORD is 4 bytes little-endian. The A
// forms convert names and string data through the ANSI code page.
#pragma once

#include "platform/types/lasterror.h"
#include "platform/types/types.h"

#define REGAPI extern "C" __attribute__((visibility("default")))

struct HKEY__;
using HKEY = HKEY__*;
using PHKEY = HKEY*;
using REGSAM = DWORD;
using LPDWORD = DWORD*;
using LPBYTE = BYTE*;

// Only passed through here; the registry never looks inside them.
struct FILETIME;
using PFILETIME = FILETIME*;
struct SECURITY_ATTRIBUTES;
using LPSECURITY_ATTRIBUTES = SECURITY_ATTRIBUTES*;

// The predefined keys, with the handle values Windows gives them.
#define TARNHOLD_PREDEFINED_KEY(v) (reinterpret_cast<HKEY>(static_cast<intptr_t>(static_cast<int32_t>(v))))
#define HKEY_CLASSES_ROOT TARNHOLD_PREDEFINED_KEY(0x80000000u)
#define HKEY_CURRENT_USER TARNHOLD_PREDEFINED_KEY(0x80000001u)
#define HKEY_LOCAL_MACHINE TARNHOLD_PREDEFINED_KEY(0x80000002u)
#define HKEY_USERS TARNHOLD_PREDEFINED_KEY(0x80000003u)
// Read-only: RegQueryValueExW of "230" gives the process object of the
// processes the host daemon knows (platform/registry/winperf.h), a short
// buffer ERROR_MORE_DATA; RegCloseKey of it does nothing.
#define HKEY_PERFORMANCE_DATA TARNHOLD_PREDEFINED_KEY(0x80000004u)

// Access rights of a key handle. A handle opened with GENERIC_*, or
// MAXIMUM_ALLOWED (0x02000000), receives the mapped key rights; every
// request is granted, and each call checks the right it needs: querying and
// enumerating values KEY_QUERY_VALUE, setting and deleting values
// KEY_SET_VALUE, creating a key KEY_CREATE_SUB_KEY on its parent,
// enumerating subkeys KEY_ENUMERATE_SUB_KEYS.
constexpr REGSAM KEY_QUERY_VALUE = 0x0001;
constexpr REGSAM KEY_SET_VALUE = 0x0002;
constexpr REGSAM KEY_CREATE_SUB_KEY = 0x0004;
constexpr REGSAM KEY_ENUMERATE_SUB_KEYS = 0x0008;
constexpr REGSAM KEY_NOTIFY = 0x0010;
constexpr REGSAM KEY_CREATE_LINK = 0x0020;
constexpr REGSAM KEY_WOW64_64KEY = 0x0100;
constexpr REGSAM KEY_WOW64_32KEY = 0x0200;
constexpr REGSAM KEY_READ = 0x20019;
constexpr REGSAM KEY_EXECUTE = KEY_READ;
constexpr REGSAM KEY_WRITE = 0x20006;
constexpr REGSAM KEY_ALL_ACCESS = 0xF003F;

// Value types.
constexpr DWORD REG_NONE = 0;
constexpr DWORD REG_SZ = 1;
constexpr DWORD REG_EXPAND_SZ = 2;
constexpr DWORD REG_BINARY = 3;
constexpr DWORD REG_DWORD = 4;
constexpr DWORD REG_DWORD_LITTLE_ENDIAN = 4;
constexpr DWORD REG_DWORD_BIG_ENDIAN = 5;
constexpr DWORD REG_LINK = 6;
constexpr DWORD REG_MULTI_SZ = 7;
constexpr DWORD REG_QWORD = 11;

// RegCreateKeyEx options (a volatile key is kept like any other) and
// dispositions.
constexpr DWORD REG_OPTION_NON_VOLATILE = 0;
constexpr DWORD REG_OPTION_VOLATILE = 1;
constexpr DWORD REG_CREATED_NEW_KEY = 1;
constexpr DWORD REG_OPENED_EXISTING_KEY = 2;

// Opens an existing key below `key` (an empty or null name opens `key` again).
// A leading backslash is skipped; an empty component inside the path fails
// with ERROR_BAD_PATHNAME, a component over 255 characters with
// ERROR_INVALID_PARAMETER, a missing key with ERROR_FILE_NOT_FOUND.
REGAPI LONG RegOpenKeyExA(HKEY key, LPCSTR subKey, DWORD options, REGSAM desired, PHKEY result);
REGAPI LONG RegOpenKeyExW(HKEY key, LPCWSTR subKey, DWORD options, REGSAM desired, PHKEY result);

// Opens or creates a key and every missing key on the way to it, in one
// transaction. A leading backslash fails with ERROR_BAD_PATHNAME.
REGAPI LONG RegCreateKeyExA(HKEY key, LPCSTR subKey, DWORD reserved, LPSTR keyClass, DWORD options,
                            REGSAM desired, LPSECURITY_ATTRIBUTES security, PHKEY result,
                            LPDWORD disposition);
REGAPI LONG RegCreateKeyExW(HKEY key, LPCWSTR subKey, DWORD reserved, LPWSTR keyClass, DWORD options,
                            REGSAM desired, LPSECURITY_ATTRIBUTES security, PHKEY result,
                            LPDWORD disposition);

// A null or empty value name is the key's default value. The data is kept
// as given, whatever the type; a value name over 16383 characters or data
// over 16 MiB fails with ERROR_INVALID_PARAMETER, null data with a size with
// ERROR_NOACCESS.
REGAPI LONG RegSetValueExA(HKEY key, LPCSTR valueName, DWORD reserved, DWORD type, const BYTE* data,
                           DWORD size);
REGAPI LONG RegSetValueExW(HKEY key, LPCWSTR valueName, DWORD reserved, DWORD type, const BYTE* data,
                           DWORD size);

// `*size` is the buffer's size in bytes and receives the value's; with a null
// `data` only the size is asked; a shorter buffer gives ERROR_MORE_DATA.
REGAPI LONG RegQueryValueExA(HKEY key, LPCSTR valueName, LPDWORD reserved, LPDWORD type, LPBYTE data,
                             LPDWORD size);
REGAPI LONG RegQueryValueExW(HKEY key, LPCWSTR valueName, LPDWORD reserved, LPDWORD type, LPBYTE data,
                             LPDWORD size);

// Deletes a key without subkeys (one with subkeys: ERROR_ACCESS_DENIED) and
// its values; an empty name deletes `key` itself. Handles still open on a
// deleted key answer ERROR_KEY_DELETED.
REGAPI LONG RegDeleteKeyA(HKEY key, LPCSTR subKey);
REGAPI LONG RegDeleteKeyW(HKEY key, LPCWSTR subKey);

// Deletes a key with every key below it, deepest first; a null name
// deletes what lies below `key` (its subkeys and values) and keeps the key.
// The first error met (ERROR_FILE_NOT_FOUND when the key is not there),
// what could go being gone.
REGAPI LONG RegDeleteTreeW(HKEY key, LPCWSTR subKey);

REGAPI LONG RegDeleteValueA(HKEY key, LPCSTR valueName);
REGAPI LONG RegDeleteValueW(HKEY key, LPCWSTR valueName);

// Subkeys and values in the order of their case-folded names; past the last
// ERROR_NO_MORE_ITEMS. Name sizes are in characters (bytes for the A forms):
// in, the buffer with room for the NUL; out, the name without it.
REGAPI LONG RegEnumKeyExA(HKEY key, DWORD index, LPSTR name, LPDWORD nameSize, LPDWORD reserved,
                          LPSTR keyClass, LPDWORD classSize, PFILETIME lastWrite);
REGAPI LONG RegEnumKeyExW(HKEY key, DWORD index, LPWSTR name, LPDWORD nameSize, LPDWORD reserved,
                          LPWSTR keyClass, LPDWORD classSize, PFILETIME lastWrite);
REGAPI LONG RegEnumValueA(HKEY key, DWORD index, LPSTR name, LPDWORD nameSize, LPDWORD reserved,
                          LPDWORD type, LPBYTE data, LPDWORD dataSize);
REGAPI LONG RegEnumValueW(HKEY key, DWORD index, LPWSTR name, LPDWORD nameSize, LPDWORD reserved,
                          LPDWORD type, LPBYTE data, LPDWORD dataSize);

// Counts and longest lengths (names in characters without the NUL, data in
// bytes); the security descriptor size is always 0.
REGAPI LONG RegQueryInfoKeyA(HKEY key, LPSTR keyClass, LPDWORD classSize, LPDWORD reserved,
                             LPDWORD subKeys, LPDWORD maxSubKeyLen, LPDWORD maxClassLen, LPDWORD values,
                             LPDWORD maxValueNameLen, LPDWORD maxValueLen, LPDWORD securityDescriptor,
                             PFILETIME lastWrite);
REGAPI LONG RegQueryInfoKeyW(HKEY key, LPWSTR keyClass, LPDWORD classSize, LPDWORD reserved,
                             LPDWORD subKeys, LPDWORD maxSubKeyLen, LPDWORD maxClassLen, LPDWORD values,
                             LPDWORD maxValueNameLen, LPDWORD maxValueLen, LPDWORD securityDescriptor,
                             PFILETIME lastWrite);

// Closing a predefined key does nothing and succeeds.
REGAPI LONG RegCloseKey(HKEY key);

// A predefined key of a computer: a null or empty name, or this computer's
// name with or without the leading "\\", gives a handle on the local key
// (closed with RegCloseKey); another computer's (HKLM, HKCR or HKU) is
// reached through the host daemons, ERROR_BAD_NETPATH when it cannot be.
// There HKLM is read by every account and written by that computer's
// Administrators (else ERROR_ACCESS_DENIED). A process that cannot open
// this computer's hives itself reaches them the same way, through this
// computer's daemon: HKLM, HKCR and HKU by those rules, HKCU its own.
REGAPI LONG RegConnectRegistryA(LPCSTR machineName, HKEY key, PHKEY result);
REGAPI LONG RegConnectRegistryW(LPCWSTR machineName, HKEY key, PHKEY result);

// The HKEY_CURRENT_USER of another account of this computer, for the host
// daemon that keeps the hives of accounts that cannot open them.
REGAPI LONG RegOpenCurrentUserOf(uint32_t uid, REGSAM desired, PHKEY result);

// Reads HKLM\System\CurrentControlSet\Control\Nls\CodePage value "ACP" (the
// code page number as REG_SZ decimal text) and makes it the ANSI code page.
// Runs once when the library is loaded; a missing hive, key or value leaves
// the page as it is.
REGAPI void RegApplyAnsiCodePageSetting();
