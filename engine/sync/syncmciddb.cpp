/*
 * Loads a library's database under its lock, optionally with the index of a parent beside it, and
 * saves or drops the changes made in memory. Open reads the library first, and only a failure
 * there fails it; a parent that cannot be read merely leaves no parent index. Commit saves when
 * changed_ is set and then ends through Rollback, which lets go of the lock and marks the object
 * closed. From that state Reload loads the library again, keeping the parent objects that Open
 * read.
 */
#include "engine/sync/syncmciddb.h"

#include <new>
#include <vector>

#include "engine/progress/progress.h"
#include "engine/report/notifications.h"
#include "engine/tasks/lumettasks.h"
#include "libfiles/httpvfs.h"
#include "libfiles/librarydb.h"
#include "libfiles/localvfs.h"
#include "platform/win32/misc.h"
#include "storage/com/classreg.h"
#include "storage/nodes/nodehelpers.h"

namespace {

// Each configured parent has its own cache file in the library, so reading the secondary parent
// does not overwrite the primary's copy.
constexpr char kPrimaryCache[] = "/index/cache1.dat";
constexpr char kSecondaryCache[] = "/index/cache2.dat";
// Keys of nodes in the library database. The parents' settings lie under 1 -> 1 and 1 -> 2, and
// the identity is a key below those, so the primary parent's is at 1 -> 1 -> 13.
constexpr LONG kParentsNode = 1;
constexpr LONG kIndexNode = 2;
constexpr LONG kNotificationNode = 11;
constexpr LONG kParentIdentityKey = 13;
constexpr BYTE kProgressLevel = 1;

// The records above the last marker, taken off the stack with the marker:
// an attempt that is kept puts them back with PushAgain.
ErrorRecordArray TakeRecordsAboveMarker() {
  // With the stack A, marker, B, C the search stops at first = 2, and B and C are kept in that
  // order. They are copied before PopToMarker takes them off.
  CErrorStack& stack = EngineErrorStack();
  ErrorRecordArray kept;
  const ULONG count = stack.GetCount();
  ULONG first = count;
  while (first > 0 && !CErrorStack::IsMarker(stack.GetAt(first - 1))) --first;
  for (ULONG i = first; i < count; ++i) kept.push_back(stack.GetAt(i));
  stack.PopToMarker();
  return kept;
}

void PushAgain(const ErrorRecordArray& records) {
  for (const ErrorRecord& r : records) {
    // A record with fewer than three inserts passes null for the rest.
    const auto insert = [&](size_t i) { return i < r.inserts.size() ? r.inserts[i].c_str() : nullptr; };
    EngineErrorStack().Push(r.hr, r.messageId, r.type, insert(0), insert(1), insert(2));
  }
}

void StartProgressLevel() {
  if (IWProgressEntry* entry = GetTaskProgress()) {
    entry->SetStep(1, kProgressLevel);
    entry->SetPosition(0, kProgressLevel);
    entry->SetTotal(3, kProgressLevel);
  }
}

void StepProgressLevel() {
  if (GetTaskProgress()) SetProgressText(PROGRESS_STEP_FILE);
}

void EndProgressLevel() {
  if (GetTaskProgress()) ResetTaskProgressLevel(kProgressLevel);
}

// A new object asked for riid; the creation reference is dropped.
template <typename T>
HRESULT CreateAs(REFIID riid, void** ppv) {
  if (!ppv) return E_INVALIDARG;
  *ppv = nullptr;
  auto* made = new (std::nothrow) T;
  if (!made) return E_OUTOFMEMORY;
  // When riid is not supported, the Release below drops the only reference and the object goes
  // with it.
  const HRESULT hr = made->QueryInterface(riid, ppv);
  made->Release();
  return hr;
}

}  // namespace

int RegisterSyncClasses() {
  return SUCCEEDED(RegisterClassCreator(&CLSID_CSyncMCIDDB, &CreateAs<CSyncMCIDDBFactory>, "CSyncMCIDDB")) ? 1 : 0;
}

// ---- Factory -------------------------------------------------------------------

// The outer object is ignored: no aggregation.
HRESULT CSyncMCIDDBFactory::CreateInstance(IUnknown*, REFIID riid, void** out) {
  return CreateAs<CSyncMCIDDB>(riid, out);
}

HRESULT CSyncMCIDDBFactory::LockServer(BOOL) { return E_NOTIMPL; }

HRESULT CSyncMCIDDBFactory::CreateAndOpen(IUnknown* library, IUnknown*, REFIID riid, void** out) {
  if (!out) return E_INVALIDARG;
  *out = nullptr;
  auto* sync = new (std::nothrow) CSyncMCIDDB;
  if (!sync) return E_OUTOFMEMORY;
  // Opened without a host or a parent. The Release below balances the creation on every path, so a
  // failed Open or query leaves no object behind and *out null.
  HRESULT hr = sync->Open(nullptr, library, nullptr, FALSE);
  if (SUCCEEDED(hr)) hr = sync->QueryInterface(riid, out);
  sync->Release();
  return hr;
}

// ---- Life ----------------------------------------------------------------------

CSyncMCIDDB::CSyncMCIDDB() = default;

// Dropping the last reference saves pending changes, and the result is lost; a caller that wants
// them discarded calls Rollback first. The files are disconnected only after Commit, which still
// writes through them.
CSyncMCIDDB::~CSyncMCIDDB() {
  Commit();
  DisconnectFiles();
  // What Commit left: a lock is ended only by Commit, Rollback or a failure.
  ReleaseLibraryDatabaseLock(&lock_);
}

void CSyncMCIDDB::DisconnectFiles() {
  if (parentVfs_) parentVfs_->Disconnect();
  if (libraryVfs_) libraryVfs_->Disconnect();
}

void CSyncMCIDDB::ReleaseHeld() {
  parentVfs_.Reset();
  libraryVfs_.Reset();
  parentRoot_.Reset();
  libraryRoot_.Reset();
  libraryIndex_.Reset();
  parentIndex_.Reset();
}

// Leaves both open_ and closed_ false: Commit then does nothing, Reload answers E_UNEXPECTED, and
// only another Open can bring the object back into use.
void CSyncMCIDDB::FailOpen() {
  DisconnectFiles();
  ReleaseHeld();
  ReleaseLibraryDatabaseLock(&lock_);
  open_ = FALSE;
  closed_ = FALSE;
  EndProgressLevel();
}

HRESULT CSyncMCIDDB::ConnectLibrary(IUnknown* path, REFIID riid, void** out) {
  if (!out) return E_INVALIDARG;
  *out = nullptr;
  std::string text;
  HRESULT hr = path ? LocatorTextOf(path, &text) : E_INVALIDARG;
  if (FAILED(hr)) return hr;
  auto* made = new (std::nothrow) CLocalVFS(text.c_str());
  if (!made) return E_OUTOFMEMORY;
  auto vfs = ComPtr<IWVFS>::Adopt(made);
  hr = vfs->Connect();
  if (FAILED(hr)) return hr;
  return vfs->QueryInterface(riid, out);
}

HRESULT CSyncMCIDDB::LoadLocked() {
  // A writer that holds the lock (a console between its passes) is waited
  // for; only the last attempt's records are kept.
  HRESULT hr = S_OK;
  // With 21 retries there are at most 22 attempts and 21 waits of 1000 ms, so a lock that stays
  // busy fails the load after about 21 seconds of waiting. Any result other than DB_E_LOCKED ends
  // the loop at once.
  for (int retries = 0;; ++retries) {
    EngineErrorStack().PushMarker();
    hr = LoadLibraryDatabase(&version_, libraryVfs_.Get(), IID_IWHSNode, libraryRoot_.PutVoid(), &lock_);
    const ErrorRecordArray records = TakeRecordsAboveMarker();
    if (hr != DB_E_LOCKED || retries >= kDatabaseLockRetries) {
      PushAgain(records);
      // A damaged current generation, read at the one before: said so, and
      // the next Commit writes a generation past both.
      const CDatabaseNames* names = SUCCEEDED(hr) ? DatabaseNamesOf(lock_) : nullptr;
      if (names && FAILED(names->damage)) {
        PushEngineError(names->damage, 2, EV_LIBRARY_INDEX_UNREADABLE);
        changed_ = TRUE;
      }
      return hr;
    }
    // Whatever the failed attempt left in lock_ is let go before the wait, so that the next
    // attempt starts without it.
    ReleaseLibraryDatabaseLock(&lock_);
    if (wait_) {
      wait_(kDatabaseLockWait);
    } else {
      Sleep(kDatabaseLockWait);
    }
  }
}

// ---- Open ----------------------------------------------------------------------

HRESULT CSyncMCIDDB::Open(IUnknown* host, IUnknown* library, IUnknown* parentOverride, BOOL withParent) {
  library_ = ComPtr<IUnknown>(library);
  host_.Reset();
  if (host) host->QueryInterface(kSchedulerHostIid, host_.PutVoid());
  StartProgressLevel();
  // An object still open saves its changes before it is opened anew. Commit sets closed_, so the
  // next block then disconnects and releases what the earlier Open held.
  if (open_) Commit();
  if (closed_) {
    DisconnectFiles();
    ReleaseHeld();
  }
  withParent_ = withParent;

  HRESULT hr = ConnectLibrary(library, IID_IWVFS, libraryVfs_.PutVoid());
  if (FAILED(hr)) {
    FailOpen();
    return hr;
  }
  hr = LoadLocked();
  StepProgressLevel();
  if (FAILED(hr)) {
    PushEngineError(hr, 1, EV_LIBRARY_NOT_ACCESSIBLE);
    FailOpen();
    return hr;
  }
  // A library without a stored number starts from 0; this is not an error.
  DWORD number = 0;
  if (FAILED(GetNodePathValue(libraryRoot_.Get(), HSGetU32(&number), {kNotificationNode}))) number = 0;
  lastNotification_ = number;
  hr = CreateObjectAtPath(libraryRoot_.Get(), IID_IMCIndex, libraryIndex_.PutVoid(), {kIndexNode});
  if (FAILED(hr)) {
    PushEngineError(hr, 1, EV_LIBRARY_INDEX_UNREADABLE);
    FailOpen();
    return hr;
  }
  // Runs only after the index is loaded, because that index decides which of the files listed
  // aside are really withdrawn.
  DeleteWithdrawnLeftAside();

  if (withParent && !parentOverride) {
    // The secondary parent is tried only when the primary fails at any step, not just on a
    // refusal. Neither result reaches the caller; parentIndex_ tells whether a parent was read.
    if (FAILED(ReadConfiguredParent(1, kPrimaryCache, true, EV_PRIMARY_PARENT_DENIED))) {
      const HRESULT secondary = ReadConfiguredParent(2, kSecondaryCache, false, EV_SECONDARY_PARENT_DENIED);
      if (SUCCEEDED(secondary)) PushEngineError(secondary, 2, EV_SECONDARY_PARENT_USED);
    }
  }
  // An override is read even when withParent is false, and it keeps both configured parents from
  // being tried.
  if (parentOverride) ReadOverride(parentOverride);

  open_ = TRUE;
  closed_ = FALSE;
  EndProgressLevel();
  return S_OK;
}

HRESULT CSyncMCIDDB::TakeParentIndex() {
  ComPtr<IRHSNode> node;
  HRESULT hr = OpenNodePath(FALSE, parentRoot_.Get(), IID_IRHSNode, node.PutVoid(), {kIndexNode});
  if (SUCCEEDED(hr)) hr = CreateObjectFromNode(node.Get(), IID_IMCIndex, parentIndex_.PutVoid());
  return hr;
}

HRESULT CSyncMCIDDB::ReadConfiguredParent(LONG which, const char* cache, bool step, DWORD deniedEvent) {
  parentVfs_.Reset();
  parentRoot_.Reset();
  parentIndex_.Reset();
  ComPtr<IWHSNode> settings;
  HRESULT hr = OpenNodePath(TRUE, libraryRoot_.Get(), IID_IWHSNode, settings.PutVoid(), {kParentsNode, which});
  // Set only around ConnectParent and put back to 0 before the result is checked, so a failure
  // cannot leave it standing for later calls.
  connectingParent_ = which;
  if (SUCCEEDED(hr)) hr = ConnectParent(settings.Get(), IID_IRVFS, parentVfs_.PutVoid());
  connectingParent_ = 0;
  if (FAILED(hr)) return hr;
  // A new parent file system applies its server information afresh.
  serverInfoApplied_ = 0;

  ComPtr<IWHSNode> identity;
  GUID id = UNSET_GUID;
  if (FAILED(OpenNodePath(TRUE, settings.Get(), IID_IWHSNode, identity.PutVoid(), {kParentIdentityKey})) ||
      FAILED(ReadNodeClassId(identity.Get(), &id)))
    id = UNSET_GUID;
  // The load may replace id with the identity it finds; this copy shows afterwards whether it
  // changed.
  const GUID stored = id;
  ComPtr<IUnknown> cacheLocator;
  hr = CreateLocator(cache, cacheLocator.Put());
  if (SUCCEEDED(hr)) {
    // A record of its own, so that loading the parent does not touch version_, with which Commit
    // saves the library.
    DatabaseVersionRecord version{2, 2, 0};
    hr = LoadParentIndexFile(&version, parentVfs_.Get(), IID_IRHSNode, parentRoot_.PutVoid(), &id, libraryVfs_.Get(),
                             cacheLocator.Get());
  }
  if (step) StepProgressLevel();
  // The identity is kept only for a database that was read whole, so a
  // cache that did not read is copied again next time.
  if (SUCCEEDED(hr) && identity && !IsEqualGUID(id, stored) && SUCCEEDED(WriteNodeClassId(identity.Get(), &id)))
    changed_ = TRUE;
  // Only a refusal by the web server gets the denied event. The test comes before TakeParentIndex,
  // so it judges the load alone.
  if (IsHttpRefusal(hr)) PushEngineError(hr, 1, deniedEvent);
  if (SUCCEEDED(hr)) hr = TakeParentIndex();
  return hr;
}

HRESULT CSyncMCIDDB::ReadOverride(IUnknown* parentOverride) {
  parentVfs_.Reset();
  parentRoot_.Reset();
  parentIndex_.Reset();
  std::string text;
  HRESULT hr = LocatorTextOf(parentOverride, &text);
  if (FAILED(hr)) return hr;
  auto* made = new (std::nothrow) CLocalVFS(text.c_str());
  if (!made) return E_OUTOFMEMORY;
  parentVfs_ = ComPtr<IRVFS>::Adopt(made);
  hr = parentVfs_->Connect();
  if (FAILED(hr)) return hr;
  serverInfoApplied_ = 0;
  DatabaseVersionRecord version{2, 2, 0};
  // No identity and no cache file are passed, so an override leaves the library's stored
  // identities and caches as they are.
  hr = LoadParentIndexFile(&version, parentVfs_.Get(), IID_IRHSNode, parentRoot_.PutVoid(), nullptr, nullptr, nullptr);
  if (IsHttpRefusal(hr)) PushEngineError(hr, 1, EV_PRIMARY_PARENT_DENIED);
  if (SUCCEEDED(hr)) hr = TakeParentIndex();
  return hr;
}

// ---- Reload, Commit, Rollback --------------------------------------------------

HRESULT CSyncMCIDDB::Reload() {
  // Without the library of a successful Open there is nothing to load.
  if (!closed_ || open_ || !libraryVfs_) return E_UNEXPECTED;
  HRESULT hr = LoadLocked();
  if (FAILED(hr)) {
    PushEngineError(hr, 1, EV_LIBRARY_NOT_ACCESSIBLE);
  } else {
    // The old index object belongs to the database loaded before, so it is made again from the new
    // root.
    libraryIndex_.Reset();
    hr = CreateObjectAtPath(libraryRoot_.Get(), IID_IMCIndex, libraryIndex_.PutVoid(), {kIndexNode});
  }
  if (SUCCEEDED(hr)) {
    open_ = TRUE;
  } else {
    // After a failure open_ and closed_ are both false, so a second Reload answers E_UNEXPECTED.
    ReleaseLibraryDatabaseLock(&lock_);
  }
  closed_ = FALSE;
  return hr;
}

HRESULT CSyncMCIDDB::Commit() {
  // Makes a repeated Commit, or the one in the destructor after an explicit Commit or Rollback, do
  // nothing.
  if (!open_) return S_OK;
  HRESULT hr = S_OK;
  if (changed_) {
    if (!libraryRoot_) {
      hr = E_UNEXPECTED;
    } else {
      // The order matters. The number and the index go into the tree first, the list of withdrawn
      // files is put aside next, and then the database is saved. The files themselves are deleted
      // only after the save succeeded; deleted earlier, a failed save would leave an index that
      // lists missing files.
      hr = SetNodePathValue(libraryRoot_.Get(), HSSetU32(lastNotification_), {kNotificationNode});
      if (SUCCEEDED(hr)) hr = SaveObjectAtPath(libraryRoot_.Get(), libraryIndex_.Get(), {kIndexNode});
      if (SUCCEEDED(hr)) KeepWithdrawnAside();
      if (SUCCEEDED(hr))
        hr = SaveLibraryDatabase(&version_, libraryVfs_.Get(), IID_IWHSNode, libraryRoot_.Get(), &lock_);
      if (SUCCEEDED(hr)) DeleteWithdrawn();
    }
  }
  // Runs after success and failure alike to reset the state; the caller still gets the result of
  // the save.
  Rollback();
  return hr;
}

HRESULT CSyncMCIDDB::Rollback() {
  if (lock_) {
    ReleaseLibraryDatabaseLock(&lock_);
    // Recorded only when a lock was still held and there were changes to lose; dropping an
    // unchanged library stays silent.
    if (changed_) PushEngineError(S_OK, 4, EV_LIBRARY_ROLLED_BACK);
  }
  changed_ = FALSE;
  open_ = FALSE;
  closed_ = TRUE;
  // The index on disk still lists these files when the changes are dropped, so they must not be
  // deleted by a later Commit.
  withdrawn_.clear();
  return S_OK;
}

// ---- Slots of later operations ---------------------------------------------------

HRESULT CSyncMCIDDB::Reserved() { return E_NOTIMPL; }
HRESULT CSyncMCIDDB::SendNotifications() {
  // The leading :: picks the free function; without it the name would find this method. It gets
  // pointers to the number and the change flag, and a new number reaches the database only through
  // a Commit with changed_ set.
  return ::SendNotifications({libraryIndex_.Get(), library_.Get(), &lastNotification_, &changed_});
}
