/*
 * Reads and saves a library's database through a file access object that each call connects to the
 * library's folder for itself. Read hands out the content with a handle for its generation; a save
 * passes that handle to LockUnchanged, then the lock it gets to WriteLocked, and ends with Unlock.
 * Between calls the state is in the caller's handles, as the class keeps none.
 */
#include "console/core/librarydatabase.h"

#include "console/core/snapinitem.h"
#include "libfiles/librarydb.h"
#include "libfiles/localvfs.h"

namespace {

HRESULT Connect(const std::u16string& path, ComPtr<IWVFS>* vfs) {
  if (path.empty()) return E_INVALIDARG;
  auto* made = new (std::nothrow) CLocalVFS(WideToNarrow(path).c_str());
  if (!made) return E_OUTOFMEMORY;
  *vfs = ComPtr<IWVFS>::Adopt(made);
  // The caller's pointer already owns the object here, so a failed connection does not leak it.
  return (*vfs)->Connect();
}

LibraryFormat FormatOf(const DatabaseVersionRecord& version) {
  return LibraryFormat{version.set ? TRUE : FALSE, version.version, version.writeVersion};
}

// A handle naming the generation stored now.
HRESULT StoredGeneration(IWVFS* vfs, ComPtr<IUnknown>* generation) {
  return ReadLibraryDatabase(nullptr, vfs, IID_IRHSNode, nullptr, generation->Put());
}

}  // namespace

HRESULT CLibraryDatabaseFiles::CheckFormat(const std::u16string& path, LibraryFormat* format) {
  if (!format) return E_POINTER;
  ComPtr<IWVFS> vfs;
  HRESULT hr = Connect(path, &vfs);
  if (FAILED(hr)) return hr;
  DatabaseVersionRecord version;
  ComPtr<IUnknown> handle;
  hr = ReadLibraryDatabase(&version, vfs.Get(), IID_IRHSNode, nullptr, handle.Put());
  if (SUCCEEDED(hr)) *format = FormatOf(version);
  return hr;
}

HRESULT CLibraryDatabaseFiles::Read(const std::u16string& path, LibraryFormat* format, ComPtr<IWHSNode>* root,
                                    ComPtr<IUnknown>* generation) {
  if (!format || !root || !generation) return E_POINTER;
  ComPtr<IWVFS> vfs;
  HRESULT hr = Connect(path, &vfs);
  if (FAILED(hr)) return hr;
  DatabaseVersionRecord version;
  // The results are gathered in locals, so a failed read leaves all three of the caller's outputs
  // as they were.
  ComPtr<IWHSNode> read;
  ComPtr<IUnknown> handle;
  hr = ReadLibraryDatabase(&version, vfs.Get(), IID_IWHSNode, read.PutVoid(), handle.Put());
  if (FAILED(hr)) return hr;
  *format = FormatOf(version);
  *root = read;
  *generation = handle;
  return S_OK;
}

HRESULT CLibraryDatabaseFiles::LockUnchanged(const std::u16string& path, IUnknown* generation, BOOL* retry,
                                             ComPtr<IUnknown>* lock) {
  if (!retry || !lock) return E_POINTER;
  *retry = FALSE;
  ComPtr<IWVFS> vfs;
  HRESULT hr = Connect(path, &vfs);
  if (FAILED(hr)) return hr;
  IUnknown* held = nullptr;
  hr = LoadLibraryDatabase(nullptr, vfs.Get(), IID_IRHSNode, nullptr, &held);
  // Retry is set only when the database is locked; for other failures it stays FALSE.
  if (hr == DB_E_LOCKED) *retry = TRUE;
  if (FAILED(hr)) {
    ReleaseLibraryDatabaseLock(&held);
    return hr;
  }
  BOOL same = FALSE, failed = FALSE;
  hr = IsSameLibraryDatabase(vfs.Get(), generation, &same, &failed);
  // The comparison can succeed and still find another generation. That becomes an error, so the
  // lock is handed over only for an unchanged database.
  if (SUCCEEDED(hr) && !same) hr = SESSION_E_MODIFIED;
  if (FAILED(hr)) {
    ReleaseLibraryDatabaseLock(&held);
    return hr;
  }
  *lock = ComPtr<IUnknown>::Adopt(held);
  return S_OK;
}

HRESULT CLibraryDatabaseFiles::WriteLocked(const std::u16string& path, IWHSNode* root, const LibraryFormat& format,
                                           IUnknown* lock, ComPtr<IUnknown>* generation) {
  if (!root || !lock || !generation) return E_POINTER;
  ComPtr<IWVFS> vfs;
  HRESULT hr = Connect(path, &vfs);
  if (FAILED(hr)) return hr;
  // The format it was read in is the one it is written in.
  DatabaseVersionRecord version{format.major, format.minor, format.stored ? 1u : 0u};
  // The save gives back the reference it is handed; the lock itself is
  // held until Unlock.
  IUnknown* held = lock;
  held->AddRef();
  hr = SaveLibraryDatabase(&version, vfs.Get(), IID_IWHSNode, root, &held);
  // Read back while the caller still holds the lock, so the handle can serve as the generation for
  // the next LockUnchanged.
  if (SUCCEEDED(hr)) hr = StoredGeneration(vfs.Get(), generation);
  return hr;
}

void CLibraryDatabaseFiles::Unlock(ComPtr<IUnknown>* lock) {
  if (!lock || !*lock) return;
  // Detach empties the caller's pointer, so a second Unlock with it returns at the check above.
  IUnknown* held = lock->Detach();
  ReleaseLibraryDatabaseLock(&held);
}
