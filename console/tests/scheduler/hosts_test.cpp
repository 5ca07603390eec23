// The console's scheduler clients on computer A against the scheduler
// service of computer B, each computer with its data root, its loopback
// address and its host daemon: the calls cross between the daemons over
// TLS.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <memory>

#include "console/dialogs/scheduler/checks.h"
#include "console/dialogs/scheduler/runnow.h"
#include "platform/root/testing/run_tool.h"
#include "console/dialogs/scheduler/schedulerclient.h"
#include "console/dialogs/scheduler/session.h"
#include "alerts/tests/smtppeer.h"
#include "console/tests/scheduler/libraryindex.h"
#include "platform/netapi/lmshare.h"
#include "platform/nls/nls.h"
#include "scheduler/client/libraryclient.h"
#include "console/tests/servicescomputer.h"

namespace {


// Runs the console's clients, check operations and update runner on computer A against a scheduler
// on computer B, then looks at what B kept or did. The base fixture brings up both computers and
// leaves the process acting as A. A test that needs rights on B calls Admit first; the refusal
// test calls it only after its refused calls. OnB gives the operations the library path and B's
// name, while the clients get both directly. Folders and packages left by the work are read
// straight from the scratch folder.
const std::u16string kLibrary = u"\\\\SRV\\Library";

class SchedulerClientOverTls : public ServicesComputerFixture {
 protected:
  // Computer B runs the scheduler as its service.
  void SetUp() override {
    // The qualified call runs HostFixture's set-up itself. The computers have to exist before the
    // scheduler can be started on one of them.
    HostFixture::SetUp();
    MakeComputers(2);
    // A fatal failure inside StartScheduler ends only that function; the macro makes SetUp stop as
    // well.
    ASSERT_NO_FATAL_FAILURE(StartScheduler({ALDERON_PATH, PELLOW_PATH}));
    On(A());
  }
  // Makes A's root one of B's Administrators.
  void Admit() {
    AdmitConsoleRoot();
    // Selected again after the admission, so that the test goes on as A whatever computer the
    // admission worked on.
    On(A());
  }
};

// Tests pass its address to the operations and declare it before them, so that it outlives them.
class OnB final : public CLibrarySessionBase {
 public:
  HRESULT GetLibraryPath(std::u16string* path) override { return *path = kLibrary, S_OK; }
  HRESULT GetServicesComputer(std::u16string* computer) override { return *computer = u"B", S_OK; }
};

TEST_F(SchedulerClientOverTls, JobsAndAccountsReachTheServicesComputer) {
  Admit();
  Library library;
  library.LibrarySet(2);
  // Two library schedules and one on a CID that is neither automatic nor in the waste bin make 2 +
  // 1 = 3 jobs, the number read back from B below.
  library.Cid(1, 1);
  {
    // The inner block ends this client before B is asked, so the jobs found afterwards do not hang
    // on a live connection.
    CJobClient client(u"B", kLibrary);
    ASSERT_TRUE(client.Connected()) << hosttest::ReadFile(A().log) << hosttest::ReadFile(B().log);
    EXPECT_TRUE(SUCCEEDED(client.AddLibraryJobs(library.index.Get(), "\\\\SRV\\Library", 0)));
  }
  // B's service holds them for the library.
  ComPtr<ISSHost> host;
  ASSERT_EQ(CreateSchedulerHost(u"B", host.Put()), S_OK);
  ComPtr<ISSClientSession> session;
  ASSERT_EQ(host->OpenClientSession(IID_ISSClientSession, session.PutVoid(), MakeLibraryClientId(kLibrary)), S_OK);
  ComPtr<IKoJobEnum> jobs;
  ASSERT_EQ(session->EnumJobs(IID_IKoJobEnum, jobs.PutVoid()), S_OK);
  IKoJob* batch[8] = {};
  LONG fetched = 0;
  // Asking for 8 where 3 exist ends in S_FALSE, the enumerator's answer for fewer than requested.
  EXPECT_EQ(jobs->Next(8, batch, &fetched), S_FALSE);
  EXPECT_EQ(fetched, 3);
  // The plain array drops no references by itself, and only the first `fetched` slots hold a
  // pointer to release.
  for (LONG i = 0; i < fetched; ++i) batch[i]->Release();
  // The account store admits the privacy blanket over TLS.
  CAccountManagerClient accounts(u"B", kLibrary);
  ASSERT_EQ(accounts.ConnectionResult(), S_OK);
  LONG id = 0;
  EXPECT_EQ(accounts.AddAccount("vesk", "typed", &id), S_OK);
  std::string user;
  EXPECT_EQ(accounts.GetAccount(id, &user), S_OK);
  EXPECT_EQ(user, "vesk");
}

// Each operation runs synchronously through its CWorkerThread base and has to bring back the
// refusal itself, not some general failure. A is admitted only afterwards, because looking for
// leftovers on B needs rights too.
TEST_F(SchedulerClientOverTls, ACallerOutsideTheAdministratorsAndTheAccessGroupIsRefusedEverywhere) {
  OnB session;
  const GUID cid = MakeGuid("{0A1B2C3D-0000-4000-8000-0000000000AA}");
  std::vector<std::unique_ptr<CWorkerThread>> operations;
  operations.push_back(std::make_unique<CUpdateLibraryOperation>("\\\\SRV\\Library", "", &session, 1, 3, true));
  operations.push_back(std::make_unique<CDeployCidOperation>("\\\\SRV\\Library", cid, &session, 3));
  operations.push_back(std::make_unique<CDeployCidOperation>("\\\\SRV\\Library", std::nullopt, &session, 3));
  operations.push_back(std::make_unique<CCheckParentOperation>(&session, ParentConnection{}));
  operations.push_back(std::make_unique<CCheckShareOperation>(&session, ShareCheck{1, 0, "\\\\B\\Cids\\One", 1}));
  operations.push_back(std::make_unique<CTestMailOperation>(&session, "a@example.org", "b@example.org", "mail"));
  operations.push_back(std::make_unique<CSetLibraryAccountOperation>(&session, 1, 1));
  // The streamed index names the failing operation: 0 is the library update, 6 the library
  // account.
  for (size_t i = 0; i < operations.size(); ++i) EXPECT_EQ(operations[i]->Run(), E_ACCESSDENIED) << i;
  EXPECT_EQ(GetLibraryTaskProgress(&session, "\\\\SRV\\Library", nullptr, nullptr), E_ACCESSDENIED);
  CAccountManagerClient accounts(u"B", kLibrary);
  EXPECT_EQ(accounts.ConnectionResult(), E_ACCESSDENIED);
  CJobClient jobs(u"B", kLibrary);
  // Connected() says only yes or no, so the reason is not compared here.
  EXPECT_FALSE(jobs.Connected());

  // Nothing ran and nothing was kept.
  Admit();
  ComPtr<ISSHost> host;
  ASSERT_EQ(CreateSchedulerHost(u"B", host.Put()), S_OK);
  ComPtr<ISSClientSession2> client;
  ASSERT_EQ(host->OpenClientSession(IID_ISSClientSession2, client.PutVoid(), MakeLibraryClientId(kLibrary)), S_OK);
  ComPtr<IKoRunningTaskList> running;
  ASSERT_EQ(client->GetRunningTasks(IID_IKoRunningTaskList, running.PutVoid()), S_OK);
  // Starts at -1, so a Count that succeeds without writing cannot pass for 0.
  LONG count = -1;
  EXPECT_EQ(running->Count(&count), S_OK);
  EXPECT_EQ(count, 0);
  ComPtr<IKoJobEnum> enumerator;
  ASSERT_EQ(client->EnumJobs(IID_IKoJobEnum, enumerator.PutVoid()), S_OK);
  ComPtr<IKoJob> any;
  EXPECT_EQ(enumerator->Next(1, any.Put(), nullptr), S_FALSE);
}

TEST_F(SchedulerClientOverTls, ATestMailIsSentByTheServicesComputer) {
  Admit();
  // The task classes are registered on B, where the job runs. Asserting the exit code keeps a
  // failed registration from looking like a mail failure.
  const ToolRun tasks = Tool(B(), std::string("'") + REGSVR_PATH + "' '" + PARDO_PATH + "'");
  ASSERT_EQ(tasks.exitCode, 0) << tasks.out;
  SmtpPeer peer;
  std::filesystem::create_directories(Scratch() + "/smtp");
  // The peer has to be started before the operation, which is given peer.Server() as its mail
  // server.
  ASSERT_TRUE(peer.Start(Scratch() + "/smtp"));
  OnB session;
  CTestMailOperation mail(&session, "library@example.org", "admin@example.org", peer.Server());
  EXPECT_EQ(mail.Run(), S_OK) << hosttest::ReadFile(B().log);
  // The recorded envelope proves the delivery; S_OK alone would not show that the recipient was
  // passed on.
  const std::string envelope = peer.Record(1, "envelope");
  EXPECT_NE(envelope.find("admin@example.org"), std::string::npos) << envelope;
}

// One CID folder check on a computer B of its own: B's share "Cids", an
// account that B's share log-on takes for it and that account in B's
// account store. (Each check gets a B of its own: two checks in a row on
// one B sometimes find B's surrogate of the task classes gone,
// RPC_S_SERVER_UNAVAILABLE.)
struct CidFolderCase {
  const char* name;
  bool firstAccount;  // the account's id as the first id, else as the fallback
  const char* location;
  // With 1 the made folders stay, with 0 they are taken away after the check: the Verify case
  // expects CHECKCONN_S_WRITTEN and yet no folder "Checked".
  DWORD create;
  HRESULT outcome;
  const char* left;  // what stays under the share, relative
  // Null here or in `left` skips that look at the folder.
  const char* gone;
};

class CidFolderCheck : public SchedulerClientOverTls, public ::testing::WithParamInterface<CidFolderCase> {};

TEST_P(CidFolderCheck, WritesUnderAShareOfTheServicesComputer) {
  const CidFolderCase& c = GetParam();
  Admit();
  ASSERT_EQ(Tool(B(), std::string("'") + REGSVR_PATH + "' '" + PARDO_PATH + "'").exitCode, 0);
  const std::string folder = Scratch() + "/B-cids";
  ASSERT_TRUE(std::filesystem::create_directories(folder));
  // A plain file for the AFileInTheWay case: no folder "Deep" can be made beneath it.
  std::ofstream(folder + "/File") << "not a folder";
  // SHARE_INFO_2 takes writable string pointers, so the texts are non-const strings that live
  // beyond the NetShareAdd call.
  std::u16string server = u"\\\\B", name = u"Cids", path = CodePageToUtf16(CP_ACP, folder), remark;
  SHARE_INFO_2 info{name.data(), STYPE_DISKTREE, remark.data(), 127, SHI_USES_UNLIMITED, 0, path.data(), nullptr};
  ASSERT_EQ(NetShareAdd(server.data(), 2, reinterpret_cast<LPBYTE>(&info), nullptr), NERR_Success);
  const ToolRun account = Tool(B(), std::string("'") + WNETTOOL_PATH + "' add B vesk Cids", "Vesk-pass-1\n");
  ASSERT_EQ(account.exitCode, 0) << account.out;
  CAccountManagerClient accounts(u"B", kLibrary);
  LONG id = 0;
  // The share log-on, the account store and TestShareAccess have to get the same password text; a
  // change to one must reach the others.
  ASSERT_EQ(accounts.AddAccount("vesk", "Vesk-pass-1", &id), S_OK);
  std::string message;
  EXPECT_EQ(accounts.TestShareAccess("vesk", "Vesk-pass-1", "\\\\B\\Cids", &message), S_OK) << message;

  OnB session;
  // One of the two ids is set and the other is 0: with id 1, firstAccount gives {1, 0, ...} and
  // the fallback case {0, 1, ...}.
  const ShareCheck check{c.firstAccount ? DWORD(id) : 0, c.firstAccount ? 0 : DWORD(id), c.location, c.create};
  CCheckShareOperation operation(&session, check);
  EXPECT_EQ(operation.Run(), c.outcome) << hosttest::ReadFile(B().log);
  if (c.left) {
    EXPECT_TRUE(std::filesystem::is_directory(folder + "/" + c.left));
    // Only the folders: no test file stays.
    EXPECT_TRUE(std::filesystem::is_empty(folder + "/" + c.left));
  }
  if (c.gone) {
    // For "File/Deep" a plain file sits in the middle of the path; exists reports that as absent
    // and does not throw.
    EXPECT_FALSE(std::filesystem::exists(folder + "/" + c.gone));
  }
}

// The last argument turns each case's name into the test's suffix, so names have to be unique and
// made of letters, digits or underscores.
INSTANTIATE_TEST_SUITE_P(
    SchedulerClientOverTls, CidFolderCheck,
    ::testing::Values(
        CidFolderCase{"Create", true, "\\\\B\\Cids\\Made\\Deep", 1, CHECKCONN_S_WRITTEN, "Made/Deep", nullptr},
        CidFolderCase{"Verify", true, "\\\\B\\Cids\\Checked\\Deep", 0, CHECKCONN_S_WRITTEN, nullptr, "Checked"},
        CidFolderCase{"FallbackAccount", false, "\\\\B\\Cids\\Made", 1, CHECKCONN_S_WRITTEN, "Made", nullptr},
        CidFolderCase{"AFileInTheWay", true, "\\\\B\\Cids\\File\\Deep", 1, CHECKCONN_S_NOT_WRITTEN, nullptr,
                      "File/Deep"}),
    [](const ::testing::TestParamInfo<CidFolderCase>& info) { return std::string(info.param.name); });

TEST_F(SchedulerClientOverTls, AnUpdateNowRunsOnTheServicesComputerAndIsWaitedFor) {
  Admit();
  ASSERT_EQ(Tool(B(), std::string("'") + REGSVR_PATH + "' '" + PARDO_PATH + "'").exitCode, 0);
  const std::string where = Scratch() + "/road";
  const ToolRun made = Tool(B(), std::string("/bin/bash '") + MAKE_LIBRARY_SCRIPT + "' '" + BUILD_TREE + "' '" + where + "'");
  ASSERT_EQ(made.exitCode, 0) << made.out;
  // The library was made on B; the runner has to start as A, so that its call crosses over.
  On(A());
  ComPtr<ISSHost> host;
  ASSERT_EQ(CreateSchedulerHost(u"B", host.Put()), S_OK);
  const std::string library = where + "/Lib";
  // The closing `true` makes the runner wait for the task. Without it the comparison below would
  // race the running update.
  EXPECT_EQ(RunUpdateDeployAllTask(library, nullptr, host.Get(), 1, 3, true), S_OK) << hosttest::ReadFile(B().log);
  // diff -r exits with 0 only when both trees are equal, so the library's package has to match its
  // source completely.
  const ToolRun diff = RunTool("diff -r '" + where + "/srv/P/pkgA' '" + library + "/pkgA'");
  EXPECT_EQ(diff.exitCode, 0) << diff.out;
  const ToolRun events = Tool(B(), std::string("'") + EVTLOG_PATH + "'");
  EXPECT_NE(events.out.find("library update task has succeeded"), std::string::npos) << events.out;
}

}  // namespace
