/*
 * Checks how the layer presents Unix accounts, groups and file modes in Win32 security terms. User
 * ids appear as SIDs under S-1-22-1 and group ids under S-1-22-2, and the tests compare them with
 * what geteuid, getpwuid and getgrouplist say of the account running them. Token queries follow
 * the Win32 pattern of asking for the size first and the data second. A thread's token exists
 * between ImpersonateLoggedOnUser and RevertToSelf, so those calls must pair up.
 */
#include <grp.h>
#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstring>
#include <thread>
#include <vector>

#include "platform/win32/tests/fixture.h"

namespace {

class SecurityTest : public Win32Test {};

// Gives a SID in its S-1-... form. The conversion allocates the text, so it is copied and then
// released with LocalFree.
std::string SidText(PSID sid) {
  LPSTR text = nullptr;
  EXPECT_TRUE(ConvertSidToStringSidA(sid, &text));
  std::string out = text ? text : "";
  LocalFree(text);
  return out;
}

TEST_F(SecurityTest, TheProcessTokenNamesTheEffectiveAccount) {
  HANDLE token = nullptr;
  ASSERT_TRUE(OpenProcessToken(GetCurrentProcess(), TOKEN_QUERY, &token));
  DWORD needed = 0;
  // With no buffer the call must fail but still set needed, which sizes the buffer for the second
  // call.
  EXPECT_FALSE(GetTokenInformation(token, TokenUser, nullptr, 0, &needed));
  EXPECT_EQ(GetLastError(), ERROR_INSUFFICIENT_BUFFER);
  std::vector<BYTE> buffer(needed);
  ASSERT_TRUE(GetTokenInformation(token, TokenUser, buffer.data(), needed, &needed));
  // The SID lies inside the buffer that the query filled, so sid is valid only as long as buffer
  // is.
  PSID sid = reinterpret_cast<TOKEN_USER*>(buffer.data())->User.Sid;
  // 8 bytes of head and two sub-authorities of 4 bytes each.
  EXPECT_EQ(GetLengthSid(sid), 16u);
  EXPECT_EQ(SidText(sid), "S-1-22-1-" + std::to_string(geteuid()));
  // Binary form: revision 1, two sub-authorities, authority 22 big-endian.
  const BYTE head[8] = {1, 2, 0, 0, 0, 0, 0, 22};
  EXPECT_EQ(std::memcmp(sid, head, 8), 0);
  EXPECT_TRUE(ImpersonateLoggedOnUser(token));
  EXPECT_TRUE(RevertToSelf());
  EXPECT_TRUE(CloseHandle(token));
  EXPECT_FALSE(ImpersonateLoggedOnUser(token));  // closed
  EXPECT_EQ(GetLastError(), ERROR_INVALID_HANDLE);
}

// A thread has a token only while it takes one on; another thread never
// sees it.
TEST_F(SecurityTest, AThreadsTokenIsTheOneItTookOnUntilItReverts) {
  // Starts as a value other than null, so the check below shows that the failed call cleared it.
  HANDLE token = reinterpret_cast<HANDLE>(0x1);
  EXPECT_FALSE(OpenThreadToken(GetCurrentThread(), TOKEN_QUERY, TRUE, &token));
  EXPECT_EQ(GetLastError(), ERROR_NO_TOKEN);
  EXPECT_EQ(token, nullptr);
  // An invalid thread handle is reported as such and not as a thread without a token.
  EXPECT_FALSE(OpenThreadToken(reinterpret_cast<HANDLE>(0x1234), TOKEN_QUERY, TRUE, &token));
  EXPECT_EQ(GetLastError(), ERROR_INVALID_HANDLE);
  HANDLE process = nullptr;
  ASSERT_TRUE(OpenProcessToken(GetCurrentProcess(), TOKEN_QUERY, &process));
  // From here until RevertToSelf this thread carries a token.
  ASSERT_TRUE(ImpersonateLoggedOnUser(process));
  HANDLE thread = nullptr;
  ASSERT_TRUE(OpenThreadToken(GetCurrentThread(), TOKEN_QUERY, TRUE, &thread));
  DWORD needed = 0;
  BYTE buffer[64];
  ASSERT_TRUE(GetTokenInformation(thread, TokenUser, buffer, sizeof buffer, &needed));
  EXPECT_EQ(SidText(reinterpret_cast<TOKEN_USER*>(buffer)->User.Sid), "S-1-22-1-" + std::to_string(geteuid()));
  EXPECT_TRUE(CloseHandle(thread));
  // Runs while the first thread still impersonates, and is joined before the revert; otherwise it
  // would prove nothing about separate threads.
  std::thread([] {
    HANDLE other = nullptr;
    EXPECT_FALSE(OpenThreadToken(GetCurrentThread(), TOKEN_QUERY, TRUE, &other));
    EXPECT_EQ(GetLastError(), ERROR_NO_TOKEN);
  }).join();
  EXPECT_TRUE(RevertToSelf());
  // The same call that worked above fails again, so the revert took the token off the thread.
  EXPECT_FALSE(OpenThreadToken(GetCurrentThread(), TOKEN_QUERY, TRUE, &thread));
  EXPECT_EQ(GetLastError(), ERROR_NO_TOKEN);
  EXPECT_TRUE(CloseHandle(process));
}

// The groups: Everyone, the primary group, then the user's other groups,
// each once and enabled, after a size query.
TEST_F(SecurityTest, ATokensGroupsAreEveryoneThePrimaryGroupAndTheUsersGroups) {
  HANDLE token = nullptr;
  ASSERT_TRUE(OpenProcessToken(GetCurrentProcess(), TOKEN_QUERY, &token));
  DWORD needed = 0;
  EXPECT_FALSE(GetTokenInformation(token, TokenGroups, nullptr, 0, &needed));
  EXPECT_EQ(GetLastError(), ERROR_INSUFFICIENT_BUFFER);
  std::vector<BYTE> buffer(needed);
  ASSERT_TRUE(GetTokenInformation(token, TokenGroups, buffer.data(), needed, &needed));
  const auto* groups = reinterpret_cast<const TOKEN_GROUPS*>(buffer.data());
  std::vector<std::string> sids;
  for (DWORD i = 0; i < groups->GroupCount; ++i) {
    sids.push_back(SidText(groups->Groups[i].Sid));
    // Compared for equality, so an extra attribute fails as much as a missing one.
    EXPECT_EQ(groups->Groups[i].Attributes, SE_GROUP_MANDATORY | SE_GROUP_ENABLED_BY_DEFAULT | SE_GROUP_ENABLED);
  }
  ASSERT_GE(sids.size(), 2u);
  // The first two places are fixed: Everyone, then the primary group. The rest is checked below
  // without regard to order.
  EXPECT_EQ(sids[0], "S-1-1-0");
  const passwd* me = getpwuid(geteuid());
  ASSERT_NE(me, nullptr);
  EXPECT_EQ(sids[1], "S-1-22-2-" + std::to_string(me->pw_gid));
  // Goes in as the room in gids and comes out as the number of groups found. With more than 64
  // groups getgrouplist returns -1 and the assertion stops the test.
  int count = 64;
  std::vector<gid_t> gids(64);
  ASSERT_GE(getgrouplist(me->pw_name, me->pw_gid, gids.data(), &count), 0);
  for (int i = 0; i < count; ++i)
    EXPECT_NE(std::find(sids.begin(), sids.end(), "S-1-22-2-" + std::to_string(gids[size_t(i)])), sids.end());
  // Sorting puts equal SIDs side by side for adjacent_find. It must come after the checks of
  // places 0 and 1, whose order it destroys.
  std::sort(sids.begin(), sids.end());
  EXPECT_EQ(std::adjacent_find(sids.begin(), sids.end()), sids.end());
  EXPECT_TRUE(CloseHandle(token));
}

TEST_F(SecurityTest, LookupAccountName) {
  const passwd* me = getpwuid(geteuid());
  ASSERT_NE(me, nullptr);
  char computer[32];
  // Goes in as the size of the buffer and comes out as the length without the NUL, which is why
  // the domain size expected at the end is computerSize + 1.
  DWORD computerSize = sizeof computer;
  ASSERT_TRUE(GetComputerNameA(computer, &computerSize));

  BYTE sid[16];
  char domain[64];
  // An account may carry the computer's own name as its domain. Another domain in the account name
  // maps to nothing, while another machine as the system argument fails earlier, as a server that
  // cannot be reached.
  struct Case {
    const char* system;
    std::string account;
    DWORD error;
  } cases[] = {
      {nullptr, me->pw_name, 0},
      {computer, std::string(computer) + "\\" + me->pw_name, 0},
      {nullptr, "no-such-account-here", ERROR_NONE_MAPPED},
      {nullptr, std::string("OTHERBOX\\") + me->pw_name, ERROR_NONE_MAPPED},
      {"\\\\OTHERBOX", me->pw_name, RPC_S_SERVER_UNAVAILABLE},
  };
  for (const auto& c : cases) {
    // Both sizes are read and written by the call, so they are set afresh for each case.
    DWORD sidSize = sizeof sid, domainSize = sizeof domain;
    SID_NAME_USE use{};
    const BOOL ok = LookupAccountNameA(c.system, c.account.c_str(), sid, &sidSize, domain, &domainSize, &use);
    EXPECT_EQ(ok, c.error == 0) << c.account;
    if (ok) {
      EXPECT_EQ(SidText(sid), "S-1-22-1-" + std::to_string(me->pw_uid));
      // The computer's name comes back as the domain even when the account was given without one.
      EXPECT_STREQ(domain, computer);
      EXPECT_EQ(use, SidTypeUser);
    } else {
      EXPECT_EQ(GetLastError(), c.error) << c.account;
    }
  }
  // A size query first, as callers do.
  DWORD sidSize = 0, domainSize = 0;
  // The type of the name may be left null as well in a size query.
  EXPECT_FALSE(LookupAccountNameA(nullptr, me->pw_name, nullptr, &sidSize, nullptr, &domainSize, nullptr));
  EXPECT_EQ(GetLastError(), ERROR_INSUFFICIENT_BUFFER);
  EXPECT_EQ(sidSize, 16u);
  EXPECT_EQ(domainSize, computerSize + 1);
}

}  // namespace

namespace {

TEST_F(SecurityTest, AFileThatGroupOrOthersMayWriteIsWritableByOthers) {
  const std::string native = root_ + "/files/config.xml";
  Put(native, "x");
  // Widens one byte at a time, which is right only while the path is ASCII.
  const std::u16string path(native.begin(), native.end());
  // Only the write bits of group (020) and others (002) count: 0644 lets others read and gives
  // FALSE, while 0620 and 0602 each have one of the bits and give TRUE.
  const struct {
    mode_t mode;
    BOOL writable;
  } cases[] = {{0600, FALSE}, {0644, FALSE}, {0400, FALSE}, {0620, TRUE}, {0602, TRUE}, {0666, TRUE}};
  for (const auto& c : cases) {
    ASSERT_EQ(chmod(native.c_str(), c.mode), 0);
    // Neither TRUE nor FALSE, so a call that left it alone would fail the comparison.
    BOOL writable = 2;
    EXPECT_EQ(FileWritableByOthersW(path.c_str(), &writable), 0u);
    EXPECT_EQ(writable, c.writable) << std::oct << c.mode;
  }
  // Through a link, the file it names counts.
  const std::string link = root_ + "/files/link.xml";
  // The last case left the file at 0666, so following the link must give TRUE.
  ASSERT_EQ(symlink(native.c_str(), link.c_str()), 0);
  BOOL writable = FALSE;
  EXPECT_EQ(FileWritableByOthersW(std::u16string(link.begin(), link.end()).c_str(), &writable), 0u);
  EXPECT_EQ(writable, TRUE);
  EXPECT_EQ(FileWritableByOthersW(u"C:\\missing.xml", &writable), ERROR_FILE_NOT_FOUND);
  // Still TRUE from the call before, so a failure has to reset it.
  EXPECT_EQ(writable, FALSE);
}

}  // namespace
