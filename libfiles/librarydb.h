// The library database on a library's file system: the generation files of
// "/index/", the two pointer files that name the current one, the lock file
// "/mcid.lok" that marks a library and serialises its writers, and the read
// of a parent's database through a local cache copy.
//
// Crash safety: a save makes its generation file durable before it renames
// it into place, the index directory after the rename, and each pointer
// file before the other is opened. The pointer written first is the one
// readers are not relying on, so at every instant one pointer is valid.
#pragma once

#include "libfiles/compresseddb.h"
#include "storage/com/objectbase.h"
#include "storage/vfs.h"

// Status codes of the library database.
constexpr HRESULT DB_E_NOT_A_LIBRARY = MakeHr(0x80040700u);  // also: no valid pointer, locator not made
constexpr HRESULT DB_E_LOCKED = MakeHr(0x80040701u);
constexpr HRESULT DB_E_EXISTS = MakeHr(0x80040702u);
constexpr HRESULT DB_E_DISK_FULL = MakeHr(0x80070070u);

// Events of its records.
constexpr DWORD EV_DB_CANNOT_LOCK_READ = 0x40000710;
constexpr DWORD EV_DB_CANNOT_READ = 0x40000711;
constexpr DWORD EV_DB_CANNOT_LOCK_WRITE = 0x40000714;
constexpr DWORD EV_DB_CANNOT_SYNC_READ = 0x40000715;
constexpr DWORD EV_DB_CANNOT_WRITE = 0x40000716;
constexpr DWORD EV_DB_DISK_ALMOST_FULL = 0x40000717;  // %1 the library's root with a trailing backslash

// The fewest bytes free on the library's disk that a save needs.
constexpr ULONGLONG kLibraryMinimumFreeSpace = 512000;

// The child of a library database's root that holds the library's index.
constexpr LONG kLibraryIndexKey = 2;

COM_INTERFACE(IDatabaseFileInfo) : IUnknown {
  // E_UNEXPECTED when no name is set.
  virtual HRESULT GetCurrentName(REFIID riid, void** out) = 0;
  virtual HRESULT GetNextName(REFIID riid, void** out) = 0;

 protected:
  ~IDatabaseFileInfo() = default;
};
DECLARE_IID(IDatabaseFileInfo, "{45A516D1-7BD3-11D3-B090-00105A305A2B}");

COM_INTERFACE(IWDatabaseFileInfo) : IDatabaseFileInfo {
  virtual HRESULT SetNames(IUnknown* current, IUnknown* next) = 0;

 protected:
  ~IWDatabaseFileInfo() = default;
};
DECLARE_IID(IWDatabaseFileInfo, "{48C3C212-D6A2-11D4-BC61-005004361982}");

// Which pointer file a load relied on.
enum class DatabasePointer { None, Primary, Secondary };

// What both handles keep: the names and the database id read with them
// (UNSET_GUID when the pointer carried none, or for generation 0).
class CDatabaseNames : public CObjectBase {
 public:
  ~CDatabaseNames() override;
  HRESULT CurrentName(REFIID riid, void** out) const;
  HRESULT NextName(REFIID riid, void** out) const;
  void SetNamesOf(IUnknown* current, IUnknown* next);
  // The current name's text ("" when none).
  std::string CurrentText() const;

  GUID id = UNSET_GUID;
  DatabasePointer pointer = DatabasePointer::None;
  // A failure: the current generation did not read, and the one the other
  // pointer names was read in its place (see LoadLibraryDatabase).
  HRESULT damage = S_OK;

 protected:
  IUnknown* current_ = nullptr;
  IUnknown* next_ = nullptr;
};

class CDatabaseLockHandle final : public IDatabaseFileInfo, public CDatabaseNames {
 public:
  // Holds `held` (the open lock file, or the library for a read).
  explicit CDatabaseLockHandle(IUnknown* held);
  ~CDatabaseLockHandle() override;
  OBJECT_BASE_UNKNOWN
  void* FindInterface(REFIID riid) override;

  HRESULT GetCurrentName(REFIID riid, void** out) override { return CurrentName(riid, out); }
  // E_UNEXPECTED also when no current name is set.
  HRESULT GetNextName(REFIID riid, void** out) override;

 private:
  IUnknown* held_;
};

class CDatabaseSyncHandle final : public IWDatabaseFileInfo, public CDatabaseNames {
 public:
  OBJECT_BASE_UNKNOWN
  void* FindInterface(REFIID riid) override;

  HRESULT GetCurrentName(REFIID riid, void** out) override { return CurrentName(riid, out); }
  HRESULT GetNextName(REFIID riid, void** out) override { return NextName(riid, out); }
  HRESULT SetNames(IUnknown* current, IUnknown* next) override {
    SetNamesOf(current, next);
    return S_OK;
  }
};

// The handle object behind a handle of this layer, or null.
CDatabaseNames* DatabaseNamesOf(IUnknown* handle);

// The reading step of every load. A pointer file is valid only when it is
// 8 or 24 bytes long and begins with 8 hexadecimal digits; "db.inf" is
// tried first, then "db2.inf". Generation 0 is taken only when both are not
// found and "/index/00000001.db" is not found either; any other failure is
// 0x80040700. With an id and a cache, the parent's file is copied into the
// cache unless the id is the caller's and the cache reads; the caller's id
// becomes the parent's only once the copy reads back whole.
HRESULT LoadDatabaseGeneration(DatabaseVersionRecord* version, IUnknown* library, REFIID rootIid, void** root,
                               REFIID currentIid, void** current, REFIID nextIid, void** next, GUID* id,
                               IUnknown* cacheVfs, IUnknown* cacheLocator);

// A library whose current generation does not read (missing, cut short or
// damaged) is read at the generation the other pointer names, when that
// pointer names the one saved just before or just after the current one
// (a save stopped between its pointers leaves them so) and it reads: the
// failure is pushed as for a failed load (0x40000710, 0x40000711 or
// 0x40000715) and kept in the handle's damage, and the load succeeds. The
// next save writes a generation past both. Reads of a parent never do
// this.
HRESULT LoadLibraryDatabase(DatabaseVersionRecord* version, IUnknown* library, REFIID rootIid, void** root,
                            IUnknown** lockHandle);
HRESULT SaveLibraryDatabase(DatabaseVersionRecord* version, IUnknown* library, REFIID rootIid, IUnknown* root,
                            IUnknown** lockHandle);
HRESULT CreateLibraryDatabase(IUnknown* library, REFIID rootIid, IUnknown* root);
HRESULT ReleaseLibraryDatabaseLock(IUnknown** lockHandle);
HRESULT ReadLibraryDatabase(DatabaseVersionRecord* version, IUnknown* library, REFIID rootIid, void** root,
                            IUnknown** handle);
// Same means equal current names (without case) and equal database ids.
HRESULT IsSameLibraryDatabase(IUnknown* library, IUnknown* handle, BOOL* same, BOOL* failed);
HRESULT SyncReadLibraryDatabase(DatabaseVersionRecord* version, IUnknown* library, REFIID rootIid, void** root,
                                IUnknown** syncHandle);
HRESULT SyncSaveLibraryDatabase(DatabaseVersionRecord* version, IUnknown* library, REFIID rootIid, IUnknown* root,
                                IUnknown* syncHandle, BOOL* lockFailed, BOOL* changed);
HRESULT LoadParentIndexFile(DatabaseVersionRecord* version, IUnknown* parent, REFIID rootIid, void** root, GUID* id,
                            IUnknown* cacheVfs, IUnknown* cacheLocator);

// What a pointer file holds, as hsdump shows it.
struct PointerFileState {
  bool found = false;  // the file opened
  bool valid = false;
  DWORD generation = 0;
  GUID id = UNSET_GUID;
};
PointerFileState ReadPointerFile(IUnknown* library, const char* locator);
