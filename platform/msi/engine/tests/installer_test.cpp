#include <gtest/gtest.h>

#include "platform/root/testing/fresh_root.h"

#include <sqlite3.h>
#include <sys/stat.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <string>
#include <vector>

#include "platform/msi/engine/installer.h"
#include "platform/msi/engine/package.h"
#include "platform/msi/engine/tests/packagefixture.h"
#include "platform/msi/session.h"
#include "platform/nls/nls.h"
#include "platform/registry/registry.h"
#include "platform/testing/files.h"
#include "platform/win32/accounts.h"
#include "platform/win32/paths.h"

namespace {

namespace fs = std::filesystem;
using Run = PackageCustomAction::Run;

class InstallerTest : public FreshRootTest {
 protected:
  void SetUp() override {
    FreshRootTest::SetUp();
    notes_ = Scratch() + "/notes";
    setenv("TARNHOLD_TEST_NOTES", notes_.c_str(), 1);
    ComputerTableRead(ComputerTable::Drives);  // a fresh root maps C:
  }
  void TearDown() override {
    unsetenv("TARNHOLD_TEST_NOTES");
    FreshRootTest::TearDown();
  }
  // The native path of a Windows path on this computer.
  static std::string Native(const char* path) {
    std::string native;
    EXPECT_EQ(Win32NativePathA(path, &native), 0u) << path;
    return native;
  }
  std::string Write(const Package& package, const char* name = "test.msi") {
    const std::string path = Scratch() + "/" + name;
    std::string why;
    EXPECT_EQ(WritePackage(package, path, &why), 0u) << why;
    return path;
  }
  DWORD RunIt(const std::string& path, bool remove, std::vector<PropertySetting> properties = {}) {
    InstallRequest request;
    request.remove = remove;
    request.package = path;
    request.properties = std::move(properties);
    request.log = Scratch() + "/log";
    request.message = [this](bool error, const std::string& text) {
      messages_.push_back(std::string(error ? "E " : "W ") + text);
    };
    request.progress = [this](size_t done, size_t total) { progress_.emplace_back(done, total); };
    return RunInstaller(request);
  }
  std::string Log() { return testsupport::ReadWholeFile(Scratch() + "/log"); }
  std::string Notes() const { return testsupport::ReadWholeFile(notes_); }
  std::u16string NotesWide() const { return CodePageToUtf16(CP_UTF8, notes_); }
  // Every name under the root with its kind, mode and a digest of its
  // bytes; a hive's shared-memory and log files change as it is read, and
  // are left out.
  std::map<std::string, std::string> Snapshot() const {
    std::map<std::string, std::string> all;
    for (const auto& e : fs::recursive_directory_iterator(Root())) {
      const std::string name = e.path().string();
      if (name.size() > 4 && (name.ends_with("-shm") || name.ends_with("-wal"))) continue;
      struct stat st {};
      lstat(name.c_str(), &st);
      const std::string bytes = e.is_regular_file() ? testsupport::ReadWholeFile(name) : "";
      all[name] = std::to_string(st.st_mode) + ":" + std::to_string(std::hash<std::string>()(bytes));
    }
    return all;
  }
  // The native path of a name below drive C:, which need not exist.
  static std::string OnDriveC(const char* rest) { return Native("C:\\") + "/" + rest; }
  static uint32_t ModeOf(const std::string& native) {
    struct stat st {};
    stat(native.c_str(), &st);
    return st.st_mode & 07777;
  }
  // The installation's record as the registry holds it: each REG_MULTI_SZ
  // item of one value.
  static std::vector<std::u16string> RecordItems(const char16_t* value) {
    HKEY key = nullptr;
    const std::u16string name =
        std::u16string(kInstallRecordsKey) + u"\\{0B5D2C1E-7A44-4F0C-9E61-3D2A8B6F9C10}";
    std::vector<std::u16string> items;
    if (RegOpenKeyExW(HKEY_LOCAL_MACHINE, name.c_str(), 0, KEY_READ, &key) != ERROR_SUCCESS) return items;
    WCHAR data[4096] = {};
    DWORD size = sizeof data - 4, type = 0;
    if (RegQueryValueExW(key, value, nullptr, &type, reinterpret_cast<BYTE*>(data), &size) == ERROR_SUCCESS) {
      for (const WCHAR* p = data; *p; p += U16Length(p) + 1) items.emplace_back(p);
    }
    RegCloseKey(key);
    return items;
  }
  static bool RecordExists() {
    HKEY key = nullptr;
    if (RegOpenKeyExW(HKEY_LOCAL_MACHINE, u"SOFTWARE\\Installer", 0, KEY_READ, &key) != ERROR_SUCCESS) return false;
    RegCloseKey(key);
    return true;
  }

  std::string notes_;
  std::vector<std::string> messages_;
  std::vector<std::pair<size_t, size_t>> progress_;
};

// Each step of the script once, in order, with the same total; a failed
// step is the last one told; a package refused before its script runs
// tells nothing.
TEST_F(InstallerTest, ProgressCountsTheScriptsSteps) {
  const auto counted = [](const std::vector<std::pair<size_t, size_t>>& seen, size_t upTo) {
    if (seen.empty()) return ::testing::AssertionFailure() << "no progress";
    const size_t total = seen[0].second;
    for (size_t i = 0; i < seen.size(); ++i) {
      if (seen[i] != std::make_pair(i, total))
        return ::testing::AssertionFailure() << "report " << i << " is " << seen[i].first << "/" << seen[i].second;
    }
    if (seen.size() != upTo + 1) return ::testing::AssertionFailure() << seen.size() << " reports";
    return ::testing::AssertionSuccess();
  };
  const std::string small = Write(SmallPackage());
  ASSERT_EQ(RunIt(small, false), 0u) << Log();
  ASSERT_FALSE(progress_.empty());
  EXPECT_GE(progress_[0].second, 3u);  // the folder, two files, the record
  EXPECT_TRUE(counted(progress_, progress_[0].second));
  progress_.clear();
  ASSERT_EQ(RunIt(small, true), 0u) << Log();
  EXPECT_TRUE(counted(progress_, progress_.empty() ? 0 : progress_[0].second));

  Package failing = SmallPackage();
  failing.binaries = {TestActionsBinary()};
  failing.customActions = {CallAction(u"D2", u"Fail", Run::Deferred)};
  failing.installSequence = {{100, u"CreateFolders", u""}, {200, u"InstallFiles", u""}, {340, u"D2", u""}};
  progress_.clear();
  EXPECT_EQ(RunIt(Write(failing, "failing.msi"), false), ERROR_INSTALL_FAILURE);
  ASSERT_FALSE(progress_.empty());
  const size_t total = progress_[0].second;
  EXPECT_TRUE(counted(progress_, progress_.back().first));
  EXPECT_LT(progress_.back().first, total);  // the record's step never ran

  progress_.clear();
  EXPECT_EQ(RunIt(Scratch() + "/none.msi", false), ERROR_INSTALL_PACKAGE_OPEN_FAILED);
  EXPECT_TRUE(progress_.empty());
}

TEST_F(InstallerTest, InstallsAndRemovesWhatItMade) {
  const std::string package = Write(SmallPackage());
  const bool programFilesBefore = fs::exists(OnDriveC("Program Files"));
  ASSERT_EQ(RunIt(package, false), 0u) << Log();
  const std::string folder = OnDriveC("Program Files/Small");
  EXPECT_EQ(ModeOf(folder), 0750u);
  EXPECT_EQ(testsupport::ReadWholeFile(folder + "/tool"), "#!/bin/sh\nexit 0\n");
  EXPECT_EQ(ModeOf(folder + "/tool"), 0755u);
  EXPECT_EQ(ModeOf(folder + "/notes.txt"), 0644u);
  EXPECT_EQ(std::distance(fs::directory_iterator(folder), fs::directory_iterator()), 2);  // nothing left beside
  // The record: the public properties the run had, and the folders it made.
  EXPECT_EQ(RecordItems(u"Properties"), (std::vector<std::u16string>{u"INSTALLDIR=C:\\Program Files\\Small\\"}));
  std::vector<std::u16string> made = {u"C:\\Program Files\\Small\\"};
  if (!programFilesBefore) made.insert(made.begin(), u"C:\\Program Files\\");
  EXPECT_EQ(RecordItems(u"Folders"), made);

  ASSERT_EQ(RunIt(package, true), 0u) << Log();
  EXPECT_FALSE(fs::exists(folder));
  EXPECT_EQ(fs::exists(OnDriveC("Program Files")), programFilesBefore);
  EXPECT_FALSE(RecordExists());
  EXPECT_TRUE(messages_.empty());

  // Nothing is installed now: a second removal changes and says nothing.
  const auto before = Snapshot();
  EXPECT_EQ(RunIt(package, true), ERROR_UNKNOWN_PRODUCT);
  EXPECT_EQ(Snapshot(), before);
  EXPECT_TRUE(messages_.empty());
}

// A folder the installation made stays when it holds what the product
// wrote there since; a file of its own in it goes.
TEST_F(InstallerTest, AFolderWithDataStays) {
  const std::string package = Write(SmallPackage());
  ASSERT_EQ(RunIt(package, false), 0u);
  const std::string folder = OnDriveC("Program Files/Small");
  std::ofstream(folder + "/library.db") << "data";
  ASSERT_EQ(RunIt(package, true), 0u);
  EXPECT_EQ(testsupport::ReadWholeFile(folder + "/library.db"), "data");
  EXPECT_FALSE(fs::exists(folder + "/tool"));
  EXPECT_NE(Log().find("Kept, as it is not empty: C:\\Program Files\\Small\\"), std::string::npos);
}

// An installation again writes every file again; REINSTALL and its mode
// are taken and never recorded.
TEST_F(InstallerTest, AnInstallationAgainWritesEveryFile) {
  const std::string package = Write(SmallPackage());
  ASSERT_EQ(RunIt(package, false), 0u);
  const std::string tool = OnDriveC("Program Files/Small/tool");
  std::ofstream(tool) << "changed";
  ASSERT_EQ(RunIt(package, false, {{u"REINSTALL", u"ALL"}, {u"REINSTALLMODE", u"vamus"}}), 0u) << Log();
  EXPECT_EQ(testsupport::ReadWholeFile(tool), "#!/bin/sh\nexit 0\n");
  EXPECT_EQ(RecordItems(u"Properties"), (std::vector<std::u16string>{u"INSTALLDIR=C:\\Program Files\\Small\\"}));
  // Two runs, and still one folder of two files: no backup is left behind.
  EXPECT_EQ(std::distance(fs::directory_iterator(OnDriveC("Program Files/Small")), fs::directory_iterator()), 2);
}

// A deferred action that fails ends the script: the rollback actions
// scheduled before it run, the last first, and what the script made is
// taken away.
TEST_F(InstallerTest, AFailedDeferredActionRollsBackInReverse) {
  Package p = SmallPackage();
  p.properties.push_back({u"NOTES", NotesWide(), u"", false});
  p.binaries = {TestActionsBinary()};
  p.customActions = {CallAction(u"R1", u"Note", Run::Rollback, u"[NOTES];r1"),
                     CallAction(u"D1", u"Note", Run::Deferred, u"[NOTES];d1"),
                     CallAction(u"R2", u"Note", Run::Rollback, u"[NOTES];r2"),
                     CallAction(u"Ignored", u"Fail", Run::Deferred, u"", false),
                     CallAction(u"D2", u"Fail", Run::Deferred),
                     CallAction(u"D3", u"Note", Run::Deferred, u"[NOTES];d3")};
  p.installSequence = {{100, u"CreateFolders", u""}, {200, u"InstallFiles", u""}, {300, u"R1", u""},
                       {310, u"D1", u""},           {320, u"R2", u""},           {330, u"Ignored", u""},
                       {340, u"D2", u""},           {350, u"D3", u""}};
  const std::string package = Write(p);
  const bool programFilesBefore = fs::exists(OnDriveC("Program Files"));
  EXPECT_EQ(RunIt(package, false), ERROR_INSTALL_FAILURE);
  EXPECT_EQ(Notes(), "d1\nr2\nr1\n");
  EXPECT_FALSE(fs::exists(OnDriveC("Program Files/Small")));
  EXPECT_EQ(fs::exists(OnDriveC("Program Files")), programFilesBefore);
  EXPECT_FALSE(RecordExists());
  ASSERT_EQ(messages_.size(), 1u);
  EXPECT_NE(messages_[0].find("The installation failed at D2 (1603)"), std::string::npos);
}

// A removal that fails puts back what it took away.
TEST_F(InstallerTest, AFailedRemovalPutsBackTheFiles) {
  Package p = SmallPackage();
  p.binaries = {TestActionsBinary()};
  p.customActions = {CallAction(u"Last", u"Fail", Run::Deferred)};
  p.removeSequence.push_back({300, u"Last", u""});
  const std::string package = Write(p);
  ASSERT_EQ(RunIt(package, false), 0u);
  EXPECT_EQ(RunIt(package, true), ERROR_INSTALL_FAILURE);
  EXPECT_EQ(testsupport::ReadWholeFile(OnDriveC("Program Files/Small/notes.txt")), "notes\n");
  EXPECT_EQ(std::distance(fs::directory_iterator(OnDriveC("Program Files/Small")), fs::directory_iterator()), 2);
  EXPECT_EQ(RecordItems(u"Properties").size(), 1u);  // still installed
}

// A package that breaks the format is refused whole, before anything of
// the computer changed.
TEST_F(InstallerTest, ABadPackageChangesNothing) {
  struct Case {
    const char* what;
    const char* sql;
  } cases[] = {
      {"a file named ../x", "UPDATE File SET Name = '../x' WHERE File = 'notes'"},
      {"a payload whose SHA-256 does not match", "UPDATE File SET Data = CAST('other' AS BLOB) WHERE File = 'tool'"},
      {"an unknown table", "CREATE TABLE Shortcut (Shortcut TEXT)"},
  };
  const std::string good = Write(SmallPackage(), "good.msi");
  for (const Case& c : cases) {
    const std::string path = Scratch() + "/bad.msi";
    fs::copy_file(good, path, fs::copy_options::overwrite_existing);
    sqlite3* db = nullptr;
    ASSERT_EQ(sqlite3_open_v2(path.c_str(), &db, SQLITE_OPEN_READWRITE, nullptr), SQLITE_OK);
    ASSERT_EQ(sqlite3_exec(db, c.sql, nullptr, nullptr, nullptr), SQLITE_OK) << c.what;
    sqlite3_close(db);
    const auto before = Snapshot();
    messages_.clear();
    EXPECT_EQ(RunIt(path, false), ERROR_INSTALL_FAILURE) << c.what;
    EXPECT_EQ(Snapshot(), before) << c.what;
    ASSERT_EQ(messages_.size(), 1u) << c.what;
    EXPECT_EQ(messages_[0].rfind("E the package is refused: ", 0), 0u) << messages_[0];
    EXPECT_NE(Log().find("The package is refused"), std::string::npos) << c.what;
  }
}

// An account of the package: never made without a password, hidden and
// in its groups once made (the groups may come later in the script),
// taken away when a later step fails, and removed only by the removal of
// the installation that made it.
TEST_F(InstallerTest, AccountsAreMadeJoinedUndoneAndRemovedByTheirInstallation) {
  Package p = SmallPackage();
  p.binaries = {TestActionsBinary()};
  p.properties.push_back({u"SERVICE_PASSWORD", u"", u"", true});
  p.accounts = {{u"ServiceAccount", u"SvcUser", u"SERVICE_PASSWORD", u"Library Users;Readers", true}};
  p.customActions = {CallAction(u"FailLater", u"Fail", Run::Deferred)};
  p.installSequence.push_back({300, u"CreateAccounts", u""});
  p.installSequence.push_back({400, u"FailLater", u"FAIL"});
  p.removeSequence.push_back({300, u"RemoveAccounts", u""});
  const std::string package = Write(p);
  const auto accountThere = [](const char16_t* name) {
    LocalAccount a;
    return AccountGet(name, &a) == 0;
  };
  const auto memberOf = [](const char16_t* group) {
    bool member = false;
    return GroupIsMember(group, u"SvcUser", &member) == 0 && member;
  };

  // No password: refused before anything changes.
  HKEY key = nullptr;
  RegOpenKeyExW(HKEY_LOCAL_MACHINE, u"SOFTWARE", 0, KEY_READ, &key);  // the hive is there, as on any computer
  RegCloseKey(key);
  ASSERT_EQ(GroupAdd(u"Library Users", u""), 0u);
  ASSERT_EQ(GroupAdd(u"Readers", u""), 0u);
  {
    const auto before = Snapshot();
    EXPECT_EQ(RunIt(package, false), ERROR_INSTALL_FAILURE);
    EXPECT_EQ(Snapshot(), before);
    EXPECT_FALSE(accountThere(u"SvcUser"));
  }
  // A later step fails: the account goes again, with its memberships.
  EXPECT_EQ(RunIt(package, false, {{u"SERVICE_PASSWORD", u"pw-1"}, {u"FAIL", u"1"}}), ERROR_INSTALL_FAILURE);
  EXPECT_FALSE(accountThere(u"SvcUser"));
  EXPECT_FALSE(memberOf(u"Readers"));

  // Made: hidden, in both groups, its password the property's, and in the record.
  ASSERT_EQ(RunIt(package, false, {{u"SERVICE_PASSWORD", u"pw-1"}}), 0u) << Log();
  LocalAccount made;
  ASSERT_EQ(AccountGet(u"SvcUser", &made), 0u);
  EXPECT_TRUE(made.hidden);
  EXPECT_TRUE(memberOf(u"Library Users"));
  EXPECT_TRUE(memberOf(u"Readers"));
  EXPECT_EQ(AccountVerifyPassword(u"SvcUser", "pw-1", &made), 0u);
  EXPECT_EQ(RecordItems(u"Accounts"), std::vector<std::u16string>{u"SvcUser"});
  EXPECT_EQ(Log().find("pw-1"), std::string::npos);
  // Run again: the account is kept, with the new password, and still the installation's.
  ASSERT_EQ(RunIt(package, false, {{u"SERVICE_PASSWORD", u"pw-2"}}), 0u) << Log();
  EXPECT_EQ(AccountVerifyPassword(u"SvcUser", "pw-2", &made), 0u);
  EXPECT_EQ(RecordItems(u"Accounts"), std::vector<std::u16string>{u"SvcUser"});
  ASSERT_EQ(RunIt(package, true), 0u) << Log();
  EXPECT_FALSE(accountThere(u"SvcUser"));

  // An account that was there before the installation stays after its removal.
  LocalAccount before;
  before.name = u"SvcUser";
  ASSERT_EQ(AccountAdd(before, "old"), 0u);
  ASSERT_EQ(RunIt(package, false, {{u"SERVICE_PASSWORD", u"pw-3"}}), 0u) << Log();
  EXPECT_TRUE(RecordItems(u"Accounts").empty());
  ASSERT_EQ(RunIt(package, true), 0u) << Log();
  EXPECT_TRUE(accountThere(u"SvcUser"));
}

// Hidden values never reach the log, the messages shown, the record or
// any file of the computer.
TEST_F(InstallerTest, HiddenValuesNeverShow) {
  const std::u16string secret = u"s3cr3t-£-value";
  Package p = SmallPackage();
  p.properties.push_back({u"SECRET", u"", u"", true});
  p.binaries = {TestActionsBinary()};
  p.customActions = {CallAction(u"TellNow", u"Tell"),
                     CallAction(u"TellLater", u"Tell", Run::Deferred, u"[SECRET];more", true, true)};
  p.installSequence.push_back({300, u"TellNow", u""});
  p.installSequence.push_back({310, u"TellLater", u""});
  const std::string package = Write(p);
  ASSERT_EQ(RunIt(package, false, {{u"SECRET", secret}}), 0u) << Log();
  std::string utf8;
  Utf16ToUtf8(secret, &utf8);
  const std::string utf16(reinterpret_cast<const char*>(secret.data()), secret.size() * 2);
  const std::string log = Log();
  EXPECT_EQ(log.find(utf8), std::string::npos);
  EXPECT_NE(log.find("SECRET = **********"), std::string::npos);
  EXPECT_NE(log.find("TellLater, data **********"), std::string::npos);
  EXPECT_NE(log.find("Message 11 from TellNow: {, 2, 0}"), std::string::npos);  // the common data
  ASSERT_EQ(messages_.size(), 4u);
  EXPECT_EQ(messages_[0], "E the secret is **********");
  EXPECT_EQ(messages_[1], "W the data is ");
  EXPECT_EQ(messages_[3], "W the data is **********");
  for (const std::string& m : messages_) EXPECT_EQ(m.find(utf8), std::string::npos) << m;
  const std::string everything = EverythingUnderRoot();
  EXPECT_EQ(everything.find(utf8), std::string::npos);
  EXPECT_EQ(everything.find(utf16), std::string::npos);
  for (const std::u16string& item : RecordItems(u"Properties")) EXPECT_NE(item.rfind(u"SECRET=", 0), 0u);
}

// Where a property's value comes from: the package, then the registry
// when the run starts, then the command line. Only public properties come
// from a command line.
TEST_F(InstallerTest, WherePropertiesComeFrom) {
  Package p = SmallPackage();
  p.properties.push_back({u"SOURCE", u"package", u"SOFTWARE\\Test\\Source", false});
  p.binaries = {TestActionsBinary()};
  p.customActions = {CallAction(u"CopyIt", u"Copy")};
  p.installSequence.push_back({50, u"CopyIt", u""});
  const std::string package = Write(p);
  auto copied = [this] {
    for (const std::u16string& item : RecordItems(u"Properties")) {
      if (item.rfind(u"FROMACTION=", 0) == 0) return item.substr(11);
    }
    return std::u16string(u"(none)");
  };
  ASSERT_EQ(RunIt(package, false), 0u);
  EXPECT_EQ(copied(), u"package!");
  HKEY key = nullptr;
  ASSERT_EQ(RegCreateKeyExW(HKEY_LOCAL_MACHINE, u"SOFTWARE\\Test", 0, nullptr, 0, KEY_ALL_ACCESS, nullptr, &key,
                            nullptr),
            ERROR_SUCCESS);
  const std::u16string value = u"registry";
  RegSetValueExW(key, u"Source", 0, REG_SZ, reinterpret_cast<const BYTE*>(value.c_str()), DWORD(value.size() * 2 + 2));
  RegCloseKey(key);
  ASSERT_EQ(RunIt(package, false), 0u);
  EXPECT_EQ(copied(), u"registry!");
  ASSERT_EQ(RunIt(package, false, {{u"SOURCE", u"command line"}}), 0u);
  EXPECT_EQ(copied(), u"command line!");
  EXPECT_EQ(RunIt(package, false, {{u"Private", u"x"}}), ERROR_INVALID_COMMAND_LINE);
}

TEST_F(InstallerTest, HandlesLeftOpenAreReported) {
  Package p = SmallPackage();
  p.binaries = {TestActionsBinary()};
  p.customActions = {CallAction(u"LeakOne", u"Leak")};
  p.installSequence.push_back({300, u"LeakOne", u""});
  const size_t before = MsiOpenHandleCount();
  ASSERT_EQ(RunIt(Write(p), false), 0u);
  EXPECT_NE(Log().find("The action LeakOne left 1 handle(s) open"), std::string::npos);
  EXPECT_EQ(MsiOpenHandleCount(), before);
}

// Programs, self-registration and services, each with what undoes it.
TEST_F(InstallerTest, ProgramsRegistrationsAndServices) {
  Package p = SmallPackage();
  p.properties.push_back({u"NOTES", NotesWide(), u"", false});
  const std::string module = testsupport::ReadWholeFile(TESTACTIONS_PATH);
  p.files.push_back(MakeFile(u"module", u"INSTALLDIR", u"Module.dll", 0644, module));
  p.selfRegs = {{u"module", true, true}};
  p.execs = {{u"Echo", PackagePhase::Install, 1, u"/bin/sh", u"-c \"echo ran >> '[NOTES]'\"",
              u"-c \"echo undone >> '[NOTES]'\""},
             {u"Bye", PackagePhase::Remove, 1, u"/bin/sh", u"-c \"echo bye >> '[NOTES]'\"", u""}};
  p.installSequence.push_back({300, u"SelfRegModules", u""});
  p.installSequence.push_back({310, u"ExecPrograms", u""});
  p.removeSequence.insert(p.removeSequence.begin(), {{10, u"ExecPrograms", u""}, {20, u"SelfUnregModules", u""}});
  const std::string package = Write(p);
  ASSERT_EQ(RunIt(package, false), 0u) << Log();
  ASSERT_EQ(RunIt(package, true), 0u) << Log();
  EXPECT_EQ(Notes(), "registered\nran\nbye\nunregistered\n");

  // A service that cannot be started ends the run, which undoes the rest.
  fs::remove(notes_);
  p.serviceControls = {{u"NoService", PackagePhase::Install, u"NoSuchService", true}};
  p.installSequence.push_back({320, u"ControlServices", u""});
  EXPECT_EQ(RunIt(Write(p), false), ERROR_INSTALL_FAILURE);
  EXPECT_EQ(Notes(), "registered\nran\nundone\nunregistered\n");
  EXPECT_FALSE(fs::exists(OnDriveC("Program Files/Small")));

  // A program that fails ends the run too.
  fs::remove(notes_);
  p.serviceControls.clear();
  p.execs = {{u"Fails", PackagePhase::Install, 1, u"/bin/sh", u"-c \"exit 3\"", u""}};
  EXPECT_EQ(RunIt(Write(p), false), ERROR_INSTALL_FAILURE);
  EXPECT_EQ(Notes(), "registered\nunregistered\n");
}

}  // namespace
