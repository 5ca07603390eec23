// The configuration object as a whole: the lock an import holds, the check
// before an import, a failed import that changes nothing, and a file that
// others may change.
#include <sys/stat.h>

#include <filesystem>
#include <fstream>

#include "engine/parent/siteparams.h"
#include "libfiles/librarydb.h"
#include "libfiles/localvfs.h"
#include "platform/registry/registry.h"
#include "tool/config/driver.h"
#include "tool/tests/configfixture.h"

namespace configtest {
namespace {

class LibraryConfig : public ConfigTest {
 protected:
  // The library's lock taken as another writer takes it; null when it is
  // busy.
  IUnknown* HoldLock() {
    auto vfs = ComPtr<IWVFS>::Adopt(new CLocalVFS(LibraryDirectory().c_str()));
    EXPECT_EQ(vfs->Connect(), S_OK);
    DatabaseVersionRecord version{};
    IUnknown* lock = nullptr;
    const HRESULT hr = LoadLibraryDatabase(&version, vfs.Get(), IID_IWHSNode, nullptr, &lock);
    if (FAILED(hr)) ReleaseLibraryDatabaseLock(&lock);
    EXPECT_TRUE(hr == S_OK || hr == DB_E_LOCKED) << std::hex << hr;
    return lock;
  }
  std::string Saved(const CXmlLibrary& file, const char* name = "config.xml") {
    auto config = Loaded();
    config->Document() = file;
    const std::string path = Root() + "/" + name;
    EXPECT_EQ(config->SaveXml(std::u16string(path.begin(), path.end()), u""), S_OK);
    return path;
  }
  // The subkeys of the credential store.
  static std::vector<std::string> StoredAccounts() {
    std::vector<std::string> names;
    HKEY secure = nullptr;
    if (RegOpenKeyExA(HKEY_LOCAL_MACHINE, "SOFTWARE\\Veltra\\Tarnhold\\Scheduler Service\\Secure", 0, KEY_READ,
                      &secure) != ERROR_SUCCESS)
      return names;
    char name[64];
    for (DWORD i = 0;; ++i) {
      DWORD size = sizeof name;
      if (RegEnumKeyExA(secure, i, name, &size, nullptr, nullptr, nullptr, nullptr) != ERROR_SUCCESS) break;
      names.emplace_back(name, size);
    }
    RegCloseKey(secure);
    return names;
  }
};

TEST_F(LibraryConfig, ABusyLockIsTriedAgainTwentyOneTimesASecondApart) {
  BuildFixture();
  IUnknown* lock = HoldLock();
  ASSERT_NE(lock, nullptr);
  std::vector<DWORD> waits;
  {
    CLibraryConfig config(LocateLibrary(kLibraryPath), messages_);
    config.SetLockWaitForTesting([&](DWORD milliseconds) { waits.push_back(milliseconds); });
    EXPECT_EQ(config.LoadLibrary(true), DB_E_LOCKED);
  }
  EXPECT_EQ(waits, std::vector<DWORD>(21, 1000));
  // Given up by its writer during the waits, it is taken.
  waits.clear();
  CLibraryConfig config(LocateLibrary(kLibraryPath), messages_);
  config.SetLockWaitForTesting([&](DWORD milliseconds) {
    waits.push_back(milliseconds);
    if (waits.size() == 3) ReleaseLibraryDatabaseLock(&lock);
  });
  EXPECT_EQ(config.LoadLibrary(true), S_OK);
  EXPECT_EQ(waits.size(), 3u);
  // Now this object holds it, until it saves or ends.
  EXPECT_EQ(HoldLock(), nullptr);
}

TEST_F(LibraryConfig, TheCheckWantsTheFormatThisSystemWritesAndSaysNothingButFailures) {
  BuildFixture();
  CXmlLibrary file = Exported();
  CXmlSchedule& unknown = file.schedules.Add();
  unknown.guid = Id("{5E700001-0000-4000-8000-0000000000FF}");
  printed_.clear();
  {
    auto check = Loaded();
    check->Document() = file;
    EXPECT_EQ(check->Version().version, kImportableDatabaseVersion);
    EXPECT_EQ(check->PrepareImport(), S_OK);
    EXPECT_EQ(printed_, "");  // the unknown set is reported by the import itself
    check->Document().packages[0].guid = Id("{0BADBAD0-0000-4000-8000-000000000001}");
    EXPECT_TRUE(FAILED(check->PrepareImport()));
    EXPECT_EQ(printed_, "Failed to process package configuration.\n");
  }
  // A database of the older format.
  {
    auto vfs = ComPtr<IWVFS>::Adopt(new CLocalVFS(LibraryDirectory().c_str()));
    ASSERT_EQ(vfs->Connect(), S_OK);
    DatabaseVersionRecord version{};
    IUnknown* lock = nullptr;
    ComPtr<IWHSNode> root;
    ASSERT_EQ(LoadLibraryDatabase(&version, vfs.Get(), IID_IWHSNode, root.PutVoid(), &lock), S_OK);
    version = {1, 1, 1};
    ASSERT_EQ(SaveLibraryDatabase(&version, vfs.Get(), IID_IWHSNode, root.Get(), &lock), S_OK);
  }
  printed_.clear();
  auto check = Loaded();
  check->Document() = Exported();
  printed_.clear();
  EXPECT_TRUE(FAILED(check->PrepareImport()));
  EXPECT_EQ(printed_, "Norval can only import configuration to Vesk Library 1.1.\n");
}

TEST_F(LibraryConfig, AFailedImportLeavesTheDatabaseAndEverySettingAsTheyWere) {
  BuildFixture();
  CXmlLibrary file = Exported();
  // Sections before the broken one change the copy in memory: a parent
  // with a password in clear, a package's flags, the alert settings.
  file.primaryParent.webAccount.password = u"changed-web";
  file.primaryParent.webAccount.passwordState = XmlPassword::Known;
  file.packages[0].subscribed = false;
  file.notifications[0].enabled = false;
  file.cids[1].packages[0].guid = Id("{0BADBAD0-0000-4000-8000-000000000001}");
  const std::string path = Saved(file);
  // A password in clear, as the tool never writes one but reads it.
  std::string bytes = testsupport::ReadWholeFile(path);
  const std::string without = "<WebAccount username='webuser' password='' encrypted='No'";
  const size_t at = bytes.find(without);
  ASSERT_NE(at, std::string::npos);
  bytes.replace(at, without.size(), "<WebAccount username='webuser' password='changed-web' encrypted='No'");
  { std::ofstream(path, std::ios::binary | std::ios::trunc) << bytes; }
  const auto index = IndexFiles();
  const auto accounts = StoredAccounts();
  ASSERT_EQ(accounts, (std::vector<std::string>{"5", "7", "9"}));
  printed_.clear();
  EXPECT_EQ(RunQuillet({"import", "\\\\LIBSRV\\L\\", path}, messages_), 1);
  EXPECT_EQ(printed_,
            "Failed to process CID configuration.\n"
            "Failed to import XML configuraton to the Vesk Library database.\n\n");
  EXPECT_EQ(IndexFiles(), index);
  EXPECT_EQ(StoredAccounts(), accounts);
  std::string password;
  EXPECT_EQ(ReadParentPassword("\\\\LIBSRV\\L\\", 1, ParentSecret::Web, &password), S_OK);
  EXPECT_EQ(password, "pw-web");
  EXPECT_TRUE(Exported().notifications[0].enabled);
  // The lock was given up.
  IUnknown* lock = HoldLock();
  EXPECT_NE(lock, nullptr);
  ReleaseLibraryDatabaseLock(&lock);
}

TEST_F(LibraryConfig, AFileThatOthersMayChangeIsRefused) {
  BuildFixture();
  const std::string path = Saved(Exported());
  const auto index = IndexFiles();
  ASSERT_EQ(chmod(path.c_str(), 0620), 0);
  printed_.clear();
  EXPECT_EQ(RunQuillet({"import", "\\\\LIBSRV\\L\\", path}, messages_), 1);
  EXPECT_EQ(printed_, "Accounts other than its owner may change the file " + path +
                          ".\nFailed to load the XML configuration file.\n\n");
  EXPECT_EQ(IndexFiles(), index);
  ASSERT_EQ(chmod(path.c_str(), 0644), 0);
  printed_.clear();
  EXPECT_EQ(RunQuillet({"import", "\\\\LIBSRV\\L\\", path}, messages_), 0) << printed_;
  EXPECT_NE(IndexFiles(), index);  // a new generation
}

TEST_F(LibraryConfig, AnExportImportedAndExportedAgainGivesTheSameBytes) {
  BuildFixture();
  auto first = Loaded();
  ASSERT_EQ(first->Convert(ConfigDirection::Export, true), S_OK);
  const std::string a = Root() + "/a.xml", b = Root() + "/b.xml";
  ASSERT_EQ(first->SaveXml(std::u16string(a.begin(), a.end()), u"pp"), S_OK);
  first.reset();
  auto importing = Loaded(true);
  ASSERT_EQ(importing->LoadXml(std::u16string(a.begin(), a.end()), u"pp"), S_OK);
  EXPECT_FALSE(importing->XmlHoldsSealedPasswords());
  ASSERT_EQ(importing->Convert(ConfigDirection::Import), S_OK);
  ASSERT_EQ(importing->SaveLibrary(), S_OK);
  EXPECT_TRUE(importing->ApplyAfterSave());
  importing.reset();
  auto second = Loaded();
  ASSERT_EQ(second->Convert(ConfigDirection::Export, true), S_OK);
  ASSERT_EQ(second->SaveXml(std::u16string(b.begin(), b.end()), u"pp"), S_OK);
  EXPECT_EQ(testsupport::ReadWholeFile(a), testsupport::ReadWholeFile(b));
  // Without the passphrase the file's passwords are sealed.
  auto sealed = Loaded();
  ASSERT_EQ(sealed->LoadXml(std::u16string(a.begin(), a.end()), u""), S_OK);
  EXPECT_TRUE(sealed->XmlHoldsSealedPasswords());
}

}  // namespace
}  // namespace configtest
