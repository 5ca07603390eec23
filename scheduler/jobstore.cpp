/*
 * Keeps the scheduled jobs in memory and in one sealed file, as an object tree with three
 * children: a blob of job records, a list of task nodes and a list of schedule nodes, both keyed
 * by job id. Initialise loads and checks the file, or starts an empty tree, and must succeed
 * before jobs can be stored or read. A change is made in memory first and then the whole file is
 * replaced; if that reports a failure, the change in memory is taken back. Tasks and schedules are
 * created from clones of their nodes, once their class has passed the allow-list. One recursive
 * lock guards the records, the ids and the tree.
 */
#include "scheduler/jobstore.h"

#include <algorithm>
#include <cstring>

#include "platform/root/root.h"
#include "platform/types/faultpoint.h"
#include "platform/win32/fileapi.h"
#include "scheduler/standintask.h"
#include "storage/com/classreg.h"
#include "storage/db/objecttree.h"
#include "storage/nodes/node.h"
#include "storage/nodes/nodehelpers.h"
#include "storage/status.h"
#include "storage/streams/membytes.h"
#include "storage/strings/stringdata.h"

namespace {

// Magic, file version and content version, then the class id of the tree.
constexpr size_t kHeaderBytes = 15;
constexpr size_t kSealBytes = 16;
constexpr BYTE kVersions[6] = {1, 0, 0, 0, 1, 0};

// Call it right after the failed call, before another one changes the last error. An error of 0
// becomes E_FAIL, because HRESULT_FROM_WIN32(0) is S_OK and would pass for success.
HRESULT LastErrorResult() {
  const DWORD error = GetLastError();
  return error ? HRESULT_FROM_WIN32(error) : E_FAIL;
}

// The class of a stored object's node, checked against the allow-list and
// the class registry.
HRESULT CheckStoredClass(IWHSNode* node, const ClassAllowList& allowed, CLSID* clsid) {
  // A node without a readable class id is damage; a class that is not allowed or has no factory
  // here is REGDB_E_CLASSNOTREG. The allow-list comes first, so the registry is never asked for a
  // class outside it.
  if (FAILED(ReadNodeClassId(node, clsid))) return HS_E_DAMAGED;
  if (!FindAllowedClass(allowed, *clsid)) return REGDB_E_CLASSNOTREG;
  ComPtr<IHSStorableFactory> factory;
  if (FAILED(GetLocalClassObject(*clsid, IID_IHSStorableFactory, factory.PutVoid()))) return REGDB_E_CLASSNOTREG;
  return S_OK;
}

// The list under key in root, which must hold exactly the jobs' ids.
HRESULT CheckList(CHSNode* root, LONG key, const std::vector<JobRecord>& jobs, const ClassAllowList& allowed) {
  CHSNode* list = root->FindChild(key);
  // Equal counts and a child for each id together rule out extra nodes, since the ids are unique.
  // For jobs 1 and 3, children 1, 3, 4 fail on the count and children 1, 4 fail on the lookup of
  // 3.
  if (!list || list->Children().size() != jobs.size()) return HS_E_DAMAGED;
  for (const JobRecord& job : jobs)
    if (!list->FindChild(LONG(job.jobId))) return HS_E_DAMAGED;
  for (const auto& [index, child] : list->Children()) {
    CLSID clsid{};
    const HRESULT hr = CheckStoredClass(static_cast<IWHSNode*>(child), allowed, &clsid);
    if (FAILED(hr)) return hr;
  }
  return S_OK;
}

// Checks the shape of a loaded tree and gives its records in *jobs. Later code leans on what is
// proved here: ascending unique ids, and exactly one task node and one schedule node for each job.
HRESULT CheckTree(CHSNode* root, const ClassAllowList& allowed, std::vector<JobRecord>* jobs) {
  if (root->Children().size() != 3) return HS_E_DAMAGED;
  CHSNode* records = root->FindChild(kJobRecordsKey);
  if (!records || !records->Children().empty() || records->Value()->Tag() != HSV_BLOB) return HS_E_DAMAGED;
  const ULONG length = records->Value()->BlobLength();
  // The blob must be whole records: 72 bytes are two jobs, 80 bytes are damage. The count is
  // bounded before memory is reserved for it.
  if (length % kJobRecordBytes != 0 || length / kJobRecordBytes > kMaxStoredJobs) return HS_E_DAMAGED;
  const BYTE* bytes = records->Value()->BlobBytes();
  jobs->clear();
  jobs->reserve(length / kJobRecordBytes);
  for (ULONG at = 0; at < length; at += kJobRecordBytes) {
    const JobRecord job = JobRecordFromBytes(bytes + at);
    // Ids are not 0 and ascend, so none is there twice.
    if (job.jobId == 0 || (!jobs->empty() && job.jobId <= jobs->back().jobId)) return HS_E_DAMAGED;
    // One number serves as job id and as key in both lists, as StoreJobObjects assigns it;
    // CheckList looks the nodes up by job id alone.
    if (job.taskIndex != job.jobId || job.scheduleIndex != job.jobId) return HS_E_DAMAGED;
    jobs->push_back(job);
  }
  HRESULT hr = CheckList(root, kTaskListKey, *jobs, allowed);
  if (SUCCEEDED(hr)) hr = CheckList(root, kScheduleListKey, *jobs, allowed);
  return hr;
}

// Reads the whole file: S_FALSE when it does not exist.
HRESULT ReadWholeFile(const std::string& path, std::vector<BYTE>* bytes) {
  HANDLE file = CreateFileA(path.c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL,
                            nullptr);
  // Only a missing file counts as an empty store. Any other failure must stay an error, or the
  // next save would replace a file that merely could not be opened.
  if (file == INVALID_HANDLE_VALUE) return GetLastError() == ERROR_FILE_NOT_FOUND ? S_FALSE : LastErrorResult();
  LARGE_INTEGER size{};
  HRESULT hr = GetFileSizeEx(file, &size) ? S_OK : LastErrorResult();
  // Checked before the resize, so the file's size cannot ask for more memory than the limit.
  if (SUCCEEDED(hr) && (size.QuadPart < 0 || ULONGLONG(size.QuadPart) > kMaxJobStoreFileBytes)) hr = HS_E_DAMAGED;
  if (SUCCEEDED(hr)) {
    bytes->resize(size_t(size.QuadPart));
    size_t done = 0;
    // ReadFile may give less than asked, so the loop goes on from done, at most 1 MiB at a time.
    // At an early end of file the buffer shrinks to done, which ends the loop and leaves the short
    // content to the checks of ReadJobStore.
    while (SUCCEEDED(hr) && done < bytes->size()) {
      DWORD got = 0;
      if (!ReadFile(file, bytes->data() + done, DWORD(std::min<size_t>(bytes->size() - done, 1u << 20)), &got, nullptr))
        hr = LastErrorResult();
      else if (got == 0)
        bytes->resize(done);  // it was cut meanwhile
      done += got;
    }
  }
  CloseHandle(file);
  return hr;
}

// Writes the file in place of the old one: a temporary beside it, flushed,
// renamed over it; the rename flushes the directory.
HRESULT ReplaceFile(const std::string& path, const std::vector<BYTE>& bytes) {
  // The same directory means the same volume, which the rename needs: without
  // MOVEFILE_COPY_ALLOWED, MoveFileExA does not move a file across volumes.
  const std::string temporary = path + ".tmp";
  HANDLE file = CreateFileA(temporary.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
  if (file == INVALID_HANDLE_VALUE) return LastErrorResult();
  HRESULT hr = S_OK;
  size_t done = 0;
  while (SUCCEEDED(hr) && done < bytes.size()) {
    DWORD wrote = 0;
    if (!WriteFile(file, bytes.data() + done, DWORD(std::min<size_t>(bytes.size() - done, 1u << 20)), &wrote, nullptr))
      hr = LastErrorResult();
    done += wrote;
  }
  // The data must be on disk before the rename; otherwise a power loss could leave the store's
  // name on a file with missing content.
  if (SUCCEEDED(hr) && !FlushFileBuffers(file)) hr = LastErrorResult();
  // The handle was opened without sharing, so it has to be closed before the move. A failed close
  // counts only when nothing failed earlier, which keeps the first error.
  if (!CloseHandle(file) && SUCCEEDED(hr)) hr = LastErrorResult();
  FAULT_POINT("jobstore-temp-written");
  if (SUCCEEDED(hr) && !MoveFileExA(temporary.c_str(), path.c_str(), MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH))
    hr = LastErrorResult();
  if (FAILED(hr)) {
    // hr already holds the error, so this call may change the last error freely.
    DeleteFileA(temporary.c_str());
    return hr;
  }
  FAULT_POINT("jobstore-renamed");
  return S_OK;
}

// Drops the HRESULT: a null pointer is the only sign of failure. With create, callers also count
// on getting a child that is already there, as Initialise does for the lists of a loaded tree.
ComPtr<IWHSNode> ChildOf(IWHSNode* node, LONG key, bool create) {
  ComPtr<IWHSNode> child;
  if (create)
    node->CreateChild(key, IID_IWHSNode, child.PutVoid());
  else
    node->GetChild(key, IID_IWHSNode, child.PutVoid());
  return child;
}

}  // namespace

const ClassAllowList& SchedulerTaskClassAllowList() {
  // Built at the first call, so the list can be used during static initialisation too, and the
  // reference stays valid afterwards.
  static const ClassAllowList list = {
      {CLSID_CSSStandInTask, "CSSStandInTask"},
  };
  return list;
}

const ClassAllowList& SchedulerScheduleClassAllowList() {
  static const ClassAllowList list = {
      {CLSID_CSSDailySchedule, "CSSDailySchedule"},
      {CLSID_CSSWeeklySchedule, "CSSWeeklySchedule"},
      {CLSID_CSSMonthlySchedule, "CSSMonthlySchedule"},
      {CLSID_CSSDayOfWeekSchedule, "CSSDayOfWeekSchedule"},
  };
  return list;
}

const ClassAllowList& SchedulerClassAllowList() {
  static const ClassAllowList list = [] {
    ClassAllowList both = SchedulerScheduleClassAllowList();
    const ClassAllowList& tasks = SchedulerTaskClassAllowList();
    both.insert(both.end(), tasks.begin(), tasks.end());
    return both;
  }();
  return list;
}

// The result points into allowed, so it is valid only while that list lives unchanged.
const AllowedClass* FindAllowedClass(const ClassAllowList& allowed, REFCLSID clsid) {
  for (const AllowedClass& entry : allowed)
    if (IsEqualCLSID(entry.clsid, clsid)) return &entry;
  return nullptr;
}

// Checks from the outside in: size and header, the tree itself, the seal, then the jobs. *content
// is emptied first and filled only after the last check, so a failure never leaves part of a store
// in it.
HRESULT ReadJobStore(const BYTE* data, size_t size, const ClassAllowList& allowed, JobStoreContent* content) {
  if (!content || (!data && size)) return E_INVALIDARG;
  content->jobs.clear();
  content->root.Reset();
  return ComGuard([&]() -> HRESULT {
    // The tree's class is checked before anything is made of the bytes.
    if (size < kHeaderBytes + 16 + kSealBytes || size - kSealBytes > 0xFFFFFFFFu) return HS_E_DAMAGED;
    if (std::memcmp(data, kObjectTreeMagic, sizeof kObjectTreeMagic) != 0 ||
        std::memcmp(data + sizeof kObjectTreeMagic, kVersions, sizeof kVersions) != 0 ||
        !IsEqualCLSID(GuidFromBytes(data + kHeaderBytes), CLSID_CHSNode))
      return HS_E_DAMAGED;
    // The object must end where the seal begins.
    const size_t body = size - kSealBytes;
    // A file of 100 bytes has a body of 84, and the reader must stand at 84 once the tree is read.
    // The size test above makes the cast to ULONG lossless.
    auto reader = ComPtr<CMemoryByteReader>::Adopt(new CMemoryByteReader(data, ULONG(body)));
    ComPtr<IWHSNode> root;
    HRESULT hr = ReadHSFile(IID_IWHSNode, root.PutVoid(), static_cast<IByteReader*>(reader.Get()), FALSE);
    // These two tell about this process, not about the file, so they pass unchanged; every other
    // failure of the read is reported as damage.
    if (hr == REGDB_E_CLASSNOTREG || hr == E_OUTOFMEMORY) return hr;
    if (FAILED(hr) || !root || reader->Position() != body) return HS_E_DAMAGED;
    BYTE seal[16];
    // The digest covers the constant and then the body from the magic on, so it can only be
    // checked against the exact bytes of the file. A mismatch has its own result, apart from
    // damage.
    if (FAILED(DigestOf({{kObjectTreeSealConstant, sizeof kObjectTreeSealConstant}, {data, body}}, seal)))
      return E_UNEXPECTED;
    if (std::memcmp(seal, data + body, kSealBytes) != 0) return HS_E_SEAL_MISMATCH;
    // A plain pointer to the node's implementation; root holds the reference that keeps it alive.
    CHSNode* tree = CHSNode::Own(root.Get());
    if (!tree) return HS_E_DAMAGED;
    std::vector<JobRecord> jobs;
    hr = CheckTree(tree, allowed, &jobs);
    if (FAILED(hr)) return hr;
    content->jobs = std::move(jobs);
    content->root = std::move(root);
    return S_OK;
  });
}

// Also changes root: the records are put into its blob child before the tree is written. Between
// saves that blob may be behind, so the vector of jobs is the one to read.
HRESULT WriteJobStore(const std::vector<JobRecord>& jobs, IWHSNode* root, std::vector<BYTE>* bytes) {
  if (!root || !bytes) return E_INVALIDARG;
  bytes->clear();
  return ComGuard([&]() -> HRESULT {
    std::vector<BYTE> records(jobs.size() * kJobRecordBytes);
    for (size_t i = 0; i < jobs.size(); ++i) JobRecordToBytes(jobs[i], records.data() + i * kJobRecordBytes);
    ComPtr<IWHSNode> child = ChildOf(root, kJobRecordsKey, true);
    ComPtr<IWHSNodeData> data;
    HRESULT hr = child ? child->QueryInterface(IID_IWHSNodeData, data.PutVoid()) : E_OUTOFMEMORY;
    // Without jobs the blob is set to null and length 0, which CheckTree reads back as no records.
    if (SUCCEEDED(hr)) hr = data->SetBlob(records.empty() ? nullptr : records.data(), ULONG(records.size()));
    if (FAILED(hr)) return hr;
    BYTE* block = nullptr;
    ULONG size = 0;
    // The writer reports its memory through block and size. The block belongs to this function and
    // is freed whether or not the write succeeded; CoTaskMemFree accepts null.
    auto writer = ComPtr<CMemoryByteWriter>::Adopt(new CMemoryByteWriter(&block, &size, 0));
    hr = WriteHSFile(TRUE, static_cast<IByteWriter*>(writer.Get()), root);
    if (SUCCEEDED(hr)) bytes->assign(block, block + size);
    CoTaskMemFree(block);
    return hr;
  });
}

// Makes a live object from a stored node. It is made from a clone, so the object never gets hold
// of a node in the store's own tree.
HRESULT CreateStoredObject(IRHSNode* node, const ClassAllowList& allowed, REFIID riid, void** ppv) {
  if (!ppv) return E_INVALIDARG;
  *ppv = nullptr;
  if (!node) return E_INVALIDARG;
  return ComGuard([&]() -> HRESULT {
    ComPtr<IWHSNode> copy;
    HRESULT hr = node->Clone(-1, IID_IWHSNode, copy.PutVoid());
    CLSID clsid{};
    // Checked on the clone, the very node the factory will read. Each later step runs only while
    // hr is a success, so no factory is asked for a class that failed here.
    if (SUCCEEDED(hr)) hr = CheckStoredClass(copy.Get(), allowed, &clsid);
    ComPtr<IHSStorableFactory> factory;
    if (SUCCEEDED(hr)) hr = GetLocalClassObject(clsid, IID_IHSStorableFactory, factory.PutVoid());
    if (SUCCEEDED(hr)) hr = factory->CreateFromNode(copy.Get(), riid, ppv);
    return hr;
  });
}

std::string DefaultJobStoreDirectory() { return ComputerDataPath("scheduler"); }

CSSJobStore::CSSJobStore(std::string directory, ClassAllowList allowed)
    : directory_(std::move(directory)), allowed_(std::move(allowed)) {}

std::string CSSJobStore::FilePath() const { return directory_ + "/" + kJobStoreFileName; }

bool CSSJobStore::IsInitialised() {
  std::lock_guard<std::recursive_mutex> guard(lock_);
  return initialised_;
}

// May be called again after a failure: the members are set only at the end, when everything has
// loaded. S_FALSE means an earlier call already did the work.
HRESULT CSSJobStore::Initialise() {
  std::lock_guard<std::recursive_mutex> guard(lock_);
  if (initialised_) return S_FALSE;
  return ComGuard([&]() -> HRESULT {
    // Comes before the read, because in a missing directory the open fails with
    // ERROR_PATH_NOT_FOUND, which ReadWholeFile does not take for an empty store.
    if (!EnsurePrivateDirectory(directory_)) return E_ACCESSDENIED;
    std::vector<BYTE> bytes;
    HRESULT hr = ReadWholeFile(FilePath(), &bytes);
    if (FAILED(hr)) return hr;
    JobStoreContent content;
    // No file yet: start with an empty tree. Nothing is written until the first save.
    if (hr == S_FALSE) {
      hr = CreateRegisteredInstance(CLSID_CHSNode, IID_IWHSNode, content.root.PutVoid());
    } else {
      hr = ReadJobStore(bytes.data(), bytes.size(), allowed_, &content);
    }
    if (FAILED(hr)) return hr;
    // Gives a new tree its two lists. WriteJobStore adds the records child, so each saved tree has
    // the three children that CheckTree demands.
    ComPtr<IWHSNode> tasks = ChildOf(content.root.Get(), kTaskListKey, true);
    ComPtr<IWHSNode> schedules = ChildOf(content.root.Get(), kScheduleListKey, true);
    if (!tasks || !schedules) return E_OUTOFMEMORY;
    jobs_ = std::move(content.jobs);
    // ids_ runs parallel to jobs_: the same order, one id for each record, ascending. The binary
    // searches find a place in ids_ and use it as the index into jobs_.
    ids_.clear();
    for (const JobRecord& job : jobs_) ids_.push_back(job.jobId);
    root_ = std::move(content.root);
    tasks_ = std::move(tasks);
    schedules_ = std::move(schedules);
    initialised_ = true;
    return S_OK;
  });
}

// With ids 1, 2, 4 the loop stops at 4 and gives 3; with 1, 2, 3 it gives 4, and with none 1. The
// number of a removed job is therefore used again, so an id names a job only while that job
// exists.
DWORD CSSJobStore::LowestUnusedId() const {
  // The first place whose id is not its position plus one.
  DWORD expected = 1;
  for (DWORD id : ids_) {
    if (id != expected) break;
    ++expected;
  }
  return expected;
}

// Uses one offset for both vectors, which keeps them parallel: 3 goes into 1, 2, 4 at offset 2 in
// each. The id must not be present yet; nothing here checks for a duplicate.
void CSSJobStore::Insert(const JobRecord& record) {
  const auto at = std::lower_bound(ids_.begin(), ids_.end(), record.jobId);
  jobs_.insert(jobs_.begin() + (at - ids_.begin()), record);
  ids_.insert(at, record.jobId);
}

void CSSJobStore::Erase(DWORD jobId) {
  const auto at = std::lower_bound(ids_.begin(), ids_.end(), jobId);
  if (at == ids_.end() || *at != jobId) return;
  jobs_.erase(jobs_.begin() + (at - ids_.begin()));
  ids_.erase(at);
}

// The caller holds lock_ and has checked initialised_. Each save writes the whole store; if
// building the bytes fails, the file is not touched.
HRESULT CSSJobStore::SaveLocked() {
  std::vector<BYTE> bytes;
  const HRESULT hr = WriteJobStore(jobs_, root_.Get(), &bytes);
  return FAILED(hr) ? hr : ReplaceFile(FilePath(), bytes);
}

HRESULT CSSJobStore::Save() {
  std::lock_guard<std::recursive_mutex> guard(lock_);
  if (!initialised_) return SS_E_NOT_INITIALISED;
  return ComGuard([&] { return SaveLocked(); });
}

// Adds a job with its task and schedule, all or nothing: the nodes are filled and checked, the
// record is inserted, the file is saved, and a failure reported on the way takes the nodes and the
// record out again.
HRESULT CSSJobStore::StoreJobObjects(REFGUID owner, LONGLONG nextRun, ISSTask* task, ISSSchedule* schedule,
                                     JobRecord* stored) {
  std::lock_guard<std::recursive_mutex> guard(lock_);
  if (!initialised_) return SS_E_NOT_INITIALISED;
  if (!task || !schedule) return E_INVALIDARG;
  // The record keeps the time in 32 bits. 4294967295 still fits, while 4294967296 would be cut to
  // 0.
  if (nextRun < 0 || nextRun > LONGLONG(0xFFFFFFFFu)) return SS_E_NEXT_RUN_OVERFLOW;
  // The same limit CheckTree applies, so a full store can still be loaded.
  if (jobs_.size() >= kMaxStoredJobs) return SS_E_STORE_FULL;
  return ComGuard([&]() -> HRESULT {
    // Both objects must be storable before a node is made, so this early return has nothing to
    // undo.
    ComPtr<IHSStorable> storableTask, storableSchedule;
    HRESULT hr = task->QueryInterface(IID_IHSStorable, storableTask.PutVoid());
    if (SUCCEEDED(hr)) hr = schedule->QueryInterface(IID_IHSStorable, storableSchedule.PutVoid());
    if (FAILED(hr)) return hr;
    JobRecord record;
    record.nextRun = DWORD(nextRun);
    record.owner = owner;
    record.jobId = record.taskIndex = record.scheduleIndex = LowestUnusedId();
    const LONG key = LONG(record.jobId);
    ComPtr<IWHSNode> taskNode = ChildOf(tasks_.Get(), key, true);
    ComPtr<IWHSNode> scheduleNode = ChildOf(schedules_.Get(), key, true);
    if (!taskNode || !scheduleNode) hr = E_OUTOFMEMORY;
    if (SUCCEEDED(hr)) hr = storableTask->SaveWithClassId(taskNode.Get());
    if (SUCCEEDED(hr)) hr = storableSchedule->SaveWithClassId(scheduleNode.Get());
    CLSID clsid{};
    // The class id is in the node only after SaveWithClassId, so the check has to follow it.
    // Without it, one class outside the allow-list would be saved and make the next Initialise
    // refuse the whole file.
    if (SUCCEEDED(hr)) hr = CheckStoredClass(taskNode.Get(), allowed_, &clsid);
    if (SUCCEEDED(hr)) hr = CheckStoredClass(scheduleNode.Get(), allowed_, &clsid);
    if (SUCCEEDED(hr)) {
      // The record goes in before the save because SaveLocked writes jobs_ as it stands.
      Insert(record);
      hr = SaveLocked();
      if (FAILED(hr)) Erase(record.jobId);
    }
    // The key was unused when the id was chosen, so removing it from both lists cannot hit another
    // job's nodes.
    if (FAILED(hr)) {
      tasks_->RemoveChild(key);
      schedules_->RemoveChild(key);
      return hr;
    }
    if (stored) *stored = record;
    return S_OK;
  });
}

// Answers S_FALSE both for an unknown id and for another owner's job, so the caller cannot tell
// the two apart. In neither case is anything changed or saved.
HRESULT CSSJobStore::RemoveJob(REFGUID owner, DWORD jobId) {
  std::lock_guard<std::recursive_mutex> guard(lock_);
  if (!initialised_) return SS_E_NOT_INITIALISED;
  if (jobId == 0) return E_INVALIDARG;
  return ComGuard([&]() -> HRESULT {
    const auto at = std::lower_bound(ids_.begin(), ids_.end(), jobId);
    if (at == ids_.end() || *at != jobId) return S_FALSE;
    // A copy, not a reference: Erase destroys the entry, and a failed save needs the record for
    // Insert.
    const JobRecord record = jobs_[size_t(at - ids_.begin())];
    if (!IsEqualGUID(record.owner, owner)) return S_FALSE;
    const LONG key = LONG(jobId);
    // These references keep the two nodes alive after RemoveChild, so that their content can be
    // copied back if the save fails.
    ComPtr<IWHSNode> taskNode = ChildOf(tasks_.Get(), key, false);
    ComPtr<IWHSNode> scheduleNode = ChildOf(schedules_.Get(), key, false);
    Erase(jobId);
    tasks_->RemoveChild(key);
    schedules_->RemoveChild(key);
    const HRESULT hr = SaveLocked();
    if (FAILED(hr)) {
      // Put back what the file still holds.
      Insert(record);
      ComPtr<IWHSNode> restored;
      if (taskNode && SUCCEEDED(tasks_->CreateChild(key, IID_IWHSNode, restored.PutVoid())))
        restored->CopyFrom(TRUE, taskNode.Get());
      if (scheduleNode && SUCCEEDED(schedules_->CreateChild(key, IID_IWHSNode, restored.PutVoid())))
        restored->CopyFrom(TRUE, scheduleNode.Get());
    }
    return hr;
  });
}

// Moves a job to its new time and saves it. An id without a job gives S_FALSE and no save; after a
// failed save the old time is put back, so memory agrees with the file again.
HRESULT CSSJobStore::SetNextRun(DWORD jobId, LONGLONG nextRun) {
  std::lock_guard<std::recursive_mutex> guard(lock_);
  if (!initialised_) return SS_E_NOT_INITIALISED;
  if (nextRun < 0 || nextRun > LONGLONG(0xFFFFFFFFu)) return SS_E_NEXT_RUN_OVERFLOW;
  const auto at = std::lower_bound(ids_.begin(), ids_.end(), jobId);
  if (at == ids_.end() || *at != jobId) return S_FALSE;
  // The reference stays valid across the save, because SaveLocked neither adds nor removes
  // records.
  JobRecord& record = jobs_[size_t(at - ids_.begin())];
  const DWORD old = record.nextRun;
  record.nextRun = DWORD(nextRun);
  const HRESULT hr = ComGuard([&] { return SaveLocked(); });
  if (FAILED(hr)) record.nextRun = old;
  return hr;
}

// index is the key in the chosen list, which equals the job id. lock_ stays held while the object
// is created, so other threads wait for that too.
HRESULT CSSJobStore::LoadStored(bool task, DWORD index, REFIID riid, void** ppv) {
  if (!ppv) return E_INVALIDARG;
  *ppv = nullptr;
  std::lock_guard<std::recursive_mutex> guard(lock_);
  if (!initialised_) return SS_E_NOT_INITIALISED;
  ComPtr<IRHSNode> stored;
  const HRESULT hr = (task ? tasks_ : schedules_)->GetChild(LONG(index), IID_IRHSNode, stored.PutVoid());
  return FAILED(hr) ? hr : CreateStoredObject(stored.Get(), allowed_, riid, ppv);
}

HRESULT CSSJobStore::LoadTask(DWORD index, REFIID riid, void** ppv) { return LoadStored(true, index, riid, ppv); }

// Gives a copy of the node itself: unlike LoadTask it creates no task object and does not look at
// the class, which is left to whoever makes an object of the copy.
HRESULT CSSJobStore::CopyStoredTask(DWORD index, REFIID riid, void** node) {
  if (!node) return E_INVALIDARG;
  *node = nullptr;
  std::lock_guard<std::recursive_mutex> guard(lock_);
  if (!initialised_) return SS_E_NOT_INITIALISED;
  ComPtr<IRHSNode> stored;
  const HRESULT hr = tasks_->GetChild(LONG(index), IID_IRHSNode, stored.PutVoid());
  return FAILED(hr) ? hr : ComGuard([&] { return stored->Clone(-1, riid, node); });
}

HRESULT CSSJobStore::LoadSchedule(DWORD index, REFIID riid, void** ppv) { return LoadStored(false, index, riid, ppv); }

// Sets the count to 0 before the check, so it is 0 with SS_E_NOT_INITIALISED as well.
HRESULT CSSJobStore::Count(ULONG* count) {
  if (!count) return E_INVALIDARG;
  std::lock_guard<std::recursive_mutex> guard(lock_);
  *count = 0;
  if (!initialised_) return SS_E_NOT_INITIALISED;
  *count = ULONG(jobs_.size());
  return S_OK;
}

// The caller gets its own copy in ascending id order and can walk it without the lock; by then the
// store may have moved on.
HRESULT CSSJobStore::AllJobs(std::vector<JobRecord>* jobs) {
  if (!jobs) return E_INVALIDARG;
  std::lock_guard<std::recursive_mutex> guard(lock_);
  jobs->clear();
  if (!initialised_) return SS_E_NOT_INITIALISED;
  return ComGuard([&] {
    *jobs = jobs_;
    return S_OK;
  });
}

// *record is written only with S_OK. S_FALSE is a success code, so callers must compare with S_OK
// and not just test SUCCEEDED.
HRESULT CSSJobStore::FindJob(DWORD jobId, JobRecord* record) {
  if (!record) return E_INVALIDARG;
  std::lock_guard<std::recursive_mutex> guard(lock_);
  if (!initialised_) return SS_E_NOT_INITIALISED;
  const auto at = std::lower_bound(ids_.begin(), ids_.end(), jobId);
  if (at == ids_.end() || *at != jobId) return S_FALSE;
  *record = jobs_[size_t(at - ids_.begin())];
  return S_OK;
}

// Gives the owner's jobs in ascending id order. An owner without jobs gets an empty vector and
// S_OK.
HRESULT CSSJobStore::Snapshot(REFGUID owner, std::vector<JobRecord>* jobs) {
  if (!jobs) return E_INVALIDARG;
  std::lock_guard<std::recursive_mutex> guard(lock_);
  jobs->clear();
  if (!initialised_) return SS_E_NOT_INITIALISED;
  return ComGuard([&] {
    for (const JobRecord& job : jobs_)
      if (IsEqualGUID(job.owner, owner)) jobs->push_back(job);
    return S_OK;
  });
}
