// The engine task object's operations against a synchronisation object
// that logs its calls: the order of the steps, what each operation hands
// on, the final records and what is reported.
#include <gtest/gtest.h>

#include <deque>
#include <map>
#include <string>
#include <vector>

#include "engine/cid/cidwalk.h"
#include "engine/progress/progress.h"
#include "engine/sync/syncmciddb.h"
#include "engine/tasks/lumettasks.h"
#include "engine/tasks/taskframe.h"
#include "engine/testsupport/libraryfixture.h"
#include "engine/testsupport/percenttask.h"
#include "platform/root/testing/fresh_root.h"

namespace {

using enginetest::StringObject;

constexpr HRESULT kOpenFailed = MakeHr(0x80040701u);
constexpr HRESULT kSaveFailed = MakeHr(0x80040705u);

// ---- The logging synchronisation object ------------------------------------------

struct SyncScript {
  std::vector<std::string> log;
  // What the calls of a name answer in turn; S_OK once used up.
  std::map<std::string, std::deque<HRESULT>> results;
  HRESULT creation = S_OK;
  // Records a call pushes, by name.
  std::map<std::string, std::vector<ErrorRecord>> pushes;
  ISSTaskEx* currentTaskSeen = nullptr;
  bool currentTaskChecked = false;
  // Set when the object is released: how many reports had gone by then.
  bool released = false;
  size_t reportsAtRelease = 0;
};
SyncScript* g_script = nullptr;

struct Report;
std::vector<Report>* g_reports = nullptr;

class CLoggingSync final : public ISyncMCIDDB2, public CObjectBase {
 public:
  ~CLoggingSync() override;
  OBJECT_BASE_UNKNOWN
  void* FindInterface(REFIID riid) override { return FindInterfaceOf<ISyncMCIDDB2, ISyncMCIDDB>(this, riid); }

  HRESULT Open(IUnknown*, IUnknown*, IUnknown* parentOverride, BOOL withParent) override {
    return Call("Open", std::string(parentOverride ? "override" : "none") + "," + (withParent ? "parent" : "alone"));
  }
  HRESULT Reload() override { return Call("Reload"); }
  HRESULT Commit() override { return Call("Commit"); }
  HRESULT Rollback() override { return Call("Rollback"); }
  HRESULT UpdateFromParent(BOOL merge, DWORD value) override {
    return Call("UpdateFromParent", std::to_string(merge) + "," + std::to_string(value));
  }
  HRESULT CheckLibraryFiles(WORD level) override { return Call("CheckLibraryFiles", std::to_string(level)); }
  HRESULT DownloadPackages(WORD level) override { return Call("DownloadPackages", std::to_string(level)); }
  HRESULT DownloadPackage(const GUID* package) override {
    return Call("DownloadPackage", package ? GuidToString(*package) : "null");
  }
  HRESULT UpdateAllCIDs() override { return Call("UpdateAllCIDs"); }
  HRESULT UpdateCIDs(const GUID* cid, BOOL force, WORD level) override {
    return Call("UpdateCIDs", (cid ? GuidToString(*cid) : "null") + "," + std::to_string(force) + "," +
                                  std::to_string(level));
  }
  HRESULT Reserved() override { return E_NOTIMPL; }
  HRESULT ImportPDL(IUnknown*) override { return Call("ImportPDL"); }
  HRESULT SetLastUpdateStatus(IUnknown* time, HRESULT result) override {
    char text[16];
    std::snprintf(text, sizeof text, "%08x", unsigned(result));
    return Call("SetLastUpdateStatus", std::string(time ? "time" : "null") + "," + text);
  }
  HRESULT SendNotifications() override { return Call("SendNotifications"); }
  HRESULT ConnectCID(IDistribution*) override { return Call("ConnectCID"); }
  HRESULT DisconnectCID() override { return Call("DisconnectCID"); }

 private:
  HRESULT Call(const std::string& name, const std::string& arguments = "") {
    g_script->log.push_back(arguments.empty() ? name : name + "(" + arguments + ")");
    if (!g_script->currentTaskChecked) {
      g_script->currentTaskSeen = GetCurrentTask();
      g_script->currentTaskChecked = true;
    }
    for (const ErrorRecord& r : g_script->pushes[name])
      EngineErrorStack().Push(r.hr, r.messageId, r.type, r.inserts.empty() ? nullptr : r.inserts[0].c_str());
    auto& queue = g_script->results[name];
    if (queue.empty()) return S_OK;
    const HRESULT hr = queue.front();
    queue.pop_front();
    return hr;
  }
};

HRESULT CreateLoggingSync(REFIID riid, void** out) {
  *out = nullptr;
  if (FAILED(g_script->creation)) return g_script->creation;
  auto* sync = new CLoggingSync;
  const HRESULT hr = sync->QueryInterface(riid, out);
  sync->Release();
  return hr;
}

// ---- The recording reporter and task -------------------------------------------

struct Report {
  std::vector<ErrorRecord> records;
  std::string application;
  WORD category = 0;
};

CLoggingSync::~CLoggingSync() {
  if (!g_script) return;
  g_script->released = true;
  g_script->reportsAtRelease = g_reports ? g_reports->size() : 0;
}

HRESULT RecordReport(CErrorStack* stack, const MessageModuleLocator*, const char* application, WORD category) {
  Report report;
  for (ULONG i = 0; i < stack->GetCount(); ++i) report.records.push_back(stack->GetAt(i));
  report.application = application ? application : "";
  report.category = category;
  g_reports->push_back(report);
  return S_OK;
}

// The task of these runs answers E_NOTIMPL to all but its progress.
using enginetest::CPercentTask;

class EngineTask : public FreshRootTest {
 protected:
  void SetUp() override {
    FreshRootTest::SetUp();
    g_script = &script_;
    g_reports = &reports_;
    CLumetTasks::SetSyncCreatorForTesting(&CreateLoggingSync);
    CLumetTasks::SetReporterForTesting(&RecordReport);
    tasks_ = ComPtr<CLumetTasks>::Adopt(new CLumetTasks);
    task_ = ComPtr<CPercentTask>::Adopt(new CPercentTask(E_NOTIMPL));
    library_ = StringObject("C:\\Libraries\\Lib");
  }
  void TearDown() override {
    tasks_.Reset();
    CLumetTasks::SetSyncCreatorForTesting(nullptr);
    CLumetTasks::SetReporterForTesting(nullptr);
    g_script = nullptr;
    g_reports = nullptr;
    FreshRootTest::TearDown();
  }

  void Answer(const std::string& name, std::deque<HRESULT> results) { script_.results[name] = std::move(results); }
  void Pushes(const std::string& name, HRESULT hr, DWORD type, DWORD id) {
    ErrorRecord r;
    r.hr = hr;
    r.type = type;
    r.messageId = id;
    script_.pushes[name].push_back(r);
  }
  HRESULT Update(LONG flag = 1, WORD level = 3) {
    return tasks_->UpdateTask(nullptr, library_.Get(), nullptr, flag, level, task_.Get());
  }
  // The last record of the only report.
  const ErrorRecord& Final() {
    EXPECT_EQ(reports_.size(), 1u);
    static ErrorRecord none;
    return reports_.empty() || reports_[0].records.empty() ? none : reports_[0].records.back();
  }

  SyncScript script_;
  std::vector<Report> reports_;
  ComPtr<CLumetTasks> tasks_;
  ComPtr<CPercentTask> task_;
  ComPtr<IUnknown> library_;
};

const std::vector<std::string> kUpdateSteps = {
    "Open(none,parent)",  "UpdateFromParent(1,1)", "Commit",
    "Reload",             "CheckLibraryFiles(3)",  "DownloadPackages(3)",
    "Commit",             "Open(none,parent)",     "UpdateFromParent(1,0)",
    "SendNotifications",  "SetLastUpdateStatus(time,00000000)", "Commit"};

// ---- The final-record tables ---------------------------------------------------

TEST(EngineTaskFinalRecord, TablesOverResultAndRecords) {
  struct Row {
    HRESULT result;
    std::vector<DWORD> types;  // the records already on the thread
    FinalRecord update;
    FinalRecord deploy;
  };
  const HRESULT failure = MakeHr(0x80004005u);
  const std::vector<Row> rows = {
      {failure, {}, {1, EV_UPDATE_FAILED}, {1, EV_DEPLOY_FAILED}},
      {failure, {4}, {1, EV_UPDATE_FAILED}, {1, EV_DEPLOY_FAILED}},
      {failure, {2}, {1, EV_UPDATE_FAILED}, {1, EV_DEPLOY_FAILED}},
      {S_OK, {}, {4, EV_UPDATE_NO_CHANGE}, {4, EV_DEPLOY_NO_CHANGE}},
      {S_OK, {4}, {4, EV_UPDATE_SUCCEEDED}, {4, EV_DEPLOY_SUCCEEDED}},
      {S_OK, {6, 6}, {4, EV_UPDATE_SUCCEEDED}, {4, EV_DEPLOY_SUCCEEDED}},
      {S_OK, {4, 6, 5}, {4, EV_UPDATE_SUCCEEDED}, {4, EV_DEPLOY_SUCCEEDED}},
      {S_OK, {4, 2}, {2, EV_UPDATE_EXCEPTIONS}, {2, EV_DEPLOY_EXCEPTIONS}},
      {S_OK, {1}, {2, EV_UPDATE_EXCEPTIONS}, {2, EV_DEPLOY_EXCEPTIONS}},
      {S_FALSE, {}, {4, EV_UPDATE_NO_CHANGE}, {4, EV_DEPLOY_NO_CHANGE}},
      {S_FALSE, {6}, {4, EV_UPDATE_SUCCEEDED}, {4, EV_DEPLOY_SUCCEEDED}},
      {S_FALSE, {2}, {2, EV_UPDATE_EXCEPTIONS}, {2, EV_DEPLOY_EXCEPTIONS}},
  };
  CErrorStack stack;
  for (const Row& row : rows) {
    CThreadErrorContext context(stack);
    for (DWORD type : row.types) stack.Push(S_OK, 0xc0000d3a, type);
    const FinalRecord update = ChooseFinalRecord(TaskKind::Update, row.result, stack);
    const FinalRecord deploy = ChooseFinalRecord(TaskKind::Deploy, row.result, stack);
    SCOPED_TRACE(::testing::Message() << std::hex << row.result << " with " << row.types.size() << " records");
    EXPECT_EQ(update.type, row.update.type);
    EXPECT_EQ(update.messageId, row.update.messageId);
    EXPECT_EQ(deploy.type, row.deploy.type);
    EXPECT_EQ(deploy.messageId, row.deploy.messageId);
  }
}

TEST(EngineTaskFrame, ContextGivesRecordsAndFreesThem) {
  CErrorStack stack;
  stack.Push(S_OK, 0xc0000d3a, 4);
  EXPECT_EQ(stack.GetCount(), 0u);  // not attached: nothing kept
  {
    CThreadErrorContext context(stack);
    EXPECT_TRUE(stack.IsAttached());
    stack.Push(S_OK, 0xc0000d3a, 4);
    EXPECT_EQ(stack.GetCount(), 1u);
  }
  EXPECT_FALSE(stack.IsAttached());
  CThreadErrorContext again(stack);
  EXPECT_EQ(stack.GetCount(), 0u);
}

// ---- The deploy operations -----------------------------------------------------

TEST_F(EngineTask, LibraryWithoutCidsNeitherCommitsNorReports) {
  Answer("UpdateAllCIDs", {SYNC_S_NO_CIDS});
  EXPECT_EQ(tasks_->UpdateDeploy(nullptr, library_.Get(), task_.Get()), S_OK);
  EXPECT_EQ(script_.log, (std::vector<std::string>{"Open(none,alone)", "UpdateAllCIDs"}));
  EXPECT_TRUE(script_.released);
  EXPECT_TRUE(reports_.empty());
  EXPECT_EQ(GetCurrentTask(), nullptr);
}

TEST_F(EngineTask, DeployAllCommitsOnlyAfterSOk) {
  struct Row {
    HRESULT walk;
    bool commits;
    DWORD id;
  };
  for (const Row& row : {Row{S_OK, true, EV_DEPLOY_NO_CHANGE}, Row{S_FALSE, false, EV_DEPLOY_NO_CHANGE},
                         Row{MakeHr(0x80004005u), false, EV_DEPLOY_FAILED}}) {
    script_ = SyncScript();
    reports_.clear();
    Answer("UpdateAllCIDs", {row.walk});
    EXPECT_EQ(tasks_->UpdateDeploy(nullptr, library_.Get(), task_.Get()), S_OK);
    std::vector<std::string> steps = {"Open(none,alone)", "UpdateAllCIDs"};
    if (row.commits) steps.push_back("Commit");
    EXPECT_EQ(script_.log, steps);
    EXPECT_TRUE(script_.released);
    EXPECT_EQ(script_.reportsAtRelease, 1u);  // released after the report
    EXPECT_EQ(Final().messageId, row.id);
    EXPECT_EQ(Final().hr, row.walk);
    ASSERT_EQ(Final().inserts.size(), 1u);
    EXPECT_EQ(Final().inserts[0], "C:\\Libraries\\Lib");
    EXPECT_EQ(reports_[0].application, "Vesk Library");
    EXPECT_EQ(reports_[0].category, 2);
  }
}

TEST_F(EngineTask, DeployOneCommitsAfterSFalse) {
  const GUID cid = MakeGuid("{A0000001-0000-4000-8000-000000000001}");
  Answer("UpdateCIDs", {S_FALSE});
  EXPECT_EQ(tasks_->UpdateDeployOne(nullptr, library_.Get(), &cid, TRUE, 2, task_.Get()), S_OK);
  EXPECT_EQ(script_.log, (std::vector<std::string>{"Open(none,alone)",
                                                   "UpdateCIDs({A0000001-0000-4000-8000-000000000001},1,2)",
                                                   "Commit"}));
  EXPECT_EQ(Final().messageId, EV_DEPLOY_NO_CHANGE);
  EXPECT_EQ(Final().hr, S_OK);
}

// A failed deploy is reported without a Commit and without dropping what
// it changed: the object's release after the report saves what is still
// open, as it does for every task.
TEST_F(EngineTask, DeployThatFailsLeavesItsChangesToTheReleaseAfterItsReport) {
  const GUID cid = MakeGuid("{A0000001-0000-4000-8000-000000000001}");
  const HRESULT failed = MakeHr(0x80040a01u);
  Answer("UpdateCIDs", {failed});
  EXPECT_EQ(tasks_->UpdateDeployOne(nullptr, library_.Get(), &cid, FALSE, 3, task_.Get()), S_OK);
  EXPECT_EQ(script_.log, (std::vector<std::string>{"Open(none,alone)",
                                                   "UpdateCIDs({A0000001-0000-4000-8000-000000000001},0,3)"}));
  EXPECT_TRUE(script_.released);
  EXPECT_EQ(script_.reportsAtRelease, 1u);
  ASSERT_EQ(reports_.size(), 1u);
  ASSERT_EQ(reports_[0].records.size(), 1u);
  EXPECT_EQ(Final().messageId, EV_DEPLOY_FAILED);
  EXPECT_EQ(Final().type, 1u);
  EXPECT_EQ(Final().hr, failed);
}

TEST_F(EngineTask, DeployWhoseCidsWereUpToDateSucceeds) {
  Pushes("UpdateAllCIDs", S_OK, 4, EV_CID_UP_TO_DATE);
  EXPECT_EQ(tasks_->UpdateDeploy(nullptr, library_.Get(), task_.Get()), S_OK);
  EXPECT_EQ(Final().messageId, EV_DEPLOY_SUCCEEDED);
  EXPECT_EQ(Final().type, 4u);
}

TEST_F(EngineTask, SyncObjectThatCannotBeMadeIsReported) {
  script_.creation = E_OUTOFMEMORY;
  EXPECT_EQ(tasks_->UpdateDeploy(nullptr, library_.Get(), task_.Get()), S_OK);
  EXPECT_EQ(Final().messageId, EV_DEPLOY_FAILED);
  EXPECT_EQ(Final().hr, E_OUTOFMEMORY);
  reports_.clear();
  EXPECT_EQ(Update(), S_OK);
  EXPECT_TRUE(script_.log.empty());  // neither a stamp nor a Commit
  EXPECT_EQ(Final().messageId, EV_UPDATE_FAILED);
  EXPECT_EQ(Final().hr, E_OUTOFMEMORY);
  EXPECT_EQ(tasks_->ImportPDL(nullptr, library_.Get(), StringObject("x.pdl").Get()), E_OUTOFMEMORY);
  const GUID package = MakeGuid("{E0000003-0000-4000-8000-000000000003}");
  EXPECT_EQ(tasks_->GetFilesForPackage(nullptr, library_.Get(), nullptr, &package), E_OUTOFMEMORY);
}

// ---- The update ------------------------------------------------------------------

TEST_F(EngineTask, UpdateStepOrderIsTheSameForBothFlags) {
  for (LONG flag : {0, 1}) {
    script_ = SyncScript();
    reports_.clear();
    EXPECT_EQ(Update(flag), S_OK);
    EXPECT_EQ(script_.log, kUpdateSteps) << "flag " << flag;
    EXPECT_EQ(script_.currentTaskSeen, task_.Get());
    EXPECT_EQ(GetCurrentTask(), nullptr);
    EXPECT_EQ(Final().messageId, EV_UPDATE_NO_CHANGE);
    EXPECT_EQ(reports_[0].category, 1);
  }
}

TEST_F(EngineTask, UpdateWithRecordsSucceedsOrHasExceptions) {
  Pushes("DownloadPackages", S_OK, 6, 0xc0000ff1);
  EXPECT_EQ(Update(), S_OK);
  EXPECT_EQ(Final().messageId, EV_UPDATE_SUCCEEDED);
  reports_.clear();
  script_ = SyncScript();
  Pushes("CheckLibraryFiles", S_OK, 2, 0x80000d37);
  EXPECT_EQ(Update(), S_OK);
  EXPECT_EQ(Final().messageId, EV_UPDATE_EXCEPTIONS);
  EXPECT_EQ(Final().type, 2u);
}

// A task that offers ITaskOutcome hears how each reporting task ended:
// the final record's type and the errors and warnings before it.
class COutcomeTask final : public ISSTaskEx, public ITaskOutcome, public CObjectBase {
 public:
  OBJECT_BASE_UNKNOWN
  void* FindInterface(REFIID riid) override { return FindInterfaceOf<ISSTaskEx, ITaskOutcome>(this, riid); }
  HRESULT Reserved(LONG) override { return E_NOTIMPL; }
  HRESULT GetRunOption(SHORT*) override { return S_OK; }
  HRESULT GetStopRequest(LONG*) override { return S_OK; }
  HRESULT SetProgress(BSTR, float) override { return S_OK; }
  HRESULT SetTaskOption(LONG) override { return S_OK; }
  HRESULT TaskEnded(WORD type, BSTR, LONG errors, LONG warnings) override {
    heard.push_back(std::to_string(type) + " " + std::to_string(errors) + " " + std::to_string(warnings));
    return S_OK;
  }
  std::vector<std::string> heard;
};

TEST_F(EngineTask, ATaskThatAsksHearsTheOutcome) {
  const struct {
    const char* what;
    std::vector<std::pair<DWORD, HRESULT>> pushes;  // type, HRESULT, pushed by DownloadPackages
    HRESULT download;
    const char* heard;
  } cases[] = {
      {"no record", {}, S_OK, "4 0 0"},
      {"information", {{4, S_OK}, {6, S_OK}}, S_OK, "4 0 0"},
      {"a warning", {{2, E_FAIL}, {4, S_OK}}, S_OK, "2 0 1"},
      {"an error and a warning", {{1, E_FAIL}, {2, E_FAIL}, {1, S_FALSE}}, S_OK, "2 2 1"},
      {"a failed step", {}, kOpenFailed, "1 0 0"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    script_ = SyncScript();
    for (const auto& [type, hr] : c.pushes) Pushes("DownloadPackages", hr, type, 0x80000d3d);
    Answer("DownloadPackages", {c.download});
    auto task = ComPtr<COutcomeTask>::Adopt(new COutcomeTask);
    EXPECT_EQ(tasks_->UpdateTask(nullptr, library_.Get(), nullptr, 1, 3, task.Get()), S_OK);
    EXPECT_EQ(task->heard, std::vector<std::string>{c.heard});
  }
  // A library without CIDs makes no deploy report, and tells nothing.
  script_ = SyncScript();
  Answer("UpdateAllCIDs", {SYNC_S_NO_CIDS});
  auto task = ComPtr<COutcomeTask>::Adopt(new COutcomeTask);
  EXPECT_EQ(tasks_->UpdateDeploy(nullptr, library_.Get(), task.Get()), S_OK);
  EXPECT_TRUE(task->heard.empty());
}

TEST_F(EngineTask, FailedOpenStillRunsTheClosingSteps) {
  Answer("Open", {kOpenFailed});
  EXPECT_EQ(Update(), S_OK);
  EXPECT_EQ(script_.log,
            (std::vector<std::string>{"Open(none,parent)", "SetLastUpdateStatus(time,80040701)", "Commit"}));
  EXPECT_EQ(Final().messageId, EV_UPDATE_FAILED);
  EXPECT_EQ(Final().type, 1u);
  EXPECT_EQ(Final().hr, kOpenFailed);
}

TEST_F(EngineTask, FailingStepEndsTheSequence) {
  Answer("CheckLibraryFiles", {kSaveFailed});
  EXPECT_EQ(Update(), S_OK);
  EXPECT_EQ(script_.log, (std::vector<std::string>{"Open(none,parent)", "UpdateFromParent(1,1)", "Commit", "Reload",
                                                   "CheckLibraryFiles(3)", "SetLastUpdateStatus(time,80040705)",
                                                   "Commit"}));
  EXPECT_EQ(Final().hr, kSaveFailed);
}

TEST_F(EngineTask, FailingStampOrFinalCommitFailsTheUpdate) {
  Answer("SetLastUpdateStatus", {kSaveFailed});
  EXPECT_EQ(Update(), S_OK);
  EXPECT_EQ(Final().messageId, EV_UPDATE_FAILED);
  EXPECT_EQ(Final().hr, kSaveFailed);
  EXPECT_EQ(script_.log.back(), "Commit");

  script_ = SyncScript();
  reports_.clear();
  // The third Commit is the closing one.
  Answer("Commit", {S_OK, S_OK, kSaveFailed});
  EXPECT_EQ(Update(), S_OK);
  EXPECT_EQ(Final().messageId, EV_UPDATE_FAILED);
  EXPECT_EQ(Final().hr, kSaveFailed);
}

TEST_F(EngineTask, ClosingStepsNeverReplaceAFailure) {
  Answer("UpdateFromParent", {kOpenFailed});
  Answer("SetLastUpdateStatus", {kSaveFailed});
  Answer("Commit", {kSaveFailed});
  EXPECT_EQ(Update(), S_OK);
  EXPECT_EQ(Final().hr, kOpenFailed);
}

TEST_F(EngineTask, SendNotificationsResultIsNotLookedAt) {
  Answer("SendNotifications", {kSaveFailed});
  Answer("UpdateFromParent", {S_OK, S_FALSE});
  EXPECT_EQ(Update(), S_OK);
  EXPECT_EQ(script_.log, [] {
    auto steps = kUpdateSteps;
    steps[10] = "SetLastUpdateStatus(time,00000001)";
    return steps;
  }());
  EXPECT_EQ(Final().messageId, EV_UPDATE_NO_CHANGE);
}

TEST_F(EngineTask, IntegrityLevelIsHandedOn) {
  for (WORD level : {0, 1, 2, 3}) {
    script_ = SyncScript();
    reports_.clear();
    Update(1, level);
    EXPECT_EQ(script_.log[4], "CheckLibraryFiles(" + std::to_string(level) + ")");
    EXPECT_EQ(script_.log[5], "DownloadPackages(" + std::to_string(level) + ")");
  }
}

TEST_F(EngineTask, UpdateProgressEndsAtTheTask) {
  EXPECT_EQ(Update(), S_OK);
  ASSERT_FALSE(task_->percents.empty());
  for (size_t i = 1; i < task_->percents.size(); ++i) EXPECT_GE(task_->percents[i], task_->percents[i - 1]);
}

// ---- The operations without a report --------------------------------------------

TEST_F(EngineTask, GetFilesForPackageHandsOneAndReportsNothing) {
  const GUID package = MakeGuid("{E0000003-0000-4000-8000-000000000003}");
  Answer("DownloadPackages", {S_FALSE});
  // The stamp replaces the success of the last download.
  EXPECT_EQ(tasks_->GetFilesForPackage(nullptr, library_.Get(), nullptr, &package), S_OK);
  EXPECT_EQ(script_.log,
            (std::vector<std::string>{"Open(none,parent)", "DownloadPackage({E0000003-0000-4000-8000-000000000003})",
                                      "Commit", "Open(none,parent)", "UpdateFromParent(1,1)", "Commit", "Reload",
                                      "DownloadPackages(1)", "SetLastUpdateStatus(time,00000001)", "Commit"}));
  EXPECT_EQ(script_.currentTaskSeen, nullptr);
  EXPECT_TRUE(reports_.empty());
}

TEST_F(EngineTask, GetFilesForPackageReturnsItsFailure) {
  const GUID package = MakeGuid("{E0000003-0000-4000-8000-000000000003}");
  Answer("DownloadPackage", {kSaveFailed});
  EXPECT_EQ(tasks_->GetFilesForPackage(nullptr, library_.Get(), nullptr, &package), kSaveFailed);
  EXPECT_EQ(script_.log, (std::vector<std::string>{"Open(none,parent)",
                                                   "DownloadPackage({E0000003-0000-4000-8000-000000000003})",
                                                   "SetLastUpdateStatus(time,80040705)", "Commit"}));
  EXPECT_TRUE(reports_.empty());
}

TEST_F(EngineTask, ImportPdlReturnsTheFirstFailureOrTheCommit) {
  EXPECT_EQ(tasks_->ImportPDL(nullptr, library_.Get(), StringObject("p.pdl").Get()), S_OK);
  EXPECT_EQ(script_.log, (std::vector<std::string>{"Open(none,alone)", "ImportPDL", "Commit"}));
  script_ = SyncScript();
  Answer("ImportPDL", {kSaveFailed});
  EXPECT_EQ(tasks_->ImportPDL(nullptr, library_.Get(), StringObject("p.pdl").Get()), kSaveFailed);
  EXPECT_EQ(script_.log, (std::vector<std::string>{"Open(none,alone)", "ImportPDL"}));
  script_ = SyncScript();
  Answer("Commit", {kSaveFailed});
  EXPECT_EQ(tasks_->ImportPDL(nullptr, library_.Get(), StringObject("p.pdl").Get()), kSaveFailed);
  EXPECT_TRUE(reports_.empty());
}

// ---- The object ------------------------------------------------------------------

TEST_F(EngineTask, AnswersItsInterfaceAndOwnsTheProgressEntry) {
  ComPtr<ILumetTasks> tasks;
  EXPECT_EQ(tasks_->QueryInterface(IID_ILumetTasks, tasks.PutVoid()), S_OK);
  ComPtr<IUnknown> unknown;
  EXPECT_EQ(tasks_->QueryInterface(IID_IUnknown, unknown.PutVoid()), S_OK);
  EXPECT_EQ(static_cast<void*>(unknown.Get()), static_cast<void*>(tasks.Get()));
  ComPtr<IUnknown> other;
  EXPECT_EQ(tasks_->QueryInterface(IID_IClassFactory, other.PutVoid()), E_NOINTERFACE);
  EXPECT_NE(GetTaskProgress(), nullptr);
  tasks.Reset();
  unknown.Reset();
  tasks_.Reset();
  EXPECT_EQ(GetTaskProgress(), nullptr);
}

}  // namespace
