// The network management calls for shares, over the computer's share table
// (shares.tab under the data root). A server name of another computer goes
// to that computer's host daemon; adding and deleting there need its
// Administrators.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "platform/win32/wintypes.h"

#define NETAPI extern "C" __attribute__((visibility("default")))

using NET_API_STATUS = DWORD;
using LPBYTE = BYTE*;

constexpr DWORD STYPE_DISKTREE = 0;
constexpr DWORD STYPE_SPECIAL = 0x80000000u;
constexpr DWORD SHI_USES_UNLIMITED = 0xFFFFFFFFu;
constexpr DWORD NERR_Success = 0;
constexpr DWORD NERR_DuplicateShare = 2118;
constexpr DWORD NERR_NetNameNotFound = 2310;

struct SHARE_INFO_2 {
  LPWSTR shi2_netname;
  DWORD shi2_type;
  LPWSTR shi2_remark;
  DWORD shi2_permissions;
  DWORD shi2_max_uses;
  DWORD shi2_current_uses;
  LPWSTR shi2_path;
  LPWSTR shi2_passwd;
};

struct SHARE_INFO_502 {
  LPWSTR shi502_netname;
  DWORD shi502_type;
  LPWSTR shi502_remark;
  DWORD shi502_permissions;
  DWORD shi502_max_uses;
  DWORD shi502_current_uses;
  LPWSTR shi502_path;
  LPWSTR shi502_passwd;
  DWORD shi502_reserved;
  void* shi502_security_descriptor;
};

// Level 502 only: type 0 for a share of the table, STYPE_SPECIAL for the
// administrative share "X$" of each mapped drive. *buffer is freed with
// NetApiBufferFree.
NETAPI NET_API_STATUS NetShareGetInfo(LPWSTR server, LPWSTR netName, DWORD level, LPBYTE* buffer);
// Level 2, disk shares only; an existing name answers NERR_DuplicateShare.
NETAPI NET_API_STATUS NetShareAdd(LPWSTR server, DWORD level, LPBYTE buffer, LPDWORD parameterError);
// An unknown name answers NERR_NetNameNotFound.
NETAPI NET_API_STATUS NetShareDel(LPWSTR server, LPWSTR netName, DWORD reserved);
NETAPI NET_API_STATUS NetApiBufferFree(void* buffer);

// This computer's share table, as the calls above and the host daemon use it.
NET_API_STATUS LocalShareInfo(std::u16string_view name, std::u16string* path, DWORD* type);
NET_API_STATUS LocalShareAdd(std::u16string_view name, std::u16string_view path);
NET_API_STATUS LocalShareDel(std::u16string_view name);

// Another computer's shares, through the host daemons (the provider of the
// host link library, platform/win32/hostlink.h); server without "\\".
struct SharesRemote {
  virtual NET_API_STATUS GetInfo(const char16_t* server, std::u16string_view name, std::u16string* path,
                                 DWORD* type) = 0;
  virtual NET_API_STATUS Add(const char16_t* server, std::u16string_view name, std::u16string_view path) = 0;
  virtual NET_API_STATUS Del(const char16_t* server, std::u16string_view name) = 0;
  // The computer's name and its domain role (lmserver.h), as the fields
  // name, kind (0 member, 1 controller, 2 backup), domain, primary.
  virtual NET_API_STATUS ServerRole(const char16_t* server, std::vector<std::u16string>* fields) = 0;

 protected:
  ~SharesRemote() = default;
};
