#include "console/dialogs/scheduler/schedulerclient.h"

#include "platform/nls/nls.h"
#include "console/dialogs/scheduler/runnow.h"
#include "console/dialogs/scheduler/runtask.h"
#include "index/indexenums.h"
#include "platform/com/combstr.h"
#include "platform/com/remote.h"
#include "scheduler/client/libraryclient.h"
#include "storage/arrays/arrays.h"
#include "storage/com/classreg.h"
#include "storage/nodes/nodehelpers.h"
#include "tasks/taskclasses.h"

namespace {

// A BSTR of an ANSI text; null for a null text.
ComBstr Bstr(const char* text) {
  if (!text) return ComBstr();
  return ComBstr(CodePageToUtf16(CP_ACP, text));
}

std::string Narrow(const ComBstr& text) { return Utf16ToCodePage(CP_ACP, text.Text()); }

// A CID gets deployment jobs when it is not in the waste bin and not
// updated automatically with the packages.
bool CidTakesJobs(IDistribution* cid) { return cid->TestFlag1() != S_OK && cid->GetFlag01() != S_OK; }

}  // namespace

HRESULT CreateSchedulerHost(const std::u16string& computer, ISSHost** host) {
  if (!host) return E_POINTER;
  *host = nullptr;
  if (computer.empty())
    return CoCreateInstance(CLSID_QuormScheduler, nullptr, CLSCTX_INPROC_SERVER | CLSCTX_LOCAL_SERVER, IID_ISSHost,
                            reinterpret_cast<void**>(host));
  std::u16string name = computer;
  COSERVERINFO server{0, name.data(), nullptr, 0};
  MULTI_QI qi{&IID_ISSHost, nullptr, S_OK};
  HRESULT hr = CoCreateInstanceEx(CLSID_QuormScheduler, nullptr,
                                  CLSCTX_INPROC_SERVER | CLSCTX_LOCAL_SERVER | CLSCTX_REMOTE_SERVER, &server, 1, &qi);
  if (SUCCEEDED(hr)) hr = qi.hr;
  if (SUCCEEDED(hr)) *host = static_cast<ISSHost*>(qi.pItf);
  return hr;
}

HRESULT FindOrCreateSchedulesSet(IMCIndex* index, const GUID& id, REFIID riid, void** ppv) {
  if (!ppv) return E_POINTER;
  *ppv = nullptr;
  if (!index) return E_INVALIDARG;
  ComPtr<IIndexSchedulesSet> set;
  HRESULT hr = index->FindObject(&id, IID_IIndexSchedulesSet, set.PutVoid());
  if (FAILED(hr)) {
    set.Reset();
    hr = index->CreateSchedulesSet(IID_IIndexSchedulesSet, set.PutVoid());
    if (SUCCEEDED(hr)) hr = set->SetMCIDID(&id);
  }
  if (set) hr = set->QueryInterface(riid, ppv);
  return hr;
}

// ---- CAccountManagerClient -------------------------------------------------------

CAccountManagerClient::CAccountManagerClient(const std::u16string& computer, const std::u16string& libraryPath) {
  ComPtr<ISSHost> host;
  HRESULT hr = CreateSchedulerHost(computer, host.Put());
  if (SUCCEEDED(hr)) hr = host->Start();
  ComPtr<ISSClientSession2> session;
  if (SUCCEEDED(hr))
    hr = host->OpenClientSession(IID_ISSClientSession2, session.PutVoid(), MakeLibraryClientId(libraryPath));
  if (SUCCEEDED(hr)) hr = OpenAccountManager(session.Get(), manager_.Put());
  connection_ = FAILED(hr) ? hr : S_OK;
}

HRESULT CAccountManagerClient::AddAccount(const std::string& userName, const std::string& password, LONG* id) {
  if (!manager_) return connection_;
  ComBstr user = Bstr(userName.c_str()), secret = Bstr(password.c_str());
  return manager_->AddAccount(user.Get(), secret.Get(), id);
}

HRESULT CAccountManagerClient::SetAccount(const std::string& userName, const char* password, LONG id) {
  if (!manager_) return connection_;
  ComBstr user = Bstr(userName.c_str()), secret = Bstr(password);
  return manager_->SetAccount(user.Get(), secret.Get(), id);
}

HRESULT CAccountManagerClient::GetAccount(LONG id, std::string* userName) {
  if (!manager_) return connection_;
  ComBstr user, secret;
  const HRESULT hr = manager_->GetAccount(id, user.Put(), secret.Put());
  if (hr == S_OK && userName) *userName = Narrow(user);
  return hr;
}

HRESULT CAccountManagerClient::RemoveAccount(LONG id) {
  if (!manager_) return connection_;
  return manager_->RemoveAccount(id);
}

HRESULT CAccountManagerClient::TestShareAccess(const std::string& userName, const std::string& password,
                                               const std::string& sharePath, std::string* message) {
  if (!manager_) return connection_;
  const std::string share = !sharePath.empty() && sharePath[0] == '\\' ? sharePath : "\\\\" + sharePath;
  ComBstr user = Bstr(userName.c_str()), secret = Bstr(password.c_str()), path = Bstr(share.c_str());
  ComBstr text;
  const HRESULT hr = manager_->TestShareAccess(user.Get(), secret.Get(), path.Get(), text.Put());
  if (SUCCEEDED(hr) && message) *message = Narrow(text);
  return hr;
}

HRESULT CAccountManagerClient::SetParentPassword(const std::string& libraryPath, LONG slot, LONG kind,
                                                 const std::string& password) {
  if (!manager_) return connection_;
  ComPtr<ISSParentSecrets> secrets;
  HRESULT hr = manager_->QueryInterface(IID_ISSParentSecrets, secrets.PutVoid());
  if (SUCCEEDED(hr))
    hr = CoSetProxyBlanket(secrets.Get(), RPC_C_AUTHN_WINNT, RPC_C_AUTHZ_NONE, COLE_DEFAULT_PRINCIPAL,
                           RPC_C_AUTHN_LEVEL_PKT_PRIVACY, RPC_C_IMP_LEVEL_IMPERSONATE, COLE_DEFAULT_AUTHINFO, EOAC_NONE);
  // An object of this process has no proxy to set: it is called as it is.
  if (hr == E_NOINTERFACE && secrets) hr = S_OK;
  if (FAILED(hr)) return hr;
  ComBstr path = Bstr(libraryPath.c_str()), secret = Bstr(password.c_str());
  return secrets->SetParentPassword(path.Get(), slot, kind, secret.Get());
}

// ---- CJobClient ------------------------------------------------------------------

CJobClient::CJobClient(const std::u16string& computer, const std::u16string& libraryPath) {
  ComPtr<ISSHost> host;
  HRESULT hr = CreateSchedulerHost(computer, host.Put());
  if (SUCCEEDED(hr)) hr = host->Start();
  if (SUCCEEDED(hr))
    host->OpenClientSession(IID_ISSClientSession, session_.PutVoid(), MakeLibraryClientId(libraryPath));
}

HRESULT CJobClient::RemoveAllJobs() {
  if (!session_) return E_UNEXPECTED;
  ComPtr<IKoJobEnum> jobs;
  HRESULT hr = session_->EnumJobs(IID_IKoJobEnum, jobs.PutVoid());
  if (SUCCEEDED(hr)) hr = jobs->Reset();
  if (FAILED(hr)) return hr;
  for (;;) {
    ComPtr<IKoJob> job;
    hr = jobs->Next(1, job.Put(), nullptr);
    if (FAILED(hr)) return hr;
    if (hr != S_OK || !job) return S_OK;
    LONG id = 0;
    hr = job->GetJobId(&id);
    if (SUCCEEDED(hr)) hr = session_->RemoveJob(id);
    if (FAILED(hr)) return hr;
  }
}

HRESULT CJobClient::AddLibraryJobs(IMCIndex* index, const std::string& libraryPath, LONG updateFlag) {
  if (!session_) return E_UNEXPECTED;
  if (!index) return E_INVALIDARG;
  RemoveAllJobs();
  ComPtr<IIndexSchedulesSet> librarySet;
  const HRESULT setResult =
      FindOrCreateSchedulesSet(index, kLibrarySchedulesSetId, IID_IIndexSchedulesSet, librarySet.PutVoid());
  if (SUCCEEDED(setResult)) {
    const HRESULT hr = AddUpdateDeployAllJobs(libraryPath, updateFlag, librarySet.Get());
    if (FAILED(hr)) return hr;
  }
  ComPtr<IDistributionEnum> cids;
  HRESULT last = index->EnumDistributions(IID_IDistributionEnum, cids.PutVoid());
  if (SUCCEEDED(last) && cids) last = cids->Reset();
  while (SUCCEEDED(last) && cids) {
    ComPtr<IDistribution> cid;
    last = cids->NextTyped(1, cid.Put(), nullptr);
    if (last != S_OK || !cid) break;
    if (!CidTakesJobs(cid.Get())) continue;
    ComPtr<IIndexSchedulesSet> set;
    if (cid->GetSchedulesSet(IID_IIndexSchedulesSet, set.PutVoid()) != S_OK || !set) continue;
    ComPtr<IIndexScheduleEnum> schedules;
    if (FAILED(set->EnumSchedules(IID_IIndexScheduleEnum, schedules.PutVoid())) || !schedules) continue;
    schedules->Reset();
    ComPtr<IIndexSchedule> first;
    if (schedules->NextTyped(1, first.Put(), nullptr) != S_OK) continue;
    schedules->Reset();
    last = AddDeployOneJobs(cid.Get(), libraryPath, set.Get());
  }
  return FAILED(setResult) ? setResult : last;
}

HRESULT CJobClient::AddUpdateDeployAllJobs(const std::string& libraryPath, LONG updateFlag, IIndexSchedulesSet* set) {
  ComPtr<IUnknown> library;
  HRESULT hr = MakeLibraryPathObject(libraryPath, library.Put());
  ComPtr<IUpdateTask> task;
  if (SUCCEEDED(hr)) hr = CreateTaskCarrier(CLSID_UpdateDeployAllTask, IID_IUpdateTask, task.PutVoid());
  if (SUCCEEDED(hr)) hr = task->SetUpdateFlag(updateFlag);
  if (SUCCEEDED(hr)) hr = task->SetLibrary(library.Get());
  if (SUCCEEDED(hr)) hr = AddJobsForSchedulesSet(task.Get(), set);
  return hr;
}

HRESULT CJobClient::AddDeployOneJobs(IDistribution* cid, const std::string& libraryPath, IIndexSchedulesSet* set) {
  if (libraryPath.empty()) return E_UNEXPECTED;
  if (!cid) return E_INVALIDARG;
  ComPtr<IUnknown> library;
  HRESULT hr = MakeLibraryPathObject(libraryPath, library.Put());
  ComPtr<IMiniTask> task;
  if (SUCCEEDED(hr)) hr = CreateTaskCarrier(CLSID_DeployOneTask, IID_IMiniTask, task.PutVoid());
  if (SUCCEEDED(hr)) hr = task->SetLibrary(library.Get());
  ComPtr<IDeployOneTask> one;
  if (SUCCEEDED(hr)) hr = task.As(&one);
  const GUID* id = nullptr;
  if (SUCCEEDED(hr)) hr = cid->GetMCIDID(&id);
  if (SUCCEEDED(hr) && hr != S_OK) hr = E_UNEXPECTED;  // a CID without its id
  if (SUCCEEDED(hr)) hr = one->SetCid(*id);
  if (SUCCEEDED(hr)) hr = AddJobsForSchedulesSet(one.Get(), set);
  return hr;
}

HRESULT CJobClient::AddJobsForSchedulesSet(IUnknown* task, IIndexSchedulesSet* set) {
  if (!session_) return E_UNEXPECTED;
  if (!task || !set) return E_INVALIDARG;
  ComPtr<IU32Array> ids;
  if (FAILED(set->GetJobIds(IID_IU32Array, ids.PutVoid()))) ids.Reset();
  if (ids) ids->RemoveAll();
  ComPtr<IIndexScheduleEnum> schedules;
  HRESULT hr = set->EnumSchedules(IID_IIndexScheduleEnum, schedules.PutVoid());
  if (FAILED(hr)) return hr;
  if (!schedules) return E_UNEXPECTED;
  schedules->Reset();
  for (;;) {
    ComPtr<IIndexSchedule> schedule;
    if (schedules->NextTyped(1, schedule.Put(), nullptr) != S_OK || !schedule) break;
    ComPtr<IRHSNode> definition;
    hr = schedule->GetScheduleObject(IID_IRHSNode, definition.PutVoid());
    ComPtr<ISSSchedule> timing;
    if (SUCCEEDED(hr)) hr = CreateObjectAtPath(definition.Get(), IID_ISSSchedule, timing.PutVoid(), {2});
    if (SUCCEEDED(hr) && !timing) hr = E_UNEXPECTED;
    ComPtr<IoutStream> taskStream, scheduleStream;
    if (SUCCEEDED(hr)) hr = session_->CreateStream(IID_IoutStream, taskStream.PutVoid());
    if (SUCCEEDED(hr)) hr = session_->CreateStream(IID_IoutStream, scheduleStream.PutVoid());
    if (SUCCEEDED(hr)) hr = CopyObjectToServiceStream(timing.Get(), scheduleStream.Get());
    if (SUCCEEDED(hr)) hr = CopyObjectToServiceStream(task, taskStream.Get());
    ComPtr<IKoJob> job;
    if (SUCCEEDED(hr)) hr = session_->AddJobFromStreams(taskStream.Get(), scheduleStream.Get(), IID_IKoJob, job.PutVoid());
    if (SUCCEEDED(hr) && !job) hr = E_UNEXPECTED;
    LONG id = 0;
    if (SUCCEEDED(hr)) hr = job->GetJobId(&id);
    if (SUCCEEDED(hr) && ids) hr = ids->Add(DWORD(id), nullptr);
  }
  if (SUCCEEDED(hr) && ids) hr = set->SetJobIds(ids.Get());
  return hr;
}
