// The update of the library's index from its parent's: the merge, the files
// the merged index no longer lists, and the new index in the old one's
// place. The withdrawn files are deleted by the Commit that saves the new
// index, never before, so a saved index never lists a deleted file as in
// the library.
#include "engine/libraryupdate.h"
#include "engine/lumettasks.h"
#include "engine/progress.h"
#include "index/indexenums.h"
#include "libfiles/localvfs.h"
#include "storage/status.h"

namespace {

constexpr BYTE kFileLevel = 1;

// The file's location when it is a usable one; a refused location names
// nothing to delete.
bool WithdrawnLocation(IIndexFile* file, std::string* location) {
  ComPtr<IUnknown> object, locator;
  return SUCCEEDED(file->GetLocation(IID_IUnknown, object.PutVoid())) &&
         SUCCEEDED(IndexStringText(object.Get(), location)) && SUCCEEDED(CheckedLocator(*location, locator.Put()));
}

}  // namespace

HRESULT CSyncMCIDDB::UpdateFromParent(BOOL merge, DWORD) {
  if (!parentIndex_) return PushEngineError(E_UNEXPECTED, 1, EV_UPDATE_NO_PARENT);
  if (!libraryIndex_) return PushEngineError(E_UNEXPECTED, 1, EV_UPDATE_NO_LIBRARY);
  ComPtr<IMCIndex> merged;
  HRESULT hr = libraryIndex_->Merge(parentIndex_.Get(), IID_IMCIndex, merged.PutVoid(), merge);
  if (FAILED(hr)) return PushEngineError(hr, 1, EV_UPDATE_MERGE_FAILED);
  if (!merged) return PushEngineError(E_UNEXPECTED, 1, EV_UPDATE_MERGE_FAILED);

  ComPtr<IIndexFileEnum> files;
  hr = libraryIndex_->EnumFiles(IID_IIndexFileEnum, files.PutVoid());
  if (SUCCEEDED(hr)) hr = files->Reset();
  if (FAILED(hr)) return hr;
  if (IWProgressEntry* entry = GetTaskProgress()) {
    ULONG count = 0;
    hr = files->GetCount(&count);
    if (FAILED(hr)) return hr;
    entry->SetStep(1, kFileLevel);
    entry->SetTotal(count, kFileLevel);
    hr = files->Reset();
    if (FAILED(hr)) return hr;
  }

  std::vector<std::string> withdrawn;
  ForEachItem(files.Get(), [&](IIndexFile* file) {
    const GUID* id = nullptr;
    ComPtr<IIndexFile> kept;
    std::string location;
    if (file->GetMCIDID(&id) == S_OK && id &&
        FAILED(merged->FindObject(id, IID_IIndexFile, kept.PutVoid())) && WithdrawnLocation(file, &location))
      withdrawn.push_back(location);
    SetProgressText(PROGRESS_STEP_FILE);
    return S_OK;
  });

  libraryIndex_ = merged;
  withdrawn_.insert(withdrawn_.end(), withdrawn.begin(), withdrawn.end());
  changed_ = TRUE;
  if (GetTaskProgress()) ResetTaskProgressLevel(kFileLevel);
  return S_OK;
}

void CSyncMCIDDB::DeleteWithdrawn() {
  // A file that is gone already, or cannot be deleted, is no event.
  if (libraryVfs_) {
    EngineErrorStack().PushMarker();
    for (const std::string& location : withdrawn_) {
      ComPtr<IUnknown> locator;
      if (SUCCEEDED(CheckedLocator(location, locator.Put()))) libraryVfs_->Delete(IID_IUnknown, locator.Get());
    }
    EngineErrorStack().PopToMarker();
  }
  withdrawn_.clear();
}
