// The scheduled tasks of a computer, as the system's callers reach them:
// the in-process classes CTaskScheduler and CTask with ITaskScheduler,
// ITask, ITaskTrigger and IPersistFile. Every call goes to the target
// computer's task service, which its host daemon keeps (IHostTasks in
// platform/host/hostapi.h); a task runs only when it is asked to (Run) and
// its trigger is kept as data.
//
// A work item lives in this process from NewWorkItem or Activate; its
// setters change only this copy, and IPersistFile::Save hands it to the
// target, where the account's password is checked and then dropped. An
// unknown computer (neither this one nor in the hosts table) gives
// HRESULT_FROM_WIN32(ERROR_BAD_NETPATH), one that cannot be reached
// HRESULT_FROM_WIN32(RPC_S_SERVER_UNAVAILABLE), Activate of a missing name
// HRESULT_FROM_WIN32(ERROR_FILE_NOT_FOUND). The ids below are this
// system's own: nothing stores them.
#pragma once

#include "platform/com/com.h"
#include "platform/host/hostapi.h"

inline constexpr CLSID CLSID_CTaskScheduler = MakeGuid("{3F1C2A64-7D5B-4E89-A0C3-61B8E2D94F17}");
inline constexpr CLSID CLSID_CTask = MakeGuid("{8E4B7D21-C6A3-4F05-B92E-7A1D3C5F8B60}");

// The task flags: interactive, delete the task when it is done.
constexpr DWORD TASK_FLAG_INTERACTIVE = 0x1;
constexpr DWORD TASK_FLAG_DELETE_WHEN_DONE = 0x2;

enum TASK_TRIGGER_TYPE : int {
  TASK_TIME_TRIGGER_ONCE = 0,
  TASK_TIME_TRIGGER_DAILY = 1,
  TASK_TIME_TRIGGER_WEEKLY = 2,
  TASK_TIME_TRIGGER_MONTHLYDATE = 3,
  TASK_TIME_TRIGGER_MONTHLYDOW = 4,
  TASK_EVENT_TRIGGER_ON_IDLE = 5,
  TASK_EVENT_TRIGGER_AT_SYSTEMSTART = 6,
  TASK_EVENT_TRIGGER_AT_LOGON = 7,
};

struct DAILY {
  WORD DaysInterval;
};
struct WEEKLY {
  WORD WeeksInterval;
  WORD rgfDaysOfTheWeek;
};
struct MONTHLYDATE {
  DWORD rgfDays;
  WORD rgfMonths;
};
struct MONTHLYDOW {
  WORD wWhichWeek;
  WORD rgfDaysOfTheWeek;
  WORD rgfMonths;
};
union TRIGGER_TYPE_UNION {
  DAILY Daily;
  WEEKLY Weekly;
  MONTHLYDATE MonthlyDate;
  MONTHLYDOW MonthlyDOW;
};

// The 48-byte record of a trigger, as the task service keeps it.
struct TASK_TRIGGER {
  WORD cbTriggerSize;  // sizeof(TASK_TRIGGER)
  WORD Reserved1;
  WORD wBeginYear;
  WORD wBeginMonth;
  WORD wBeginDay;
  WORD wEndYear;
  WORD wEndMonth;
  WORD wEndDay;
  WORD wStartHour;
  WORD wStartMinute;
  DWORD MinutesDuration;
  DWORD MinutesInterval;
  DWORD rgFlags;
  TASK_TRIGGER_TYPE TriggerType;
  TRIGGER_TYPE_UNION Type;
  WORD Reserved2;
  WORD wRandomMinutesInterval;
};
static_assert(sizeof(TASK_TRIGGER) == kTaskTriggerSize);

COM_INTERFACE(ITaskTrigger) : IUnknown {
  // E_INVALIDARG for a record whose size is not sizeof(TASK_TRIGGER).
  virtual HRESULT SetTrigger(const TASK_TRIGGER* trigger) = 0;
  virtual HRESULT GetTrigger(TASK_TRIGGER* trigger) = 0;

 protected:
  ~ITaskTrigger() = default;
};
DECLARE_IID(ITaskTrigger, "{C2A5E817-4B3D-4F6E-8D19-5E7A0B3C6D28}");

COM_INTERFACE(ITask) : IUnknown {
  // Only the first trigger is kept: *index is 0, and a second one is
  // refused with E_NOTIMPL.
  virtual HRESULT CreateTrigger(WORD* index, ITaskTrigger** trigger) = 0;
  // Runs the saved task on its computer now.
  virtual HRESULT Run() = 0;
  // SCHED_S_TASK_HAS_NOT_RUN, SCHED_S_TASK_RUNNING or SCHED_S_TASK_READY.
  virtual HRESULT GetStatus(HRESULT* status) = 0;
  // S_OK with the last run's exit code, or SCHED_S_TASK_HAS_NOT_RUN.
  virtual HRESULT GetExitCode(DWORD* exitCode) = 0;
  // A null password saves the account without one; an empty account with
  // none is the system account.
  virtual HRESULT SetAccountInformation(LPCWSTR account, LPCWSTR password) = 0;
  virtual HRESULT GetAccountInformation(LPWSTR* account) = 0;  // CoTaskMem
  virtual HRESULT SetFlags(DWORD flags) = 0;
  virtual HRESULT GetFlags(DWORD* flags) = 0;
  virtual HRESULT SetApplicationName(LPCWSTR application) = 0;
  virtual HRESULT GetApplicationName(LPWSTR* application) = 0;  // CoTaskMem
  virtual HRESULT SetParameters(LPCWSTR parameters) = 0;
  virtual HRESULT GetParameters(LPWSTR* parameters) = 0;  // CoTaskMem
  virtual HRESULT SetWorkingDirectory(LPCWSTR directory) = 0;
  virtual HRESULT GetWorkingDirectory(LPWSTR* directory) = 0;  // CoTaskMem

 protected:
  ~ITask() = default;
};
DECLARE_IID(ITask, "{4D9E2B63-A17C-4C58-B0F4-3E6D8A2C1B95}");

COM_INTERFACE(IPersistFile) : IUnknown {
  virtual HRESULT GetClassID(CLSID* clsid) = 0;
  virtual HRESULT IsDirty() = 0;
  virtual HRESULT Load(LPCOLESTR fileName, DWORD mode) = 0;
  // A work item is saved to its computer's task service; the file name
  // must be null.
  virtual HRESULT Save(LPCOLESTR fileName, BOOL remember) = 0;
  virtual HRESULT SaveCompleted(LPCOLESTR fileName) = 0;
  virtual HRESULT GetCurFile(LPOLESTR* fileName) = 0;

 protected:
  ~IPersistFile() = default;
};
DECLARE_IID(IPersistFile, "{B8F3C5A2-6E1D-4A97-8C2B-D5470E9F3A16}");

COM_INTERFACE(ITaskScheduler) : IUnknown {
  // "\\NAME", "NAME" or null (this computer).
  virtual HRESULT SetTargetComputer(LPCWSTR computer) = 0;
  virtual HRESULT GetTargetComputer(LPWSTR* computer) = 0;  // CoTaskMem, "\\NAME"
  // A new work item of class CLSID_CTask that the computer does not hold
  // yet (HRESULT_FROM_WIN32(ERROR_FILE_EXISTS) when it does).
  virtual HRESULT NewWorkItem(LPCWSTR name, REFCLSID clsid, REFIID riid, IUnknown** item) = 0;
  virtual HRESULT Activate(LPCWSTR name, REFIID riid, IUnknown** item) = 0;
  virtual HRESULT Delete(LPCWSTR name) = 0;

 protected:
  ~ITaskScheduler() = default;
};
DECLARE_IID(ITaskScheduler, "{6A0D4E95-2C8B-4F31-9A7E-B1C3F5D82E04}");

// Puts CLSID_CTaskScheduler and CLSID_CTask into this process's class
// table (CLSCTX_INPROC_SERVER) unless it holds them already (once put
// there, or a test's stand-in).
HRESULT TaskSchedulerRegisterClasses();
// Takes back what TaskSchedulerRegisterClasses put there (for a test that
// puts a stand-in in their place).
void TaskSchedulerRevokeClasses();
