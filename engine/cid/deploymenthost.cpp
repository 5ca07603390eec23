// The deployment-library host.
#include "engine/cid/deploymenthost.h"

#include <cstring>
#include <new>
#include <string>

#include "engine/cid/verifiedload.h"
#include "engine/tasks/lumettasks.h"
#include "index/package.h"
#include "storage/status.h"
#include "storage/strings/stringholders.h"
#include "storage/win32/utilcontainers.h"
#include "storage/win32/win32util.h"

// Follows GetBasePackage from the given package to the root and copies out the checksum of the
// root's deployment library. Only HS_E_ABSENT counts as having reached the root; another failure,
// or success with a null base, yields false. For a package with one base above it, depth 0 moves
// to that base and depth 1 gets HS_E_ABSENT and stops. The buffer is written only when the answer
// is true.
bool ExpectedDeploymentChecksum(IPackage* package, BYTE checksum[16]) {
  if (!package) return false;
  ComPtr<IPackage> current(package);
  for (int depth = 0;; ++depth) {
    if (depth >= kMaxPackageWalkDepth) return false;  // a cycle of base packages
    ComPtr<IPackage> base;
    const HRESULT hr = current->GetBasePackage(IID_IPackage, base.PutVoid());
    if (hr == HS_E_ABSENT) break;  // the root
    if (FAILED(hr) || !base) return false;
    current = base;
  }
  ComPtr<IIndexFile> file;
  if (FAILED(current->GetDeployDLL(IID_IIndexFile, file.PutVoid())) || !file) return false;
  const BYTE* value = nullptr;
  // S_FALSE from either call counts as no checksum, so the tests compare with S_OK instead of
  // using FAILED.
  if (file->IsInLibrary() != S_OK || file->GetChecksum(&value) != S_OK || !value) return false;
  std::memcpy(checksum, value, 16);
  return true;
}

// The adapter.

HRESULT CDeployment2Adapter::Start(IDeployment2* object, IDistribution2* cid, IPackage* package, IWVFS* libraryVfs,
                                   IRStringData* cidPath, WORD integrity) {
  if (!object || !cid) return E_INVALIDARG;
  object_ = ComPtr<IDeployment2>(object);
  cid_ = ComPtr<IDistribution2>(cid);
  std::string cidText;  // the empty text when it cannot be read
  StringObjectText(cidPath, &cidText);
  cidPath_ = CMBCSString(cidText.c_str());
  UtilListNode* created = nullptr;
  UtilListNode* failed = nullptr;
  DWORD error = 0;
  // A folder that cannot be created is only a warning: Initialise is called all the same, and its
  // answer decides. Both lists are freed on either path.
  if (UtilCreateDirectoryPath(cidPath_.GetBuffer(), &created, &failed, &error) != 1)
    PushEngineError(HRESULT_FROM_WIN32(error), 2, EV_CID_FOLDER, cidPath_.GetBuffer());
  UtilListFree(&created);
  UtilListFree(&failed);
  return object_->Initialise(package, libraryVfs, cidPath, integrity);
}

HRESULT CDeployment2Adapter::UpdateCid() {
  if (!object_ || !cid_) return E_UNEXPECTED;
  // A failed lock is counted in the distribution record and ends the update without UnlockCid,
  // while a successful one clears the count, so only consecutive failures add up.
  HRESULT hr = object_->LockCid();
  if (FAILED(hr)) {
    cid_->RecordLockFailure(hr);
    return hr;
  }
  cid_->ResetLockFailures();
  hr = object_->UpdateCid();
  const HRESULT unlocked = object_->UnlockCid();
  // The update's own failure wins over the unlock's. With S_FALSE from the update and a failed
  // unlock, the unlock's code is returned; with both failed, the update's is.
  return SUCCEEDED(hr) && FAILED(unlocked) ? unlocked : hr;
}

// The host.

CEngineDeploymentHost::~CEngineDeploymentHost() {
  // The order matters: the adapter and deployment_ hold references to objects whose code lives in
  // the module, so they must go before FreeLibrary. The built-in updater's pointer is not counted
  // and is cleared before the reference behind it is dropped.
  adapter_.reset();
  builtIn_.SetDeployment(nullptr);
  deployment_ = nullptr;
  getClassObject_ = nullptr;
  getClsid_ = nullptr;
  if (module_) FreeLibrary(module_);
  module_ = nullptr;
}

HRESULT CEngineDeploymentHost::CallDllGetCLSID(CLSID* clsid) { return getClsid_ ? getClsid_(clsid) : E_NOTIMPL; }

HRESULT CEngineDeploymentHost::CallDllGetClassObject(REFCLSID clsid, REFIID riid, void** ppv) {
  return getClassObject_ ? getClassObject_(clsid, riid, ppv) : E_NOTIMPL;
}

// The library is loaded the one verified way (LoadVerifiedLibrary): what
// was checked is what runs. A library the index gives no usable checksum
// for is refused as well, with a record that says it could not be checked,
// not that it failed a check.
HRESULT CEngineDeploymentHost::LoadVerified(const char* path, IPackage* package) {
  BYTE expected[16] = {};
  const bool known = ExpectedDeploymentChecksum(package, expected);
  DWORD error = 0;
  // An empty path is answered before the checksum is looked at, so a package without a library
  // ends in E_NOTIMPL even when no checksum is known. E_ACCESSDENIED is kept for bytes that were
  // read but not accepted.
  switch (LoadVerifiedLibrary(path, known ? expected : nullptr, &module_, &error)) {
    case VerifiedLoad::kLoaded:
      return S_OK;
    case VerifiedLoad::kNoPath:
      // A package without a deployment library: nothing to load.
      PushEngineError(HRESULT_FROM_WIN32(ERROR_MOD_NOT_FOUND), 1, EV_DEPLOYMENT_DLL_LOAD, path);
      return E_NOTIMPL;
    case VerifiedLoad::kUnchecked:
      return PushEngineError(E_ACCESSDENIED, 1, EV_CHECKSUM_UNCHECKED, path);
    case VerifiedLoad::kMismatch:
      return PushEngineError(E_ACCESSDENIED, 1, EV_CHECKSUM_ERROR, path);
    case VerifiedLoad::kUnreadable:
    case VerifiedLoad::kNotLoaded:
      break;
  }
  PushEngineError(HRESULT_FROM_WIN32(error), 1, EV_DEPLOYMENT_DLL_LOAD, path);
  return E_NOTIMPL;
}

HRESULT CEngineDeploymentHost::LoadDeploymentDll(CMBCSString libraryPath, IRStringData* cidPath,
                                                 IDistribution* distribution, IRHSNode* settings, IPackage* package,
                                                 WORD integrity, IWVFS* libraryVfs) {
  // One load per host: the flag is set once the arguments pass, so a call refused with
  // E_INVALIDARG may be repeated, but a load that failed later may not. A null settings node is
  // let through.
  if (loaded_) return E_UNEXPECTED;
  if (!distribution || !package || !libraryVfs || !cidPath) return E_INVALIDARG;
  loaded_ = true;
  std::string cidText;  // the empty text when it cannot be read
  StringObjectText(cidPath, &cidText);
  // Done before the load because active_ points at the built-in updater from the start, and Run
  // would use it even after a failed load.
  builtIn_.Init(cidText.c_str(), distribution, settings, package, integrity, libraryVfs);

  const char* path = libraryPath.GetBuffer() ? libraryPath.GetBuffer() : "";
  HRESULT hr = LoadVerified(path, package);
  if (FAILED(hr)) return hr;
  getClsid_ = reinterpret_cast<DllGetCLSIDFunction>(GetProcAddress(module_, "DllGetCLSID"));
  getClassObject_ = reinterpret_cast<DllGetClassObjectFunction>(GetProcAddress(module_, "DllGetClassObject"));
  // DllGetClassObject is required; DllGetCLSID may be missing, and the default class is then asked
  // for.
  if (!getClassObject_) return E_UNEXPECTED;
  hr = CreateDeployment(distribution, package, libraryVfs, cidPath, integrity);
  return FAILED(hr) ? hr : S_OK;
}

HRESULT CEngineDeploymentHost::CreateDeployment(IDistribution* distribution, IPackage* package, IWVFS* libraryVfs,
                                                IRStringData* cidPath, WORD integrity) {
  CLSID clsid = CLSID_DefaultDeployment;
  CallDllGetCLSID(&clsid);  // its answer is not looked at
  ComPtr<IClassFactory> factory;
  HRESULT hr = CallDllGetClassObject(clsid, IID_IClassFactory, factory.PutVoid());
  if (FAILED(hr)) return hr;
  if (!factory) return E_UNEXPECTED;

  ComPtr<IDeployment2> object;
  // The new interface is tried first, so a library offering both is driven through the adapter.
  // Any failure here just leads on to the old interface.
  if (SUCCEEDED(factory->CreateInstance(nullptr, IID_IDeployment2, object.PutVoid())) && object) {
    auto adapter = std::unique_ptr<CDeployment2Adapter>(new (std::nothrow) CDeployment2Adapter);
    if (!adapter) return E_OUTOFMEMORY;
    ComPtr<IDistribution2> cid;
    hr = distribution->QueryInterface(IID_IDistribution2, cid.PutVoid());
    if (SUCCEEDED(hr)) hr = adapter->Start(object.Get(), cid.Get(), package, libraryVfs, cidPath, integrity);
    object = nullptr;  // the adapter holds its own reference
    adapter_ = std::move(adapter);
    if (FAILED(hr)) return hr;
    // Reached only after Start succeeded; until then Run would still go to the built-in updater.
    active_ = adapter_.get();
    return S_OK;
  }
  hr = factory->CreateInstance(nullptr, IID_IDeployment, deployment_.PutVoid());
  if (FAILED(hr) || !deployment_) {
    deployment_ = nullptr;
    return E_FAIL;
  }
  // The updater gets a bare pointer; deployment_ keeps the object alive for it.
  builtIn_.SetDeployment(deployment_.Get());
  return S_OK;
}

HRESULT CEngineDeploymentHost::Run() {
  if (!active_) return E_UNEXPECTED;
  const HRESULT hr = active_->UpdateCid();
  const auto getStatus =
      module_ ? reinterpret_cast<DllGetStatusEntryFunction>(GetProcAddress(module_, "DllGetStatusEntry")) : nullptr;
  // Records are collected whether or not the update succeeded. The count is tested before the
  // call, so the library is not asked again once the limit is reached.
  if (getStatus) {
    DeploymentStatusEntry entry;
    BOOL first = TRUE;
    for (int taken = 0; taken < kMaxDeploymentStatusEntries && getStatus(&entry, first); ++taken) {
      // Only the low 16 bits of the type are passed on: 0x00010002 is reported as 2, a warning.
      const ErrorRecordW record{
          entry.hr, entry.messageId, entry.type & 0xFFFFu, {entry.inserts[0], entry.inserts[1], entry.inserts[2]}};
      EngineErrorStack().PushWide(record);
      first = FALSE;
    }
    for (BSTR& text : entry.inserts) {
      SysFreeString(text);
      text = nullptr;
    }
  }
  return hr;
}

std::unique_ptr<IDeploymentHostImpl> MakeEngineDeploymentHost() {
  // Null when memory runs out, so the caller has to test the pointer.
  return std::unique_ptr<IDeploymentHostImpl>(new (std::nothrow) CEngineDeploymentHost);
}
