#include <gtest/gtest.h>

#include <atomic>
#include <string>
#include <thread>
#include <vector>

#include "platform/com/comptr.h"
#include "platform/types/lasterror.h"
#include "platform/win32/misc.h"
#include "tasks/tests/latchtask.h"

namespace {

using taskstest::CLatchTask;
using taskstest::ThreadCount;
using taskstest::WaitForState;

using TaskPtr = ComPtr<CLatchTask>;

TaskPtr NewTask(HRESULT result = S_OK) { return TaskPtr::Adopt(new CLatchTask(result)); }

LONG StateOf(CLatchTask* task) {
  LONG state = 0;
  EXPECT_EQ(task->GetState(&state), S_OK);
  return state;
}

std::u16string Text(BSTR text) { return text ? std::u16string(text, SysStringLen(text)) : u"<null>"; }

TEST(TaskState, FollowsTheRunFromNotStartedToItsOutcome) {
  enum Stage { kBeforeExecute, kWhileRunWaits, kAfterRun };
  const struct {
    const char* name;
    HRESULT result;
    Stage stage;
    LONG state;
  } cases[] = {
      {"before Execute", S_OK, kBeforeExecute, TASK_STATE_NOT_STARTED},
      {"while Run waits on the latch", S_OK, kWhileRunWaits, TASK_STATE_RUNNING},
      {"after Run returned S_OK", S_OK, kAfterRun, TASK_STATE_SUCCEEDED},
      {"after Run failed", E_ABORT, kAfterRun, TASK_STATE_FAILED},
      {"after Run returned S_FALSE", S_FALSE, kAfterRun, TASK_STATE_FAILED},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    TaskPtr task = NewTask(c.result);
    if (c.stage != kBeforeExecute) {
      ASSERT_EQ(task->Execute(nullptr), S_OK);
      ASSERT_TRUE(task->begun.Wait());
    }
    if (c.stage == kAfterRun) {
      task->release.Open();
      ASSERT_TRUE(WaitForState(task.Get(), c.state));
    }
    EXPECT_EQ(StateOf(task.Get()), c.state);
    LONG result = 0;
    ASSERT_EQ(task->GetResult(&result), S_OK);
    EXPECT_EQ(result, c.stage == kAfterRun ? c.result : E_FAIL);
    task->release.Open();
  }
}

TEST(TaskStateDeparture, AStoppedTaskWhoseThreadStillRunsIsRunningAndAnEndedOneNeverNotStarted) {
  TaskPtr task = NewTask();
  ASSERT_EQ(task->Execute(nullptr), S_OK);
  ASSERT_TRUE(task->begun.Wait());
  task->StopThread(20);  // Run does not look at the stop event
  EXPECT_EQ(StateOf(task.Get()), TASK_STATE_RUNNING);
  DWORD code = 0;
  ASSERT_TRUE(task->QueryThreadState(0, FALSE, &code));
  EXPECT_EQ(code, kThreadStopSignalled);
  task->release.Open();
  ASSERT_TRUE(WaitForState(task.Get(), TASK_STATE_SUCCEEDED));
  task->StopThread(1000);  // joins and forgets the ended thread
  EXPECT_FALSE(task->QueryThreadState(0, FALSE, &code));
  EXPECT_EQ(StateOf(task.Get()), TASK_STATE_SUCCEEDED);
}

TEST(TaskStopDeparture, AThreadThatDoesNotStopInTimeIsLeftToEndAndTheLastReleaseWaitsForIt) {
  const LONG objects = CObjectBase::ModuleObjectCount();
  CLatchTask* task = new CLatchTask;
  ASSERT_EQ(task->Execute(nullptr), S_OK);
  ASSERT_TRUE(task->begun.Wait());
  const int threads = ThreadCount();
  task->StopThread(10);
  EXPECT_EQ(ThreadCount(), threads);  // nothing was ended by force
  std::atomic<bool> released{false};
  std::thread releaser([&] {
    task->Release();
    released = true;
  });
  std::this_thread::sleep_for(std::chrono::milliseconds(50));
  EXPECT_FALSE(released.load());
  task->release.Open();
  releaser.join();
  EXPECT_TRUE(released.load());
  EXPECT_EQ(CObjectBase::ModuleObjectCount(), objects);
}

TEST(TaskStop, ARunThatWatchesTheStopEventEndsWhenStopped) {
  TaskPtr task = NewTask(E_ABORT);
  task->endsOnStop = true;
  ASSERT_EQ(task->Execute(nullptr), S_OK);
  ASSERT_TRUE(task->begun.Wait());
  task->StopThread(20000);
  EXPECT_TRUE(task->sawStop.load());
  EXPECT_EQ(StateOf(task.Get()), TASK_STATE_FAILED);
}

TEST(TaskExecute, ASecondExecuteWhileTheThreadRunsStartsNoSecondThread) {
  TaskPtr task = NewTask();
  const int before = ThreadCount();
  ASSERT_EQ(task->Execute(nullptr), S_OK);
  ASSERT_TRUE(task->begun.Wait());
  EXPECT_EQ(ThreadCount(), before + 1);
  EXPECT_EQ(task->Execute(nullptr), MakeHr(0x80040000u | ERROR_BUSY));
  EXPECT_EQ(ThreadCount(), before + 1);
  task->release.Open();
  ASSERT_TRUE(WaitForState(task.Get(), TASK_STATE_SUCCEEDED));
  // An ended thread is started anew.
  task->begun.Close();
  ASSERT_EQ(task->Execute(nullptr), S_OK);
  EXPECT_TRUE(task->begun.Wait());
  EXPECT_TRUE(WaitForState(task.Get(), TASK_STATE_SUCCEEDED));
}

class CNoThreadTask final : public CLatchTask {
 public:
  explicit CNoThreadTask(DWORD error) : error_(error) {}

 protected:
  DWORD SpawnThread(std::function<void()>, std::thread*) override { return error_; }

 private:
  DWORD error_;
};

TEST(TaskExecute, AThreadThatCannotBeMadeGivesItsErrorWithFacilityItf) {
  const struct {
    DWORD error;
    HRESULT expected;
  } cases[] = {
      {ERROR_NOT_ENOUGH_MEMORY, MakeHr(0x80040008u)},
      {ERROR_ACCESS_DENIED, MakeHr(0x80040005u)},
      {ERROR_NOT_ENOUGH_QUOTA, MakeHr(0x80040718u)},
  };
  for (const auto& c : cases) {
    auto task = ComPtr<CNoThreadTask>::Adopt(new CNoThreadTask(c.error));
    EXPECT_EQ(task->Execute(nullptr), c.expected) << c.error;
    LONG state = 0;
    task->GetState(&state);
    EXPECT_EQ(state, TASK_STATE_NOT_STARTED);
  }
}

TEST(TaskExecute, ATaskWithoutAThreadRunsInsideExecuteAndKeepsItsResult) {
  auto task = ComPtr<CLatchTask>::Adopt(new CLatchTask(E_ABORT, false));
  task->release.Open();
  const int before = ThreadCount();
  ASSERT_EQ(task->Execute(nullptr), S_OK);
  EXPECT_EQ(ThreadCount(), before);
  EXPECT_TRUE(task->begun.IsOpen());
  EXPECT_EQ(StateOf(task.Get()), TASK_STATE_FAILED);
  DWORD code = 0;
  ASSERT_TRUE(task->QueryThreadState(0, FALSE, &code));
  EXPECT_EQ(code, kThreadEnded);
  EXPECT_EQ(task->Result(), E_ABORT);
}

TEST(TaskRun, ARunThatReleasesItsTaskLastIsDestroyedOnceItHasReturned) {
  const LONG objects = CObjectBase::ModuleObjectCount();
  CLatchTask* task = new CLatchTask;
  std::atomic<bool> returned{false};
  task->body = [&](CLatchTask* self) {
    self->Release();  // the only reference
    returned = true;
  };
  ASSERT_EQ(task->Execute(nullptr), S_OK);
  task->release.Open();
  const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(20);
  while (CObjectBase::ModuleObjectCount() != objects && std::chrono::steady_clock::now() < until)
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  EXPECT_TRUE(returned.load());
  EXPECT_EQ(CObjectBase::ModuleObjectCount(), objects);
}

TEST(TaskRun, TheEndTimeIsTheTickCountWhenRunEnded) {
  TaskPtr task = NewTask();
  LONG end = -1;
  ASSERT_EQ(task->GetEndTime(&end), S_OK);
  EXPECT_EQ(end, 0);
  ASSERT_EQ(task->Execute(nullptr), S_OK);
  ASSERT_TRUE(task->begun.Wait());
  const DWORD before = GetTickCount();
  task->release.Open();
  ASSERT_TRUE(WaitForState(task.Get(), TASK_STATE_SUCCEEDED));
  const DWORD after = GetTickCount();
  ASSERT_EQ(task->GetEndTime(&end), S_OK);
  EXPECT_LE(DWORD(DWORD(end) - before), DWORD(after - before));
}

TEST(TaskProgress, SetProgressStoresThePercentageAndReplacesOnlyByANonEmptyText) {
  BSTR empty = SysAllocStringLen(u"", 0);
  BSTR second = SysAllocString(u"Second step");
  const struct {
    const char* name;
    BSTR text;
    float percent;
    HRESULT result;
    std::u16string textAfter;
  } cases[] = {
      {"an empty text keeps the old one", empty, 20.0f, S_OK, u"First step"},
      {"a null text is refused, the percentage stored", nullptr, 30.0f, E_INVALIDARG, u"First step"},
      {"a new text replaces the old one", second, 40.0f, S_OK, u"Second step"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    TaskPtr task = NewTask();
    BSTR first = SysAllocString(u"First step");
    ASSERT_EQ(task->SetProgress(first, 10.0f), S_OK);
    SysFreeString(first);
    EXPECT_EQ(task->SetProgress(c.text, c.percent), c.result);
    BSTR text = nullptr;
    float percent = 0;
    ASSERT_EQ(task->GetProgress(&text, &percent), S_OK);
    EXPECT_EQ(Text(text), c.textAfter);
    EXPECT_EQ(percent, c.percent);
    SysFreeString(text);
  }
  SysFreeString(empty);
  SysFreeString(second);
}

TEST(TaskProgress, GetProgressFreesWhatItsOutputHeldAndRefusesNullArguments) {
  TaskPtr task = NewTask();
  BSTR text = SysAllocString(u"held by the caller");  // freed by GetProgress: the leak check sees it
  float percent = -1;
  ASSERT_EQ(task->GetProgress(&text, &percent), S_OK);
  EXPECT_EQ(text, nullptr);  // no status text yet
  EXPECT_EQ(percent, 0.0f);
  EXPECT_EQ(task->GetProgress(nullptr, &percent), E_INVALIDARG);
  EXPECT_EQ(task->GetProgress(&text, nullptr), E_INVALIDARG);
}

TEST(TaskProgress, PollersAndARunThatReportsShareTheTextUnderTheLock) {
  TaskPtr task = NewTask();
  BSTR texts[2] = {SysAllocString(u"Downloading files from parent..."), SysAllocString(u"Updating library...")};
  task->body = [&](CLatchTask* self) {
    for (int i = 0; i < 100000; ++i) self->SetProgress(texts[i & 1], float(i % 100));
  };
  ASSERT_EQ(task->Execute(nullptr), S_OK);
  std::atomic<bool> bad{false};
  std::vector<std::thread> pollers;
  for (int p = 0; p < 4; ++p) {
    pollers.emplace_back([&] {
      BSTR text = nullptr;
      float percent = 0;
      LONG state = TASK_STATE_RUNNING;
      while (state == TASK_STATE_RUNNING) {
        if (FAILED(task->GetProgress(&text, &percent))) bad = true;
        const std::u16string seen = Text(text);
        if (seen != u"<null>" && seen != Text(texts[0]) && seen != Text(texts[1])) bad = true;
        task->GetState(&state);
      }
      SysFreeString(text);
    });
  }
  task->release.Open();
  for (auto& t : pollers) t.join();
  EXPECT_FALSE(bad.load());
  EXPECT_EQ(StateOf(task.Get()), TASK_STATE_SUCCEEDED);
  SysFreeString(texts[0]);
  SysFreeString(texts[1]);
}

TEST(TaskIdentity, TaskIdsAreBracedAndDistinctAndThePathsAreTheOnesSet) {
  TaskPtr one = NewTask(), two = NewTask();
  BSTR a = nullptr, b = nullptr;
  ASSERT_EQ(one->GetTaskId(&a), S_OK);
  ASSERT_EQ(two->GetTaskId(&b), S_OK);
  ASSERT_EQ(SysStringLen(a), 38u);
  EXPECT_EQ(a[0], u'{');
  EXPECT_EQ(a[37], u'}');
  GUID parsed{};
  ASSERT_EQ(CLSIDFromString(a, &parsed), S_OK);
  EXPECT_TRUE(IsEqualGUID(parsed, one->TaskId()));
  EXPECT_NE(Text(a), Text(b));
  SysFreeString(a);
  SysFreeString(b);

  BSTR path = nullptr;
  EXPECT_EQ(one->GetLibraryPath(&path), S_FALSE);
  EXPECT_EQ(path, nullptr);
  ASSERT_EQ(one->SetLibraryPath(u"\\\\SERVER\\Library\\"), S_OK);
  ASSERT_EQ(one->GetLibraryPath(&path), S_OK);
  EXPECT_EQ(Text(path), u"\\\\SERVER\\Library\\");
  SysFreeString(path);
  EXPECT_EQ(one->GetLibraryPath(nullptr), E_INVALIDARG);

  // The parent override's path is kept apart from the library's.
  EXPECT_EQ(one->GetParentOverridePath(&path), S_FALSE);
  EXPECT_EQ(path, nullptr);
  ASSERT_EQ(one->SetParentOverridePath(u"\\\\PARENT\\Library"), S_OK);
  ASSERT_EQ(one->GetParentOverridePath(&path), S_OK);
  EXPECT_EQ(Text(path), u"\\\\PARENT\\Library");
  SysFreeString(path);
  ASSERT_EQ(one->GetLibraryPath(&path), S_OK);
  EXPECT_EQ(Text(path), u"\\\\SERVER\\Library\\");
  SysFreeString(path);
  ASSERT_EQ(one->SetParentOverridePath(nullptr), S_OK);
  EXPECT_EQ(one->GetParentOverridePath(&path), S_FALSE);
  EXPECT_EQ(path, nullptr);
}

TEST(TaskObjects, TheAttachedObjectsAreQueriedAndAMissingOneIsUnexpected) {
  TaskPtr task = NewTask();
  TaskPtr attached = NewTask();
  ComPtr<IKoRunningTask> seen;
  EXPECT_EQ(task->GetFirstObject(IID_IKoRunningTask, seen.PutVoid()), E_UNEXPECTED);
  EXPECT_EQ(seen.Get(), nullptr);
  ASSERT_EQ(task->SetSecondObject(static_cast<ISSTask*>(attached.Get())), S_OK);
  ASSERT_EQ(task->GetSecondObject(IID_IKoRunningTask, seen.PutVoid()), S_OK);
  EXPECT_EQ(seen.Get(), static_cast<IKoRunningTask*>(attached.Get()));
  ASSERT_EQ(task->SetSecondObject(nullptr), S_OK);
  EXPECT_EQ(task->GetSecondObject(IID_IUnknown, seen.PutVoid()), E_UNEXPECTED);
}

}  // namespace
