// The token and SID routines: the well-known SID table over its flags, its
// freeing, and the account of a process's or a thread's token.
#include <grp.h>
#include <pwd.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <string>

#include "platform/nls/nls.h"
#include "platform/root/testing/fresh_root.h"
#include "platform/win32/accounts.h"
#include "platform/win32/misc.h"
#include "platform/win32/paths.h"
#include "scheduler/sids.h"
#include "storage/com/selfreg.h"

namespace {

class TokenAccount : public FreshRootTest {};

// A null SID and a failed conversion both give an empty string, so a slot the table left clear
// compares equal to "" in the checks below.
std::string SidText(PSID sid) {
  LPSTR text = nullptr;
  if (!sid || !ConvertSidToStringSidA(sid, &text)) return "";
  std::string out = text;
  LocalFree(text);
  return out;
}

// The SID block belongs to the caller, so its text is copied out before LocalFree. A failed
// look-up is recorded by EXPECT_EQ, and the caller still gets a string, possibly empty.
std::string OwnSid() {
  PSID sid = nullptr;
  EXPECT_EQ(GetProcessUserSid(&sid), 0u);
  const std::string text = SidText(sid);
  LocalFree(sid);
  return text;
}

std::string Narrow(const WCHAR* text) {
  std::string out;
  if (text) Utf16ToUtf8(text, &out);
  return out;
}

// Each flag fills its slot alone, and every flag at once fills them all.
TEST(WellKnownSidTable, OneTableOverTheFlags) {
  const struct {
    DWORD flag;
    DWORD slot;
    std::string sid;  // empty: the process's own user
  } cases[] = {
      {WKSID_DIALUP, 0, "S-1-5-1"},           {WKSID_NETWORK, 1, "S-1-5-2"},
      {WKSID_BATCH, 2, "S-1-5-3"},            {WKSID_INTERACTIVE, 3, "S-1-5-4"},
      {WKSID_SERVICE, 4, "S-1-5-6"},          {WKSID_ANONYMOUS, 5, "S-1-5-7"},
      {WKSID_LOCAL_SYSTEM, 6, "S-1-5-18"},    {WKSID_BUILTIN_DOMAIN, 7, "S-1-5-32"},
      {WKSID_ADMINISTRATORS, 8, "S-1-5-32-544"}, {WKSID_USERS, 9, "S-1-5-32-545"},
      {WKSID_GUESTS, 10, "S-1-5-32-546"},     {WKSID_POWER_USERS, 11, "S-1-5-32-547"},
      {WKSID_CREATOR_OWNER, 12, "S-1-3-0"},   {WKSID_EVERYONE, 13, "S-1-1-0"},
      {WKSID_PROCESS_USER, 14, ""},
  };
  const std::string own = OwnSid();
  // rfind with position 0 can match only at the start, so this is a prefix test. It has to be
  // fatal: an empty text here would make the expectation for the process user's slot agree with a
  // slot that was never filled.
  ASSERT_EQ(own.rfind("S-1-22-1-", 0), 0u) << own;
  DWORD all = 0;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.flag);
    // The slot number is the flag's bit number, so slot 3 goes with 1 << 3 = 8.
    EXPECT_EQ(c.flag, 1u << c.slot);
    all |= c.flag;
    PSID table[kWellKnownSidSlots];
    for (PSID& slot : table) slot = reinterpret_cast<PSID>(0x1);  // cleared by the call
    DWORD error = 0;
    ASSERT_TRUE(BuildWellKnownSidTable(nullptr, table, c.flag, &error));
    // Walks the whole table and not just the wanted slot. With the administrators' flag, slot 8
    // must read S-1-5-32-544 and the other slots must read "".
    for (DWORD i = 0; i < kWellKnownSidSlots; ++i)
      EXPECT_EQ(SidText(table[i]), i == c.slot ? (c.sid.empty() ? own : c.sid) : "") << i;
    // Freeing also nulls the slots, which the next loop checks.
    FreeWellKnownSidTable(table);
    for (PSID slot : table) EXPECT_EQ(slot, nullptr);
  }
  PSID table[kWellKnownSidSlots];
  DWORD error = 0;
  // The fifteen flags fill bits 0 to 14, so all is 0x7FFF here. The extra 0x8000 is a bit no case
  // uses, and the call must still succeed with it. This call also passes a computer name where the
  // loop passed null, and the same SIDs are expected.
  ASSERT_TRUE(BuildWellKnownSidTable(u"THISPC", table, all | 0x8000, &error));
  for (const auto& c : cases) EXPECT_EQ(SidText(table[c.slot]), c.sid.empty() ? own : c.sid) << c.slot;
  FreeWellKnownSidTable(table);
}

TEST(WellKnownSidTable, NoFlagsGiveAClearTableAndNoTableIsRefused) {
  PSID table[kWellKnownSidSlots];
  // Starting from a non-null pattern shows that a call with no flags still writes each slot, where
  // a table that began as null would prove nothing.
  for (PSID& slot : table) slot = reinterpret_cast<PSID>(0x1);
  DWORD error = 0;
  ASSERT_TRUE(BuildWellKnownSidTable(u"THISPC", table, 0, &error));
  for (PSID slot : table) EXPECT_EQ(slot, nullptr);
  EXPECT_FALSE(BuildWellKnownSidTable(nullptr, nullptr, WKSID_PROCESS_USER, &error));
  EXPECT_EQ(error, DWORD(ERROR_INVALID_PARAMETER));
  // There is nothing to compare here: freeing a null table just has to return.
  FreeWellKnownSidTable(nullptr);
}

// Classes 1 and 4 name the process's user, class 5 its primary group, each
// as this computer looks it up; a thread has a token only while it takes
// one on.
TEST_F(TokenAccount, TheOwnProcessAndAThreadNameTheirAccountsAndAnotherClassGives13) {
  // The domain expected of each successful row is this name, so it is set before any look-up.
  ASSERT_TRUE(SetComputerNameA("THISPC"));
  // getpwuid and getgrgid return storage the C library owns and may reuse, so the rows below copy
  // the names into strings.
  const passwd* me = getpwuid(geteuid());
  ASSERT_NE(me, nullptr);
  const group* primary = getgrgid(getegid());
  ASSERT_NE(primary, nullptr);
  HANDLE process = nullptr;
  ASSERT_TRUE(OpenProcessToken(GetCurrentProcess(), TOKEN_QUERY, &process));
  const struct {
    const char* name;
    DWORD infoClass;
    BOOL isProcess;
    bool impersonating;
    DWORD error;  // 0: success
    std::string account, sid;
    SID_NAME_USE use;
  } cases[] = {
      {"user", 1, TRUE, false, 0, me->pw_name, OwnSid(), SidTypeUser},
      {"owner", 4, TRUE, false, 0, me->pw_name, OwnSid(), SidTypeUser},
      {"primary group", 5, TRUE, false, 0, primary->gr_name, "S-1-22-2-" + std::to_string(getegid()), SidTypeGroup},
      {"a thread's user", 1, FALSE, true, 0, me->pw_name, OwnSid(), SidTypeUser},
      {"a thread without a token", 1, FALSE, false, ERROR_NO_TOKEN, "", "", SidTypeUnknown},
      {"groups", 2, TRUE, false, kTokenAccountBadClass, "", "", SidTypeUnknown},
      {"class 0", 0, TRUE, false, kTokenAccountBadClass, "", "", SidTypeUnknown},
      {"class 3", 3, TRUE, false, kTokenAccountBadClass, "", "", SidTypeUnknown},
      {"class 6", 6, FALSE, true, kTokenAccountBadClass, "", "", SidTypeUnknown},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // The process token is lent to the thread for this row alone. The class 6 row takes it on too,
    // so its refusal comes from the class and not from a missing token.
    if (c.impersonating) {
      ASSERT_TRUE(ImpersonateLoggedOnUser(process));
    }
    // The outputs start as non-null patterns, so the null checks after a failure prove that the
    // call cleared them.
    WCHAR* account = reinterpret_cast<WCHAR*>(0x1);
    WCHAR* domain = reinterpret_cast<WCHAR*>(0x1);
    PSID sid = reinterpret_cast<PSID>(0x1);
    SID_NAME_USE use = SidTypeInvalid;
    DWORD error = 0;
    const HANDLE handle = c.isProcess ? GetCurrentProcess() : GetCurrentThread();
    const BOOL ok = GetTokenAccount(nullptr, handle, c.isProcess, c.infoClass, &account, &domain, &sid, &use, &error);
    // Comes before the checks and runs for every row, because the loop can continue early. Without
    // it the row for a thread without a token would still find the one taken on by the row before.
    RevertToSelf();
    EXPECT_EQ(ok, c.error == 0);
    if (!ok) {
      EXPECT_EQ(error, c.error);
      EXPECT_EQ(account, nullptr);
      EXPECT_EQ(domain, nullptr);
      EXPECT_EQ(sid, nullptr);
      continue;
    }
    EXPECT_EQ(Narrow(account), c.account);
    EXPECT_EQ(Narrow(domain), "THISPC");
    EXPECT_EQ(SidText(sid), c.sid);
    EXPECT_EQ(use, c.use);
    // Name, domain and SID are separate blocks owned by the caller. The failed rows never get
    // here, as their outputs are null.
    for (void* block : {static_cast<void*>(account), static_cast<void*>(domain), sid}) LocalFree(block);
  }
  CloseHandle(process);
  // Every output is optional.
  DWORD error = 0;
  EXPECT_TRUE(GetTokenAccount(nullptr, GetCurrentProcess(), TRUE, 1, nullptr, nullptr, nullptr, nullptr, &error));
  EXPECT_TRUE(GetTokenAccount(nullptr, GetCurrentProcess(), TRUE, 5, nullptr, nullptr, nullptr, nullptr, nullptr));
  // A handle that is no process's.
  EXPECT_FALSE(GetTokenAccount(nullptr, reinterpret_cast<HANDLE>(0x1234), TRUE, 1, nullptr, nullptr, nullptr, nullptr,
                               &error));
  EXPECT_EQ(error, DWORD(ERROR_INVALID_HANDLE));
}

// A name longer than the first buffers of the look-up: the account the
// table keeps for this Unix user names it.
TEST_F(TokenAccount, ANameLongerThanTheFirstBuffersIsReadWhole) {
  ASSERT_TRUE(SetComputerNameA("THISPC"));
  const passwd* me = getpwuid(geteuid());
  ASSERT_NE(me, nullptr);
  LocalAccount account;
  // The name is 31 characters long and differs from the Unix name, so a truncated result or a
  // fallback to pw_name would both fail the comparison below.
  account.name = u"VeskLibraryAccountWithALongName";
  Utf8ToUtf16(me->pw_name, &account.unixUser);
  // Has to precede the look-up, which finds the long name through the unixUser stored with this
  // account.
  ASSERT_EQ(AccountAdd(account, "pw-of-the-long-name"), 0u);
  WCHAR* name = nullptr;
  WCHAR* domain = nullptr;
  DWORD error = 0;
  ASSERT_TRUE(GetTokenAccount(nullptr, GetCurrentProcess(), TRUE, 1, &name, &domain, nullptr, nullptr, &error))
      << error;
  EXPECT_EQ(Narrow(name), "VeskLibraryAccountWithALongName");
  EXPECT_EQ(Narrow(domain), "THISPC");
  LocalFree(name);
  LocalFree(domain);
}

}  // namespace
