/*
 * Turns a session's scheduler requests into calls on the services computer or into operations run
 * behind a progress dialog. Publishing and removing jobs each build their own job client, while
 * connecting goes through the session, which remembers a failed connection until it is told to
 * forget it. Updates and downloads share one routine and differ only in the parent override;
 * deploying a CID runs its own operation. Both kinds of operation end by mapping the final thread
 * state to an HRESULT.
 */
#include "console/core/sessionscheduler.h"

#include "console/core/librarysession.h"
#include "console/dialogs/longoperation.h"
#include "console/dialogs/scheduler/runnow.h"
#include "console/dialogs/scheduler/runtask.h"
#include "console/dialogs/scheduler/schedulerclient.h"
#include "console/res/strings.h"
#include "platform/nls/nls.h"

namespace {

// The update flag of an update now.
constexpr LONG kUpdateNowFlag = 1;
// The integrity level of an update now: the stored setting.
constexpr WORD kStoredIntegrityLevel = 3;

std::string Ansi(const std::u16string& text) { return Utf16ToCodePage(CP_ACP, text); }

// The HRESULT of an operation the progress dialog waited for.
HRESULT OutcomeOf(const CWorkerThread& operation, DWORD state) {
  // Only a worker that ended by itself has its own result passed on; a signalled stop gives
  // E_ABORT and any other state E_FAIL.
  if (state == kThreadEnded) return operation.Result();
  return state == kThreadStopSignalled ? E_ABORT : E_FAIL;
}

}  // namespace

std::u16string CSessionScheduler::ServicesComputer() const {
  std::u16string computer;
  // With no library open the name becomes empty, and the job client is still built with it; its
  // Connected check then decides.
  if (FAILED(session_->GetServicesComputer(&computer))) computer.clear();
  return computer;
}

// The computer argument is ignored, since the connection follows the session's own services
// computer.
HRESULT CSessionScheduler::Connect(const std::u16string&, BOOL reset) {
  ComPtr<ISSHost> host;
  const HRESULT hr = ServicesSchedulerHost(session_, reset != FALSE, &host);
  if (FAILED(hr)) return hr;
  const HRESULT started = host->Start();
  // Success codes such as S_FALSE are flattened, so callers see either S_OK or a failure.
  return FAILED(started) ? started : S_OK;
}

HRESULT CSessionScheduler::GetLibraryTaskProgress(const std::u16string& library, std::string* name, float* percent) {
  return ::GetLibraryTaskProgress(session_, Ansi(library), name, percent);
}

void CSessionScheduler::ResetConnectionFailure() { session_->ForgetConnectionFailure(); }

HRESULT CSessionScheduler::AddLibraryJobs(const std::u16string& library, IMCIndex* index, BOOL update) {
  CJobClient client(ServicesComputer(), library);
  if (!client.Connected()) return E_FAIL;
  return client.AddLibraryJobs(index, Ansi(library), update ? 1 : 0);
}

HRESULT CSessionScheduler::RemoveAllJobs(const std::u16string& library) {
  CJobClient client(ServicesComputer(), library);
  if (!client.Connected()) return E_FAIL;
  return client.RemoveAllJobs();
}

HRESULT CSessionScheduler::RunUpdate(CLibrarySession* session, LONG* cancelled) {
  if (!session) return E_INVALIDARG;
  HWND main = nullptr;
  if (session->Host()) session->Host()->GetMainWindow(&main);
  CUpdateLibraryDlg dialog(main);
  // The flag is read only after OK; Cancel and a clear flag both give S_FALSE, with no operation
  // started.
  if (dialog.DoModal() != IDOK || !CUpdateLibraryDlg::PackageListFlag()) return S_FALSE;
  return RunUpdateOperation(session, u"", cancelled);
}

HRESULT CSessionScheduler::Download(CLibrarySession* session, const std::u16string& parentOverride,
                                    LONG* cancelled) {
  if (!session) return E_INVALIDARG;
  return RunUpdateOperation(session, parentOverride, cancelled);
}

HRESULT CSessionScheduler::RunUpdateOperation(CLibrarySession* session, const std::u16string& parentOverride,
                                              LONG* cancelled) {
  std::u16string path;
  HRESULT hr = session->GetLibraryPath(&path);
  if (FAILED(hr)) return hr;
  CUpdateLibraryOperation operation(Ansi(path), Ansi(parentOverride), session, kUpdateNowFlag,
                                    kStoredIntegrityLevel, true);
  CHostStatusSink status(session->Host());
  const DWORD state =
      RunLongOperation(&status, &operation, nullptr, parentOverride.empty() ? IDS_UPDATING_FROM_PARENT : IDS_UPDATING_FROM_CD,
                       nullptr, nullptr, session, cancelled);
  return OutcomeOf(operation, state);
}

HRESULT CSessionScheduler::DeployOne(CLibrarySession* session, IDistribution* cid, WORD integrityLevel) {
  if (!session || !cid) return E_INVALIDARG;
  std::u16string path;
  HRESULT hr = session->GetLibraryPath(&path);
  if (FAILED(hr)) return hr;
  const GUID* id = nullptr;
  hr = cid->GetMCIDID(&id);
  // S_FALSE or a null id becomes E_INVALIDARG, because the id is dereferenced just below.
  if (hr != S_OK || !id) return FAILED(hr) ? hr : E_INVALIDARG;
  CDeployCidOperation operation(Ansi(path), *id, session, integrityLevel);
  CHostStatusSink status(session->Host());
  // No cancelled flag is passed, so a stop by the user shows only as E_ABORT.
  const DWORD state =
      RunLongOperation(&status, &operation, nullptr, IDS_UPDATING_CID, nullptr, nullptr, nullptr, nullptr);
  return OutcomeOf(operation, state);
}
