// Accounts, SIDs and tokens. An account that stands for a Unix user is
// S-1-22-1-<uid> and a Unix group S-1-22-2-<gid>; the accounts and groups
// of the computer's own table (platform/win32/accounts.h) are
// S-1-5-21-<computer>-<rid>; the well-known SIDs have their usual values.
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
struct TOKEN_OWNER {
  PSID Owner;
};
struct TOKEN_PRIMARY_GROUP {
  PSID PrimaryGroup;
};
struct TOKEN_GROUPS {
  DWORD GroupCount;
  SID_AND_ATTRIBUTES Groups[1];
};
constexpr DWORD SE_GROUP_MANDATORY = 0x1;
constexpr DWORD SE_GROUP_ENABLED_BY_DEFAULT = 0x2;
constexpr DWORD SE_GROUP_ENABLED = 0x4;

enum TOKEN_INFORMATION_CLASS { TokenUser = 1, TokenGroups = 2, TokenOwner = 4, TokenPrimaryGroup = 5 };

enum SID_NAME_USE {
  SidTypeUser = 1,
  SidTypeGroup,
  SidTypeDomain,
  SidTypeAlias,
  SidTypeWellKnownGroup,
  SidTypeDeletedAccount,
  SidTypeInvalid,
  SidTypeUnknown,
  SidTypeComputer,
};

struct SID_IDENTIFIER_AUTHORITY {
  BYTE Value[6];
};
#define SECURITY_NULL_SID_AUTHORITY {{0, 0, 0, 0, 0, 0}}
#define SECURITY_WORLD_SID_AUTHORITY {{0, 0, 0, 0, 0, 1}}
#define SECURITY_LOCAL_SID_AUTHORITY {{0, 0, 0, 0, 0, 2}}
#define SECURITY_CREATOR_SID_AUTHORITY {{0, 0, 0, 0, 0, 3}}
#define SECURITY_NT_AUTHORITY {{0, 0, 0, 0, 0, 5}}
constexpr DWORD SECURITY_BUILTIN_DOMAIN_RID = 32;
constexpr DWORD SECURITY_LOCAL_SYSTEM_RID = 18;
constexpr DWORD DOMAIN_ALIAS_RID_ADMINS = 544;
constexpr DWORD DOMAIN_ALIAS_RID_USERS = 545;
constexpr DWORD DOMAIN_ALIAS_RID_GUESTS = 546;
constexpr DWORD DOMAIN_ALIAS_RID_POWER_USERS = 547;
constexpr DWORD SECURITY_MAX_SID_SIZE = 68;

// The well-known SIDs CreateWellKnownSid makes.
enum WELL_KNOWN_SID_TYPE {
  WinNullSid = 0,
  WinWorldSid = 1,
  WinLocalSid = 2,
  WinCreatorOwnerSid = 3,
  WinCreatorGroupSid = 4,
  WinNtAuthoritySid = 7,
  WinDialupSid = 8,
  WinNetworkSid = 9,
  WinBatchSid = 10,
  WinInteractiveSid = 11,
  WinServiceSid = 12,
  WinAnonymousSid = 13,
  WinSelfSid = 16,
  WinAuthenticatedUserSid = 17,
  WinLocalSystemSid = 22,
  WinLocalServiceSid = 23,
  WinNetworkServiceSid = 24,
  WinBuiltinDomainSid = 25,
  WinBuiltinAdministratorsSid = 26,
  WinBuiltinUsersSid = 27,
  WinBuiltinGuestsSid = 28,
  WinBuiltinPowerUsersSid = 29,
};

constexpr DWORD LOGON32_LOGON_INTERACTIVE = 2;
constexpr DWORD LOGON32_LOGON_NETWORK = 3;
constexpr DWORD LOGON32_LOGON_BATCH = 4;
constexpr DWORD LOGON32_LOGON_SERVICE = 5;
constexpr DWORD LOGON32_PROVIDER_DEFAULT = 0;
// The fixed wait before LogonUser answers a failure.
constexpr DWORD kLogonFailureDelayMs = 1000;

constexpr DWORD TOKEN_QUERY = 0x0008;
constexpr DWORD TOKEN_IMPERSONATE = 0x0004;
constexpr DWORD TOKEN_DUPLICATE = 0x0002;
// A thread that takes on no account has no token of its own.
constexpr DWORD ERROR_NO_TOKEN = 1008;

// The account's SID, 16 bytes: S-1-22-1-<uid>.
constexpr DWORD kAccountSidLength = 16;

WINBASEAPI HANDLE GetCurrentProcess();
// The token of this process (any process handle this layer issued stands
// for an account of this process's own): its user S-1-22-1-<euid>, its
// owner the same, its primary group S-1-22-2-<egid>.
WINBASEAPI BOOL OpenProcessToken(HANDLE process, DWORD access, PHANDLE token);
// A process of this computer that its host daemon knows (the programs it
// started and the interactive log-ons it models), by its id; only
// PROCESS_QUERY_INFORMATION is given. Its token (OpenProcessToken) holds
// the process's account and the groups of its log-on kind. An id the
// daemon does not know, or no daemon, gives ERROR_INVALID_PARAMETER.
constexpr DWORD PROCESS_QUERY_INFORMATION = 0x400;
WINBASEAPI HANDLE OpenProcess(DWORD access, BOOL inherit, DWORD pid);
// The calling thread (a pseudo-handle, as GetCurrentProcess's).
WINBASEAPI HANDLE GetCurrentThread();
// The token a thread has taken on with ImpersonateLoggedOnUser, until its
// RevertToSelf: a new handle of it. A thread that has taken on none, and
// every thread of another process, gives ERROR_NO_TOKEN; a handle that is
// no thread's ERROR_INVALID_HANDLE. openAsSelf changes nothing here.
WINBASEAPI BOOL OpenThreadToken(HANDLE thread, DWORD access, BOOL openAsSelf, PHANDLE token);
// TokenUser, TokenOwner and TokenPrimaryGroup: the structure with its SID
// after it, in the caller's buffer (ERROR_INSUFFICIENT_BUFFER and the size
// for a short one). TokenGroups: Everyone (S-1-1-0), the primary group and,
// for a token of a Unix user, the other Unix groups of that user, each
// enabled and mandatory, their SIDs after the array. Any other class
// ERROR_INVALID_PARAMETER.
WINBASEAPI BOOL GetTokenInformation(HANDLE token, TOKEN_INFORMATION_CLASS infoClass, void* info, DWORD length,
                                    LPDWORD returned);
// Proves an account of this computer by its password (domain null, empty,
// "." or this computer's name; the name may also be "COMPUTER\name") and
// gives a token of it, whose user is the account's SID. A wrong password,
// an unknown or disabled account or another domain gives
// ERROR_LOGON_FAILURE after kLogonFailureDelayMs, whichever it was. The
// password is checked against the account's verifier and kept nowhere.
WINBASEAPI BOOL LogonUserA(LPCSTR user, LPCSTR domain, LPCSTR password, DWORD logonType, DWORD provider,
                           PHANDLE token);
WINBASEAPI BOOL LogonUserW(LPCWSTR user, LPCWSTR domain, LPCWSTR password, DWORD logonType, DWORD provider,
                           PHANDLE token);

// SIDs in LocalAlloc'ed memory freed with FreeSid (or LocalFree).
WINBASEAPI BOOL AllocateAndInitializeSid(const SID_IDENTIFIER_AUTHORITY* authority, BYTE count, DWORD s0, DWORD s1,
                                         DWORD s2, DWORD s3, DWORD s4, DWORD s5, DWORD s6, DWORD s7, PSID* sid);
WINBASEAPI void* FreeSid(PSID sid);
// The types of WELL_KNOWN_SID_TYPE above; the domain SID is not used by
// any of them. ERROR_INVALID_PARAMETER for another type.
WINBASEAPI BOOL CreateWellKnownSid(WELL_KNOWN_SID_TYPE type, PSID domainSid, PSID sid, DWORD* size);
WINBASEAPI BOOL ConvertSidToStringSidW(PSID sid, LPWSTR* text);
// "S-1-..." to a SID in LocalAlloc'ed memory; ERROR_INVALID_SID otherwise.
WINBASEAPI BOOL ConvertStringSidToSidA(LPCSTR text, PSID* sid);
WINBASEAPI BOOL ConvertStringSidToSidW(LPCWSTR text, PSID* sid);
WINBASEAPI BOOL IsValidSid(PSID sid);
WINBASEAPI DWORD GetLengthSid(PSID sid);
WINBASEAPI BOOL EqualSid(PSID a, PSID b);
WINBASEAPI BOOL CopySid(DWORD length, PSID destination, PSID source);
// "S-1-22-1-1000" in LocalAlloc'ed memory.
WINBASEAPI BOOL ConvertSidToStringSidA(PSID sid, LPSTR* text);
// An account, group or well-known name ("name" or "DOMAIN\name") of this
// computer, or of another through its host daemon; an unknown name gives
// ERROR_NONE_MAPPED, a computer that cannot be reached
// RPC_S_SERVER_UNAVAILABLE.
WINBASEAPI BOOL LookupAccountNameA(LPCSTR system, LPCSTR account, PSID sid, LPDWORD sidLength, LPSTR domain,
                                   LPDWORD domainLength, SID_NAME_USE* use);
WINBASEAPI BOOL LookupAccountNameW(LPCWSTR system, LPCWSTR account, PSID sid, LPDWORD sidLength, LPWSTR domain,
                                   LPDWORD domainLength, SID_NAME_USE* use);
// The name and domain of a SID (lengths in characters, as LookupAccountName
// gives them); ERROR_NONE_MAPPED for a SID that names nothing there.
WINBASEAPI BOOL LookupAccountSidA(LPCSTR system, PSID sid, LPSTR name, LPDWORD nameLength, LPSTR domain,
                                  LPDWORD domainLength, SID_NAME_USE* use);
WINBASEAPI BOOL LookupAccountSidW(LPCWSTR system, PSID sid, LPWSTR name, LPDWORD nameLength, LPWSTR domain,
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
