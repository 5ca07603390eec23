#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <thread>

#include "tasks/tests/latchtask.h"
#include "tasks/workerthread.h"

namespace {

using taskstest::Latch;

// An operation of the console's kind: no COM, owned by its maker.
class CLatchOperation final : public CWorkerThread {
 public:
  explicit CLatchOperation(bool threaded = true) : CWorkerThread(threaded), release(ownRelease) {}
  // Released through a latch that outlives the operation.
  explicit CLatchOperation(Latch* outside) : release(*outside) {}
  ~CLatchOperation() override { WaitForThreadEnd(); }

  HRESULT Run() override {
    begun.Open();
    if (askFromInside) answeredInside = QueryThreadState(0, FALSE, &insideState);
    release.Wait();
    return E_ABORT;
  }
  bool IsBusy() override { return busy.load(); }

  Latch begun, ownRelease;
  Latch& release;
  std::atomic<bool> busy{false};
  bool askFromInside = false;
  BOOL answeredInside = TRUE;
  DWORD insideState = 0;
};

TEST(WorkerThread, TheDefaultRunIsNotImplementedAndEndsTheThreadWithItsResult) {
  CWorkerThread operation;
  EXPECT_EQ(operation.Result(), E_FAIL);
  ASSERT_TRUE(operation.StartThread());
  DWORD state = 0;
  ASSERT_TRUE(operation.QueryThreadState(20000, FALSE, &state));
  EXPECT_EQ(state, kThreadEnded);
  EXPECT_EQ(operation.Result(), E_NOTIMPL);
}

TEST(WorkerThread, TheStateQueryTellsRunningStoppedAndEnded) {
  CLatchOperation operation;
  DWORD state = 0;
  EXPECT_FALSE(operation.QueryThreadState(0, FALSE, &state));  // never started: no answer
  operation.askFromInside = true;
  ASSERT_TRUE(operation.StartThread());
  ASSERT_TRUE(operation.begun.Wait());

  const auto start = std::chrono::steady_clock::now();
  ASSERT_TRUE(operation.QueryThreadState(30, FALSE, &state));
  EXPECT_EQ(state, kThreadStillActive);
  EXPECT_GE(std::chrono::steady_clock::now() - start, std::chrono::milliseconds(30));

  operation.StopThread(0);  // the stop event is set; the thread goes on
  ASSERT_TRUE(operation.QueryThreadState(0, FALSE, &state));
  EXPECT_EQ(state, kThreadStopSignalled);

  operation.release.Open();
  // The stop event answers at once until the thread has ended.
  do {
    ASSERT_TRUE(operation.QueryThreadState(INFINITE, FALSE, &state));
  } while (state == kThreadStopSignalled);
  EXPECT_EQ(state, kThreadEnded);
  EXPECT_EQ(operation.Result(), E_ABORT);
  EXPECT_FALSE(operation.answeredInside);  // on the thread itself: no answer
}

TEST(WorkerThread, AWaitWithDispatchCallsTheMessagePumpUntilItEnds) {
  CLatchOperation operation;
  std::atomic<int> pumped{0};
  operation.SetMessagePump([&] { ++pumped; });
  ASSERT_TRUE(operation.StartThread());
  ASSERT_TRUE(operation.begun.Wait());
  DWORD state = 0;
  ASSERT_TRUE(operation.QueryThreadState(60, FALSE, &state));
  EXPECT_EQ(pumped.load(), 0);
  ASSERT_TRUE(operation.QueryThreadState(60, TRUE, &state));
  EXPECT_EQ(state, kThreadStillActive);
  EXPECT_GE(pumped.load(), 2);
  std::thread opener([&] {
    std::this_thread::sleep_for(std::chrono::milliseconds(30));
    operation.release.Open();
  });
  ASSERT_TRUE(operation.QueryThreadState(INFINITE, TRUE, &state));
  EXPECT_EQ(state, kThreadEnded);
  opener.join();
}

TEST(WorkerThread, AnOperationWithoutAThreadIsActiveWhileBusyAndThenSucceeds) {
  CLatchOperation operation(false);
  DWORD state = 0;
  operation.busy = true;
  ASSERT_TRUE(operation.QueryThreadState(0, FALSE, &state));
  EXPECT_EQ(state, kThreadStillActive);
  EXPECT_EQ(operation.Result(), E_FAIL);
  operation.busy = false;
  ASSERT_TRUE(operation.QueryThreadState(0, FALSE, &state));
  EXPECT_EQ(state, kThreadEnded);
  EXPECT_EQ(operation.Result(), S_OK);
}

TEST(WorkerThreadDeparture, AnOperationWithoutAThreadKeepsTheResultOfARunItMade) {
  CLatchOperation operation(false);
  operation.release.Open();
  ASSERT_TRUE(operation.StartThread());  // Run on this thread
  DWORD state = 0;
  ASSERT_TRUE(operation.QueryThreadState(0, FALSE, &state));
  EXPECT_EQ(state, kThreadEnded);
  EXPECT_EQ(operation.Result(), E_ABORT);
}

TEST(WorkerThreadDeparture, DestructionWaitsForAThreadThatDidNotStop) {
  std::atomic<bool> destroyed{false};
  Latch release;
  auto* operation = new CLatchOperation(&release);
  ASSERT_TRUE(operation->StartThread());
  ASSERT_TRUE(operation->begun.Wait());
  operation->StopThread(10);
  std::thread destroyer([&] {
    delete operation;
    destroyed = true;
  });
  std::this_thread::sleep_for(std::chrono::milliseconds(50));
  EXPECT_FALSE(destroyed.load());
  release.Open();
  destroyer.join();
  EXPECT_TRUE(destroyed.load());
}

}  // namespace
