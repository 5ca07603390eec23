// Accounts and tokens: every account is a local account of this computer,
// named by the SID S-1-22-1-<uid>.
#pragma once

#include "platform/win32/wintypes.h"

using PSID = void*;
using PSECURITY_DESCRIPTOR = void*;

// The binary SID layout: revision 1, the count of sub-authorities, the
// 6-byte authority (big-endian), the sub-authorities (little-endian).
struct SID {
  BYTE Revision;
  BYTE SubAuthorityCount;
  BYTE IdentifierAuthority[6];
  DWORD SubAuthority[1];
};

struct SID_AND_ATTRIBUTES {
  PSID Sid;
  DWORD Attributes;
};

struct TOKEN_USER {
  SID_AND_ATTRIBUTES User;
};

enum TOKEN_INFORMATION_CLASS { TokenUser = 1 };

enum SID_NAME_USE { SidTypeUser = 1, SidTypeGroup, SidTypeDomain, SidTypeAlias };

constexpr DWORD TOKEN_QUERY = 0x0008;
constexpr DWORD TOKEN_IMPERSONATE = 0x0004;
constexpr DWORD TOKEN_DUPLICATE = 0x0002;

// The account's SID, 16 bytes: S-1-22-1-<uid>.
constexpr DWORD kAccountSidLength = 16;

WINBASEAPI HANDLE GetCurrentProcess();
WINBASEAPI BOOL OpenProcessToken(HANDLE process, DWORD access, PHANDLE token);
WINBASEAPI BOOL GetTokenInformation(HANDLE token, TOKEN_INFORMATION_CLASS infoClass, void* info, DWORD length,
                                    LPDWORD returned);
WINBASEAPI BOOL IsValidSid(PSID sid);
WINBASEAPI DWORD GetLengthSid(PSID sid);
WINBASEAPI BOOL EqualSid(PSID a, PSID b);
WINBASEAPI BOOL CopySid(DWORD length, PSID destination, PSID source);
// "S-1-22-1-1000" in LocalAlloc'ed memory.
WINBASEAPI BOOL ConvertSidToStringSidA(PSID sid, LPSTR* text);
// A local account by name ("user" or "COMPUTER\user"); another computer
// answers RPC_S_SERVER_UNAVAILABLE, an unknown name ERROR_NONE_MAPPED.
WINBASEAPI BOOL LookupAccountNameA(LPCSTR system, LPCSTR account, PSID sid, LPDWORD sidLength, LPSTR domain,
                                   LPDWORD domainLength, SID_NAME_USE* use);
WINBASEAPI BOOL LookupAccountNameW(LPCWSTR system, LPCWSTR account, PSID sid, LPDWORD sidLength, LPWSTR domain,
                                   LPDWORD domainLength, SID_NAME_USE* use);

// ---- Security descriptors of files --------------------------------------------

constexpr DWORD SDDL_REVISION_1 = 1;
constexpr DWORD ERROR_INVALID_SECURITY_DESCR = 1338;

// A security descriptor from its text, in LocalAlloc'ed memory that the
// caller frees with LocalFree; *size, when given, receives its bytes. The
// layer knows the one descriptor a file keeps here, "D:P(A;;FA;;;OW)": a
// protected list that gives the owner every right and nobody else any. A
// file that CreateFile makes with it (in its SECURITY_ATTRIBUTES) gets mode
// 0600. Any other text, a revision other than SDDL_REVISION_1 or a null
// out pointer gives ERROR_INVALID_PARAMETER.
WINBASEAPI BOOL ConvertStringSecurityDescriptorToSecurityDescriptorA(LPCSTR text, DWORD revision,
                                                                    PSECURITY_DESCRIPTOR* descriptor, ULONG* size);

// Whether an account other than the file's owner may change the file at
// the path (a Windows or a native path): here, whether its mode lets the
// group or others write it, links followed. 0, or the Win32 error of the
// path (ERROR_FILE_NOT_FOUND, ...).
DWORD FileWritableByOthersW(LPCWSTR path, BOOL* writable);
