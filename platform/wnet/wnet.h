// Network connections to shares, against the computer's tables.
//
// \\<this computer>\<share> is a share of the share table and
// \\<server>\<share> of another computer one of the mount-point table
// (platform/win32/paths.h). Who may connect is the account table
// (wnetaccounts.h): an account opens only the shares of its own server.
// Connections are the process's own; nothing is mounted, the paths layer
// reaches the shares' directories in any case.
//
// WNetAddConnection2 looks at the remote name of the resource only (its type
// is RESOURCETYPE_ANY or RESOURCETYPE_DISK, no local device) and answers:
//   0     the connection is recorded for the process
//   53    ERROR_BAD_NETPATH: the server is neither this computer nor in the
//         mount-point table
//   67    ERROR_BAD_NET_NAME: no such share on that server, or a remote name
//         that is not \\server\share[\path]
//   1326  ERROR_LOGON_FAILURE: the account is not accepted for that server
//         and share
//   1219  ERROR_SESSION_CREDENTIAL_CONFLICT: the process is connected to that
//         server under another user name
//   1208  ERROR_EXTENDED_ERROR: the share's directory is missing or cannot be
//         reached; WNetGetLastError tells which share
// A user name is "user" or "DOMAIN\user". No user name (null or empty) is
// the process's own account: it needs no account entry, takes no password
// (one gives 1326) and conflicts with no one.
// Neither the password nor any copy of it is kept: it is only checked
// against the account's verifier, and every copy is wiped.
#pragma once

#include <string>
#include <vector>

#include "platform/win32/wintypes.h"
#include "platform/wnet/wnetname.h"

constexpr DWORD RESOURCETYPE_ANY = 0x0;
constexpr DWORD RESOURCETYPE_DISK = 0x1;
constexpr DWORD RESOURCETYPE_PRINT = 0x2;
constexpr DWORD CONNECT_UPDATE_PROFILE = 0x1;
constexpr DWORD CONNECT_TEMPORARY = 0x4;

constexpr DWORD ERROR_INVALID_ADDRESS = 487;
constexpr DWORD ERROR_EXTENDED_ERROR = 1208;
constexpr DWORD ERROR_SESSION_CREDENTIAL_CONFLICT = 1219;

// The name WNetGetLastError gives for this layer's provider.
inline constexpr char kShareTableProvider[] = "Tarnhold share table";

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

// ERROR_INVALID_PARAMETER for a missing resource or remote name,
// ERROR_BAD_DEV_TYPE for another resource type, ERROR_BAD_DEVICE for a local
// device name; else the table above.
WNETAPI DWORD WNetAddConnection2A(LPNETRESOURCEA resource, LPCSTR password, LPCSTR userName, DWORD flags);
WNETAPI DWORD WNetAddConnection2W(LPNETRESOURCEW resource, LPCWSTR password, LPCWSTR userName, DWORD flags);
// Removes the process's connection of that remote name (compared without
// case); ERROR_NOT_CONNECTED when there is none.
WNETAPI DWORD WNetCancelConnection2A(LPCSTR name, DWORD flags, BOOL force);
WNETAPI DWORD WNetCancelConnection2W(LPCWSTR name, DWORD flags, BOOL force);
// The calling thread's last extended error: the provider's code, its text
// and its name, each text cut to its buffer (NUL-terminated). It stays until
// a later call of the thread reports another; before the first, code 0 and
// empty texts. ERROR_INVALID_ADDRESS for a null pointer or a buffer of size 0.
WNETAPI DWORD WNetGetLastErrorA(LPDWORD error, LPSTR errorText, DWORD errorSize, LPSTR nameText, DWORD nameSize);

// ---- For tests ------------------------------------------------------------------

// The layer's record of its calls, oldest first, at most the last 256: the
// call ("WNetAddConnection2A", "WNetCancelConnection2A", ...), the remote
// name and the user name as given (CP_ACP), and the result. Never a password.
struct WNetCallRecord {
  std::string call;
  std::string remoteName;
  std::string userName;
  DWORD result = 0;
};
std::vector<WNetCallRecord> WNetCallRecords();
void WNetClearCallRecords();

// Makes WNetAddConnection2 answer `result` for this remote name (compared
// without case) before looking at anything; result 0 removes the fault.
void WNetSetConnectFault(const std::string& remoteName, DWORD result);
// Forgets the process's connections and faults, and the calling thread's
// extended error.
void WNetResetConnections();
