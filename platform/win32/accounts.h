// The computer's own accounts and local groups, and the rights of accounts.
//
// One table, <root>/accounts.db (SQLite, mode 0600, a private store of
// platform/root/root.h), holds:
//   - accounts: name, comment, a hidden flag (left out of enumerations), an
//     enabled flag, an optional Unix user the account stands for, and a
//     password verifier (platform/win32/verifier.h); never a password;
//   - local groups with their members: accounts, groups and Unix users of
//     this computer, and "COMPUTER\name" accounts of other computers, each
//     kept with the SID and the kind it had when it was added;
//   - the rights of accounts, by SID ("SeBatchLogonRight", ...).
// The built-in group "Administrators" (S-1-5-32-544) always exists; besides
// its listed members it always counts this computer's root and the data
// root's owner, the account the host daemon runs as. A root of another
// computer is "COMPUTER\root" like any other account there.
//
// SIDs: an account that stands for a Unix user is S-1-22-1-<uid>, a Unix
// group S-1-22-2-<gid>; an account or group of the table alone is
// S-1-5-21-<three numbers of this computer>-<rid>, its rid counting from
// 1000; the well-known SIDs have their usual values.
//
// Only the data root's owner (and root) opens the table: every call here
// answers ERROR_ACCESS_DENIED to any other account, whose calls go through
// the host daemon (platform/win32/hostlink.h).
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "platform/win32/paths.h"
#include "platform/win32/securityapi.h"

// Network-management codes of accounts and groups.
constexpr DWORD NERR_BadUsername = 2202;
constexpr DWORD NERR_GroupNotFound = 2220;
constexpr DWORD NERR_UserNotFound = 2221;
constexpr DWORD NERR_GroupExists = 2223;
constexpr DWORD NERR_UserExists = 2224;
constexpr DWORD NERR_PasswordTooShort = 2245;
constexpr DWORD ERROR_NO_SUCH_USER = 1317;
constexpr DWORD ERROR_ACCOUNT_DISABLED = 1331;
constexpr DWORD ERROR_NO_SUCH_DOMAIN = 1355;
constexpr DWORD ERROR_SPECIAL_GROUP = 1372;
constexpr DWORD ERROR_NO_SUCH_ALIAS = 1376;
constexpr DWORD ERROR_MEMBER_NOT_IN_ALIAS = 1377;
constexpr DWORD ERROR_MEMBER_IN_ALIAS = 1378;
constexpr DWORD ERROR_ALIAS_EXISTS = 1379;
constexpr DWORD ERROR_NO_SUCH_MEMBER = 1387;
constexpr DWORD ERROR_INVALID_SID = 1337;

constexpr size_t kAccountMaxName = 64;
constexpr size_t kAccountMaxComment = 256;
constexpr DWORD kFirstTableRid = 1000;

struct LocalAccount {
  std::u16string name;
  std::u16string comment;
  std::u16string unixUser;  // empty: the account is the table's alone
  bool hidden = false;
  bool enabled = true;
  DWORD rid = 0;
};

struct LocalGroup {
  std::u16string name;
  std::u16string comment;
  DWORD rid = 0;
  bool builtin = false;  // Administrators
};

struct GroupMember {
  std::u16string name;  // "COMPUTER\name"
  std::string sid;      // its text form
  SID_NAME_USE use = SidTypeUser;
};

// What AccountSet changes.
constexpr DWORD kAccountSetPassword = 0x1;
constexpr DWORD kAccountSetComment = 0x2;
constexpr DWORD kAccountSetEnabled = 0x4;
constexpr DWORD kAccountSetHidden = 0x8;
constexpr DWORD kAccountSetUnixUser = 0x10;

// Accounts. Names compare without case; accounts and groups share one set
// of names, and a name of a Unix user is taken unless the account stands
// for that user. NERR_BadUsername for an empty name, one over
// kAccountMaxName or holding "\/[]:;|=,+*?<>@ or a control character;
// NERR_PasswordTooShort for an empty password; ERROR_NO_SUCH_USER for a Unix
// user that does not exist or that another account stands for already.
DWORD AccountAdd(const LocalAccount& account, std::string_view passwordUtf8);
DWORD AccountDelete(std::u16string_view name);                              // NERR_UserNotFound
DWORD AccountGet(std::u16string_view name, LocalAccount* account);          // NERR_UserNotFound
DWORD AccountSet(std::u16string_view name, DWORD fields, const LocalAccount& values, std::string_view passwordUtf8);
// Every account, hidden ones too, in the order they were made.
DWORD AccountList(std::vector<LocalAccount>* accounts);
// The account a Unix user stands as: the table's account for it, else the
// Unix name itself. ERROR_NONE_MAPPED when the uid has no name.
DWORD AccountNameOfUid(uint32_t uid, std::u16string* name);
// The calling process's account, as AccountNameOfUid names its uid. *size
// is the buffer's length in and, on success, the length with the NUL out;
// a short buffer gives FALSE, ERROR_INSUFFICIENT_BUFFER and the size
// needed.
BOOL GetUserNameW(LPWSTR buffer, LPDWORD size);
// Proves an account by its password: 0 and the account, or
// ERROR_LOGON_FAILURE (unknown account, wrong password) or
// ERROR_ACCOUNT_DISABLED (a disabled account with the right password).
DWORD AccountVerifyPassword(std::u16string_view name, std::string_view passwordUtf8, LocalAccount* account);

// Local groups. ERROR_ALIAS_EXISTS for a group of that name, NERR_UserExists
// for an account of that name, ERROR_NO_SUCH_ALIAS for a group that is not
// there, ERROR_SPECIAL_GROUP for deleting Administrators.
DWORD GroupAdd(std::u16string_view name, std::u16string_view comment);
DWORD GroupDelete(std::u16string_view name);
DWORD GroupGet(std::u16string_view name, LocalGroup* group);
DWORD GroupList(std::vector<LocalGroup>* groups);
// All or none: ERROR_MEMBER_IN_ALIAS when one is a member already (of the
// ones added, compared by name without case), ERROR_MEMBER_NOT_IN_ALIAS
// when one to remove is not one.
DWORD GroupAddMembers(std::u16string_view group, const std::vector<GroupMember>& members);
DWORD GroupDeleteMembers(std::u16string_view group, const std::vector<std::u16string>& names);
// The listed members, and for Administrators the implicit ones first.
DWORD GroupMembers(std::u16string_view group, std::vector<GroupMember>* members);
// Whether an account ("COMPUTER\name"; a name alone is this computer's)
// counts as a member of the group, the implicit members included.
DWORD GroupIsMember(std::u16string_view group, std::u16string_view principal, bool* member);

// Rights by SID text. RightsList gives ERROR_FILE_NOT_FOUND for a SID
// without any.
DWORD RightsAdd(const std::string& sid, const std::vector<std::u16string>& rights);
DWORD RightsRemove(const std::string& sid, const std::vector<std::u16string>& rights, bool all);
DWORD RightsList(const std::string& sid, std::vector<std::u16string>* rights);

// ---- SIDs ----------------------------------------------------------------------------

// The three numbers of this computer's SIDs, made at random with the table.
DWORD ComputerSidNumbers(DWORD numbers[3]);
// A SID's bytes from its text form "S-1-..." and back; false when it is not
// one (at most 15 sub-authorities).
bool SidFromText(std::string_view text, std::string* bytes);
bool SidToText(const void* sid, std::string* text);
std::string UnixUserSid(uint32_t uid);    // text forms
std::string UnixGroupSid(uint32_t gid);
// What a SID names on this computer: the account, group, Unix user or
// group, or well-known SID; *domain is this computer, "BUILTIN" or "NT
// AUTHORITY" (or empty for Everyone and the creator SIDs). ERROR_NONE_MAPPED
// when it names nothing here.
DWORD LookupLocalSid(const std::string& sid, std::u16string* domain, std::u16string* name, SID_NAME_USE* use);
// What a name ("name" or "DOMAIN\name") names on this computer, in the
// order: accounts, groups (Administrators and the table's), Unix users,
// Unix groups, well-known names. *domain and *canonical are the domain and
// the name as stored.
DWORD LookupLocalName(std::u16string_view name, std::string* sid, std::u16string* domain, std::u16string* canonical,
                      SID_NAME_USE* use);

// ---- Another computer's table, or this one's through its host daemon -------------

// The same calls on the table of `server` (null: this computer, for a
// process that cannot open the table itself), through the host daemons.
// Changes need that computer's Administrators (ERROR_ACCESS_DENIED); a
// computer that cannot be reached gives RPC_S_SERVER_UNAVAILABLE.
struct AccountsRemote {
  virtual DWORD AccountAdd(const char16_t* server, const LocalAccount& account, std::string_view passwordUtf8) = 0;
  virtual DWORD AccountDelete(const char16_t* server, std::u16string_view name) = 0;
  virtual DWORD AccountGet(const char16_t* server, std::u16string_view name, LocalAccount* account) = 0;
  virtual DWORD AccountSet(const char16_t* server, std::u16string_view name, DWORD fields, const LocalAccount& values,
                           std::string_view passwordUtf8) = 0;
  virtual DWORD AccountList(const char16_t* server, std::vector<LocalAccount>* accounts) = 0;
  virtual DWORD AccountNameOfUid(uint32_t uid, std::u16string* name) = 0;
  // This computer only; the fixed delay of a failure is the daemon's.
  virtual DWORD AccountVerifyPassword(std::u16string_view name, std::string_view passwordUtf8,
                                      LocalAccount* account) = 0;
  virtual DWORD GroupAdd(const char16_t* server, std::u16string_view name, std::u16string_view comment) = 0;
  virtual DWORD GroupDelete(const char16_t* server, std::u16string_view name) = 0;
  virtual DWORD GroupList(const char16_t* server, std::vector<LocalGroup>* groups) = 0;
  // Members named as given ("name" or "COMPUTER\name"): the computer that
  // keeps the group finds their SIDs.
  virtual DWORD GroupAddMembers(const char16_t* server, std::u16string_view group,
                                const std::vector<std::u16string>& names) = 0;
  virtual DWORD GroupDeleteMembers(const char16_t* server, std::u16string_view group,
                                   const std::vector<std::u16string>& names) = 0;
  virtual DWORD GroupMembers(const char16_t* server, std::u16string_view group, std::vector<GroupMember>* members) = 0;
  virtual DWORD RightsAdd(const char16_t* server, const std::string& sid, const std::vector<std::u16string>& rights) = 0;
  virtual DWORD RightsRemove(const char16_t* server, const std::string& sid, const std::vector<std::u16string>& rights,
                             bool all) = 0;
  virtual DWORD RightsList(const char16_t* server, const std::string& sid, std::vector<std::u16string>* rights) = 0;
  virtual DWORD LookupSid(const char16_t* server, const std::string& sid, std::u16string* domain, std::u16string* name,
                          SID_NAME_USE* use) = 0;
  virtual DWORD LookupName(const char16_t* server, std::u16string_view name, std::string* sid, std::u16string* domain,
                           std::u16string* canonical, SID_NAME_USE* use) = 0;

 protected:
  ~AccountsRemote() = default;
};
// The provider of the host link library; null without it.
AccountsRemote* RemoteAccounts();

// Runs a call on the table of the computer a server name names: here (null,
// empty or this computer's name), on another computer through the host
// daemons, or through this computer's daemon when this process cannot open
// the table (the local call answers ERROR_ACCESS_DENIED).
//   local():                 the call on this process's own table
//   remote(provider, server): the call through the host link; server null
//                             for this computer
template <typename Local, typename Remote>
DWORD AccountsOnComputer(const char16_t* server, Local&& local, Remote&& remote) {
  std::u16string bare = server ? std::u16string(server) : std::u16string();
  while (!bare.empty() && bare.front() == u'\\') bare.erase(0, 1);
  if (!bare.empty() && !IsThisComputer(bare)) {
    AccountsRemote* r = RemoteAccounts();
    return r ? remote(r, bare.c_str()) : DWORD(RPC_S_SERVER_UNAVAILABLE);
  }
  const DWORD error = local();
  AccountsRemote* r = nullptr;
  if (error != ERROR_ACCESS_DENIED || !(r = RemoteAccounts())) return error;
  return remote(r, static_cast<const char16_t*>(nullptr));
}
