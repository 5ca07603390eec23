// The interfaces of tasks and jobs that the scheduler's clients reach: the
// scheduler's task (ISSTask), the engine's callback side of a running task
// (ISSTaskEx, declared with the engine), the observer side that the
// scheduler polls (IKoRunningTask), the task's library (IKoTaskInfo), and
// the read-only jobs with their enumerator (IKoJob, IKoJobEnum). Slots are
// in the order given here; every operation answers an HRESULT.
#pragma once

#include "engine/tasks/sstaskex.h"
#include "platform/com/com.h"

COM_INTERFACE(ISSTask) : IUnknown {
  // The first and second attached objects: queried for riid; E_UNEXPECTED
  // when none is attached. A Set replaces the object (null detaches it).
  virtual HRESULT GetFirstObject(REFIID riid, void** ppv) = 0;
  virtual HRESULT SetFirstObject(IUnknown* object) = 0;
  virtual HRESULT GetSecondObject(REFIID riid, void** ppv) = 0;
  virtual HRESULT SetSecondObject(IUnknown* object) = 0;
  virtual HRESULT Reserved() = 0;  // S_OK
  // Keeps the host and starts the task's worker thread, then returns: S_OK
  // when the thread started, else 0x80040000 | the Win32 error of its
  // creation (ERROR_BUSY while the task's thread still runs).
  virtual HRESULT Execute(IUnknown* host) = 0;

 protected:
  ~ISSTask() = default;
};
DECLARE_IID(ISSTask, "{E95F7CE2-F9C4-11D3-817B-00500445A916}");

// The states of IKoRunningTask::GetState.
enum RunningTaskState : LONG {
  TASK_STATE_NOT_STARTED = 1,
  TASK_STATE_RUNNING = 2,
  TASK_STATE_FAILED = 3,
  TASK_STATE_SUCCEEDED = 4,
};

COM_INTERFACE(IKoRunningTask) : IUnknown {
  // The result of the task's run: E_FAIL until it has returned.
  virtual HRESULT GetResult(LONG* result) = 0;
  virtual HRESULT SetRunOption(SHORT option) = 0;
  // Under the task's lock: frees a BSTR already in *text, then hands out a
  // copy of the status text and the percentage. Null arguments answer
  // E_INVALIDARG.
  virtual HRESULT GetProgress(BSTR* text, float* percent) = 0;
  virtual HRESULT GetDescription(BSTR* description) = 0;  // S_OK, no output
  virtual HRESULT GetState(LONG* state) = 0;               // RunningTaskState
  virtual HRESULT RequestStop() = 0;
  // The task's id in its braced text form.
  virtual HRESULT GetTaskId(BSTR* id) = 0;
  // The tick count (GetTickCount) taken when the run ended; 0 before.
  virtual HRESULT GetEndTime(LONG* ticks) = 0;

 protected:
  ~IKoRunningTask() = default;
};
DECLARE_IID(IKoRunningTask, "{0658D5A9-1741-4AD6-B162-800EF0D8B57D}");

// What the scheduler asks of a task beside its progress: the path of the
// library the task works on, so that a client can ask for the progress of
// one library's task, and the parent that overrides the library's own, so
// that the scheduler can check both before it keeps a job.
COM_INTERFACE(IKoTaskInfo) : IUnknown {
  // A copy of the path; S_FALSE with null when the task has none.
  virtual HRESULT GetLibraryPath(BSTR* path) = 0;
  virtual HRESULT GetParentOverridePath(BSTR* path) = 0;

 protected:
  ~IKoTaskInfo() = default;
};
DECLARE_IID(IKoTaskInfo, "{4258B7C0-DCEA-4C94-8681-A4A9689C8B92}");

// One job as a client sees it: a copy of its record, read-only.
COM_INTERFACE(IKoJob) : IUnknown {
  // Not served: a client reads the objects through the store's indexes.
  // E_NOTIMPL with *ppv null.
  virtual HRESULT GetTask(REFIID riid, void** ppv) = 0;
  virtual HRESULT GetSchedule(REFIID riid, void** ppv) = 0;
  // Words 0, 6, 5 and 7 of the record.
  virtual HRESULT GetNextRunTime(LONG* time) = 0;
  virtual HRESULT GetTaskIndex(LONG* index) = 0;
  virtual HRESULT GetScheduleIndex(LONG* index) = 0;
  virtual HRESULT GetJobId(LONG* id) = 0;
  // Word 8, the result of a job's immediate run, as the call's own result.
  virtual HRESULT GetResult() = 0;

 protected:
  ~IKoJob() = default;
};
DECLARE_IID(IKoJob, "{7B93AE13-FFE3-11D3-8181-00500445A916}");

// The jobs of one client as they were when the enumerator was made.
COM_INTERFACE(IKoJobEnum) : IUnknown {
  // At most count new jobs from the position on; *fetched (optional) says
  // how many. S_OK when count were handed out, S_FALSE when fewer.
  virtual HRESULT Next(ULONG count, IKoJob** jobs, LONG* fetched) = 0;
  // S_FALSE when fewer than count were left to pass over.
  virtual HRESULT Skip(ULONG count) = 0;
  virtual HRESULT Reset() = 0;
  // A new enumerator over the same jobs at the same position.
  virtual HRESULT Clone(IKoJobEnum** copy) = 0;

 protected:
  ~IKoJobEnum() = default;
};
DECLARE_IID(IKoJobEnum, "{8C4C7481-6F89-11D4-8206-00500445A916}");
