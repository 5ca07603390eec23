// What the local security authority keeps: private data (secrets) and the
// rights of accounts. Secrets live in files under <root>/secrets, a
// directory of mode 0700 owned by the account that runs the services; every
// secret is a file of mode 0600 of its own. The rights live in the
// computer's account table (platform/win32/accounts.h). Secrets never reach
// the registry, a log or an error record.
//
// A process of another account, which cannot open these stores, reaches
// them through the host daemon: secrets only for this computer's
// Administrators (else STATUS_ACCESS_DENIED), and never from another
// computer; rights for every local account to read, Administrators to
// change.
#pragma once

#include <string>
#include <string_view>

#include "platform/win32/securityapi.h"

#define LSAAPI extern "C" __attribute__((visibility("default")))

using NTSTATUS = LONG;
using LSA_HANDLE = void*;
using PLSA_HANDLE = LSA_HANDLE*;
using ACCESS_MASK = DWORD;
using PULONG = ULONG*;
using BOOLEAN = BYTE;

struct LSA_UNICODE_STRING {
  USHORT Length;         // bytes, without a NUL
  USHORT MaximumLength;  // bytes
  WCHAR* Buffer;
};
using PLSA_UNICODE_STRING = LSA_UNICODE_STRING*;

struct LSA_OBJECT_ATTRIBUTES {
  ULONG Length;
  HANDLE RootDirectory;
  PLSA_UNICODE_STRING ObjectName;
  ULONG Attributes;
  void* SecurityDescriptor;
  void* SecurityQualityOfService;
};

constexpr NTSTATUS STATUS_SUCCESS = 0;
constexpr NTSTATUS STATUS_INVALID_HANDLE = NTSTATUS(0xC0000008u);
constexpr NTSTATUS STATUS_INVALID_PARAMETER = NTSTATUS(0xC000000Du);
constexpr NTSTATUS STATUS_NO_MEMORY = NTSTATUS(0xC0000017u);
constexpr NTSTATUS STATUS_ACCESS_DENIED = NTSTATUS(0xC0000022u);
constexpr NTSTATUS STATUS_OBJECT_NAME_NOT_FOUND = NTSTATUS(0xC0000034u);
constexpr NTSTATUS STATUS_INTERNAL_DB_ERROR = NTSTATUS(0xC0000158u);
constexpr NTSTATUS RPC_NT_SERVER_UNAVAILABLE = NTSTATUS(0xC0020017u);

constexpr ACCESS_MASK POLICY_CREATE_ACCOUNT = 0x10;
constexpr ACCESS_MASK POLICY_CREATE_SECRET = 0x20;
constexpr ACCESS_MASK POLICY_LOOKUP_NAMES = 0x800;
constexpr ACCESS_MASK POLICY_GET_PRIVATE_INFORMATION = 0x4;
constexpr ACCESS_MASK POLICY_ALL_ACCESS = 0xF0FFF;
constexpr ACCESS_MASK POLICY_VIEW_LOCAL_INFORMATION = 0x1;
constexpr NTSTATUS STATUS_NO_MORE_ENTRIES = NTSTATUS(0x8000001Au);

struct LSA_TRUST_INFORMATION {
  LSA_UNICODE_STRING Name;
  PSID Sid;
};

// The local computer (null, its name, or "\\" + its name); another
// computer answers RPC_NT_SERVER_UNAVAILABLE.
LSAAPI NTSTATUS LsaOpenPolicy(PLSA_UNICODE_STRING system, LSA_OBJECT_ATTRIBUTES* attributes, ACCESS_MASK access,
                              PLSA_HANDLE policy);
LSAAPI NTSTATUS LsaClose(LSA_HANDLE handle);
// Null data deletes the secret.
LSAAPI NTSTATUS LsaStorePrivateData(LSA_HANDLE policy, PLSA_UNICODE_STRING key, PLSA_UNICODE_STRING data);
// *data is freed with LsaFreeMemory (which wipes it first).
LSAAPI NTSTATUS LsaRetrievePrivateData(LSA_HANDLE policy, PLSA_UNICODE_STRING key, PLSA_UNICODE_STRING* data);
LSAAPI NTSTATUS LsaAddAccountRights(LSA_HANDLE policy, PSID account, PLSA_UNICODE_STRING rights, ULONG count);
LSAAPI NTSTATUS LsaEnumerateAccountRights(LSA_HANDLE policy, PSID account, PLSA_UNICODE_STRING* rights,
                                          PULONG count);
// allRights removes every right of the account (rights may then be null).
LSAAPI NTSTATUS LsaRemoveAccountRights(LSA_HANDLE policy, PSID account, BOOLEAN allRights,
                                       PLSA_UNICODE_STRING rights, ULONG count);
// The domains the computer's domain trusts: there are none here, so the
// first call answers STATUS_NO_MORE_ENTRIES with no buffer.
LSAAPI NTSTATUS LsaEnumerateTrustedDomains(LSA_HANDLE policy, ULONG* enumerationContext, void** buffer,
                                           ULONG preferredMaximumLength, PULONG countReturned);
LSAAPI NTSTATUS LsaFreeMemory(void* buffer);
LSAAPI ULONG LsaNtStatusToWinError(NTSTATUS status);

// The NTSTATUS of a Win32 error of the account table.
NTSTATUS LsaStatusOfWin32(DWORD error);

// This computer's secrets through its host daemon (the provider of the
// host link library, platform/win32/hostlink.h). The key is its UTF-16
// units as given (a final NUL included when the caller counted it).
struct SecretsRemote {
  virtual NTSTATUS Retrieve(std::u16string_view key, std::string* data) = 0;
  // Null data deletes the secret.
  virtual NTSTATUS Store(std::u16string_view key, const std::string* data) = 0;

 protected:
  ~SecretsRemote() = default;
};
