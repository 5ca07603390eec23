// The scheduler's job store: every scheduled job's record, task and
// schedule, kept in memory and in the file SSData.idx of the store's
// directory (<root>/scheduler, owner-only). Its format is written down in
// FORMAT.md beside this file. Every change is saved at once, in one rename,
// so that the file always holds the store as it was after some change.
#pragma once

#include <mutex>
#include <string>
#include <vector>

#include "mobrey/schedules.h"
#include "platform/com/comptr.h"
#include "platform/types/lasterror.h"
#include "scheduler/interfaces.h"
#include "scheduler/jobs.h"
#include "storage/interfaces.h"

// A next run time that the record's word cannot hold.
constexpr HRESULT SS_E_NEXT_RUN_OVERFLOW = HRESULT_FROM_WIN32(ERROR_ARITHMETIC_OVERFLOW);
// The store holds as many jobs as it may.
constexpr HRESULT SS_E_STORE_FULL = HRESULT_FROM_WIN32(ERROR_NOT_ENOUGH_QUOTA);

constexpr ULONG kMaxStoredJobs = 100000;
// A larger file is not read.
constexpr ULONGLONG kMaxJobStoreFileBytes = 256ull << 20;
inline constexpr char kJobStoreFileName[] = "SSData.idx";

// The keys of the store's tree.
constexpr LONG kJobRecordsKey = 1;
constexpr LONG kTaskListKey = 2;
constexpr LONG kScheduleListKey = 3;

// A class whose objects the store may create from stored forms.
struct AllowedClass {
  CLSID clsid;
  const char* name;
};
using ClassAllowList = std::vector<AllowedClass>;

// The scheduler's allow-lists: the task classes, the schedule kinds, and
// both together, which the store takes.
const ClassAllowList& SchedulerTaskClassAllowList();
const ClassAllowList& SchedulerScheduleClassAllowList();
const ClassAllowList& SchedulerClassAllowList();
// The entry of a class, or null.
const AllowedClass* FindAllowedClass(const ClassAllowList& allowed, REFCLSID clsid);

// The content of a store file.
struct JobStoreContent {
  std::vector<JobRecord> jobs;  // in ascending job id
  ComPtr<IWHSNode> root;        // the file's tree: the task list and the schedule list below it
};

// Reads and checks the bytes of a store file, as outside input: S_OK;
// 0x80040503 for data that is cut, damaged or does not hold together;
// REGDB_E_CLASSNOTREG for a class off the allow-list or outside the
// process's class registry; 0x80040201 for a seal that does not match.
HRESULT ReadJobStore(const BYTE* data, size_t size, const ClassAllowList& allowed, JobStoreContent* content);
// The bytes of a store file holding the records (in ascending job id) and
// the lists of root; the records go into root's key 1.
HRESULT WriteJobStore(const std::vector<JobRecord>& jobs, IWHSNode* root, std::vector<BYTE>* bytes);

// A new object made from a copy of a stored object's node (nothing it
// keeps is shared with the tree), of a class on the allow-list that the
// process's class registry holds (REGDB_E_CLASSNOTREG otherwise).
HRESULT CreateStoredObject(IRHSNode* node, const ClassAllowList& allowed, REFIID riid, void** ppv);

// <root>/scheduler.
std::string DefaultJobStoreDirectory();

class CSSJobStore {
 public:
  // directory: the native path of the store's directory.
  explicit CSSJobStore(std::string directory = DefaultJobStoreDirectory(),
                       ClassAllowList allowed = SchedulerClassAllowList());
  CSSJobStore(const CSSJobStore&) = delete;
  CSSJobStore& operator=(const CSSJobStore&) = delete;

  // Makes the directory owner-only (E_ACCESSDENIED when it cannot be) and
  // loads the file; a missing file is an empty store. A file that does not
  // read fails with ReadJobStore's code and is left as it is; the store
  // then stays uninitialised. S_FALSE once initialised.
  HRESULT Initialise();
  bool IsInitialised();
  std::string FilePath() const;

  // Under the store lock: gives the job the lowest unused id (from 1),
  // stores the task and the schedule under it, adds the record and saves.
  // The schedule is required; both objects must be storable, of classes on
  // the allow-list. A next run time outside 0..0xFFFFFFFF gives
  // SS_E_NEXT_RUN_OVERFLOW. Nothing is kept when any step, the save
  // included, fails. *stored (optional) receives the record.
  HRESULT StoreJobObjects(REFGUID owner, LONGLONG nextRun, ISSTask* task, ISSSchedule* schedule,
                          JobRecord* stored);
  // Removes the owner's job with that id, its task and its schedule, and
  // saves: E_INVALIDARG for 0, S_FALSE when the owner has no such job.
  HRESULT RemoveJob(REFGUID owner, DWORD jobId);
  // Sets a job's next run time and saves; S_FALSE when no job has the id.
  HRESULT SetNextRun(DWORD jobId, LONGLONG nextRun);
  // New objects made from the stored forms (0x80040501 for an index the
  // store does not hold).
  HRESULT LoadTask(DWORD index, REFIID riid, void** ppv);
  HRESULT LoadSchedule(DWORD index, REFIID riid, void** ppv);
  // A copy of a stored task's node, with its class id (0x80040501 for an
  // index the store does not hold).
  HRESULT CopyStoredTask(DWORD index, REFIID riid, void** node);
  HRESULT Save();
  HRESULT Count(ULONG* count);
  // Copies of the owner's records, in ascending job id.
  HRESULT Snapshot(REFGUID owner, std::vector<JobRecord>* jobs);
  // Copies of every record, in ascending job id.
  HRESULT AllJobs(std::vector<JobRecord>* jobs);
  // A copy of the record of a job: S_FALSE when no job has the id.
  HRESULT FindJob(DWORD jobId, JobRecord* record);

  // The store lock; every operation above takes it.
  std::recursive_mutex& StoreLock() { return lock_; }

 private:
  HRESULT SaveLocked();
  HRESULT LoadStored(bool task, DWORD index, REFIID riid, void** ppv);
  DWORD LowestUnusedId() const;
  void Insert(const JobRecord& record);
  void Erase(DWORD jobId);

  const std::string directory_;
  const ClassAllowList allowed_;
  std::recursive_mutex lock_;
  bool initialised_ = false;
  std::vector<JobRecord> jobs_;  // in ascending job id
  std::vector<DWORD> ids_;       // sorted
  ComPtr<IWHSNode> root_;
  ComPtr<IWHSNode> tasks_;      // key 2 of root_
  ComPtr<IWHSNode> schedules_;  // key 3 of root_
};
