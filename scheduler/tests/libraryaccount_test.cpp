// The library account: the manager a session hands out, the task
// library's registration export called with the surrogate, the account and
// its password, and the set-up steps a session's SetLibraryAccount runs
// before anything is registered.
#include <dlfcn.h>

#include <filesystem>

#include "platform/netapi/lmaccess.h"
#include "scheduler/host.h"
#include "scheduler/libraryaccount.h"
#include "scheduler/security.h"
#include "scheduler/tests/accounttest.h"
#include "scheduler/tests/testtasklibrary.h"
#include "tasks/taskregistration.h"

namespace {

using namespace accounttest;

constexpr char kDeployAllServerKey[] = "CLSID\\{1974B752-532F-11D4-87E8-00104BB79039}\\InprocServer32";

class LibraryAccountTest : public AccountTest {
 protected:
  void SetUp() override {
    AccountTest::SetUp();
    // Held by the test, so that what the library keeps outlives each load.
    library_ = dlopen(TESTTASKLIBRARY_PATH, RTLD_NOW | RTLD_LOCAL);
    ASSERT_NE(library_, nullptr) << dlerror();
    calls_ = reinterpret_cast<TestTaskLibraryCallsFunction>(dlsym(library_, kTestTaskLibraryCalls));
    reset_ = reinterpret_cast<TestTaskLibraryResetFunction>(dlsym(library_, kTestTaskLibraryReset));
    ASSERT_TRUE(calls_ && reset_);
    reset_(S_OK);
    RegisterTaskLibrary(TESTTASKLIBRARY_PATH);
  }
  void TearDown() override {
    if (host_) host_->Stop();
    host_.Reset();
    if (library_) dlclose(library_);
    AccountTest::TearDown();
  }

  static void RegisterTaskLibrary(const std::string& path) {
    HKEY key = nullptr;
    ASSERT_EQ(RegCreateKeyExA(HKEY_CLASSES_ROOT, kDeployAllServerKey, 0, nullptr, 0, KEY_ALL_ACCESS, nullptr, &key,
                              nullptr),
              ERROR_SUCCESS);
    ASSERT_EQ(RegSetValueExA(key, nullptr, 0, REG_SZ, reinterpret_cast<const BYTE*>(path.c_str()),
                             DWORD(path.size() + 1)),
              ERROR_SUCCESS);
    RegCloseKey(key);
  }

  std::vector<TaskLibraryCall> Calls() {
    std::vector<TaskLibraryCall> calls;
    calls_(&calls);
    return calls;
  }

  LONG Store(const std::u16string& user, const std::u16string& password) {
    CallerAt caller(RPC_C_AUTHN_LEVEL_PKT_PRIVACY);
    LONG id = 0;
    EXPECT_EQ(NewManager()->AddAccount(Text(user), Text(password), &id), S_OK);
    return id;
  }

  // A session of an initialised host, asked for riid.
  template <typename I>
  ComPtr<I> Session(REFIID riid) {
    host_ = ComPtr<CSSSchedulerService>::Adopt(new CSSSchedulerService);
    EXPECT_EQ(host_->Initialise(), S_OK);
    ComPtr<I> session;
    EXPECT_EQ(host_->OpenClientSession(riid, session.PutVoid(), kLibraryClientId), S_OK);
    return session;
  }

  void* library_ = nullptr;
  TestTaskLibraryCallsFunction calls_ = nullptr;
  TestTaskLibraryResetFunction reset_ = nullptr;
  ComPtr<CSSSchedulerService> host_;
};

using AccountManagerSession = LibraryAccountTest;
using LibraryAccountRegistration = LibraryAccountTest;
using LibraryAccountSteps = LibraryAccountTest;

TEST_F(AccountManagerSession, EachManagerOfASessionIsNewAndDemandsPacketPrivacy) {
  ComPtr<ISSClientSession2> session = Session<ISSClientSession2>(IID_ISSClientSession2);
  ASSERT_TRUE(session);
  ComPtr<ISSAccountManager> first, second;
  ASSERT_EQ(session->GetAccountManager(IID_ISSAccountManager, first.PutVoid()), S_OK);
  ASSERT_EQ(session->GetAccountManager(IID_ISSAccountManager, second.PutVoid()), S_OK);
  EXPECT_NE(first.Get(), second.Get());
  EXPECT_EQ(session->GetAccountManager(IID_ISSAccountManager, nullptr), E_POINTER);
  LONG id = -1;
  {
    CallerAt caller(RPC_C_AUTHN_LEVEL_CONNECT);
    EXPECT_EQ(first->AddAccount(Text(u"user"), Text(u"pw"), &id), E_ACCESSDENIED);
  }
  CallerAt caller(RPC_C_AUTHN_LEVEL_PKT_PRIVACY);
  EXPECT_EQ(first->AddAccount(Text(u"user"), Text(u"pw"), &id), S_OK);
  EXPECT_EQ(id, 1);
}

TEST_F(LibraryAccountRegistration, TheTaskLibraryGetsTheSurrogateTheAccountAndThePassword) {
  EXPECT_EQ(RegisterTaskLibraryAccount(u"/opt/tarnhold/bin/brossel", u"VESK\\lib", u"Zq7-secret"), S_OK);
  std::vector<TaskLibraryCall> calls = Calls();
  ASSERT_EQ(calls.size(), 1u);
  EXPECT_EQ(calls[0].registerFlag, 1);
  EXPECT_EQ(calls[0].surrogate, u"/opt/tarnhold/bin/brossel");
  EXPECT_EQ(calls[0].account, u"VESK\\lib");
  EXPECT_EQ(calls[0].password, u"Zq7-secret");
  // Its status is the answer.
  reset_(E_ACCESSDENIED);
  EXPECT_EQ(RegisterTaskLibraryAccount(u"/opt/tarnhold/bin/brossel", u"VESK\\lib", u"pw"), E_ACCESSDENIED);
  EXPECT_EQ(Calls().size(), 1u);
  // The surrogate is brossel beside the program that runs the service.
  const std::filesystem::path program = std::filesystem::read_symlink("/proc/self/exe");
  std::u16string expected;
  Utf8ToUtf16((program.parent_path() / "brossel").string(), &expected);
  EXPECT_EQ(TaskSurrogatePath(), expected);
}

TEST_F(LibraryAccountRegistration, ATaskLibraryThatIsNotThereOrLacksTheExportIsNotCalled) {
  const struct {
    const char* name;
    std::string path;  // empty: no registration
    HRESULT hr;
  } cases[] = {
      {"not registered", "", REGDB_E_CLASSNOTREG},
      {"a relative name", "libTestTaskLibrary.so", CO_E_DLLNOTFOUND},
      {"no such file", Root() + "/missing.so", CO_E_DLLNOTFOUND},
      {"a folder", Root(), CO_E_DLLNOTFOUND},
      {"no DllRegisterServerEx", STANDIN_PATH, CO_E_ERRORINDLL},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    if (c.path.empty()) {
      ASSERT_EQ(RegDeleteKeyA(HKEY_CLASSES_ROOT, kDeployAllServerKey), ERROR_SUCCESS);
    } else {
      RegisterTaskLibrary(c.path);
    }
    EXPECT_EQ(RegisterTaskLibraryAccount(u"/x/brossel", u"user", u"pw"), c.hr);
  }
  EXPECT_TRUE(Calls().empty());
}

// What the steps answer before the task library is called, for stored
// accounts that this computer does not have.
TEST_F(LibraryAccountSteps, NoStepThatFailsReachesTheTaskLibrary) {
  const LONG withPassword = Store(u"VeskLibUser1", u"Zq7-secret");
  const LONG withoutPassword = Store(u"VeskLibUser2", u"");
  const LONG longestPassword = Store(u"VeskLibUser3", std::u16string(255, u'p'));
  const struct {
    const char* name;
    LONG id;
    LONG create;
    HRESULT hr;
  } cases[] = {
      {"an unknown id", 9, 0, E_INVALIDARG},
      {"id 0", 0, 1, E_INVALIDARG},
      {"create with an empty password", withoutPassword, 1, E_INVALIDARG},
      {"an account outside Administrators", withPassword, 0, SS_E_ACCOUNT_NOT_VERIFIED},
      {"an empty password outside Administrators", withoutPassword, 0, SS_E_ACCOUNT_NOT_VERIFIED},
      {"the longest password, read back", longestPassword, 0, SS_E_ACCOUNT_NOT_VERIFIED},
  };
  ComPtr<ISSClientSession3> session = Session<ISSClientSession3>(IID_ISSClientSession3);
  ASSERT_TRUE(session);
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(session->SetLibraryAccount(c.id, c.create), c.hr);
    EXPECT_EQ(SetUpLibraryAccount(c.id, c.create != 0), c.hr);
  }
  EXPECT_TRUE(Calls().empty());
  // Creating with an empty password made nothing.
  LPBYTE info = nullptr;
  EXPECT_EQ(NetUserGetInfo(nullptr, u"VeskLibUser2", 0, &info), DWORD(NERR_UserNotFound));
  // The password never left the store on the way.
  const std::string all = EverythingUnderRoot();
  const Bytes wide = Utf16Bytes(u"Zq7-secret", false);
  EXPECT_EQ(all.find("Zq7-secret"), std::string::npos);
  EXPECT_EQ(all.find(std::string(wide.begin(), wide.end())), std::string::npos);
}

// This computer's account of that name: whether it is there, hidden, its
// comment, whether "Administrators" and the access group count it, and
// whether it logs on with the password.
struct MadeAccount {
  bool exists = false;
  bool listed = false;
  bool hidden = false;
  std::u16string comment;
  bool administrator = false;
  bool accessGroup = false;
};

MadeAccount AccountOfThisComputer(const std::u16string& name) {
  MadeAccount made;
  LPBYTE buffer = nullptr;
  if (NetUserGetInfo(nullptr, name.c_str(), USER_INFO_LEVEL_HOST, &buffer) != NERR_Success) return made;
  const auto* info = reinterpret_cast<const USER_INFO_HOST*>(buffer);
  made.exists = true;
  made.hidden = info->usrih_hidden != FALSE;
  made.comment = info->usrih_comment ? info->usrih_comment : u"";
  NetApiBufferFree(buffer);
  DWORD read = 0, total = 0, resume = 0;
  EXPECT_EQ(NetUserEnum(nullptr, 0, FILTER_NORMAL_ACCOUNT, &buffer, MAX_PREFERRED_LENGTH, &read, &total, &resume),
            DWORD(NERR_Success));
  for (DWORD i = 0; i < read; ++i)
    made.listed = made.listed || reinterpret_cast<const USER_INFO_0*>(buffer)[i].usri0_name == name;
  NetApiBufferFree(buffer);
  made.administrator = IsLocalGroupMember(kAdministratorsGroup, u"THISPC\\" + name);
  made.accessGroup = IsLocalGroupMember(kDefaultAccessGroup, u"THISPC\\" + name);
  return made;
}

bool LogsOn(const std::u16string& name, const std::u16string& password) {
  HANDLE token = nullptr;
  if (!LogonUserW(name.c_str(), nullptr, password.c_str(), LOGON32_LOGON_INTERACTIVE, LOGON32_PROVIDER_DEFAULT,
                  &token))
    return false;
  CloseHandle(token);
  return true;
}

void AddThisComputersAccount(const std::u16string& name, const std::u16string& password, bool administrator) {
  std::u16string user = name, secret = password;
  USER_INFO_1 info{};
  info.usri1_name = user.data();
  info.usri1_password = secret.data();
  info.usri1_priv = USER_PRIV_USER;
  ASSERT_EQ(NetUserAdd(nullptr, 1, reinterpret_cast<LPBYTE>(&info), nullptr), DWORD(NERR_Success));
  if (!administrator) return;
  LOCALGROUP_MEMBERS_INFO_3 member{user.data()};
  ASSERT_EQ(NetLocalGroupAddMembers(nullptr, u"Administrators", 3, reinterpret_cast<LPBYTE>(&member), 1),
            DWORD(NERR_Success));
}

// Creating makes a hidden account of this computer with the comment, in
// "Administrators" and in the access group, that logs on with the stored
// password; the task library then gets the account and the password. A
// second call finds the account there and leaves it as it is.
TEST_F(LibraryAccountSteps, CreatingMakesAHiddenAdministratorThatLogsOnAndIsRegistered) {
  LOCALGROUP_INFO_0 group{const_cast<WCHAR*>(kDefaultAccessGroup)};
  ASSERT_EQ(NetLocalGroupAdd(nullptr, 0, reinterpret_cast<LPBYTE>(&group), nullptr), DWORD(NERR_Success));
  const LONG id = Store(u"VeskLibUser1", u"Zq7-secret");
  ComPtr<ISSClientSession3> session = Session<ISSClientSession3>(IID_ISSClientSession3);
  ASSERT_TRUE(session);
  ASSERT_EQ(session->SetLibraryAccount(id, 1), S_OK);
  const MadeAccount made = AccountOfThisComputer(u"VeskLibUser1");
  EXPECT_TRUE(made.exists);
  EXPECT_TRUE(made.hidden);
  EXPECT_FALSE(made.listed);
  EXPECT_EQ(made.comment, u"Veltra Vesk Library account");
  EXPECT_TRUE(made.administrator);
  EXPECT_TRUE(made.accessGroup);
  EXPECT_TRUE(LogsOn(u"VeskLibUser1", u"Zq7-secret"));
  std::vector<TaskLibraryCall> calls = Calls();
  ASSERT_EQ(calls.size(), 1u);
  EXPECT_EQ(calls[0].registerFlag, 1);
  EXPECT_EQ(calls[0].surrogate, TaskSurrogatePath());
  EXPECT_EQ(calls[0].account, u"VeskLibUser1");
  EXPECT_EQ(calls[0].password, u"Zq7-secret");
  // Made already: the same again, with or without the flag.
  EXPECT_EQ(session->SetLibraryAccount(id, 1), S_OK);
  EXPECT_EQ(session->SetLibraryAccount(id, 0), S_OK);
  EXPECT_EQ(Calls().size(), 3u);
  // The table keeps a verifier, never the password.
  const std::string all = EverythingUnderRoot();
  EXPECT_EQ(all.find("Zq7-secret"), std::string::npos);
}

// Without the access group on this computer the account joins
// "Administrators" alone; the group is the installer's to make.
TEST_F(LibraryAccountSteps, WithoutTheAccessGroupTheAccountIsAnAdministratorAlone) {
  const LONG id = Store(u"THISPC\\VeskLibUser1", u"Zq7-secret");
  EXPECT_EQ(SetUpLibraryAccount(id, true), S_OK);
  const MadeAccount made = AccountOfThisComputer(u"VeskLibUser1");
  EXPECT_TRUE(made.exists && made.hidden && made.administrator);
  EXPECT_FALSE(made.accessGroup);
  ASSERT_EQ(Calls().size(), 1u);
  EXPECT_EQ(Calls()[0].account, u"THISPC\\VeskLibUser1");
}

// An account that exists already is left as it is, and the proof decides:
// another password, or no place in "Administrators", and nothing is
// registered. A name of another computer is not made here.
TEST_F(LibraryAccountSteps, AnAccountThatExistsIsLeftAsItIsAndTheProofDecides) {
  AddThisComputersAccount(u"VeskLibUser4", u"another-pw", true);
  AddThisComputersAccount(u"VeskLibUser5", u"Zq7-secret", false);
  const LONG otherPassword = Store(u"VeskLibUser4", u"Zq7-secret");
  const LONG notAdministrator = Store(u"VeskLibUser5", u"Zq7-secret");
  const LONG otherComputer = Store(u"OTHERPC\\VeskLibUser6", u"Zq7-secret");
  const struct {
    const char* name;
    LONG id;
    bool create;
    HRESULT hr;
  } cases[] = {
      {"another password, create", otherPassword, true, SS_E_ACCOUNT_NOT_VERIFIED},
      {"another password", otherPassword, false, SS_E_ACCOUNT_NOT_VERIFIED},
      {"outside Administrators, create", notAdministrator, true, SS_E_ACCOUNT_NOT_VERIFIED},
      {"another computer's, create", otherComputer, true, HRESULT_FROM_WIN32(NERR_BadUsername)},
      {"another computer's", otherComputer, false, SS_E_ACCOUNT_NOT_VERIFIED},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(SetUpLibraryAccount(c.id, c.create), c.hr);
  }
  EXPECT_TRUE(Calls().empty());
  // Left as they were.
  EXPECT_TRUE(LogsOn(u"VeskLibUser4", u"another-pw"));
  const MadeAccount four = AccountOfThisComputer(u"VeskLibUser4");
  EXPECT_TRUE(four.listed && four.administrator && four.comment.empty());
  const MadeAccount five = AccountOfThisComputer(u"VeskLibUser5");
  EXPECT_TRUE(five.listed && !five.administrator && !five.hidden);
  EXPECT_FALSE(AccountOfThisComputer(u"VeskLibUser6").exists);
}

}  // namespace
