// Jobs done ahead of a walk: their order, the jobs no thread does, the walk
// that waits for several at once, and the end of the threads.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <mutex>
#include <thread>
#include <vector>

#include "storage/util/workahead.h"

namespace {

struct Job {
  int number = 0;
  int doneBy = 0;  // 0 while no thread did it
};

// A gate the workers wait at until it opens.
class Gate {
 public:
  void Open() {
    {
      std::lock_guard<std::mutex> guard(lock_);
      open_ = true;
    }
    opened_.notify_all();
  }
  void Pass() {
    std::unique_lock<std::mutex> guard(lock_);
    opened_.wait(guard, [&] { return open_; });
  }

 private:
  std::mutex lock_;
  std::condition_variable opened_;
  bool open_ = false;
};

CWorkAhead<Job>::WorkerMaker Marking(std::atomic<int>* made) {
  return [made]() -> CWorkAhead<Job>::Worker {
    const int thread = ++*made;
    return [thread](Job& job) {
      // Later jobs often end first, so the walk waits for jobs done out of
      // order.
      std::this_thread::sleep_for(std::chrono::microseconds((job.number * 7919) % 300));
      job.doneBy = thread;
    };
  };
}

TEST(WorkAhead, TheWalkTakesEveryJobInItsOrderWhateverThreadDidIt) {
  std::atomic<int> made{0};
  constexpr int kJobs = 400;
  CWorkAhead<Job> ahead(4, 16, Marking(&made));
  ASSERT_TRUE(ahead.Start());
  int queued = 0, taken = 0;
  while (taken < kJobs) {
    while (queued < kJobs && ahead.Queue(Job{queued, 0})) ++queued;
    Job job;
    ASSERT_TRUE(ahead.Take(&job));
    EXPECT_EQ(job.number, taken);
    EXPECT_GE(job.doneBy, 1);
    ++taken;
  }
  Job none{-1, 0};
  EXPECT_FALSE(ahead.Take(&none)) << "nothing is queued";
  EXPECT_EQ(none.number, -1);
  EXPECT_EQ(made.load(), 4);
}

TEST(WorkAhead, AFullQueueRefusesTheNextJob) {
  std::atomic<int> made{0};
  CWorkAhead<Job> ahead(1, 3, Marking(&made));
  for (int i = 0; i < 3; ++i) EXPECT_TRUE(ahead.Queue(Job{i, 0}));
  EXPECT_FALSE(ahead.Queue(Job{3, 0}));
  Job job;
  EXPECT_FALSE(ahead.Take(&job)) << "not started: the walk does it";
  EXPECT_TRUE(ahead.Queue(Job{3, 0})) << "a job taken makes room";
}

// A job no thread does comes back as it was queued, and waiting for it
// never blocks: no thread started, a thread whose worker could not be made.
TEST(WorkAhead, JobsNoThreadDoesComeBackUndone) {
  const struct {
    const char* name;
    bool start;
    bool workerMade;
  } cases[] = {
      {"never started", false, true},
      {"no worker", true, false},
  };
  for (const auto& c : cases) {
    CWorkAhead<Job> ahead(2, 8, [&]() -> CWorkAhead<Job>::Worker {
      if (!c.workerMade) return nullptr;
      return [](Job& job) { job.doneBy = 1; };
    });
    for (int i = 0; i < 5; ++i) ASSERT_TRUE(ahead.Queue(Job{i, 0}));
    if (c.start) {
      ASSERT_TRUE(ahead.Start()) << c.name;
    }
    ahead.AwaitDone(5);
    for (int i = 0; i < 5; ++i) {
      Job job;
      EXPECT_FALSE(ahead.Take(&job)) << c.name;
      EXPECT_EQ(job.number, i) << c.name;
      EXPECT_EQ(job.doneBy, 0) << c.name;
    }
  }
}

TEST(WorkAhead, AwaitingSeveralReturnsOnceTheOldestOfThemAreDone) {
  Gate gate;
  std::atomic<int> started{0}, finished{0};
  CWorkAhead<Job> ahead(1, 8, [&]() -> CWorkAhead<Job>::Worker {
    return [&](Job& job) {
      ++started;
      if (job.number < 3) std::this_thread::sleep_for(std::chrono::milliseconds(10));
      if (job.number >= 3) gate.Pass();  // the fourth waits for the gate
      job.doneBy = 1;
      ++finished;
    };
  });
  for (int i = 0; i < 6; ++i) ASSERT_TRUE(ahead.Queue(Job{i, 0}));
  ASSERT_TRUE(ahead.Start());
  ahead.AwaitDone(3);
  EXPECT_GE(finished.load(), 3);
  for (int i = 0; i < 3; ++i) {
    Job job;
    ASSERT_TRUE(ahead.Take(&job));
    EXPECT_EQ(job.number, i);
  }
  EXPECT_EQ(finished.load(), 3) << "the fourth still waits at the gate";
  std::thread opener([&] {
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
    gate.Open();
  });
  ahead.AwaitDone(10);  // more than are queued: every one
  EXPECT_EQ(finished.load(), 6);
  opener.join();
  for (int i = 3; i < 6; ++i) {
    Job job;
    ASSERT_TRUE(ahead.Take(&job));
    EXPECT_EQ(job.number, i);
  }
}

// Stop waits for the job under way; what was not taken stays, done or not,
// and comes back undone when no thread did it.
TEST(WorkAhead, StopLeavesTheJobsNotTaken) {
  Gate gate;
  std::atomic<int> started{0};
  CWorkAhead<Job> ahead(1, 8, [&]() -> CWorkAhead<Job>::Worker {
    return [&](Job& job) {
      ++started;
      if (job.number >= 1) gate.Pass();
      job.doneBy = 1;
    };
  });
  for (int i = 0; i < 4; ++i) ASSERT_TRUE(ahead.Queue(Job{i, 0}));
  ASSERT_TRUE(ahead.Start());
  while (started.load() < 2) std::this_thread::yield();
  std::thread stopper([&] { ahead.Stop(); });
  while (!ahead.Stopping()) std::this_thread::yield();
  gate.Open();  // the job under way ends, and no other begins
  stopper.join();
  std::vector<std::pair<int, bool>> left;
  ahead.LeftJobs([&](Job& job, bool done) { left.emplace_back(job.number, done); });
  EXPECT_EQ(left, (std::vector<std::pair<int, bool>>{{0, true}, {1, true}, {2, false}, {3, false}}));
  Job job;
  EXPECT_TRUE(ahead.Take(&job));
  EXPECT_EQ(job.number, 0);
  EXPECT_TRUE(ahead.Take(&job));
  EXPECT_FALSE(ahead.Take(&job)) << "no thread is left";
  EXPECT_EQ(job.number, 2);
}

}  // namespace
