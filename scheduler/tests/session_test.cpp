// Client sessions: the session's answers, the progress of a library's
// task, the streams and paths the service refuses, and a store that cannot
// be written.
#include <sched.h>
#include <sys/mount.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include "platform/testing/freshprocess.h"
#include "scheduler/tests/hosttest.h"
#include "storage/nodes/node.h"

namespace {

using namespace schedtest;

using SessionTable = HostTest;
using SessionProgress = HostTest;
using SessionRefusals = HostTest;
// In a fresh process of its own, before any thread starts, the store's
// directory becomes a private mount of a file system that holds one page.
class SessionStore : public HostTest {
 protected:
  // Does nothing in the ordinary test process, where the test merely probes and starts the fresh
  // one. There the steps depend on their order, and the directory must not exist yet, as mkdir
  // would fail.
  void BeforeServing() override {
    if (!testsupport::InFreshProcess()) return;
    // Gives this process its own view of the mounts. It comes first so that nothing below changes
    // the mounts of the computer running the tests.
    ASSERT_EQ(unshare(CLONE_NEWNS), 0);
    // A new mount namespace can still pass its mounts on to the one it was copied from where they
    // are shared. Making the whole tree private stops that before the small file system is
    // mounted.
    ASSERT_EQ(mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr), 0);
    ASSERT_EQ(mkdir(StoreDir().c_str(), 0700), 0);
    ASSERT_EQ(mount("tmpfs", StoreDir().c_str(), "tmpfs", 0, "size=4k,mode=0700"), 0);
  }
};

// Takes the length from the BSTR, so text with a null inside is kept whole, and a null BSTR reads
// as empty. The string still belongs to the caller, who has to free it.
std::u16string Text(BSTR text) { return text ? std::u16string(text, SysStringLen(text)) : std::u16string(); }

// Builds a stream that names a class in its first 16 bytes and follows with 32 bytes of filler, 48
// in all. The refusal must come from the class id, before anything tries to read the filler as an
// object.
Bytes GuidThenJunk(const GUID& clsid) {
  const auto g = GuidToBytes(clsid);
  Bytes bytes(g.begin(), g.end());
  bytes.insert(bytes.end(), 32, 0x5A);
  return bytes;
}

TEST(TaskPaths, OnlyUncDriveAndNativeAbsolutePathsOfAtMost260UnitsAreAccepted) {
  // Three characters of "C:\" and 257 more make exactly 260, the longest path taken; one more
  // gives the 261 that is refused.
  const std::u16string longest = u"C:\\" + std::u16string(257, u'a');
  const std::u16string tooLong = longest + u"a";
  // The length is given because a plain literal would end at the null: six characters of C:\Lib,
  // the null and the x make 8. The path must be judged by its whole length and not up to the null.
  const std::u16string withNul(u"C:\\Lib\0x", 8);
  // A network path needs a share after the server, and a drive needs a separator after its colon,
  // so "\\SERVER\" and "C:Library" both fail. The prefixes "\\?\" and "\\.\" are refused although
  // they begin like a network path.
  const struct {
    std::u16string path;
    bool accepted;
  } cases[] = {
      {u"\\\\SERVER\\Library", true},   {u"\\\\SERVER\\Library\\Sub\\", true},
      {u"C:\\Library", true},           {u"d:/Library", true},
      {u"/srv/library", true},          {longest, true},
      {tooLong, false},                 {u"Library\\Sub", false},
      {u"C:Library", false},            {u"\\Library", false},
      {u"\\\\SERVER", false},           {u"\\\\SERVER\\", false},
      {u"\\\\?\\C:\\Library", false},   {u"\\\\.\\pipe\\x", false},
      {u"", false},                     {withNul, false},
  };
  for (const auto& c : cases)
    EXPECT_EQ(IsAcceptedTaskPath(c.path.data(), UINT(c.path.size())), c.accepted)
        << std::string(c.path.begin(), c.path.end());
}

TEST_F(SessionTable, EachCallAnswersAsTheSessionRulesSay) {
  Host();
  // Two sessions with different owners on one host, so that the cases can check what one client
  // may see of the other's jobs.
  ComPtr<ISSClientSession2> a = Session(kOwner), b = Session(kOtherOwner);
  // One stored job of a, so that the file is there to compare.
  ComPtr<IKoJob> stored;
  ASSERT_EQ(AddFromStreams(a.Get(), static_cast<ISSTask*>(Task().Get()), Daily().Get(), &stored), S_OK);
  LONG storedId = 0;
  ASSERT_EQ(stored->GetJobId(&storedId), S_OK);

  // The order matters: the case that runs a job at once expects exactly one task made so far, so a
  // case that makes one must not be put before it.
  const struct {
    const char* name;
    std::function<void()> run;
  } cases[] = {
      {"a null task and a null schedule",
       [&] {
         // A refused call has to leave the job pointer null, so a client that looks at it after a
         // failure finds nothing to release.
         ComPtr<IKoJob> job;
         EXPECT_EQ(a->AddJob(nullptr, nullptr, nullptr, IID_IKoJob, job.PutVoid()), E_INVALIDARG);
         EXPECT_EQ(job.Get(), nullptr);
       }},
      {"no task stream",
       [&] {
         // The missing stream answers E_UNEXPECTED here, while the null task given to AddJob above
         // answers E_INVALIDARG. The two calls do not share one code.
         ComPtr<IUnknown> schedule = StreamOf(a.Get(), Daily().Get());
         ComPtr<IKoJob> job;
         EXPECT_EQ(a->AddJobFromStreams(nullptr, schedule.Get(), IID_IKoJob, job.PutVoid()), E_UNEXPECTED);
       }},
      {"a job run at once keeps the run's result and is never listed",
       [&] {
         // Without a schedule the job runs at once. It gets id 0, is not listed and is not stored,
         // so the list still holds just the stored job.
         ComPtr<IKoJob> job;
         ComPtr<ISSTask> running;
         ComPtr<IUnknown> stream = StreamOf(a.Get(), static_cast<ISSTask*>(Task(u"C:\\Now").Get()));
         ASSERT_EQ(a->AddJobFromStreamsEx(stream.Get(), nullptr, IID_IKoJob, job.PutVoid(), running.Put()), S_OK);
         EXPECT_EQ(job->GetResult(), S_OK);
         LONG id = -1;
         EXPECT_EQ(job->GetJobId(&id), S_OK);
         EXPECT_EQ(id, 0);
         ASSERT_NE(running.Get(), nullptr);  // the task as it runs in its surrogate
         // A count of one also shows that adding the scheduled job before the table made no task
         // in the surrogate.
         EXPECT_EQ(classObject_->Count(), 1u);
         EXPECT_EQ(static_cast<ISSTask*>(classObject_->Made()[0].Get()), running.Get());
         EXPECT_EQ(JobIds(a.Get()), std::vector<LONG>{storedId});
       }},
      {"a job run at once whose task no surrogate serves keeps that failure",
       [&] {
         // Takes the task's class away so that the run cannot create its task. It is registered
         // again at the end of the case, with a new cookie, so that later steps find the class and
         // the cookie stays valid.
         ASSERT_EQ(CoRevokeClassObject(cookie_), S_OK);
         ComPtr<IKoJob> job;
         // Adding the job succeeds although its task could not be created. The failure is found in
         // the job's result and in one event, so a client that checks only the answer of the call
         // would miss it.
         EXPECT_EQ(AddFromStreams(a.Get(), static_cast<ISSTask*>(Task().Get()), nullptr, &job), S_OK);
         EXPECT_EQ(job->GetResult(), REGDB_E_CLASSNOTREG);
         EXPECT_EQ(EventsOf(EV_SCHED_LOAD_TASK), 1u);
         ASSERT_EQ(CoRegisterClassObject(CLSID_CSSStandInTask, static_cast<IClassFactory*>(classObject_.Get()),
                                         CLSCTX_LOCAL_SERVER, REGCLS_MULTIPLEUSE, &cookie_),
                   S_OK);
       }},
      {"another client neither sees nor removes the job",
       [&] {
         // Removing another client's job answers the same as an id that does not exist, so the
         // answer does not give away that the job is there.
         EXPECT_TRUE(JobIds(b.Get()).empty());
         EXPECT_EQ(b->RemoveJob(storedId), E_INVALIDARG);
         EXPECT_EQ(JobIds(a.Get()), std::vector<LONG>{storedId});
       }},
      {"an unknown id and id 0",
       [&] {
         // storedId + 1 was given to no job, since the jobs run at once in the cases above took id
         // 0 and used up no number.
         EXPECT_EQ(a->RemoveJob(storedId + 1), E_INVALIDARG);
         EXPECT_EQ(a->RemoveJob(0), E_INVALIDARG);
         EXPECT_EQ(a->RemoveJob(-1), E_INVALIDARG);
       }},
      {"the account calls wait for the account store",
       [&] {
         ComPtr<IUnknown> manager;
         EXPECT_EQ(a->GetAccountManager(IID_IUnknown, manager.PutVoid()), E_NOTIMPL);
         ComPtr<ISSClientSession3> third;
         ASSERT_EQ(a.As(&third), S_OK);
         EXPECT_EQ(third->SetLibraryAccount(1, 0), E_NOTIMPL);
       }},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // The file is read before and after each case, so even a rewrite that leaves the list of jobs
    // alone is noticed if it changes a byte.
    const Bytes before = FileBytes(StoreFile());
    c.run();
    EXPECT_EQ(FileBytes(StoreFile()), before) << "the store file changed";
  }
  // The removal that is allowed.
  EXPECT_EQ(a->RemoveJob(storedId), S_OK);
  // Kept out of the table because a removal that succeeds changes the store file, which the loop
  // above forbids.
  EXPECT_TRUE(JobIds(a.Get()).empty());
}

TEST_F(SessionTable, RunningTasksAreListedAsTheyWereAndRemovedById) {
  CSSSchedulerService* host = Host();
  ComPtr<ISSClientSession2> session = Session();
  ComPtr<ISSTask> running;
  ComPtr<IKoJob> job;
  // The 60000 given to the task keeps it running for the whole test; it has to be still at work
  // when the list is taken and when it is removed.
  ComPtr<IUnknown> stream = StreamOf(session.Get(), static_cast<ISSTask*>(Task(u"C:\\Lib", 60000).Get()));
  ASSERT_EQ(session->AddJobFromStreamsEx(stream.Get(), nullptr, IID_IKoJob, job.PutVoid(), running.Put()), S_OK);
  ComPtr<IKoRunningTaskList> list;
  // The task works on its own while the test goes on, so its progress text may not be there yet. A
  // list taken too early would show the task without it.
  ASSERT_TRUE(WaitUntil(
      [&] {
        ComPtr<IKoRunningTask> task;
        running.As(&task);
        BSTR text = nullptr;
        float percent = 0;
        task->GetProgress(&text, &percent);
        // Decided before the string is freed, because the pointer must not be used afterwards.
        // Each poll gets a string of its own and frees it.
        const bool working = text != nullptr;
        SysFreeString(text);
        return working;
      },
      std::chrono::seconds(5)));
  ASSERT_EQ(session->GetRunningTasks(IID_IKoRunningTaskList, list.PutVoid()), S_OK);
  LONG count = 0;
  ASSERT_EQ(list->Count(&count), S_OK);
  ASSERT_EQ(count, 1);
  BSTR id = nullptr, library = nullptr, text = nullptr;
  LONG state = 0, result = 0, end = -1;
  float percent = 0;
  ASSERT_EQ(list->Item(0, &id, &library, &state, &result, &text, &percent, &end), S_OK);
  EXPECT_EQ(Text(library), u"C:\\Lib");
  EXPECT_EQ(state, TASK_STATE_RUNNING);
  EXPECT_EQ(result, E_FAIL);  // no result before the run ends
  EXPECT_EQ(Text(text), kStandInProgressText);
  EXPECT_EQ(percent, kStandInProgressPercent);
  EXPECT_EQ(end, 0);
  EXPECT_EQ(list->Item(1, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr), E_INVALIDARG);
  GUID taskId{};
  // The list gives the task's id as text, while the removal wants a GUID, so it is converted
  // before the string is freed.
  ASSERT_EQ(CLSIDFromString(id, &taskId), S_OK);
  SysFreeString(id);
  SysFreeString(library);
  SysFreeString(text);
  // The list is a snapshot; removing the task leaves it as it was.
  EXPECT_EQ(session->RemoveRunningTask(&taskId), S_OK);
  // The first removal took the task out, so the second finds nothing and says so with S_FALSE,
  // which is not a failure. A null id is an error of the caller and answers E_INVALIDARG.
  EXPECT_EQ(session->RemoveRunningTask(&taskId), S_FALSE);
  EXPECT_EQ(session->RemoveRunningTask(nullptr), E_INVALIDARG);
  // The host's own table is empty at once, while the list taken earlier still counts one entry.
  EXPECT_EQ(host->RunningTasks().Count(), 0u);
  ASSERT_EQ(list->Count(&count), S_OK);
  EXPECT_EQ(count, 1);
}

TEST_F(SessionProgress, ALibrarysProgressIsItsOwnTasksOrNone) {
  Host();
  ComPtr<ISSClientSession2> session = Session();
  // The rows with nothing running must come first: the task is started by the first row that needs
  // it and then runs on. With no path the question is merely whether anything runs, so the answer
  // is S_OK with no text and 0 percent.
  const struct {
    const char* name;
    bool taskRuns;
    const char16_t* path;
    HRESULT expected;
    const char16_t* text;
    float percent;
  } cases[] = {
      {"nothing running, no path", false, nullptr, S_FALSE, u"", 0},
      {"nothing running, a path", false, u"\\\\SERVER\\Lib", S_FALSE, u"", 0},
      {"a task running, no path", true, nullptr, S_OK, u"", 0},
      {"the same library in another case with a trailing backslash", true, u"\\\\server\\LIB\\", S_OK,
       kStandInProgressText, kStandInProgressPercent},
      {"only another library running", true, u"\\\\SERVER\\Other", S_FALSE, u"", 0},
  };
  bool started = false;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    if (c.taskRuns && !started) {
      ASSERT_EQ(AddFromStreams(session.Get(), static_cast<ISSTask*>(Task(u"\\\\SERVER\\Lib", 60000).Get()), nullptr),
                S_OK);
      // Two waits are needed: the task must know its library before a path can match it, and it
      // must have reported its progress before the numbers can be compared.
      ASSERT_TRUE(WaitUntil([&] { return LibraryOf(classObject_->Made()[0].Get()) == u"\\\\SERVER\\Lib"; },
                            std::chrono::seconds(5)));
      ASSERT_TRUE(WaitUntil(
          [&] {
            BSTR t = nullptr;
            float p = 0;
            classObject_->Made()[0]->GetProgress(&t, &p);
            // Freed on each poll, also when the task has no text yet, since SysFreeString accepts
            // null.
            SysFreeString(t);
            return p == kStandInProgressPercent;
          },
          std::chrono::seconds(5)));
      started = true;
    }
    BSTR path = c.path ? SysAllocString(c.path) : nullptr;
    // Both results start with values that must not survive. S_FALSE has to set them as well: a
    // call that left the text alone would hand the pointer 1 to the check below, and the
    // percentage would stay at -1.
    BSTR text = reinterpret_cast<BSTR>(1);
    float percent = -1;
    EXPECT_EQ(session->GetTaskProgress(path, &text, &percent), c.expected);
    // Text turns a null string into an empty one, so the rows that expect no text accept either
    // form.
    EXPECT_EQ(Text(text), c.text);
    EXPECT_EQ(percent, c.percent);
    SysFreeString(text);
    SysFreeString(path);
  }
  float percent = 0;
  BSTR text = nullptr;
  // Both results are required, and leaving out either one is refused.
  EXPECT_EQ(session->GetTaskProgress(nullptr, nullptr, &percent), E_INVALIDARG);
  EXPECT_EQ(session->GetTaskProgress(nullptr, &text, nullptr), E_INVALIDARG);
}

TEST_F(SessionRefusals, RefusedStreamsAndPathsStoreNothing) {
  Host();
  ComPtr<ISSClientSession2> session = Session(), other = Session(kOtherOwner);
  ComPtr<IKoJob> stored;
  ASSERT_EQ(AddFromStreams(session.Get(), static_cast<ISSTask*>(Task().Get()), Daily().Get(), &stored), S_OK);
  // Sends the two streams and checks on the way that a refused call left no job behind. The rows
  // then need to give nothing but the expected code.
  const auto add = [&](ComPtr<IUnknown> task, ComPtr<IUnknown> schedule) {
    ComPtr<IKoJob> job;
    const HRESULT hr = session->AddJobFromStreams(task.Get(), schedule.Get(), IID_IKoJob, job.PutVoid());
    if (FAILED(hr)) {
      EXPECT_EQ(job.Get(), nullptr);
    }
    return hr;
  };
  // Writes a task with the given paths into a new stream. The task object itself accepts the
  // parent path, so a bad one is refused by the service when the job is added and not before.
  const auto taskWithPaths = [&](const std::u16string& library, const char16_t* parent) {
    auto task = Task(library.c_str());
    EXPECT_EQ(task->SetParentOverridePath(parent), S_OK);
    return StreamOf(session.Get(), static_cast<ISSTask*>(task.Get()));
  };
  // Makes a new stream on each call, because a stream that has been used for a job is refused.
  const auto daily = [&] { return StreamOf(session.Get(), Daily().Get()); };
  const ComPtr<IUnknown> usedOnce = StreamOf(session.Get(), static_cast<ISSTask*>(Task().Get()));
  // Uses up the stream for the row that offers it again. It has to happen before the tasks are
  // counted below, since this job does run and makes a task.
  ASSERT_EQ(add(usedOnce, nullptr), S_OK);  // a job run at once: nothing stored
  Bytes cut = FormOf(static_cast<ISSTask*>(Task(u"C:\\Lib").Get()));
  // Drops the last four bytes. The class id at the front is still whole, so the class is accepted
  // and reading the object fails with HS_E_DAMAGED.
  cut.resize(cut.size() - 4);

  // The task's place and the schedule's place each take their own classes: the same daily stream
  // that is good as a schedule is refused as a task, and the other way round. Both get the code of
  // an unknown class.
  const struct {
    const char* name;
    std::function<HRESULT()> run;
    HRESULT expected;
  } cases[] = {
      {"an unknown class",
       [&] { return add(StreamOfBytes(session.Get(), GuidThenJunk(MakeGuid("{0D6C3A5E-1B64-4E8C-9B3A-6E2F00C1D2E3}"))),
                        daily()); },
       REGDB_E_CLASSNOTREG},
      {"the class of a node", [&] { return add(StreamOfBytes(session.Get(), GuidThenJunk(CLSID_CHSNode)), daily()); },
       REGDB_E_CLASSNOTREG},
      {"a node tree", [&] { return add(StreamOfBytes(session.Get(), GuidThenJunk(NODE_TREE_MARKER)), daily()); },
       REGDB_E_CLASSNOTREG},
      {"a schedule as the task", [&] { return add(daily(), daily()); }, REGDB_E_CLASSNOTREG},
      {"a task as the schedule",
       [&] { return add(taskWithPaths(u"C:\\Lib", nullptr), taskWithPaths(u"C:\\Lib", nullptr)); },
       REGDB_E_CLASSNOTREG},
      {"1 MiB + 1 bytes",
       [&] {
         ComPtr<IoutStream> stream;
         EXPECT_EQ(session->CreateStream(IID_IoutStream, stream.PutVoid()), S_OK);
         const Bytes big(kDefaultMaxJobStreamBytes + 1, 0x41);
         // Starts at 7 so that the 0 expected below must have been written by the call.
         ULONG written = 7;
         const HRESULT hr = stream->Write(big.data(), ULONG(big.size()), &written);
         EXPECT_EQ(written, 0u);
         // Exactly the limit still fits after the refused write, so that write took up no room and
         // no part of it was kept. The stream is then full, and a single further byte is refused.
         EXPECT_EQ(stream->Write(big.data(), kDefaultMaxJobStreamBytes, nullptr), S_OK);
         EXPECT_EQ(stream->WriteU08(1), STG_E_MEDIUMFULL);
         return hr;
       },
       STG_E_MEDIUMFULL},
      {"a 17th stream",
       [&] {
         // The limit counts per session, so a new session is opened in which no stream has been
         // made. The vector keeps all the allowed streams open while one more is asked for.
         ComPtr<ISSClientSession2> fresh = Session();
         std::vector<ComPtr<IoutStream>> streams(kMaxSessionStreams);
         for (auto& s : streams) EXPECT_EQ(fresh->CreateStream(IID_IoutStream, s.PutVoid()), S_OK);
         ComPtr<IoutStream> extra;
         return fresh->CreateStream(IID_IoutStream, extra.PutVoid());
       },
       STG_E_TOOMANYOPENFILES},
      {"a relative library path", [&] { return add(taskWithPaths(u"Library\\Sub", nullptr), daily()); }, E_INVALIDARG},
      {"a library path of 261 characters",
       [&] { return add(taskWithPaths(u"C:\\" + std::u16string(258, u'a'), nullptr), daily()); }, E_INVALIDARG},
      {"a parent override that is a device path",
       [&] { return add(taskWithPaths(u"C:\\Lib", u"\\\\?\\C:\\Parent"), daily()); }, E_INVALIDARG},
      {"another session's stream", [&] { return add(StreamOf(other.Get(), Daily().Get()), nullptr); }, E_INVALIDARG},
      {"a stream used before", [&] { return add(usedOnce, nullptr); }, E_INVALIDARG},
      {"an object cut short", [&] { return add(StreamOfBytes(session.Get(), cut), daily()); }, HS_E_DAMAGED},
      {"an object written into the stream",
       [&] {
         ComPtr<IoutStream> stream;
         EXPECT_EQ(session->CreateStream(IID_IoutStream, stream.PutVoid()), S_OK);
         return stream->WriteObject(static_cast<ISSTask*>(Task().Get()));
       },
       E_NOTIMPL},
  };
  // Counted after the job that was run on purpose, so any difference later means that a refused
  // stream got as far as making a task.
  const size_t tasksBefore = classObject_->Count();
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const Bytes before = FileBytes(StoreFile());
    EXPECT_EQ(c.run(), c.expected);
    EXPECT_EQ(FileBytes(StoreFile()), before);
    EXPECT_EQ(JobIds(session.Get()).size(), 1u);
    EXPECT_EQ(classObject_->Count(), tasksBefore);
  }
  // The bytes after an object are not read: a copy that sent filler after
  // the object still adds its job.
  Bytes padded = FormOf(static_cast<ISSTask*>(Task(u"C:\\Lib").Get()));
  // The object ends where its own form ends, so 4096 extra bytes change nothing. The row with the
  // four missing bytes above shows that the opposite case does fail.
  padded.insert(padded.end(), 4096, 0xEE);
  EXPECT_EQ(add(StreamOfBytes(session.Get(), padded), daily()), S_OK);
  EXPECT_EQ(JobIds(session.Get()).size(), 2u);
  // A path of exactly 260 characters is taken.
  EXPECT_EQ(add(taskWithPaths(u"C:\\" + std::u16string(257, u'a'), u"\\\\PARENT\\Lib"), daily()), S_OK);
  EXPECT_EQ(JobIds(session.Get()).size(), 3u);
}

// A store on a file system that holds one page: the first job fits, the
// second does not.
TEST_F(SessionStore, AFullDiskRefusesTheJobWithItsCodeAndKeepsTheOthers) {
  if (!testsupport::InFreshProcess()) {
    // A private mount of a small file system needs the right to make one.
    const pid_t probe = fork();
    if (probe == 0) {
      // mkdtemp writes the chosen name over the X characters, so the string must be writable and
      // must live as long as dir is used.
      std::string pattern = (std::filesystem::temp_directory_path() / "tarnhold-probe-XXXXXX").string();
      char* dir = pattern.data();
      const bool made = mkdtemp(dir) != nullptr;
      const bool ok = made && unshare(CLONE_NEWNS) == 0 &&
                      mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) == 0 &&
                      mount("tmpfs", dir, "tmpfs", 0, "size=4k") == 0;
      // The file system has to be unmounted first, as a directory with something mounted on it
      // cannot be removed. If the mount did not succeed, umount just fails and the directory still
      // goes.
      if (made) {
        umount(dir);
        rmdir(dir);
      }
      // Ends the child without the exit handlers and buffered output it inherited from the test
      // process, which would otherwise run or appear twice.
      _exit(ok ? 0 : 1);
    }
    int status = 0;
    waitpid(probe, &status, 0);
    // Without the right to mount, the test is skipped and not failed, so a run by an ordinary user
    // may not cover the full disk at all.
    if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) GTEST_SKIP() << "no private mount of a small file system here";
    // Runs this same test again in a new process, found by its name. The text must match the suite
    // and the test, so renaming either means changing it here too.
    EXPECT_TRUE(testsupport::PassesInFreshProcess("SessionStore.AFullDiskRefusesTheJobWithItsCodeAndKeepsTheOthers"));
    return;
  }
  // Reached in the fresh process alone, where BeforeServing has put the store's directory on the
  // one-page file system.
  Host();
  ComPtr<ISSClientSession2> session = Session();
  ComPtr<IKoJob> first, second;
  ASSERT_EQ(AddFromStreams(session.Get(), static_cast<ISSTask*>(Task().Get()), Daily().Get(), &first), S_OK);
  const Bytes before = FileBytes(StoreFile());
  // 0x80070070 is the system error 112, disk full, carried in an HRESULT. The client gets the real
  // cause and not a general failure.
  EXPECT_EQ(AddFromStreams(session.Get(), static_cast<ISSTask*>(Task().Get()), Daily().Get(), &second),
            MakeHr(0x80070070u));
  EXPECT_EQ(second.Get(), nullptr);
  // The refused job must also be gone from memory: a list that still showed it would differ from
  // the file, which holds the first job alone.
  EXPECT_EQ(JobIds(session.Get()), std::vector<LONG>{1});
  EXPECT_EQ(FileBytes(StoreFile()), before);
  // A failed write must not leave its temporary file behind, since on a full disk that would take
  // the room the next attempt needs.
  EXPECT_FALSE(std::filesystem::exists(StoreFile() + ".tmp"));
  // The host goes first, because a file system with files still open on it cannot be unmounted.
  host_.Reset();
  umount(StoreDir().c_str());
}

}  // namespace
