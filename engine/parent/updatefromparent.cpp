// The update of the library's index from its parent's: the merge, the files
// the merged index no longer lists, and the new index in the old one's
// place. The withdrawn files are deleted by the Commit that saves the new
// index, never before, so a saved index never lists a deleted file as in
// the library.
#include <set>
#include <string>

#include "engine/parent/libraryupdate.h"
#include "engine/progress/progress.h"
#include "engine/tasks/lumettasks.h"
#include "index/indexenums.h"
#include "libfiles/durable.h"
#include "libfiles/localvfs.h"
#include "storage/status.h"
#include "storage/strings/stringholders.h"

namespace {

constexpr BYTE kFileLevel = 1;
// The locations of the files withdrawn by a Commit, while it deletes them.
constexpr char kWithdrawnAside[] = "/index/withdrawn.lst";
constexpr char kWithdrawnAsideSuffix[] = ".new";
constexpr size_t kWithdrawnAsideLimit = size_t(64) << 20;

std::string LowerAscii(std::string text) {
  for (char& c : text)
    if (c >= 'A' && c <= 'Z') c = char(c - 'A' + 'a');
  return text;
}

// The file's location when it is a usable one; a refused location names
// nothing to delete.
bool WithdrawnLocation(IIndexFile* file, std::string* location) {
  ComPtr<IUnknown> object, locator;
  return SUCCEEDED(file->GetLocation(IID_IUnknown, object.PutVoid())) &&
         SUCCEEDED(StringObjectText(object.Get(), location)) && SUCCEEDED(CheckedLocator(*location, locator.Put()));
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
  // On purpose, the withdrawn files are not deleted here but by the Commit
  // that saves the index which no longer lists them: until that save the
  // library's saved index still names them.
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
    ComPtr<IUnknown> aside;
    if (!withdrawn_.empty() && SUCCEEDED(CreateLocator(kWithdrawnAside, aside.Put())))
      libraryVfs_->Delete(IID_IUnknown, aside.Get());
    EngineErrorStack().PopToMarker();
  }
  withdrawn_.clear();
}

void CSyncMCIDDB::KeepWithdrawnAside() {
  if (!libraryVfs_ || withdrawn_.empty()) return;
  // One location a line; one that a line cannot hold is not kept.
  std::string text;
  for (const std::string& location : withdrawn_)
    if (location.find_first_of(std::string("\n\r\0", 3)) == std::string::npos) text += location + "\n";
  // It only helps a later update: a failure here is no event.
  EngineErrorStack().PushMarker();
  WriteFileInPlace(libraryVfs_.Get(), kWithdrawnAside, kWithdrawnAsideSuffix, false, [&](IWVFSFile* output) {
    return output->Write(reinterpret_cast<const BYTE*>(text.data()), ULONG(text.size()));
  });
  EngineErrorStack().PopToMarker();
}

void CSyncMCIDDB::DeleteWithdrawnLeftAside() {
  if (!libraryVfs_ || !libraryIndex_) return;
  ComPtr<IUnknown> aside;
  ComPtr<IRVFSFile> reader;
  EngineErrorStack().PushMarker();
  if (FAILED(CreateLocator(kWithdrawnAside, aside.Put())) ||
      FAILED(libraryVfs_->OpenRead(IID_IUnknown, aside.Get(), IID_IRVFSFile, reader.PutVoid())) || !reader) {
    EngineErrorStack().PopToMarker();
    return;
  }
  std::string text;
  bool whole = false;
  for (BYTE piece[4096];;) {
    ULONG got = 0;
    const HRESULT hr = reader->Read(piece, sizeof piece, &got);
    if (FAILED(hr) || got > sizeof piece || text.size() + got > kWithdrawnAsideLimit) break;
    text.append(reinterpret_cast<const char*>(piece), got);
    if (hr != S_OK || got == 0) {
      whole = true;
      break;
    }
  }
  reader->Close();
  reader = nullptr;
  // The locations the index lists, compared without case as the file
  // system finds names: a file listed again since is kept.
  std::set<std::string> listed;
  ComPtr<IIndexFileEnum> files;
  bool known = whole && SUCCEEDED(libraryIndex_->EnumFiles(IID_IIndexFileEnum, files.PutVoid())) &&
               SUCCEEDED(files->Reset());
  if (known)
    known = SUCCEEDED(ForEachItem(files.Get(), [&](IIndexFile* file) {
      ComPtr<IUnknown> object;
      std::string location;
      if (SUCCEEDED(file->GetLocation(IID_IUnknown, object.PutVoid())) &&
          SUCCEEDED(StringObjectText(object.Get(), &location)))
        listed.insert(LowerAscii(location));
      return S_OK;
    }));
  if (known) {
    for (size_t at = 0; at < text.size();) {
      size_t end = text.find('\n', at);
      if (end == std::string::npos) end = text.size();
      const std::string location = text.substr(at, end - at);
      at = end + 1;
      ComPtr<IUnknown> locator;
      if (!location.empty() && !listed.count(LowerAscii(location)) && SUCCEEDED(CheckedLocator(location, locator.Put())))
        libraryVfs_->Delete(IID_IUnknown, locator.Get());
    }
    libraryVfs_->Delete(IID_IUnknown, aside.Get());
  }
  EngineErrorStack().PopToMarker();
}
