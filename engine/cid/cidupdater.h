// The CID update: brings one CID folder up to date with the package files
// held in the library, under the CID lock, with the package's deployment
// library taking part through the old deployment interface, and records
// what it deployed in the CID file list "/mcidchk.dat".
#pragma once

#include <string>
#include <utility>
#include <vector>

#include "engine/cid/cidcopyahead.h"
#include "engine/cid/deployment.h"
#include "index/deployfile.h"
#include "index/indexinterfaces.h"
#include "storage/strings/stringbuffers.h"
#include "storage/vfs.h"

// The one operation both CID updaters share.
class CCidUpdaterBase {
 public:
  CCidUpdaterBase() = default;
  virtual ~CCidUpdaterBase() = default;
  CCidUpdaterBase(const CCidUpdaterBase&) = delete;
  CCidUpdaterBase& operator=(const CCidUpdaterBase&) = delete;

  virtual HRESULT UpdateCid() = 0;
};

// The CID file list's name in the CID, and the CID lock's guarded file.
inline constexpr char kCidFileList[] = "/mcidchk.dat";
// The list of the last finished update, kept aside while an update runs: an
// update that stops before its own list is written leaves it, and the next
// one removes the files it records that the package no longer holds.
inline constexpr char kCidListAside[] = "/mcidchk.old";
inline constexpr char kCidGuardedFile[] = "setup.exe";
inline constexpr char kCidGuardedAside[] = "sxrename.lok";
// Busy answers of the lock that are waited out, and the wait.
constexpr int kCidLockRetries = 20;
constexpr DWORD kCidLockWaitMs = 1000;
// Copies go to a file of this suffix beside the target, then replace it.
inline constexpr char kCidCopySuffix[] = ".~cidcopy";

// The records of the update.
constexpr DWORD EV_CID_FOLDER = 0x80000d59;
constexpr DWORD EV_PRE_DEPLOYMENT_FAILED = 0x40000d30;
constexpr DWORD EV_INTERMEDIATE_DEPLOYMENT_FAILED = 0x40000d31;
constexpr DWORD EV_POST_DEPLOYMENT_FAILED = 0x40000d32;
constexpr DWORD EV_CID_SUBDIRECTORY = 0x40000d33;
constexpr DWORD EV_CID_FILE_CORRUPT = 0x80000d34;
constexpr DWORD EV_CID_FILE_MISSING = 0x80000d35;
constexpr DWORD EV_CID_FILE_SIZE = 0x80000d36;
constexpr DWORD EV_DIGEST_OPEN = 0x40000d29;
constexpr DWORD EV_DIGEST_READ = 0x40000d2a;
constexpr DWORD EV_COPY_FAILED = 0x40000d2b;
constexpr DWORD EV_COPIED = 0xc0000d2c;
// The digests of two copies differ.
constexpr HRESULT CID_S_DIGESTS_DIFFER = MakeHr(0x00040d16u);

// The built-in updater. The pointers it is given are not counted: they
// belong to the deployment that holds the updater.
class CCIDUpdater final : public CCidUpdaterBase {
 public:
  using SleepFunction = void (*)(DWORD milliseconds);

  CCIDUpdater() = default;

  void Init(const char* cidPath, IDistribution* cid, IRHSNode* settings, IPackage* package, WORD integrity,
            IWVFS* libraryVfs);
  void SetDeployment(IDeployment* deployment) { deployment_ = deployment; }
  HRESULT UpdateCid() override;

  // The wait between two busy answers of the CID lock, process-wide
  // (Sleep when null); the previous one is returned.
  static SleepFunction SetLockSleep(SleepFunction sleep);

  // Judges one entry met in the package: its state becomes DFS_COPY or
  // DFS_PRESENT. The paths are those of this update's CID copy and
  // library copy and the entry's CID location; the checksum, when given,
  // is the index's MD5 of the library copy (a file in the library).
  static void VerifyCidFile(IDeployFile* entry, const char* cidNative, const char* libraryNative, WORD integrity,
                            DWORD flags, const char* cidPath, const char* cidLocation,
                            const BYTE* libraryChecksum = nullptr);
  // S_OK for equal digests, CID_S_DIGESTS_DIFFER when they differ, S_FALSE
  // when the CID file cannot be opened, E_UNEXPECTED when the library file
  // cannot be opened or either cannot be read. With the library copy's
  // checksum only the CID file is read, and its digest is compared with
  // the checksum. Without one, the library copy's digest is taken once in
  // a deploy run (see DeployRun) and reused for every CID.
  static HRESULT CompareFileDigests(const char* cidFile, const char* libraryFile,
                                    const BYTE* libraryChecksum = nullptr);
  // Copies a file into a file beside the target, which then replaces the
  // target in one rename; level 0 of the task progress steps once for each
  // 4096 bytes moved and once at the end. The first failure, else S_OK,
  // with its record.
  static HRESULT CopyVfsFile(IRVFS* from, IUnknown* fromLocator, IWVFS* to, IUnknown* toLocator);

  // The bytes of library copies this process has digested to judge CID
  // files, for the benchmarks.
  static ULONGLONG LibraryBytesHashed();
  // Whether the copy pass has threads copy ahead of it (on by default);
  // answers the setting before. Tests compare the two ways.
  static bool SetCopyAhead(bool on);
  // The copies made ahead and put in place so far, in this process.
  static ULONGLONG CopiesMadeAhead();

  // One deploy run over several CIDs, on this thread: while it lives, the
  // digest of a library copy that has no checksum is taken once and reused
  // for every CID. Runs nest; the outermost one keeps the digests.
  class DeployRun {
   public:
    DeployRun();
    ~DeployRun();
    DeployRun(const DeployRun&) = delete;
    DeployRun& operator=(const DeployRun&) = delete;

   private:
    bool outermost_ = false;
  };

 private:
  HRESULT Lock(class CLibraryLock* lock, IDistribution2* cid);
  HRESULT Update(IWVFS* cidVfs, class DeferredFlush* flush);
  // The CID file list by key and CID location.
  class FileListIndex;
  // One file of a component: found in the list and judged, or added (to
  // the list, or, given `added`, there for AddCollected).
  HRESULT CollectFile(IWVFS* cidVfs, IDeployFileArray* list, FileListIndex* index, IIndexFile* file,
                      const std::string& relativePath, DWORD flags,
                      std::vector<ComPtr<IDeployFile>>* added = nullptr);
  // The entries CollectFile set aside, added to a new list.
  HRESULT AddCollected(IDeployFileArray* list, std::vector<ComPtr<IDeployFile>>* added);
  // The pass over the recorded files the package no longer holds.
  HRESULT RemoveStaleFiles(IWVFS* cidVfs, IDeployFileArray* list, IDeployFileArray* fresh, DWORD flags);
  // The same for the files of the list kept aside by an update that
  // stopped: those of its entries that the new list does not hold.
  HRESULT RemoveFilesOfListAside(IWVFS* cidVfs, IDeployFileArray* list, IDeployFileArray* aside,
                                 IDeployFileArray* fresh, DWORD flags);
  // One entry the package no longer holds: its file deleted, or the entry
  // kept in the new list when stale files stay.
  HRESULT RemoveStaleFile(IWVFS* cidVfs, IDeployFile* entry, IDeployFileArray* fresh, DWORD flags);
  // The copy pass; the last answer of the list's Next, or the failure.
  HRESULT CopyFiles(IWVFS* cidVfs, IDeployFileArray* list, IDeployFileArray* fresh, DWORD flags);
  // The entries of the list, in order, whose copies threads can make ahead
  // of the copy pass: their library and CID locations; empty texts for the
  // others, and the positions of those the pass copies itself. False when
  // no copy is made ahead in this pass.
  bool PlanCopiesAhead(IWVFS* cidVfs, IDeployFileArray* list, DWORD flags,
                       std::vector<std::pair<std::string, std::string>>* plan, std::vector<size_t>* ownCopies);
  // The copy of one entry, or, given the copy a thread made ahead of it,
  // that copy put in place.
  HRESULT CopyEntry(IWVFS* cidVfs, IDeployFile* entry, CCidCopyAhead::Copy* made = nullptr);
  // The copy made ahead put in place: false when it could not be, and its
  // temporary is gone.
  bool PutCopyInPlace(IWVFS* cidVfs, IUnknown* source, IUnknown* target, CCidCopyAhead::Copy* made);

  IWVFS* libraryVfs_ = nullptr;
  IPackage* package_ = nullptr;
  CMBCSString cidPath_;
  IDeployment* deployment_ = nullptr;
  IDistribution* cid_ = nullptr;
  IRHSNode* settings_ = nullptr;
  WORD integrity_ = 0;
};
