// The network management calls for local groups. The computer's accounts
// and groups are the host daemon's table; this layer has no connection to
// it yet, so no group is found: every call answers NERR_GroupNotFound
// (ERROR_BAD_NETPATH for another computer) and hands out nothing.
#pragma once

#include "platform/netapi/lmshare.h"

constexpr DWORD NERR_GroupNotFound = 2220;
constexpr DWORD MAX_PREFERRED_LENGTH = 0xFFFFFFFFu;

// Level 3: a member as "DOMAIN\name", the computer's name for its own
// accounts.
struct LOCALGROUP_MEMBERS_INFO_3 {
  LPWSTR lgrmi3_domainandname;
};

// The members of a local group, at level 3, in one buffer freed with
// NetApiBufferFree; *read and *total receive their count.
NETAPI NET_API_STATUS NetLocalGroupGetMembers(LPCWSTR server, LPCWSTR group, DWORD level, LPBYTE* buffer,
                                              DWORD preferredLength, LPDWORD read, LPDWORD total,
                                              DWORD* resumeHandle);
