/*
 * Runs stored jobs when they fall due, on three threads that Start creates and JoinThreads ends.
 * The timer thread sleeps until the earliest next run time and moves due jobs into queue_; the
 * queue thread takes them one at a time, stores the job's following run time and then starts its
 * task; the monitor thread prunes the list of running tasks. lock_ guards the queue, the turns and
 * the change counter, gateLock_ guards the gate that Suspend closes, and controlLock_ keeps Start,
 * Suspend, Resume and Stop from overlapping. The service must be initialised before Start or
 * AddJob will work.
 */
#include "scheduler/host.h"

#include <algorithm>
#include <chrono>
#include <system_error>
#include <vector>

#include "platform/registry/registry.h"
#include "scheduler/clock.h"
#include "scheduler/session.h"
#include "storage/com/classreg.h"
#include "storage/nodes/node.h"
#include "storage/nodes/nodehelpers.h"
#include "storage/status.h"

namespace {

constexpr HRESULT CLASS_E_NOAGGREGATION = MakeHr(0x80040110u);
constexpr ULONG kSmallestStreamBound = 4096;
constexpr ULONG kLargestStreamBound = 256u << 20;

// What a task's Execute receives as its host: an object that answers
// IUnknown and nothing else, so that code in a surrogate reaches nothing of
// the scheduler through it.
class CTaskHostToken final : public IUnknown, public CObjectBase {
 public:
  OBJECT_BASE_UNKNOWN
  void* FindInterface(REFIID riid) override {
    return IsEqualIID(riid, IID_IUnknown) ? static_cast<IUnknown*>(this) : nullptr;
  }
};

class CSchedulerClassObject final : public IClassFactory, public CObjectBase {
 public:
  explicit CSchedulerClassObject(CSSSchedulerService* host) : host_(host) {}
  OBJECT_BASE_UNKNOWN
  void* FindInterface(REFIID riid) override { return FindInterfaceOf<IClassFactory>(this, riid); }

  HRESULT CreateInstance(IUnknown* outer, REFIID riid, void** ppv) override {
    if (!ppv) return E_POINTER;
    *ppv = nullptr;
    if (outer) return CLASS_E_NOAGGREGATION;
    // Hands out the one existing service instead of making a new object, so clients of this class
    // object share the same jobs and threads.
    return host_->QueryInterface(riid, ppv);
  }
  HRESULT LockServer(BOOL) override { return S_OK; }

 private:
  ComPtr<CSSSchedulerService> host_;
};

ClassAllowList StoreClasses(const SchedulerClasses& classes) {
  ClassAllowList all = classes.schedules;
  all.insert(all.end(), classes.tasks.begin(), classes.tasks.end());
  return all;
}

}  // namespace

DWORD ReadMachineDword(const char16_t* key, const char16_t* name, DWORD fallback) {
  HKEY opened = nullptr;
  if (RegOpenKeyExW(HKEY_LOCAL_MACHINE, key, 0, KEY_QUERY_VALUE, &opened) != ERROR_SUCCESS) return fallback;
  DWORD type = 0, value = 0, size = sizeof value;
  const LONG read = RegQueryValueExW(opened, name, nullptr, &type, reinterpret_cast<BYTE*>(&value), &size);
  RegCloseKey(opened);
  return read == ERROR_SUCCESS && type == REG_DWORD && size == sizeof value ? value : fallback;
}

LONG WriteMachineDword(const char16_t* key, const char16_t* name, DWORD value) {
  HKEY opened = nullptr;
  LONG error = RegCreateKeyExW(HKEY_LOCAL_MACHINE, key, 0, nullptr, 0, KEY_SET_VALUE, nullptr, &opened, nullptr);
  if (error != ERROR_SUCCESS) return error;
  error = RegSetValueExW(opened, name, 0, REG_DWORD, reinterpret_cast<const BYTE*>(&value), sizeof value);
  RegCloseKey(opened);
  return error;
}

ULONG MaxJobStreamBytesSetting() {
  const DWORD value = ReadMachineDword(kSchedulerServiceKey, u"MaxJobStreamBytes", kDefaultMaxJobStreamBytes);
  // A setting of 0 or 100 becomes 4096, and one above 268435456 (256 << 20) becomes that number,
  // so no registry value turns the bound off.
  return std::clamp<ULONG>(value, kSmallestStreamBound, kLargestStreamBound);
}

CSSSchedulerService::CSSSchedulerService(SchedulerOptions options)
    : options_(std::move(options)),
      store_(options_.storeDirectory, StoreClasses(options_.classes)),
      taskHost_(ComPtr<IUnknown>::Adopt(static_cast<IUnknown*>(new CTaskHostToken))),
      maxStreamBytes_(options_.maxStreamBytes ? options_.maxStreamBytes : MaxJobStreamBytesSetting()) {}

CSSSchedulerService::~CSSSchedulerService() {
  std::lock_guard<std::mutex> control(controlLock_);
  // The threads use this object, and destroying a std::thread that is still joinable ends the
  // process, so they must be joined before the members go.
  if (run_ == Run::kRunning) JoinThreads();
}

// ---- ISSHost ----------------------------------------------------------------------------

HRESULT CSSSchedulerService::Start() {
  std::lock_guard<std::mutex> control(controlLock_);
  if (!IsInitialised()) {
    Report(EV_SCHED_START, SS_E_NOT_INITIALISED);
    return SS_E_NOT_INITIALISED;
  }
  if (run_ == Run::kRunning) return SS_S_NO_CHANGE;
  {
    // JoinThreads leaves both stop flags set, so a restart has to clear them before the new
    // threads look. gateClosed_ is left alone: a service suspended before Start gets threads that
    // wait at the gate until Resume.
    std::lock_guard<std::mutex> guard(lock_);
    stopping_ = false;
  }
  {
    std::lock_guard<std::mutex> gate(gateLock_);
    gateStopping_ = false;
  }
  try {
    timerThread_ = std::thread([this] { TimerThread(); });
    queueThread_ = std::thread([this] { QueueThread(); });
    monitorThread_ = std::thread([this] { MonitorThread(); });
  } catch (const std::system_error& error) {
    JoinThreads();
    Report(EV_SCHED_START, HRESULT_FROM_WIN32(DWORD(error.code().value())));
    return SS_E_NOT_INITIALISED;
  }
  run_ = Run::kRunning;
  return SS_S_STARTED;
}

HRESULT CSSSchedulerService::Suspend() {
  if (!IsInitialised()) return SS_E_NOT_INITIALISED;
  std::lock_guard<std::mutex> control(controlLock_);
  {
    // Closing the gate interrupts nothing: a thread stops when it next reaches PassGate, and a job
    // already inside RunQueuedJob carries on to its end.
    std::lock_guard<std::mutex> gate(gateLock_);
    gateClosed_ = true;
  }
  suspended_ = true;
  return SS_S_SUSPENDED;
}

HRESULT CSSSchedulerService::Resume() {
  if (!IsInitialised()) return SS_E_NOT_INITIALISED;
  std::lock_guard<std::mutex> control(controlLock_);
  if (!suspended_) return SS_S_NO_CHANGE;
  {
    std::lock_guard<std::mutex> gate(gateLock_);
    gateClosed_ = false;
  }
  gateChanged_.notify_all();
  suspended_ = false;
  return SS_S_RESUMED;
}

HRESULT CSSSchedulerService::Stop() {
  if (!IsInitialised()) return SS_E_NOT_INITIALISED;
  std::lock_guard<std::mutex> control(controlLock_);
  if (suspended_) {
    {
      std::lock_guard<std::mutex> gate(gateLock_);
      gateClosed_ = false;
    }
    gateChanged_.notify_all();
    suspended_ = false;
  }
  if (run_ == Run::kRunning) {
    // The timer thread saves the store as it ends.
    JoinThreads();
    run_ = Run::kNotStarted;
    return S_OK;
  }
  return store_.Save();
}

HRESULT CSSSchedulerService::OpenClientSession(REFIID riid, void** session, GUID clientId) {
  if (!session) return E_POINTER;
  *session = nullptr;
  if (!IsInitialised()) return SS_E_NOT_INITIALISED;
  return CreateClientSession(this, clientId, riid, session);
}

// ---- ISSHostInternal --------------------------------------------------------------------------

HRESULT CSSSchedulerService::Initialise() {
  const HRESULT hr = store_.Initialise();
  if (hr == S_OK) WriteMachineDword(kProductKey, u"SchedulerInitialised", 1);
  return hr;
}

HRESULT CSSSchedulerService::GetNextRunTime(LONGLONG* next) {
  if (!next) return E_INVALIDARG;
  *next = 0;
  std::lock_guard<std::mutex> guard(lock_);
  return NextRunTimeLocked(SchedulerNow(), next);
}

HRESULT CSSSchedulerService::RunQueuedJob(const JobRecord* record) {
  if (!record) return E_INVALIDARG;
  if (!IsInitialised()) return SS_E_NOT_INITIALISED;
  const DWORD id = record->jobId;
  // The job may have been removed since it was queued.
  JobRecord job;
  HRESULT hr = store_.FindJob(id, &job);
  if (hr != S_OK) {
    EndTurn(id, true);
    return hr;
  }
  ComPtr<IRHSNode> stored;
  ComPtr<ISSTask> task;
  hr = store_.CopyStoredTask(job.taskIndex, IID_IRHSNode, stored.PutVoid());
  if (SUCCEEDED(hr)) hr = LoadTaskFromNode(stored.Get(), &task);
  if (FAILED(hr)) {
    Report(EV_SCHED_LOAD_TASK, hr);
    EndTurn(id, false);
    return hr;
  }
  ComPtr<ISSSchedule> schedule;
  hr = store_.LoadSchedule(job.scheduleIndex, IID_ISSSchedule, schedule.PutVoid());
  if (FAILED(hr)) {
    Report(EV_SCHED_LOAD_SCHEDULE, hr);
    EndTurn(id, false);
    return hr;
  }
  const LONGLONG now = SchedulerNow();
  LONGLONG next = 0;
  hr = schedule->GetNextRunTime(now, now, &next);
  // The next run time is stored before the task starts, so a failing Execute does not make the job
  // due again at once. A next of 0 keeps the job in the store, but NextRunTimeLocked and
  // QueueDueJobsLocked pass over it.
  if (SUCCEEDED(hr)) hr = store_.SetNextRun(id, next);
  if (FAILED(hr)) {
    Report(EV_SCHED_STORE_JOB, hr);
    EndTurn(id, false);
    return hr;
  }
  EndTurn(id, true);
  SignalJobsChanged();
  if (hr == S_FALSE) return S_FALSE;  // removed while it was loaded
  return StartTask(task, nullptr);
}

// ---- Jobs ---------------------------------------------------------------------------------

void CSSSchedulerService::SignalJobsChanged() {
  {
    std::lock_guard<std::mutex> guard(lock_);
    ++changes_;
  }
  timerChanged_.notify_all();
}

HRESULT CSSSchedulerService::AddJob(REFGUID owner, ISSTask* task, ISSSchedule* schedule, JobRecord* record,
                                    ComPtr<ISSTask>* running) {
  if (!record) return E_INVALIDARG;
  *record = JobRecord{};
  if (running) running->Reset();
  if (!IsInitialised()) return SS_E_NOT_INITIALISED;
  if (!task) return E_INVALIDARG;
  const LONGLONG now = SchedulerNow();
  if (schedule) {
    LONGLONG next = 0;
    HRESULT hr = schedule->GetNextRunTime(now, 0, &next);
    if (SUCCEEDED(hr)) hr = store_.StoreJobObjects(owner, next, task, schedule, record);
    if (FAILED(hr)) return hr;
    SignalJobsChanged();
    return S_OK;
  }
  // At once, and nowhere stored.
  record->owner = owner;
  ComPtr<ISSTask> loaded;
  HRESULT run = LoadTask(task, &loaded);
  if (FAILED(run))
    Report(EV_SCHED_LOAD_TASK, run);
  else
    run = StartTask(loaded, running);
  record->result = run;
  return S_OK;
}

HRESULT CSSSchedulerService::RemoveJob(REFGUID owner, DWORD jobId) {
  if (!IsInitialised()) return SS_E_NOT_INITIALISED;
  if (jobId == 0) return E_INVALIDARG;
  const HRESULT hr = store_.RemoveJob(owner, jobId);
  if (hr == S_FALSE) return E_INVALIDARG;
  if (FAILED(hr)) return hr;
  {
    std::lock_guard<std::mutex> guard(lock_);
    // Drops copies the queue thread has not yet taken. One it has already taken is caught in
    // RunQueuedJob, by FindJob or by the S_FALSE of SetNextRun, unless it is past both.
    queue_.erase(std::remove_if(queue_.begin(), queue_.end(), [&](const JobRecord& r) { return r.jobId == jobId; }),
                 queue_.end());
    turns_.erase(jobId);
  }
  SignalJobsChanged();
  return S_OK;
}

HRESULT CSSSchedulerService::LoadTaskFromNode(IRHSNode* stored, ComPtr<ISSTask>* task) {
  if (!stored || !task) return E_INVALIDARG;
  task->Reset();
  CLSID clsid{};
  if (FAILED(ReadNodeClassId(stored, &clsid))) return HS_E_DAMAGED;
  // The class id comes from stored data, so it is checked against the task list before any object
  // is made. A class listed only for schedules is allowed in the store but refused here.
  // CLSCTX_LOCAL_SERVER then asks for the task in a process other than this one.
  if (!FindAllowedClass(options_.classes.tasks, clsid)) return REGDB_E_CLASSNOTREG;
  ComPtr<IHSStorable> made;
  HRESULT hr = CoCreateInstance(clsid, nullptr, CLSCTX_LOCAL_SERVER, IID_IHSStorable, made.PutVoid());
  if (SUCCEEDED(hr)) hr = made->Load(stored);
  if (SUCCEEDED(hr)) hr = made.As(task);
  return hr;
}

// Saves the caller's task into a fresh node and loads it back, so that a task run at once passes
// the same class check and is created in the same kind of server as a stored one.
HRESULT CSSSchedulerService::LoadTask(ISSTask* carrier, ComPtr<ISSTask>* task) {
  return ComGuard([&]() -> HRESULT {
    ComPtr<IHSStorable> storable;
    HRESULT hr = carrier->QueryInterface(IID_IHSStorable, storable.PutVoid());
    ComPtr<IWHSNode> node;
    if (SUCCEEDED(hr)) hr = CreateRegisteredInstance(CLSID_CHSNode, IID_IWHSNode, node.PutVoid());
    if (SUCCEEDED(hr)) hr = storable->SaveWithClassId(node.Get());
    ComPtr<IRHSNode> stored;
    if (SUCCEEDED(hr)) hr = node.As(&stored);
    if (SUCCEEDED(hr)) hr = LoadTaskFromNode(stored.Get(), task);
    return hr;
  });
}

HRESULT CSSSchedulerService::StartTask(ComPtr<ISSTask> task, ComPtr<ISSTask>* running) {
  RunningTaskEntry entry;
  HRESULT hr = CRunningTaskList::MakeEntry(task.Get(), SchedulerNow(), &entry);
  if (FAILED(hr)) {
    Report(EV_SCHED_TASK_FAILED, hr);
    return hr;
  }
  // The id is copied because entry is moved from in the next step. Listing the task before Execute
  // means the list already holds it while it starts; a failure takes it out by that id.
  const GUID id = entry.taskId;
  running_.Add(std::move(entry));
  hr = task->Execute(taskHost_.Get());
  if (FAILED(hr)) {
    running_.Remove(id);  // it never started, so it would never end
    Report(EV_SCHED_TASK_FAILED, hr);
    return hr;
  }
  if (running) *running = task;
  return hr;
}

// ---- The threads --------------------------------------------------------------------------

bool CSSSchedulerService::PassGate() {
  std::unique_lock<std::mutex> gate(gateLock_);
  // A stop overrides a closed gate, so a suspended thread can still be joined; the false result
  // tells the caller to leave its loop.
  gateChanged_.wait(gate, [&] { return !gateClosed_ || gateStopping_; });
  return !gateStopping_;
}

HRESULT CSSSchedulerService::NextRunTimeLocked(LONGLONG now, LONGLONG* next) {
  (void)now;
  std::vector<JobRecord> jobs;
  const HRESULT hr = store_.AllJobs(&jobs);
  if (FAILED(hr)) return hr;
  bool any = false;
  LONGLONG best = 0;
  for (const JobRecord& job : jobs) {
    if (job.nextRun == 0) continue;
    LONGLONG when = LONGLONG(job.nextRun);
    const auto turn = turns_.find(job.jobId);
    // No entry in turns_ means the job is free, 0 means it is queued or running, and a time means
    // it may not be queued before then. A job with nextRun 1000 and a turn of 1060 counts as 1060.
    if (turn != turns_.end()) {
      if (turn->second == 0) continue;  // queued or running
      when = std::max(when, turn->second);
    }
    if (!any || when < best) best = when;
    any = true;
  }
  *next = best;
  return any ? S_OK : S_FALSE;
}

void CSSSchedulerService::QueueDueJobsLocked(LONGLONG now) {
  std::vector<JobRecord> jobs;
  if (FAILED(store_.AllJobs(&jobs))) return;
  std::vector<JobRecord> due;
  for (const JobRecord& job : jobs) {
    if (job.nextRun == 0 || LONGLONG(job.nextRun) > now) continue;
    const auto turn = turns_.find(job.jobId);
    if (turn != turns_.end() && (turn->second == 0 || turn->second > now)) continue;
    due.push_back(job);
  }
  std::stable_sort(due.begin(), due.end(), [](const JobRecord& a, const JobRecord& b) {
    return a.nextRun != b.nextRun ? a.nextRun < b.nextRun : a.jobId < b.jobId;
  });
  for (const JobRecord& job : due) {
    // A turn of 0 makes the timer's next pass skip this job, whose stored nextRun is still in the
    // past; without it the same run would be queued again and again.
    turns_[job.jobId] = 0;
    queue_.push_back(job);
  }
  if (!due.empty()) queueChanged_.notify_one();
}

void CSSSchedulerService::EndTurn(DWORD jobId, bool stored) {
  {
    std::lock_guard<std::mutex> guard(lock_);
    if (stored)
      turns_.erase(jobId);
    else
      turns_[jobId] = SchedulerNow() + kRetrySeconds;
    ++changes_;
  }
  timerChanged_.notify_all();
}

void CSSSchedulerService::TimerThread() {
  CoInitializeEx(nullptr, COINIT_MULTITHREADED);
  // Once, as the timer starts: did jobs go missing since the last run?
  CheckSchedulerActive();
  for (;;) {
    if (!PassGate()) break;
    std::unique_lock<std::mutex> lock(lock_);
    if (stopping_) break;
    // lock_ is held from here until the wait lets go of it, so no change can slip in unseen. woken
    // compares the counter with seen, which also filters out spurious wake-ups.
    const unsigned long long seen = changes_;
    const LONGLONG now = SchedulerNow();
    LONGLONG next = 0;
    const HRESULT hr = NextRunTimeLocked(now, &next);
    if (hr == S_OK && next <= now) {
      QueueDueJobsLocked(now);
      continue;
    }
    // No job: only a change or a stop ends the wait. Otherwise the wait
    // ends at the next run time, at the longest single wait or at the
    // wall-clock recheck, whichever comes first; each end recomputes.
    DWORD milliseconds = kWaitForever;
    bool partial = false;
    if (hr == S_OK) {
      const LONGLONG delta = next - now;
      // delta is at least 1, as a time already due took the branch above. If the smaller cap were
      // 60, a delta of 500 would give 60000 milliseconds with partial true, and the loop would
      // then compute the rest afresh.
      const LONGLONG wait = std::min({delta, kTimerCapSeconds, kTimerRecheckSeconds});
      partial = wait < delta;
      milliseconds = DWORD(wait * 1000);
    }
    const auto woken = [&] { return stopping_ || changes_ != seen; };
    if (options_.timerWait) {
      options_.timerWait->Wait(lock, timerChanged_, milliseconds, partial, woken);
    } else if (milliseconds == kWaitForever) {
      timerChanged_.wait(lock, woken);
    } else {
      timerChanged_.wait_for(lock, std::chrono::milliseconds(milliseconds), woken);
    }
    if (stopping_) break;
  }
  // lock_ is already released here, because the lock object belongs to the loop body. A failed
  // save goes out as an event; Stop still returns S_OK.
  const HRESULT saved = store_.Save();
  if (FAILED(saved)) Report(EV_SCHED_TIMER_END, saved);
  CoUninitialize();
}

void CSSSchedulerService::QueueThread() {
  CoInitializeEx(nullptr, COINIT_MULTITHREADED);
  for (;;) {
    if (!PassGate()) break;
    std::unique_lock<std::mutex> lock(lock_);
    queueChanged_.wait(lock, [&] { return stopping_ || !queue_.empty(); });
    if (stopping_) break;
    lock.unlock();
    // Suspend may have closed the gate while this thread slept on the empty queue, so the gate is
    // tested again before a job is taken. lock_ is given up first, or a suspended queue thread
    // would block the timer and everyone who changes jobs.
    if (!PassGate()) break;
    lock.lock();
    if (stopping_) break;
    if (queue_.empty()) continue;  // removed meanwhile
    const JobRecord record = queue_.front();
    queue_.pop_front();
    // RunQueuedJob takes lock_ again through EndTurn, and a std::mutex is not recursive, so it
    // must be free here. record is a copy, as the queue may change meanwhile.
    lock.unlock();
    RunQueuedJob(&record);
  }
  CoUninitialize();
}

void CSSSchedulerService::MonitorThread() {
  CoInitializeEx(nullptr, COINIT_MULTITHREADED);
  int round = 0;
  for (;;) {
    {
      std::unique_lock<std::mutex> lock(lock_);
      if (monitorWake_.wait_for(lock, std::chrono::milliseconds(kMonitorMilliseconds), [&] { return stopping_; }))
        break;
    }
    if (!PassGate()) break;
    running_.Prune();
    if (++round % kMonitorRoundsPerActiveCheck == 0) CheckSchedulerActive();
  }
  CoUninitialize();
}

// Callers hold controlLock_. Both flags are set under their own mutex before the notifications, so
// a thread about to wait cannot miss them, and both mutexes are free during the joins, because the
// threads need them to finish. The joinable test skips threads that Start did not get to create.
// Clearing turns_ matters for a restart: a job left at 0 would not be queued again.
void CSSSchedulerService::JoinThreads() {
  {
    std::lock_guard<std::mutex> guard(lock_);
    stopping_ = true;
  }
  {
    std::lock_guard<std::mutex> gate(gateLock_);
    gateStopping_ = true;
  }
  timerChanged_.notify_all();
  queueChanged_.notify_all();
  monitorWake_.notify_all();
  gateChanged_.notify_all();
  for (std::thread* t : {&timerThread_, &queueThread_, &monitorThread_})
    if (t->joinable()) t->join();
  std::lock_guard<std::mutex> guard(lock_);
  queue_.clear();
  turns_.clear();
}

void CSSSchedulerService::CheckSchedulerActive() {
  ULONG count = 0;
  const HRESULT hr = store_.Count(&count);
  // A count of 2 or more sets the registry flag; a lower count, or a failed one, is reported only
  // if the flag was set earlier. A machine that has not yet reached 2 therefore stays quiet.
  if (FAILED(hr) || count < 2) {
    if (ReadMachineDword(kProductKey, u"SchedulerActive", 0) != 0) Report(EV_SCHED_JOBS_MISSING, hr);
  } else {
    WriteMachineDword(kProductKey, u"SchedulerActive", 1);
  }
}

void CSSSchedulerService::Report(DWORD messageId, HRESULT hr) {
  const SchedulerEvent event{messageId, hr};
  if (options_.events)
    options_.events(event);
  else
    ReportSchedulerEvent(event);
}

HRESULT CreateSchedulerClassObject(CSSSchedulerService* host, REFIID riid, void** ppv) {
  if (!ppv) return E_POINTER;
  *ppv = nullptr;
  if (!host) return E_INVALIDARG;
  return ComGuard([&] {
    // The new object starts with one reference held here. QueryInterface adds the caller's, and
    // Release drops the first, which also destroys the object when the interface is not supported.
    auto* object = new CSchedulerClassObject(host);
    const HRESULT hr = object->QueryInterface(riid, ppv);
    object->Release();
    return hr;
  });
}
