// Each action's edge cases, one table an action, on a test computer's root.
#include "install/customactions/tests/actiontest.h"

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <string>

#include "platform/netapi/lmaccess.h"
#include "platform/netapi/lmshare.h"
#include "platform/registry/registry.h"
#include "platform/secrets/lsa.h"
#include "platform/types/hresult.h"
#include "platform/win32/libloader.h"
#include "scheduler/tests/testtasklibrary.h"

namespace {

namespace fs = std::filesystem;

// ---- helpers on the test computer ----

void AddShare(const char16_t* name, const char16_t* path) {
  SHARE_INFO_2 info{const_cast<LPWSTR>(name), STYPE_DISKTREE, nullptr, 0, SHI_USES_UNLIMITED, 0,
                    const_cast<LPWSTR>(path), nullptr};
  ASSERT_EQ(NetShareAdd(nullptr, 2, reinterpret_cast<LPBYTE>(&info), nullptr), NERR_Success);
}

// The path a share names, or "(none)".
std::u16string SharePath(const char16_t* name) {
  LPBYTE buffer = nullptr;
  std::u16string share = name;
  if (NetShareGetInfo(nullptr, share.data(), 502, &buffer) != NERR_Success) return u"(none)";
  std::u16string path = reinterpret_cast<SHARE_INFO_502*>(buffer)->shi502_path;
  NetApiBufferFree(buffer);
  return path;
}

HKEY CreateKey(const char16_t* name) {
  HKEY key = nullptr;
  EXPECT_EQ(RegCreateKeyExW(HKEY_LOCAL_MACHINE, name, 0, nullptr, 0, KEY_ALL_ACCESS, nullptr, &key, nullptr),
            ERROR_SUCCESS);
  return key;
}

void SetString(HKEY key, const char16_t* name, const std::u16string& value) {
  RegSetValueExW(key, name, 0, REG_SZ, reinterpret_cast<const BYTE*>(value.c_str()), DWORD(value.size() * 2 + 2));
}

// A value's text, "(none)" when missing.
std::u16string StringValue(const char16_t* keyName, const char16_t* name) {
  HKEY key = nullptr;
  if (RegOpenKeyExW(HKEY_LOCAL_MACHINE, keyName, 0, KEY_READ, &key) != ERROR_SUCCESS) return u"(none)";
  WCHAR data[512] = {};
  DWORD size = sizeof data - 2, type = 0;
  const LONG error = RegQueryValueExW(key, name, nullptr, &type, reinterpret_cast<BYTE*>(data), &size);
  RegCloseKey(key);
  return error == ERROR_SUCCESS ? std::u16string(data) : u"(none)";
}

bool KeyExists(const char16_t* name) {
  HKEY key = nullptr;
  if (RegOpenKeyExW(HKEY_LOCAL_MACHINE, name, 0, KEY_READ, &key) != ERROR_SUCCESS) return false;
  RegCloseKey(key);
  return true;
}

// The old installation's password, stored as the task library stores it:
// the key counted with its NUL, the data with its NUL.
void StoreOldPassword(const std::u16string& password) {
  LSA_OBJECT_ATTRIBUTES attributes{};
  LSA_HANDLE policy = nullptr;
  ASSERT_EQ(LsaOpenPolicy(nullptr, &attributes, POLICY_CREATE_SECRET, &policy), STATUS_SUCCESS);
  std::u16string name = fennick::kOldPasswordSecret;
  std::u16string data = password;
  LSA_UNICODE_STRING key{USHORT((name.size() + 1) * 2), USHORT((name.size() + 1) * 2), name.data()};
  LSA_UNICODE_STRING value{USHORT((data.size() + 1) * 2), USHORT((data.size() + 1) * 2), data.data()};
  ASSERT_EQ(LsaStorePrivateData(policy, &key, &value), STATUS_SUCCESS);
  LsaClose(policy);
}

// ---- the actions ----

TEST_F(ActionTest, GetDomainInformation) {
  struct Case {
    const char* what;
    DomainScript domain;
    UINT result;
    const char16_t* onDomain;
    const char16_t* domainName;
    std::vector<std::string> messages;
  };
  DomainScript failing;
  failing.serverStatus = 53;
  const Case cases[] = {
      {"a member server", MemberServer(), 0, u"", u"", {}},
      {"a controller of CORP", ControllerOf(u"CORP"), 0, u"yes", u"CORP", {}},
      {"no server information", failing, 53,  u"", u"",
       {"W Failed to Get Domain information: The network path was not found.\r\n(53)"}},
  };
  for (const Case& c : cases) {
    g_domain = c.domain;
    MsiSession session;
    const ActionRun run = Call(GetDomainInformation, {}, &session);
    EXPECT_EQ(run.result, c.result) << c.what;
    EXPECT_EQ(session.Get(u"ARE_WE_ON_A_DOMAIN"), c.onDomain) << c.what;
    EXPECT_EQ(session.Get(u"DOMAIN_NAME"), c.domainName) << c.what;
    EXPECT_EQ(session.Has(u"DOMAIN_NAME"), *c.domainName != 0) << c.what;
    EXPECT_EQ(run.messages, c.messages) << c.what;
  }
}

TEST_F(ActionTest, GetLibraryLocation) {
  AddShare(u"Lib", u"D:\\Data\\Library");
  AddShare(u"Seven", u"C:\\1234");  // seven characters
  AddShare(u"Six", u"C:\\123");
  struct Case {
    const char16_t* share;
    bool set;
    const char16_t* location;
  } cases[] = {
      {u"Lib", true, u"D:\\Data\\"},
      {u"Seven", false, u""},  // an empty value: no property
      {u"Six", true, u"C:\\123"},
      {u"Missing", false, u""},
      {u"", false, u""},
  };
  for (const Case& c : cases) {
    MsiSession session;
    const ActionRun run = Call(GetLibraryLocation, {{u"LibraryShareName", c.share}}, &session);
    EXPECT_EQ(run.result, 0u) << Narrow(c.share);
    EXPECT_EQ(session.Has(u"LibraryLocation"), c.set) << Narrow(c.share);
    EXPECT_EQ(session.Get(u"LibraryLocation"), c.location) << Narrow(c.share);
    EXPECT_TRUE(run.messages.empty());
  }
}

// Pardo is the test task library under Pardo's name, in the installation
// folder; the test holds it loaded, so that what it was given stays to be
// read after RegisterDLL has let it go.
class RegisterDLLTest : public ActionTest {
 protected:
  void SetUp() override {
    ActionTest::SetUp();
    const fs::path folder = Root() + "/drives/c/Program Files/Veltra Tarnhold";
    fs::create_directories(folder);
    fs::copy_file(TESTTASKLIBRARY_PATH, folder / "Pardo.dll");
    // Beside it the platform's layers, as the package places them: the
    // module finds those this process has not loaded through its RUNPATH.
    for (const auto& e : fs::directory_iterator(fs::path(TESTTASKLIBRARY_PATH).parent_path())) {
      if (e.path().filename().string().rfind("libtarnhold_", 0) == 0) fs::copy_file(e.path(), folder / e.path().filename());
    }
    pardo_ = LoadLibraryA("C:\\Program Files\\Veltra Tarnhold\\Pardo.dll");
    ASSERT_NE(pardo_, nullptr);
    reset_ = reinterpret_cast<TestTaskLibraryResetFunction>(GetProcAddress(pardo_, kTestTaskLibraryReset));
    calls_ = reinterpret_cast<TestTaskLibraryCallsFunction>(GetProcAddress(pardo_, kTestTaskLibraryCalls));
    ASSERT_TRUE(reset_ && calls_);
    reset_(S_OK);
  }
  void TearDown() override {
    FreeLibrary(pardo_);
    ActionTest::TearDown();
  }
  std::vector<TaskLibraryCall> Calls() {
    std::vector<TaskLibraryCall> calls;
    calls_(&calls);
    return calls;
  }
  HMODULE pardo_ = nullptr;
  TestTaskLibraryResetFunction reset_ = nullptr;
  TestTaskLibraryCallsFunction calls_ = nullptr;
};

constexpr char16_t kFolder[] = u"C:\\Program Files\\Veltra Tarnhold\\";

std::u16string RegisterData(const char16_t* useOld) {
  return std::u16string(kFolder) + u";" + kFolder + u";Fresh£Pass_1;" + useOld + u";OLD\\olduser;OldPass";
}

// Field 3 exactly "yes" takes the account and password that follow;
// anything else the service account, of the domain on a controller, and
// field 2.
TEST_F(RegisterDLLTest, TheAccountItRegisters) {
  struct Case {
    const char16_t* useOld;
    bool controller;
    const char16_t* account;
    const char16_t* password;
  } cases[] = {
      {u"yes", false, u"OLD\\olduser", u"OldPass"},        {u"Yes", false, u"VeskLibUser1", u"Fresh£Pass_1"},
      {u"YES", false, u"VeskLibUser1", u"Fresh£Pass_1"},   {u"yes", true, u"OLD\\olduser", u"OldPass"},
      {u"Yes", true, u"CORP\\VeskLibUser1", u"Fresh£Pass_1"}, {u"YES", true, u"CORP\\VeskLibUser1", u"Fresh£Pass_1"},
  };
  for (const Case& c : cases) {
    g_domain = c.controller ? ControllerOf(u"CORP") : MemberServer();
    reset_(S_OK);
    const ActionRun run = Deferred(RegisterDLL, RegisterData(c.useOld));
    const std::string what = Narrow(c.useOld) + (c.controller ? " on a controller" : " on a member server");
    EXPECT_EQ(run.result, 0u) << what;
    EXPECT_TRUE(run.messages.empty()) << what;
    const std::vector<TaskLibraryCall> calls = Calls();
    ASSERT_EQ(calls.size(), 1u) << what;
    EXPECT_EQ(calls[0].registerFlag, TRUE);
    EXPECT_EQ(calls[0].surrogate, u"C:\\Program Files\\Veltra Tarnhold\\\\Brossel.exe");
    EXPECT_EQ(calls[0].account, c.account) << what;
    EXPECT_EQ(calls[0].password, c.password) << what;
  }
}

// A registration that fails never answers 0: the Win32 code of a status of
// the Win32 facility, else 1603.
TEST_F(RegisterDLLTest, AFailureNeverAnswersZero) {
  struct Case {
    HRESULT status;
    UINT result;
  } cases[] = {
      {E_FAIL, ERROR_INSTALL_FAILURE},
      {HRESULT_FROM_WIN32(ERROR_ACCESS_DENIED), ERROR_ACCESS_DENIED},
      {HRESULT(0x80070000u), ERROR_INSTALL_FAILURE},
      {E_INVALIDARG, ERROR_INVALID_PARAMETER},  // 0x80070057: of the Win32 facility too
      {E_NOTIMPL, ERROR_INSTALL_FAILURE},
      {S_FALSE, 0},  // not a failure
  };
  for (const Case& c : cases) {
    reset_(c.status);
    SetLastError(0);
    const ActionRun run = Deferred(RegisterDLL, RegisterData(u"no"));
    EXPECT_EQ(run.result, c.result) << std::hex << c.status;
    if (c.result) {
      EXPECT_EQ(run.messages, std::vector<std::string>{"W RegisterDLL failed to call DllRegisterServerEx in Pardo.dll"});
    }
  }
}

TEST_F(RegisterDLLTest, DataOrModuleThatWillNotDo) {
  struct Case {
    const char* what;
    std::u16string data;
    UINT result;
    std::string message;
  };
  const Case cases[] = {
      {"empty data", u"", ERROR_INSTALL_FAILURE,
       "W Failed to get custom action data (RegisterDLL):Fatal error during installation.\r\n(1603)"},
      {"three fields", u"a;b;c", ERROR_INSTALL_FAILURE,
       "W Failed to get custom action data (RegisterDLL):Fatal error during installation.\r\n(1603)"},
      {"yes with five fields", u"a;b;c;yes;d", ERROR_INSTALL_FAILURE,
       "W Failed to get custom action data (RegisterDLL):Fatal error during installation.\r\n(1603)"},
      {"no Pardo there", u"C:\\;C:\\Nowhere;p;no", ERROR_MOD_NOT_FOUND, "W Failed to load Pardo.dll"},
  };
  for (const Case& c : cases) {
    const ActionRun run = Deferred(RegisterDLL, c.data);
    EXPECT_EQ(run.result, c.result) << c.what;
    EXPECT_EQ(run.messages, std::vector<std::string>{c.message}) << c.what;
  }
  EXPECT_TRUE(Calls().empty());
  // A module without the export.
  fs::copy_file(TYPES_LAYER_PATH, Root() + "/drives/c/Pardo.dll");
  const ActionRun run = Deferred(RegisterDLL, u"C:\\;C:\\;p;no");
  EXPECT_EQ(run.result, ERROR_PROC_NOT_FOUND);
  EXPECT_EQ(run.messages,
            std::vector<std::string>{"W RegisterDLL failed to get address of DllRegisterServerEx in Pardo.dll"});
}

TEST_F(ActionTest, DeleteServerRegistryAndItsRollback) {
  // No product key: nothing to say.
  ActionRun run = Deferred(DeleteServerRegistry, u"");
  EXPECT_EQ(run.result, 0u);
  EXPECT_TRUE(run.messages.empty());
  EXPECT_FALSE(KeyExists(fennick::kProductKey));

  HKEY key = CreateKey(u"Software\\Veltra\\Tarnhold");
  SetString(key, u"ActiveLocation", u"\\\\LIBSERVER\\VeltraVesk");
  SetString(key, u"SiteLocation", u"C:\\Site");
  SetString(key, u"InstallerPath", u"C:\\Setup");
  const DWORD one = 1;
  RegSetValueExW(key, u"SchedulerActive", 0, REG_DWORD, reinterpret_cast<const BYTE*>(&one), 4);
  RegSetValueExW(key, u"SchedulerInitialised", 0, REG_DWORD, reinterpret_cast<const BYTE*>(&one), 4);
  RegCloseKey(key);
  run = Deferred(DeleteServerRegistry, u"");
  EXPECT_EQ(run.result, 0u);
  for (const char16_t* name : {u"ActiveLocation", u"SiteLocation", u"SchedulerActive", u"SchedulerInitialised"})
    EXPECT_EQ(StringValue(fennick::kProductKey, name), u"(none)") << Narrow(name);
  EXPECT_EQ(StringValue(fennick::kProductKey, u"InstallerPath"), u"C:\\Setup");

  // The rollback puts back the two locations as strings.
  run = Deferred(DeleteServerRegistryRollback, u"\\\\LIBSERVER\\VeltraVesk;C:\\Site;ignored");
  EXPECT_EQ(run.result, 0u);
  EXPECT_EQ(StringValue(fennick::kProductKey, u"ActiveLocation"), u"\\\\LIBSERVER\\VeltraVesk");
  EXPECT_EQ(StringValue(fennick::kProductKey, u"SiteLocation"), u"C:\\Site");
  EXPECT_EQ(StringValue(fennick::kProductKey, u"SchedulerActive"), u"(none)");
  for (const char16_t* data : {u"", u"only one"}) {
    run = Deferred(DeleteServerRegistryRollback, data);
    EXPECT_EQ(run.result, ERROR_INSTALL_FAILURE);
    EXPECT_EQ(run.messages,
              std::vector<std::string>{"W Failed to get custom action data (DeleteServerRegistryRollback):Fatal error "
                                       "during installation.\r\n(1603)"});
  }
  EXPECT_EQ(StringValue(fennick::kProductKey, u"SiteLocation"), u"C:\\Site");  // changed nothing
}

TEST_F(ActionTest, CreateShare) {
  AddShare(u"Taken", u"C:\\Elsewhere");
  struct Case {
    const char* what;
    const char16_t* data;
    UINT result;
    const char16_t* share;
    const char16_t* path;
    std::vector<std::string> messages;
  };
  const std::string noData = "W Failed to get custom action data (CreateShare):Fatal error during installation.\r\n(1603)";
  const Case cases[] = {
      {"a folder with its \\", u"Lib;C:\\Lib\\", 0, u"Lib", u"C:\\Lib", {}},
      {"a drive's root", u"Root;C:\\;the root", 0, u"Root", u"C:", {}},
      {"a folder without", u"Plain;C:\\Plain", 0, u"Plain", u"C:\\Plain", {}},
      {"only the last \\ goes", u"Two;C:\\Two\\\\", 0, u"Two", u"C:\\Two\\", {}},
      {"a share that exists", u"Taken;C:\\Lib", 0, u"Taken", u"C:\\Elsewhere", {}},
      {"empty data", u"", ERROR_INSTALL_FAILURE, u"", u"(none)", {noData}},
      {"one field", u"Alone", ERROR_INSTALL_FAILURE, u"Alone", u"(none)", {noData}},
      {"an empty folder", u"Empty;", ERROR_INVALID_PARAMETER, u"Empty", u"(none)",
       {"E Failed to create share.The parameter is incorrect.\r\n(87)"}},
      {"an empty name", u";C:\\Lib", 0, u"", u"(none)",
       {"E Failed to create share.The parameter is incorrect.\r\n(87)"}},
  };
  for (const Case& c : cases) {
    const ActionRun run = Deferred(CreateShare, c.data);
    EXPECT_EQ(run.result, c.result) << c.what;
    if (*c.share) {
      EXPECT_EQ(SharePath(c.share), c.path) << c.what;
    }
    EXPECT_EQ(run.messages, c.messages) << c.what;
  }
}

TEST_F(ActionTest, DeleteShare) {
  AddShare(u"Lib", u"C:\\Lib");
  ActionRun run = Deferred(DeleteShare, u"Lib;C:\\Lib");
  EXPECT_EQ(run.result, 0u);
  EXPECT_EQ(SharePath(u"Lib"), u"(none)");
  run = Deferred(DeleteShare, u"Lib;C:\\Lib");  // gone already: quiet
  EXPECT_EQ(run.result, 0u);
  EXPECT_TRUE(run.messages.empty());
  run = Deferred(DeleteShare, u"");
  EXPECT_EQ(run.result, ERROR_INSTALL_FAILURE);
  EXPECT_EQ(run.messages.size(), 1u);
}

// The group is made on the server GetServerAndDomainName names, and gets
// the Administrators' members.
TEST_F(ActionTest, CreateGroup) {
  struct Case {
    const char* what;
    DomainScript domain;
    GroupScript groups;
    UINT result;
    std::vector<std::string> calls;
    std::vector<std::string> messages;
  };
  auto groups = [](NET_API_STATUS add, DWORD lookup, NET_API_STATUS members, NET_API_STATUS addMembers) {
    GroupScript g;
    g.addStatus = add;
    g.lookupStatus = lookup;
    g.membersStatus = members;
    g.addMembersStatus = addMembers;
    return g;
  };
  DomainScript backup = ControllerOf(u"CORP");
  backup.type = 0x13;
  DomainScript unreachable;
  unreachable.serverStatus = 53;
  const std::vector<std::string> all = {"server", "add \\\\LIBSERVER VeskLibrary Users (Library users)",
                                        "lookup \\\\LIBSERVER", "members \\\\LIBSERVER Administrators",
                                        "addMembers \\\\LIBSERVER VeskLibrary Users: sid-of-admin sid-of-operator"};
  const Case cases[] = {
      {"a new group", MemberServer(), groups(0, 0, 0, 0), 0, all, {}},
      {"the group exists (alias)", MemberServer(), groups(1379, 0, 0, 0), 0, all, {}},
      {"the group exists", MemberServer(), groups(2223, 0, 0, 0), 0, all, {}},
      {"members already there", MemberServer(), groups(1379, 0, 0, 1378), 0, all, {}},
      {"on a backup controller: the primary",
       backup,
       groups(0, 0, 0, 0),
       0,
       {"server", "primary", "workstation", "add \\\\PDC VeskLibrary Users (Library users)", "lookup \\\\PDC",
        "members \\\\PDC Administrators", "addMembers \\\\PDC VeskLibrary Users: sid-of-admin sid-of-operator"},
       {}},
      {"no Administrators found", MemberServer(), groups(0, 1332, 0, 0), 0,
       {all[0], all[1], all[2]}, {}},
      {"the group cannot be made", MemberServer(), groups(5, 0, 0, 0), 5, {all[0], all[1]},
       {"E Failed to Create Group/User: Access is denied.\r\n(5)"}},
      {"no domain information", unreachable, groups(0, 0, 0, 0), 53, {"server"},
       {"E Failed to Create Group/User: The network path was not found.\r\n(53)"}},
      {"the members cannot be read", MemberServer(), groups(0, 0, 5, 0), 5, {all[0], all[1], all[2], all[3]},
       {"E Failed to Create Group/User: Access is denied.\r\n(5)"}},
      {"the members cannot be added", MemberServer(), groups(0, 0, 0, 87), 87, all,
       {"E Failed to Create Group/User: The parameter is incorrect.\r\n(87)"}},
  };
  for (const Case& c : cases) {
    g_domain = c.domain;
    g_groups = c.groups;
    g_calls.clear();
    const ActionRun run = Deferred(CreateGroup, u"VeskLibrary Users;Library users;ignored");
    EXPECT_EQ(run.result, c.result) << c.what;
    EXPECT_EQ(g_calls, c.calls) << c.what;
    EXPECT_EQ(run.messages, c.messages) << c.what;
  }
  g_calls.clear();
  const ActionRun run = Deferred(CreateGroup, u"VeskLibrary Users");
  EXPECT_EQ(run.result, ERROR_INSTALL_FAILURE);
  EXPECT_EQ(run.messages, std::vector<std::string>{"W Failed to get custom action data (CreateGroup): Fatal error "
                                                   "during installation.\r\n(1603)"});
  EXPECT_TRUE(g_calls.empty());  // nothing was asked, nothing changed
}

TEST_F(ActionTest, DeleteGroup) {
  struct Case {
    const char* what;
    DomainScript domain;
    NET_API_STATUS remove;
    std::vector<std::string> calls;
    std::vector<std::string> messages;
  };
  DomainScript unreachable;
  unreachable.serverStatus = 53;
  const Case cases[] = {
      {"a member server", MemberServer(), 0, {"server", "remove \\\\LIBSERVER VeskLibrary Users"}, {}},
      {"a controller deletes nothing", ControllerOf(u"CORP"), 0, {"server", "workstation"}, {}},
      {"no such alias", MemberServer(), 1376, {"server", "remove \\\\LIBSERVER VeskLibrary Users"}, {}},
      {"no such group", MemberServer(), 2221, {"server", "remove \\\\LIBSERVER VeskLibrary Users"}, {}},
      {"refused", MemberServer(), 5, {"server", "remove \\\\LIBSERVER VeskLibrary Users"},
       {"W DeleteGroup Failed to delete group and user: Access is denied.\r\n(5)"}},
      {"no domain information", unreachable, 0, {"server"},
       {"W DeleteGroup Failed to delete group and user: The network path was not found.\r\n(53)"}},
  };
  for (const Case& c : cases) {
    g_domain = c.domain;
    g_groups.removeStatus = c.remove;
    g_calls.clear();
    const ActionRun run = Deferred(DeleteGroup, u"VeskLibrary Users;comment");
    EXPECT_EQ(run.result, 0u) << c.what;
    EXPECT_EQ(g_calls, c.calls) << c.what;
    EXPECT_EQ(run.messages, c.messages) << c.what;
  }
}

// The actions on this computer's own answers: its domain-role setting and
// its account table.
class ThisComputerTest : public ActionTest {
 protected:
  void SetUp() override {
    ActionTest::SetUp();
    fennick::UseDomainQueries(nullptr);
    fennick::UseLocalGroupCalls(nullptr);
  }
  void Role(const char* text) { std::ofstream(Root() + "/domainrole") << text; }
  static NET_API_STATUS AddAdministrator(const char16_t* name) {
    LOCALGROUP_MEMBERS_INFO_3 member{const_cast<LPWSTR>(name)};
    return NetLocalGroupAddMembers(nullptr, u"Administrators", 3, reinterpret_cast<LPBYTE>(&member), 1);
  }
  static std::vector<std::u16string> Members(const char16_t* group) {
    std::vector<GroupMember> members;
    std::vector<std::u16string> names;
    if (GroupMembers(group, &members) == 0) {
      for (const GroupMember& m : members) names.push_back(m.name);
    }
    return names;
  }
};

TEST_F(ThisComputerTest, GetDomainInformationReadsTheDomainRole) {
  struct Case {
    const char* role;
    const char16_t* onDomain;
    const char16_t* domainName;
  } cases[] = {
      {"", u"", u""},
      {"role=member\ndomain=CORP\n", u"", u""},
      {"role=controller\ndomain=CORP\n", u"yes", u"CORP"},
      {"role=backup\ndomain=CORP\nprimary=PDC\n", u"yes", u"CORP"},
  };
  for (const Case& c : cases) {
    Role(c.role);
    MsiSession session;
    const ActionRun run = Call(GetDomainInformation, {}, &session);
    EXPECT_EQ(run.result, 0u) << c.role;
    EXPECT_EQ(session.Get(u"ARE_WE_ON_A_DOMAIN"), c.onDomain) << c.role;
    EXPECT_EQ(session.Get(u"DOMAIN_NAME"), c.domainName) << c.role;
    EXPECT_TRUE(run.messages.empty()) << c.role;
  }
}

TEST_F(ThisComputerTest, CreateGroupCopiesTheAdministratorsAgainAndDeleteGroupFollowsTheRole) {
  ASSERT_EQ(AccountAdd({u"Operator", u"", u"", false, true, 0}, "pw"), 0u);
  ASSERT_EQ(AddAdministrator(u"Operator"), 0u);
  const auto sameMembers = [&] {
    std::vector<std::u16string> admins = Members(u"Administrators"), users = Members(u"VeskLibrary Users");
    std::sort(admins.begin(), admins.end());
    std::sort(users.begin(), users.end());
    return admins == users && !admins.empty();
  };
  ActionRun run = Deferred(CreateGroup, u"VeskLibrary Users;Library users");
  EXPECT_EQ(run.result, 0u);
  EXPECT_TRUE(run.messages.empty());
  EXPECT_TRUE(sameMembers());
  LocalGroup group;
  ASSERT_EQ(GroupGet(u"VeskLibrary Users", &group), 0u);
  EXPECT_EQ(group.comment, u"Library users");
  // Again, with one more administrator: the old members are no error, the new one is added.
  ASSERT_EQ(AccountAdd({u"Second", u"", u"", false, true, 0}, "pw"), 0u);
  ASSERT_EQ(AddAdministrator(u"Second"), 0u);
  run = Deferred(CreateGroup, u"VeskLibrary Users;Library users");
  EXPECT_EQ(run.result, 0u);
  EXPECT_TRUE(sameMembers());

  Role("role=controller\ndomain=CORP\n");
  run = Deferred(DeleteGroup, u"VeskLibrary Users;");
  EXPECT_EQ(run.result, 0u);
  EXPECT_EQ(GroupGet(u"VeskLibrary Users", &group), 0u);  // a controller deletes nothing
  Role("role=member\n");
  run = Deferred(DeleteGroup, u"VeskLibrary Users;");
  EXPECT_EQ(run.result, 0u);
  EXPECT_EQ(GroupGet(u"VeskLibrary Users", &group), DWORD(ERROR_NO_SUCH_ALIAS));
}

TEST_F(ActionTest, SetSpecialUser) {
  // A fresh computer has no log-on list: nothing is made.
  EXPECT_EQ(Deferred(SetSpecialUser, u"").result, 0u);
  EXPECT_FALSE(KeyExists(fennick::kSpecialAccountsKey));
  EXPECT_FALSE(KeyExists(u"SOFTWARE\\Microsoft"));
  RegCloseKey(CreateKey(fennick::kSpecialAccountsKey));
  EXPECT_EQ(Deferred(SetSpecialUser, u"").result, 0u);
  HKEY key = nullptr;
  ASSERT_EQ(RegOpenKeyExW(HKEY_LOCAL_MACHINE, fennick::kSpecialAccountsKey, 0, KEY_READ, &key), ERROR_SUCCESS);
  DWORD value = 7, size = 4, type = 0;
  EXPECT_EQ(RegQueryValueExW(key, u"VeskLibUser1", nullptr, &type, reinterpret_cast<BYTE*>(&value), &size),
            ERROR_SUCCESS);
  EXPECT_EQ(type, REG_DWORD);
  EXPECT_EQ(value, 0u);
  RegCloseKey(key);
}

TEST_F(ActionTest, MsiGetComputerName) {
  ASSERT_TRUE(SetComputerNameW(u"LIBSERVER"));
  MsiSession session;
  const ActionRun run = Call(MsiGetComputerName, {}, &session);
  EXPECT_EQ(run.result, 0u);
  EXPECT_EQ(session.Get(u"COMPUTER_NAME"), u"LIBSERVER");
  // A deferred action cannot set a property: message 13 with the code.
  const ActionRun deferred = Deferred(MsiGetComputerName, u"");
  EXPECT_EQ(deferred.result, ERROR_FUNCTION_FAILED);
  EXPECT_EQ(deferred.messages,
            std::vector<std::string>{"E MsiGetComputerName Failed to set property COMPUTER_NAME: (1627)"});
}

TEST_F(ActionTest, GetOldAccount) {
  struct Case {
    const char* what;
    bool productKey;
    const char16_t* activityUser;  // null: no value
    std::u16string password;       // empty: no secret
    bool controller;
    UINT result;
    const char16_t* useOldName;
    const char16_t* oldUserName;
    std::vector<std::string> messages;
  };
  const std::string noAccount = "E Setup failed to retrieve the user name and password for the old Vesk Library.\n\n";
  const Case cases[] = {
      {"no product key", false, nullptr, u"", false, 1, u"no", u"",
       {"E Setup failed to read old Vesk Library user settings from the registry. Setup will create a new user.\n"
        "This will mean upgrading old CIDs will not work untill the newly created user has access."}},
      {"no ActivityUser0", true, nullptr, u"", false, ERROR_FILE_NOT_FOUND, u"no", u"",
       {noAccount + "The system cannot find the file specified.\r\n(2)"}},
      {"no stored password", true, u"OLD\\olduser", u"", false, ERROR_FILE_NOT_FOUND, u"no", u"",
       {noAccount + "The system cannot find the file specified.\r\n(2)"}},
      {"both", true, u"OLD\\olduser", u"OldPass", false, 0, u"yes", u"OLD\\olduser", {}},
      {"both, on a controller of CORP", true, u"OLD\\olduser", u"OldPass", true, 0, u"yes", u"CORP\\olduser", {}},
      {"a name alone, on a controller of CORP", true, u"olduser", u"OldPass", true, 0, u"yes", u"CORP\\olduser", {}},
      {"a password of 255 characters", true, u"u", std::u16string(255, u'p'), false, 0, u"yes", u"u", {}},
      {"a password of 256 characters", true, u"u", std::u16string(256, u'p'), false, ERROR_INSUFFICIENT_BUFFER, u"no",
       u"", {noAccount + "The data area passed to a system call is too small.\r\n(122)"}},
  };
  for (const Case& c : cases) {
    TearDown();
    SetUp();
    if (c.productKey) {
      HKEY key = CreateKey(u"SOFTWARE\\Veltra\\Tarnhold");
      if (c.activityUser) SetString(key, u"ActivityUser0", c.activityUser);
      RegCloseKey(key);
    }
    if (!c.password.empty()) StoreOldPassword(c.password);
    g_domain = c.controller ? ControllerOf(u"CORP") : MemberServer();
    MsiSession session;
    const ActionRun run = Call(GetOldAccount, {}, &session);
    EXPECT_EQ(run.result, c.result) << c.what;
    EXPECT_EQ(session.Get(u"UseOldName"), c.useOldName) << c.what;
    EXPECT_EQ(session.Get(u"OldUserName"), c.oldUserName) << c.what;
    EXPECT_EQ(session.Get(u"OldPassword"), c.result ? u"" : c.password) << c.what;
    EXPECT_EQ(run.messages, c.messages) << c.what;
  }
}

TEST_F(ActionTest, HideCancelButtonSendsCommonData) {
  const ActionRun run = Immediate(HideCancelButton);
  EXPECT_EQ(run.result, 0u);
  ASSERT_EQ(run.raw.size(), 1u);
  EXPECT_EQ(run.raw[0].type, DWORD(INSTALLMESSAGE_COMMONDATA));
  ASSERT_EQ(run.raw[0].fields.size(), 3u);
  EXPECT_EQ(run.raw[0].fields[1].kind, MsiField::Kind::Integer);
  EXPECT_EQ(run.raw[0].fields[1].integer, 2);
  EXPECT_EQ(run.raw[0].fields[2].integer, 0);
}

// Only a system of version 4 asks; there, a backup controller whose
// primary is not found is refused.
TEST_F(ActionTest, CheckNT4BDCWithPDCDown) {
  g_domain = ControllerOf(u"CORP");
  g_domain.type = 0x13;
  g_domain.primaryStatus = 2453;
  ActionRun run = Immediate(CheckNT4BDCWithPDCDown);  // this platform is a 5.2
  EXPECT_EQ(run.result, 0u);
  EXPECT_TRUE(g_calls.empty());
  EXPECT_TRUE(run.messages.empty());

  struct Case {
    const char* what;
    DWORD major;
    NET_API_STATUS primary;
    DWORD type;
    UINT result;
  } cases[] = {
      {"version 5", 5, 2453, 0x13, 0},
      {"NT 4, primary down", 4, 2453, 0x13, ERROR_INSTALL_FAILURE},
      {"NT 4, primary up", 4, 0, 0x13, 0},
      {"NT 4, primary not reached", 4, 53, 0x13, 0},
      {"NT 4, a member server", 4, 2453, 0x3, 0},
  };
  for (const Case& c : cases) {
    g_domain.primaryStatus = c.primary;
    g_domain.type = c.type;
    const MSIHANDLE mark = MsiHandleMark();
    const MSIHANDLE install = MsiOpenSession(&session_);
    EXPECT_EQ(fennick::CheckPrimaryControllerDown(install, c.major), c.result) << c.what;
    MsiCloseSession(install);
    EXPECT_TRUE(MsiCloseHandlesOpenedAfter(mark).empty());
    const std::vector<MsiMessage> messages = session_.TakeMessages();
    EXPECT_EQ(messages.size(), c.result ? 1u : 0u) << c.what;
    if (!messages.empty()) {
      EXPECT_EQ(Narrow(messages[0].Text(1)),
                "The Primary Domain Controller is down, this product cannot be installed on this machine.");
    }
  }
}

TEST_F(ActionTest, GetPassword) {
  MsiSession session;
  ActionRun run = Call(GetPassword, {}, &session);
  EXPECT_EQ(run.result, 0u);
  const std::u16string password = session.Get(u"VESKLIBUSER1_PASSWORD");
  ASSERT_EQ(password.size(), 15u);
  for (char16_t c : password) EXPECT_NE(std::u16string(fennick::kPasswordAlphabet).find(c), std::u16string::npos);
  run = Call(GetPassword, {}, &session);
  EXPECT_NE(session.Get(u"VESKLIBUSER1_PASSWORD"), password);  // fresh each time
  run = Deferred(GetPassword, u"");  // no property can be set there
  EXPECT_EQ(run.result, ERROR_FUNCTION_FAILED);
  EXPECT_EQ(run.messages, std::vector<std::string>{"E Setup has failed when trying to aquire a random password "
                                                   "for the local user we create."});
}

TEST_F(ActionTest, ExistShare) {
  AddShare(u"VeltraVesk", u"C:\\Lib");
  struct Case {
    const char* share;
    const char* path;
    int result;
  } cases[] = {
      {"Missing", "C:\\Lib", 1},   {"VeltraVesk", "C:\\Lib", 1}, {"veltravesk", "C:\\Lib", 1},
      {"VeltraVesk", "C:\\Other", 0}, {"VeltraVesk", "c:\\lib", 0}, {"VeltraVesk", nullptr, 87},
      {"VeltraVesk", "", 87},      {nullptr, "C:\\Lib", 87},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(ExistShare(c.share, c.path), c.result) << (c.share ? c.share : "(null)") << " "
                                                     << (c.path ? c.path : "(null)");
  }
}

}  // namespace
