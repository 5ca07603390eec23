#include "platform/netapi/lmaccess.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "platform/nls/nls.h"
#include "platform/win32/misc.h"
#include "platform/win32/paths.h"

namespace {

std::u16string Text(const WCHAR* s) { return s ? std::u16string(s) : std::u16string(); }

std::string Utf8Password(const WCHAR* password) {
  std::string out;
  if (password) Utf16ToUtf8(password, &out);
  return out;
}

// One block for a result: `count` records of `recordSize` bytes, then the
// texts and SIDs they point at. Records are filled by the caller through
// the pointers Text and Sid give.
class Block {
 public:
  Block(size_t count, size_t recordSize, size_t extra) : recordSize_(recordSize) {
    size_ = count * recordSize + extra;
    base_ = static_cast<BYTE*>(std::calloc(1, size_ ? size_ : 1));
    next_ = base_ ? base_ + count * recordSize : nullptr;
  }
  bool Ok() const { return base_ != nullptr; }
  template <typename T>
  T* Record(size_t i) {
    return reinterpret_cast<T*>(base_ + i * recordSize_);
  }
  WCHAR* Text(const std::u16string& text) {
    auto* at = reinterpret_cast<WCHAR*>(Align(2));
    std::memcpy(at, text.c_str(), (text.size() + 1) * 2);
    next_ = reinterpret_cast<BYTE*>(at + text.size() + 1);
    return at;
  }
  PSID Sid(const std::string& bytes) {
    BYTE* at = Align(4);
    std::memcpy(at, bytes.data(), bytes.size());
    next_ = at + bytes.size();
    return at;
  }
  LPBYTE Release() {
    BYTE* b = base_;
    base_ = nullptr;
    return b;
  }
  ~Block() { std::free(base_); }
  static size_t TextBytes(const std::u16string& t) { return (t.size() + 1) * 2 + 2; }
  static size_t SidBytes(const std::string& s) { return s.size() + 4; }

 private:
  BYTE* Align(size_t a) {
    const uintptr_t v = reinterpret_cast<uintptr_t>(next_);
    return reinterpret_cast<BYTE*>((v + a - 1) / a * a);
  }
  size_t recordSize_;
  size_t size_ = 0;
  BYTE* base_ = nullptr;
  BYTE* next_ = nullptr;
};

// The start of an enumeration: its outputs cleared, its level known.
NET_API_STATUS BeginList(LPBYTE* buffer, LPDWORD entriesRead, LPDWORD totalEntries, bool knownLevel) {
  if (!buffer || !entriesRead || !totalEntries) return ERROR_INVALID_PARAMETER;
  *buffer = nullptr;
  *entriesRead = *totalEntries = 0;
  return knownLevel ? NERR_Success : ERROR_INVALID_LEVEL;
}

// Hands out `count` records of `record` bytes that fill(block, i) makes,
// all at once.
template <typename Fill>
NET_API_STATUS HandOut(size_t count, size_t record, size_t extra, LPBYTE* buffer, LPDWORD entriesRead,
                       LPDWORD totalEntries, Fill&& fill) {
  Block block(count, record, extra);
  if (!block.Ok()) return ERROR_NOT_ENOUGH_MEMORY;
  for (size_t i = 0; i < count; ++i) fill(block, i);
  *entriesRead = *totalEntries = DWORD(count);
  *buffer = block.Release();
  return NERR_Success;
}

DWORD FlagsOf(const LocalAccount& a) { return UF_NORMAL_ACCOUNT | UF_SCRIPT | (a.enabled ? 0 : UF_ACCOUNTDISABLE); }

DWORD GetAccount(const char16_t* server, const std::u16string& name, LocalAccount* a) {
  return AccountsOnComputer(
      server, [&] { return AccountGet(name, a); },
      [&](AccountsRemote* r, const char16_t* s) { return r->AccountGet(s, name, a); });
}

DWORD SetAccount(const char16_t* server, const std::u16string& name, DWORD fields, const LocalAccount& values,
                 const std::string& password) {
  return AccountsOnComputer(
      server, [&] { return AccountSet(name, fields, values, password); },
      [&](AccountsRemote* r, const char16_t* s) { return r->AccountSet(s, name, fields, values, password); });
}

// The SID bytes of a member given by SID at level 0.
bool SidText(PSID sid, std::string* text) { return IsValidSid(sid) && SidToText(sid, text); }

// Names of members, as level 0 (SIDs of this computer) or 3 gives them.
DWORD MemberNames(const char16_t* server, DWORD level, LPBYTE buffer, DWORD count, std::vector<std::u16string>* names) {
  if (!buffer && count) return ERROR_INVALID_PARAMETER;
  for (DWORD i = 0; i < count; ++i) {
    if (level == 3) {
      const auto* m = reinterpret_cast<LOCALGROUP_MEMBERS_INFO_3*>(buffer) + i;
      if (!m->lgrmi3_domainandname || !m->lgrmi3_domainandname[0]) return ERROR_NO_SUCH_MEMBER;
      names->push_back(m->lgrmi3_domainandname);
    } else if (level == 0) {
      const auto* m = reinterpret_cast<LOCALGROUP_MEMBERS_INFO_0*>(buffer) + i;
      std::string sid;
      if (!SidText(m->lgrmi0_sid, &sid)) return ERROR_INVALID_SID;
      std::u16string domain, name;
      SID_NAME_USE use;
      const DWORD error = AccountsOnComputer(
          server, [&] { return LookupLocalSid(sid, &domain, &name, &use); },
          [&](AccountsRemote* r, const char16_t* s) { return r->LookupSid(s, sid, &domain, &name, &use); });
      if (error) return ERROR_NO_SUCH_MEMBER;
      names->push_back(domain.empty() ? name : domain + u"\\" + name);
    } else {
      return ERROR_INVALID_LEVEL;
    }
  }
  return NERR_Success;
}

// Finds the SIDs of members named on this computer: its own names and
// those of other computers, which their host daemons look up.
DWORD ResolveMembers(const std::vector<std::u16string>& names, std::vector<GroupMember>* members) {
  for (const std::u16string& n : names) {
    GroupMember m;
    std::u16string domain, canonical;
    const size_t slash = n.find(u'\\');
    const std::u16string computer = slash == std::u16string::npos ? std::u16string() : n.substr(0, slash);
    DWORD error;
    if (computer.empty() || IsThisComputer(computer) || U16Upper(computer) == u"BUILTIN" ||
        U16Upper(computer) == u"NT AUTHORITY") {
      error = LookupLocalName(n, &m.sid, &domain, &canonical, &m.use);
    } else {
      AccountsRemote* r = RemoteAccounts();
      error = r ? r->LookupName(computer.c_str(), n.substr(slash + 1), &m.sid, &domain, &canonical, &m.use)
                : DWORD(RPC_S_SERVER_UNAVAILABLE);
    }
    if (error) return ERROR_NO_SUCH_MEMBER;
    m.name = (domain.empty() ? U16Upper(computer.empty() ? ThisComputerName() : computer) : domain) + u"\\" + canonical;
    members->push_back(std::move(m));
  }
  return NERR_Success;
}

}  // namespace

NET_API_STATUS NetUserAdd(LPCWSTR server, DWORD level, LPBYTE buffer, LPDWORD parameterError) {
  if (parameterError) *parameterError = 0;
  if (!buffer) return ERROR_INVALID_PARAMETER;
  LocalAccount a;
  std::string password;
  if (level == 1) {
    const auto* info = reinterpret_cast<const USER_INFO_1*>(buffer);
    a.name = Text(info->usri1_name);
    a.comment = Text(info->usri1_comment);
    a.enabled = !(info->usri1_flags & UF_ACCOUNTDISABLE);
    password = Utf8Password(info->usri1_password);
  } else if (level == USER_INFO_LEVEL_HOST) {
    const auto* info = reinterpret_cast<const USER_INFO_HOST*>(buffer);
    a.name = Text(info->usrih_name);
    a.comment = Text(info->usrih_comment);
    a.enabled = !(info->usrih_flags & UF_ACCOUNTDISABLE);
    a.hidden = info->usrih_hidden != FALSE;
    a.unixUser = Text(info->usrih_unix_user);
    password = Utf8Password(info->usrih_password);
  } else {
    return ERROR_INVALID_LEVEL;
  }
  const DWORD error = AccountsOnComputer(
      server, [&] { return AccountAdd(a, password); },
      [&](AccountsRemote* r, const char16_t* s) { return r->AccountAdd(s, a, password); });
  SecureZeroMemory(password.data(), password.size());
  return error;
}

NET_API_STATUS NetUserDel(LPCWSTR server, LPCWSTR userName) {
  if (!userName) return ERROR_INVALID_PARAMETER;
  const std::u16string name = userName;
  return AccountsOnComputer(
      server, [&] { return AccountDelete(name); },
      [&](AccountsRemote* r, const char16_t* s) { return r->AccountDelete(s, name); });
}

NET_API_STATUS NetUserGetInfo(LPCWSTR server, LPCWSTR userName, DWORD level, LPBYTE* buffer) {
  if (!buffer || !userName) return ERROR_INVALID_PARAMETER;
  *buffer = nullptr;
  if (level != 0 && level != 1 && level != USER_INFO_LEVEL_HOST) return ERROR_INVALID_LEVEL;
  LocalAccount a;
  if (const DWORD error = GetAccount(server, userName, &a)) return error;
  const size_t record = level == 0 ? sizeof(USER_INFO_0) : level == 1 ? sizeof(USER_INFO_1) : sizeof(USER_INFO_HOST);
  Block block(1, record, Block::TextBytes(a.name) + Block::TextBytes(a.comment) + Block::TextBytes(a.unixUser) + 8);
  if (!block.Ok()) return ERROR_NOT_ENOUGH_MEMORY;
  if (level == 0) {
    block.Record<USER_INFO_0>(0)->usri0_name = block.Text(a.name);
  } else if (level == 1) {
    auto* info = block.Record<USER_INFO_1>(0);
    info->usri1_name = block.Text(a.name);
    info->usri1_comment = block.Text(a.comment);
    info->usri1_priv = USER_PRIV_USER;
    info->usri1_flags = FlagsOf(a);
  } else {
    auto* info = block.Record<USER_INFO_HOST>(0);
    info->usrih_name = block.Text(a.name);
    info->usrih_comment = block.Text(a.comment);
    info->usrih_flags = FlagsOf(a);
    info->usrih_hidden = a.hidden;
    info->usrih_unix_user = block.Text(a.unixUser);
  }
  *buffer = block.Release();
  return NERR_Success;
}

NET_API_STATUS NetUserSetInfo(LPCWSTR server, LPCWSTR userName, DWORD level, LPBYTE buffer, LPDWORD parameterError) {
  if (parameterError) *parameterError = 0;
  if (!buffer || !userName) return ERROR_INVALID_PARAMETER;
  const std::u16string name = userName;
  LocalAccount values;
  DWORD fields = 0;
  std::string password;
  switch (level) {
    case 1: {
      const auto* info = reinterpret_cast<const USER_INFO_1*>(buffer);
      if (info->usri1_name && U16CompareNoCase(info->usri1_name, name.c_str()) != 0) return ERROR_NOT_SUPPORTED;
      values.comment = Text(info->usri1_comment);
      values.enabled = !(info->usri1_flags & UF_ACCOUNTDISABLE);
      fields = kAccountSetComment | kAccountSetEnabled;
      if (info->usri1_password) {
        password = Utf8Password(info->usri1_password);
        fields |= kAccountSetPassword;
      }
      break;
    }
    case 1003:
      password = Utf8Password(reinterpret_cast<const USER_INFO_1003*>(buffer)->usri1003_password);
      fields = kAccountSetPassword;
      break;
    case 1007:
      values.comment = Text(reinterpret_cast<const USER_INFO_1007*>(buffer)->usri1007_comment);
      fields = kAccountSetComment;
      break;
    case 1008:
      values.enabled = !(reinterpret_cast<const USER_INFO_1008*>(buffer)->usri1008_flags & UF_ACCOUNTDISABLE);
      fields = kAccountSetEnabled;
      break;
    case USER_INFO_LEVEL_HOST: {
      const auto* info = reinterpret_cast<const USER_INFO_HOST*>(buffer);
      if (info->usrih_name && U16CompareNoCase(info->usrih_name, name.c_str()) != 0) return ERROR_NOT_SUPPORTED;
      values.comment = Text(info->usrih_comment);
      values.enabled = !(info->usrih_flags & UF_ACCOUNTDISABLE);
      values.hidden = info->usrih_hidden != FALSE;
      values.unixUser = Text(info->usrih_unix_user);
      fields = kAccountSetComment | kAccountSetEnabled | kAccountSetHidden | kAccountSetUnixUser;
      if (info->usrih_password) {
        password = Utf8Password(info->usrih_password);
        fields |= kAccountSetPassword;
      }
      break;
    }
    default:
      return ERROR_INVALID_LEVEL;
  }
  const DWORD error = SetAccount(server, name, fields, values, password);
  SecureZeroMemory(password.data(), password.size());
  return error;
}

NET_API_STATUS NetUserEnum(LPCWSTR server, DWORD level, DWORD, LPBYTE* buffer, DWORD, LPDWORD entriesRead,
                           LPDWORD totalEntries, LPDWORD resume) {
  if (const NET_API_STATUS begun = BeginList(buffer, entriesRead, totalEntries, level == 0 || level == 1)) return begun;
  if (resume) *resume = 0;
  std::vector<LocalAccount> all;
  const DWORD error = AccountsOnComputer(
      server, [&] { return AccountList(&all); },
      [&](AccountsRemote* r, const char16_t* s) { return r->AccountList(s, &all); });
  if (error) return error;
  std::vector<LocalAccount> shown;
  size_t extra = 0;
  for (auto& a : all) {
    if (a.hidden) continue;
    extra += Block::TextBytes(a.name) + Block::TextBytes(a.comment);
    shown.push_back(std::move(a));
  }
  return HandOut(shown.size(), level == 0 ? sizeof(USER_INFO_0) : sizeof(USER_INFO_1), extra, buffer, entriesRead,
                 totalEntries, [&](Block& block, size_t i) {
                   if (level == 0) {
                     block.Record<USER_INFO_0>(i)->usri0_name = block.Text(shown[i].name);
                     return;
                   }
                   auto* info = block.Record<USER_INFO_1>(i);
                   info->usri1_name = block.Text(shown[i].name);
                   info->usri1_comment = block.Text(shown[i].comment);
                   info->usri1_priv = USER_PRIV_USER;
                   info->usri1_flags = FlagsOf(shown[i]);
                 });
}

NET_API_STATUS NetQueryDisplayInformation(LPCWSTR server, DWORD level, DWORD index, DWORD entriesRequested, DWORD,
                                          LPDWORD returnedEntryCount, void** sortedBuffer) {
  if (!returnedEntryCount || !sortedBuffer) return ERROR_INVALID_PARAMETER;
  *returnedEntryCount = 0;
  *sortedBuffer = nullptr;
  if (level != 1 && level != 3) return ERROR_INVALID_LEVEL;
  std::vector<LocalAccount> shown;
  if (level == 1) {
    std::vector<LocalAccount> all;
    const DWORD error = AccountsOnComputer(
        server, [&] { return AccountList(&all); },
        [&](AccountsRemote* r, const char16_t* s) { return r->AccountList(s, &all); });
    if (error) return error;
    for (auto& a : all)
      if (!a.hidden) shown.push_back(std::move(a));
  }
  const size_t first = std::min<size_t>(index, shown.size());
  const size_t count = std::min<size_t>({shown.size() - first, kDisplayInformationStep, size_t(entriesRequested)});
  size_t extra = 0;
  for (size_t i = first; i < first + count; ++i)
    extra += Block::TextBytes(shown[i].name) + 2 * Block::TextBytes(shown[i].comment);
  DWORD read = 0, total = 0;
  const NET_API_STATUS error =
      HandOut(count, sizeof(NET_DISPLAY_USER), extra, reinterpret_cast<LPBYTE*>(sortedBuffer), &read, &total,
              [&](Block& block, size_t i) {
                const LocalAccount& a = shown[first + i];
                auto* info = block.Record<NET_DISPLAY_USER>(i);
                info->usri1_name = block.Text(a.name);
                info->usri1_comment = block.Text(a.comment);
                info->usri1_full_name = block.Text(u"");
                info->usri1_flags = FlagsOf(a);
                info->usri1_user_id = a.rid;
                info->usri1_next_index = DWORD(first + i + 1);
              });
  if (error) return error;
  *returnedEntryCount = read;
  return first + count < shown.size() ? ERROR_MORE_DATA : NERR_Success;
}

NET_API_STATUS NetLocalGroupAdd(LPCWSTR server, DWORD level, LPBYTE buffer, LPDWORD parameterError) {
  if (parameterError) *parameterError = 0;
  if (!buffer) return ERROR_INVALID_PARAMETER;
  std::u16string name, comment;
  if (level == 0) {
    name = Text(reinterpret_cast<const LOCALGROUP_INFO_0*>(buffer)->lgrpi0_name);
  } else if (level == 1) {
    const auto* info = reinterpret_cast<const LOCALGROUP_INFO_1*>(buffer);
    name = Text(info->lgrpi1_name);
    comment = Text(info->lgrpi1_comment);
  } else {
    return ERROR_INVALID_LEVEL;
  }
  return AccountsOnComputer(
      server, [&] { return GroupAdd(name, comment); },
      [&](AccountsRemote* r, const char16_t* s) { return r->GroupAdd(s, name, comment); });
}

NET_API_STATUS NetLocalGroupDel(LPCWSTR server, LPCWSTR groupName) {
  if (!groupName) return ERROR_INVALID_PARAMETER;
  const std::u16string name = groupName;
  return AccountsOnComputer(
      server, [&] { return GroupDelete(name); },
      [&](AccountsRemote* r, const char16_t* s) { return r->GroupDelete(s, name); });
}

NET_API_STATUS NetLocalGroupEnum(LPCWSTR server, DWORD level, LPBYTE* buffer, DWORD, LPDWORD entriesRead,
                                 LPDWORD totalEntries, PDWORD_PTR resume) {
  if (const NET_API_STATUS begun = BeginList(buffer, entriesRead, totalEntries, level == 0 || level == 1)) return begun;
  if (resume) *resume = 0;
  std::vector<LocalGroup> groups;
  const DWORD error = AccountsOnComputer(
      server, [&] { return GroupList(&groups); },
      [&](AccountsRemote* r, const char16_t* s) { return r->GroupList(s, &groups); });
  if (error) return error;
  size_t extra = 0;
  for (const auto& g : groups) extra += Block::TextBytes(g.name) + Block::TextBytes(g.comment);
  return HandOut(groups.size(), level == 0 ? sizeof(LOCALGROUP_INFO_0) : sizeof(LOCALGROUP_INFO_1), extra, buffer,
                 entriesRead, totalEntries, [&](Block& block, size_t i) {
                   if (level == 0) {
                     block.Record<LOCALGROUP_INFO_0>(i)->lgrpi0_name = block.Text(groups[i].name);
                     return;
                   }
                   auto* info = block.Record<LOCALGROUP_INFO_1>(i);
                   info->lgrpi1_name = block.Text(groups[i].name);
                   info->lgrpi1_comment = block.Text(groups[i].comment);
                 });
}

NET_API_STATUS NetLocalGroupAddMembers(LPCWSTR server, LPCWSTR groupName, DWORD level, LPBYTE buffer,
                                       DWORD totalEntries) {
  if (!groupName) return ERROR_INVALID_PARAMETER;
  const std::u16string group = groupName;
  std::vector<std::u16string> names;
  if (const DWORD error = MemberNames(server, level, buffer, totalEntries, &names)) return error;
  return AccountsOnComputer(
      server,
      [&]() -> DWORD {
        std::vector<GroupMember> members;
        if (const DWORD error = ResolveMembers(names, &members)) return error;
        return GroupAddMembers(group, members);
      },
      [&](AccountsRemote* r, const char16_t* s) { return r->GroupAddMembers(s, group, names); });
}

NET_API_STATUS NetLocalGroupDelMembers(LPCWSTR server, LPCWSTR groupName, DWORD level, LPBYTE buffer,
                                       DWORD totalEntries) {
  if (!groupName) return ERROR_INVALID_PARAMETER;
  const std::u16string group = groupName;
  std::vector<std::u16string> names;
  if (const DWORD error = MemberNames(server, level, buffer, totalEntries, &names)) return error;
  return AccountsOnComputer(
      server, [&] { return GroupDeleteMembers(group, names); },
      [&](AccountsRemote* r, const char16_t* s) { return r->GroupDeleteMembers(s, group, names); });
}

NET_API_STATUS NetLocalGroupGetMembers(LPCWSTR server, LPCWSTR groupName, DWORD level, LPBYTE* buffer, DWORD,
                                       LPDWORD entriesRead, LPDWORD totalEntries, PDWORD_PTR resume) {
  if (!groupName) return ERROR_INVALID_PARAMETER;
  if (const NET_API_STATUS begun = BeginList(buffer, entriesRead, totalEntries, level == 0 || level == 2 || level == 3))
    return begun;
  if (resume) *resume = 0;
  const std::u16string group = groupName;
  std::vector<GroupMember> members;
  const DWORD error = AccountsOnComputer(
      server, [&] { return GroupMembers(group, &members); },
      [&](AccountsRemote* r, const char16_t* s) { return r->GroupMembers(s, group, &members); });
  if (error) return error;
  std::vector<std::string> sids(members.size());
  size_t extra = 0;
  for (size_t i = 0; i < members.size(); ++i) {
    SidFromText(members[i].sid, &sids[i]);
    extra += Block::TextBytes(members[i].name) + Block::SidBytes(sids[i]);
  }
  const size_t record = level == 0   ? sizeof(LOCALGROUP_MEMBERS_INFO_0)
                        : level == 2 ? sizeof(LOCALGROUP_MEMBERS_INFO_2)
                                     : sizeof(LOCALGROUP_MEMBERS_INFO_3);
  return HandOut(members.size(), record, extra, buffer, entriesRead, totalEntries, [&](Block& block, size_t i) {
    if (level == 0) {
      block.Record<LOCALGROUP_MEMBERS_INFO_0>(i)->lgrmi0_sid = block.Sid(sids[i]);
    } else if (level == 2) {
      auto* info = block.Record<LOCALGROUP_MEMBERS_INFO_2>(i);
      info->lgrmi2_sid = block.Sid(sids[i]);
      info->lgrmi2_sidusage = members[i].use;
      info->lgrmi2_domainandname = block.Text(members[i].name);
    } else {
      block.Record<LOCALGROUP_MEMBERS_INFO_3>(i)->lgrmi3_domainandname = block.Text(members[i].name);
    }
  });
}
