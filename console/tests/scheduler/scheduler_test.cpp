// The console's clients of the scheduler service against the fake in this
// process: the job and account clients, the run-now runners and their
// operations, the connection checks and the publication of a library's jobs.
#include <gtest/gtest.h>

#include <filesystem>

#include "console/dialogs/scheduler/checks.h"
#include "console/dialogs/scheduler/runnow.h"
#include "console/dialogs/scheduler/schedulerclient.h"
#include "console/tests/scheduler/fakescheduler.h"
#include "console/tests/scheduler/libraryindex.h"
#include "index/indexenums.h"
#include "index/tests/testobjects.h"
#include "mobrey/schedules.h"
#include "platform/ui/app.h"
#include "platform/ui/testing/input.h"
#include "platform/win32/paths.h"
#include "scheduler/client/libraryclient.h"
#include "storage/nodes/nodehelpers.h"

namespace {

using namespace schedfake;

// Drives the clients, runners, operations and checks against a fake scheduler and compares what
// reaches it. FakeSchedulerTest, aliased once for each group of tests, gives them shared records:
// `state` holds the service's calls, jobs, accounts and prepared answers, `setters` the settings
// given to tasks, and `pauses` the waits between questions. A test prepares the answers, runs a
// client or an operation and then reads the records. Several loops clear records between rounds,
// so that a case sees only its own calls.
const std::u16string kLibrary = u"\\\\SRV\\Library";
// The same path as kLibrary in narrow text. The two have to stay equal: client ids are made from
// the wide one, while tasks and operations are given this one.
const std::string kLibraryA = "\\\\SRV\\Library";
const GUID kCidId = MakeGuid("{0A1B2C3D-0000-4000-8000-000000000001}");

// The client id as the call records print it, derived from the library path, so expected texts
// need no fixed GUID.
std::string LibraryClient(const std::u16string& path = kLibrary) { return GuidToString(MakeLibraryClientId(path)); }

// Goes from a job's COM pointer to the C++ object behind it, which works because that object lives
// in this process. The answer is null for an empty pointer or an object of another class. It
// carries no reference of its own, so the job has to keep the object alive.
template <typename T>
T* CarrierOf(const ComPtr<IUnknown>& object) {
  return dynamic_cast<T*>(static_cast<IUnknown*>(object.Get()));
}

// ---- The clients -----------------------------------------------------------------

using SchedulerClient = FakeSchedulerTest;

TEST_F(SchedulerClient, CreatesLocallyWithoutAComputerAndNamesOneOtherwise) {
  const std::u16string here = ThisComputerName();
  // Whether a name is given decides the context: the empty one leaves out CLSCTX_REMOTE_SERVER,
  // while even this computer's own name adds it.
  const struct {
    std::u16string computer;
    DWORD context;
  } cases[] = {
      {u"", CLSCTX_INPROC_SERVER | CLSCTX_LOCAL_SERVER},
      {here, CLSCTX_INPROC_SERVER | CLSCTX_LOCAL_SERVER | CLSCTX_REMOTE_SERVER},
  };
  for (const auto& c : cases) {
    ComCallLogClear();
    // Logging covers just the constructor, so record 0 is the creation of the scheduler and not
    // some other COM call of the test.
    ComCallLogEnable(TRUE);
    CJobClient client(c.computer, kLibrary);
    ComCallLogEnable(FALSE);
    EXPECT_TRUE(client.Connected()) << Narrow(c.computer);
    std::vector<ComCallRecord> log;
    ComCallLogRead(&log);
    ASSERT_FALSE(log.empty());
    EXPECT_TRUE(IsEqualGUID(log[0].clsid, CLSID_QuormScheduler));
    EXPECT_EQ(log[0].context, c.context) << Narrow(c.computer);
  }
  // Each session is the library's own, never the shared client id.
  const auto opened = state.CallsOf("OpenClientSession");
  // The records are not cleared between the rounds: two clients make two sessions and, below, two
  // Start calls.
  ASSERT_EQ(opened.size(), 2u);
  for (const auto& call : opened) EXPECT_EQ(call, "OpenClientSession ISSClientSession " + LibraryClient());
  EXPECT_NE(LibraryClient(), GuidToString(kLibraryClientId));
  EXPECT_EQ(state.CallsOf("Start").size(), 2u);
}

TEST_F(SchedulerClient, SharePathGetsTwoBackslashesUnlessItHasOne) {
  CAccountManagerClient client(u"", kLibrary);
  ASSERT_EQ(client.ConnectionResult(), S_OK);
  // "SRV\Cids" gets its two backslashes; "\Cids" already begins with one and goes out as given.
  const struct {
    std::string given, sent;
  } cases[] = {
      {"SRV\\Cids", "\\\\SRV\\Cids"},
      {"\\\\SRV\\Cids", "\\\\SRV\\Cids"},
      {"\\Cids", "\\Cids"},
  };
  for (const auto& c : cases) {
    std::string message;
    EXPECT_EQ(client.TestShareAccess("vesk", "pw", c.given, &message), S_OK);
    EXPECT_EQ(state.CallsOf("TestShareAccess").back(), "TestShareAccess vesk pw " + c.sent);
    EXPECT_EQ(message, "reached " + c.sent);
  }
}

TEST_F(SchedulerClient, RemoveAllJobsWithNoJobsMakesNoRemoveJobCall) {
  CJobClient client(u"", kLibrary);
  EXPECT_EQ(client.RemoveAllJobs(), S_OK);
  // The jobs are enumerated once, and an empty enumeration counts as success.
  EXPECT_EQ(state.CallsOf("EnumJobs").size(), 1u);
  EXPECT_TRUE(state.CallsOf("RemoveJob").empty());
}

TEST_F(SchedulerClient, AccountStoreWantsThePrivacyBlanketTheClientSets) {
  CAccountManagerClient client(u"", kLibrary);
  ASSERT_EQ(client.ConnectionResult(), S_OK);
  EXPECT_EQ(state.CallsOf("OpenClientSession")[0], "OpenClientSession ISSClientSession2 " + LibraryClient());
  // The blanket goes on a copy of the proxy, so other holders of the manager's proxy keep their
  // own settings.
  EXPECT_EQ(state.CallsOf("CopyProxy").size(), 1u);
  EXPECT_EQ(state.CallsOf("SetBlanket"),
            std::vector<std::string>{
                "SetBlanket authn=10 authz=0 principal=default privacy imp=3 identity=default caps=0"});
  LONG id = 0;
  EXPECT_EQ(client.AddAccount("vesk", "secret", &id), S_OK);
  EXPECT_EQ(id, 1);

  // The manager as the session hands it out, without the blanket.
  ComPtr<ISSHost> host;
  // A second session is opened like the client's, with the same client id but no blanket on the
  // manager. Its refusals show that the blanket, and not the session, opens the account store.
  ASSERT_EQ(CreateSchedulerHost(u"", host.Put()), S_OK);
  ComPtr<ISSClientSession2> session;
  ASSERT_EQ(host->OpenClientSession(IID_ISSClientSession2, session.PutVoid(), MakeLibraryClientId(kLibrary)), S_OK);
  ComPtr<ISSAccountManager> bare;
  ASSERT_EQ(session->GetAccountManager(IID_ISSAccountManager, bare.PutVoid()), S_OK);
  ComBstr user(std::u16string(u"x")), password(std::u16string(u"y")), name;
  EXPECT_EQ(bare->AddAccount(user.Get(), password.Get(), &id), E_ACCESSDENIED);
  EXPECT_EQ(bare->SetAccount(user.Get(), password.Get(), 1), E_ACCESSDENIED);
  EXPECT_EQ(bare->GetAccount(1, name.Put(), nullptr), E_ACCESSDENIED);
  // Reading and removing carry no password, yet they are refused without privacy just as adding
  // and setting are.
  EXPECT_EQ(bare->RemoveAccount(1), E_ACCESSDENIED);
}

TEST_F(SchedulerClient, StoredPasswordsNeverComeBack_Departure) {
  CAccountManagerClient client(u"", kLibrary);
  LONG id = 0;
  ASSERT_EQ(client.AddAccount("vesk", "typed", &id), S_OK);
  // An untouched password is sent as null and the stored one stays.
  EXPECT_EQ(client.SetAccount("vesk2", nullptr, id), S_OK);
  EXPECT_EQ(state.CallsOf("SetAccount").back(), "SetAccount vesk2 <null> 1 privacy");
  EXPECT_EQ(state.accounts[id].password, "typed");
  EXPECT_EQ(client.SetAccount("vesk2", "retyped", id), S_OK);
  EXPECT_EQ(state.accounts[id].password, "retyped");
  // Preset, so that a call that succeeds without writing the name is noticed.
  std::string user = "unchanged";
  EXPECT_EQ(client.GetAccount(id, &user), S_OK);
  EXPECT_EQ(user, "vesk2");
  // An unknown id leaves the output as it was.
  user = "unchanged";
  // The store holds the one account added above, with id 1, so 9 is unknown.
  EXPECT_EQ(client.GetAccount(9, &user), E_INVALIDARG);
  EXPECT_EQ(user, "unchanged");
  EXPECT_EQ(client.RemoveAccount(id), S_OK);
}

TEST_F(SchedulerClient, ARefusedConnectionIsAnsweredByEveryOperation) {
  // Has to be set before the clients are made, because they connect in their constructors and keep
  // the outcome.
  state.openResult = E_ACCESSDENIED;
  CAccountManagerClient accounts(u"", kLibrary);
  EXPECT_EQ(accounts.ConnectionResult(), E_ACCESSDENIED);
  LONG id = 0;
  std::string text;
  EXPECT_EQ(accounts.AddAccount("a", "b", &id), E_ACCESSDENIED);
  EXPECT_EQ(accounts.SetAccount("a", nullptr, 1), E_ACCESSDENIED);
  EXPECT_EQ(accounts.GetAccount(1, &text), E_ACCESSDENIED);
  EXPECT_EQ(accounts.RemoveAccount(1), E_ACCESSDENIED);
  EXPECT_EQ(accounts.TestShareAccess("a", "b", "c", &text), E_ACCESSDENIED);
  CJobClient jobs(u"", kLibrary);
  EXPECT_FALSE(jobs.Connected());
  // Without a session the job client answers E_UNEXPECTED, where the account client repeats the
  // refusal it got.
  EXPECT_EQ(jobs.RemoveAllJobs(), E_UNEXPECTED);
  auto index = NewMCIndex();
  EXPECT_EQ(jobs.AddLibraryJobs(index.Get(), kLibraryA, 0), E_UNEXPECTED);
  // The account client stops at the refused session and never asks it for the account manager.
  EXPECT_TRUE(state.CallsOf("GetAccountManager").empty());
}

TEST_F(SchedulerClient, RunningTaskQueryAnswersOnlyForThisLibrary) {
  TestSession session(kLibrary, u"");
  const struct {
    const char* name;
    // The library paths the fake reports as running. In the third case "\\srv\library\" has to
    // match "\\SRV\Library", so letter case and a closing backslash make no difference.
    std::vector<std::u16string> running;
    HRESULT answer;
    std::string text;
  } cases[] = {
      {"nothing runs", {}, S_FALSE, ""},
      {"only another library's task", {u"\\\\SRV\\Other"}, S_FALSE, ""},
      {"this library's, written otherwise", {u"\\\\srv\\library\\", u"\\\\SRV\\Other"}, S_OK, "Working"},
  };
  for (const auto& c : cases) {
    state.running = c.running;
    // Stale values show that both outputs are reset when nothing of this library runs: the text
    // becomes empty and -1 becomes 0.
    std::string text = "stale";
    float percent = -1;
    EXPECT_EQ(GetLibraryTaskProgress(&session, kLibraryA, &text, &percent), c.answer) << c.name;
    EXPECT_EQ(text, c.text) << c.name;
    EXPECT_EQ(percent, c.answer == S_OK ? 40.0f : 0.0f) << c.name;
  }
  // The progress question names the library as the caller wrote it, not in the spelling of the
  // running task.
  EXPECT_EQ(state.CallsOf("GetTaskProgress").back(), "GetTaskProgress " + kLibraryA);
}

// ---- The runners -----------------------------------------------------------------

using RunNow = FakeSchedulerTest;

// Uses EXPECT because ASSERT cannot be used in a function that returns a value; after a failure
// the caller gets an empty pointer.
ComPtr<ISSHost> Host() {
  ComPtr<ISSHost> host;
  EXPECT_EQ(CreateSchedulerHost(u"", host.Put()), S_OK);
  return host;
}

// The size of an UpdateDeployAll carrier's stored form for a library path.
ULONGLONG StoredSize(const std::string& path) {
  // Measures by writing: a task with only its library set goes into a memory stream, and the
  // stream's length is the stored size.
  ComPtr<IUpdateTask> task;
  EXPECT_EQ(CreateLocalInstance(CLSID_UpdateDeployAllTask, IID_IUpdateTask, task.PutVoid()), S_OK);
  ComPtr<IUnknown> library;
  EXPECT_EQ(MakeLibraryPathObject(path, library.Put()), S_OK);
  EXPECT_EQ(task->SetLibrary(library.Get()), S_OK);
  ComPtr<IoutStream> out;
  EXPECT_EQ(CreateMemBuff(IID_IoutStream, out.PutVoid()), S_OK);
  EXPECT_EQ(out->WriteObject(task.Get()), S_OK);
  // The length is asked for on another interface of the same stream. Nothing has been read yet, so
  // what remains is the whole stored form.
  ComPtr<IinStreamExtent> extent;
  EXPECT_EQ(out.As(&extent), S_OK);
  ULONGLONG size = 0;
  extent->GetRemaining(&size);
  return size;
}

// An engine task's stored form always has an odd length (its one-byte
// parent flag beside UTF-16 texts), so no library path makes it a whole
// number of blocks: the paths put it one byte before and after the ends of
// one and of two blocks. The copy's own exact-block cases are those of the
// scheduler client's tests.
TEST_F(RunNow, TasksAroundOneAndTwoBlocksAreCopiedAndRecreated) {
  for (ULONGLONG wanted : {4095u, 4097u, 8191u, 8193u}) {
    std::string path = "\\\\SRV\\";
    const ULONGLONG base = StoredSize(path + "a");
    // A further path letter adds two bytes, so only an even distance can be filled exactly.
    ASSERT_EQ((wanted - base) % 2, 0u);
    // `base` already counts one letter, hence the 1. With a base of 95, the size 4095 would need 1
    // + (4095 - 95) / 2 = 2001 letters.
    path += std::string(size_t(1 + (wanted - base) / 2), 'a');
    ASSERT_EQ(StoredSize(path), wanted);
    auto host = Host();
    // The runner also sets the update flag and the level, which StoredSize leaves alone. The sizes
    // agree as long as those fields take the same number of bytes whatever their value.
    EXPECT_EQ(RunUpdateDeployAllTask(path, nullptr, host.Get(), 0, 3, false), S_OK) << wanted;
    // The copied job holds a reference to the recreated task, which keeps the raw pointer below
    // valid.
    const Job job = state.Jobs().back();
    EXPECT_EQ(job.taskBytes, wanted);
    auto* task = CarrierOf<CEngineTask>(job.task);
    ASSERT_NE(task, nullptr);
    // The size alone would not show blocks joined in the wrong order or cut short; the long path
    // has to come back whole.
    EXPECT_EQ(Utf16ToCodePage(CP_ACP, task->LibraryPathText()), path);
  }
}

TEST_F(RunNow, UpdateDeployAllGetsItsSettersInOrder) {
  const struct {
    const char* name;
    const char* parent;
    std::vector<std::string> setters;
  } cases[] = {
      {"no override", nullptr, {"SetUpdateFlag 1", "SetLibrary " + kLibraryA, "SetIntegrityLevel 2"}},
      {"an override",
       "\\\\UP\\Parent",
       {"SetUpdateFlag 1", "SetLibrary " + kLibraryA, "SetIntegrityLevel 2", "SetParentOverride \\\\UP\\Parent"}},
      {"an empty override, used as given", "", {"SetUpdateFlag 1", "SetLibrary " + kLibraryA, "SetIntegrityLevel 2",
                                                 "SetParentOverride "}},
  };
  for (const auto& c : cases) {
    // Cleared for each case, since the setters and calls are compared as complete lists in their
    // order.
    setters.clear();
    state.calls.clear();
    auto host = Host();
    const HRESULT hr = RunUpdateDeployAllTask(kLibraryA, c.parent, host.Get(), 1, 2, false);
    EXPECT_EQ(setters, c.setters) << c.name;
    // The empty override is still recorded as a setter, and then the run fails. The checks of the
    // call list and of the recreated task are left to the cases that succeed.
    if (c.parent && !*c.parent) {
      EXPECT_EQ(hr, E_INVALIDARG) << c.name;  // a path object without text
      continue;
    }
    EXPECT_EQ(hr, S_OK) << c.name;
    // One stream carries the task, and the update goes in through AddJobFromStreamsEx of an
    // ISSClientSession2; the deployments tested below use AddJobFromStreams.
    EXPECT_EQ(state.Calls(), (std::vector<std::string>{"OpenClientSession ISSClientSession2 " + LibraryClient(),
                                                       "CreateStream", "AddJobFromStreamsEx now"}))
        << c.name;
    auto* task = CarrierOf<CEngineTask>(state.Jobs().back().task);
    ASSERT_NE(task, nullptr);
    EXPECT_EQ(task->UpdateFlag(), 1);
    EXPECT_EQ(task->Level(), 2);
  }

  // The operation hands an empty override on as none.
  setters.clear();
  TestSession session(kLibrary, u"");
  // For the operation an empty text means no override, for the runner only null does. Handed on
  // unchanged, "" would end in the E_INVALIDARG of the third case.
  CUpdateLibraryOperation operation(kLibraryA, "", &session, 1, 3, false);
  EXPECT_EQ(operation.Run(), S_OK);
  EXPECT_EQ(setters, (std::vector<std::string>{"SetUpdateFlag 1", "SetLibrary " + kLibraryA, "SetIntegrityLevel 3"}));
}

TEST_F(RunNow, DeploymentsGetTheirSettersInOrder) {
  const struct {
    const char* name;
    const GUID* cid;
    std::vector<std::string> setters;
    CLSID made;
  } cases[] = {
      {"one CID", &kCidId,
       {"SetLibrary " + kLibraryA, "SetCid " + GuidToString(kCidId), "SetCidCount 1", "SetIntegrityLevel 1"},
       CLSID_DeployOneTask},
      {"all CIDs", nullptr, {"SetLibrary " + kLibraryA}, CLSID_DeployAll},
  };
  for (const auto& c : cases) {
    setters.clear();
    state.calls.clear();
    TestSession session(kLibrary, u"");
    CDeployCidOperation operation(kLibraryA, c.cid ? std::optional<GUID>(*c.cid) : std::nullopt, &session, 1);
    // Runs on the operation's own thread, where other tests call Run directly. The result may be
    // read only after QueryThreadState has reported kThreadEnded.
    ASSERT_TRUE(operation.StartThread());
    DWORD ended = 0;
    ASSERT_TRUE(operation.QueryThreadState(10000, FALSE, &ended));
    ASSERT_EQ(ended, kThreadEnded);
    EXPECT_EQ(operation.Result(), S_OK) << c.name;
    EXPECT_EQ(setters, c.setters) << c.name;
    EXPECT_EQ(state.CallsOf("AddJobFromStreams"), std::vector<std::string>{"AddJobFromStreams now"}) << c.name;
    auto* task = CarrierOf<CEngineTask>(state.Jobs().back().task);
    ASSERT_NE(task, nullptr);
    EXPECT_TRUE(IsEqualGUID(task->Class().clsid, c.made)) << c.name;
    if (c.cid) {
      EXPECT_TRUE(IsEqualGUID(task->Cid(), kCidId));
      // A run-now deployment forces, while a scheduled one leaves this at 0, as the publishing
      // tests show.
      EXPECT_EQ(task->Force(), 1u);
      EXPECT_EQ(task->Level(), 1);
    } else {
      // The operation was given level 1, but a deployment of all CIDs sends only the library, so
      // the task keeps its default.
      EXPECT_EQ(task->Level(), kDefaultIntegrityLevel);
    }
  }
}

TEST_F(RunNow, WaitingAsksAndPausesUntilNothingOfTheLibraryRuns) {
  const struct {
    const char* name;
    std::deque<HRESULT> answers;
    size_t questions;
  } cases[] = {
      {"S_FALSE at once", {S_FALSE}, 1},
      {"two running answers first", {S_OK, S_OK, S_FALSE}, 3},
      {"a failure ends the wait", {S_OK, E_FAIL}, 2},
  };
  for (const auto& c : cases) {
    state.calls.clear();
    pauses.clear();
    // The fake gives these answers to the progress questions in turn: S_OK for still running,
    // S_FALSE for nothing running, a failure to end the wait as well.
    state.progress = c.answers;
    state.jobResult = MakeHr(0x80040000u | 170);  // the start failed: its result is the runner's
    auto host = Host();
    // The start's result survives the wait: neither the S_FALSE that ends it nor the E_FAIL of the
    // third case takes its place.
    EXPECT_EQ(RunUpdateDeployAllTask(kLibraryA, nullptr, host.Get(), 0, 3, true), state.jobResult) << c.name;
    EXPECT_EQ(state.CallsOf("GetTaskProgress").size(), c.questions) << c.name;
    // Each question has its pause, the last one included: S_OK, S_OK, S_FALSE make three questions
    // and three pauses of kRunNowPollMs.
    EXPECT_EQ(Pauses(), std::vector<DWORD>(c.questions, kRunNowPollMs)) << c.name;
  }
  // Without wait the runner asks nothing.
  state.calls.clear();
  auto host = Host();
  // jobResult is still the failure set in the loop, so the return value says nothing here and only
  // the absence of questions counts.
  RunDeployOneTask(kLibraryA, nullptr, host.Get(), 3, false);
  EXPECT_TRUE(state.CallsOf("GetTaskProgress").empty());
}

TEST_F(RunNow, ProgressWithoutOutputsStillAnswers) {
  TestSession session(kLibrary, u"");
  state.running = {kLibrary};
  EXPECT_EQ(GetLibraryTaskProgress(&session, kLibraryA, nullptr, nullptr), S_OK);
  state.running.clear();
  EXPECT_EQ(GetLibraryTaskProgress(&session, kLibraryA, nullptr, nullptr), S_FALSE);
  // A missing session is a bad argument, not a library at rest, so the answer differs from
  // S_FALSE.
  EXPECT_EQ(GetLibraryTaskProgress(nullptr, kLibraryA, nullptr, nullptr), E_INVALIDARG);
  // The unthreaded update is busy while the service reports its task.
  CUpdateLibraryOperation operation(kLibraryA, "", &session, 1, 3, false);
  state.running = {kLibrary};
  EXPECT_TRUE(operation.IsBusy());
  state.running = {u"\\\\SRV\\Other"};
  EXPECT_FALSE(operation.IsBusy());
}

TEST_F(RunNow, ARememberedConnectionFailureComesBackUntilAnOperationResetsIt) {
  // A session whose services computer cannot be reached while broken; each
  // question is a connection attempt.
  class Flaky final : public CLibrarySessionBase {
   public:
    HRESULT GetLibraryPath(std::u16string* path) override { return *path = kLibrary, S_OK; }
    HRESULT GetServicesComputer(std::u16string* computer) override {
      // Counts the connection attempts, which tells a remembered answer from a fresh one.
      ++attempts;
      // Once the question succeeds, the empty name means that the scheduler is made without naming
      // a computer.
      computer->clear();
      return broken ? HRESULT(RPC_E_DISCONNECTED) : S_OK;
    }
    int attempts = 0;
    bool broken = true;
  } session;
  EXPECT_EQ(GetLibraryTaskProgress(&session, kLibraryA, nullptr, nullptr), RPC_E_DISCONNECTED);
  EXPECT_EQ(GetLibraryTaskProgress(&session, kLibraryA, nullptr, nullptr), RPC_E_DISCONNECTED);
  // Two queries made one attempt: the second got the remembered failure without asking the
  // session.
  EXPECT_EQ(session.attempts, 1);
  // The failure came while asking for the computer's name, before any host was made.
  EXPECT_EQ(HostsMade(), 0);
  // The operations reset it and connect again: still broken, then mended.
  CUpdateLibraryOperation update(kLibraryA, "", &session, 1, 3, false);
  EXPECT_EQ(update.Run(), RPC_E_DISCONNECTED);
  // Run drops the remembered failure before it connects, so the count goes from 1 to 2 even though
  // the computer is still out of reach.
  EXPECT_EQ(session.attempts, 2);
  session.broken = false;
  CDeployCidOperation deploy(kLibraryA, std::nullopt, &session, 3);
  EXPECT_EQ(deploy.Run(), S_OK);
  EXPECT_EQ(session.attempts, 3);
  EXPECT_EQ(HostsMade(), 1);
  EXPECT_EQ(GetLibraryTaskProgress(&session, kLibraryA, nullptr, nullptr), S_FALSE);
  // Only failures are remembered. After a success the next query makes a host of its own, so the
  // count goes from 1 to 2.
  EXPECT_EQ(HostsMade(), 2);
  // A check resets it too.
  session.broken = true;
  CTestMailOperation mail(&session, "a@b", "c@d", "mail");
  EXPECT_EQ(mail.Run(), RPC_E_DISCONNECTED);
  session.broken = false;
  // The session works again, but the failure the mail check met is remembered and a plain query
  // repeats it. The next operation clears it and gets through.
  EXPECT_EQ(GetLibraryTaskProgress(&session, kLibraryA, nullptr, nullptr), RPC_E_DISCONNECTED);
  CTestMailOperation again(&session, "a@b", "c@d", "mail");
  EXPECT_EQ(again.Run(), S_OK);
}

TEST_F(RunNow, UpdateDialogCancelledKeepsTheFlagsAndOkSetsThem) {
  // The flags are static and outlive each dialog, so the test starts from known values and puts
  // the same ones back at its end.
  CUpdateLibraryDlg::SetFlags(true, false);
  {
    CUpdateLibraryDlg dialog;
    // Moves the flags into the controls. The dialog is never shown here: the test works on its
    // control values and calls the handlers directly.
    dialog.UpdateData(FALSE);
    EXPECT_EQ(dialog.Controls().Check(CUpdateLibraryDlg::kPackageListControl), 1u);
    EXPECT_EQ(dialog.Controls().Check(CUpdateLibraryDlg::kAllCidsControl), 0u);
    dialog.Controls().SetCheck(CUpdateLibraryDlg::kPackageListControl, 0);
    dialog.Controls().SetCheck(CUpdateLibraryDlg::kAllCidsControl, 1);
    // Both controls were changed, so flags that stay the same prove that cancelling does not read
    // the controls back.
    dialog.OnCancel();
  }
  EXPECT_TRUE(CUpdateLibraryDlg::PackageListFlag());
  EXPECT_FALSE(CUpdateLibraryDlg::AllCidsFlag());
  {
    CUpdateLibraryDlg dialog;
    dialog.UpdateData(FALSE);
    dialog.Controls().SetCheck(CUpdateLibraryDlg::kPackageListControl, 0);
    dialog.Controls().SetCheck(CUpdateLibraryDlg::kAllCidsControl, 1);
    dialog.OnOK();
  }
  EXPECT_FALSE(CUpdateLibraryDlg::PackageListFlag());
  EXPECT_TRUE(CUpdateLibraryDlg::AllCidsFlag());
  {
    // The next opening shows the values of the last OK.
    CUpdateLibraryDlg dialog;
    dialog.UpdateData(FALSE);
    EXPECT_EQ(dialog.Controls().Check(CUpdateLibraryDlg::kPackageListControl), 0u);
    EXPECT_EQ(dialog.Controls().Check(CUpdateLibraryDlg::kAllCidsControl), 1u);
    dialog.OnCancel();
  }
  CUpdateLibraryDlg::SetFlags(true, false);
  EXPECT_TRUE(state.Calls().empty());  // nothing ran
}

TEST_F(RunNow, UpdateDialogPicture) {
  CUpdateLibraryDlg::SetFlags(true, false);
  const std::string picture = std::string(SCHEDULER_SCREENSHOTS) + "/update-library.png";
  std::filesystem::create_directories(SCHEDULER_SCREENSHOTS);
  CUpdateLibraryDlg dialog;
  bool pictured = false;
  // Has to be queued before DoModal, which blocks until the dialog closes. The callback runs
  // inside the modal loop, takes the picture and presses Escape; without that key the test would
  // not end.
  UiPostDelayed(150, [&] {
    // Gives the dialog time to paint before its picture is taken.
    UiProcessEvents(30);
    pictured = UiSaveWindowPicture(dialog.GetSafeHwnd(), picture);
    UiTestKeyClick(dialog.GetSafeHwnd(), VK_ESCAPE);
  });
  EXPECT_EQ(dialog.DoModal(), IDCANCEL);
  EXPECT_TRUE(pictured);
  // A floor for the file size catches an empty or cut-off picture, not a wrong one.
  EXPECT_GT(std::filesystem::file_size(picture), 2000u);
  EXPECT_TRUE(CUpdateLibraryDlg::PackageListFlag());
}

// ---- The connection checks -------------------------------------------------------

using ConnCheck = FakeSchedulerTest;

// The setters in the order in which the checks call them. Settings that are switched off are still
// expected, as empty texts or 0, because the lists are compared whole.
std::vector<std::string> Settings(const std::string& address, const std::string& user, const std::string& password,
                                  int port, int option, const std::string& proxy, const std::string& proxyUser,
                                  const std::string& proxyPassword, int proxyPort, const std::string& extra,
                                  const std::string& testFile) {
  return {"SetAddress " + address,          "SetUserName " + user,
          "SetPassword " + password,        "SetPort " + std::to_string(port),
          "SetOption " + std::to_string(option), "SetProxyAddress " + proxy,
          "SetProxyUserName " + proxyUser,  "SetProxyPassword " + proxyPassword,
          "SetProxyPort " + std::to_string(proxyPort), "SetExtraText " + extra,
          "SetTestFile " + testFile};
}

std::vector<std::string> Checked(const GUID& check, std::vector<std::string> settings) {
  // The choice of the check goes ahead of the settings. The list is taken by value, so the
  // insertion leaves the caller's list alone.
  settings.insert(settings.begin(), "SetCheck " + GuidToString(check));
  return settings;
}

TEST_F(ConnCheck, ParentSettingsTable) {
  // Fills in the texts and the proxy port but sets no flag. Each case then turns on single flags,
  // and what is sent shows which flag lets which value through.
  auto base = [] {
    ParentConnection p;
    p.address = "http://parent";
    p.userName = "user";
    p.password = "pw";
    p.proxyAddress = "proxy";
    p.proxyPort = 8080;
    p.proxyUserName = "puser";
    p.proxyPassword = "ppw";
    p.configScriptAddress = "http://wpad/proxy.pac";
    return p;
  };
  struct Case {
    const char* name;
    ParentConnection settings;
    std::vector<std::string> sent;
  };
  std::vector<Case> cases;
  {
    ParentConnection p = base();
    p.useAccount = 2;  // on only when 1
    // Neither the user nor the password goes out, and without a proxy flag the proxy's address and
    // port stay behind too.
    cases.push_back({"account flag 2", p, Settings("http://parent", "", "", 80, 0, "", "", "", 0, "", "/index/db.inf")});
  }
  {
    ParentConnection p = base();
    p.useAccount = 1;
    p.useProxy = 1;
    p.proxyAccount = 1;
    // The proxy's user and password need the proxy account flag on top of the proxy flag; the next
    // case, without it, sends them empty.
    cases.push_back({"account, proxy and proxy account", p,
                     Settings("http://parent", "user", "pw", 80, 1, "proxy", "puser", "ppw", 8080, "",
                              "/index/db.inf")});
  }
  {
    ParentConnection p = base();
    p.useProxy = 1;
    p.configScript = 1;
    p.autoDetect = 1;
    // The proxy counts 1 and the script 2, so the option is 1 + 2 = 3. The detection flag adds no
    // further bit.
    cases.push_back({"proxy, script and detection give 3", p,
                     Settings("http://parent", "", "", 80, 3, "proxy", "", "", 8080, "http://wpad/proxy.pac",
                              "/index/db.inf")});
  }
  {
    ParentConnection p = base();
    // 5 counts as on here, whereas the account flag accepts nothing but 1.
    p.configScript = 5;
    cases.push_back({"script alone", p,
                     Settings("http://parent", "", "", 80, 2, "", "", "", 0, "http://wpad/proxy.pac", "/index/db.inf")});
  }
  for (const auto& c : cases) {
    setters.clear();
    state.calls.clear();
    TestSession session(kLibrary, u"");
    CCheckParentOperation operation(&session, c.settings);
    EXPECT_EQ(operation.Run(), S_OK) << c.name;
    EXPECT_EQ(setters, Checked(kCheckParentLogin, c.sent)) << c.name;
    EXPECT_EQ(state.Calls(), (std::vector<std::string>{"OpenClientSession ISSClientSession " + LibraryClient(),
                                                       "CreateStream", "AddJobFromStreams now"}))
        << c.name;
  }
}

std::string Here() { return Narrow(ThisComputerName()); }

TEST_F(ConnCheck, ShareSettingsTable) {
  // The first account's id travels as the option. The fallback id is split over two settings, the
  // low 16 bits in the port and the high 16 bits in the proxy port: 65541 = 1 * 65536 + 5 gives
  // port 5 and proxy port 1, while 3 gives port 3 and proxy port 0.
  const struct {
    const char* name;
    ShareCheck check;
    GUID selected;
    std::vector<std::string> sent;
  } cases[] = {
      {"fallback 65541 gives port 5 and proxy port 1",
       {7, 65541, "\\\\SRV\\Cids\\One", 1},
       kCheckCreateCidFolder,
       Settings("", "", "", 5, 7, "", "", "", 1, Here(), "\\\\SRV\\Cids\\One")},
      {"first account id 0, verify",
       {0, 3, "\\\\SRV\\Cids\\Two", 0},
       kCheckVerifyCidFolder,
       Settings("", "", "", 3, 0, "", "", "", 0, Here(), "\\\\SRV\\Cids\\Two")},
  };
  for (const auto& c : cases) {
    setters.clear();
    state.jobResult = CHECKCONN_S_WRITTEN;
    // The services computer, named, holds the account store.
    TestSession session(kLibrary, ThisComputerName());
    CCheckShareOperation operation(&session, c.check);
    // The check's own success code has to come back unchanged, not flattened to S_OK, since it
    // carries the outcome.
    EXPECT_EQ(operation.Run(), CHECKCONN_S_WRITTEN) << c.name;
    EXPECT_EQ(setters, Checked(c.selected, c.sent)) << c.name;
  }
}

TEST_F(ConnCheck, TestMailWithAnEmptySenderStillSendsServerAndRecipient) {
  TestSession session(kLibrary, u"");
  state.jobResult = S_FALSE;
  CTestMailOperation operation(&session, "", "admin@example.org", "mail.example.org");
  EXPECT_EQ(operation.Run(), S_FALSE);
  // The mail server takes the place of the address and the recipient that of the extra text. The
  // empty sender leaves no setter out.
  EXPECT_EQ(setters, Checked(kCheckTestMail, Settings("mail.example.org", "", "", 0, 0, "", "", "", 0,
                                                      "admin@example.org", "")));
}

TEST_F(ConnCheck, LibraryAccountSetUpAnswersTheService) {
  TestSession session(kLibrary, u"");
  state.setLibraryAccountResult = SS_E_ACCOUNT_NOT_VERIFIED;
  CSetLibraryAccountOperation operation(&session, 4, 1);
  ASSERT_TRUE(operation.StartThread());
  DWORD ended = 0;
  ASSERT_TRUE(operation.QueryThreadState(10000, FALSE, &ended));
  EXPECT_EQ(operation.Result(), SS_E_ACCOUNT_NOT_VERIFIED);
  // The account set-up is a direct call on an ISSClientSession3: no stream and no job are made for
  // it, and both arguments arrive as given.
  EXPECT_EQ(state.Calls(), (std::vector<std::string>{"OpenClientSession ISSClientSession3 " + LibraryClient(),
                                                     "SetLibraryAccount 4 1"}));
}

// ---- Publishing ------------------------------------------------------------------


std::vector<DWORD> JobIdsOf(IIndexSchedulesSet* set) {
  ComPtr<IU32Array> ids;
  // A set that has no id list yet counts as one with an empty list.
  if (FAILED(set->GetJobIds(IID_IU32Array, ids.PutVoid())) || !ids) return {};
  return ValuesOf(ids.Get());
}

ComPtr<IIndexSchedulesSet> SetOf(IDistribution* cid) {
  ComPtr<IIndexSchedulesSet> set;
  EXPECT_EQ(cid->GetSchedulesSet(IID_IIndexSchedulesSet, set.PutVoid()), S_OK);
  return set;
}

// What each job is: "U" UpdateDeployAll or "D<cid>" DeployOne, scheduled.
std::vector<std::string> Kinds(const std::vector<Job>& jobs) {
  std::vector<std::string> out;
  for (const Job& job : jobs) {
    auto* task = CarrierOf<CEngineTask>(job.task);
    // Data1 of the id is the number given to Library::Cid, so a job for lib.Cid(4, ...) reads
    // "D4".
    std::string kind = !task ? "?" : task->Kind() == EngineTaskKind::UpdateDeployAll ? "U" : "D" + std::to_string(task->Cid().Data1);
    // The added remarks break the comparison with the expected texts and say in the failure
    // message what was wrong with the job.
    if (task && Narrow(task->LibraryPathText()) != kLibraryA) kind += "(wrong library)";
    if (!job.schedule) kind += "(no schedule)";
    out.push_back(kind);
  }
  return out;
}

using JobPublishing = FakeSchedulerTest;

TEST_F(JobPublishing, LibrarySchedulesThenQualifyingCidsInOrder) {
  Library lib;
  auto librarySet = lib.LibrarySet(2);
  // CID 1 is automatic, CID 2 has no schedules set and the set of CID 3 is empty, so none of them
  // gets a job. CID 4 is not automatic and has two schedules, so it gets two.
  lib.Cid(1, 2, /*automatic*/ true);
  lib.Cid(2, -1);
  lib.Cid(3, 0);
  auto cid4 = lib.Cid(4, 2);
  CJobClient client(u"", kLibrary);
  const HRESULT hr = client.AddLibraryJobs(lib.index.Get(), kLibraryA, 1);
  // Either success code will do; the jobs checked below decide.
  EXPECT_TRUE(hr == S_OK || hr == S_FALSE) << std::hex << hr;
  EXPECT_EQ(Kinds(state.Jobs()), (std::vector<std::string>{"U", "U", "D4", "D4"}));
  // The ids given by the service are written back into the sets in the order of creation: 1 and 2
  // for the library, 3 and 4 for CID 4.
  EXPECT_EQ(JobIdsOf(librarySet.Get()), (std::vector<DWORD>{1, 2}));
  EXPECT_EQ(JobIdsOf(SetOf(cid4.Get()).Get()), (std::vector<DWORD>{3, 4}));
  // The update flag and the untouched defaults.
  auto* update = CarrierOf<CEngineTask>(state.Jobs()[0].task);
  EXPECT_EQ(update->UpdateFlag(), 1);
  auto* deploy = CarrierOf<CEngineTask>(state.Jobs()[2].task);
  EXPECT_EQ(deploy->Force(), 0u);
  EXPECT_EQ(deploy->Level(), kDefaultIntegrityLevel);
  // Publishing again replaces them: the first four are gone.
  state.calls.clear();
  EXPECT_TRUE(SUCCEEDED(client.AddLibraryJobs(lib.index.Get(), kLibraryA, 1)));
  EXPECT_EQ(state.CallsOf("RemoveJob").size(), 4u);
  EXPECT_EQ(state.Jobs().size(), 4u);
  // The numbering goes on instead of reusing 1 to 4, and the set's list is replaced, not extended.
  EXPECT_EQ(JobIdsOf(librarySet.Get()), (std::vector<DWORD>{5, 6}));
}

TEST_F(JobPublishing, ALibraryWithoutItsSetGetsItEmptyOnce) {
  Library lib;
  ComPtr<IIndexSchedulesSet> none;
  EXPECT_NE(lib.index->FindObject(&kLibrarySchedulesSetId, IID_IIndexSchedulesSet, none.PutVoid()), S_OK);
  CJobClient client(u"", kLibrary);
  // Round 0 makes the set and round 1 has to find it again, so the count is 1 both times.
  for (int round = 0; round < 2; ++round) {
    EXPECT_TRUE(SUCCEEDED(client.AddLibraryJobs(lib.index.Get(), kLibraryA, 0)));
    ComPtr<IIndexSchedulesSetEnum> sets;
    ASSERT_EQ(lib.index->EnumSchedulesSets(IID_IIndexSchedulesSetEnum, sets.PutVoid()), S_OK);
    int count = 0;
    for (ComPtr<IIndexSchedulesSet> set; sets->NextTyped(1, set.Put(), nullptr) == S_OK;) ++count;
    EXPECT_EQ(count, 1) << round;
  }
  ComPtr<IIndexSchedulesSet> made;
  ASSERT_EQ(lib.index->FindObject(&kLibrarySchedulesSetId, IID_IIndexSchedulesSet, made.PutVoid()), S_OK);
  ComPtr<IIndexScheduleEnum> schedules;
  ASSERT_EQ(made->EnumSchedules(IID_IIndexScheduleEnum, schedules.PutVoid()), S_OK);
  ComPtr<IIndexSchedule> first;
  EXPECT_NE(schedules->NextTyped(1, first.Put(), nullptr), S_OK);
  EXPECT_TRUE(state.Jobs().empty());
}

TEST_F(JobPublishing, ACidInTheWasteBinGetsNoJob) {
  Library lib;
  lib.LibrarySet(0);
  // Not automatic and with two schedules, this CID would otherwise qualify as CID 4 does above;
  // only the waste bin keeps it out.
  lib.Cid(1, 2, false, /*binned*/ true);
  CJobClient client(u"", kLibrary);
  EXPECT_TRUE(SUCCEEDED(client.AddLibraryJobs(lib.index.Get(), kLibraryA, 0)));
  EXPECT_TRUE(state.Jobs().empty());
}

TEST_F(JobPublishing, AScheduleThatIsNoScheduleGetsNoJob) {
  // In the middle of a set: the others get theirs, and the CIDs go on.
  {
    Library lib;
    // Position 1 of 0 to 2 is broken. The two good schedules get jobs 1 and 2, and the list holds
    // just these, with no gap for the broken one.
    auto librarySet = lib.LibrarySet(3, {1});
    auto cid = lib.Cid(1, 1);
    CJobClient client(u"", kLibrary);
    EXPECT_TRUE(SUCCEEDED(client.AddLibraryJobs(lib.index.Get(), kLibraryA, 0)));
    EXPECT_EQ(Kinds(state.Jobs()), (std::vector<std::string>{"U", "U", "D1"}));
    EXPECT_EQ(JobIdsOf(librarySet.Get()), (std::vector<DWORD>{1, 2}));
    // Takes this block's jobs out of the fake, which the next block goes on using.
    client.RemoveAllJobs();
  }
  // As a CID set's last schedule: the failure ends the CID loop, and that
  // set keeps the list it had.
  {
    Library lib;
    lib.LibrarySet(0);
    // Position 1 is the last of two, so position 0 gets its job before the failure comes.
    auto first = lib.Cid(2, 2, false, false, {1});
    auto later = lib.Cid(3, 1);
    auto ids = ComPtr<IU32Array>();
    ASSERT_EQ(SetOf(first.Get())->GetJobIds(IID_IU32Array, ids.PutVoid()), S_OK);
    // A marker that no job of this test has as its id: finding it afterwards proves that the list
    // was not rewritten.
    ids->Add(DWORD(77), nullptr);
    ASSERT_EQ(SetOf(first.Get())->SetJobIds(ids.Get()), S_OK);
    const size_t before = state.Jobs().size();
    CJobClient client(u"", kLibrary);
    // The error from creating the unregistered class reaches the caller here, while the broken
    // schedule inside the library's set did not turn that publication into a failure.
    EXPECT_EQ(client.AddLibraryJobs(lib.index.Get(), kLibraryA, 0), REGDB_E_CLASSNOTREG);
    const auto jobs = state.Jobs();
    // Only jobs added since `before` are compared. "D2" without "D3" shows that the good schedule
    // was published and that the later CID was not reached.
    EXPECT_EQ(Kinds(std::vector<Job>(jobs.begin() + long(before), jobs.end())), std::vector<std::string>{"D2"});
    EXPECT_EQ(JobIdsOf(SetOf(first.Get()).Get()), std::vector<DWORD>{77});
    EXPECT_TRUE(JobIdsOf(SetOf(later.Get()).Get()).empty());
  }
}

TEST_F(JobPublishing, ACommitLeavesTheJobsOfOtherLibraries_Departure) {
  Library a, b;
  a.LibrarySet(1);
  b.LibrarySet(2);
  CJobClient clientA(u"", kLibrary), clientB(u"", u"\\\\SRV\\Other");
  ASSERT_TRUE(SUCCEEDED(clientA.AddLibraryJobs(a.index.Get(), kLibraryA, 0)));
  ASSERT_TRUE(SUCCEEDED(clientB.AddLibraryJobs(b.index.Get(), "\\\\SRV\\Other", 0)));
  // The second publication for A first removes A's earlier job. B's two jobs were added in between
  // and would vanish too if the removal did not go by client id.
  ASSERT_TRUE(SUCCEEDED(clientA.AddLibraryJobs(a.index.Get(), kLibraryA, 0)));
  int ofA = 0, ofB = 0;
  for (const Job& job : state.Jobs()) {
    if (IsEqualGUID(job.client, MakeLibraryClientId(kLibrary))) ++ofA;
    if (IsEqualGUID(job.client, MakeLibraryClientId(u"\\\\SRV\\Other"))) ++ofB;
  }
  EXPECT_EQ(ofA, 1);
  EXPECT_EQ(ofB, 2);
}

TEST(JobPublishingSets, FindOrCreateFindsTheSameSetTheSecondTime) {
  Library lib;
  ComPtr<IIndexSchedulesSet> first, second;
  ASSERT_EQ(FindOrCreateSchedulesSet(lib.index.Get(), kLibrarySchedulesSetId, IID_IIndexSchedulesSet, first.PutVoid()),
            S_OK);
  ASSERT_EQ(FindOrCreateSchedulesSet(lib.index.Get(), kLibrarySchedulesSetId, IID_IIndexSchedulesSet, second.PutVoid()),
            S_OK);
  DWORD a = 0, b = 0;
  first->GetId(&a);
  second->GetId(&b);
  // The index's own ids are compared: equal ones mean that the second call found the set and made
  // no other.
  EXPECT_EQ(a, b);
  const GUID* id = nullptr;
  ASSERT_EQ(second->GetMCIDID(&id), S_OK);
  // The new set is given the id it was looked up by, which is what lets the next search find it.
  EXPECT_TRUE(IsEqualGUID(*id, kLibrarySchedulesSetId));
  EXPECT_EQ(FindOrCreateSchedulesSet(nullptr, kLibrarySchedulesSetId, IID_IIndexSchedulesSet, first.PutVoid()),
            E_INVALIDARG);
}

}  // namespace
