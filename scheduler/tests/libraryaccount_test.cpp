// The library account: the manager a session hands out, the task
// library's registration export called with the surrogate, the account and
// its password, and the set-up steps a session's SetLibraryAccount runs
// before anything is registered.
#include <dlfcn.h>

#include <filesystem>

#include "scheduler/host.h"
#include "scheduler/libraryaccount.h"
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

// What the steps answer before the task library is called. Making the
// account and logging it on are the host daemon's: until it is here,
// creating answers E_NOTIMPL, and no account of this computer is found in
// "Administrators".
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
      {"create with a password, before the host daemon", withPassword, 1, E_NOTIMPL},
  };
  ComPtr<ISSClientSession3> session = Session<ISSClientSession3>(IID_ISSClientSession3);
  ASSERT_TRUE(session);
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(session->SetLibraryAccount(c.id, c.create), c.hr);
    EXPECT_EQ(SetUpLibraryAccount(c.id, c.create != 0), c.hr);
  }
  EXPECT_TRUE(Calls().empty());
  // The password never left the store on the way.
  const std::string all = EverythingUnderRoot();
  const Bytes wide = Utf16Bytes(u"Zq7-secret", false);
  EXPECT_EQ(all.find("Zq7-secret"), std::string::npos);
  EXPECT_EQ(all.find(std::string(wide.begin(), wide.end())), std::string::npos);
}

}  // namespace
