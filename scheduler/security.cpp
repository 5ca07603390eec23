/*
 * Decides, call by call, whether a caller may use the scheduler. SchedulerAccessCheck first asks
 * the platform's default check, then tests the caller as "COMPUTER\account" against two local
 * groups, Administrators and the access group. Membership comes from the policy's own function
 * when it has one, otherwise from IsLocalGroupMember. AccessGroupSetting reads the group's name
 * from the registry, so that it can be put in the policy beforehand.
 */
#include "scheduler/security.h"

#include <vector>

#include "platform/netapi/lmaccess.h"
#include "platform/nls/nls.h"
#include "platform/registry/registry.h"
#include "scheduler/host.h"

namespace {

constexpr DWORD kMaxGroupNameBytes = 512;

}  // namespace

std::u16string AccessGroupSetting() {
  HKEY key = nullptr;
  if (RegOpenKeyExW(HKEY_LOCAL_MACHINE, kSchedulerServiceKey, 0, KEY_QUERY_VALUE, &key) != ERROR_SUCCESS)
    return kDefaultAccessGroup;
  // Registry strings may be stored without a terminator. The extra zeroed unit, 512 / 2 + 1 = 257
  // in all, ends the text even when the value fills all 512 bytes.
  std::vector<WCHAR> buffer(kMaxGroupNameBytes / sizeof(WCHAR) + 1, 0);
  DWORD type = 0, size = kMaxGroupNameBytes;
  const LONG read =
      RegQueryValueExW(key, u"AccessGroup", nullptr, &type, reinterpret_cast<BYTE*>(buffer.data()), &size);
  RegCloseKey(key);
  if (read != ERROR_SUCCESS || type != REG_SZ) return kDefaultAccessGroup;
  const std::u16string group(buffer.data());
  return group.empty() ? std::u16string(kDefaultAccessGroup) : group;
}

bool IsLocalGroupMember(const std::u16string& group, const std::u16string& principal) {
  LPBYTE buffer = nullptr;
  DWORD read = 0, total = 0;
  if (NetLocalGroupGetMembers(nullptr, group.c_str(), 3, &buffer, MAX_PREFERRED_LENGTH, &read, &total, nullptr) !=
      NERR_Success)
    return false;
  bool member = false;
  const auto* members = reinterpret_cast<const LOCALGROUP_MEMBERS_INFO_3*>(buffer);
  const std::u16string wanted = U16Lower(principal);
  // The loop ends through its condition rather than a return, so the buffer is freed on a match
  // too.
  for (DWORD i = 0; i < read && !member; ++i)
    member = members[i].lgrmi3_domainandname && U16Lower(members[i].lgrmi3_domainandname) == wanted;
  NetApiBufferFree(buffer);
  return member;
}

BOOL SchedulerAccessCheck(void* context, const COM_CALLER* caller) {
  if (!caller) return FALSE;
  // Root and the service's own account, on this computer only.
  if (CoDefaultAccessCheck(caller)) return TRUE;
  if (caller->account.empty() || caller->computer.empty()) return FALSE;
  const auto* policy = static_cast<const SchedulerAccessPolicy*>(context);
  const std::u16string principal = caller->computer + u"\\" + caller->account;
  const auto member = [&](const std::u16string& group) {
    if (group.empty()) return false;
    return policy && policy->isMember ? policy->isMember(group, principal) : IsLocalGroupMember(group, principal);
  };
  if (member(kAdministratorsGroup)) return TRUE;
  return member(policy ? policy->accessGroup : std::u16string(kDefaultAccessGroup)) ? TRUE : FALSE;
}
