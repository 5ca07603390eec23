// The call layer's threads: the event loop thread, the pool of server
// threads, the waits of calling threads, and the settings of the process.
#include <pwd.h>
#include <unistd.h>

#include <kj/debug.h>

#include <chrono>

#include "platform/registry/registry.h"
#include "platform/registry/remote.h"
#include "platform/rpc/internal.h"
#include "platform/win32/accounts.h"
#include "platform/win32/paths.h"

namespace rpc {
namespace {

std::mutex g_loopLock;
Loop* g_loop = nullptr;
Loop* g_stoppedLoop = nullptr;  // kept reachable: other threads may still hold it
bool g_loopStopped = false;

class IgnoreErrors final : public kj::TaskSet::ErrorHandler {
 public:
  void taskFailed(kj::Exception&&) override {}
};

}  // namespace

void ShutdownOnLoop();  // connection.cpp

Loop* Loop::Get() {
  std::lock_guard<std::mutex> guard(g_loopLock);
  if (g_loop || g_loopStopped) return g_loop;
  auto* loop = new Loop;
  std::promise<void> started;
  std::future<void> ready = started.get_future();
  loop->thread_ = std::thread([loop, &started] { loop->Main(&started); });
  ready.wait();
  g_loop = loop;
  return loop;
}

void Loop::Main(std::promise<void>* started) {
  kj::AsyncIoContext io = kj::setupAsyncIo();
  IgnoreErrors errors;
  auto tasks = kj::heap<kj::TaskSet>(errors);
  io_ = &io;
  tasks_ = tasks.get();
  executor_ = kj::getCurrentThreadExecutor().addRef();
  threadId_ = std::this_thread::get_id();
  auto stop = kj::newPromiseAndCrossThreadFulfiller<void>();
  stop_ = kj::mv(stop.fulfiller);
  started->set_value();
  stop.promise.wait(io.waitScope);
  ShutdownOnLoop();
  // Let the ends of the connections reach the peers before the loop goes.
  io.provider->getTimer().afterDelay(50 * kj::MILLISECONDS).wait(io.waitScope);
  // The loop may go only with its queue empty. Ending a task can queue
  // more work (a connection's end, a promise that fires as it goes), so
  // each round ends the tasks, takes what they added into a fresh set and
  // runs what is queued, until a round adds nothing.
  for (int round = 0; round < 16; ++round) {
    auto next = kj::heap<kj::TaskSet>(errors);
    tasks_ = next.get();
    tasks = nullptr;
    io.waitScope.poll();
    tasks = kj::mv(next);
    if (tasks->isEmpty()) break;
  }
  tasks = nullptr;
  io.waitScope.poll();
  tasks_ = nullptr;
}

void Loop::Stop() {
  Loop* loop;
  {
    std::lock_guard<std::mutex> guard(g_loopLock);
    loop = g_loop;
    g_loopStopped = true;
  }
  if (!loop) return;
  // The loop is still there while it ends its connections; only then does
  // it go.
  loop->stop_->fulfill();
  if (loop->thread_.joinable()) loop->thread_.join();
  std::lock_guard<std::mutex> guard(g_loopLock);
  g_stoppedLoop = loop;
  g_loop = nullptr;
}

// ---- The pool ----------------------------------------------------------------------------

Pool& Pool::Get() {
  static auto* pool = new Pool;  // lives until the process ends
  return *pool;
}

void Pool::Push(std::function<void()> job) {
  std::unique_lock<std::mutex> guard(lock_);
  if (stopping_) {
    guard.unlock();
    job();
    return;
  }
  jobs_.push_back(std::move(job));
  if (idle_ > 0) {
    jobReady_.notify_one();
  } else if (threads_ < kMaxThreads) {
    ++threads_;
    workers_.emplace_back([this] { Worker(); });
  } else {
    for (CallSlot* waiter : waiters_) waiter->cond.notify_one();
  }
}

void Pool::RunNext(std::unique_lock<std::mutex>& guard) {
  auto job = std::move(jobs_.front());
  jobs_.pop_front();
  guard.unlock();
  job();
  job = nullptr;  // what it holds goes before the lock is taken again
  guard.lock();
}

namespace {

thread_local bool t_poolWorker = false;

}  // namespace

void Pool::Worker() {
  t_poolWorker = true;
  std::unique_lock<std::mutex> guard(lock_);
  for (;;) {
    while (jobs_.empty() && !stopping_) {
      ++idle_;
      jobReady_.wait(guard);
      --idle_;
    }
    if (jobs_.empty()) break;
    RunNext(guard);
  }
  --threads_;
  threadEnded_.notify_all();
}

void Pool::Wait(CallSlot& slot) {
  std::unique_lock<std::mutex> guard(lock_);
  waiters_.push_back(&slot);
  while (!slot.done) {
    if (Saturated() && !jobs_.empty()) {
      RunNext(guard);
      continue;
    }
    slot.cond.wait(guard);
  }
  waiters_.erase(std::find(waiters_.begin(), waiters_.end(), &slot));
}

void Pool::Complete(CallSlot& slot, HRESULT status, HRESULT result) {
  std::lock_guard<std::mutex> guard(lock_);
  if (slot.done) return;
  slot.status = status;
  slot.result = result;
  slot.done = true;
  slot.cond.notify_one();
}

void Pool::Stop() {
  std::vector<std::thread> workers;
  {
    std::unique_lock<std::mutex> guard(lock_);
    stopping_ = true;
    jobReady_.notify_all();
    // A server thread that shuts the process down does not wait for itself.
    const size_t self = t_poolWorker ? 1 : 0;
    const bool ended = threadEnded_.wait_for(guard, std::chrono::seconds(5),
                                             [&] { return threads_ <= self; });
    workers.swap(workers_);
    if (!ended) {
      for (auto& worker : workers) worker.detach();
      return;
    }
  }
  for (auto& worker : workers) {
    if (worker.get_id() == std::this_thread::get_id()) {
      worker.detach();
    } else {
      worker.join();
    }
  }
}

// ---- Small things ------------------------------------------------------------------------

std::u16string AccountOfUid(uint32_t uid) {
  // The computer's account for the uid, where this process can read the
  // table; else its Unix name.
  std::u16string mapped;
  if (AccountNameOfUid(uid, &mapped) == NO_ERROR && !mapped.empty()) return mapped;
  passwd entry{};
  passwd* found = nullptr;
  char buffer[4096];
  std::string name;
  if (getpwuid_r(uid, &entry, buffer, sizeof buffer, &found) == 0 && found && found->pw_name) {
    name = found->pw_name;
  } else {
    name = '#';
    name += std::to_string(uid);
  }
  return std::u16string(name.begin(), name.end());
}

std::u16string ThisComputer() {
  WCHAR name[MAX_COMPUTERNAME_LENGTH + 1] = {};
  DWORD size = MAX_COMPUTERNAME_LENGTH + 1;
  return GetComputerNameW(name, &size) ? std::u16string(name, size) : std::u16string();
}

std::atomic<uint32_t>& ExportedObjectCount() {
  static std::atomic<uint32_t> count{0};
  return count;
}

std::atomic<uint32_t>& ServedConnectionCount() {
  static std::atomic<uint32_t> count{0};
  return count;
}

}  // namespace rpc

// ---- Settings ------------------------------------------------------------------------------

namespace {

constexpr uint32_t kMinFrame = 128u * 1024;
constexpr uint32_t kMaxFrame = 1024u * 1024 * 1024;
constexpr uint32_t kBlockHeadroom = 64u * 1024;

// The settings come from the hives this process can open itself: a process
// of another account, whose HKLM the host daemon keeps, uses the defaults,
// for its reaching the daemon must not come round to these settings.
RpcSettings ReadSettings() {
  RpcSettings s{300, 10, 16u * 1024 * 1024};
  RegistryLocalOnly local;
  HKEY key = nullptr;
  if (RegOpenKeyExW(HKEY_LOCAL_MACHINE, u"Software\\Veltra\\Tarnhold", 0, KEY_READ, &key) != ERROR_SUCCESS) return s;
  auto read = [&](const char16_t* name, uint32_t* value) {
    DWORD type = 0, data = 0, size = sizeof data;
    if (RegQueryValueExW(key, name, nullptr, &type, reinterpret_cast<BYTE*>(&data), &size) == ERROR_SUCCESS &&
        type == REG_DWORD && size == sizeof data && data != 0)
      *value = data;
  };
  read(u"RpcTimeout", &s.callTimeoutSeconds);
  read(u"RpcConnectTimeout", &s.connectTimeoutSeconds);
  read(u"RpcMaxFrame", &s.maxFrameBytes);
  RegCloseKey(key);
  s.maxFrameBytes = std::min(std::max(s.maxFrameBytes, kMinFrame), kMaxFrame);
  return s;
}

}  // namespace

RpcSettings RpcCurrentSettings() {
  static const RpcSettings settings = ReadSettings();
  return settings;
}

uint32_t RpcExportedObjects() { return rpc::ExportedObjectCount().load(); }

size_t RpcMaxBlockBytes() { return RpcCurrentSettings().maxFrameBytes - kBlockHeadroom; }

void RpcShutdown() {
  rpc::Loop::Stop();
  rpc::Pool::Get().Stop();
}
