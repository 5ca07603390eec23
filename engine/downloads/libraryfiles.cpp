// The library file check: each file entry of the library's index against
// its copy in the library directory, by presence, by size or by checksum.
// A file that fails loses its in-library flag, so the next download copies
// it again.
#include <algorithm>
#include <deque>
#include <thread>

#include "engine/downloads/hashahead.h"
#include "engine/parent/libraryupdate.h"
#include "engine/tasks/lumettasks.h"
#include "index/indexenums.h"
#include "libfiles/liberrors.h"
#include "libfiles/localvfs.h"
#include "platform/win32/findapi.h"
#include "platform/win32/misc.h"
#include "storage/nodes/nodehelpers.h"
#include "storage/strings/stringholders.h"
#include "storage/util/relativelocation.h"

namespace {

constexpr LONG kCheckLevelNode = 9;

// The hashing ahead of the check at level 2: at most this many threads,
// and this many entries taken from the index ahead of the one checked.
constexpr unsigned kMaxAheadThreads = 4;
constexpr size_t kAheadFiles = 64;

// Where an index entry's copy lies in the library: the location's text, its
// checked locator and its path on disk.
struct FileTarget {
  std::string location, path;
  ComPtr<IUnknown> locator;
};

// False when the entry's location cannot be read or is no location below
// the library: the entry is passed over.
bool TargetOf(IRVFS* vfs, IIndexFile* file, FileTarget* target) {
  ComPtr<IUnknown> object;
  return SUCCEEDED(file->GetLocation(IID_IUnknown, object.PutVoid())) &&
         SUCCEEDED(StringObjectText(object.Get(), &target->location)) &&
         SUCCEEDED(CheckedLocator(target->location, target->locator.Put())) &&
         SUCCEEDED(NativePathOf(vfs, target->locator.Get(), &target->path));
}

// TargetOf for an entry ahead of the walk: true when the target was found
// and nothing was recorded. Whatever was recorded is dropped, so the walk
// reads the location again when it comes to the entry, and the records
// land in their place.
bool TargetAhead(IRVFS* vfs, IIndexFile* file, FileTarget* target) {
  CErrorStack& engine = EngineErrorStack();
  CErrorStack& library = LibraryErrorStack();
  engine.PushMarker();
  if (&library != &engine) library.PushMarker();
  const ULONG engineCount = engine.GetCount(), libraryCount = library.GetCount();
  const bool found = TargetOf(vfs, file, target);
  const bool quiet = engine.GetCount() == engineCount && library.GetCount() == libraryCount;
  if (&library != &engine) library.PopToMarker();
  engine.PopToMarker();
  return found && quiet;
}

}  // namespace

HRESULT CheckedLocator(const std::string& location, IUnknown** locator) {
  if (!locator) return E_INVALIDARG;
  *locator = nullptr;
  // The empty location names the root itself, never a file.
  if (location.empty()) return LOCATION_E_INVALID_NAME;
  const HRESULT hr = CheckLocationBelow(location, LocationRoot::Library);
  if (FAILED(hr)) return hr;
  return CreateLocator(location.c_str(), locator);
}

HRESULT CSyncMCIDDB::ResolveIntegrityLevel(WORD level, WORD* resolved) {
  *resolved = level;
  if (level != kIntegrityStored) return S_OK;
  WORD stored = 0;
  if (libraryRoot_ && SUCCEEDED(GetNodePathValue(libraryRoot_.Get(), HSGetU16(&stored), {kCheckLevelNode})) &&
      stored <= kIntegrityChecksums) {
    *resolved = stored;
    return S_OK;
  }
  *resolved = kIntegritySizes;
  if (!libraryRoot_ || FAILED(SetNodePathValue(libraryRoot_.Get(), HSSetU16(kIntegritySizes), {kCheckLevelNode})))
    return E_UNEXPECTED;
  return S_OK;
}

HRESULT CSyncMCIDDB::CheckLibraryFiles(WORD integrityLevel) {
  WORD level = integrityLevel;
  HRESULT hr = ResolveIntegrityLevel(integrityLevel, &level);
  if (FAILED(hr)) return hr;
  if (level == kIntegrityNone) return S_OK;
  if (!libraryIndex_) return E_UNEXPECTED;
  ComPtr<IIndexFileEnum> files;
  hr = libraryIndex_->EnumFiles(IID_IIndexFileEnum, files.PutVoid());
  if (SUCCEEDED(hr)) hr = files->Reset();
  if (FAILED(hr)) return hr;
  // Checksums are found ahead on the library's own file system, which
  // allows reads from several threads; any other is checked one file at a
  // time.
  const bool readsAhead = readsAheadForTesting_ || dynamic_cast<CLocalVFS*>(libraryVfs_.Get()) != nullptr;
  if (level == kIntegrityChecksums && readsAhead && WorkAheadThreads(kMaxAheadThreads) > 0) {
    hr = ComGuard([&] { return CheckChecksumsAhead(files.Get()); });
    if (FAILED(hr)) return hr;
    changed_ = TRUE;
    return S_OK;
  }
  // S_FALSE and the checksum answer go on; a failure ends the walk.
  for (;;) {
    ComPtr<IIndexFile> file;
    if (files->NextTyped(1, file.Put(), nullptr) != S_OK || !file) break;
    hr = ScanLibraryFile(file.Get(), level);
    if (FAILED(hr)) return hr;
  }
  changed_ = TRUE;
  return S_OK;
}

HRESULT CSyncMCIDDB::CheckChecksumsAhead(IIndexFileEnum* files) {
  // The entries taken from the index and not yet checked, in index order;
  // those whose location was read ahead without a record are queued.
  struct Pending {
    ComPtr<IIndexFile> file;
    FileTarget target;
    bool queued = false;
  };
  CHashAhead ahead(libraryVfs_.Get(), WorkAheadThreads(kMaxAheadThreads), kAheadFiles);
  std::deque<Pending> window;
  bool more = true, started = false;
  for (;;) {
    while (more && window.size() < kAheadFiles) {
      Pending next;
      if (files->NextTyped(1, next.file.Put(), nullptr) != S_OK || !next.file) {
        more = false;
        break;
      }
      const BYTE* expected = nullptr;
      if (next.file->GetChecksum(&expected) != S_OK) expected = nullptr;
      next.queued = TargetAhead(libraryVfs_.Get(), next.file.Get(), &next.target) &&
                    ahead.Queue(next.target.locator.Get(), expected);
      window.push_back(std::move(next));
    }
    if (window.empty()) break;
    // A check of one file starts no thread.
    if (!started && window.size() > 1) {
      ahead.Start();
      started = true;
    }
    const Pending entry = std::move(window.front());
    window.pop_front();
    HRESULT verified = S_OK;
    const CHashAhead::Outcome outcome = entry.queued ? ahead.Take() : CHashAhead::Outcome::kRedo;
    if (outcome == CHashAhead::Outcome::kDiffers) verified = SYNC_S_CHECKSUM_DIFFERS;
    // S_FALSE and the checksum answer go on; a failure ends the walk.
    const HRESULT hr = outcome == CHashAhead::Outcome::kRedo
                           ? ScanLibraryFile(entry.file.Get(), kIntegrityChecksums)
                           : ScanLibraryTarget(entry.file.Get(), kIntegrityChecksums, entry.target.location,
                                               entry.target.locator.Get(), entry.target.path, &verified);
    if (FAILED(hr)) return hr;
  }
  return S_OK;
}

HRESULT CSyncMCIDDB::ScanLibraryFile(IIndexFile* file, WORD integrityLevel) {
  if (!file) return E_INVALIDARG;
  // An entry whose location cannot be read, or is no location below the
  // library, is passed over.
  FileTarget target;
  if (!TargetOf(libraryVfs_.Get(), file, &target)) return S_OK;
  return ScanLibraryTarget(file, integrityLevel, target.location, target.locator.Get(), target.path, nullptr);
}

HRESULT CSyncMCIDDB::ScanLibraryTarget(IIndexFile* file, WORD integrityLevel, const std::string& location,
                                       IUnknown* locator, const std::string& path, const HRESULT* verified) {
  const auto clearInLibrary = [&]() {
    const GUID* id = nullptr;
    if (file->GetMCIDID(&id) == S_OK && id) checkCleared_.push_back(*id);
    return file->SetInLibrary(FALSE);
  };

  WIN32_FIND_DATAA found{};
  if (integrityLevel == kIntegrityNone) {
    HANDLE search = FindFirstFileA(path.c_str(), &found);
    if (search == INVALID_HANDLE_VALUE) return S_FALSE;
    FindClose(search);
    return S_OK;
  }
  if (integrityLevel == kIntegrityChecksums) {
    const HRESULT answer = verified ? *verified : VerifyLibraryFile(locator, file);
    if (answer == S_OK) return S_OK;
    PushEngineError(answer, 2, EV_LIBRARY_FILE_CORRUPT, location.c_str());
    const HRESULT hr = clearInLibrary();
    return FAILED(hr) ? hr : answer;
  }

  DWORD size = 0;
  HRESULT hr = file->GetSize(&size);
  if (FAILED(hr)) return hr;
  HANDLE search = FindFirstFileA(path.c_str(), &found);
  if (search == INVALID_HANDLE_VALUE) {
    PushEngineError(HRESULT_FROM_WIN32(GetLastError()), 2, EV_LIBRARY_FILE_MISSING, location.c_str());
    hr = clearInLibrary();
    return FAILED(hr) ? hr : S_FALSE;
  }
  FindClose(search);
  // Only the low 32 bits of the file's size are compared.
  if (found.nFileSizeLow == size) return S_OK;
  PushEngineError(S_OK, 2, EV_LIBRARY_FILE_SIZE, location.c_str());
  hr = clearInLibrary();
  return FAILED(hr) ? hr : S_FALSE;
}
