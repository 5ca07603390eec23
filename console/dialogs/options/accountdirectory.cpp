#include "console/dialogs/options/accountdirectory.h"

#include <cstdlib>

#include "platform/netapi/lmaccess.h"
#include "platform/netapi/lmserver.h"
#include "platform/nls/nls.h"
#include "platform/win32/misc.h"

namespace {

LPWSTR Server(std::u16string& text) { return text.empty() ? nullptr : text.data(); }

class NetworkDirectory final : public AccountDirectory {
 public:
  DWORD WorkstationDomain(const std::u16string& computer, std::u16string* domain) override {
    std::u16string server = computer;
    LPBYTE buffer = nullptr;
    const DWORD error = NetWkstaGetInfo(Server(server), 100, &buffer);
    if (error) return error;
    *domain = reinterpret_cast<WKSTA_INFO_100*>(buffer)->wki100_langroup;
    NetApiBufferFree(buffer);
    return 0;
  }
  DWORD AnyDomainController(const std::u16string& domain, std::u16string* controller) override {
    return Controller(NetGetAnyDCName, domain, controller);
  }
  DWORD DomainController(const std::u16string& domain, std::u16string* controller) override {
    return Controller(NetGetDCName, domain, controller);
  }
  DWORD ServerType(const std::u16string& computer, DWORD* type) override {
    std::u16string server = computer;
    LPBYTE buffer = nullptr;
    const DWORD error = NetServerGetInfo(Server(server), 101, &buffer);
    if (error) return error;
    *type = reinterpret_cast<SERVER_INFO_101*>(buffer)->sv101_type;
    NetApiBufferFree(buffer);
    return 0;
  }
  DWORD DisplayPage(const std::u16string& server, DWORD level, DWORD index, DWORD entries,
                    std::vector<std::u16string>* names, DWORD* next) override {
    void* buffer = nullptr;
    DWORD returned = 0;
    const DWORD error = NetQueryDisplayInformation(server.empty() ? nullptr : server.c_str(), level, index, entries,
                                                   MAX_PREFERRED_LENGTH, &returned, &buffer);
    if (error != 0 && error != ERROR_MORE_DATA) return error;
    for (DWORD i = 0; i < returned; ++i) {
      if (level == 1) {
        const auto* user = static_cast<NET_DISPLAY_USER*>(buffer) + i;
        names->push_back(user->usri1_name);
        *next = user->usri1_next_index;
      } else {
        const auto* group = static_cast<NET_DISPLAY_GROUP*>(buffer) + i;
        names->push_back(group->grpi3_name);
        *next = group->grpi3_next_index;
      }
    }
    NetApiBufferFree(buffer);
    return error;
  }
  DWORD LocalGroups(const std::u16string& computer, std::vector<std::u16string>* names) override {
    DWORD_PTR resume = 0;
    DWORD error = 0;
    do {
      LPBYTE buffer = nullptr;
      DWORD read = 0, total = 0;
      error = NetLocalGroupEnum(computer.empty() ? nullptr : computer.c_str(), 0, &buffer, MAX_PREFERRED_LENGTH,
                                &read, &total, &resume);
      if (error != 0 && error != ERROR_MORE_DATA) return error;
      for (DWORD i = 0; i < read; ++i) names->push_back(reinterpret_cast<LOCALGROUP_INFO_0*>(buffer)[i].lgrpi0_name);
      NetApiBufferFree(buffer);
    } while (error == ERROR_MORE_DATA);
    return 0;
  }
  DWORD TrustedDomains(const std::u16string& computer, std::vector<std::u16string>* names) override {
    std::string server = Utf16ToCodePage(CP_ACP, computer);
    PDS_DOMAIN_TRUSTSA trusts = nullptr;
    ULONG count = 0;
    const DWORD error = DsEnumerateDomainTrustsA(server.empty() ? nullptr : server.data(),
                                                 DS_DOMAIN_IN_FOREST | DS_DOMAIN_DIRECT_OUTBOUND | DS_DOMAIN_TREE_ROOT |
                                                     DS_DOMAIN_PRIMARY | DS_DOMAIN_NATIVE_MODE |
                                                     DS_DOMAIN_DIRECT_INBOUND,
                                                 &trusts, &count);
    if (error) return error;
    for (ULONG i = 0; i < count; ++i)
      if (trusts[i].NetbiosDomainName) names->push_back(CodePageToUtf16(CP_ACP, trusts[i].NetbiosDomainName));
    NetApiBufferFree(trusts);
    return 0;
  }
  DWORD LookupName(const std::u16string& computer, const std::u16string& name, bool sizesOnly, std::u16string* domain,
                   SID_NAME_USE* use) override {
    const std::string system = Utf16ToCodePage(CP_ACP, computer), account = Utf16ToCodePage(CP_ACP, name);
    const char* on = system.empty() ? nullptr : system.c_str();
    DWORD sidSize = 0, domainSize = 0;
    SID_NAME_USE kind = SidTypeUnknown;
    if (sizesOnly) {
      if (LookupAccountNameA(on, account.c_str(), nullptr, &sidSize, nullptr, &domainSize, &kind)) return 0;
      return GetLastError();
    }
    LookupAccountNameA(on, account.c_str(), nullptr, &sidSize, nullptr, &domainSize, &kind);
    std::string sid(sidSize ? sidSize : 1, '\0'), referenced(domainSize ? domainSize : 1, '\0');
    if (!LookupAccountNameA(on, account.c_str(), sid.data(), &sidSize, referenced.data(), &domainSize, &kind))
      return GetLastError();
    *domain = CodePageToUtf16(CP_ACP, referenced.c_str());
    *use = kind;
    return 0;
  }
  DWORD AccountSid(const std::u16string& computer, const std::u16string& name, std::string* sid) override {
    PSID found = nullptr;
    if (!GetUserSid(computer.c_str(), name.c_str(), &found)) return GetLastError();
    char* text = nullptr;
    const BOOL converted = ConvertSidToStringSidA(found, &text);
    FreeUserSid(found);
    if (!converted) return GetLastError();
    *sid = text;
    LocalFree(text);
    return 0;
  }
  DWORD GroupMembers(const std::u16string& server, const std::u16string& group,
                     std::vector<DirectoryMember>* members) override {
    LPBYTE buffer = nullptr;
    DWORD read = 0, total = 0;
    DWORD_PTR resume = 0;
    const DWORD error =
        NetLocalGroupGetMembers(server.c_str(), group.c_str(), 2, &buffer, MAX_PREFERRED_LENGTH, &read, &total, &resume);
    if (error) return error;
    for (DWORD i = 0; i < read; ++i) {
      const auto& m = reinterpret_cast<LOCALGROUP_MEMBERS_INFO_2*>(buffer)[i];
      members->push_back({m.lgrmi2_domainandname ? m.lgrmi2_domainandname : u"", m.lgrmi2_sidusage});
    }
    return NetApiBufferFree(buffer);
  }
  DWORD AddGroupMembers(const std::u16string& server, const std::u16string& group,
                        const std::vector<std::u16string>& names) override {
    return Change(server, group, names, NetLocalGroupAddMembers);
  }
  DWORD DeleteGroupMembers(const std::u16string& server, const std::u16string& group,
                           const std::vector<std::u16string>& names) override {
    return Change(server, group, names, NetLocalGroupDelMembers);
  }

 private:
  template <typename Call>
  static DWORD Controller(Call call, const std::u16string& domain, std::u16string* controller) {
    LPBYTE buffer = nullptr;
    const DWORD error = call(nullptr, domain.empty() ? nullptr : domain.c_str(), &buffer);
    if (error) return error;
    *controller = reinterpret_cast<LPWSTR>(buffer);
    NetApiBufferFree(buffer);
    return 0;
  }
  template <typename Call>
  static DWORD Change(const std::u16string& server, const std::u16string& group,
                      const std::vector<std::u16string>& names, Call call) {
    if (names.empty()) return 0;
    std::vector<std::u16string> held = names;
    std::vector<LOCALGROUP_MEMBERS_INFO_3> info;
    for (auto& n : held) info.push_back({n.data()});
    return call(server.c_str(), group.c_str(), 3, reinterpret_cast<LPBYTE>(info.data()), DWORD(info.size()));
  }
};

}  // namespace

AccountDirectory* NetworkAccountDirectory() {
  static NetworkDirectory directory;
  return &directory;
}

BOOL GetUserSid(const char16_t* computer, const char16_t* account, PSID* sid) {
  if (!account || !sid) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return FALSE;
  }
  *sid = nullptr;
  const LPCWSTR system = computer && computer[0] ? computer : nullptr;
  DWORD sidSize = 64, domainSize = 64;
  for (int tries = 0; tries < 4; ++tries) {
    PSID buffer = std::malloc(sidSize);
    std::u16string domain(domainSize, u'\0');
    SID_NAME_USE use;
    if (!buffer) {
      SetLastError(ERROR_NOT_ENOUGH_MEMORY);
      return FALSE;
    }
    if (LookupAccountNameW(system, account, buffer, &sidSize, domain.data(), &domainSize, &use)) {
      *sid = buffer;
      return TRUE;
    }
    std::free(buffer);
    if (GetLastError() != ERROR_INSUFFICIENT_BUFFER) return FALSE;
  }
  return FALSE;
}

void FreeUserSid(PSID sid) { std::free(sid); }
