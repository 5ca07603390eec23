// The task object's library log-on: the library's key, the held
// connection and what a failure leaves.
#include "engine/logon/librarylogon.h"
#include "engine/tests/cidwalk/cidwalktest.h"

namespace cidwalktest {
namespace {

class LibraryLogon : public CidWalkTest {
 protected:
  void SetUp() override {
    CidWalkTest::SetUp();
    // The share's password is pw-lib; a test provokes a refused log-on by storing a different one.
    Share("srv", "VeltraVesk");
    Account("srv", "VESK", "librarian", {}, "pw-lib");
    ASSERT_EQ(enginetest::StoreKeyMaterial("material"), S_OK);
  }
  // The library's key as the writers name it, with its account number.
  static void StoreLibrary(const std::string& name, DWORD number) {
    HKEY key = nullptr;
    const std::string path = std::string(kLibrariesKeyPath) + "\\" + name;
    // The name may hold a backslash, so "srv\VeltraVesk" becomes two nested keys, and
    // RegCreateKeyExA makes the missing levels in between.
    ASSERT_EQ(RegCreateKeyExA(HKEY_LOCAL_MACHINE, path.c_str(), 0, nullptr, 0, KEY_ALL_ACCESS, nullptr, &key,
                              nullptr),
              ERROR_SUCCESS);
    ASSERT_EQ(RegSetValueExA(key, "Key", 0, REG_DWORD, reinterpret_cast<const BYTE*>(&number), 4), ERROR_SUCCESS);
    RegCloseKey(key);
  }
  ComPtr<CLumetTasks> NewTasks() { return ComPtr<CLumetTasks>::Adopt(new CLumetTasks); }
};

TEST_F(LibraryLogon, TheWritersKeyIsFoundAndTheConnectionHeldUntilTheEnd) {
  StoreLibrary("srv\\VeltraVesk", 3);
  StoreAccount("3", u"VESK\\librarian", u"pw-lib", "material");
  auto tasks = NewTasks();
  // The path ends in a backslash while the stored key name does not, so the log-on must drop it to
  // find the key.
  tasks->LoginToLibrary(StringObject("\\\\srv\\VeltraVesk\\").Get());
  ASSERT_EQ(Calls().size(), 1u);
  // rfind with position 0 tests only for a prefix, so the rest of the recorded call is left open.
  EXPECT_EQ(Calls()[0].rfind("WNetAddConnection2A \\\\srv\\VeltraVesk", 0), 0u) << Calls()[0];
  EXPECT_NE(Calls()[0].find(" VESK\\librarian 0"), std::string::npos) << Calls()[0];
  EXPECT_NE(tasks->LibraryShare(), nullptr);
  EXPECT_EQ(EngineErrorStack().GetCount(), 0u);
  // Until this call the share stays connected; the second recorded call is its cancellation.
  tasks->EndLibraryLogon();
  ASSERT_EQ(Calls().size(), 2u);
  EXPECT_EQ(Calls()[1].rfind("WNetCancelConnection2A \\\\srv\\VeltraVesk", 0), 0u) << Calls()[1];
}

TEST_F(LibraryLogon, AWrongPasswordGivesOneWarningNamingTheUser) {
  StoreLibrary("srv\\VeltraVesk", 3);
  StoreAccount("3", u"VESK\\librarian", u"Zq7-secret", "material");
  auto tasks = NewTasks();
  tasks->LoginToLibrary(StringObject("\\\\srv\\VeltraVesk").Get());
  ASSERT_EQ(EngineErrorStack().GetCount(), 1u);
  const ErrorRecord& r = EngineErrorStack().GetAt(0);
  EXPECT_EQ(r.messageId, EV_LIBRARY_CONNECT_FAILED);
  EXPECT_EQ(r.type, 2u);
  EXPECT_EQ(r.hr, MakeHr(0x8007052Eu));
  // The user is the only insert here, whereas the warning for a CID also names the folder.
  EXPECT_EQ(r.inserts, std::vector<std::string>{"VESK\\librarian"});
  EXPECT_EQ(tasks->LibraryShare(), nullptr);
}

TEST_F(LibraryLogon, WhatCannotBeReadConnectsNothingAndRecordsNothing) {
  struct Case {
    const char* what;
    std::u16string user;
    DWORD number;
    const char* subKey;
  };
  // 299 characters and the NUL make 300 UTF-16 units, or 600 bytes. In the second case the library
  // points to account 0 while only sub-key 3 exists. Both end without a network call or a warning.
  const Case cases[] = {
      {"a user name of 600 bytes", std::u16string(299, u'u'), 3, "3"},
      {"no sub-key named 0", u"VESK\\librarian", 0, "3"},
  };
  for (const Case& c : cases) {
    WNetClearCallRecords();
    StoreLibrary("srv\\VeltraVesk", c.number);
    StoreAccount(c.subKey, c.user, u"pw-lib", "material");
    auto tasks = NewTasks();
    tasks->LoginToLibrary(StringObject("\\\\srv\\VeltraVesk").Get());
    EXPECT_TRUE(Calls().empty()) << c.what;
    EXPECT_EQ(EngineErrorStack().GetCount(), 0u) << c.what;
  }
}

TEST_F(LibraryLogon, TheAccountNumberIsFoundByEitherName) {
  LONG number = -1;
  EXPECT_FALSE(ReadLibraryAccountNumber("\\\\srv\\VeltraVesk\\", &number));
  // A failed lookup leaves the caller's number untouched.
  EXPECT_EQ(number, -1);
  StoreLibrary("srv\\VeltraVesk", 3);
  // The leading backslashes and the trailing one are not part of the key name, so this path finds
  // "srv\VeltraVesk".
  EXPECT_TRUE(ReadLibraryAccountNumber("\\\\srv\\VeltraVesk\\", &number));
  EXPECT_EQ(number, 3);
  // A path with forward slashes is stored under its full text, leading slash included.
  StoreLibrary("/srv/lib", 8);
  EXPECT_TRUE(ReadLibraryAccountNumber("/srv/lib", &number));
  EXPECT_EQ(number, 8);
  // The server is part of the name, so the same share name on another server does not match.
  EXPECT_FALSE(ReadLibraryAccountNumber("\\\\other\\VeltraVesk", &number));
}

}  // namespace
}  // namespace cidwalktest
