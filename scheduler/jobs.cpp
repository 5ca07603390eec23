/*
 * Turns job records into their 36-byte stored form and back, and hands them to clients as
 * read-only COM objects. An enumerator walks a fixed snapshot of records and makes a job object
 * only when Next reaches its record, so later changes in the store do not show in it.
 */
#include "scheduler/jobs.h"

#include <algorithm>
#include <new>

namespace {

// Shifting gives the little-endian order on every machine: 0x01020304 is stored as 04 03 02 01.
void PutWord(BYTE* at, DWORD value) {
  for (int i = 0; i < 4; ++i) at[i] = BYTE(value >> (8 * i));
}

DWORD WordAt(const BYTE* at) {
  return DWORD(at[0]) | (DWORD(at[1]) << 8) | (DWORD(at[2]) << 16) | (DWORD(at[3]) << 24);
}

// The words are unsigned but go out as LONG: a value above 0x7FFFFFFF arrives negative, and the
// caller must cast it back to DWORD.
HRESULT CopyWord(DWORD word, LONG* out) {
  if (!out) return E_INVALIDARG;
  *out = LONG(word);
  return S_OK;
}

}  // namespace

void JobRecordToBytes(const JobRecord& record, BYTE* bytes) {
  PutWord(bytes, record.nextRun);
  const auto owner = GuidToBytes(record.owner);
  std::copy(owner.begin(), owner.end(), bytes + 4);
  PutWord(bytes + 20, record.scheduleIndex);
  PutWord(bytes + 24, record.taskIndex);
  PutWord(bytes + 28, record.jobId);
  PutWord(bytes + 32, DWORD(record.result));
}

JobRecord JobRecordFromBytes(const BYTE* bytes) {
  JobRecord record;
  record.nextRun = WordAt(bytes);
  record.owner = GuidFromBytes(bytes + 4);
  record.scheduleIndex = WordAt(bytes + 20);
  record.taskIndex = WordAt(bytes + 24);
  record.jobId = WordAt(bytes + 28);
  record.result = HRESULT(WordAt(bytes + 32));
  return record;
}

HRESULT CKoJob::GetTask(REFIID, void** ppv) {
  if (ppv) *ppv = nullptr;
  return E_NOTIMPL;
}

HRESULT CKoJob::GetSchedule(REFIID, void** ppv) {
  if (ppv) *ppv = nullptr;
  return E_NOTIMPL;
}

HRESULT CKoJob::GetNextRunTime(LONG* time) { return CopyWord(record_.nextRun, time); }
HRESULT CKoJob::GetTaskIndex(LONG* index) { return CopyWord(record_.taskIndex, index); }
HRESULT CKoJob::GetScheduleIndex(LONG* index) { return CopyWord(record_.scheduleIndex, index); }
HRESULT CKoJob::GetJobId(LONG* id) { return CopyWord(record_.jobId, id); }

HRESULT CreateJob(const JobRecord& record, REFIID riid, void** ppv) {
  if (!ppv) return E_INVALIDARG;
  *ppv = nullptr;
  auto* job = new (std::nothrow) CKoJob(record);
  if (!job) return E_OUTOFMEMORY;
  // QueryInterface takes the caller's reference and Release drops the one from creation, so a
  // refused riid also destroys the object.
  const HRESULT hr = job->QueryInterface(riid, ppv);
  job->Release();
  return hr;
}

HRESULT CKoJobEnum::Next(ULONG count, IKoJob** jobs, LONG* fetched) {
  if (fetched) *fetched = 0;
  if (count && !jobs) return E_INVALIDARG;
  for (ULONG i = 0; i < count; ++i) jobs[i] = nullptr;
  std::lock_guard<std::mutex> guard(lock_);
  ULONG given = 0;
  while (given < count && position_ < jobs_.size()) {
    const HRESULT hr = CreateJob(jobs_[position_], IID_IKoJob, reinterpret_cast<void**>(&jobs[given]));
    if (FAILED(hr)) {
      // A failed call hands out nothing: the jobs already made are released and the position goes
      // back, so the same records come again.
      for (ULONG i = 0; i < given; ++i) {
        jobs[i]->Release();
        jobs[i] = nullptr;
      }
      position_ -= given;
      return hr;
    }
    ++given;
    ++position_;
  }
  if (fetched) *fetched = LONG(given);
  return given == count ? S_OK : S_FALSE;
}

HRESULT CKoJobEnum::Skip(ULONG count) {
  std::lock_guard<std::mutex> guard(lock_);
  const size_t left = jobs_.size() - position_;
  // Keeps position_ at or below the size, so left cannot wrap. With 5 jobs at position 3, Skip(4)
  // moves to 5 and answers S_FALSE.
  position_ += std::min<size_t>(count, left);
  return count <= left ? S_OK : S_FALSE;
}

HRESULT CKoJobEnum::Reset() {
  std::lock_guard<std::mutex> guard(lock_);
  position_ = 0;
  return S_OK;
}

HRESULT CKoJobEnum::Clone(IKoJobEnum** copy) {
  if (!copy) return E_INVALIDARG;
  *copy = nullptr;
  // Only the position needs the lock; jobs_ is const and is copied below without it.
  size_t position = 0;
  {
    std::lock_guard<std::mutex> guard(lock_);
    position = position_;
  }
  return ComGuard([&] {
    auto* clone = new CKoJobEnum(jobs_, position);
    const HRESULT hr = clone->QueryInterface(IID_IKoJobEnum, reinterpret_cast<void**>(copy));
    clone->Release();
    return hr;
  });
}

HRESULT CreateJobEnum(std::vector<JobRecord> jobs, REFIID riid, void** ppv) {
  if (!ppv) return E_INVALIDARG;
  *ppv = nullptr;
  return ComGuard([&] {
    auto* enumerator = new CKoJobEnum(std::move(jobs));
    const HRESULT hr = enumerator->QueryInterface(riid, ppv);
    enumerator->Release();
    return hr;
  });
}
