// Who may call the scheduler service: root and the service's own account,
// calling from this computer, and the members of the local groups
// "Administrators" and the access group, calling from this computer or
// vouched for by another one. Everyone else is refused every call.
#pragma once

#include <functional>
#include <string>

#include "platform/com/remote.h"

inline constexpr char16_t kAdministratorsGroup[] = u"Administrators";
inline constexpr char16_t kDefaultAccessGroup[] = u"VeskLibrary Users";

// Whether a principal ("COMPUTER\account") is a member of a local group.
using GroupMembership = std::function<bool(const std::u16string& group, const std::u16string& principal)>;

struct SchedulerAccessPolicy {
  std::u16string accessGroup = kDefaultAccessGroup;
  // Null: the members of this computer's local groups
  // (NetLocalGroupGetMembers), compared without case.
  GroupMembership isMember;
};

// The group that HKLM "Software\Veltra\Tarnhold\Scheduler Service"
// "AccessGroup" (REG_SZ) names; kDefaultAccessGroup when it names none.
std::u16string AccessGroupSetting();
bool IsLocalGroupMember(const std::u16string& group, const std::u16string& principal);

// The access check of the service (a ComAccessCheck); context is the
// SchedulerAccessPolicy.
BOOL SchedulerAccessCheck(void* context, const COM_CALLER* caller);
