// Who may call the service: one table of callers against one membership of
// the two groups, and the setting that names the access group.
#include <unistd.h>

#include <gtest/gtest.h>

#include <set>

#include "platform/nls/nls.h"
#include "platform/registry/registry.h"
#include "platform/root/testing/fresh_root.h"
#include "scheduler/host.h"
#include "scheduler/security.h"

namespace {

// Builds a caller on this computer. The group id simply repeats the user id and the process id is
// a fixed 1234, so the rows of the table differ in user id and account name alone.
COM_CALLER Local(LONG uid, const std::u16string& computer, const std::u16string& account) {
  COM_CALLER c;
  c.transport = COM_TRANSPORT_LOCAL;
  c.uid = uid;
  c.gid = uid;
  c.pid = 1234;
  c.computer = computer;
  c.account = account;
  return c;
}

// Sets no user, group or process id. A caller from another computer is known by the computer and
// account it brings, so a row built here can pass through group membership but not through a local
// user id.
COM_CALLER Remote(const std::u16string& computer, const std::u16string& account) {
  COM_CALLER c;
  c.transport = COM_TRANSPORT_TLS;
  c.computer = computer;
  c.account = account;
  return c;
}

TEST(SchedulerAccess, OnlyRootTheServiceAndTheMembersOfTheTwoGroupsMayCall) {
  // The groups as the computer's table would hold them.
  const std::set<std::pair<std::u16string, std::u16string>> members = {
      {u"Administrators", u"HERE\\ops"},
      {u"Library Admins", u"HERE\\libadmin"},
      {u"Library Admins", u"A\\alice"},
      {u"Backup", u"HERE\\backup"},
  };
  // Stands in for the group table. The lookup compares the pair exactly, so with A\alice in
  // Library Admins the row for B\alice finds nothing. The expected answers also fix how the
  // principal is spelled: computer, backslash, account.
  SchedulerAccessPolicy policy;
  policy.accessGroup = u"Library Admins";
  policy.isMember = [&](const std::u16string& group, const std::u16string& principal) {
    return members.count({group, principal}) > 0;
  };
  // The test process plays the service, so its own effective user id is the one that has to be let
  // in. Run as root this is 0, and the second row then repeats the first.
  const LONG self = LONG(geteuid());
  const struct {
    const char* name;
    COM_CALLER caller;
    bool allowed;
  } cases[] = {
      {"root on this computer", Local(0, u"HERE", u"root"), true},
      {"the service's own account", Local(self, u"HERE", u"svc"), true},
      {"another local account", Local(65534, u"HERE", u"nobody"), false},
      {"a local member of Administrators", Local(4001, u"HERE", u"ops"), true},
      {"a local member of the access group", Local(4002, u"HERE", u"libadmin"), true},
      {"a local member of another group", Local(4003, u"HERE", u"backup"), false},
      {"a vouched member of the access group", Remote(u"A", u"alice"), true},
      {"the root of another computer", Remote(u"A", u"root"), false},
      {"a vouched account of another computer of the same name", Remote(u"B", u"alice"), false},
      {"a caller without an account", Local(4004, u"HERE", u""), false},
  };
  for (const auto& c : cases)
    EXPECT_EQ(SchedulerAccessCheck(&policy, &c.caller), c.allowed ? TRUE : FALSE) << c.name;
  // A call with no caller at all is refused, not treated as a local one.
  EXPECT_FALSE(SchedulerAccessCheck(&policy, nullptr));
}

TEST(SchedulerAccess, WithoutTheComputersGroupsOnlyRootAndTheServiceMayCall) {
  // This computer has no group table of its own yet: nobody is a member.
  SchedulerAccessPolicy policy;
  // The policy is left as constructed, with neither a group name nor a membership lookup set. The
  // check must still answer here: false for the two ordinary callers, while root gets in by its
  // user id alone.
  const COM_CALLER other = Local(65534, u"HERE", u"nobody");
  const COM_CALLER remote = Remote(u"A", u"alice");
  const COM_CALLER root = Local(0, u"HERE", u"root");
  EXPECT_FALSE(SchedulerAccessCheck(&policy, &other));
  EXPECT_FALSE(SchedulerAccessCheck(&policy, &remote));
  EXPECT_TRUE(SchedulerAccessCheck(&policy, &root));
}

class AccessGroupSettingTest : public FreshRootTest {};

TEST_F(AccessGroupSettingTest, TheSettingNamesTheGroupAndAnythingElseGivesTheDefault) {
  // Read before the key is created below, so this covers a computer on which the setting was never
  // written.
  EXPECT_EQ(AccessGroupSetting(), kDefaultAccessGroup);
  HKEY key = nullptr;
  ASSERT_EQ(RegCreateKeyExW(HKEY_LOCAL_MACHINE, kSchedulerServiceKey, 0, nullptr, 0, KEY_ALL_ACCESS, nullptr, &key,
                            nullptr),
            ERROR_SUCCESS);
  const struct {
    const char* name;
    DWORD type;
    std::u16string value;
    std::u16string expected;
  } cases[] = {
      {"a group name", REG_SZ, u"Library Admins", u"Library Admins"},
      {"an empty name", REG_SZ, u"", kDefaultAccessGroup},
      {"a number", REG_DWORD, std::u16string(2, u'\1'), kDefaultAccessGroup},
  };
  // Each pass overwrites the same value and reads the setting again, so the answer has to follow
  // the registry and not an earlier reading.
  for (const auto& c : cases) {
    // A string is stored with its terminating null in two-byte units: "Library Admins" has 14
    // characters, so (14 + 1) * 2 = 30 bytes, and the empty name takes 2. The number takes 4
    // bytes, which is why its row holds two units.
    const DWORD bytes = c.type == REG_SZ ? DWORD((c.value.size() + 1) * 2) : 4;
    ASSERT_EQ(RegSetValueExW(key, u"AccessGroup", 0, c.type, reinterpret_cast<const BYTE*>(c.value.c_str()), bytes),
              ERROR_SUCCESS);
    EXPECT_EQ(AccessGroupSetting(), c.expected) << c.name;
  }
  RegCloseKey(key);
}

}  // namespace
