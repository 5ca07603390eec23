// The engine task object's five operations: each a fixed sequence of steps
// on one synchronisation object created for the call; the three reporting
// operations end with one final record and the report of every record of
// the call.
#include <ctime>
#include <string>

#include "engine/cid/cidwalk.h"
#include "engine/parent/dialup.h"
#include "engine/progress/progress.h"
#include "engine/report/report.h"
#include "engine/sync/syncmciddb.h"
#include "engine/tasks/ansibstr.h"
#include "engine/tasks/lumettasks.h"
#include "engine/tasks/taskframe.h"
#include "libfiles/localvfs.h"
#include "storage/com/classreg.h"
#include "storage/util/datetime.h"

namespace {

// The level of the process progress entry the update works on.
constexpr BYTE kTaskLevel = 2;

CLumetTasks::SyncCreator g_syncCreator = nullptr;
CLumetTasks::TaskReporter g_reporter = nullptr;
HINSTANCE g_moduleInstance = nullptr;

HRESULT CreateSync(ComPtr<ISyncMCIDDB2>* sync) {
  if (g_syncCreator) return g_syncCreator(IID_ISyncMCIDDB2, sync->PutVoid());
  return CreateRegisteredInstance(CLSID_CSyncMCIDDB, IID_ISyncMCIDDB2, sync->PutVoid());
}

// The progress entry's steps; nothing without a process entry.
void SetStep(DWORD step) {
  if (IWProgressEntry* entry = GetTaskProgress()) entry->SetStep(step, kTaskLevel);
}
void SetPosition(DWORD position) {
  if (IWProgressEntry* entry = GetTaskProgress()) entry->SetPosition(position, kTaskLevel);
}
void SetTotal(DWORD total) {
  if (IWProgressEntry* entry = GetTaskProgress()) entry->SetTotal(total, kTaskLevel);
}
void SetText(DWORD code) {
  if (GetTaskProgress()) SetProgressText(code);
}

// The library's path as the %1 of the final records.
std::string LibraryPath(IUnknown* library) {
  std::string path;
  if (!library || FAILED(LocatorTextOf(library, &path))) path.clear();
  return path;
}

// The dial-up of an update, its records dropped and its result unused.
void DialUp(DialUpConnection* dialUp) {
  HRESULT result = S_OK;
  EngineErrorStack().PushMarker();
  DialUpConnect(dialUp, &result, TRUE);
  EngineErrorStack().PopToMarker();
}

// The update's stamp (the time of the update and r) and the Commit that
// follows it; each replaces a success r by its own result.
HRESULT StampAndCommit(ISyncMCIDDB2* sync, HRESULT r) {
  if (!sync) return r;
  ComPtr<IWDateTime> date;
  HRESULT stamp = CreateRegisteredInstance(CLSID_CDateTime, IID_IWDateTime, date.PutVoid());
  if (SUCCEEDED(stamp)) {
    const std::time_t now = std::time(nullptr);
    std::tm utc{};
    gmtime_r(&now, &utc);
    stamp = date->SetDate(utc.tm_year + 1900, utc.tm_mon, utc.tm_mday);
    if (SUCCEEDED(stamp)) stamp = date->SetTime(utc.tm_hour, utc.tm_min, utc.tm_sec);
    if (SUCCEEDED(stamp)) stamp = sync->SetLastUpdateStatus(date.Get(), r);
  }
  if (SUCCEEDED(r)) r = stamp;
  date.Reset();
  const HRESULT committed = sync->Commit();
  if (SUCCEEDED(r)) r = committed;
  return r;
}

// Tells a running task that asks for it how the task ended: the final
// record (the newest of the thread) and the errors and warnings before it.
void TellOutcome(const CErrorStack& stack) {
  ISSTaskEx* task = GetCurrentTask();
  ComPtr<ITaskOutcome> outcome;
  const ULONG count = stack.GetCount();
  if (!task || count == 0 || FAILED(task->QueryInterface(IID_ITaskOutcome, outcome.PutVoid())) || !outcome) return;
  LONG errors = 0, warnings = 0;
  for (ULONG i = 0; i + 1 < count; ++i) {
    const ErrorRecord& record = stack.GetAt(i);
    if (CErrorStack::IsMarker(record)) continue;
    if (record.type == 1) ++errors;
    if (record.type == 2) ++warnings;
  }
  const ErrorRecord& final = stack.GetAt(count - 1);
  std::string text;
  HMODULE module = nullptr;
  if (FAILED(LoadMessageModule(&EngineMessageModuleLocator(), &module)) || FAILED(FormatRecordText(&final, module, &text)))
    text.clear();
  if (module) FreeLibrary(module);
  while (!text.empty() && (text.back() == '\n' || text.back() == '\r')) text.pop_back();
  BSTR finalText = AnsiToBstr(text);
  outcome->TaskEnded(WORD(final.type), finalText, errors, warnings);
  SysFreeString(finalText);
}

// Pushes the final record of the task, tells the task how it ended and
// reports every record of the thread under the task's category.
void ReportFinal(TaskKind kind, HRESULT result, IUnknown* library) {
  const FinalRecord record = ChooseFinalRecord(kind, result, EngineErrorStack());
  const std::string path = LibraryPath(library);
  EngineErrorStack().Push(result, record.messageId, record.type, path.c_str());
  TellOutcome(EngineErrorStack());
  (g_reporter ? g_reporter : &ReportTaskEvents)(&EngineErrorStack(), &EngineMessageModuleLocator(),
                                                 kEngineEventSource,
                                                 kind == TaskKind::Update ? kCategoryUpdate : kCategoryDeploy);
}

// The final deploy report; a library without CIDs reports nothing.
void ReportDeployTask(HRESULT result, IUnknown* library) {
  if (result == SYNC_S_NO_CIDS) return;
  ReportFinal(TaskKind::Deploy, result, library);
}

}  // namespace

// ---- The frame -------------------------------------------------------------------

CTaskFrame::CTaskFrame(CErrorStack& stack, ISSTaskEx* task) : context_(stack), task_(task) {
  if (task_) task_->AddRef();
  SetCurrentTask(task_);
}

CTaskFrame::~CTaskFrame() {
  SetCurrentTask(nullptr);
  if (task_) task_->Release();
}

FinalRecord ChooseFinalRecord(TaskKind kind, HRESULT result, const CErrorStack& stack) {
  const bool update = kind == TaskKind::Update;
  if (FAILED(result)) return {1, update ? EV_UPDATE_FAILED : EV_DEPLOY_FAILED};
  bool any = false;
  bool exceptions = false;
  const ULONG count = stack.GetCount();
  for (ULONG i = 0; i < count; ++i) {
    const ErrorRecord& record = stack.GetAt(i);
    if (CErrorStack::IsMarker(record)) continue;
    any = true;
    if (record.type == 1 || record.type == 2) exceptions = true;
  }
  if (exceptions) return {2, update ? EV_UPDATE_EXCEPTIONS : EV_DEPLOY_EXCEPTIONS};
  if (any) return {4, update ? EV_UPDATE_SUCCEEDED : EV_DEPLOY_SUCCEEDED};
  return {4, update ? EV_UPDATE_NO_CHANGE : EV_DEPLOY_NO_CHANGE};
}

// ---- The object ------------------------------------------------------------------

void SetEngineModuleInstance(HINSTANCE module) { g_moduleInstance = module; }
HINSTANCE EngineModuleInstance() { return g_moduleInstance; }

void CLumetTasks::SetSyncCreatorForTesting(SyncCreator creator) { g_syncCreator = creator; }
void CLumetTasks::SetReporterForTesting(TaskReporter reporter) { g_reporter = reporter; }

CLumetTasks::CLumetTasks() { StartTaskProgress(g_moduleInstance); }

CLumetTasks::~CLumetTasks() {
  EndLibraryLogon();
  EndTaskProgress();
}

// ---- The deploy operations -------------------------------------------------------

namespace {

// The frame of a deploy around its walk: the synchronisation object, the
// log-on, Open, the walk, then Commit when `commits` says so of the walk's
// result. Otherwise the report goes out without a Commit, and the release
// of the synchronisation object after it saves what is still open: the
// records of the CIDs deployed before a walk failed are kept, so that
// those CIDs are not copied again.
template <typename Walk>
void RunDeploy(CLumetTasks* tasks, IUnknown* host, IUnknown* library, ISSTaskEx* task, Walk walk,
               bool (*commits)(HRESULT)) {
  CTaskFrame frame(EngineErrorStack(), task);
  ComPtr<ISyncMCIDDB2> sync;
  HRESULT result = CreateSync(&sync);
  if (SUCCEEDED(result)) {
    tasks->LoginToLibrary(library);
    result = sync->Open(host, library, nullptr, FALSE);
    if (SUCCEEDED(result)) {
      result = walk(sync.Get());
      if (commits(result)) result = sync->Commit();
    }
  }
  ReportDeployTask(result, library);
  sync.Reset();
  tasks->EndLibraryLogon();
}

}  // namespace

// After the walk over all CIDs only S_OK commits.
HRESULT CLumetTasks::UpdateDeploy(IUnknown* host, IUnknown* library, ISSTaskEx* task) {
  RunDeploy(
      this, host, library, task, [](ISyncMCIDDB2* sync) { return sync->UpdateAllCIDs(); },
      [](HRESULT hr) { return hr == S_OK; });
  return S_OK;
}

// After the update of one CID every success code commits.
HRESULT CLumetTasks::UpdateDeployOne(IUnknown* host, IUnknown* library, const GUID* cid, BOOL force,
                                     WORD integrityLevel, ISSTaskEx* task) {
  RunDeploy(
      this, host, library, task,
      [&](ISyncMCIDDB2* sync) { return sync->UpdateCIDs(cid, force, integrityLevel); },
      [](HRESULT hr) { return SUCCEEDED(hr); });
  return S_OK;
}

// ---- The update ------------------------------------------------------------------

namespace {

// Steps 6 to 24 of the update: the first failure ends them.
HRESULT RunUpdateSteps(CLumetTasks* tasks, ISyncMCIDDB2* sync, IUnknown* host, IUnknown* library,
                       IUnknown* parentOverride, BOOL balance, WORD integrityLevel) {
  SetText(PROGRESS_OPENING_LIBRARY);
  tasks->LoginToLibrary(library);
  HRESULT r = sync->Open(host, library, parentOverride, TRUE);
  if (FAILED(r)) return r;
  SetPosition(50);
  SetStep(100);
  SetText(PROGRESS_CHECKING_PACKAGES);
  r = sync->UpdateFromParent(balance, 1);
  if (FAILED(r)) return r;
  SetPosition(150);
  r = sync->Commit();
  if (FAILED(r)) return r;
  SetStep(50);
  SetText(PROGRESS_STEP_PHASE);
  r = sync->Reload();
  if (FAILED(r)) return r;
  r = sync->CheckLibraryFiles(integrityLevel);
  if (FAILED(r)) return r;
  r = sync->DownloadPackages(integrityLevel);
  if (FAILED(r)) return r;
  r = sync->Commit();
  if (FAILED(r)) return r;
  SetPosition(830);
  SetStep(20);
  r = sync->Open(host, library, parentOverride, TRUE);
  if (FAILED(r)) return r;
  SetPosition(850);
  SetStep(110);
  r = sync->UpdateFromParent(balance, 0);
  if (FAILED(r)) return r;
  SetPosition(960);
  SetStep(20);
  sync->SendNotifications();
  SetPosition(980);
  return r;
}

}  // namespace

HRESULT CLumetTasks::UpdateTask(IUnknown* host, IUnknown* library, IUnknown* parentOverride, LONG,
                                WORD integrityLevel, ISSTaskEx* task) {
  DialUpConnection dialUp;
  {
    CTaskFrame frame(EngineErrorStack(), task);
    const BOOL balance = IsLoadBalanceEnabled() ? TRUE : FALSE;
    DialUp(&dialUp);
    SetStep(50);
    SetPosition(0);
    SetTotal(1000);
    ComPtr<ISyncMCIDDB2> sync;
    HRESULT r = CreateSync(&sync);
    if (SUCCEEDED(r)) r = RunUpdateSteps(this, sync.Get(), host, library, parentOverride, balance, integrityLevel);
    r = StampAndCommit(sync.Get(), r);
    SetStep(20);
    SetText(PROGRESS_STEP_PHASE);
    ReportFinal(TaskKind::Update, r, library);
    DialUpHangUp(&dialUp);
    sync.Reset();
    EndLibraryLogon();
  }
  return S_OK;
}

// ---- The operations without a report ---------------------------------------------

HRESULT CLumetTasks::ImportPDL(IUnknown* host, IUnknown* library, IUnknown* definitionFile) {
  ComPtr<ISyncMCIDDB2> sync;
  HRESULT hr = CreateSync(&sync);
  if (SUCCEEDED(hr)) {
    LoginToLibrary(library);
    hr = sync->Open(host, library, nullptr, FALSE);
    if (SUCCEEDED(hr)) hr = sync->ImportPDL(definitionFile);
    if (SUCCEEDED(hr)) hr = sync->Commit();
  }
  sync.Reset();
  EndLibraryLogon();
  return hr;
}

HRESULT CLumetTasks::GetFilesForPackage(IUnknown* host, IUnknown* library, IUnknown* parentOverride,
                                        const GUID* package) {
  DialUpConnection dialUp;
  const BOOL balance = IsLoadBalanceEnabled() ? TRUE : FALSE;
  DialUp(&dialUp);
  ComPtr<ISyncMCIDDB2> sync;
  HRESULT r = CreateSync(&sync);
  if (SUCCEEDED(r)) {
    LoginToLibrary(library);
    r = sync->Open(host, library, parentOverride, TRUE);
    if (SUCCEEDED(r)) r = sync->DownloadPackage(package);
    if (SUCCEEDED(r)) r = sync->Commit();
    if (SUCCEEDED(r)) r = sync->Open(host, library, parentOverride, TRUE);
    if (SUCCEEDED(r)) r = sync->UpdateFromParent(balance, 1);
    if (SUCCEEDED(r)) r = sync->Commit();
    if (SUCCEEDED(r)) r = sync->Reload();
    if (SUCCEEDED(r)) r = sync->DownloadPackages(1);
  }
  r = StampAndCommit(sync.Get(), r);
  DialUpHangUp(&dialUp);
  sync.Reset();
  EndLibraryLogon();
  return r;
}
