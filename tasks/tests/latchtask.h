// A task whose Run waits on a latch, so that a test can hold it in any
// state and look at it: Run says it has begun, waits until the test opens
// the latch (or, when told to, until the stop event is set), then returns
// the result it was made with.
#pragma once

#include <dirent.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <functional>
#include <mutex>

#include "tasks/minitask.h"

namespace taskstest {

class Latch {
 public:
  void Open() {
    std::lock_guard<std::mutex> guard(lock_);
    open_ = true;
    changed_.notify_all();
  }
  void Close() {
    std::lock_guard<std::mutex> guard(lock_);
    open_ = false;
  }
  // False when it stayed shut for the time given.
  bool Wait(std::chrono::milliseconds patience = std::chrono::seconds(20)) {
    std::unique_lock<std::mutex> guard(lock_);
    return changed_.wait_for(guard, patience, [&] { return open_; });
  }
  bool IsOpen() {
    std::lock_guard<std::mutex> guard(lock_);
    return open_;
  }

 private:
  std::mutex lock_;
  std::condition_variable changed_;
  bool open_ = false;
};

class CLatchTask : public CMiniTask {
 public:
  explicit CLatchTask(HRESULT result = S_OK, bool threaded = true) : CMiniTask(threaded), result_(result) {}
  ~CLatchTask() override { WaitForThreadEnd(); }

  HRESULT Run() override {
    begun.Open();
    if (endsOnStop) {
      while (!release.IsOpen() && !WaitForStop(5)) {
      }
      sawStop = WaitForStop(0);
    } else {
      release.Wait();
    }
    if (body) body(this);
    return result_;
  }

  // What Run does after the latch, on the worker thread.
  std::function<void(CLatchTask*)> body;
  bool endsOnStop = false;
  Latch begun, release;
  std::atomic<bool> sawStop{false};

 private:
  HRESULT result_;
};

// A new latch task; the caller owns the one reference.
inline CLatchTask* NewLatchTask(HRESULT result = S_OK) { return new CLatchTask(result); }

// The threads of this process, as /proc lists them.
inline int ThreadCount() {
  DIR* dir = opendir("/proc/self/task");
  if (!dir) return -1;
  int count = 0;
  while (const dirent* entry = readdir(dir))
    if (entry->d_name[0] != '.') ++count;
  closedir(dir);
  return count;
}

// Polls the task until its state is the one wanted, at most a few seconds.
inline bool WaitForState(IKoRunningTask* task, LONG wanted) {
  const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(20);
  LONG state = 0;
  while (std::chrono::steady_clock::now() < until) {
    if (SUCCEEDED(task->GetState(&state)) && state == wanted) return true;
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
  return false;
}

}  // namespace taskstest
