// The host's threads with the fake clock: the timer's waits, due jobs run
// once and in order, an idle host that uses no CPU, the answers of the
// host's control calls, suspension under load, the monitor, and the events.
#include <sys/resource.h>

#include <future>

#include "scheduler/tests/hosttest.h"

namespace {

using namespace schedtest;

using HostThreads = HostTest;
using HostControl = HostTest;
using HostEvents = HostTest;

constexpr LONGLONG kDay = 86400;

// A job that is not found fails the test but still gives back a default record: ASSERT_EQ cannot
// be used here, as it returns without a value.
JobRecord RecordOf(CSSJobStore& store, DWORD id) {
  JobRecord record;
  EXPECT_EQ(store.FindJob(id, &record), S_OK);
  return record;
}

// Microseconds of CPU time the process has used.
long long CpuMicroseconds() {
  rusage usage{};
  // RUSAGE_SELF adds up the threads of the whole process, in user and kernel mode, so a timer or
  // monitor thread that spins shows up even while the test's own thread sleeps.
  getrusage(RUSAGE_SELF, &usage);
  return (long long)(usage.ru_utime.tv_sec + usage.ru_stime.tv_sec) * 1000000 + usage.ru_utime.tv_usec +
         usage.ru_stime.tv_usec;
}

TEST_F(HostThreads, AJobFarAheadGivesPartialWaitsThatOnlyRecompute) {
  // Three finite waits return at once and move the fake clock on by their length; the fourth
  // blocks until the host wakes the timer.
  RecordingWait& wait = *Waits(3);
  CSSSchedulerService* host = Host(&wait);
  const DWORD id = Add(host->Store(), kMonday0830);
  // The job lies 5 000 000 s ahead: more than the longest wait.
  clock_.now = kMonday0830 - 5000000;
  ASSERT_EQ(host->Start(), SS_S_STARTED);
  // A wait is recorded before it blocks, so a fourth entry shows that the timer has come back from
  // three partial waits and worked out its next one each time.
  ASSERT_TRUE(WaitUntil([&] { return wait.SeenWaits().size() >= 4; }, std::chrono::seconds(5)));
  const auto seen = wait.SeenWaits();
  for (size_t i = 0; i < 3; ++i) {
    EXPECT_TRUE(seen[i].partial) << i;
    EXPECT_EQ(seen[i].milliseconds, DWORD(kTimerRecheckSeconds * 1000)) << i;
  }
  EXPECT_EQ(classObject_->Count(), 0u);
  // The partial waits neither ran the job nor moved its next run.
  EXPECT_EQ(RecordOf(host->Store(), id).nextRun, DWORD(kMonday0830));
}

TEST_F(HostThreads, ADueJobRunsOnceAndTwoDueInOneSecondRunInIdOrder) {
  CSSSchedulerService* host = Host();
  ComPtr<ISSClientSession2> session = Session();
  // Three jobs due at 08:30; the first is removed, so the others are 2 and 3.
  std::vector<LONG> ids;
  for (const char16_t* library : {u"C:\\Removed", u"C:\\First", u"C:\\Second"}) {
    ComPtr<IKoJob> job;
    ASSERT_EQ(AddFromStreams(session.Get(), static_cast<ISSTask*>(Task(library).Get()), Daily().Get(), &job), S_OK);
    LONG id = 0;
    job->GetJobId(&id);
    ids.push_back(id);
  }
  ASSERT_EQ(session->RemoveJob(ids[0]), S_OK);
  // The clock moves before Start, so the timer's first pass already finds both jobs due. This host
  // has no RecordingWait, and moving the clock later would not wake it.
  clock_.now = kMonday0830;
  ASSERT_EQ(host->Start(), SS_S_STARTED);
  ASSERT_TRUE(WaitUntil([&] { return classObject_->Count() >= 2; }, std::chrono::seconds(10)));
  // The count rises inside CreateInstance, which says nothing yet about the stored record. The
  // second job's next run is therefore awaited as well before the records are compared.
  ASSERT_TRUE(WaitUntil([&] { return RecordOf(host->Store(), DWORD(ids[2])).nextRun != DWORD(kMonday0830); },
                        std::chrono::seconds(10)));
  // Time enough for a second run, were there one.
  std::this_thread::sleep_for(std::chrono::milliseconds(300));
  const auto made = classObject_->Made();
  ASSERT_EQ(made.size(), 2u);
  EXPECT_EQ(LibraryOf(made[0].Get()), u"C:\\First");
  EXPECT_EQ(LibraryOf(made[1].Get()), u"C:\\Second");
  // Having run at Monday 08:30, both daily jobs are due again 86400 seconds later, on Tuesday at
  // the same time.
  for (LONG id : {ids[1], ids[2]}) EXPECT_EQ(RecordOf(host->Store(), DWORD(id)).nextRun, DWORD(kMonday0830 + kDay));
  EXPECT_TRUE(Events().empty());
}

TEST_F(HostThreads, AnIdleHostUsesNoCpuWithoutJobsAndAfterTheLastIsRemoved) {
  CSSSchedulerService* host = Host();
  ASSERT_EQ(host->Start(), SS_S_STARTED);
  ComPtr<ISSClientSession2> session = Session();
  for (int round = 0; round < 2; ++round) {
    SCOPED_TRACE(round == 0 ? "no job yet" : "after the last job was removed");
    if (round == 1) {
      ComPtr<IKoJob> job;
      ASSERT_EQ(AddFromStreams(session.Get(), static_cast<ISSTask*>(Task().Get()), Daily().Get(), &job), S_OK);
      LONG id = 0;
      job->GetJobId(&id);
      ASSERT_EQ(session->RemoveJob(id), S_OK);
    }
    // Lets the work of starting the host, or of adding and removing the job, die down before the
    // measurement begins.
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
    const long long before = CpuMicroseconds();
    std::this_thread::sleep_for(std::chrono::seconds(3));
    // 30000 microseconds in three seconds is one percent of one processor; a thread that polls
    // without sleeping would use far more.
    EXPECT_LT(CpuMicroseconds() - before, 30000);
  }
}

TEST_F(HostThreads, AJobWhoseTaskCannotBeMadeIsReportedOnceAndTriedAgainAMinuteLater) {
  // With no finite waits the timer blocks until it is woken, so the clock stands still unless the
  // test moves it.
  RecordingWait& wait = *Waits(0);
  CSSSchedulerService* host = Host(&wait);
  const DWORD id = Add(host->Store(), kMonday0830);
  CoRevokeClassObject(cookie_);  // no surrogate serves the task class now
  // TearDown revokes cookie_ too, and must not be given the one revoked here.
  cookie_ = 0;
  clock_.now = kMonday0830;
  ASSERT_EQ(host->Start(), SS_S_STARTED);
  ASSERT_TRUE(WaitUntil([&] { return EventsOf(EV_SCHED_LOAD_TASK) == 1; }, std::chrono::seconds(10)));
  // Gives a wrong second attempt time to show itself, and the timer time to record the wait that
  // is checked below.
  std::this_thread::sleep_for(std::chrono::milliseconds(300));
  EXPECT_EQ(EventsOf(EV_SCHED_LOAD_TASK), 1u);
  // A run that could not start leaves the job due at its old time, which is what lets the retry
  // pick it up.
  EXPECT_EQ(RecordOf(host->Store(), id).nextRun, DWORD(kMonday0830));
  // The timer now waits for the minute to pass, and then tries again.
  const auto seen = wait.SeenWaits();
  ASSERT_FALSE(seen.empty());
  EXPECT_EQ(seen.back().milliseconds, DWORD(kRetrySeconds * 1000));
  clock_.now = kMonday0830 + kRetrySeconds;
  // Moving the fake clock wakes nobody: the recording wait sits on its condition variable until
  // the host signals it.
  host->SignalJobsChanged();
  ASSERT_TRUE(WaitUntil([&] { return EventsOf(EV_SCHED_LOAD_TASK) == 2; }, std::chrono::seconds(10)));
  EXPECT_EQ(Events()[0].hr, REGDB_E_CLASSNOTREG);
}

TEST_F(HostControl, TheHostsAnswersFollowItsState) {
  CSSSchedulerService* unready = Host(nullptr, false);
  ComPtr<IUnknown> session;
  const struct {
    const char* call;
    std::function<HRESULT()> run;
  } before[] = {
      {"Start", [&] { return unready->Start(); }},
      {"Suspend", [&] { return unready->Suspend(); }},
      {"Resume", [&] { return unready->Resume(); }},
      {"Stop", [&] { return unready->Stop(); }},
      {"OpenClientSession", [&] { return unready->OpenClientSession(IID_IUnknown, session.PutVoid(), kOwner); }},
  };
  for (const auto& c : before) EXPECT_EQ(c.run(), SS_E_NOT_INITIALISED) << c.call << " before Initialise";
  // Five calls were refused, yet a single EV_SCHED_START event is expected from them.
  EXPECT_EQ(EventsOf(EV_SCHED_START), 1u);

  // Host() replaces the fixture's reference to the host before, so unready must not be used from
  // here on.
  CSSSchedulerService* host = Host();
  // These steps are one sequence on one host, and the answers depend on their order: Resume gives
  // SS_S_NO_CHANGE while nothing is suspended, SS_S_RESUMED after a Suspend, and SS_S_NO_CHANGE
  // again once Stop has ended the suspension.
  const struct {
    const char* call;
    std::function<HRESULT()> run;
    HRESULT expected;
  } steps[] = {
      {"Start", [&] { return host->Start(); }, SS_S_STARTED},
      {"Start again", [&] { return host->Start(); }, SS_S_NO_CHANGE},
      {"Resume without Suspend", [&] { return host->Resume(); }, SS_S_NO_CHANGE},
      {"Suspend", [&] { return host->Suspend(); }, SS_S_SUSPENDED},
      {"Resume", [&] { return host->Resume(); }, SS_S_RESUMED},
      {"Suspend", [&] { return host->Suspend(); }, SS_S_SUSPENDED},
      {"Stop while suspended", [&] { return host->Stop(); }, S_OK},
      {"Resume after Stop", [&] { return host->Resume(); }, SS_S_NO_CHANGE},
      {"Start after Stop", [&] { return host->Start(); }, SS_S_STARTED},
      {"Stop", [&] { return host->Stop(); }, S_OK},
  };
  for (const auto& s : steps) {
    // The call runs on a thread of its own so that the wait for its answer can have a limit and a
    // hang is reported with the step's name.
    std::future<HRESULT> answer = std::async(std::launch::async, s.run);
    ASSERT_EQ(answer.wait_for(std::chrono::seconds(10)), std::future_status::ready) << s.call << " did not return";
    EXPECT_EQ(answer.get(), s.expected) << s.call;
  }
}

TEST_F(HostControl, SuspendWhileEightClientsAddJobsNeverDeadlocks) {
  CSSSchedulerService* host = Host();
  ASSERT_EQ(host->Start(), SS_S_STARTED);
  // Set from nine threads, the eight clients and the one that suspends and resumes, hence atomic.
  std::atomic<bool> failed{false};
  std::vector<std::future<void>> clients;
  for (int c = 0; c < 8; ++c) {
    // The client number is captured by value because the loop changes c while the threads are
    // already running; it then makes an owner GUID for each client.
    clients.push_back(std::async(std::launch::async, [&, c] {
      GUID owner = kOwner;
      owner.Data1 = DWORD(c);
      ComPtr<ISSClientSession2> session = Session(owner);
      for (int j = 0; j < 15; ++j) {
        // A scheduled job, and every fifth one a job run at once.
        const bool now = j % 5 == 0;
        if (AddFromStreams(session.Get(), static_cast<ISSTask*>(Task(u"C:\\Lib").Get()),
                           now ? nullptr : static_cast<ISSSchedule*>(Daily(9, j).Get())) != S_OK)
          failed = true;
      }
    }));
  }
  std::future<void> control = std::async(std::launch::async, [&] {
    for (int i = 0; i < 20; ++i) {
      if (host->Suspend() != SS_S_SUSPENDED) failed = true;
      std::this_thread::sleep_for(std::chrono::milliseconds(5));
      if (host->Resume() != SS_S_RESUMED) failed = true;
    }
    // Leaves the host suspended at the end, the state in which Stop is tried below.
    host->Suspend();
  });
  for (auto& f : clients) ASSERT_EQ(f.wait_for(std::chrono::seconds(60)), std::future_status::ready) << "deadlock";
  ASSERT_EQ(control.wait_for(std::chrono::seconds(60)), std::future_status::ready) << "deadlock";
  EXPECT_FALSE(failed.load());
  ULONG count = 0;
  ASSERT_EQ(host->Store().Count(&count), S_OK);
  // Of a client's 15 jobs, numbers 0, 5 and 10 run at once and are not counted in the store; the
  // other 12 have a schedule and stay, which makes 96 for eight clients.
  EXPECT_EQ(count, 8u * 12u);
  std::future<HRESULT> stopped = std::async(std::launch::async, [&] { return host->Stop(); });
  ASSERT_EQ(stopped.wait_for(std::chrono::seconds(30)), std::future_status::ready) << "Stop of a suspended host";
  EXPECT_EQ(stopped.get(), S_OK);
}

TEST_F(HostThreads, TheMonitorDropsEndedTasksWithinFiveSecondsAndKeepsARunningOne) {
  CSSSchedulerService* host = Host();
  ComPtr<ISSClientSession2> session = Session();
  ASSERT_EQ(host->Start(), SS_S_STARTED);
  for (auto [library, runTime, result] : {std::tuple{u"C:\\Succeeds", 0, S_OK}, std::tuple{u"C:\\Fails", 0, E_FAIL},
                                          std::tuple{u"C:\\Runs", 60000, S_OK}}) {
    ComPtr<IKoJob> job;
    ASSERT_EQ(AddFromStreams(session.Get(), static_cast<ISSTask*>(Task(library, DWORD(runTime), result).Get()),
                             nullptr, &job),
              S_OK);
    // The job's result tells how the start went, not how the task ended: the task set up to end
    // with E_FAIL gives S_OK here as well.
    EXPECT_EQ(job->GetResult(), S_OK);
  }
  // Two of the tasks have a run time of 0 and are still listed: an ended task stays until the
  // monitor drops it.
  EXPECT_EQ(host->RunningTasks().Count(), 3u);
  const auto start = std::chrono::steady_clock::now();
  // Half a second more than the five seconds the monitor is allowed, for slow threads.
  ASSERT_TRUE(WaitUntil([&] { return host->RunningTasks().Count() == 1; }, std::chrono::milliseconds(5500)));
  EXPECT_LE(std::chrono::steady_clock::now() - start, std::chrono::milliseconds(5500));
  const auto left = host->RunningTasks().Snapshot();
  ASSERT_EQ(left.size(), 1u);
  EXPECT_EQ(left[0].library, u"C:\\Runs");
  LONG state = 0;
  ASSERT_EQ(left[0].task->GetState(&state), S_OK);
  EXPECT_EQ(state, TASK_STATE_RUNNING);
}

TEST_F(HostEvents, TheSchedulerActiveMarkWarnsWhenJobsWentMissing) {
  // The mark remembers that the store once held two jobs. With two jobs it goes from 0 to 1
  // without a warning; with one job and the mark at 1 there is one warning, and the mark stays 1.
  const struct {
    const char* name;
    int jobs;
    DWORD markBefore;
    size_t warnings;
    DWORD markAfter;
  } cases[] = {
      {"a fresh computer: no mark, no job", 0, 0, 0, 0},
      {"two jobs set the mark", 2, 0, 0, 1},
      {"the mark set and fewer than two jobs", 1, 1, 1, 1},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // The cases share one data root, so the store goes first, before Host() opens it; otherwise
    // jobs of the case before would be counted.
    std::filesystem::remove_all(StoreDir());
    if (c.markBefore)
      ASSERT_EQ(WriteMachineDword(kProductKey, u"SchedulerActive", c.markBefore), ERROR_SUCCESS);
    else
      RegDeleteKeyW(HKEY_LOCAL_MACHINE, kProductKey);
    {
      // The event list belongs to the fixture and outlives the hosts, so it is emptied to count
      // the warnings of this case alone.
      std::lock_guard<std::mutex> guard(eventsLock_);
      events_.clear();
    }
    CSSSchedulerService* host = Host();
    for (int i = 0; i < c.jobs; ++i) Add(host->Store());
    ASSERT_EQ(host->Start(), SS_S_STARTED);
    ASSERT_EQ(host->Stop(), S_OK);  // the timer's first pass has run
    EXPECT_EQ(EventsOf(EV_SCHED_JOBS_MISSING), c.warnings);
    EXPECT_EQ(ReadMachineDword(kProductKey, u"SchedulerActive", 0), c.markAfter);
    // Lets go of this host before the next round deletes the store directory under it.
    host_.Reset();
  }
}

TEST_F(HostEvents, AStoreThatDoesNotLoadLeavesTheHostAnsweringNotInitialised) {
  WriteBytes(StoreFile(), Bytes{'V', 'e', 'l', 't', 'r', 'a'});
  // Read back before a host exists, to compare with the file after the failed load.
  const Bytes damaged = FileBytes(StoreFile());
  CSSSchedulerService* host = Host(nullptr, false);
  EXPECT_EQ(host->Initialise(), HS_E_DAMAGED);
  EXPECT_EQ(host->Start(), SS_E_NOT_INITIALISED);
  // The failed Initialise and the refused Start leave one event between them, not two.
  ASSERT_EQ(Events().size(), 1u);
  EXPECT_EQ(Events()[0].messageId, EV_SCHED_START);
  EXPECT_EQ(SchedulerEventType(EV_SCHED_START), 1u);
  EXPECT_EQ(SchedulerEventType(EV_SCHED_JOBS_MISSING), 2u);
  EXPECT_EQ(ReadMachineDword(kProductKey, u"SchedulerInitialised", 0), 0u);
  EXPECT_EQ(FileBytes(StoreFile()), damaged);  // kept for repair
}

}  // namespace
