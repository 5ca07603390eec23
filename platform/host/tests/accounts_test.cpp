// The accounts of a computer as one table, locally and from A to B through
// the daemons: log-on, enumeration, group members, SIDs.
#include <cstring>

#include "platform/host/tests/hostfixture.h"
#include "platform/netapi/lmaccess.h"
#include "platform/win32/accounts.h"
#include "platform/win32/misc.h"
#include "platform/win32/paths.h"

namespace {

using namespace hosttest;
using HostAccounts = HostFixture;

DWORD AddAccount(const char16_t* server, const std::u16string& name, const std::u16string& password,
                 const std::u16string& unix = u"", bool hidden = false, bool disabled = false) {
  std::u16string n = name, p = password, c = u"", u = unix;
  USER_INFO_HOST info{n.data(), p.data(), c.data(), disabled ? UF_ACCOUNTDISABLE : 0, hidden, u.data()};
  return NetUserAdd(server, USER_INFO_LEVEL_HOST, reinterpret_cast<LPBYTE>(&info), nullptr);
}

std::string SidText(PSID sid) {
  std::string text;
  SidToText(sid, &text);
  return text;
}

// The SID of a token's user, as its text.
std::string TokenUserSid(HANDLE token) {
  DWORD size = 0;
  GetTokenInformation(token, TokenUser, nullptr, 0, &size);
  std::vector<BYTE> buffer(size);
  if (!GetTokenInformation(token, TokenUser, buffer.data(), size, &size)) return {};
  return SidText(reinterpret_cast<TOKEN_USER*>(buffer.data())->User.Sid);
}

std::string SidOfName(const char16_t* server, const std::u16string& name) {
  BYTE sid[SECURITY_MAX_SID_SIZE];
  DWORD sidSize = sizeof sid, domainSize = 64;
  WCHAR domain[64];
  SID_NAME_USE use;
  if (!LookupAccountNameW(server, name.c_str(), sid, &sidSize, domain, &domainSize, &use)) return {};
  return SidText(sid);
}

struct Looked {
  DWORD error = 0;
  std::string domain, name;
  SID_NAME_USE use = SidTypeUnknown;
};

Looked LookupSid(const char16_t* server, const std::string& sidText) {
  Looked out;
  PSID sid = nullptr;
  if (!ConvertStringSidToSidA(sidText.c_str(), &sid)) {
    out.error = GetLastError();
    return out;
  }
  WCHAR name[128], domain[128];
  DWORD nameSize = 128, domainSize = 128;
  if (LookupAccountSidW(server, sid, name, &nameSize, domain, &domainSize, &out.use)) {
    out.domain = Narrow(std::u16string(domain, domainSize));
    out.name = Narrow(std::u16string(name, nameSize));
  } else {
    out.error = GetLastError();
  }
  LocalFree(sid);
  return out;
}

TEST_F(HostAccounts, LogonUserChecksTheVerifierAndGivesATokenOfTheAccount) {
  MakeComputers(1);
  On(A());
  ASSERT_EQ(AddAccount(nullptr, u"alice", u"right one"), NERR_Success);
  ASSERT_EQ(AddAccount(nullptr, u"ghost", u"hidden pw", u"", true), NERR_Success);
  ASSERT_EQ(AddAccount(nullptr, u"idle", u"idle pw", u"", false, true), NERR_Success);
  struct Case {
    const char* name;
    const char16_t* user;
    const char16_t* domain;
    const char16_t* password;
    bool works;
  };
  const Case cases[] = {
      {"the right password", u"alice", nullptr, u"right one", true},
      {"the computer's name as the domain", u"alice", u"A", u"right one", true},
      {"a hidden account logs on like any other", u"ghost", u".", u"hidden pw", true},
      {"a wrong password", u"alice", nullptr, u"wrong one", false},
      {"a disabled account with its right password", u"idle", nullptr, u"idle pw", false},
      {"an account that is not there", u"nobody-here", nullptr, u"x", false},
      {"another computer's domain", u"alice", u"B", u"right one", false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    HANDLE token = nullptr;
    const auto start = std::chrono::steady_clock::now();
    const BOOL ok = LogonUserW(c.user, c.domain, c.password, LOGON32_LOGON_INTERACTIVE, LOGON32_PROVIDER_DEFAULT, &token);
    const auto took = std::chrono::steady_clock::now() - start;
    if (c.works) {
      ASSERT_TRUE(ok) << GetLastError();
      EXPECT_EQ(TokenUserSid(token), SidOfName(nullptr, c.user));
      CloseHandle(token);
    } else {
      EXPECT_FALSE(ok);
      EXPECT_EQ(GetLastError(), DWORD(ERROR_LOGON_FAILURE));
      // Every failure waits the same fixed time, whichever it was.
      EXPECT_GE(took, std::chrono::milliseconds(kLogonFailureDelayMs));
    }
  }
  // An empty password is refused when the account is made.
  EXPECT_EQ(AddAccount(nullptr, u"empty", u""), DWORD(NERR_PasswordTooShort));
}

TEST_F(HostAccounts, EnumerationLeavesOutHiddenAccounts) {
  MakeComputers(1);
  On(A());
  ASSERT_EQ(AddAccount(nullptr, u"shown", u"pw1"), NERR_Success);
  ASSERT_EQ(AddAccount(nullptr, u"ghost", u"pw2", u"", true), NERR_Success);
  LPBYTE buffer = nullptr;
  DWORD read = 0, total = 0;
  ASSERT_EQ(NetUserEnum(nullptr, 0, FILTER_NORMAL_ACCOUNT, &buffer, MAX_PREFERRED_LENGTH, &read, &total, nullptr),
            NERR_Success);
  std::vector<std::string> names;
  for (DWORD i = 0; i < read; ++i) names.push_back(Narrow(reinterpret_cast<USER_INFO_0*>(buffer)[i].usri0_name));
  NetApiBufferFree(buffer);
  EXPECT_EQ(names, std::vector<std::string>{"shown"});
  // Still there for a direct question.
  ASSERT_EQ(NetUserGetInfo(nullptr, u"ghost", 0, &buffer), NERR_Success);
  NetApiBufferFree(buffer);
}

TEST_F(HostAccounts, GroupMembersAtLevelsTwoAndThree) {
  MakeComputers(2);
  On(A());
  ASSERT_EQ(AddAccount(nullptr, u"alice", u"pw"), NERR_Success);
  std::u16string group = u"VeskLibrary Users", comment = u"";
  LOCALGROUP_INFO_1 info{group.data(), comment.data()};
  ASSERT_EQ(NetLocalGroupAdd(nullptr, 1, reinterpret_cast<LPBYTE>(&info), nullptr), NERR_Success);
  // A table account, a Unix user and an account of another computer.
  std::u16string m1 = u"alice", m2 = u"nobody", m3 = u"B\\root";
  LOCALGROUP_MEMBERS_INFO_3 members[] = {{m1.data()}, {m2.data()}, {m3.data()}};
  ASSERT_EQ(NetLocalGroupAddMembers(nullptr, group.c_str(), 3, reinterpret_cast<LPBYTE>(members), 3), NERR_Success);
  EXPECT_EQ(NetLocalGroupAddMembers(nullptr, group.c_str(), 3, reinterpret_cast<LPBYTE>(members), 1),
            DWORD(ERROR_MEMBER_IN_ALIAS));
  std::u16string unknown = u"no-such-account";
  LOCALGROUP_MEMBERS_INFO_3 stranger{unknown.data()};
  EXPECT_EQ(NetLocalGroupAddMembers(nullptr, group.c_str(), 3, reinterpret_cast<LPBYTE>(&stranger), 1),
            DWORD(ERROR_NO_SUCH_MEMBER));

  LPBYTE buffer = nullptr;
  DWORD read = 0, total = 0;
  ASSERT_EQ(NetLocalGroupGetMembers(nullptr, group.c_str(), 2, &buffer, MAX_PREFERRED_LENGTH, &read, &total, nullptr),
            NERR_Success);
  ASSERT_EQ(read, 3u);
  const auto* two = reinterpret_cast<LOCALGROUP_MEMBERS_INFO_2*>(buffer);
  EXPECT_EQ(Narrow(two[0].lgrmi2_domainandname), "A\\alice");
  EXPECT_EQ(SidText(two[0].lgrmi2_sid).rfind("S-1-5-21-", 0), 0u);
  EXPECT_EQ(Narrow(two[1].lgrmi2_domainandname), "A\\nobody");
  EXPECT_EQ(SidText(two[1].lgrmi2_sid), "S-1-22-1-65534");
  EXPECT_EQ(Narrow(two[2].lgrmi2_domainandname), "B\\root");
  EXPECT_EQ(SidText(two[2].lgrmi2_sid), "S-1-22-1-0");
  for (DWORD i = 0; i < read; ++i) EXPECT_EQ(two[i].lgrmi2_sidusage, SidTypeUser);
  NetApiBufferFree(buffer);
  ASSERT_EQ(NetLocalGroupGetMembers(nullptr, group.c_str(), 3, &buffer, MAX_PREFERRED_LENGTH, &read, &total, nullptr),
            NERR_Success);
  ASSERT_EQ(read, 3u);
  EXPECT_EQ(Narrow(reinterpret_cast<LOCALGROUP_MEMBERS_INFO_3*>(buffer)[2].lgrmi3_domainandname), "B\\root");
  NetApiBufferFree(buffer);

  // The same members read from B.
  On(B());
  ASSERT_EQ(NetLocalGroupGetMembers(u"\\\\A", group.c_str(), 3, &buffer, MAX_PREFERRED_LENGTH, &read, &total, nullptr),
            NERR_Success);
  EXPECT_EQ(read, 3u);
  NetApiBufferFree(buffer);
}

TEST_F(HostAccounts, LookupAccountSidHereAndFromAToB) {
  MakeComputers(2);
  for (Computer* c : {&A(), &B()}) {
    On(*c);
    ASSERT_EQ(AddAccount(nullptr, u"svcacct", u"pw", u"nobody"), NERR_Success);
    ASSERT_EQ(AddAccount(nullptr, u"tableonly", u"pw"), NERR_Success);
  }
  On(B());
  const std::string tableSid = SidOfName(nullptr, u"tableonly");
  ASSERT_EQ(tableSid.rfind("S-1-5-21-", 0), 0u);
  EXPECT_EQ(SidOfName(nullptr, u"svcacct"), "S-1-22-1-65534");
  struct Case {
    const char* name;
    const Computer* from;
    const char16_t* server;
    std::string sid;
    const char* domain;
    const char* account;
    SID_NAME_USE use;
  };
  const Case cases[] = {
      {"a Unix-mapped account, here", &B(), nullptr, "S-1-22-1-65534", "B", "svcacct", SidTypeUser},
      {"a table-only account, here", &B(), nullptr, tableSid, "B", "tableonly", SidTypeUser},
      {"a Unix-mapped account, from A", &A(), u"B", "S-1-22-1-65534", "B", "svcacct", SidTypeUser},
      {"a table-only account, from A", &A(), u"\\\\B", tableSid, "B", "tableonly", SidTypeUser},
      {"the built-in Administrators, from A", &A(), u"B", "S-1-5-32-544", "BUILTIN", "Administrators", SidTypeAlias},
      {"a Unix group", &B(), nullptr, "S-1-22-2-0", "B", "root", SidTypeGroup},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    On(*c.from);
    const Looked got = LookupSid(c.server, c.sid);
    ASSERT_EQ(got.error, 0u);
    EXPECT_EQ(got.domain, c.domain);
    EXPECT_EQ(got.name, c.account);
    EXPECT_EQ(got.use, c.use);
  }
  // B's table-only SID is nobody of A's.
  On(A());
  EXPECT_EQ(LookupSid(nullptr, tableSid).error, DWORD(ERROR_NONE_MAPPED));
}

TEST_F(HostAccounts, WellKnownSids) {
  MakeComputers(1, false);
  On(A());
  const struct {
    WELL_KNOWN_SID_TYPE type;
    const char* text;
    const char* name;
  } cases[] = {
      {WinDialupSid, "S-1-5-1", "DIALUP"},          {WinNetworkSid, "S-1-5-2", "NETWORK"},
      {WinBatchSid, "S-1-5-3", "BATCH"},            {WinInteractiveSid, "S-1-5-4", "INTERACTIVE"},
      {WinServiceSid, "S-1-5-6", "SERVICE"},        {WinAnonymousSid, "S-1-5-7", "ANONYMOUS LOGON"},
      {WinLocalSystemSid, "S-1-5-18", "SYSTEM"},    {WinBuiltinDomainSid, "S-1-5-32", "BUILTIN"},
      {WinBuiltinAdministratorsSid, "S-1-5-32-544", "Administrators"},
      {WinBuiltinUsersSid, "S-1-5-32-545", "Users"}, {WinBuiltinGuestsSid, "S-1-5-32-546", "Guests"},
      {WinBuiltinPowerUsersSid, "S-1-5-32-547", "Power Users"},
      {WinCreatorOwnerSid, "S-1-3-0", "CREATOR OWNER"}, {WinWorldSid, "S-1-1-0", "Everyone"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text);
    BYTE sid[SECURITY_MAX_SID_SIZE];
    DWORD size = sizeof sid;
    ASSERT_TRUE(CreateWellKnownSid(c.type, nullptr, sid, &size));
    EXPECT_EQ(SidText(sid), c.text);
    EXPECT_EQ(LookupSid(nullptr, c.text).name, c.name);
  }
  // The built-in Administrators made by hand is the same SID.
  SID_IDENTIFIER_AUTHORITY nt = SECURITY_NT_AUTHORITY;
  PSID admins = nullptr;
  ASSERT_TRUE(AllocateAndInitializeSid(&nt, 2, SECURITY_BUILTIN_DOMAIN_RID, DOMAIN_ALIAS_RID_ADMINS, 0, 0, 0, 0, 0, 0,
                                       &admins));
  LPWSTR text = nullptr;
  ASSERT_TRUE(ConvertSidToStringSidW(admins, &text));
  EXPECT_EQ(Narrow(text), "S-1-5-32-544");
  LocalFree(text);
  FreeSid(admins);
  // A process's token: its user, owner and primary group.
  HANDLE token = nullptr;
  ASSERT_TRUE(OpenProcessToken(GetCurrentProcess(), TOKEN_QUERY, &token));
  EXPECT_EQ(TokenUserSid(token), "S-1-22-1-" + std::to_string(geteuid()));
  DWORD size = 0;
  GetTokenInformation(token, TokenPrimaryGroup, nullptr, 0, &size);
  std::vector<BYTE> group(size);
  ASSERT_TRUE(GetTokenInformation(token, TokenPrimaryGroup, group.data(), size, &size));
  EXPECT_EQ(SidText(reinterpret_cast<TOKEN_PRIMARY_GROUP*>(group.data())->PrimaryGroup),
            "S-1-22-2-" + std::to_string(getegid()));
  CloseHandle(token);
}

TEST_F(HostAccounts, ChangesOnAnotherComputerNeedItsAdministrators) {
  MakeComputers(2);
  On(A());
  // A's root is "A\root" on B: not one of B's Administrators until listed.
  EXPECT_EQ(AddAccount(u"B", u"remote", u"pw"), DWORD(ERROR_ACCESS_DENIED));
  LPBYTE buffer = nullptr;
  EXPECT_EQ(NetUserGetInfo(u"B", u"remote", 0, &buffer), DWORD(NERR_UserNotFound));
  ASSERT_EQ(Tool(B(), HOSTCTL_PATH " group addmember Administrators 'A\\root'").exitCode, 0);
  EXPECT_EQ(AddAccount(u"B", u"remote", u"pw"), NERR_Success);
  On(B());
  ASSERT_EQ(NetUserGetInfo(nullptr, u"remote", 0, &buffer), NERR_Success);
  NetApiBufferFree(buffer);
}

TEST_F(HostAccounts, NoPasswordReachesTheDataRoots) {
  MakeComputers(2);
  const std::string sentinel = "Sentinel-Pa55word-7Q";
  for (Computer* c : {&A(), &B()}) {
    const ToolRun added = Tool(*c, HOSTCTL_PATH " account add keeper --comment 'a test'", sentinel + "\n");
    ASSERT_EQ(added.exitCode, 0) << added.out;
    EXPECT_NE(added.out.find("account keeper added"), std::string::npos) << added.out;
  }
  // Proved once, from each computer's own processes.
  for (Computer* c : {&A(), &B()}) {
    On(*c);
    HANDLE token = nullptr;
    ASSERT_TRUE(LogonUserA("keeper", nullptr, sentinel.c_str(), LOGON32_LOGON_INTERACTIVE, 0, &token));
    CloseHandle(token);
  }
  std::string utf16;
  for (const char ch : sentinel) {
    utf16.push_back(ch);
    utf16.push_back('\0');
  }
  std::string utf16Pattern;
  for (const char ch : sentinel) utf16Pattern += std::string(1, ch) + "\\x00";
  for (Computer* c : {&A(), &B()}) {
    const ToolRun utf8Grep = RunTool("grep -r -a -l -F '" + sentinel + "' '" + c->root + "'");
    EXPECT_EQ(utf8Grep.exitCode, 1) << utf8Grep.out;
    const ToolRun utf16Grep = RunTool("LC_ALL=C grep -r -a -l -P '" + utf16Pattern + "' '" + c->root + "'");
    EXPECT_EQ(utf16Grep.exitCode, 1) << utf16Grep.out;
    std::string all;
    for (const auto& e : std::filesystem::recursive_directory_iterator(c->root)) {
      if (e.is_regular_file()) all += ReadFile(e.path().string());
    }
    EXPECT_EQ(all.find(sentinel), std::string::npos);
    EXPECT_EQ(all.find(utf16), std::string::npos);
    struct stat st {};
    ASSERT_EQ(stat((c->root + "/accounts.db").c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0600u);
  }
}

}  // namespace
