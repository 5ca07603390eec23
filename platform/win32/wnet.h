// A stand-in for connecting to network shares, until the network layer
// takes this call over. No credential goes anywhere: a user name or a
// password (even an empty one) gives ERROR_LOGON_FAILURE; without them the
// call succeeds for a \\server\share path the share table or the mount-point
// table reaches and gives ERROR_BAD_NET_NAME for any other. Assigning a
// local device name is not supported (ERROR_BAD_DEVICE).
#pragma once

#include "platform/win32/wintypes.h"

constexpr DWORD RESOURCETYPE_ANY = 0x0;
constexpr DWORD RESOURCETYPE_DISK = 0x1;
constexpr DWORD RESOURCETYPE_PRINT = 0x2;
constexpr DWORD CONNECT_UPDATE_PROFILE = 0x1;
constexpr DWORD CONNECT_TEMPORARY = 0x4;

// NETRESOURCEA and NETRESOURCEW differ only in their characters.
template <typename C>
struct Win32NetResource {
  DWORD dwScope;
  DWORD dwType;
  DWORD dwDisplayType;
  DWORD dwUsage;
  C* lpLocalName;
  C* lpRemoteName;
  C* lpComment;
  C* lpProvider;
};
using NETRESOURCEA = Win32NetResource<CHAR>;
using NETRESOURCEW = Win32NetResource<WCHAR>;
using LPNETRESOURCEA = NETRESOURCEA*;
using LPNETRESOURCEW = NETRESOURCEW*;

// Answers the error (NO_ERROR on success), as Windows does.
WINBASEAPI DWORD WNetAddConnection2A(LPNETRESOURCEA resource, LPCSTR password, LPCSTR userName, DWORD flags);
WINBASEAPI DWORD WNetAddConnection2W(LPNETRESOURCEW resource, LPCWSTR password, LPCWSTR userName, DWORD flags);
