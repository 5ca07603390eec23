// ssctl against oskarn in a computer's data root: jobs published per
// library, one library's removal leaving another's jobs, the control
// commands, a run at once, a caller the service refuses, and a store that
// does not load.
#include <sys/stat.h>

#include <filesystem>

#include "platform/win32/accounts.h"
#include "platform/win32/paths.h"
#include "platform/wnet/wnetaccounts.h"
#include "scheduler/tests/servicefixture.h"
#include "scheduler/tests/storetest.h"

namespace {

using namespace servicetest;
using schedtest::Bytes;
using schedtest::FileBytes;
using schedtest::WriteBytes;


class SsctlTest : public ServiceTest {
 protected:
  std::string Endpoint() const { return "unix:" + Root() + "/run/p" + std::to_string(pid_); }
  ToolRun Ctl(const std::string& words, const std::string& as = "") const {
    return RunTool(as + "'" SSCTL_PATH "' --endpoint '" + Endpoint() + "' " + words);
  }
  // The ids that "jobs" lists.
  std::vector<std::string> Ids(const std::string& library) const {
    const ToolRun run = Ctl("jobs --library '" + library + "'");
    EXPECT_EQ(run.exitCode, 0) << run.out;
    std::vector<std::string> ids;
    size_t at = 0;
    while ((at = run.out.find("job ", at)) != std::string::npos) {
      at += 4;
      ids.push_back(run.out.substr(at, run.out.find(' ', at) - at));
    }
    return ids;
  }
};

TEST_F(SsctlTest, EachLibrarysJobsAreItsOwnAndRemovingThemLeavesTheOthers) {
  StartService();
  for (const char* add : {"add --library '\\\\SERVER\\L1' --task standin --daily 08:30",
                          "add --library '\\\\SERVER\\L1' --task standin --weekly Mon,Fri 07:05",
                          "add --library '\\\\SERVER\\L2' --task standin --daily 09:00"}) {
    const ToolRun run = Ctl(add);
    ASSERT_EQ(run.exitCode, 0) << run.out;
    EXPECT_EQ(run.out.rfind("job ", 0), 0u) << run.out;
  }
  // The same library however its path is written.
  EXPECT_EQ(Ids("\\\\server\\l1\\"), (std::vector<std::string>{"1", "2"}));
  EXPECT_EQ(Ids("\\\\SERVER\\L2"), std::vector<std::string>{"3"});
  // Removing every job L1 lists, as a commit does.
  for (const std::string& id : Ids("\\\\SERVER\\L1")) {
    const ToolRun run = Ctl("remove " + id + " --library '\\\\SERVER\\L1'");
    EXPECT_EQ(run.exitCode, 0) << run.out;
  }
  EXPECT_TRUE(Ids("\\\\SERVER\\L1").empty());
  EXPECT_EQ(Ids("\\\\SERVER\\L2"), std::vector<std::string>{"3"});
  // L2's job is not L1's to remove.
  const ToolRun refused = Ctl("remove 3 --library '\\\\SERVER\\L1'");
  EXPECT_EQ(refused.exitCode, 1);
  EXPECT_EQ(refused.out, "ssctl: RemoveJob: 0x80070057\n");
  // A path the service refuses.
  const ToolRun relative = Ctl("add --library 'Library' --task standin --daily 08:30");
  EXPECT_EQ(relative.exitCode, 1);
  EXPECT_EQ(relative.out, "ssctl: AddJobFromStreams: 0x80070057\n");
  EXPECT_EQ(StopService(), 0) << Log();
  const ToolRun dump = RunTool(std::string("'") + SSDUMP_PATH + "' '" + StoreFile() + "'");
  EXPECT_NE(dump.out.find(", 1 job\njob 3: "), std::string::npos) << dump.out;
}

TEST_F(SsctlTest, TheTaskLibrarysKindsArePublishedAsTheirClasses) {
  StartService();
  const struct {
    const char* words;
    int exitCode;
    const char* class_;  // what ssdump shows of the job's task; null: no job
  } cases[] = {
      {"add --library 'C:\\Lib' --task update --parent 'D:\\Parent' --level 2 --daily 01:00", 0,
       "{1974B754-532F-11D4-87E8-00104BB79039} Update"},
      {"add --library 'C:\\Lib' --task deploy --daily 02:00", 0, "{1974B752-532F-11D4-87E8-00104BB79039} DeployAll"},
      {"add --library 'C:\\Lib' --task deployone --cid '{11223344-5566-7788-99AA-BBCCDDEEFF00}' --force --daily 03:00",
       0, "{1974B753-532F-11D4-87E8-00104BB79039} DeployOne"},
      {"add --library 'C:\\Lib' --task update-deploy --daily 04:00", 0,
       "{3E2E4965-2518-40A4-A72B-95FCE2809D03} UpdateDeployAll"},
      {"add --library 'C:\\Lib' --task getfiles --package '{F1000005-0000-4000-8000-000000000001}' --daily 05:00", 0,
       "{D4E17F8E-A52A-4A13-8D08-16438162B1A9} GetFilesForPackage"},
      {"add --library 'C:\\Lib' --task deployone --daily 03:00", 2, nullptr},        // no CID
      {"add --library 'C:\\Lib' --task deploy --parent 'D:\\P' --daily 03:00", 2, nullptr},  // a deploy has none
      {"add --library 'C:\\Lib' --task update --level 4 --daily 03:00", 2, nullptr},
      {"add --task update --daily 03:00", 2, nullptr},  // no library
  };
  int jobs = 0;
  for (const auto& c : cases) {
    const ToolRun run = Ctl(c.words);
    EXPECT_EQ(run.exitCode, c.exitCode) << c.words << ": " << run.out;
    if (c.class_) ++jobs;
  }
  // At once, the task needs its surrogate, which the host daemon starts.
  const ToolRun now = Ctl("run --library 'C:\\Lib' --task update-deploy");
  EXPECT_EQ(now.out, "result 0x80040154\n");
  EXPECT_EQ(StopService(), 0) << Log();
  const ToolRun dump = RunTool(std::string("'") + SSDUMP_PATH + "' '" + StoreFile() + "'");
  EXPECT_NE(dump.out.find(", " + std::to_string(jobs) + " jobs\n"), std::string::npos) << dump.out;
  int id = 0;
  for (const auto& c : cases) {
    if (!c.class_) continue;
    ++id;
    const std::string line = "task " + std::to_string(id) + ": class " + c.class_ + "\n";
    EXPECT_NE(dump.out.find(line), std::string::npos) << line << dump.out;
  }
}

TEST_F(SsctlTest, TheControlCommandsPrintTheHostsAnswers) {
  StartService();
  const struct {
    const char* words;
    int exitCode;
    const char* out;
  } cases[] = {
      {"start", 0, "0x00040B09\n"},
      {"resume", 0, "0x00040B09\n"},
      {"suspend", 0, "0x00040B0F\n"},
      {"resume", 0, "0x00040B10\n"},
      {"tasks", 0, ""},
      // A run at once needs the host daemon to start the task's surrogate.
      {"run --library 'C:\\Lib' --task standin", 1, "result 0x80040154\n"},
      {"run --task nothing", 2, "usage: ssctl"},
      {"stop", 0, "0x00000000\n"},
      {"start", 0, "0x00040B12\n"},
      {"remove x", 2, "usage: ssctl"},
  };
  for (const auto& c : cases) {
    const ToolRun run = Ctl(c.words);
    EXPECT_EQ(run.exitCode, c.exitCode) << c.words << ": " << run.out;
    EXPECT_EQ(run.out.rfind(c.out, 0), 0u) << c.words << ": " << run.out;
  }
}

TEST_F(SsctlTest, ACallerOfNeitherGroupIsRefusedAndChangesNothing) {
  if (geteuid() != 0) GTEST_SKIP() << "only root can run a command as nobody";
  ASSERT_EQ(chmod(Root().c_str(), 0755), 0);
  StartService();
  ASSERT_EQ(Ctl("add --library 'C:\\Lib' --task standin --daily 08:30").exitCode, 0);
  const Bytes before = FileBytes(StoreFile());
  const std::string asNobody = "setpriv --reuid=65534 --regid=65534 --clear-groups ";
  for (const char* words : {"jobs", "add --library 'C:\\Lib' --task standin --daily 09:30", "stop"}) {
    const ToolRun run = Ctl(words, asNobody);
    EXPECT_EQ(run.exitCode, 1) << words << ": " << run.out;
    EXPECT_NE(run.out.find("0x80070005"), std::string::npos) << words << ": " << run.out;
  }
  EXPECT_EQ(FileBytes(StoreFile()), before);
  EXPECT_EQ(Ctl("jobs --library 'C:\\Lib'").out.rfind("job 1 next ", 0), 0u);
}

TEST_F(SsctlTest, WithADamagedStoreEveryCommandPrintsNotInitialised) {
  WriteBytes(StoreFile(), Bytes(100, 0));
  StartService();
  for (const char* words : {"jobs", "tasks", "start", "add --library 'C:\\Lib' --task standin --daily 08:30"}) {
    const ToolRun run = Ctl(words);
    EXPECT_EQ(run.exitCode, 1) << words;
    EXPECT_NE(run.out.find("0x80040B00"), std::string::npos) << words << ": " << run.out;
  }
  const ToolRun events = RunTool(std::string("'") + EVTLOG_PATH + "' --source 'Vesk Library'");
  EXPECT_NE(events.out.find("Category: Scheduler"), std::string::npos) << events.out;
  EXPECT_NE(events.out.find("The scheduler could not be started."), std::string::npos) << events.out;
}

// ---- Stored accounts ------------------------------------------------------------------------

class SsctlAccounts : public SsctlTest {
 protected:
  // This computer THISPC with a share "docs" that the account "libuser"
  // opens with its password.
  void ShareForAccount(const std::string& password) {
    ASSERT_TRUE(SetComputerNameA("THISPC"));
    const std::string dir = Root() + "/exports/docs";
    std::filesystem::create_directories(dir);
    ASSERT_EQ(ComputerTableSet(ComputerTable::Shares, "docs", dir), 0u);
    ASSERT_EQ(WNetAccountAdd({"THISPC", "", "libuser", {}}, password, kAccountMinIterations), 0u);
  }
  static std::string Input(const std::string& line) { return "printf '%s\\n' '" + line + "' | "; }
};

TEST_F(SsctlAccounts, AnAccountIsAddedShownWithoutItsPasswordTestedAndRemoved) {
  ShareForAccount("right-pw");
  StartService();
  ToolRun run = Ctl("accounts add VeskLibUser1", "echo secret | ");
  EXPECT_EQ(run.exitCode, 0) << run.out;
  EXPECT_EQ(run.out, "account 1\n");
  run = Ctl("accounts get 1");
  EXPECT_EQ(run.exitCode, 0) << run.out;
  EXPECT_EQ(run.out, "user name: VeskLibUser1\npassword: (not shown)\n");
  run = Ctl("accounts test libuser '\\\\THISPC\\docs'", Input("right-pw"));
  EXPECT_EQ(run.exitCode, 0) << run.out;
  EXPECT_EQ(run.out, "The share \\\\THISPC\\docs was reached as libuser.\n");
  run = Ctl("accounts test libuser '\\\\THISPC\\docs'", Input("wrong-pw"));
  EXPECT_EQ(run.exitCode, 1) << run.out;
  EXPECT_EQ(run.out.rfind("The share \\\\THISPC\\docs could not be reached as libuser: ", 0), 0u) << run.out;
  EXPECT_EQ(run.out.find("wrong-pw"), std::string::npos) << run.out;
  const struct {
    const char* words;
    std::string input;
    int exitCode;
    const char* out;
  } cases[] = {
      {"accounts add VeskLibUser2", Input(std::string(256, 'p')), 1, "ssctl: AddAccount: 0x80070057\n"},
      {"accounts remove 1", "", 0, ""},
      {"accounts get 1", "", 1, "ssctl: GetAccount: 0x80070057\n"},
      {"accounts remove 1", "", 1, "ssctl: RemoveAccount: 0x80070057\n"},
      {"accounts", "", 2, "usage: ssctl"},
      {"accounts get", "", 2, "usage: ssctl"},
      {"accounts get x", "", 2, "usage: ssctl"},
      {"accounts add", "", 2, "usage: ssctl"},
      {"accounts test libuser", "", 2, "usage: ssctl"},
      {"accounts rename 1", "", 2, "usage: ssctl"},
      {"set-library-account", "", 2, "usage: ssctl"},
  };
  for (const auto& c : cases) {
    run = Ctl(c.words, c.input);
    EXPECT_EQ(run.exitCode, c.exitCode) << c.words << ": " << run.out;
    EXPECT_EQ(run.out.rfind(c.out, 0), 0u) << c.words << ": " << run.out;
  }
}

TEST_F(SsctlAccounts, AProxyThatDoesNotAskForPacketPrivacyIsRefused) {
  StartService();
  ComPtr<ISSHost> host = Connect();
  ASSERT_TRUE(host);
  ComPtr<ISSClientSession2> session;
  ASSERT_EQ(host->OpenClientSession(IID_ISSClientSession2, session.PutVoid(), kLibraryClientId), S_OK);
  ComPtr<ISSAccountManager> manager;
  ASSERT_EQ(session->GetAccountManager(IID_ISSAccountManager, manager.PutVoid()), S_OK);
  BSTR user = SysAllocString(u"VeskLibUser1");
  BSTR password = SysAllocString(u"Zq7-secret");
  LONG id = -1;
  EXPECT_EQ(manager->AddAccount(user, password, &id), E_ACCESSDENIED);
  ASSERT_EQ(CoSetProxyBlanket(manager.Get(), RPC_C_AUTHN_WINNT, RPC_C_AUTHZ_NONE, COLE_DEFAULT_PRINCIPAL,
                              RPC_C_AUTHN_LEVEL_PKT_PRIVACY, RPC_C_IMP_LEVEL_IMPERSONATE, nullptr, EOAC_NONE),
            S_OK);
  EXPECT_EQ(manager->AddAccount(user, password, &id), S_OK);
  EXPECT_EQ(id, 1);
  BSTR name = nullptr;
  BSTR back = reinterpret_cast<BSTR>(0x1);
  EXPECT_EQ(manager->GetAccount(id, &name, &back), S_OK);
  EXPECT_EQ(std::u16string(name), u"VeskLibUser1");
  EXPECT_EQ(back, nullptr);
  SysFreeString(name);
  SysFreeString(user);
  SysFreeString(password);
}

TEST_F(SsctlAccounts, ASentinelPasswordIsFoundOnlyInTheSecretsFiles) {
  const std::string sentinel = "Zq7-Sentinel-4242";
  ShareForAccount(sentinel);
  StartService();
  // The task library, whose classes the library account runs.
  const ToolRun registered = RunTool(std::string("'") + REGSVR_PATH + "' '" + PARDO_PATH + "'");
  ASSERT_EQ(registered.exitCode, 0) << registered.out;
  ToolRun run = Ctl("accounts add VeskLibUser1", Input(sentinel));
  ASSERT_EQ(run.out, "account 1\n");
  // Not yet an account of this computer: it cannot be proved.
  run = Ctl("set-library-account 1");
  EXPECT_EQ(run.exitCode, 1);
  EXPECT_EQ(run.out, "ssctl: SetLibraryAccount: 0x80040B19\n");
  // Made, proved, and the task classes registered to run as it.
  run = Ctl("set-library-account 1 --create");
  EXPECT_EQ(run.exitCode, 0) << run.out << Log();
  EXPECT_EQ(run.out, "0x00000000\n");
  std::string sid;
  std::u16string domain, canonical;
  SID_NAME_USE use{};
  ASSERT_EQ(LookupLocalName(u"VeskLibUser1", &sid, &domain, &canonical, &use), 0u);
  std::vector<std::u16string> rights;
  ASSERT_EQ(RightsList(sid, &rights), 0u);
  EXPECT_EQ(rights, std::vector<std::u16string>{u"SeBatchLogonRight"});
  EXPECT_EQ(Ctl("accounts test libuser '\\\\THISPC\\docs'", Input(sentinel)).exitCode, 0);
  EXPECT_EQ(Ctl("accounts test VeskLibUser1 '\\\\THISPC\\docs'", Input(sentinel)).exitCode, 1);
  EXPECT_EQ(StopService(), 0) << Log();
  std::u16string wide;
  Utf8ToUtf16(sentinel, &wide);
  const std::string utf16le(reinterpret_cast<const char*>(wide.data()), wide.size() * 2);
  std::vector<std::string> holders;
  for (const auto& e : std::filesystem::recursive_directory_iterator(Root())) {
    if (!e.is_regular_file()) continue;
    const std::string bytes = testsupport::ReadWholeFile(e.path().string());
    if (bytes.find(sentinel) != std::string::npos || bytes.find(utf16le) != std::string::npos)
      holders.push_back(e.path().string());
  }
  for (const std::string& holder : holders) EXPECT_EQ(holder.rfind(Root() + "/secrets/", 0), 0u) << holder;
  EXPECT_NE(FileBytes(Root() + "/registry/HKLM.db").size(), 0u);
}

TEST(SsctlUsage, HelpGoesToStandardOutputAndAnUnknownCommandIsAUsageError) {
  ToolRun run = RunTool("'" SSCTL_PATH "' --help");
  EXPECT_EQ(run.exitCode, 0);
  EXPECT_EQ(run.out.rfind("usage: ssctl", 0), 0u);
  run = RunTool("'" SSCTL_PATH "' frobnicate");
  EXPECT_EQ(run.exitCode, 2);
  run = RunTool("'" SSCTL_PATH "' add --library C:\\\\Lib --task standin --daily 25:00");
  EXPECT_EQ(run.exitCode, 2);
  // The account commands' words and password are read before any service
  // is asked (here there is none).
  for (const char* words : {"accounts get x", "accounts add", "accounts", "set-library-account abc"}) {
    run = RunTool(std::string("'" SSCTL_PATH "' ") + words);
    EXPECT_EQ(run.exitCode, 2) << words;
    EXPECT_EQ(run.out.rfind("usage: ssctl", 0), 0u) << words << ": " << run.out;
  }
  run = RunTool("printf '\\377\\n' | '" SSCTL_PATH "' accounts add VeskLibUser1");
  EXPECT_EQ(run.exitCode, 1);
  EXPECT_EQ(run.out, "ssctl: the password on standard input is not one line of UTF-8 text\n");
}

}  // namespace
