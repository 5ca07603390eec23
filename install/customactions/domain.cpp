// The domain questions, and what this computer answers to them: its
// server and workstation information and its domain's primary controller
// (platform/netapi/lmserver.h), and the local groups of its account table.
#include "install/customactions/fennick.h"
#include "platform/netapi/lmaccess.h"
#include "platform/win32/securityapi.h"

namespace fennick {
namespace {

NET_API_STATUS ServerInfo(DWORD* type, std::u16string* name) {
  *type = 0;
  name->clear();
  LPBYTE buffer = nullptr;
  const NET_API_STATUS status = NetServerGetInfo(nullptr, 101, &buffer);
  if (status == NERR_Success) {
    const auto* info = reinterpret_cast<const SERVER_INFO_101*>(buffer);
    *type = info->sv101_type;
    *name = info->sv101_name ? info->sv101_name : u"";
  }
  if (buffer) NetApiBufferFree(buffer);
  return status;
}
NET_API_STATUS PrimaryController(std::u16string* name) {
  name->clear();
  LPBYTE buffer = nullptr;
  const NET_API_STATUS status = NetGetDCName(nullptr, nullptr, &buffer);
  if (status == NERR_Success) *name = reinterpret_cast<const char16_t*>(buffer);
  if (buffer) NetApiBufferFree(buffer);
  return status;
}
NET_API_STATUS WorkstationDomain(std::u16string* domain) {
  domain->clear();
  LPBYTE buffer = nullptr;
  const NET_API_STATUS status = NetWkstaGetInfo(nullptr, 102, &buffer);
  if (status == NERR_Success) {
    const auto* info = reinterpret_cast<const WKSTA_INFO_102*>(buffer);
    *domain = info->wki102_langroup ? info->wki102_langroup : u"";
  }
  if (buffer) NetApiBufferFree(buffer);
  return status;
}
const DomainQueries kThisComputer = {ServerInfo, PrimaryController, WorkstationDomain};
const DomainQueries* g_queries = &kThisComputer;

// A server name for the calls: null for this computer.
LPWSTR ServerOrNull(const std::u16string& server) {
  return server.empty() ? nullptr : const_cast<LPWSTR>(server.c_str());
}

NET_API_STATUS GroupAdd(const std::u16string& server, const std::u16string& group, const std::u16string& comment) {
  LOCALGROUP_INFO_1 info{const_cast<LPWSTR>(group.c_str()), const_cast<LPWSTR>(comment.c_str())};
  return NetLocalGroupAdd(ServerOrNull(server), 1, reinterpret_cast<LPBYTE>(&info), nullptr);
}
NET_API_STATUS GroupRemove(const std::u16string& server, const std::u16string& group) {
  return NetLocalGroupDel(ServerOrNull(server), group.c_str());
}
DWORD AdministratorsName(const std::u16string& server, std::u16string* name) {
  name->clear();
  BYTE sid[SECURITY_MAX_SID_SIZE];
  DWORD sidSize = sizeof sid;
  if (!CreateWellKnownSid(WinBuiltinAdministratorsSid, nullptr, sid, &sidSize)) return GetLastError();
  DWORD nameSize = 128, domainSize = 128;
  for (int tries = 0; tries < 8; ++tries) {
    std::u16string found(nameSize, u'\0'), domain(domainSize, u'\0');
    SID_NAME_USE use;
    if (LookupAccountSidW(ServerOrNull(server), sid, found.data(), &nameSize, domain.data(), &domainSize, &use)) {
      found.resize(nameSize);
      *name = found;
      return ERROR_SUCCESS;
    }
    if (GetLastError() != ERROR_INSUFFICIENT_BUFFER) return GetLastError();
  }
  return ERROR_INSUFFICIENT_BUFFER;
}
NET_API_STATUS GroupMembers(const std::u16string& server, const std::u16string& group, std::vector<std::string>* sids) {
  sids->clear();
  LPBYTE buffer = nullptr;
  DWORD read = 0, total = 0;
  DWORD_PTR resume = 0;
  const NET_API_STATUS status = NetLocalGroupGetMembers(ServerOrNull(server), group.c_str(), 0, &buffer,
                                                        MAX_PREFERRED_LENGTH, &read, &total, &resume);
  if (status == NERR_Success) {
    const auto* members = reinterpret_cast<const LOCALGROUP_MEMBERS_INFO_0*>(buffer);
    for (DWORD i = 0; i < read; ++i) {
      sids->emplace_back(static_cast<const char*>(members[i].lgrmi0_sid), GetLengthSid(members[i].lgrmi0_sid));
    }
  }
  if (buffer) NetApiBufferFree(buffer);
  return status;
}
NET_API_STATUS GroupAddMembers(const std::u16string& server, const std::u16string& group,
                               const std::vector<std::string>& sids) {
  std::vector<std::string> copies(sids);
  std::vector<LOCALGROUP_MEMBERS_INFO_0> members;
  for (std::string& s : copies) members.push_back({s.data()});
  NET_API_STATUS status = NetLocalGroupAddMembers(ServerOrNull(server), group.c_str(), 0,
                                                  reinterpret_cast<LPBYTE>(members.data()), DWORD(members.size()));
  if (status != ERROR_MEMBER_IN_ALIAS || members.size() < 2) return status;
  // The call adds all or none: when some are members already, the others
  // are added one by one, so that they are not left out.
  for (LOCALGROUP_MEMBERS_INFO_0& m : members) {
    const NET_API_STATUS one = NetLocalGroupAddMembers(ServerOrNull(server), group.c_str(), 0,
                                                       reinterpret_cast<LPBYTE>(&m), 1);
    if (one != NERR_Success && one != ERROR_MEMBER_IN_ALIAS) return one;
  }
  return ERROR_MEMBER_IN_ALIAS;
}
const LocalGroupCalls kThisComputersGroups = {GroupAdd, GroupRemove, AdministratorsName, GroupMembers,
                                              GroupAddMembers};
const LocalGroupCalls* g_groups = &kThisComputersGroups;

}  // namespace

const DomainQueries& CurrentDomainQueries() { return *g_queries; }
void UseDomainQueries(const DomainQueries* queries) { g_queries = queries ? queries : &kThisComputer; }
const LocalGroupCalls& CurrentLocalGroupCalls() { return *g_groups; }
void UseLocalGroupCalls(const LocalGroupCalls* calls) { g_groups = calls ? calls : &kThisComputersGroups; }

NET_API_STATUS GetServerAndDomainName(DomainInfo* info) {
  const DomainQueries& ask = CurrentDomainQueries();
  *info = DomainInfo();
  DWORD type = 0;
  std::u16string name;
  NET_API_STATUS status = ask.serverInfo(&type, &name);
  if (status != NERR_Success) return status;
  info->server = u"\\\\" + name;
  if (type & SV_TYPE_DOMAIN_CTRL) info->isController = true;
  if (type & SV_TYPE_DOMAIN_BAKCTRL) {
    info->isController = true;
    std::u16string primary;
    status = ask.primaryController(&primary);
    if (status == NERR_Success) {
      info->server = primary;
    } else if (status == NERR_DCNotFound) {
      info->server.clear();
      status = NERR_Success;
    }
  }
  if (info->isController && status == NERR_Success) {
    std::u16string domain;
    status = ask.workstationDomain(&domain);
    if (status == NERR_Success) info->domain = domain;
  }
  return status;
}

UINT CheckPrimaryControllerDown(MSIHANDLE install, DWORD majorVersion) {
  if (majorVersion != 4) return ERROR_SUCCESS;
  DomainInfo info;
  if (GetServerAndDomainName(&info) == NERR_Success && info.isController && info.server.empty()) {
    Report(install, Kind::Error, IDS_PRIMARY_CONTROLLER_DOWN);
    return ERROR_INSTALL_FAILURE;
  }
  return ERROR_SUCCESS;
}

}  // namespace fennick
