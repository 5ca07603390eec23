// The token and SID routines: the well-known SID table over its flags, its
// freeing, and the account of the process's own token.
#include <gtest/gtest.h>

#include <string>

#include "platform/win32/misc.h"
#include "scheduler/sids.h"
#include "storage/com/selfreg.h"

namespace {

std::string SidText(PSID sid) {
  LPSTR text = nullptr;
  if (!sid || !ConvertSidToStringSidA(sid, &text)) return "";
  std::string out = text;
  LocalFree(text);
  return out;
}

std::string OwnSid() {
  PSID sid = nullptr;
  EXPECT_EQ(GetProcessUserSid(&sid), 0u);
  const std::string text = SidText(sid);
  LocalFree(sid);
  return text;
}

// Each flag fills its slot alone.
TEST(WellKnownSidTable, OneTableOverTheFlags) {
  const struct {
    DWORD flag;
    DWORD slot;
    std::string sid;  // empty: the process's own user
    bool builtHere;
  } cases[] = {
      {WKSID_DIALUP, 0, "S-1-5-1", true},
      {WKSID_NETWORK, 1, "S-1-5-2", true},
      {WKSID_BATCH, 2, "S-1-5-3", true},
      {WKSID_INTERACTIVE, 3, "S-1-5-4", true},
      {WKSID_SERVICE, 4, "S-1-5-6", true},
      {WKSID_ANONYMOUS, 5, "S-1-5-7", true},
      {WKSID_LOCAL_SYSTEM, 6, "S-1-5-18", true},
      {WKSID_BUILTIN_DOMAIN, 7, "S-1-5-32", true},
      {WKSID_ADMINISTRATORS, 8, "S-1-5-32-544", true},
      {WKSID_USERS, 9, "S-1-5-32-545", true},
      {WKSID_GUESTS, 10, "S-1-5-32-546", true},
      {WKSID_POWER_USERS, 11, "S-1-5-32-547", true},
      {WKSID_CREATOR_OWNER, 12, "S-1-3-0", true},
      {WKSID_EVERYONE, 13, "S-1-1-0", true},
      {WKSID_PROCESS_USER, 14, "", true},
  };
  const std::string own = OwnSid();
  ASSERT_EQ(own.rfind("S-1-22-1-", 0), 0u) << own;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.flag);
    EXPECT_EQ(c.flag, 1u << c.slot);
    PSID table[kWellKnownSidSlots];
    for (PSID& slot : table) slot = reinterpret_cast<PSID>(0x1);  // cleared by the call
    DWORD error = 0;
    if (!c.builtHere) {
      EXPECT_FALSE(BuildWellKnownSidTable(nullptr, table, c.flag, &error));
      EXPECT_EQ(error, DWORD(ERROR_NOT_SUPPORTED));
      for (PSID slot : table) EXPECT_EQ(slot, nullptr);
      continue;
    }
    ASSERT_TRUE(BuildWellKnownSidTable(nullptr, table, c.flag, &error));
    for (DWORD i = 0; i < kWellKnownSidSlots; ++i)
      EXPECT_EQ(SidText(table[i]), i == c.slot ? (c.sid.empty() ? own : c.sid) : "") << i;
    FreeWellKnownSidTable(table);
    for (PSID slot : table) EXPECT_EQ(slot, nullptr);
  }
}

TEST(WellKnownSidTable, NoFlagsGiveAClearTableAndAFailureLeavesNone) {
  PSID table[kWellKnownSidSlots];
  for (PSID& slot : table) slot = reinterpret_cast<PSID>(0x1);
  DWORD error = 0;
  ASSERT_TRUE(BuildWellKnownSidTable(u"THISPC", table, 0, &error));
  for (PSID slot : table) EXPECT_EQ(slot, nullptr);
  // Every flag at once fills every slot.
  ASSERT_TRUE(BuildWellKnownSidTable(nullptr, table, 0x7FFF, &error));
  for (PSID slot : table) EXPECT_NE(slot, nullptr);
  FreeWellKnownSidTable(table);
  for (PSID slot : table) EXPECT_EQ(slot, nullptr);
  EXPECT_FALSE(BuildWellKnownSidTable(nullptr, nullptr, WKSID_PROCESS_USER, &error));
  EXPECT_EQ(error, DWORD(ERROR_INVALID_PARAMETER));
  FreeWellKnownSidTable(nullptr);
}

// The owner and primary group of a token come with the host daemon's
// GetTokenInformation, and a thread's token with its OpenThreadToken: until
// then those answer ERROR_NOT_SUPPORTED.
TEST(TokenAccount, TheOwnProcessGivesItsUserAndAnotherClassGives13) {
  PSID sid = nullptr;
  DWORD error = 0;
  ASSERT_TRUE(GetTokenAccount(nullptr, GetCurrentProcess(), TRUE, 1, nullptr, nullptr, &sid, nullptr, &error));
  EXPECT_EQ(SidText(sid), OwnSid());
  LocalFree(sid);
  EXPECT_TRUE(GetTokenAccount(nullptr, GetCurrentProcess(), TRUE, 1, nullptr, nullptr, nullptr, nullptr, &error));
  // The account's name and domain as the computer looks them up.
  WCHAR* name = nullptr;
  WCHAR* domain = nullptr;
  SID_NAME_USE kind{};
  ASSERT_TRUE(GetTokenAccount(nullptr, GetCurrentProcess(), TRUE, 1, &name, &domain, nullptr, &kind, &error));
  ASSERT_NE(name, nullptr);
  ASSERT_NE(domain, nullptr);
  EXPECT_NE(name[0], u'\0');
  EXPECT_EQ(kind, SidTypeUser);
  LocalFree(name);
  LocalFree(domain);

  const struct {
    DWORD infoClass;
    BOOL isProcess;
    bool names;
    DWORD error;
  } cases[] = {
      {0, TRUE, false, kTokenAccountBadClass},
      {2, TRUE, true, kTokenAccountBadClass},
      {3, TRUE, false, kTokenAccountBadClass},
      {6, TRUE, false, kTokenAccountBadClass},
      {4, TRUE, false, ERROR_NOT_SUPPORTED},
      {5, TRUE, false, ERROR_NOT_SUPPORTED},
      {1, FALSE, false, ERROR_NOT_SUPPORTED},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.infoClass);
    WCHAR* account = reinterpret_cast<WCHAR*>(0x1);
    WCHAR* domain = reinterpret_cast<WCHAR*>(0x1);
    sid = reinterpret_cast<PSID>(0x1);
    SID_NAME_USE use{};
    error = 0;
    EXPECT_FALSE(GetTokenAccount(nullptr, GetCurrentProcess(), c.isProcess, c.infoClass, c.names ? &account : nullptr,
                                 c.names ? &domain : nullptr, &sid, c.names ? &use : nullptr, &error));
    EXPECT_EQ(error, c.error);
    EXPECT_EQ(sid, nullptr);
    if (c.names) {
      EXPECT_EQ(account, nullptr);
      EXPECT_EQ(domain, nullptr);
    }
  }
  // A handle that is no process's.
  EXPECT_FALSE(GetTokenAccount(nullptr, reinterpret_cast<HANDLE>(0x1234), TRUE, 1, nullptr, nullptr, nullptr, nullptr,
                               &error));
  EXPECT_EQ(error, DWORD(ERROR_INVALID_HANDLE));
}

}  // namespace
