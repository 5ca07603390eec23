// The domain questions, and what this computer answers to them.
//
// Not built yet: a computer's server and workstation information, its
// domain controllers and its local groups are answered from its account
// table, which is its host daemon's; this tree has neither the daemon nor
// the calls (NetServerGetInfo, NetWkstaGetInfo, NetGetDCName,
// NetLocalGroupAdd, NetLocalGroupDel, NetLocalGroupGetMembers at level 0,
// NetLocalGroupAddMembers, LookupAccountSid). Until it has, each of this
// computer's answers below is ERROR_NOT_SUPPORTED, so that every action
// that needs one reports that and goes no further.
#include "install/customactions/fennick.h"

namespace fennick {
namespace {

NET_API_STATUS NoServerInfo(DWORD* type, std::u16string* name) {
  *type = 0;
  name->clear();
  return ERROR_NOT_SUPPORTED;
}
NET_API_STATUS NoPrimaryController(std::u16string* name) {
  name->clear();
  return ERROR_NOT_SUPPORTED;
}
NET_API_STATUS NoWorkstationDomain(std::u16string* domain) {
  domain->clear();
  return ERROR_NOT_SUPPORTED;
}
const DomainQueries kThisComputer = {NoServerInfo, NoPrimaryController, NoWorkstationDomain};
const DomainQueries* g_queries = &kThisComputer;

NET_API_STATUS NoGroupAdd(const std::u16string&, const std::u16string&, const std::u16string&) {
  return ERROR_NOT_SUPPORTED;
}
NET_API_STATUS NoGroupRemove(const std::u16string&, const std::u16string&) { return ERROR_NOT_SUPPORTED; }
DWORD NoAdministratorsName(const std::u16string&, std::u16string* name) {
  name->clear();
  return ERROR_NOT_SUPPORTED;
}
NET_API_STATUS NoMembers(const std::u16string&, const std::u16string&, std::vector<std::string>* sids) {
  sids->clear();
  return ERROR_NOT_SUPPORTED;
}
NET_API_STATUS NoAddMembers(const std::u16string&, const std::u16string&, const std::vector<std::string>&) {
  return ERROR_NOT_SUPPORTED;
}
const LocalGroupCalls kThisComputersGroups = {NoGroupAdd, NoGroupRemove, NoAdministratorsName, NoMembers,
                                              NoAddMembers};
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
