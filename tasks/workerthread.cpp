#include "tasks/workerthread.h"

#include <chrono>
#include <new>
#include <system_error>

#include "platform/com/com.h"
#include "platform/types/lasterror.h"
#include "platform/win32/misc.h"

namespace {

// How long a wait with a message pump lasts between two calls of the pump.
constexpr DWORD kPumpSliceMs = 10;

}  // namespace

CWorkerThread::CWorkerThread(bool threaded) : threaded_(threaded) {}

CWorkerThread::~CWorkerThread() {
  stopEvent_.Set();
  std::thread thread;
  {
    std::lock_guard<std::mutex> guard(threadLock_);
    thread = std::move(thread_);
  }
  if (!thread.joinable()) return;
  // Destroyed by the thread itself at its end: it touches nothing after.
  if (thread.get_id() == std::this_thread::get_id())
    thread.detach();
  else
    thread.join();
}

DWORD CWorkerThread::SpawnThread(std::function<void()> body, std::thread* thread) {
  try {
    *thread = std::thread(std::move(body));
    return 0;
  } catch (const std::system_error& e) {
    // A limit on threads is what Windows reports as a lack of memory.
    if (e.code() == std::errc::resource_unavailable_try_again) return ERROR_NOT_ENOUGH_MEMORY;
    return Win32ErrorFromErrno(e.code().value());
  } catch (const std::bad_alloc&) {
    return ERROR_NOT_ENOUGH_MEMORY;
  }
}

BOOL CWorkerThread::StartThread() {
  if (!threaded_) {
    if (syncRunning_.exchange(true)) {
      SetLastError(ERROR_BUSY);
      return FALSE;
    }
    {
      std::lock_guard<std::mutex> guard(threadLock_);
      syncThreadId_ = std::this_thread::get_id();
    }
    started_ = true;
    resultStored_ = false;
    result_ = E_FAIL;
    const HRESULT hr = ComGuard([&] { return Run(); });
    result_ = hr;
    resultStored_ = true;
    RunEnded(hr);
    const bool destroy = destroyOnEnd_.load();
    {
      std::lock_guard<std::mutex> guard(threadLock_);
      syncThreadId_ = {};
    }
    syncRunning_ = false;
    if (destroy) DestroyFromThread();
    return TRUE;
  }
  std::lock_guard<std::mutex> guard(threadLock_);
  if (thread_.joinable()) {
    if (!endedEvent_.IsSet()) {
      SetLastError(ERROR_BUSY);
      return FALSE;
    }
    thread_.join();  // it has ended; only its last steps were left
  }
  threadId_ = {};
  stopEvent_.Reset();
  runningEvent_.Reset();
  endedEvent_.Reset();
  std::thread fresh;
  if (const DWORD error = SpawnThread([this] { ThreadMain(); }, &fresh)) {
    SetLastError(error);
    return FALSE;
  }
  result_ = E_FAIL;
  resultStored_ = false;
  started_ = true;
  threadId_ = fresh.get_id();
  thread_ = std::move(fresh);
  // The thread waits for this before it runs: it starts once it is known.
  runningEvent_.Set();
  return TRUE;
}

void CWorkerThread::ThreadMain() {
  WaitForAnyEvent(events_, {&runningEvent_}, INFINITE);
  CoInitializeEx(nullptr, COINIT_MULTITHREADED);
  const HRESULT hr = ComGuard([&] { return Run(); });
  result_ = hr;
  resultStored_ = true;
  RunEnded(hr);
  CoUninitialize();
  // Only Run itself can ask for the destruction to wait for the thread's
  // end; once the ended event is set, the object may be gone.
  const bool destroy = destroyOnEnd_.load();
  endedEvent_.Set();
  if (destroy) DestroyFromThread();
}

bool CWorkerThread::OnOwnThread() const { return threadId_ == std::this_thread::get_id(); }

bool CWorkerThread::RunInProgress() {
  if (!threaded_) return syncRunning_.load();
  std::lock_guard<std::mutex> guard(threadLock_);
  return thread_.joinable() && !endedEvent_.IsSet();
}

BOOL CWorkerThread::QueryThreadState(DWORD timeoutMs, BOOL dispatch, DWORD* state) {
  if (!state) return FALSE;
  if (!threaded_) {
    if (syncRunning_ || IsBusy()) {
      *state = kThreadStillActive;
      return TRUE;
    }
    if (!resultStored_) result_ = S_OK;
    *state = kThreadEnded;
    return TRUE;
  }
  std::function<void()> pump;
  {
    std::lock_guard<std::mutex> guard(threadLock_);
    if (!thread_.joinable()) {
      stopEvent_.Reset();
      runningEvent_.Reset();
      return FALSE;
    }
    if (OnOwnThread()) return FALSE;
    if (dispatch) pump = pump_;
  }
  using Clock = std::chrono::steady_clock;
  const auto deadline = Clock::now() + std::chrono::milliseconds(timeoutMs);
  for (;;) {
    DWORD slice = timeoutMs;
    if (pump) {
      pump();
      if (timeoutMs != INFINITE) {
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now()).count();
        slice = left <= 0 ? 0 : DWORD(std::min<long long>(left, kPumpSliceMs));
      } else {
        slice = kPumpSliceMs;
      }
    }
    const int which = WaitForAnyEvent(events_, {&endedEvent_, &stopEvent_}, slice);
    if (which == 0) {
      *state = kThreadEnded;
      return TRUE;
    }
    if (which == 1) {
      *state = kThreadStopSignalled;
      return TRUE;
    }
    if (!pump || (timeoutMs != INFINITE && Clock::now() >= deadline)) {
      *state = kThreadStillActive;
      return TRUE;
    }
  }
}

bool CWorkerThread::ForgetEndedThread() {
  std::lock_guard<std::mutex> guard(threadLock_);
  if (!thread_.joinable() || !endedEvent_.IsSet()) return false;
  thread_.join();
  threadId_ = {};
  runningEvent_.Reset();
  return true;
}

void CWorkerThread::StopThread(DWORD waitMs) {
  {
    std::lock_guard<std::mutex> guard(threadLock_);
    if (!thread_.joinable() || OnOwnThread() || !runningEvent_.IsSet()) return;
  }
  stopEvent_.Set();
  WaitForAnyEvent(events_, {&endedEvent_}, waitMs);
  ForgetEndedThread();
}

void CWorkerThread::SetMessagePump(std::function<void()> pump) {
  std::lock_guard<std::mutex> guard(threadLock_);
  pump_ = std::move(pump);
}

bool CWorkerThread::WaitForStop(DWORD milliseconds) { return WaitForAnyEvent(events_, {&stopEvent_}, milliseconds) == 0; }

void CWorkerThread::WaitForThreadEnd() {
  std::thread thread;
  {
    std::lock_guard<std::mutex> guard(threadLock_);
    if (!thread_.joinable() || OnOwnThread()) return;
    thread = std::move(thread_);
    threadId_ = {};
  }
  stopEvent_.Set();
  thread.join();
}

bool CWorkerThread::DeferDestructionToThread() {
  const auto self = std::this_thread::get_id();
  bool inside = false;
  {
    std::lock_guard<std::mutex> guard(threadLock_);
    if (!threaded_)
      inside = syncRunning_ && syncThreadId_ == self;
    else
      inside = thread_.joinable() && OnOwnThread() && !endedEvent_.IsSet();
  }
  if (inside) destroyOnEnd_ = true;
  return inside;
}
