// What the grant-access dialog and the security page ask of the network
// about accounts: a computer's workgroup or domain and its controller, the
// names it lists, name look-ups and the members of a local group. The
// console's directory makes the network management calls; tests give a
// directory of their own, with domain controllers the platform lacks.
#pragma once

#include <string>
#include <vector>

#include "platform/win32/securityapi.h"

// A member of a local group as its list gives it.
struct DirectoryMember {
  std::u16string name;  // "DOMAIN\account"
  SID_NAME_USE use = SidTypeUser;
};

class AccountDirectory {
 public:
  virtual ~AccountDirectory() = default;

  // The computer's workgroup or domain (NetWkstaGetInfo level 100); a
  // network status code.
  virtual DWORD WorkstationDomain(const std::u16string& computer, std::u16string* domain) = 0;
  // A controller of the domain, with its leading "\\" (NetGetAnyDCName and
  // NetGetDCName, asked on this computer).
  virtual DWORD AnyDomainController(const std::u16string& domain, std::u16string* controller) = 0;
  virtual DWORD DomainController(const std::u16string& domain, std::u16string* controller) = 0;
  // The server type bits of a computer (NetServerGetInfo level 101).
  virtual DWORD ServerType(const std::u16string& computer, DWORD* type) = 0;
  // One page of NetQueryDisplayInformation: users (level 1) or global
  // groups (level 3) of the server from `index`; ERROR_MORE_DATA while more
  // remain, with *next the index to go on from.
  virtual DWORD DisplayPage(const std::u16string& server, DWORD level, DWORD index, DWORD entries,
                            std::vector<std::u16string>* names, DWORD* next) = 0;
  // The local groups of a computer (NetLocalGroupEnum level 0), all pages.
  virtual DWORD LocalGroups(const std::u16string& computer, std::vector<std::u16string>* names) = 0;
  // The NetBIOS names of the domains the computer's domain trusts
  // (DsEnumerateDomainTrusts, every kind of trust).
  virtual DWORD TrustedDomains(const std::u16string& computer, std::vector<std::u16string>* names) = 0;
  // The account look-up (LookupAccountName) on a computer (empty: this
  // one): with `sizesOnly` as its first call, which fails with
  // ERROR_INSUFFICIENT_BUFFER when the name is known; else the look-up
  // itself. A Win32 error code.
  virtual DWORD LookupName(const std::u16string& computer, const std::u16string& name, bool sizesOnly,
                           std::u16string* domain, SID_NAME_USE* use) = 0;
  // The SID of an account in its text form (GetUserSid).
  virtual DWORD AccountSid(const std::u16string& computer, const std::u16string& name, std::string* sid) = 0;
  // The members of a local group, and changes to them, all at once
  // (NetLocalGroupGetMembers, -AddMembers and -DelMembers at level 3 for
  // changes); the server with its leading "\\".
  virtual DWORD GroupMembers(const std::u16string& server, const std::u16string& group,
                             std::vector<DirectoryMember>* members) = 0;
  virtual DWORD AddGroupMembers(const std::u16string& server, const std::u16string& group,
                                const std::vector<std::u16string>& names) = 0;
  virtual DWORD DeleteGroupMembers(const std::u16string& server, const std::u16string& group,
                                   const std::vector<std::u16string>& names) = 0;
};

// The directory of the platform's network management calls.
AccountDirectory* NetworkAccountDirectory();

// The SID of an account through the account look-up, in a buffer grown
// until it fits: the caller frees it with FreeUserSid. FALSE with the last
// error set when the look-up fails. A computer of null or empty is this one.
BOOL GetUserSid(const char16_t* computer, const char16_t* account, PSID* sid);
void FreeUserSid(PSID sid);
