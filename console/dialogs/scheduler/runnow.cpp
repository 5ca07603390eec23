#include "console/dialogs/scheduler/runnow.h"

#include <chrono>
#include <mutex>
#include <thread>

#include "platform/nls/nls.h"
#include "console/dialogs/scheduler/runtask.h"
#include "console/dialogs/scheduler/session.h"
#include "console/framework/dataexchange.h"
#include "platform/com/combstr.h"
#include "platform/com/comptr.h"
#include "scheduler/client/libraryclient.h"
#include "storage/com/classreg.h"
#include "storage/strings/nativestring.h"
#include "tasks/taskclasses.h"

namespace {

std::mutex g_pauseLock;
std::function<void(DWORD)> g_pause;

void Pause(DWORD milliseconds) {
  std::function<void(DWORD)> pause;
  {
    std::lock_guard<std::mutex> guard(g_pauseLock);
    pause = g_pause;
  }
  if (pause)
    pause(milliseconds);
  else
    std::this_thread::sleep_for(std::chrono::milliseconds(milliseconds));
}

// The flags of the "Update library" dialog.
std::mutex g_flagsLock;
bool g_packageList = true;
bool g_allCids = false;

std::mutex g_creatorLock;
TaskCreator g_creator;

}  // namespace

void SetTaskCreator(TaskCreator creator) {
  std::lock_guard<std::mutex> guard(g_creatorLock);
  g_creator = std::move(creator);
}

HRESULT CreateTaskCarrier(REFCLSID clsid, REFIID riid, void** ppv) {
  TaskCreator creator;
  {
    std::lock_guard<std::mutex> guard(g_creatorLock);
    creator = g_creator;
  }
  return creator ? creator(clsid, riid, ppv) : CreateLocalInstance(clsid, riid, ppv);
}

HRESULT ServicesSchedulerHost(CLibrarySessionBase* session, bool reset, ComPtr<ISSHost>* host) {
  if (!session) return E_INVALIDARG;
  host->Reset();
  return session->CreateOnServicesComputer(CLSID_QuormScheduler, IID_ISSHost, host->PutVoid(), reset);
}

void SetRunNowPause(std::function<void(DWORD)> pause) {
  std::lock_guard<std::mutex> guard(g_pauseLock);
  g_pause = std::move(pause);
}

HRESULT MakeLibraryPathObject(const std::string& path, IUnknown** object) {
  if (!object) return E_POINTER;
  *object = nullptr;
  const std::u16string wide = CodePageToUtf16(CP_ACP, path);
  if (wide.empty() && !path.empty()) return E_INVALIDARG;
  ComPtr<IWNativeString16> native;
  HRESULT hr = CreateLocalInstance(CLSID_CUnicodeNativeString, IID_IWNativeString16, native.PutVoid());
  if (SUCCEEDED(hr)) hr = native->SetString(wide.c_str(), 0);
  if (SUCCEEDED(hr)) hr = native->GetStringData(IID_IUnknown, reinterpret_cast<void**>(object));
  return hr;
}

HRESULT RunTaskNow(ISSHost* host, const std::u16string& libraryPath, IUnknown* task, const RunTaskMode& mode) {
  if (!host || !task) return E_INVALIDARG;
  ComPtr<ISSClientSession> session;
  HRESULT hr = host->OpenClientSession(mode.session2 ? IID_ISSClientSession2 : IID_ISSClientSession,
                                       session.PutVoid(), MakeLibraryClientId(libraryPath));
  ComPtr<ISSClientSession2> session2;
  if (SUCCEEDED(hr) && mode.session2) hr = session.As(&session2);
  if (SUCCEEDED(hr) && !mode.session2 && (mode.addEx || mode.wait)) hr = E_INVALIDARG;
  ComPtr<IoutStream> stream;
  if (SUCCEEDED(hr)) hr = session->CreateStream(IID_IoutStream, stream.PutVoid());
  if (SUCCEEDED(hr)) hr = CopyObjectToServiceStream(task, stream.Get());
  ComPtr<IKoJob> job;
  if (SUCCEEDED(hr)) {
    if (mode.addEx) {
      ComPtr<ISSTask> recreated;
      hr = session2->AddJobFromStreamsEx(stream.Get(), nullptr, IID_IKoJob, job.PutVoid(), recreated.Put());
    } else {
      hr = session->AddJobFromStreams(stream.Get(), nullptr, IID_IKoJob, job.PutVoid());
    }
  }
  if (SUCCEEDED(hr) && !job) hr = E_UNEXPECTED;
  if (FAILED(hr)) return hr;
  if (mode.wait) {
    ComBstr path(libraryPath);
    if (!path.Get()) return E_OUTOFMEMORY;
    for (;;) {
      ComBstr text;
      float percent = 0;
      const HRESULT progress = session2->GetTaskProgress(path.Get(), text.Put(), &percent);
      Pause(kRunNowPollMs);
      if (progress != S_OK) break;  // S_FALSE: no task of the library runs; or a failure
    }
  }
  return job->GetResult();
}

HRESULT RunUpdateDeployAllTask(const std::string& libraryPath, const char* parentOverride, ISSHost* host,
                               LONG updateFlag, WORD integrityLevel, bool wait) {
  if (!host) return E_INVALIDARG;
  ComPtr<IUpdateTask> task;
  HRESULT hr = CreateTaskCarrier(CLSID_UpdateDeployAllTask, IID_IUpdateTask, task.PutVoid());
  if (SUCCEEDED(hr)) hr = task->SetUpdateFlag(updateFlag);
  ComPtr<IUnknown> library;
  if (SUCCEEDED(hr)) hr = MakeLibraryPathObject(libraryPath, library.Put());
  if (SUCCEEDED(hr)) hr = task->SetLibrary(library.Get());
  library.Reset();
  if (SUCCEEDED(hr)) hr = task->SetIntegrityLevel(integrityLevel);
  if (SUCCEEDED(hr) && parentOverride) {
    ComPtr<IUnknown> parent;
    hr = MakeLibraryPathObject(parentOverride, parent.Put());
    if (SUCCEEDED(hr)) hr = task->SetParentOverride(parent.Get());
  }
  if (FAILED(hr)) return hr;
  return RunTaskNow(host, CodePageToUtf16(CP_ACP, libraryPath), task.Get(), RunTaskMode{true, true, wait});
}

HRESULT RunDeployOneTask(const std::string& libraryPath, const GUID* cid, ISSHost* host, WORD integrityLevel,
                         bool wait) {
  if (!host) return E_INVALIDARG;
  ComPtr<IMiniTask> task;
  HRESULT hr = CreateTaskCarrier(cid ? CLSID_DeployOneTask : CLSID_DeployAll, IID_IMiniTask, task.PutVoid());
  ComPtr<IUnknown> library;
  if (SUCCEEDED(hr)) hr = MakeLibraryPathObject(libraryPath, library.Put());
  if (SUCCEEDED(hr)) hr = task->SetLibrary(library.Get());
  library.Reset();
  if (SUCCEEDED(hr) && cid) {
    ComPtr<IDeployOneTask> one;
    hr = task.As(&one);
    if (SUCCEEDED(hr)) {
      // All three are made; the last one's result counts.
      one->SetCid(*cid);
      one->SetCidCount(1);
      hr = one->SetIntegrityLevel(integrityLevel);
    }
  }
  if (FAILED(hr)) return hr;
  return RunTaskNow(host, CodePageToUtf16(CP_ACP, libraryPath), task.Get(), RunTaskMode{true, false, wait});
}

HRESULT GetLibraryTaskProgress(CLibrarySessionBase* session, const std::string& libraryPath, std::string* text,
                               float* percent) {
  ComPtr<ISSHost> host;
  HRESULT hr = ServicesSchedulerHost(session, false, &host);
  if (FAILED(hr)) return hr;
  const std::u16string path = CodePageToUtf16(CP_ACP, libraryPath);
  ComPtr<ISSClientSession2> client;
  hr = host->OpenClientSession(IID_ISSClientSession2, client.PutVoid(), MakeLibraryClientId(path));
  if (FAILED(hr)) return hr;
  ComBstr pathText(path);
  ComBstr status;
  float done = 0;
  hr = client->GetTaskProgress(pathText.Get(), status.Put(), &done);
  if (FAILED(hr)) return hr;
  if (text) *text = Utf16ToCodePage(CP_ACP, status.Text());
  if (percent) *percent = done;
  return hr;
}

// ---- The operations ---------------------------------------------------------------

CUpdateLibraryOperation::CUpdateLibraryOperation(std::string libraryPath, std::string parentOverride,
                                                 CLibrarySessionBase* session, LONG updateFlag, WORD integrityLevel,
                                                 bool threaded)
    : CWorkerThread(threaded),
      libraryPath_(std::move(libraryPath)),
      parentOverride_(std::move(parentOverride)),
      session_(session),
      updateFlag_(updateFlag),
      integrityLevel_(integrityLevel) {}

CUpdateLibraryOperation::~CUpdateLibraryOperation() { WaitForThreadEnd(); }

HRESULT CUpdateLibraryOperation::Run() {
  ComPtr<ISSHost> host;
  const HRESULT hr = ServicesSchedulerHost(session_, true, &host);
  if (FAILED(hr)) return hr;
  return RunUpdateDeployAllTask(libraryPath_, parentOverride_.empty() ? nullptr : parentOverride_.c_str(), host.Get(),
                                updateFlag_, integrityLevel_, Threaded());
}

bool CUpdateLibraryOperation::IsBusy() {
  return GetLibraryTaskProgress(session_, libraryPath_, nullptr, nullptr) == S_OK;
}

CDeployCidOperation::CDeployCidOperation(std::string libraryPath, std::optional<GUID> cid,
                                         CLibrarySessionBase* session, WORD integrityLevel)
    : CWorkerThread(true),
      libraryPath_(std::move(libraryPath)),
      cid_(cid),
      session_(session),
      integrityLevel_(integrityLevel) {}

CDeployCidOperation::~CDeployCidOperation() { WaitForThreadEnd(); }

HRESULT CDeployCidOperation::Run() {
  ComPtr<ISSHost> host;
  const HRESULT hr = ServicesSchedulerHost(session_, true, &host);
  if (FAILED(hr)) return hr;
  return RunDeployOneTask(libraryPath_, cid_ ? &*cid_ : nullptr, host.Get(), integrityLevel_, true);
}

// ---- The "Update library" dialog ----------------------------------------------------

bool CUpdateLibraryDlg::PackageListFlag() {
  std::lock_guard<std::mutex> guard(g_flagsLock);
  return g_packageList;
}

bool CUpdateLibraryDlg::AllCidsFlag() {
  std::lock_guard<std::mutex> guard(g_flagsLock);
  return g_allCids;
}

void CUpdateLibraryDlg::SetFlags(bool packageList, bool allCids) {
  std::lock_guard<std::mutex> guard(g_flagsLock);
  g_packageList = packageList;
  g_allCids = allCids;
}

CUpdateLibraryDlg::CUpdateLibraryDlg(HWND parent)
    : CModalDialog(kTemplate),
      parent_(parent),
      packageList_(PackageListFlag() ? 1 : 0),
      allCids_(AllCidsFlag() ? 1 : 0) {}

void CUpdateLibraryDlg::DoDataExchange(CDataExchange* dx) {
  DDX_Check(dx, kPackageListControl, packageList_);
  DDX_Check(dx, kAllCidsControl, allCids_);
}

void CUpdateLibraryDlg::OnOK() {
  if (!UpdateData(TRUE)) return;
  SetFlags(packageList_ != 0, allCids_ != 0);
  EndDialog(IDOK);
}
