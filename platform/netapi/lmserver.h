// The network management calls that tell what a computer is in its domain:
// its server and workstation information and its domain's primary
// controller. This computer's answers come from its domain-role setting,
// the text file "domainrole" under the data root, one "key=value" a line:
//   role=member        a member server (the default, also without the file)
//   role=controller    the primary domain controller of its domain
//   role=backup        a backup domain controller
//   domain=NAME        the domain (default "WORKGROUP")
//   primary=NAME       a backup's or member's primary controller; without
//                      it none is found (NERR_DCNotFound)
// Unknown keys and lines without "=" are left out; a role it does not know
// counts as a member server. A server name of another computer is answered
// by that computer's host daemon from its own setting (ERROR_BAD_NETPATH
// when it cannot be reached).
#pragma once

#include <string>

#include "platform/netapi/lmshare.h"
#include "platform/types/guid.h"
#include "platform/win32/securityapi.h"

constexpr DWORD PLATFORM_ID_NT = 500;
constexpr DWORD SV_TYPE_WORKSTATION = 0x1;
constexpr DWORD SV_TYPE_SERVER = 0x2;
constexpr DWORD SV_TYPE_DOMAIN_CTRL = 0x8;
constexpr DWORD SV_TYPE_DOMAIN_BAKCTRL = 0x10;
constexpr DWORD SV_TYPE_DOMAIN_MEMBER = 0x100;
constexpr DWORD SV_TYPE_SERVER_NT = 0x8000;
constexpr DWORD NERR_DCNotFound = 2453;

struct SERVER_INFO_101 {
  DWORD sv101_platform_id;
  LPWSTR sv101_name;
  DWORD sv101_version_major;
  DWORD sv101_version_minor;
  DWORD sv101_type;
  LPWSTR sv101_comment;
};

struct WKSTA_INFO_100 {
  DWORD wki100_platform_id;
  LPWSTR wki100_computername;
  LPWSTR wki100_langroup;
  DWORD wki100_ver_major;
  DWORD wki100_ver_minor;
};

struct WKSTA_INFO_102 {
  DWORD wki102_platform_id;
  LPWSTR wki102_computername;
  LPWSTR wki102_langroup;
  DWORD wki102_ver_major;
  DWORD wki102_ver_minor;
  LPWSTR wki102_lanroot;
  DWORD wki102_logged_on_users;
};

// Level 101 only (ERROR_INVALID_LEVEL otherwise). The version is the one
// GetVersionEx gives.
NETAPI NET_API_STATUS NetServerGetInfo(LPWSTR server, DWORD level, LPBYTE* buffer);
// Levels 100 and 102; the group is the domain.
NETAPI NET_API_STATUS NetWkstaGetInfo(LPWSTR server, DWORD level, LPBYTE* buffer);
// The primary controller of the domain (null or empty: the computer's own
// domain) as "\\NAME"; NERR_DCNotFound when it has none, or for another
// domain. NetGetAnyDCName answers the same: a domain has one controller here.
NETAPI NET_API_STATUS NetGetDCName(LPCWSTR server, LPCWSTR domain, LPBYTE* buffer);
NETAPI NET_API_STATUS NetGetAnyDCName(LPCWSTR server, LPCWSTR domain, LPBYTE* buffer);

// The trusts of the computer's domain: there are none, so every computer
// that answers gives an empty list (a block freed with NetApiBufferFree).
constexpr ULONG DS_DOMAIN_IN_FOREST = 0x1;
constexpr ULONG DS_DOMAIN_DIRECT_OUTBOUND = 0x2;
constexpr ULONG DS_DOMAIN_TREE_ROOT = 0x4;
constexpr ULONG DS_DOMAIN_PRIMARY = 0x8;
constexpr ULONG DS_DOMAIN_NATIVE_MODE = 0x10;
constexpr ULONG DS_DOMAIN_DIRECT_INBOUND = 0x20;
struct DS_DOMAIN_TRUSTSA {
  LPSTR NetbiosDomainName;
  LPSTR DnsDomainName;
  ULONG Flags;
  ULONG ParentIndex;
  ULONG TrustType;
  ULONG TrustAttributes;
  PSID DomainSid;
  GUID DomainGuid;
};
using PDS_DOMAIN_TRUSTSA = DS_DOMAIN_TRUSTSA*;
NETAPI DWORD DsEnumerateDomainTrustsA(LPSTR server, ULONG flags, PDS_DOMAIN_TRUSTSA* domains, ULONG* count);

// The setting itself, as the calls read it.
struct DomainRole {
  enum class Kind { Member, Controller, Backup } kind = Kind::Member;
  std::u16string domain = u"WORKGROUP";
  std::u16string primary;  // empty: none found
};
DomainRole ReadDomainRole();
