// Jobs done on a few threads ahead of a walk that takes them one at a time,
// in the order it queued them.
//
// The threads claim the jobs in order and the walk waits for the oldest.
// A job no thread got to (none was started, or all have ended) comes back
// undone, and the walk does that one itself. What a thread records goes
// nowhere unless its worker attaches it somewhere: a worker reports
// through its job. One thread at a time takes the jobs (Take, AwaitDone);
// any thread may queue them.
#pragma once

#include <atomic>
#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <mutex>
#include <new>
#include <system_error>
#include <thread>
#include <utility>
#include <vector>

// One thread for each processor, up to `most`; none on a single processor,
// where working ahead gains nothing.
inline unsigned WorkAheadThreads(unsigned most) {
  const unsigned processors = std::thread::hardware_concurrency();
  return processors > 1 ? (processors < most ? processors : most) : 0;
}

template <class Job>
class CWorkAhead {
 public:
  // Does one job on a thread.
  using Worker = std::function<void(Job& job)>;
  // Called once on each thread for its worker (whose buffers are then its
  // own); an empty worker ends the thread at once.
  using WorkerMaker = std::function<Worker()>;

  // At most `capacity` jobs queued and not yet taken; Start starts
  // `threads` threads.
  CWorkAhead(unsigned threads, size_t capacity, WorkerMaker maker)
      : threadCount_(threads), maker_(std::move(maker)), jobs_(capacity ? capacity : 1) {}
  ~CWorkAhead() { Stop(); }
  CWorkAhead(const CWorkAhead&) = delete;
  CWorkAhead& operator=(const CWorkAhead&) = delete;

  // False when `capacity` jobs wait to be taken.
  bool Queue(Job job) {
    std::lock_guard<std::mutex> guard(lock_);
    if (tail_ - head_ >= jobs_.size()) return false;
    Slot& slot = SlotOf(tail_);
    slot.job = std::move(job);
    slot.state = State::kQueued;
    ++tail_;
    work_.notify_one();
    return true;
  }

  // Starts the threads; false when none could be started, and then every
  // job comes back undone.
  bool Start() {
    if (!maker_) return false;
    std::lock_guard<std::mutex> guard(lock_);
    while (threads_.size() < threadCount_) {
      // Counted first: a thread that ends at once counts itself off.
      ++running_;
      try {
        threads_.emplace_back([this] { Work(); });
      } catch (const std::system_error&) {
        --running_;
        break;
      } catch (const std::bad_alloc&) {
        --running_;
        break;
      }
    }
    return !threads_.empty();
  }

  // The oldest job queued and not yet taken, moved into *job: true once a
  // thread has done it, false when no thread is left to do it (the job as
  // it was queued). False with *job untouched when nothing is queued.
  bool Take(Job* job) {
    std::unique_lock<std::mutex> guard(lock_);
    if (head_ == tail_) return false;
    Slot& slot = SlotOf(head_);
    const bool done = WaitDone(guard, head_);
    if (!done) ++claim_;
    *job = std::move(slot.job);
    slot.job = Job();
    ++head_;
    return done;
  }

  // Waits until the oldest `count` jobs queued and not yet taken (all of
  // them, when fewer are queued) are done, or no thread is left to do them;
  // the walk that takes several jobs at a time then wakes once for them.
  void AwaitDone(size_t count) {
    std::unique_lock<std::mutex> guard(lock_);
    const uint64_t end = head_ + (count < tail_ - head_ ? count : tail_ - head_);
    // The newest first: with one thread, the others are done by then.
    for (uint64_t at = end; at-- > head_;)
      if (!WaitDone(guard, at)) return;
  }

  // True once Stop has begun: a long job gives up between two pieces.
  bool Stopping() const { return stopping_.load(); }

  // Stops the threads and joins every one. The jobs queued and not taken
  // stay for LeftJobs.
  void Stop() {
    {
      std::lock_guard<std::mutex> guard(lock_);
      stopping_.store(true);
    }
    work_.notify_all();
    for (std::thread& thread : threads_) thread.join();
    threads_.clear();
  }

  // After Stop: visit(job, done) for each job queued and not taken, oldest
  // first, with whether a thread finished it.
  template <class Visit>
  void LeftJobs(Visit&& visit) {
    std::lock_guard<std::mutex> guard(lock_);
    for (uint64_t at = head_; at < tail_; ++at) visit(SlotOf(at).job, SlotOf(at).state == State::kDone);
  }

 private:
  enum class State { kQueued, kClaimed, kDone };
  struct Slot {
    Job job{};
    State state = State::kQueued;
  };

  Slot& SlotOf(uint64_t sequence) { return jobs_[sequence % jobs_.size()]; }

  // Under the lock: waits until the job queued as `sequence` is done (true)
  // or no thread is left to do it (false). The threads claim in order, so a
  // job still waiting is the next to be claimed: it is only given up when no
  // thread is left to claim it.
  bool WaitDone(std::unique_lock<std::mutex>& guard, uint64_t sequence) {
    Slot& slot = SlotOf(sequence);
    awaited_ = sequence;
    done_.wait(guard, [&] { return slot.state == State::kDone || (slot.state == State::kQueued && running_ == 0); });
    awaited_ = kNothingAwaited;
    return slot.state == State::kDone;
  }

  void Work() {
    Worker worker;
    try {
      worker = maker_();
    } catch (...) {
      worker = nullptr;
    }
    std::unique_lock<std::mutex> guard(lock_);
    while (worker) {
      work_.wait(guard, [&] { return stopping_.load() || claim_ < tail_; });
      if (stopping_.load()) break;
      const uint64_t sequence = claim_++;
      Slot& slot = SlotOf(sequence);
      slot.state = State::kClaimed;
      guard.unlock();
      // The job stays in its slot until the walk has taken it, so what it
      // holds lives as long as the thread works on it.
      try {
        worker(slot.job);
      } catch (...) {
        // The worker leaves a job it could not finish marked as such.
      }
      guard.lock();
      slot.state = State::kDone;
      // Only the job the walk waits for wakes it.
      if (sequence == awaited_) done_.notify_all();
    }
    --running_;
    done_.notify_all();
  }

  const unsigned threadCount_;
  WorkerMaker maker_;
  std::vector<Slot> jobs_;
  // Sequence numbers: the oldest not taken, the next a thread claims, the
  // next queued.
  uint64_t head_ = 0, claim_ = 0, tail_ = 0;
  static constexpr uint64_t kNothingAwaited = ~uint64_t(0);
  uint64_t awaited_ = kNothingAwaited;  // the job the walk waits for
  unsigned running_ = 0;                // threads started and not ended
  std::mutex lock_;
  std::condition_variable work_;  // a job queued, or stopping
  std::condition_variable done_;  // the awaited job done, or a thread ended
  std::atomic<bool> stopping_{false};
  std::vector<std::thread> threads_;
};
