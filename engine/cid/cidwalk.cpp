// The CID updates from the library: every CID that follows the library
// automatically, or one named CID, each connected to, deployed by its
// distribution record and disconnected again.
#include <string>

#include "engine/cid/cidupdater.h"
#include "engine/cid/cidwalk.h"
#include "engine/progress/progress.h"
#include "engine/sync/syncmciddb.h"
#include "engine/tasks/lumettasks.h"
#include "index/indexenums.h"
#include "libfiles/localvfs.h"
#include "storage/arrays/arrays.h"
#include "storage/strings/stringdata.h"

namespace {

constexpr BYTE kWalkLevel = 2;

// The CID's folder as 8-bit text; empty when it cannot be had.
std::string CidPathText(IDistribution* cid) {
  ComPtr<IUnknown> path;
  std::string text;
  if (FAILED(cid->GetObject(IID_IRStringData, path.PutVoid())) || !path || FAILED(LocatorTextOf(path.Get(), &text)))
    text.clear();
  return text;
}

// The CID's package when it can be had, null otherwise.
ComPtr<IPackage> PackageOf(IDistribution* cid) {
  ComPtr<IPackage> package;
  if (FAILED(cid->GetPackage(IID_IPackage, package.PutVoid()))) package.Reset();
  return package;
}

}  // namespace

HRESULT CSyncMCIDDB::DeployOneCID(IDistribution* cid, DWORD force, WORD integrityLevel) {
  const std::string path = CidPathText(cid);
  ConnectCID(cid);  // a failed connection reports itself; the update is tried all the same
  const HRESULT hr = cid->Deploy(force, libraryVfs_.Get(), integrityLevel);
  if (hr == S_OK) {
    changed_ = TRUE;
    PushEngineError(hr, 4, EV_CID_UPDATED, path.c_str());
  } else if (hr == S_FALSE) {
    PushEngineError(hr, 4, EV_CID_UP_TO_DATE, path.c_str());
  } else {
    PushEngineError(hr, 1, EV_CID_UPDATE_FAILED, path.c_str());
  }
  DisconnectCID();
  return hr;
}

HRESULT CSyncMCIDDB::UpdateAllCIDs() {
  // A library copy without a checksum in the index is hashed once for all
  // the CIDs of this run.
  CCIDUpdater::DeployRun run;
  if (!libraryIndex_) return E_UNEXPECTED;
  ComPtr<IDistributionEnum> cids;
  HRESULT hr = libraryIndex_->EnumDistributions(IID_IDistributionEnum, cids.PutVoid());
  if (FAILED(hr)) return PushEngineError(hr, 1, EV_CID_LIST_FAILED);
  ComPtr<IU32Array> ids;
  hr = cids->Reset();
  if (SUCCEEDED(hr)) hr = cids->GetIdList(IID_IU32Array, ids.PutVoid());
  ULONG count = 0;
  if (SUCCEEDED(hr)) hr = ids->GetCount(&count);
  if (FAILED(hr)) return hr;
  if (count == 0) return SYNC_S_NO_CIDS;

  ResetTaskProgress();
  SetProgressText(PROGRESS_UPDATING_CIDS);
  if (IWProgressEntry* entry = GetTaskProgress()) {
    entry->SetPosition(0, kWalkLevel);
    entry->SetTotal(count, kWalkLevel);
    entry->SetStep(1, kWalkLevel);
  }

  hr = cids->Reset();
  while (SUCCEEDED(hr)) {
    ComPtr<IDistribution> cid;
    hr = cids->NextTyped(1, cid.Put(), nullptr);
    if (hr != S_OK || !cid) break;
    if (cid->TestFlag1() != S_OK && cid->GetFlag01() == S_OK) {
      if (ComPtr<IPackage> package = PackageOf(cid.Get())) {
        if (package->IsComplete() != S_OK) {
          PushEngineError(S_OK, 2, EV_CID_PACKAGE_INCOMPLETE, CidPathText(cid.Get()).c_str());
        } else {
          WORD mode = 0;
          cid->GetMode(&mode);
          DeployOneCID(cid.Get(), FALSE, mode);
        }
      }
    }
    SetProgressText(PROGRESS_STEP_PHASE);
  }
  if (hr == S_FALSE) {
    hr = S_OK;
  } else if (FAILED(hr)) {
    PushEngineError(hr, 1, EV_CIDS_NOT_UPDATED);
  }
  ResetTaskProgressLevel(1);
  return hr;
}

HRESULT CSyncMCIDDB::UpdateCIDs(const GUID* cidId, BOOL force, WORD integrityLevel) {
  CCIDUpdater::DeployRun run;
  ResetTaskProgress();
  SetProgressText(PROGRESS_UPDATING_CIDS);
  if (!libraryIndex_) return E_UNEXPECTED;
  ComPtr<IDistribution> cid;
  HRESULT hr = libraryIndex_->FindObject(cidId, IID_IDistribution, cid.PutVoid());
  if (FAILED(hr)) return hr;
  if (cid->TestFlag1() == S_OK) return S_FALSE;
  ComPtr<IPackage> package = PackageOf(cid.Get());
  if (!package) return S_FALSE;
  if (package->IsComplete() != S_OK) {
    PushEngineError(S_FALSE, 2, EV_CID_PACKAGE_INCOMPLETE, CidPathText(cid.Get()).c_str());
    return S_FALSE;
  }
  if (integrityLevel == 3) cid->GetMode(&integrityLevel);
  return DeployOneCID(cid.Get(), DWORD(force), integrityLevel);
}
