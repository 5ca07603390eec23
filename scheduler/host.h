// The scheduler's host object: the job store, the timer thread that waits
// for the earliest next run time, the queue thread that runs due jobs one
// at a time, the monitor thread that drops ended tasks, and the running
// jobs' tasks, which it creates in their surrogates through COM.
//
// The threads share one lock and wait on condition variables: a counter of
// job changes wakes the timer, a queue wakes the queue thread, and a stop
// ends all three. Suspend closes a gate that each thread passes between its
// steps, never while it holds the lock.
#pragma once

#include <condition_variable>
#include <deque>
#include <functional>
#include <map>
#include <mutex>
#include <string>
#include <thread>

#include "platform/com/comptr.h"
#include "scheduler/events.h"
#include "scheduler/interfaces.h"
#include "scheduler/jobstore.h"
#include "scheduler/runningtasks.h"
#include "storage/com/objectbase.h"

// What the service itself calls on its host; not in the interface
// description, so no other process can reach it.
COM_INTERFACE(ISSHostInternal) : IUnknown {
  // Loads the job store (SS_E_NOT_INITIALISED and the store's failure stay
  // with every call until it loads); S_FALSE once loaded.
  virtual HRESULT Initialise() = 0;
  // The earliest next run time of the jobs that are not queued: S_FALSE
  // when there is none.
  virtual HRESULT GetNextRunTime(LONGLONG* next) = 0;
  // Runs one queued job: its task in its surrogate, its next run time
  // stored.
  virtual HRESULT RunQueuedJob(const JobRecord* record) = 0;

 protected:
  ~ISSHostInternal() = default;
};
DECLARE_IID(ISSHostInternal, "{EE657D77-7FDB-4F11-B06D-40D871B9AE04}");

// The timer's longest single wait, and the wall-clock recheck that catches
// changes of the clock and of daylight saving.
constexpr LONGLONG kTimerCapSeconds = 4294967;
constexpr LONGLONG kTimerRecheckSeconds = 60;
// A due job whose run stored no new time is queued again after this long.
constexpr LONGLONG kRetrySeconds = 60;
constexpr DWORD kMonitorMilliseconds = 5000;
constexpr int kMonitorRoundsPerActiveCheck = 12;
constexpr DWORD kWaitForever = 0xFFFFFFFFu;

// How the timer thread waits; tests put their own in to see each wait and
// to let the scheduler's time pass.
class ISchedulerTimerWait {
 public:
  // Waits under lock on changed at most milliseconds (kWaitForever: until
  // woken) or until woken() holds; true when woken() held. partial says
  // that the wait ends before the next run time.
  virtual bool Wait(std::unique_lock<std::mutex>& lock, std::condition_variable& changed, DWORD milliseconds,
                    bool partial, const std::function<bool()>& woken) = 0;

 protected:
  ~ISchedulerTimerWait() = default;
};

// The classes the service takes from its clients' streams.
struct SchedulerClasses {
  ClassAllowList tasks = SchedulerTaskClassAllowList();
  ClassAllowList schedules = SchedulerScheduleClassAllowList();
};

struct SchedulerOptions {
  std::string storeDirectory = DefaultJobStoreDirectory();
  SchedulerClasses classes;
  // Where events go; null: ReportSchedulerEvent.
  SchedulerEventSink events;
  // Null: the real waits.
  ISchedulerTimerWait* timerWait = nullptr;
  // The most bytes of one service stream; 0: the setting
  // "MaxJobStreamBytes" of the service's key (default 1 MiB).
  ULONG maxStreamBytes = 0;
};

// HKLM "Software\Veltra\Tarnhold" and its "Scheduler Service" key.
inline constexpr char16_t kProductKey[] = u"Software\\Veltra\\Tarnhold";
inline constexpr char16_t kSchedulerServiceKey[] = u"Software\\Veltra\\Tarnhold\\Scheduler Service";
constexpr ULONG kDefaultMaxJobStreamBytes = 1u << 20;
constexpr ULONG kMaxSessionStreams = 16;
// A DWORD value of a key under HKLM; fallback when it is missing or not a
// DWORD.
DWORD ReadMachineDword(const char16_t* key, const char16_t* name, DWORD fallback);
LONG WriteMachineDword(const char16_t* key, const char16_t* name, DWORD value);
// The stream bound as the setting gives it, kept between 4 KiB and 256 MiB.
ULONG MaxJobStreamBytesSetting();

class CSSSchedulerService final : public ISSHost, public ISSHostInternal, public CObjectBase {
 public:
  explicit CSSSchedulerService(SchedulerOptions options = {});
  ~CSSSchedulerService() override;

  OBJECT_BASE_UNKNOWN
  void* FindInterface(REFIID riid) override { return FindInterfaceOf<ISSHost, ISSHostInternal>(this, riid); }

  // ISSHost.
  HRESULT Start() override;
  HRESULT Suspend() override;
  HRESULT Resume() override;
  HRESULT Stop() override;
  HRESULT OpenClientSession(REFIID riid, void** session, GUID clientId) override;

  // ISSHostInternal.
  HRESULT Initialise() override;
  HRESULT GetNextRunTime(LONGLONG* next) override;
  HRESULT RunQueuedJob(const JobRecord* record) override;

  bool IsInitialised() { return store_.IsInitialised(); }
  CSSJobStore& Store() { return store_; }
  CRunningTaskList& RunningTasks() { return running_; }
  const SchedulerClasses& Classes() const { return options_.classes; }
  ULONG MaxStreamBytes() const { return maxStreamBytes_; }

  // Wakes the timer: a job was added, changed or removed.
  void SignalJobsChanged();
  // A job for the owner: with a schedule, stored with its first run time
  // from now; without one, run at once and not stored, the result of its
  // load and Execute in the job's result word. *running (optional)
  // receives the task of a job run at once as it runs.
  HRESULT AddJob(REFGUID owner, ISSTask* task, ISSSchedule* schedule, JobRecord* record, ComPtr<ISSTask>* running);
  // Removes the owner's job and takes it off the queue: E_INVALIDARG for 0
  // and for an id the owner has no job of.
  HRESULT RemoveJob(REFGUID owner, DWORD jobId);

  // Creates the stored task's class in its surrogate (out of process) and
  // hands it the stored form by value.
  HRESULT LoadTaskFromNode(IRHSNode* stored, ComPtr<ISSTask>* task);

 private:
  enum class Run { kNotStarted, kRunning };

  void TimerThread();
  void QueueThread();
  void MonitorThread();
  // Holds the calling thread while the gate is closed; false once stopping.
  bool PassGate();
  // Queues the records due at now (next <= now, not queued or held), by
  // time and then id. Under lock_.
  void QueueDueJobsLocked(LONGLONG now);
  HRESULT NextRunTimeLocked(LONGLONG now, LONGLONG* next);
  // Ends a queued job's turn: stored, it may be queued again at its new
  // time; not stored, it is held for kRetrySeconds.
  void EndTurn(DWORD jobId, bool stored);
  // Steps 1, 3 and 4 of a run: the task in its surrogate, on the running
  // list, executed.
  HRESULT StartTask(ComPtr<ISSTask> task, ComPtr<ISSTask>* running);
  HRESULT LoadTask(ISSTask* carrier, ComPtr<ISSTask>* task);
  void CheckSchedulerActive();
  void Report(DWORD messageId, HRESULT hr);
  void JoinThreads();

  SchedulerOptions options_;
  CSSJobStore store_;
  CRunningTaskList running_;
  ComPtr<IUnknown> taskHost_;  // what the tasks' Execute receives: IUnknown only
  ULONG maxStreamBytes_;

  std::mutex controlLock_;  // Start, Suspend, Resume and Stop, one at a time
  Run run_ = Run::kNotStarted;
  bool suspended_ = false;
  std::thread timerThread_, queueThread_, monitorThread_;

  std::mutex lock_;  // what follows
  bool stopping_ = false;
  unsigned long long changes_ = 0;
  std::condition_variable timerChanged_;
  std::condition_variable queueChanged_;
  std::condition_variable monitorWake_;
  std::deque<JobRecord> queue_;
  // The jobs on their turn: 0 while queued or running, else the time until
  // which a job whose run stored no new time waits.
  std::map<DWORD, LONGLONG> turns_;

  std::mutex gateLock_;
  std::condition_variable gateChanged_;
  bool gateClosed_ = false;
  bool gateStopping_ = false;
};

// The class object of "Quorm.Scheduler": every instance it makes is the one
// host.
HRESULT CreateSchedulerClassObject(CSSSchedulerService* host, REFIID riid, void** ppv);
