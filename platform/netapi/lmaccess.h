// The network management calls for accounts and local groups, over the
// computer's account table (platform/win32/accounts.h). A server name of
// another computer goes to that computer's host daemon; so do the calls of
// a process that cannot open this computer's table. Changes on another
// computer, or through the daemon, need that computer's Administrators.
// Every buffer a call gives is one block, freed with NetApiBufferFree.
#pragma once

#include "platform/netapi/lmshare.h"
#include "platform/win32/accounts.h"

using DWORD_PTR = uintptr_t;
using PDWORD_PTR = DWORD_PTR*;

constexpr DWORD MAX_PREFERRED_LENGTH = 0xFFFFFFFFu;

constexpr DWORD UF_SCRIPT = 0x0001;
constexpr DWORD UF_ACCOUNTDISABLE = 0x0002;
constexpr DWORD UF_NORMAL_ACCOUNT = 0x0200;
constexpr DWORD UF_DONT_EXPIRE_PASSWD = 0x10000;
constexpr DWORD USER_PRIV_GUEST = 0;
constexpr DWORD USER_PRIV_USER = 1;
constexpr DWORD USER_PRIV_ADMIN = 2;
constexpr DWORD FILTER_NORMAL_ACCOUNT = 0x0002;

struct USER_INFO_0 {
  LPWSTR usri0_name;
};

struct USER_INFO_1 {
  LPWSTR usri1_name;
  LPWSTR usri1_password;
  DWORD usri1_password_age;
  DWORD usri1_priv;
  LPWSTR usri1_home_dir;
  LPWSTR usri1_comment;
  DWORD usri1_flags;
  LPWSTR usri1_script_path;
};

struct USER_INFO_1003 {
  LPWSTR usri1003_password;
};
struct USER_INFO_1007 {
  LPWSTR usri1007_comment;
};
struct USER_INFO_1008 {
  DWORD usri1008_flags;
};

// The level of this platform's own: what USER_INFO_1 says, and the two
// things of an account that Windows keeps elsewhere: whether it is left
// out of NetUserEnum (as the accounts of Windows' "SpecialAccounts" list
// are kept off its log-on screen) and the Unix user it stands for.
constexpr DWORD USER_INFO_LEVEL_HOST = 10100;
struct USER_INFO_HOST {
  LPWSTR usrih_name;
  LPWSTR usrih_password;  // in only; null in NetUserSetInfo keeps it
  LPWSTR usrih_comment;
  DWORD usrih_flags;      // UF_ACCOUNTDISABLE
  BOOL usrih_hidden;
  LPWSTR usrih_unix_user; // null or empty: none
};

struct LOCALGROUP_INFO_0 {
  LPWSTR lgrpi0_name;
};
struct LOCALGROUP_INFO_1 {
  LPWSTR lgrpi1_name;
  LPWSTR lgrpi1_comment;
};

struct LOCALGROUP_MEMBERS_INFO_0 {
  PSID lgrmi0_sid;
};
struct LOCALGROUP_MEMBERS_INFO_2 {
  PSID lgrmi2_sid;
  SID_NAME_USE lgrmi2_sidusage;
  LPWSTR lgrmi2_domainandname;
};
struct LOCALGROUP_MEMBERS_INFO_3 {
  LPWSTR lgrmi3_domainandname;
};

constexpr DWORD ERROR_INVALID_LEVEL = 124;

struct NET_DISPLAY_USER {
  LPWSTR usri1_name;
  LPWSTR usri1_comment;
  DWORD usri1_flags;
  LPWSTR usri1_full_name;
  DWORD usri1_user_id;
  DWORD usri1_next_index;
};
struct NET_DISPLAY_GROUP {
  LPWSTR grpi3_name;
  LPWSTR grpi3_comment;
  DWORD grpi3_group_id;
  DWORD grpi3_attributes;
  DWORD grpi3_next_index;
};
// The most entries one NetQueryDisplayInformation call gives.
constexpr DWORD kDisplayInformationStep = 1000;

// Levels 1 and USER_INFO_LEVEL_HOST. An empty password gives
// NERR_PasswordTooShort; the rest as AccountAdd.
NETAPI NET_API_STATUS NetUserAdd(LPCWSTR server, DWORD level, LPBYTE buffer, LPDWORD parameterError);
NETAPI NET_API_STATUS NetUserDel(LPCWSTR server, LPCWSTR userName);
// Levels 0, 1 (no password: null) and USER_INFO_LEVEL_HOST.
NETAPI NET_API_STATUS NetUserGetInfo(LPCWSTR server, LPCWSTR userName, DWORD level, LPBYTE* buffer);
// Levels 1, 1003, 1007, 1008 and USER_INFO_LEVEL_HOST (renaming is not
// done: the name of level 1 must be the account's own).
NETAPI NET_API_STATUS NetUserSetInfo(LPCWSTR server, LPCWSTR userName, DWORD level, LPBYTE buffer,
                                     LPDWORD parameterError);
// Levels 0 and 1, every account but the hidden ones, all at once (the
// preferred length is not looked at; *resume becomes 0).
NETAPI NET_API_STATUS NetUserEnum(LPCWSTR server, DWORD level, DWORD filter, LPBYTE* buffer, DWORD preferredLength,
                                  LPDWORD entriesRead, LPDWORD totalEntries, LPDWORD resume);

// Level 1: the accounts NetUserEnum lists, in its order; level 3: the
// global groups, of which a computer here has none. From `index` (0, or the
// next index of the last entry of the call before), at most
// kDisplayInformationStep and at most `entriesRequested` entries a call;
// ERROR_MORE_DATA while more remain after them.
NETAPI NET_API_STATUS NetQueryDisplayInformation(LPCWSTR server, DWORD level, DWORD index, DWORD entriesRequested,
                                                 DWORD preferredMaximumLength, LPDWORD returnedEntryCount,
                                                 void** sortedBuffer);

// Levels 0 and 1.
NETAPI NET_API_STATUS NetLocalGroupAdd(LPCWSTR server, DWORD level, LPBYTE buffer, LPDWORD parameterError);
NETAPI NET_API_STATUS NetLocalGroupDel(LPCWSTR server, LPCWSTR groupName);
// Levels 0 and 1, all at once.
NETAPI NET_API_STATUS NetLocalGroupEnum(LPCWSTR server, DWORD level, LPBYTE* buffer, DWORD preferredLength,
                                        LPDWORD entriesRead, LPDWORD totalEntries, PDWORD_PTR resume);
// Levels 0 (SIDs, of this computer's accounts) and 3 ("name" for this
// computer, "COMPUTER\name" for another's). All or none: a name that names
// nobody gives ERROR_NO_SUCH_MEMBER, a member already there
// ERROR_MEMBER_IN_ALIAS.
NETAPI NET_API_STATUS NetLocalGroupAddMembers(LPCWSTR server, LPCWSTR groupName, DWORD level, LPBYTE buffer,
                                              DWORD totalEntries);
NETAPI NET_API_STATUS NetLocalGroupDelMembers(LPCWSTR server, LPCWSTR groupName, DWORD level, LPBYTE buffer,
                                              DWORD totalEntries);
// Levels 0, 2 and 3, all at once.
NETAPI NET_API_STATUS NetLocalGroupGetMembers(LPCWSTR server, LPCWSTR groupName, DWORD level, LPBYTE* buffer,
                                              DWORD preferredLength, LPDWORD entriesRead, LPDWORD totalEntries,
                                              PDWORD_PTR resume);
