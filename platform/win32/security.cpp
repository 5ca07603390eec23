// Accounts, SIDs and tokens.
#include <grp.h>
#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstddef>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "platform/win32/accounts.h"
#include "platform/win32/internal.h"
#include "platform/win32/misc.h"
#include "platform/win32/paths.h"
#include "platform/win32/hostlink.h"
#include "platform/win32/processtable.h"
#include "platform/win32/securityapi.h"

using namespace win32_internal;

namespace {

// The descriptor a file keeps: a tag, and the permission bits it stands for.
struct FileDescriptor {
  char tag[8];
  DWORD mode;
};
constexpr char kDescriptorTag[8] = "thsd-v1";
constexpr char kOwnerOnly[] = "D:P(A;;FA;;;OW)";

struct Token final : Object {
  Token(std::string user, std::string group, long u, std::vector<std::string> g = {})
      : Object(ObjectKind::Token), userSid(std::move(user)), groupSid(std::move(group)), uid(u), groups(std::move(g)) {}
  const std::string userSid;   // bytes
  const std::string groupSid;  // bytes
  const long uid;              // the Unix user it stands for, or -1
  // A modelled process's groups (bytes); empty: the Unix user's.
  const std::vector<std::string> groups;
};

// A process the host daemon knows, opened by its id.
struct ModelledProcess final : Object {
  explicit ModelledProcess(ProcessTableEntry e) : Object(ObjectKind::ModelledProcess), entry(std::move(e)) {}
  const ProcessTableEntry entry;
};

HANDLE const kCurrentProcess = reinterpret_cast<HANDLE>(static_cast<intptr_t>(-1));
HANDLE const kCurrentThread = reinterpret_cast<HANDLE>(static_cast<intptr_t>(-2));

std::string SidBytesOf(const std::string& text) {
  std::string bytes;
  SidFromText(text, &bytes);
  return bytes;
}

// The bytes of a SID whose layout is valid; 0 otherwise.
DWORD SidBytes(PSID sid) {
  if (!sid) return 0;
  const auto* s = static_cast<const SID*>(sid);
  if (s->Revision != 1 || s->SubAuthorityCount > 15) return 0;
  return 8 + 4 * DWORD(s->SubAuthorityCount);
}

// The token the calling thread has taken on; null when none.
thread_local std::shared_ptr<Token> t_threadToken;

// The SIDs (bytes) of a token's groups: Everyone, the primary group, and
// the other Unix groups of the Unix user it stands for.
std::vector<std::string> TokenGroupSids(const Token& token) {
  if (!token.groups.empty()) return token.groups;
  std::vector<std::string> sids{SidBytesOf("S-1-1-0"), token.groupSid};
  if (token.uid < 0) return sids;
  passwd entry{};
  passwd* found = nullptr;
  char buffer[4096];
  if (getpwuid_r(uid_t(token.uid), &entry, buffer, sizeof buffer, &found) != 0 || !found) return sids;
  int count = 16;
  std::vector<gid_t> gids;
  for (int tries = 0; tries < 4; ++tries) {
    gids.resize(size_t(count));
    if (getgrouplist(found->pw_name, found->pw_gid, gids.data(), &count) >= 0) {
      gids.resize(size_t(count));
      break;
    }
    gids.clear();
  }
  for (const gid_t gid : gids) {
    const std::string sid = SidBytesOf(UnixGroupSid(gid));
    bool known = false;
    for (const std::string& have : sids) known = known || have == sid;
    if (!known) sids.push_back(sid);
  }
  return sids;
}

BOOL TokenGroupsInformation(const Token& token, void* info, DWORD length, LPDWORD returned) {
  const std::vector<std::string> sids = TokenGroupSids(token);
  const size_t head = offsetof(TOKEN_GROUPS, Groups) + sids.size() * sizeof(SID_AND_ATTRIBUTES);
  size_t needed = head;
  for (const std::string& sid : sids) needed += sid.size();
  *returned = DWORD(needed);
  if (!info || length < needed) return Fail(ERROR_INSUFFICIENT_BUFFER, FALSE);
  auto* groups = static_cast<TOKEN_GROUPS*>(info);
  groups->GroupCount = DWORD(sids.size());
  BYTE* next = static_cast<BYTE*>(info) + head;
  for (size_t i = 0; i < sids.size(); ++i) {
    std::memcpy(next, sids[i].data(), sids[i].size());
    groups->Groups[i].Sid = next;
    groups->Groups[i].Attributes = SE_GROUP_MANDATORY | SE_GROUP_ENABLED_BY_DEFAULT | SE_GROUP_ENABLED;
    next += sids[i].size();
  }
  SetLastError(NO_ERROR);
  return TRUE;
}

// A name into a caller's buffer of `have` characters; *units its length.
template <typename Ch>
void CopyOutName(const std::u16string& text, Ch* buffer, DWORD have, bool* fits, DWORD* units) {
  if constexpr (sizeof(Ch) == 1) {
    const std::string narrow = NarrowText(text);
    *units = DWORD(narrow.size());
    *fits = buffer && have > narrow.size();
    if (*fits) std::memcpy(buffer, narrow.c_str(), narrow.size() + 1);
  } else {
    *units = DWORD(text.size());
    *fits = buffer && have > text.size();
    if (*fits) std::memcpy(buffer, text.c_str(), (text.size() + 1) * 2);
  }
}

template <typename Ch>
BOOL LookupAccount(const std::u16string* system, const std::u16string& account, PSID sid, LPDWORD sidLength,
                   Ch* domain, LPDWORD domainLength, SID_NAME_USE* use) {
  if (!sidLength || !domainLength) return Fail(ERROR_INVALID_PARAMETER, FALSE);
  std::string sidText;
  std::u16string domainName, canonical;
  SID_NAME_USE kind = SidTypeUnknown;
  const DWORD error = AccountsOnComputer(
      system ? system->c_str() : nullptr, [&] { return LookupLocalName(account, &sidText, &domainName, &canonical, &kind); },
      [&](AccountsRemote* r, const char16_t* server) {
        return r->LookupName(server, account, &sidText, &domainName, &canonical, &kind);
      });
  if (error) return Fail(error, FALSE);
  const std::string bytes = SidBytesOf(sidText);
  if (bytes.empty()) return Fail(ERROR_NONE_MAPPED, FALSE);
  bool domainFits = false;
  DWORD domainUnits = 0;
  CopyOutName(domainName, static_cast<Ch*>(nullptr), 0, &domainFits, &domainUnits);
  const bool sidFits = sid && *sidLength >= bytes.size();
  domainFits = domain && *domainLength > domainUnits;
  if (!sidFits || !domainFits) {
    *sidLength = DWORD(bytes.size());
    *domainLength = domainUnits + 1;
    return Fail(ERROR_INSUFFICIENT_BUFFER, FALSE);
  }
  std::memcpy(sid, bytes.data(), bytes.size());
  *sidLength = DWORD(bytes.size());
  CopyOutName(domainName, domain, *domainLength, &domainFits, &domainUnits);
  *domainLength = domainUnits;
  if (use) *use = kind;
  SetLastError(NO_ERROR);
  return TRUE;
}

template <typename Ch>
BOOL LookupSid(const std::u16string* system, PSID sid, Ch* name, LPDWORD nameLength, Ch* domain,
               LPDWORD domainLength, SID_NAME_USE* use) {
  std::string text;
  if (!nameLength || !domainLength || !SidToText(sid, &text)) return Fail(ERROR_INVALID_PARAMETER, FALSE);
  std::u16string domainName, accountName;
  SID_NAME_USE kind = SidTypeUnknown;
  const DWORD error = AccountsOnComputer(
      system ? system->c_str() : nullptr, [&] { return LookupLocalSid(text, &domainName, &accountName, &kind); },
      [&](AccountsRemote* r, const char16_t* server) {
        return r->LookupSid(server, text, &domainName, &accountName, &kind);
      });
  if (error) return Fail(error, FALSE);
  bool nameFits = false, domainFits = false;
  DWORD nameUnits = 0, domainUnits = 0;
  CopyOutName(accountName, static_cast<Ch*>(nullptr), 0, &nameFits, &nameUnits);
  CopyOutName(domainName, static_cast<Ch*>(nullptr), 0, &domainFits, &domainUnits);
  if (!name || *nameLength <= nameUnits || !domain || *domainLength <= domainUnits) {
    *nameLength = nameUnits + 1;
    *domainLength = domainUnits + 1;
    return Fail(ERROR_INSUFFICIENT_BUFFER, FALSE);
  }
  CopyOutName(accountName, name, *nameLength, &nameFits, &nameUnits);
  CopyOutName(domainName, domain, *domainLength, &domainFits, &domainUnits);
  *nameLength = nameUnits;
  *domainLength = domainUnits;
  if (use) *use = kind;
  SetLastError(NO_ERROR);
  return TRUE;
}

// The SID text of a table account's primary group: the computer's "None".
std::string PrimaryGroupOf(const std::string& userSid, long uid) {
  if (uid >= 0) {
    passwd entry{};
    passwd* found = nullptr;
    char buffer[4096];
    if (getpwuid_r(uid_t(uid), &entry, buffer, sizeof buffer, &found) == 0 && found)
      return UnixGroupSid(found->pw_gid);
  }
  const size_t dash = userSid.rfind('-');
  return dash == std::string::npos ? userSid : userSid.substr(0, dash) + "-513";
}

BOOL Logon(const std::u16string& user, const std::u16string* domain, const std::string& password, PHANDLE token) {
  if (!token) return Fail(ERROR_INVALID_PARAMETER, FALSE);
  *token = nullptr;
  std::u16string name = user;
  bool here = !domain || domain->empty() || *domain == u"." || IsThisComputer(*domain);
  if (const size_t slash = user.find(u'\\'); slash != std::u16string::npos) {
    here = here && IsThisComputer(std::u16string_view(user).substr(0, slash));
    name = user.substr(slash + 1);
  }
  LocalAccount account;
  DWORD error = ERROR_LOGON_FAILURE;
  bool delayed = false;
  if (here) {
    error = AccountVerifyPassword(name, password, &account);
    if (error == ERROR_ACCESS_DENIED) {
      // The daemon keeps the table, and makes the failure wait itself.
      AccountsRemote* r = RemoteAccounts();
      error = r ? r->AccountVerifyPassword(name, password, &account) : ERROR_LOGON_FAILURE;
      delayed = r != nullptr;
    }
  }
  if (error != NO_ERROR) {
    if (!delayed) Sleep(kLogonFailureDelayMs);
    return Fail(ERROR_LOGON_FAILURE, FALSE);
  }
  std::string sid, ignoredSid;
  std::u16string ignoredDomain, canonical;
  SID_NAME_USE use;
  const DWORD looked = AccountsOnComputer(
      nullptr, [&] { return LookupLocalName(account.name, &sid, &ignoredDomain, &canonical, &use); },
      [&](AccountsRemote* r, const char16_t*) {
        return r->LookupName(nullptr, account.name, &sid, &ignoredDomain, &canonical, &use);
      });
  if (looked) return Fail(looked, FALSE);
  long uid = -1;
  unsigned parsed = 0;
  char tail = 0;
  if (std::sscanf(sid.c_str(), "S-1-22-1-%u%c", &parsed, &tail) == 1) uid = long(parsed);
  *token = IssueHandle(std::make_shared<Token>(SidBytesOf(sid), SidBytesOf(PrimaryGroupOf(sid, uid)), uid));
  SetLastError(NO_ERROR);
  return TRUE;
}

}  // namespace

HANDLE GetCurrentProcess() { return kCurrentProcess; }

DWORD ProcessTableRead(std::vector<ProcessTableEntry>* entries) {
  entries->clear();
  auto* table = HostLinkProvider<ProcessTableRemote>("TarnholdProcessTable");
  return table ? table->List(entries) : ERROR_INVALID_PARAMETER;
}

HANDLE OpenProcess(DWORD access, BOOL, DWORD pid) {
  if (access & ~PROCESS_QUERY_INFORMATION) return Fail(ERROR_ACCESS_DENIED, HANDLE(nullptr));
  std::vector<ProcessTableEntry> entries;
  if (ProcessTableRead(&entries) == NO_ERROR) {
    for (const auto& e : entries) {
      if (e.pid == pid) {
        SetLastError(NO_ERROR);
        return IssueHandle(std::make_shared<ModelledProcess>(e));
      }
    }
  }
  return Fail(ERROR_INVALID_PARAMETER, HANDLE(nullptr));
}

HANDLE GetCurrentThread() { return kCurrentThread; }

BOOL OpenThreadToken(HANDLE thread, DWORD, BOOL, PHANDLE token) {
  if (!token) return Fail(ERROR_INVALID_PARAMETER, FALSE);
  *token = nullptr;
  if (thread != kCurrentThread) {
    // A thread of another process takes on no account of this process.
    return Fail(LookupHandle(thread, ObjectKind::Thread) ? ERROR_NO_TOKEN : ERROR_INVALID_HANDLE, FALSE);
  }
  if (!t_threadToken) return Fail(ERROR_NO_TOKEN, FALSE);
  *token = IssueHandle(t_threadToken);
  return TRUE;
}

BOOL OpenProcessToken(HANDLE process, DWORD, PHANDLE token) {
  if (!token) return Fail(ERROR_INVALID_PARAMETER, FALSE);
  if (const auto modelled = LookupAs<ModelledProcess>(process, ObjectKind::ModelledProcess)) {
    std::vector<std::string> groups;
    for (const auto& g : modelled->entry.groupSids) groups.push_back(SidBytesOf(g));
    const std::string user = SidBytesOf(modelled->entry.userSid);
    if (user.empty()) return Fail(ERROR_INVALID_SID, FALSE);
    *token = IssueHandle(std::make_shared<Token>(user, user, -1, groups));
    return TRUE;
  }
  if (process != kCurrentProcess && !LookupHandle(process, ObjectKind::Process)) return Fail(ERROR_INVALID_HANDLE, FALSE);
  // Another process's token is that of the account it was started by: ours.
  *token = IssueHandle(std::make_shared<Token>(SidBytesOf(UnixUserSid(geteuid())), SidBytesOf(UnixGroupSid(getegid())),
                                               long(geteuid())));
  return TRUE;
}

BOOL GetTokenInformation(HANDLE token, TOKEN_INFORMATION_CLASS infoClass, void* info, DWORD length,
                         LPDWORD returned) {
  const auto t = LookupAs<Token>(token, ObjectKind::Token);
  if (!t) return Fail(ERROR_INVALID_HANDLE, FALSE);
  if (!returned) return Fail(ERROR_INVALID_PARAMETER, FALSE);
  if (infoClass == TokenGroups) return TokenGroupsInformation(*t, info, length, returned);
  size_t head = 0;
  const std::string* sid = nullptr;
  switch (infoClass) {
    case TokenUser:
      head = sizeof(TOKEN_USER);
      sid = &t->userSid;
      break;
    case TokenOwner:
      head = sizeof(TOKEN_OWNER);
      sid = &t->userSid;
      break;
    case TokenPrimaryGroup:
      head = sizeof(TOKEN_PRIMARY_GROUP);
      sid = &t->groupSid;
      break;
    default:
      return Fail(ERROR_INVALID_PARAMETER, FALSE);
  }
  const DWORD needed = DWORD(head + sid->size());
  *returned = needed;
  if (!info || length < needed) return Fail(ERROR_INSUFFICIENT_BUFFER, FALSE);
  BYTE* copy = static_cast<BYTE*>(info) + head;
  std::memcpy(copy, sid->data(), sid->size());
  if (infoClass == TokenUser) {
    auto* user = static_cast<TOKEN_USER*>(info);
    user->User.Sid = copy;
    user->User.Attributes = 0;
  } else if (infoClass == TokenOwner) {
    static_cast<TOKEN_OWNER*>(info)->Owner = copy;
  } else {
    static_cast<TOKEN_PRIMARY_GROUP*>(info)->PrimaryGroup = copy;
  }
  SetLastError(NO_ERROR);
  return TRUE;
}

BOOL IsValidSid(PSID sid) { return SidBytes(sid) ? TRUE : FALSE; }

DWORD GetLengthSid(PSID sid) { return SidBytes(sid); }

BOOL EqualSid(PSID a, PSID b) {
  const DWORD n = SidBytes(a);
  if (!n || n != SidBytes(b)) return Fail(ERROR_SUCCESS, FALSE);
  SetLastError(ERROR_SUCCESS);
  return std::memcmp(a, b, n) == 0 ? TRUE : FALSE;
}

BOOL CopySid(DWORD length, PSID destination, PSID source) {
  const DWORD n = SidBytes(source);
  if (!n || !destination) return Fail(ERROR_INVALID_PARAMETER, FALSE);
  if (length < n) return Fail(ERROR_INSUFFICIENT_BUFFER, FALSE);
  std::memcpy(destination, source, n);
  return TRUE;
}

BOOL ConvertSidToStringSidA(PSID sid, LPSTR* text) {
  std::string out;
  if (!text || !SidToText(sid, &out)) return Fail(ERROR_INVALID_PARAMETER, FALSE);
  auto* copy = static_cast<char*>(LocalAlloc(0x40, out.size() + 1));
  if (!copy) return Fail(ERROR_NOT_ENOUGH_MEMORY, FALSE);
  std::memcpy(copy, out.c_str(), out.size() + 1);
  *text = copy;
  return TRUE;
}

BOOL ConvertSidToStringSidW(PSID sid, LPWSTR* text) {
  std::string out;
  if (!text || !SidToText(sid, &out)) return Fail(ERROR_INVALID_PARAMETER, FALSE);
  auto* copy = static_cast<WCHAR*>(LocalAlloc(0x40, (out.size() + 1) * 2));
  if (!copy) return Fail(ERROR_NOT_ENOUGH_MEMORY, FALSE);
  for (size_t i = 0; i <= out.size(); ++i) copy[i] = WCHAR(static_cast<unsigned char>(out.c_str()[i]));
  *text = copy;
  return TRUE;
}

namespace {

BOOL SidFromTextOut(const std::string& text, PSID* sid) {
  std::string bytes;
  if (!sid) return Fail(ERROR_INVALID_PARAMETER, FALSE);
  *sid = nullptr;
  if (!SidFromText(text, &bytes)) return Fail(ERROR_INVALID_SID, FALSE);
  void* copy = LocalAlloc(0x40, bytes.size());
  if (!copy) return Fail(ERROR_NOT_ENOUGH_MEMORY, FALSE);
  std::memcpy(copy, bytes.data(), bytes.size());
  *sid = copy;
  return TRUE;
}

}  // namespace

BOOL ConvertStringSidToSidA(LPCSTR text, PSID* sid) { return SidFromTextOut(text ? text : "", sid); }

BOOL ConvertStringSidToSidW(LPCWSTR text, PSID* sid) {
  std::string narrow;
  for (const WCHAR* p = text; p && *p; ++p) narrow += *p < 0x80 ? char(*p) : '?';
  return SidFromTextOut(narrow, sid);
}

BOOL AllocateAndInitializeSid(const SID_IDENTIFIER_AUTHORITY* authority, BYTE count, DWORD s0, DWORD s1, DWORD s2,
                              DWORD s3, DWORD s4, DWORD s5, DWORD s6, DWORD s7, PSID* sid) {
  if (!authority || !sid || count > 8) return Fail(ERROR_INVALID_PARAMETER, FALSE);
  const DWORD subs[8] = {s0, s1, s2, s3, s4, s5, s6, s7};
  auto* made = static_cast<BYTE*>(LocalAlloc(0x40, 8 + 4 * size_t(count)));
  if (!made) return Fail(ERROR_NOT_ENOUGH_MEMORY, FALSE);
  made[0] = 1;
  made[1] = count;
  std::memcpy(made + 2, authority->Value, 6);
  std::memcpy(made + 8, subs, 4 * size_t(count));
  *sid = made;
  return TRUE;
}

void* FreeSid(PSID sid) {
  LocalFree(sid);
  return nullptr;
}

BOOL CreateWellKnownSid(WELL_KNOWN_SID_TYPE type, PSID, PSID sid, DWORD* size) {
  static const struct {
    WELL_KNOWN_SID_TYPE type;
    const char* text;
  } kTypes[] = {
      {WinNullSid, "S-1-0-0"},          {WinWorldSid, "S-1-1-0"},
      {WinLocalSid, "S-1-2-0"},         {WinCreatorOwnerSid, "S-1-3-0"},
      {WinCreatorGroupSid, "S-1-3-1"},  {WinNtAuthoritySid, "S-1-5"},
      {WinDialupSid, "S-1-5-1"},        {WinNetworkSid, "S-1-5-2"},
      {WinBatchSid, "S-1-5-3"},         {WinInteractiveSid, "S-1-5-4"},
      {WinServiceSid, "S-1-5-6"},       {WinAnonymousSid, "S-1-5-7"},
      {WinSelfSid, "S-1-5-10"},         {WinAuthenticatedUserSid, "S-1-5-11"},
      {WinLocalSystemSid, "S-1-5-18"},  {WinLocalServiceSid, "S-1-5-19"},
      {WinNetworkServiceSid, "S-1-5-20"}, {WinBuiltinDomainSid, "S-1-5-32"},
      {WinBuiltinAdministratorsSid, "S-1-5-32-544"}, {WinBuiltinUsersSid, "S-1-5-32-545"},
      {WinBuiltinGuestsSid, "S-1-5-32-546"},         {WinBuiltinPowerUsersSid, "S-1-5-32-547"},
  };
  if (!size) return Fail(ERROR_INVALID_PARAMETER, FALSE);
  for (const auto& t : kTypes) {
    if (t.type != type) continue;
    const std::string bytes = SidBytesOf(t.text);
    if (!sid || *size < bytes.size()) {
      *size = DWORD(bytes.size());
      return Fail(ERROR_INSUFFICIENT_BUFFER, FALSE);
    }
    std::memcpy(sid, bytes.data(), bytes.size());
    *size = DWORD(bytes.size());
    SetLastError(NO_ERROR);
    return TRUE;
  }
  return Fail(ERROR_INVALID_PARAMETER, FALSE);
}

BOOL LookupAccountNameA(LPCSTR system, LPCSTR account, PSID sid, LPDWORD sidLength, LPSTR domain,
                        LPDWORD domainLength, SID_NAME_USE* use) {
  std::u16string wideSystem, wideAccount;
  if (system && !WidenArgument(system, &wideSystem)) return FALSE;
  if (!WidenArgument(account, &wideAccount)) return FALSE;
  return LookupAccount(system ? &wideSystem : nullptr, wideAccount, sid, sidLength, domain, domainLength, use);
}

BOOL LookupAccountNameW(LPCWSTR system, LPCWSTR account, PSID sid, LPDWORD sidLength, LPWSTR domain,
                        LPDWORD domainLength, SID_NAME_USE* use) {
  std::u16string wideSystem, wideAccount;
  if (system && !WidenArgument(system, &wideSystem)) return FALSE;
  if (!WidenArgument(account, &wideAccount)) return FALSE;
  return LookupAccount(system ? &wideSystem : nullptr, wideAccount, sid, sidLength, domain, domainLength, use);
}

BOOL LookupAccountSidA(LPCSTR system, PSID sid, LPSTR name, LPDWORD nameLength, LPSTR domain, LPDWORD domainLength,
                       SID_NAME_USE* use) {
  std::u16string wideSystem;
  if (system && !WidenArgument(system, &wideSystem)) return FALSE;
  return LookupSid(system ? &wideSystem : nullptr, sid, name, nameLength, domain, domainLength, use);
}

BOOL LookupAccountSidW(LPCWSTR system, PSID sid, LPWSTR name, LPDWORD nameLength, LPWSTR domain, LPDWORD domainLength,
                       SID_NAME_USE* use) {
  std::u16string wideSystem;
  if (system && !WidenArgument(system, &wideSystem)) return FALSE;
  return LookupSid(system ? &wideSystem : nullptr, sid, name, nameLength, domain, domainLength, use);
}

BOOL LogonUserA(LPCSTR user, LPCSTR domain, LPCSTR password, DWORD, DWORD, PHANDLE token) {
  std::u16string wideUser, wideDomain, widePassword;
  if (!user || !password || !WidenArgument(user, &wideUser) || !WidenArgument(password, &widePassword) ||
      (domain && !WidenArgument(domain, &wideDomain)))
    return Fail(ERROR_INVALID_PARAMETER, FALSE);
  std::string utf8;
  ToUtf8(widePassword, &utf8);
  SecureZeroMemory(widePassword.data(), widePassword.size() * 2);
  const BOOL ok = Logon(wideUser, domain ? &wideDomain : nullptr, utf8, token);
  SecureZeroMemory(utf8.data(), utf8.size());
  return ok;
}

BOOL LogonUserW(LPCWSTR user, LPCWSTR domain, LPCWSTR password, DWORD, DWORD, PHANDLE token) {
  if (!user || !password) return Fail(ERROR_INVALID_PARAMETER, FALSE);
  const std::u16string wideDomain = domain ? std::u16string(domain) : std::u16string();
  std::string utf8;
  if (!ToUtf8(password, &utf8)) return Fail(ERROR_INVALID_PARAMETER, FALSE);
  const BOOL ok = Logon(user, domain ? &wideDomain : nullptr, utf8, token);
  SecureZeroMemory(utf8.data(), utf8.size());
  return ok;
}

// Every token of this process's own account may be taken on, which changes
// nothing but the token OpenThreadToken gives; a token of any other account
// is refused, and a handle this layer did not issue too.
BOOL ImpersonateLoggedOnUser(HANDLE token) {
  const auto t = LookupAs<Token>(token, ObjectKind::Token);
  if (!t) return Fail(ERROR_INVALID_HANDLE, FALSE);
  if (t->uid != long(geteuid())) return Fail(ERROR_ACCESS_DENIED, FALSE);
  t_threadToken = t;
  return TRUE;
}

BOOL RevertToSelf() {
  t_threadToken.reset();
  return TRUE;
}

BOOL ConvertStringSecurityDescriptorToSecurityDescriptorA(LPCSTR text, DWORD revision, PSECURITY_DESCRIPTOR* descriptor,
                                                          ULONG* size) {
  if (descriptor) *descriptor = nullptr;
  if (!text || !descriptor || revision != SDDL_REVISION_1 || std::strcmp(text, kOwnerOnly) != 0)
    return Fail(ERROR_INVALID_PARAMETER, FALSE);
  auto* made = static_cast<FileDescriptor*>(LocalAlloc(0, sizeof(FileDescriptor)));
  if (!made) return Fail(ERROR_NOT_ENOUGH_MEMORY, FALSE);
  std::memcpy(made->tag, kDescriptorTag, sizeof made->tag);
  made->mode = 0600;
  *descriptor = made;
  if (size) *size = sizeof(FileDescriptor);
  SetLastError(NO_ERROR);
  return TRUE;
}

namespace win32_internal {

bool DescriptorFileMode(const void* descriptor, mode_t* mode) {
  if (!descriptor) return true;
  const auto* known = static_cast<const FileDescriptor*>(descriptor);
  if (std::memcmp(known->tag, kDescriptorTag, sizeof known->tag) != 0) return false;
  *mode = mode_t(known->mode);
  return true;
}

}  // namespace win32_internal

DWORD FileWritableByOthersW(LPCWSTR path, BOOL* writable) {
  if (!path || !writable) return ERROR_INVALID_PARAMETER;
  *writable = FALSE;
  std::string native;
  if (const DWORD error = Win32NativePathW(path, &native)) return error;
  struct stat st {};
  if (stat(native.c_str(), &st) != 0) return ErrorFromErrno(errno);
  *writable = (st.st_mode & (S_IWGRP | S_IWOTH)) ? TRUE : FALSE;
  return 0;
}
