// The engine's synchronisation object: one library, its database loaded
// under the database lock, and optionally the index of its parent (the
// primary parent, else the secondary one, or a directory given in their
// place). Every operation of an update, a download or a CID update works on
// what it holds in memory; Commit saves the changes as a new generation.
#pragma once

#include <functional>
#include <string>
#include <unordered_map>
#include <unordered_set>
#include <vector>

#include "engine/logon/credentials.h"
#include "index/indexinterfaces.h"
#include "libfiles/compresseddb.h"
#include "libfiles/netshare.h"
#include "platform/com/comptr.h"
#include "storage/com/objectbase.h"
#include "storage/vfs.h"

// The two passwords of a web parent (engine/parent/siteparams.h).
enum class ParentSecret;
// The index's file enumerator (index/indexenums.h).
struct IIndexFileEnum;
// The write-back of a pass's copies (libfiles/durable.h).
class CWriteBehind;

inline constexpr CLSID CLSID_CSyncMCIDDB = MakeGuid("{6C805762-F41B-11D3-878D-00104BB79039}");
// The scheduler's host interface (ISSHost of the scheduler, which this
// floor does not see): the object only keeps what the host answers.
inline constexpr IID kSchedulerHostIid = MakeGuid("{1503EF41-0589-11D4-818C-00500445A916}");

COM_INTERFACE(ISyncMCIDDB) : IUnknown {
  // Loads the library under its database lock and, with withParent and no
  // override, the index of a configured parent; with an override, the
  // index of that directory. S_OK whatever happened to the parents.
  virtual HRESULT Open(IUnknown* host, IUnknown* library, IUnknown* parentOverride, BOOL withParent) = 0;
  // Loads the database again after Commit or Rollback; E_UNEXPECTED in
  // any other state.
  virtual HRESULT Reload() = 0;
  // Saves the changes as a new generation, then closes.
  virtual HRESULT Commit() = 0;
  // Drops the changes and the lock, and closes.
  virtual HRESULT Rollback() = 0;
  virtual HRESULT UpdateFromParent(BOOL merge, DWORD value) = 0;
  virtual HRESULT CheckLibraryFiles(WORD integrityLevel) = 0;
  virtual HRESULT DownloadPackages(WORD integrityLevel) = 0;
  virtual HRESULT DownloadPackage(const GUID* package) = 0;
  virtual HRESULT UpdateAllCIDs() = 0;
  virtual HRESULT UpdateCIDs(const GUID* cid, BOOL force, WORD integrityLevel) = 0;
  virtual HRESULT Reserved() = 0;  // E_NOTIMPL
  virtual HRESULT ImportPDL(IUnknown* definitionFile) = 0;
  // The time (a date and time object, UTC) and result of the last update.
  virtual HRESULT SetLastUpdateStatus(IUnknown* time, HRESULT result) = 0;

 protected:
  ~ISyncMCIDDB() = default;
};
DECLARE_IID(ISyncMCIDDB, "{6C805761-F41B-11D3-878D-00104BB79039}");

COM_INTERFACE(ISyncMCIDDB2) : ISyncMCIDDB {
  virtual HRESULT SendNotifications() = 0;
  virtual HRESULT ConnectCID(IDistribution* cid) = 0;
  virtual HRESULT DisconnectCID() = 0;

 protected:
  ~ISyncMCIDDB2() = default;
};
DECLARE_IID(ISyncMCIDDB2, "{425117C6-7F9D-41F0-B568-320CA74B3F41}");

COM_INTERFACE(ISyncMCIDDBFactory) : IClassFactory {
  // A new object that has opened the library without a parent; the Open
  // failure when it did not.
  virtual HRESULT CreateAndOpen(IUnknown* library, IUnknown* reserved, REFIID riid, void** out) = 0;

 protected:
  ~ISyncMCIDDBFactory() = default;
};
DECLARE_IID(ISyncMCIDDBFactory, "{6C805763-F41B-11D3-878D-00104BB79039}");

// The time span within which a package the library does not subscribe to
// is fetched, and the library's progress on it. Compared unsigned.
struct DownloadWindow {
  DWORD start = 0;           // seconds since 1970, UTC
  DWORD end = 0;             // seconds since 1970, UTC
  DWORD downloadTime = 0;    // 0 none chosen, 1 prepared, else when to prepare
  DWORD scheduledWindow = 0; // the window the download time was chosen for
  DWORD windowNumber = 0;    // 0xFFFFFFFF: the package has no window
  DWORD spare = 0;           // carried unchanged
  DWORD state = 0;           // 1 waiting, 2 prepared, 0xFFFFFFFF not stored
};

// The attributes sets that hold a package's window and its state.
inline constexpr GUID kDownloadWindowSet = MakeGuid("{3A355723-61A1-49A7-8824-8868DA0A4958}");
inline constexpr GUID kDownloadStateSet = MakeGuid("{16930CA1-1E3F-409E-933A-AFF4E10A6297}");

// A date and time of day taken as UTC, in seconds since 1 January 1970,
// clamped into 0..0xFFFFFFFF; month 1 is January. Independent of the
// process's time zone.
DWORD UtcSecondsOf(LONG year, LONG month, LONG day, LONG hour, LONG minute, LONG second);

// The clock of the download windows (seconds since 1970) and the draw of a
// pseudo-random number from 0 to 32767 after seeding with the argument.
using DownloadClock = std::function<DWORD()>;
using RandomDraw = std::function<uint32_t(uint32_t seed)>;

// The events of the object's records.
// A copy with no size limit.
inline constexpr uint64_t kNoSizeLimit = ~uint64_t(0);

constexpr DWORD EV_LIBRARY_NOT_ACCESSIBLE = 0x40000d01;
constexpr DWORD EV_SECONDARY_PARENT_USED = 0x80000d05;
constexpr DWORD EV_LIBRARY_ROLLED_BACK = 0xc0000d08;
constexpr DWORD EV_PRIMARY_PARENT_DENIED = 0x40000d15;
constexpr DWORD EV_SECONDARY_PARENT_DENIED = 0x40000d23;
constexpr DWORD EV_LIBRARY_INDEX_UNREADABLE = 0x40000d25;

// What VerifyLibraryFile answers for a file whose checksum differs.
constexpr HRESULT SYNC_S_CHECKSUM_DIFFERS = MakeHr(0x00040D16u);

// The MD5 of the bytes a copy into the library wrote.
struct CopiedDigest {
  bool known = false;
  BYTE md5[16] = {};
};

// A database lock that is busy is tried again this many times, a second
// apart.
constexpr int kDatabaseLockRetries = 21;
constexpr DWORD kDatabaseLockWait = 1000;

class CSyncMCIDDB final : public ISyncMCIDDB2, public CObjectBase {
 public:
  CSyncMCIDDB();
  ~CSyncMCIDDB() override;

  OBJECT_BASE_UNKNOWN
  void* FindInterface(REFIID riid) override { return FindInterfaceOf<ISyncMCIDDB2, ISyncMCIDDB>(this, riid); }

  // ISyncMCIDDB.
  HRESULT Open(IUnknown* host, IUnknown* library, IUnknown* parentOverride, BOOL withParent) override;
  HRESULT Reload() override;
  HRESULT Commit() override;
  HRESULT Rollback() override;
  HRESULT UpdateFromParent(BOOL merge, DWORD value) override;
  HRESULT CheckLibraryFiles(WORD integrityLevel) override;
  HRESULT DownloadPackages(WORD integrityLevel) override;
  HRESULT DownloadPackage(const GUID* package) override;
  HRESULT UpdateAllCIDs() override;
  HRESULT UpdateCIDs(const GUID* cid, BOOL force, WORD integrityLevel) override;
  HRESULT Reserved() override;
  HRESULT ImportPDL(IUnknown* definitionFile) override;
  HRESULT SetLastUpdateStatus(IUnknown* time, HRESULT result) override;
  // ISyncMCIDDB2.
  HRESULT SendNotifications() override;
  HRESULT ConnectCID(IDistribution* cid) override;
  HRESULT DisconnectCID() override;

  // The credential helpers of the CID share connection, on the object's
  // own credential context.
  bool ReadSecureKeyMaterial(BYTE* buffer, DWORD* size);
  bool AcquireCredentialKey();
  void ReleaseCredentialKey();
  bool DecryptCredential(BYTE* data, DWORD* length);
  // The connection ConnectCID made, for the tests.
  const CNetShareConnection& CidShareForTesting() const { return cidShare_; }

  // A connected local file system rooted at the path string object.
  static HRESULT ConnectLibrary(IUnknown* path, REFIID riid, void** out);
  // The file system of one set of parent settings (store node 1 -> 1 or
  // 1 -> 2): kind 2, a library path; kind 3, a web parent, whose web and
  // proxy passwords come from the secrets store (a password still in the
  // settings is used, moved there and blanked in the settings). Other
  // kinds answer 0x80040203.
  HRESULT ConnectParent(IUnknown* settings, REFIID riid, void** out);
  // Copies a file into the library, from the parent or from the library
  // itself, through a temporary file renamed over the destination; with
  // digest, the MD5 of the bytes the copy wrote, when it could be taken.
  HRESULT CopyFileToLibrary(IUnknown* source, IUnknown* destination, BOOL fromParent,
                            CopiedDigest* digest = nullptr);
  // The same, with the destination's folders left to makeFolders: called,
  // and the destination opened again, only when it cannot be created. A
  // source longer than sizeLimit (the size the index gives the file) fails
  // the copy with HTTP_E_TOO_LONG (0x80040492), and nothing of it stays.
  HRESULT CopyFileToLibrary(IUnknown* source, IUnknown* destination, BOOL fromParent, CopiedDigest* digest,
                            const std::function<void()>& makeFolders, uint64_t sizeLimit = kNoSizeLimit);
  // With hold, "InternetBufferSize" is read once for the copies that
  // follow, until it is called without.
  void HoldCopyReadSize(bool hold);
  // Ends the parent's read-ahead of a copy pass.
  void EndReadAhead();
  // VerifyLibraryFile's answer for a file whose bytes have the MD5 digest
  // (16 bytes): S_OK when it equals the entry's checksum or the entry has
  // none, 0x00040D16 when it differs.
  HRESULT CompareWithChecksum(IIndexFile* file, const BYTE* digest);
  // S_OK when the library's file matches the entry (or the entry has no
  // checksum), S_FALSE when it cannot be opened, 0x00040D16 when it differs.
  HRESULT VerifyLibraryFile(IUnknown* locator, IIndexFile* file);
  HRESULT ReadDownloadWindow(IPackage* package, DownloadWindow* window);
  HRESULT WriteDownloadWindow(IPackage* package, const DownloadWindow* window);
  // Checks one file entry against its copy in the library: S_OK when it
  // passes (or has no usable location), S_FALSE when absent or of another
  // size, the verification's answer at level 2; a failing entry loses its
  // in-library flag.
  HRESULT ScanLibraryFile(IIndexFile* file, WORD integrityLevel);
  // One file of one download pass (kPassPrepare, kPassCopy, kPassVerify).
  HRESULT DownloadFileFromParent(IIndexFile* file, WORD passFlags, WORD integrityLevel, BOOL* copied);

  // What the operations of the engine read and set.
  bool IsOpen() const { return open_ != FALSE; }
  bool IsClosed() const { return closed_ != FALSE; }
  bool IsChanged() const { return changed_ != FALSE; }
  void SetChanged() { changed_ = TRUE; }
  bool WithParent() const { return withParent_ != FALSE; }
  IMCIndex* LibraryIndex() const { return libraryIndex_.Get(); }
  IMCIndex* ParentIndex() const { return parentIndex_.Get(); }
  IWHSNode* LibraryRoot() const { return libraryRoot_.Get(); }
  IWVFS* LibraryFiles() const { return libraryVfs_.Get(); }
  IRVFS* ParentFiles() const { return parentVfs_.Get(); }
  bool HoldsDatabaseLock() const { return lock_ != nullptr; }
  DWORD LastNotificationNumber() const { return lastNotification_; }
  void SetLastNotificationNumber(DWORD number) { lastNotification_ = number; }

  // Test seams: a replacement for ConnectParent, and the wait between two
  // attempts at a busy database lock.
  using ParentConnector = std::function<HRESULT(IUnknown* settings, REFIID riid, void** out)>;
  void SetParentConnectorForTesting(ParentConnector connector) { connector_ = std::move(connector); }
  using LockWait = std::function<void(DWORD milliseconds)>;
  void SetLockWaitForTesting(LockWait wait) { wait_ = std::move(wait); }
  // Puts a file system in the place of the connected library's.
  void SetLibraryFilesForTesting(IWVFS* vfs) { libraryVfs_ = ComPtr<IWVFS>(vfs); }
  // Lets the library file check read ahead on threads through such a file
  // system, which must then allow reads from several threads at once.
  void SetReadsAheadForTesting(bool allowed) { readsAheadForTesting_ = allowed; }
  // The clock and the random draw of the download windows.
  void SetDownloadClockForTesting(DownloadClock clock) { clock_ = std::move(clock); }
  void SetRandomDrawForTesting(RandomDraw draw) { draw_ = std::move(draw); }

 private:
  void DisconnectFiles();
  void ReleaseHeld();
  void FailOpen();
  // LoadLibraryDatabase, retried while the lock is busy.
  HRESULT LoadLocked();
  // One configured parent (1 or 2): its identity, its index through the
  // cache file, and the parent index.
  HRESULT ReadConfiguredParent(LONG which, const char* cache, bool step, DWORD deniedEvent);
  HRESULT ReadOverride(IUnknown* parentOverride);
  HRESULT TakeParentIndex();
  // The website kind of ConnectParent, and one of its two passwords.
  HRESULT ConnectWebParent(IUnknown* settings, REFIID riid, void** out);
  void TakeParentPassword(IUnknown* settings, LONG key, ParentSecret kind, bool wanted,
                          std::string* password);
  HRESULT FindAttributeOf(IPackage* package, const GUID& set, ULONG* count, IAttribute** last);
  // The CID walk: one CID connected, deployed, reported and disconnected.
  HRESULT DeployOneCID(IDistribution* cid, DWORD force, WORD integrityLevel);
  // The account number of a CID: its own, else the library's default.
  DWORD CidAccountNumber(IDistribution* cid, HRESULT* result);
  // The update from the parent, the library file check and the downloads.
  void DeleteWithdrawn();
  // The withdrawn files' locations, kept in a file of the library before the
  // index that no longer lists them is saved, and that file removed once
  // they are deleted; an update that stops in between leaves it for the
  // next Open, which deletes what the index it loads does not list.
  void KeepWithdrawnAside();
  void DeleteWithdrawnLeftAside();
  HRESULT ResolveIntegrityLevel(WORD level, WORD* resolved);
  // The library file check at level 2 with the files opened and hashed
  // ahead on a few threads: the same records, flags and answer as checking
  // one file at a time.
  HRESULT CheckChecksumsAhead(IIndexFileEnum* files);
  // ScanLibraryFile once the entry's location is known (its text, its
  // locator and its path on disk); verified, when given, is the answer of
  // the file's verification found ahead.
  HRESULT ScanLibraryTarget(IIndexFile* file, WORD integrityLevel, const std::string& location, IUnknown* locator,
                            const std::string& path, const HRESULT* verified);
  HRESULT DownloadPass(WORD passFlags, WORD integrityLevel);
  HRESULT DownloadPackageById(const GUID* package, WORD passFlags);
  HRESULT DownloadPackageFiles(IPackage* package, WORD passFlags);
  HRESULT PrepareUnsubscribed(IPackage* package, WORD passFlags);
  void ReportCopiedFiles(const std::vector<GUID>& copied);
  HRESULT RefreshCompleteness(IPackage* package);
  HRESULT MarkWindowPrepared(IPackage* package);
  HRESULT GiveParentLocation(IIndexFile* file);
  // A refused location of a file entry dropped, with its record.
  HRESULT DropRefusedLocation(IIndexFile* file);
  HRESULT CopyFromParent(IIndexFile* file, const std::string& location, WORD integrityLevel, BOOL* copied);
  HRESULT VerifyInLibrary(IIndexFile* file, const std::string& location);
  // The verification of a library location: by the digest of its copy in
  // this download when there was one, else by reading the file.
  HRESULT VerifyLocation(IUnknown* locator, const std::string& location, IIndexFile* file);
  void NoteCopied(const std::string& location, const CopiedDigest& digest);
  // A copy of the download into a library location, its folders made.
  HRESULT CopyIntoFolder(IUnknown* source, IUnknown* destination, BOOL fromParent, const std::string& location,
                         CopiedDigest* digest, uint64_t sizeLimit);

  // Released in reverse order when the object ends.
  ComPtr<IRVFS> parentVfs_;
  ComPtr<IWVFS> libraryVfs_;
  ComPtr<IRHSNode> parentRoot_;
  ComPtr<IWHSNode> libraryRoot_;
  ComPtr<IMCIndex> libraryIndex_;
  ComPtr<IMCIndex> parentIndex_;
  ComPtr<IUnknown> host_;  // the host's ISSHost
  IUnknown* lock_ = nullptr;
  BOOL changed_ = FALSE;
  BOOL withParent_ = FALSE;
  BOOL open_ = FALSE;
  BOOL closed_ = FALSE;
  ComPtr<IUnknown> library_;
  CCredentialKey credentials_;
  DWORD lastNotification_ = 0;
  CNetShareConnection cidShare_;
  DatabaseVersionRecord version_{2, 2, 0};
  BYTE serverInfoApplied_ = 0;
  // The parent (1 or 2) whose settings ConnectParent reads for Open; 0
  // for settings handed in from elsewhere.
  LONG connectingParent_ = 0;

  ParentConnector connector_;
  LockWait wait_;

  // Locations of files the last merge withdrew, deleted once the next
  // Commit has saved the index that no longer lists them.
  std::vector<std::string> withdrawn_;
  // Files whose in-library flag the library file check cleared: copied
  // again without a second check.
  std::vector<GUID> checkCleared_;
  // How many of its first entries the copy pass sorted for its look-ups.
  size_t checkClearedSorted_ = 0;
  // The digests of the library files this download copied, by location
  // (CopiedKey): the verify pass compares them instead of reading the
  // files again.
  std::unordered_map<std::string, CopiedDigest> copiedDigests_;
  // The library folders the download's copies made (FolderKey).
  std::unordered_set<std::string> foldersMade_;
  // The copy size of the copy pass ("InternetBufferSize"), read once for
  // it; 0 outside the pass, where each copy reads it.
  ULONG copyReadSize_ = 0;
  // The parent locator texts the copy pass expects to fetch, handed to a
  // parent that reads ahead at its first copy from the parent.
  std::vector<std::string> readAheadTexts_;
  // While a copy pass runs: the write-back its copies count what they wrote
  // to; null when there is none.
  CWriteBehind* writeBehind_ = nullptr;
  DownloadClock clock_;
  RandomDraw draw_;
  bool readsAheadForTesting_ = false;
};

class CSyncMCIDDBFactory final : public ISyncMCIDDBFactory, public CObjectBase {
 public:
  OBJECT_BASE_UNKNOWN
  void* FindInterface(REFIID riid) override {
    return FindInterfaceOf<ISyncMCIDDBFactory, IClassFactory>(this, riid);
  }
  HRESULT CreateInstance(IUnknown* outer, REFIID riid, void** out) override;
  HRESULT LockServer(BOOL lock) override;
  HRESULT CreateAndOpen(IUnknown* library, IUnknown* reserved, REFIID riid, void** out) override;
};

// The class in the module's class registry; answers how many were added.
int RegisterSyncClasses();
