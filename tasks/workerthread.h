// The worker thread of a task or of a console operation: Run executes on a
// thread of its own, which joins the multithreaded apartment, keeps Run's
// HRESULT as the result and ends with exit code 260. A thread is never
// ended by force: a stop sets the stop event and waits a while, and a
// thread that goes on runs to its end by itself; destruction waits for it.
#pragma once

#include <atomic>
#include <functional>
#include <mutex>
#include <thread>

#include "platform/types/hresult.h"
#include "platform/win32/wintypes.h"
#include "tasks/events.h"

// The exit codes of the state query.
constexpr DWORD kThreadStillActive = 259;
constexpr DWORD kThreadEnded = 260;
constexpr DWORD kThreadWaitFailed = 263;
constexpr DWORD kThreadStopSignalled = 264;

class CWorkerThread {
 public:
  // An operation without a thread (threaded false) runs Run on the thread
  // that starts it.
  explicit CWorkerThread(bool threaded = true);
  // Sets the stop event and waits for the thread to end. A derived class
  // whose Run uses its own members waits in its own destructor first
  // (WaitForThreadEnd), while they still live.
  virtual ~CWorkerThread();
  CWorkerThread(const CWorkerThread&) = delete;
  CWorkerThread& operator=(const CWorkerThread&) = delete;

  virtual HRESULT Run() { return E_NOTIMPL; }
  // Starts the worker thread: TRUE when it started (or, without a thread,
  // when Run has returned). A thread that has ended is started anew; one
  // that still runs is left alone: FALSE with ERROR_BUSY as the last error.
  // A thread that cannot be made gives FALSE with the error of its
  // creation as the last error.
  virtual BOOL StartThread();
  // Whether an operation without a thread is still at work.
  virtual bool IsBusy() { return false; }

  // The state of the thread, waiting at most timeoutMs for it to end or for
  // the stop event: kThreadEnded, kThreadStopSignalled, kThreadStillActive
  // when the time ran out, kThreadWaitFailed. With dispatch set, the
  // message pump (when one is set) is called while the wait lasts. FALSE
  // (no answer) when no thread was started, or on the thread itself.
  // Without a thread: kThreadStillActive while IsBusy, else kThreadEnded,
  // the result set to S_OK when Run has not stored one.
  BOOL QueryThreadState(DWORD timeoutMs, BOOL dispatch, DWORD* state);
  // Sets the stop event and waits up to waitMs for the thread to end; an
  // ended thread is joined and forgotten, one that still runs is left to
  // end by itself. Nothing for a thread never started, or on the thread
  // itself.
  void StopThread(DWORD waitMs);
  // Called while a state query waits with dispatch set: the console sets
  // one that dispatches its window messages; services set none.
  void SetMessagePump(std::function<void()> pump);

  HRESULT Result() const { return result_.load(); }
  bool Threaded() const { return threaded_; }

 protected:
  // Makes the thread that runs body: 0, or the Win32 error of its creation.
  virtual DWORD SpawnThread(std::function<void()> body, std::thread* thread);
  // Called on the worker thread when Run has returned, before the thread
  // counts as ended.
  virtual void RunEnded(HRESULT) {}
  // For Run: whether the stop event is set, waiting at most milliseconds.
  bool WaitForStop(DWORD milliseconds);
  // Sets the stop event and waits, without limit, until the thread has
  // ended; nothing on the thread itself.
  void WaitForThreadEnd();
  // True when called from inside Run (on the worker thread, or on the
  // thread that runs an operation without one). The object is then
  // destroyed by that thread once Run has returned (DestroyFromThread),
  // since whatever asked for the destruction is still inside Run.
  bool DeferDestructionToThread();
  // Deletes the object; the worker thread's last act when destruction was
  // deferred to it.
  virtual void DestroyFromThread() { delete this; }

  // Whether StartThread has ever started the operation.
  bool EverStarted() const { return started_.load(); }
  // Whether Run is at work now: on the thread, or without one.
  bool RunInProgress();

 private:
  void ThreadMain();
  bool OnOwnThread() const;
  // Joins an ended thread and forgets it; false when none is there or it
  // still runs.
  bool ForgetEndedThread();

  const bool threaded_;
  std::atomic<HRESULT> result_{E_FAIL};
  std::atomic<bool> started_{false};
  std::atomic<bool> resultStored_{false};
  std::atomic<bool> syncRunning_{false};
  std::thread::id syncThreadId_{};  // the thread in a run without a thread; under threadLock_
  std::atomic<bool> destroyOnEnd_{false};

  std::mutex threadLock_;  // the thread object and its id
  std::thread thread_;
  std::thread::id threadId_{};
  std::function<void()> pump_;  // under threadLock_

  CEventGroup events_;
  CManualEvent stopEvent_{events_};
  CManualEvent runningEvent_{events_};
  CManualEvent endedEvent_{events_};
};
