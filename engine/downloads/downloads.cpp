// The package downloads: the prepare pass gives wanted files their
// locations, the copy pass fetches from the parent what the library lacks,
// the verify pass marks what arrived whole; then each package's
// completeness and download window are brought up to date.
#include <algorithm>
#include <cstring>
#include <ctime>
#include <functional>
#include <memory>
#include <new>
#include <optional>
#include <set>
#include <string>
#include <unordered_set>

#include "engine/parent/libraryupdate.h"
#include "engine/progress/progress.h"
#include "engine/report/packageusage.h"
#include "engine/tasks/lumettasks.h"
#include "index/indexenums.h"
#include "libfiles/durable.h"
#include "libfiles/httpreadahead.h"
#include "libfiles/liberrors.h"
#include "libfiles/localvfs.h"
#include "libfiles/webparent.h"
#include "platform/win32/fileapi.h"
#include "platform/win32/findapi.h"
#include "platform/win32/paths.h"
#include "storage/status.h"
#include "storage/strings/stringholders.h"
#include "storage/util/relativelocation.h"

namespace {

constexpr BYTE kFileLevel = 1;
constexpr BYTE kPhaseLevel = 2;
constexpr DWORD kNone = 0xFFFFFFFFu;
constexpr DWORD kPrepared = 1;
constexpr DWORD kStateWaiting = 1;
constexpr DWORD kStatePrepared = 2;
constexpr uint64_t kRandomMax = 32767;
constexpr DWORD kEarliestDelay = 60;
// The copy pass's write-back runs each time its copies wrote this much.
constexpr uint64_t kCopyWriteBackBytes = uint64_t(16) << 20;

thread_local uint32_t t_randomState = 1;

uint32_t NextRandom() {
  t_randomState = t_randomState * 214013u + 2531011u;
  return (t_randomState >> 16) & 0x7FFFu;
}

bool GuidLess(const GUID& a, const GUID& b) { return std::memcmp(&a, &b, sizeof a) < 0; }

// Whether ids holds id; its first `sorted` entries are in GuidLess order.
bool Listed(const std::vector<GUID>& ids, size_t sorted, const GUID& id) {
  const auto tail = ids.begin() + std::ptrdiff_t(std::min(sorted, ids.size()));
  return std::binary_search(ids.begin(), tail, id, GuidLess) ||
         std::any_of(tail, ids.end(), [&](const GUID& listed) { return IsEqualGUID(listed, id); });
}

std::string CopiedKey(const std::string& location);
std::string FolderKey(const std::string& location);

// Whether every name of a location is ASCII and ends in neither a dot nor
// a blank.
bool PlainLocation(const std::string& location) {
  for (size_t i = 0; i < location.size(); ++i) {
    const unsigned char c = static_cast<unsigned char>(location[i]);
    if (c >= 0x80) return false;
    const bool endOfName = i + 1 == location.size() || location[i + 1] == '/' || location[i + 1] == '\\';
    if (endOfName && (c == '.' || c == ' ')) return false;
  }
  return true;
}

// What one copy pass of a library knows while it runs, on its thread:
// - the look-ups in the ids the library file check cleared: the sorted head
//   by binary search, the ids the pass's own scans append through a set
//   kept up with the list, in place of a scan of the whole tail per file;
// - the folders this pass created (empty then) and the locations it wrote
//   to since: a file of such a folder that the pass has not written is
//   known to be missing, without a look at the disk.
class CopyPassState {
 public:
  CopyPassState(const void* owner, const std::vector<GUID>& ids, size_t sorted)
      : owner_(owner), ids_(ids), sorted_(sorted), seen_(sorted) {
    outer_ = t_current;
    t_current = this;
  }
  ~CopyPassState() { t_current = outer_; }
  CopyPassState(const CopyPassState&) = delete;
  CopyPassState& operator=(const CopyPassState&) = delete;

  // The state of the running copy pass of owner; null outside one.
  static CopyPassState* Of(const void* owner) {
    CopyPassState* state = t_current;
    return state && state->owner_ == owner ? state : nullptr;
  }

  // Whether ids holds id, as Listed answers.
  static bool Holds(CopyPassState* state, const std::vector<GUID>& ids, size_t sorted, const GUID& id) {
    if (!state || &state->ids_ != &ids || state->sorted_ != sorted || state->seen_ > ids.size())
      return Listed(ids, sorted, id);
    try {
      for (; state->seen_ < ids.size(); ++state->seen_) state->tail_.insert(ids[state->seen_]);
    } catch (const std::bad_alloc&) {
      return Listed(ids, sorted, id);
    }
    const auto head = ids.begin() + std::ptrdiff_t(std::min(sorted, ids.size()));
    return std::binary_search(ids.begin(), head, id, GuidLess) || state->tail_.count(id) != 0;
  }

  // A folder (its key) made empty by this pass; a location (its key) the
  // pass writes to, whatever comes of it. Either forgotten when memory
  // fails: the disk is looked at then.
  void NoteCreatedFolder(const std::string& folder) {
    try {
      created_.insert(folder);
    } catch (const std::bad_alloc&) {
      broken_ = true;
    }
  }
  // A location the keys cannot tell apart from another that names the same
  // file (text beyond ASCII, whose letters fold otherwise, or a name ending
  // in a dot or a blank, which the file system drops) ends the knowing.
  void NoteWriting(const std::string& location) {
    if (!PlainLocation(location)) {
      broken_ = true;
      return;
    }
    try {
      written_.insert(CopiedKey(location));
    } catch (const std::bad_alloc&) {
      broken_ = true;
    }
  }
  // Whether the file at location is known to be missing.
  bool KnownMissing(const std::string& location) const {
    if (broken_ || !PlainLocation(location)) return false;
    const std::string folder = FolderKey(location);
    return !folder.empty() && created_.count(folder) != 0 && written_.count(CopiedKey(location)) == 0;
  }

 private:
  static thread_local CopyPassState* t_current;
  const void* owner_;
  const std::vector<GUID>& ids_;
  size_t sorted_, seen_;
  std::set<GUID, bool (*)(const GUID&, const GUID&)> tail_{GuidLess};
  std::set<std::string> created_, written_;
  bool broken_ = false;
  CopyPassState* outer_ = nullptr;
};

thread_local CopyPassState* CopyPassState::t_current = nullptr;

// The key of a library location among the copies of a download: the same
// file for every way of writing its path that the library's file system
// takes for the same one (letters of either case, either separator,
// repeated separators).
std::string CopiedKey(const std::string& location) {
  std::string key;
  key.reserve(location.size() + 1);
  for (const char c : location) {
    const char folded = c == '\\' ? '/' : (c >= 'A' && c <= 'Z' ? char(c - 'A' + 'a') : c);
    if (folded == '/' && !key.empty() && key.back() == '/') continue;
    if (key.empty() && folded != '/') key += '/';
    key += folded;
  }
  return key;
}

// A pass whose copies reach the disk together at its end: one flush of the
// library's file system instead of one per file and directory, before the
// verify pass claims the files. A failed flush fails the pass.
HRESULT FlushedTogether(const std::function<HRESULT()>& pass) {
  DeferredFlush deferred;
  const HRESULT hr = pass();
  const HRESULT flushed = deferred.Flush();
  return FAILED(hr) ? hr : flushed;
}

const GUID* IdentifierOf(IIndexObject* object) {
  const GUID* id = nullptr;
  return object->GetMCIDID(&id) == S_OK ? id : nullptr;
}

// The object's name for a record; empty when it cannot be read.
std::string NameOf(IIndexObject* object) {
  std::string name;
  if (FAILED(IndexObjectName(object, &name))) name.clear();
  return name;
}

// A file's name taken as a path below the library: a name without a
// leading separator lies in the library's root.
std::string NameAsPath(const std::string& name) {
  if (!name.empty() && (name[0] == '/' || name[0] == '\\')) return name;
  return "/" + name;
}

// The file's location text: HS_E_ABSENT when it has none; a location whose
// text cannot be read gives the empty text, which no check accepts.
HRESULT LocationOf(IIndexFile* file, std::string* text) {
  text->clear();
  ComPtr<IUnknown> location;
  const HRESULT hr = file->GetLocation(IID_IUnknown, location.PutVoid());
  if (FAILED(hr)) return hr;
  if (FAILED(StringObjectText(location.Get(), text))) text->clear();
  return S_OK;
}

// The text of a phase of the download and, with a progress entry, its share
// of level 2.
void ShowPhase(DWORD code, bool setPosition, DWORD position, DWORD step) {
  SetProgressText(code);
  if (IWProgressEntry* entry = GetTaskProgress()) {
    if (setPosition) entry->SetPosition(position, kPhaseLevel);
    entry->SetStep(step, kPhaseLevel);
    entry->ResetLevel(kFileLevel);
  }
}

// The shares of level 2 that the phases of a download take.
struct PhaseShares {
  DWORD prepareStep, copyPosition, copyStep, verifyStep;
};

// The prepare pass, the save, the copy pass, the reload and the verify
// pass; each step runs only when the one before it succeeded.
HRESULT RunPasses(ISyncMCIDDB* sync, const PhaseShares& shares, const std::function<HRESULT(WORD)>& pass) {
  ShowPhase(PROGRESS_LISTING_DOWNLOADS, false, 0, shares.prepareStep);
  HRESULT hr = pass(kPassPrepare);
  ShowPhase(PROGRESS_DOWNLOADING, true, shares.copyPosition, shares.copyStep);
  if (SUCCEEDED(hr)) hr = sync->Commit();
  if (SUCCEEDED(hr)) hr = FlushedTogether([&] { return pass(kPassCopy); });
  ShowPhase(PROGRESS_UPDATING_LIBRARY, true, 750, shares.verifyStep);
  if (SUCCEEDED(hr)) hr = sync->Reload();
  if (SUCCEEDED(hr)) hr = pass(kPassVerify);
  return hr;
}

// Creates the folders of a checked location in the library, so that a
// package's first file can come into a folder of its own. A failure shows
// in the copy that follows; true when the folders are there.
// *created tells that the location's own folder was made by this call.
bool CreateFoldersOf(IWVFS* vfs, const std::string& location, bool* created) {
  *created = false;
  const size_t slash = location.find_last_of("/\\");
  if (!vfs || slash == std::string::npos || slash == 0) return true;
  ComPtr<IUnknown> folder;
  if (FAILED(CreateLocator(location.substr(0, slash + 1).c_str(), folder.Put()))) return false;
  EngineErrorStack().PushMarker();
  const HRESULT hr = vfs->CreateDirectory(IID_IUnknown, folder.Get());
  EngineErrorStack().PopToMarker();
  *created = hr == S_OK;
  return SUCCEEDED(hr);
}

// The folder part of a location, as a key among the copies' folders.
std::string FolderKey(const std::string& location) {
  const size_t slash = location.find_last_of("/\\");
  return slash == std::string::npos ? std::string() : CopiedKey(location.substr(0, slash + 1));
}

// What a copy pass will find in place and not fetch: a copy that a run
// stopped before its save left whole at the file's location, not yet
// marked in the library. The look is one look of the path layer at the
// location below the library's root (a name present as spelled is found at
// once, one in another case as the pass finds it), and judges as the pass's
// own look at its level: present at level 0, else a file of the entry's
// size (its low 32 bits). A file the library check cleared is fetched
// without a look: it is not in place here. Without a root on disk nothing
// is.
struct InPlaceLook {
  std::string root;  // the library's root as its file system names it
  WORD level = kIntegritySizes;
  const std::vector<GUID>* cleared = nullptr;
  size_t sorted = 0;
  // Folders the looks found absent in any case: the files below one are
  // not in place, and are not looked for one by one (the list is made
  // before the pass writes anything).
  mutable std::unordered_set<std::string> absentFolders;

  bool InPlace(IIndexFile* file, const GUID& id, const std::string& location) const {
    if (root.empty() || (cleared && Listed(*cleared, sorted, id))) return false;
    auto separator = [](char c) { return c == '\\' || c == '/'; };
    std::string path = root;
    const bool rootEnds = separator(path.back());
    const bool locationStarts = !location.empty() && separator(location[0]);
    if (!rootEnds && !locationStarts) path += '\\';
    path.append(location, rootEnds && locationStarts ? 1 : 0);
    const size_t folderEnd = path.find_last_of("\\/");
    std::string folder = folderEnd == std::string::npos ? std::string() : path.substr(0, folderEnd);
    if (!folder.empty() && absentFolders.count(folder)) return false;
    WIN32_FIND_DATAA found;
    if (!FindOneFileA(path.c_str(), &found)) {
      if (GetLastError() == ERROR_PATH_NOT_FOUND && !folder.empty()) absentFolders.insert(std::move(folder));
      return false;
    }
    if (level == kIntegrityNone) return true;
    DWORD size = 0;
    return !(found.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) && SUCCEEDED(file->GetSize(&size)) &&
           found.nFileSizeLow == size;
  }
};

// The parent's locator texts of the files a copy pass is about to fetch,
// in its order: files not yet in the library, nor in place there, whose
// parent entry holds a small file, at locations the pass accepts. A guess
// at what the pass copies: a file left out is fetched as ever, and one the
// pass does not copy costs the fetch of its body for nothing. What the
// look-ups push is dropped; the pass meets the same again.
std::vector<std::string> FilesToReadAhead(IIndexFileEnum* files, IMCIndex* parent, const InPlaceLook& look) {
  std::vector<std::string> texts;
  if (!parent) return texts;
  EngineErrorStack().PushMarker();
  LibraryErrorStack().PushMarker();
  files->Reset();
  ForEachItem(files, [&](IIndexFile* file) {
    HRESULT hr = file->IsAutoDeploy();
    if (SUCCEEDED(hr)) hr = hr == S_OK ? file->GetFlag08() : file->IsInLibrary();
    if (FAILED(hr) || hr == S_OK) return S_OK;
    std::string location, source, text;
    ComPtr<IUnknown> to, parentLocation, from;
    ComPtr<IIndexFile> entry;
    const GUID* id = IdentifierOf(file);
    DWORD size = 0;
    if (LocationOf(file, &location) != S_OK || FAILED(CheckedLocator(location, to.Put())) || !id ||
        FAILED(parent->FindObject(id, IID_IIndexFile, entry.PutVoid())) || entry->IsInLibrary() != S_OK ||
        FAILED(entry->GetSize(&size)) || size > kReadAheadLargestBody ||
        FAILED(entry->GetLocation(IID_IUnknown, parentLocation.PutVoid())) ||
        FAILED(StringObjectText(parentLocation.Get(), &source)) || FAILED(CheckedLocator(source, from.Put())) ||
        FAILED(LocatorTextOf(from.Get(), &text)) || look.InPlace(file, *id, location))
      return S_OK;
    try {
      texts.push_back(std::move(text));
    } catch (const std::bad_alloc&) {
      return E_OUTOFMEMORY;
    }
    return S_OK;
  });
  files->Reset();
  LibraryErrorStack().PopToMarker();
  EngineErrorStack().PopToMarker();
  return texts;
}

void PushRefused(const std::string& location, const std::string& name, HRESULT why = LOCATION_E_INVALID_NAME) {
  PushEngineError(why, 2, EV_PARENT_COPY_FAILED, location.c_str(), name.c_str());
}

// Why a location can be no library file's: the location check's refusal,
// or the failure of the library's file system to make a path below the
// library of it (one too long, with that file system's record); S_OK for
// a location that can.
HRESULT LocationRefusal(IWVFS* library, const std::string& location) {
  if (location.empty()) return LOCATION_E_INVALID_NAME;
  HRESULT hr = CheckLocationBelow(location, LocationRoot::Library);
  if (FAILED(hr)) return hr;
  std::string path;
  hr = library ? NativePathOfText(library, location, &path, nullptr) : E_UNEXPECTED;
  return FAILED(hr) ? hr : S_OK;
}

// Where the parent keeps a file the library cannot look up by its
// identifier: the location of the one file of that name without an
// identifier in the parent's index; empty when there is not exactly one.
std::string UnidentifiedParentLocation(IMCIndex* parent, const std::string& name) {
  ComPtr<IIndexFileEnum> files;
  if (!parent || name.empty() || FAILED(parent->EnumFiles(IID_IIndexFileEnum, files.PutVoid())) ||
      FAILED(files->Reset()))
    return {};
  std::string found;
  int matches = 0;
  ForEachItem(files.Get(), [&](IIndexFile* file) {
    std::string text;
    if (IdentifierOf(file) || NameOf(file) != name || FAILED(LocationOf(file, &text))) return S_OK;
    found = text;
    return ++matches > 1 ? S_FALSE : S_OK;
  });
  return matches == 1 ? found : std::string();
}

}  // namespace

uint32_t RunTimeRandomDraw(uint32_t seed) {
  t_randomState = seed;
  NextRandom();
  return NextRandom();
}

DWORD CurrentUnixSeconds() {
  const std::time_t now = std::time(nullptr);
  if (now <= 0) return 0;
  return uint64_t(now) > 0xFFFFFFFFu ? 0xFFFFFFFFu : DWORD(now);
}

WindowDecision DecideDownloadWindow(DownloadWindow* window, DWORD now, const RandomDraw& draw) {
  WindowDecision decision;
  if (window->windowNumber == kNone || (window->state != 0 && window->state != kStateWaiting)) {
    decision.prepare = true;
    return decision;
  }
  const bool due = window->end < now || (window->downloadTime != 0 && window->downloadTime < now);
  if (due) {
    decision.prepare = true;
    window->downloadTime = kPrepared;
    window->state = kStatePrepared;
    window->scheduledWindow = window->windowNumber;
    decision.write = window->windowNumber != kNone;
    return decision;
  }
  window->state = kStateWaiting;
  if (window->scheduledWindow != kNone && window->scheduledWindow < window->windowNumber) window->downloadTime = 0;
  if (window->downloadTime == 0) {
    const uint64_t base = std::max<uint64_t>(uint64_t(now) + kEarliestDelay, window->start);
    if (window->end <= base) {
      // No span left after the earliest time: the window's end.
      window->downloadTime = window->end;
    } else {
      const uint64_t r = std::min<uint64_t>(draw ? draw(now) : RunTimeRandomDraw(now), kRandomMax);
      window->downloadTime = DWORD(base + r * (uint64_t(window->end) - base) / kRandomMax);
    }
  }
  window->scheduledWindow = window->windowNumber;
  decision.write = true;
  return decision;
}

// ---- The two operations ------------------------------------------------------------

HRESULT CSyncMCIDDB::DownloadPackages(WORD integrityLevel) {
  WORD level = integrityLevel;
  // The stored level is resolved before the copy pass, which checks the
  // library's copies at it.
  HRESULT passes = ResolveIntegrityLevel(integrityLevel, &level);
  copiedDigests_.clear();
  foldersMade_.clear();
  if (SUCCEEDED(passes))
    passes = RunPasses(this, {100, 300, 450, 80},
                       [&](WORD pass) { return DownloadPass(pass, pass == kPassCopy ? level : kIntegrityChecksums); });
  checkCleared_.clear();
  checkClearedSorted_ = 0;
  copiedDigests_.clear();
  foldersMade_.clear();

  ComPtr<IPackageEnum> packages;
  HRESULT walk = libraryIndex_ ? libraryIndex_->EnumPackages(IID_IPackageEnum, packages.PutVoid()) : E_UNEXPECTED;
  if (SUCCEEDED(walk)) walk = packages->Reset();
  if (FAILED(walk)) return walk;
  HRESULT written = S_OK;
  walk = ForEachItem(packages.Get(), [&](IPackage* package) {
    if (RefreshCompleteness(package) != S_OK) return S_OK;
    written = MarkWindowPrepared(package);
    return FAILED(written) ? written : S_OK;
  });
  if (FAILED(written)) return written;
  if (FAILED(passes)) return passes;
  if (FAILED(walk)) return walk;
  if (IWProgressEntry* entry = GetTaskProgress()) {
    entry->SetPosition(950, kPhaseLevel);
    entry->ResetLevel(kFileLevel);
  }
  return S_FALSE;
}

HRESULT CSyncMCIDDB::DownloadPackage(const GUID* package) {
  if (!package) return E_INVALIDARG;
  if (!libraryIndex_) return E_UNEXPECTED;
  ComPtr<IPackage> found;
  if (libraryIndex_->FindObject(package, IID_IPackage, found.PutVoid()) == HS_E_ABSENT) return S_FALSE;
  found.Reset();

  copiedDigests_.clear();
  foldersMade_.clear();
  const HRESULT passes =
      RunPasses(this, {150, 350, 400, 200}, [&](WORD pass) { return DownloadPackageById(package, pass); });
  checkCleared_.clear();
  checkClearedSorted_ = 0;
  copiedDigests_.clear();
  foldersMade_.clear();

  HRESULT hr = libraryIndex_ ? libraryIndex_->FindObject(package, IID_IPackage, found.PutVoid()) : E_UNEXPECTED;
  if (FAILED(hr)) return hr;
  const HRESULT complete = RefreshCompleteness(found.Get());
  if (FAILED(passes)) return passes;
  if (complete != S_OK) return complete;
  return MarkWindowPrepared(found.Get());
}

HRESULT CSyncMCIDDB::RefreshCompleteness(IPackage* package) {
  const HRESULT before = package->IsComplete();
  const HRESULT after = package->UpdateComplete();
  if (after != before) changed_ = TRUE;
  return after;
}

HRESULT CSyncMCIDDB::MarkWindowPrepared(IPackage* package) {
  DownloadWindow window;
  if (FAILED(ReadDownloadWindow(package, &window))) return S_OK;
  window.downloadTime = kPrepared;
  window.state = kStatePrepared;
  window.scheduledWindow = window.windowNumber;
  return window.windowNumber != kNone ? WriteDownloadWindow(package, &window) : S_OK;
}

// ---- Passes --------------------------------------------------------------------

HRESULT CSyncMCIDDB::DownloadPass(WORD passFlags, WORD integrityLevel) {
  if (!libraryIndex_) return E_UNEXPECTED;
  ComPtr<IIndexFileEnum> files;
  HRESULT hr = libraryIndex_->EnumFiles(IID_IIndexFileEnum, files.PutVoid());
  if (FAILED(hr)) return hr;
  IWProgressEntry* entry = GetTaskProgress();
  if (entry) entry->ResetLevel(kFileLevel);
  ULONG count = 0;
  files->GetCount(&count);
  if (entry) {
    entry->SetStep(1, kFileLevel);
    entry->SetPosition(0, kFileLevel);
    entry->SetTotal(count, kFileLevel);
  }
  files->Reset();
  // The library's root on disk, for a library on the local file system:
  // where the read-ahead looks for copies in place and the write-back runs.
  std::string libraryRoot;
  auto* local = passFlags == kPassCopy ? dynamic_cast<CLocalVFS*>(libraryVfs_.Get()) : nullptr;
  if (local && Win32NativePathA(local->Root().c_str(), &libraryRoot) != 0) libraryRoot.clear();
  if (passFlags == kPassCopy) {
    // Each copy looks its file up among those the library file check cleared.
    std::sort(checkCleared_.begin(), checkCleared_.end(), GuidLess);
    checkClearedSorted_ = checkCleared_.size();
    HoldCopyReadSize(true);
    // For a parent that reads ahead, and two files at least: a single one
    // gains nothing from a fetch beside it.
    ComPtr<IParentReadAhead> ahead;
    readAheadTexts_.clear();
    if (parentVfs_ && SUCCEEDED(parentVfs_->QueryInterface(IID_IParentReadAhead, ahead.PutVoid()))) {
      InPlaceLook look;
      look.level = integrityLevel;
      look.cleared = &checkCleared_;
      look.sorted = checkClearedSorted_;
      if (!libraryRoot.empty()) look.root = local->Root();
      readAheadTexts_ = FilesToReadAhead(files.Get(), parentIndex_.Get(), look);
    }
    if (readAheadTexts_.size() < 2) readAheadTexts_.clear();
  }

  std::vector<GUID> copied;
  std::optional<CopyPassState> passState;
  // The copies go to the disk behind the pass, so that its flush at the
  // end has little left to wait for.
  std::unique_ptr<CWriteBehind> writeBehind;
  const std::unique_ptr<CWriteBehind*, void (*)(CWriteBehind**)> behindPass(&writeBehind_,
                                                                           [](CWriteBehind** slot) { *slot = nullptr; });
  if (passFlags == kPassCopy) {
    passState.emplace(this, checkCleared_, checkClearedSorted_);
    if (!libraryRoot.empty()) {
      writeBehind.reset(new (std::nothrow) CWriteBehind(libraryRoot, kCopyWriteBackBytes));
      writeBehind_ = writeBehind.get();
    }
  }
  hr = ForEachItem(files.Get(), [&](IIndexFile* file) {
    if (passFlags != kPassPrepare || file->IsAutoDownload() == S_OK) {
      BOOL wasCopied = FALSE;
      const HRESULT done = DownloadFileFromParent(file, passFlags, integrityLevel, &wasCopied);
      if (FAILED(done)) return done;
      const GUID* id = IdentifierOf(file);
      if (wasCopied && id) copied.push_back(*id);
    }
    SetProgressText(PROGRESS_STEP_FILE);
    return S_OK;
  });
  if (passFlags == kPassCopy) {
    HoldCopyReadSize(false);
    EndReadAhead();
    writeBehind_ = nullptr;  // the write-back stops with the pass
  }
  // What was copied before a failure is reported all the same.
  if (!copied.empty()) ReportCopiedFiles(copied);
  if (FAILED(hr) || passFlags != kPassPrepare) return FAILED(hr) ? hr : S_OK;

  ComPtr<IPackageEnum> packages;
  hr = libraryIndex_->EnumPackages(IID_IPackageEnum, packages.PutVoid());
  if (SUCCEEDED(hr)) hr = packages->Reset();
  if (FAILED(hr)) return hr;
  hr = ForEachItem(packages.Get(), [&](IPackage* package) {
    HRESULT done = S_OK;
    if (package->IsSubscribed() == S_OK) {
      done = DownloadPackageFiles(package, passFlags);
    } else if (package->GetFlag08() == S_OK) {
      done = PrepareUnsubscribed(package, passFlags);
    }
    return FAILED(done) ? done : S_OK;
  });
  return FAILED(hr) ? hr : S_OK;
}

HRESULT CSyncMCIDDB::PrepareUnsubscribed(IPackage* package, WORD passFlags) {
  DownloadWindow window;
  if (FAILED(ReadDownloadWindow(package, &window))) return S_OK;
  const DWORD now = clock_ ? clock_() : CurrentUnixSeconds();
  const WindowDecision decision = DecideDownloadWindow(&window, now, draw_);
  if (decision.prepare) {
    const HRESULT hr = DownloadPackageFiles(package, passFlags);
    if (FAILED(hr)) return hr;
  }
  return decision.write ? WriteDownloadWindow(package, &window) : S_OK;
}

void CSyncMCIDDB::ReportCopiedFiles(const std::vector<GUID>& copied) {
  std::vector<GUID> sorted(copied);
  std::sort(sorted.begin(), sorted.end(), GuidLess);
  ComPtr<IPackageEnum> packages;
  if (FAILED(libraryIndex_->EnumPackages(IID_IPackageEnum, packages.PutVoid())) || FAILED(packages->Reset())) return;
  ForEachItem(packages.Get(), [&](IPackage* package) {
    ComPtr<IIndexFileEnum> files;
    if (package->IsSubscribed() != S_OK || package->IsExtension() == S_OK ||
        FAILED(package->EnumFiles(IID_IIndexFileEnum, files.PutVoid())) || FAILED(files->Reset()))
      return S_OK;
    bool headed = false;
    ForEachItem(files.Get(), [&](IIndexFile* file) {
      const GUID* id = IdentifierOf(file);
      if (!id || !Listed(sorted, sorted.size(), *id)) return S_OK;
      if (!headed) {
        std::string name, attributes;
        if (FAILED(IndexObjectName(package, &name)) ||
            FAILED(ListPackageAttributes(libraryIndex_.Get(), package, &attributes)))
          return S_OK;
        const DWORD heading =
            package->HasAttribute(&kLatestPackageAttribute) == S_OK ? EV_PACKAGE_LATEST_UPDATED : EV_PACKAGE_UPDATED;
        PushEngineError(S_OK, 6, heading, name.c_str(), attributes.c_str());
        headed = true;
      }
      std::string fileName;
      if (SUCCEEDED(IndexObjectName(file, &fileName))) PushEngineError(S_OK, 6, EV_PACKAGE_FILE, fileName.c_str());
      return S_OK;
    });
    return S_OK;
  });
}

HRESULT CSyncMCIDDB::DownloadPackageById(const GUID* package, WORD passFlags) {
  if (!libraryIndex_) return E_UNEXPECTED;
  ComPtr<IPackage> found;
  const HRESULT hr = libraryIndex_->FindObject(package, IID_IPackage, found.PutVoid());
  return FAILED(hr) ? hr : DownloadPackageFiles(found.Get(), passFlags);
}

HRESULT CSyncMCIDDB::DownloadPackageFiles(IPackage* package, WORD passFlags) {
  if (!package) return E_INVALIDARG;
  if (package->TestFlag1() == S_OK) return S_FALSE;
  ComPtr<IIndexFileEnum> files;
  HRESULT hr = package->EnumFiles(IID_IIndexFileEnum, files.PutVoid());
  if (SUCCEEDED(hr)) hr = files->Reset();
  if (SUCCEEDED(hr)) hr = ForEachItem(files.Get(), [&](IIndexFile* file) {
    const HRESULT done = DownloadFileFromParent(file, passFlags, kIntegrityChecksums, nullptr);
    return FAILED(done) ? done : S_OK;
  });
  if (FAILED(hr)) return hr;
  for (auto library : {&IPackage::GetConfigDLL, &IPackage::GetDeployDLL}) {
    ComPtr<IIndexFile> file;
    if (FAILED((package->*library)(IID_IIndexFile, file.PutVoid())) || !file) continue;
    hr = DownloadFileFromParent(file.Get(), passFlags, kIntegrityChecksums, nullptr);
    if (FAILED(hr)) return hr;
  }
  return S_OK;
}

// ---- One file ------------------------------------------------------------------

HRESULT CSyncMCIDDB::DownloadFileFromParent(IIndexFile* file, WORD passFlags, WORD integrityLevel, BOOL* copied) {
  if (!file) return E_INVALIDARG;
  if (copied) *copied = FALSE;
  HRESULT hr = S_OK;
  if (passFlags == kPassPrepare) {
    hr = DropRefusedLocation(file);
    if (FAILED(hr)) return hr;
  }
  // Done already: an auto-deploy file is done when its second copy is.
  hr = file->IsAutoDeploy();
  if (SUCCEEDED(hr)) hr = hr == S_OK ? file->GetFlag08() : file->IsInLibrary();
  if (FAILED(hr) || hr == S_OK) return hr;

  std::string location;
  hr = LocationOf(file, &location);
  if (hr == HS_E_ABSENT) {
    if (passFlags == kPassPrepare) {
      hr = GiveParentLocation(file);
      if (FAILED(hr)) return hr;
    }
    return S_FALSE;
  }
  if (FAILED(hr)) return hr;
  if (passFlags == kPassCopy) {
    hr = CopyFromParent(file, location, integrityLevel, copied);
    return FAILED(hr) ? hr : S_FALSE;
  }
  if (passFlags == kPassVerify) return VerifyInLibrary(file, location);
  return S_FALSE;
}

HRESULT CSyncMCIDDB::GiveParentLocation(IIndexFile* file) {
  if (!parentIndex_) return E_UNEXPECTED;
  const GUID* id = IdentifierOf(file);
  ComPtr<IIndexFile> entry;
  ComPtr<IUnknown> location;
  HRESULT hr = id ? parentIndex_->FindObject(id, IID_IIndexFile, entry.PutVoid()) : HS_E_ABSENT;
  if (SUCCEEDED(hr)) hr = entry->GetLocation(IID_IUnknown, location.PutVoid());
  if (FAILED(hr)) {
    // The download ends here; the record names the file that has no place
    // in the library (a file without an identifier is never found).
    const std::string name = NameOf(file);
    std::string where = id ? std::string() : UnidentifiedParentLocation(parentIndex_.Get(), name);
    if (where.empty()) where = name;
    PushEngineError(hr, 1, EV_PARENT_COPY_FAILED, where.c_str(), name.c_str());
    return hr;
  }
  // A location that would lead out of the library, or onto its own files,
  // or that names no path below it, is never taken.
  std::string text;
  if (FAILED(StringObjectText(location.Get(), &text))) text.clear();
  const HRESULT refusal = LocationRefusal(libraryVfs_.Get(), text);
  if (FAILED(refusal)) {
    PushRefused(text, NameOf(entry.Get()), refusal);
    return S_OK;
  }
  hr = file->SetLocation(location.Get());
  if (SUCCEEDED(hr)) changed_ = TRUE;
  return hr;
}

HRESULT CSyncMCIDDB::DropRefusedLocation(IIndexFile* file) {
  // A location kept from before that the check now refuses (or that names
  // no path below the library) is not kept: the entry goes on without one,
  // and so without a copy, until the parent gives it a location again.
  std::string location;
  if (LocationOf(file, &location) != S_OK) return S_OK;
  const HRESULT refusal = LocationRefusal(libraryVfs_.Get(), location);
  if (SUCCEEDED(refusal)) return S_OK;
  PushRefused(location, NameOf(file), refusal);
  HRESULT hr = file->SetLocation(nullptr);
  if (SUCCEEDED(hr)) hr = file->SetInLibrary(FALSE);
  if (SUCCEEDED(hr)) hr = file->SetFlag08(FALSE);
  if (SUCCEEDED(hr)) changed_ = TRUE;
  return hr;
}

HRESULT CSyncMCIDDB::CopyFromParent(IIndexFile* file, const std::string& location, WORD integrityLevel,
                                    BOOL* copied) {
  const GUID* id = IdentifierOf(file);
  if (!id) return S_OK;
  if (!parentIndex_) return E_UNEXPECTED;
  // A located file the parent does not list ends the copy pass with the
  // look-up's failure; one the parent lists but does not hold is not
  // copied.
  ComPtr<IIndexFile> entry;
  HRESULT hr = parentIndex_->FindObject(id, IID_IIndexFile, entry.PutVoid());
  if (FAILED(hr)) return hr;
  const std::string name = NameOf(entry.Get());
  ComPtr<IUnknown> parentLocation;
  std::string source;
  if (entry->IsInLibrary() != S_OK || FAILED(entry->GetLocation(IID_IUnknown, parentLocation.PutVoid())) ||
      FAILED(StringObjectText(parentLocation.Get(), &source)))
    return S_OK;
  ComPtr<IUnknown> from, to;
  if (FAILED(CheckedLocator(source, from.Put()))) {
    PushRefused(source, name);
    return S_OK;
  }
  if (FAILED(CheckedLocator(location, to.Put()))) {
    PushRefused(location, name);
    return S_OK;
  }

  // A file the library file check has judged is copied without a second
  // look; any other is looked at first, and what that look reports is
  // dropped.
  CopyPassState* pass = CopyPassState::Of(this);
  if (!CopyPassState::Holds(pass, checkCleared_, checkClearedSorted_, *id)) {
    EngineErrorStack().PushMarker();
    // A file this pass knows to be missing is judged as the check of its
    // copy would judge a missing one, without opening it.
    std::string path;
    bool known = integrityLevel == kIntegrityChecksums && pass && pass->KnownMissing(location);
    if (known) {
      LibraryErrorStack().PushMarker();
      known = SUCCEEDED(NativePathOf(libraryVfs_.Get(), to.Get(), &path));
      LibraryErrorStack().PopToMarker();
    }
    const HRESULT missing = S_FALSE;
    const HRESULT scanned = known ? ScanLibraryTarget(file, integrityLevel, location, to.Get(), path, &missing)
                                  : ScanLibraryFile(file, integrityLevel);
    EngineErrorStack().PopToMarker();
    if (scanned == S_OK) return S_OK;
  }
  // The parent's index gives its file's size exactly: a longer one is
  // refused.
  DWORD size = 0;
  const uint64_t sizeLimit = SUCCEEDED(entry->GetSize(&size)) ? uint64_t(size) : kNoSizeLimit;
  CopiedDigest digest;
  hr = CopyIntoFolder(from.Get(), to.Get(), TRUE, location, &digest, sizeLimit);
  NoteCopied(location, FAILED(hr) ? CopiedDigest() : digest);
  if (FAILED(hr)) {
    PushEngineError(hr, 2, EV_PARENT_COPY_FAILED, source.c_str(), name.c_str());
    return S_OK;
  }
  PushEngineError(S_OK, 4, EV_PARENT_FILE_COPIED, source.c_str(), name.c_str());
  if (copied) *copied = TRUE;
  if (entry->IsAutoDeploy() != S_OK) return S_OK;

  // The second copy, inside the library, at the path the name gives.
  ComPtr<IUnknown> target;
  const std::string secondPath = NameAsPath(name);
  hr = CheckedLocator(secondPath, target.Put());
  if (SUCCEEDED(hr)) {
    CopiedDigest second;
    hr = CopyIntoFolder(to.Get(), target.Get(), FALSE, secondPath, &second, sizeLimit);
    NoteCopied(secondPath, FAILED(hr) ? CopiedDigest() : second);
  }
  if (FAILED(hr)) {
    PushEngineError(hr, 2, EV_PARENT_COPY_FAILED, location.c_str(), name.c_str());
  } else {
    PushEngineError(S_OK, 4, EV_AUTODEPLOY_COPIED, location.c_str(), name.c_str());
  }
  return S_OK;
}

HRESULT CSyncMCIDDB::CopyIntoFolder(IUnknown* source, IUnknown* destination, BOOL fromParent,
                                    const std::string& location, CopiedDigest* digest, uint64_t sizeLimit) {
  // A folder made for an earlier copy of this download is not made again
  // unless the copy cannot create its file in it.
  const std::string folder = FolderKey(location);
  CopyPassState* pass = CopyPassState::Of(this);
  const auto make = [&] {
    bool created = false;
    if (CreateFoldersOf(libraryVfs_.Get(), location, &created)) {
      foldersMade_.insert(folder);
      if (created && pass) pass->NoteCreatedFolder(folder);
    } else {
      foldersMade_.erase(folder);
    }
  };
  if (pass) pass->NoteWriting(location);
  if (foldersMade_.count(folder) != 0)
    return CopyFileToLibrary(source, destination, fromParent, digest, make, sizeLimit);
  make();
  return CopyFileToLibrary(source, destination, fromParent, digest, {}, sizeLimit);
}

void CSyncMCIDDB::NoteCopied(const std::string& location, const CopiedDigest& digest) {
  // A copy that failed left the file as it was, which is read again.
  if (digest.known) {
    copiedDigests_[CopiedKey(location)] = digest;
  } else {
    copiedDigests_.erase(CopiedKey(location));
  }
}

HRESULT CSyncMCIDDB::VerifyLocation(IUnknown* locator, const std::string& location, IIndexFile* file) {
  const auto copied = copiedDigests_.find(CopiedKey(location));
  if (copied == copiedDigests_.end()) return VerifyLibraryFile(locator, file);
  return CompareWithChecksum(file, copied->second.md5);
}

HRESULT CSyncMCIDDB::VerifyInLibrary(IIndexFile* file, const std::string& location) {
  ComPtr<IUnknown> locator;
  if (FAILED(CheckedLocator(location, locator.Put()))) return S_FALSE;
  HRESULT hr = VerifyLocation(locator.Get(), location, file);
  if (hr == SYNC_S_CHECKSUM_DIFFERS) {
    PushEngineError(S_FALSE, 1, EV_CHECKSUM_ERROR, NameOf(file).c_str());
    // The copy is known to be damaged: it goes, so that the next download
    // fetches it again instead of taking it for present by its size.
    EngineErrorStack().PushMarker();
    libraryVfs_->Delete(IID_IUnknown, locator.Get());
    EngineErrorStack().PopToMarker();
    copiedDigests_.erase(CopiedKey(location));
    return S_FALSE;
  }
  if (hr != S_OK) return hr;
  hr = file->SetInLibrary(TRUE);
  if (FAILED(hr)) return hr;
  changed_ = TRUE;
  if (file->IsAutoDeploy() != S_OK) return S_OK;

  const std::string name = NameOf(file);
  ComPtr<IUnknown> copy;
  if (FAILED(CheckedLocator(NameAsPath(name), copy.Put()))) return S_OK;
  const HRESULT second = VerifyLocation(copy.Get(), NameAsPath(name), file);
  if (second == S_OK) {
    hr = file->SetFlag08(TRUE);
    if (SUCCEEDED(hr)) changed_ = TRUE;
    return hr;
  }
  if (second == SYNC_S_CHECKSUM_DIFFERS) PushEngineError(SYNC_S_CHECKSUM_DIFFERS, 1, EV_CHECKSUM_ERROR, name.c_str());
  return FAILED(second) ? second : S_OK;
}
