// Jobs: the record of one stored task with its schedule, owned by one
// client, and the read-only job objects and enumerator that clients see.
#pragma once

#include <mutex>
#include <vector>

#include "platform/com/com.h"
#include "storage/com/objectbase.h"
#include "tasks/taskinterfaces.h"

// Nine 32-bit words, in this order in memory, in the job store and in the
// run queue.
struct JobRecord {
  DWORD nextRun = 0;        // 0: local wall-clock seconds since 1970; 0 for a job without schedule
  GUID owner{};             // 1-4: the client id of the session that added the job
  DWORD scheduleIndex = 0;  // 5: the schedule's key in the store's schedule list
  DWORD taskIndex = 0;      // 6: the task's key in the store's task list
  DWORD jobId = 0;          // 7: the lowest unused number when the job was added; 0 is no job
  HRESULT result = S_OK;    // 8: the result of a job's immediate run
};
static_assert(sizeof(JobRecord) == 36);

constexpr ULONG kJobRecordBytes = 36;

// The stored form: the nine words little-endian, the owner's words being
// the 16 bytes of its stored GUID form.
void JobRecordToBytes(const JobRecord& record, BYTE* bytes);
JobRecord JobRecordFromBytes(const BYTE* bytes);

class CKoJob final : public IKoJob, public CObjectBase {
 public:
  explicit CKoJob(const JobRecord& record) : record_(record) {}
  OBJECT_BASE_UNKNOWN
  void* FindInterface(REFIID riid) override { return FindInterfaceOf<IKoJob>(this, riid); }

  HRESULT GetTask(REFIID riid, void** ppv) override;
  HRESULT GetSchedule(REFIID riid, void** ppv) override;
  HRESULT GetNextRunTime(LONG* time) override;
  HRESULT GetTaskIndex(LONG* index) override;
  HRESULT GetScheduleIndex(LONG* index) override;
  HRESULT GetJobId(LONG* id) override;
  HRESULT GetResult() override { return record_.result; }

 private:
  const JobRecord record_;
};

// A new CKoJob of the record, asked for riid.
HRESULT CreateJob(const JobRecord& record, REFIID riid, void** ppv);

class CKoJobEnum final : public IKoJobEnum, public CObjectBase {
 public:
  explicit CKoJobEnum(std::vector<JobRecord> jobs, size_t position = 0)
      : jobs_(std::move(jobs)), position_(position) {}
  OBJECT_BASE_UNKNOWN
  void* FindInterface(REFIID riid) override { return FindInterfaceOf<IKoJobEnum>(this, riid); }

  HRESULT Next(ULONG count, IKoJob** jobs, LONG* fetched) override;
  HRESULT Skip(ULONG count) override;
  HRESULT Reset() override;
  HRESULT Clone(IKoJobEnum** copy) override;

 private:
  const std::vector<JobRecord> jobs_;
  std::mutex lock_;  // the position
  size_t position_;
};

// A new enumerator over a snapshot of records, asked for riid.
HRESULT CreateJobEnum(std::vector<JobRecord> jobs, REFIID riid, void** ppv);
