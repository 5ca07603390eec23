#include <sys/stat.h>

#include <algorithm>
#include <set>
#include <thread>

#include "scheduler/tests/storetest.h"
#include "storage/db/objecttree.h"
#include "storage/nodes/nodehelpers.h"
#include "storage/status.h"
#include "storage/streams/membytes.h"
#include "storage/tests/fixtures.h"

namespace {

using namespace schedtest;

using JobStoreTest = StoreTest;

Bytes GoldenHex() {
  const Bytes bytes = LoadHex("SSData_2jobs.hex");
  EXPECT_FALSE(bytes.empty());
  return bytes;
}

// The two jobs of the golden file, added to an empty store.
void AddGoldenJobs(CSSJobStore& store) {
  ASSERT_EQ(store.StoreJobObjects(kOwner, kMonday0830, NewTask(S_OK).Get(), Daily(8, 30).Get(), nullptr), S_OK);
  ASSERT_EQ(store.StoreJobObjects(kOwner, kSaturday1815, NewTask(E_ABORT).Get(),
                                  NewSchedule(CLSID_CSSWeeklySchedule, {18, 15, 0x41}).Get(), nullptr),
            S_OK);
}

TEST_F(JobStoreTest, TheGoldenFileIsWhatTheWriterWritesAndReadsBackAsItsTwoJobs) {
  const Bytes golden = FileBytes(GoldenPath("SSData_2jobs.idx"));
  ASSERT_EQ(Hex(golden), Hex(GoldenHex()));  // the binary copy holds the commented bytes

  {
    CSSJobStore store(StoreDir());
    ASSERT_EQ(store.Initialise(), S_OK);
    AddGoldenJobs(store);
  }
  EXPECT_EQ(Hex(FileBytes(StoreFile())), Hex(golden));

  std::filesystem::remove(StoreFile());
  WriteBytes(StoreFile(), golden);
  CSSJobStore store(StoreDir());
  ASSERT_EQ(store.Initialise(), S_OK);
  std::vector<JobRecord> jobs;
  ASSERT_EQ(store.Snapshot(kOwner, &jobs), S_OK);
  ASSERT_EQ(jobs.size(), 2u);
  const LONGLONG times[2] = {kMonday0830, kSaturday1815};
  for (DWORD i = 0; i < 2; ++i) {
    EXPECT_EQ(jobs[i].jobId, i + 1);
    EXPECT_EQ(jobs[i].taskIndex, i + 1);
    EXPECT_EQ(jobs[i].scheduleIndex, i + 1);
    EXPECT_EQ(LONGLONG(jobs[i].nextRun), times[i]);
    EXPECT_TRUE(IsEqualGUID(jobs[i].owner, kOwner));
    EXPECT_EQ(jobs[i].result, S_OK);
  }
  ComPtr<CSSStandInTask> task;
  ComPtr<ISSTask> loaded;
  ASSERT_EQ(store.LoadTask(2, IID_ISSTask, loaded.PutVoid()), S_OK);
  EXPECT_EQ(static_cast<CSSStandInTask*>(loaded.Get())->RunResult(), E_ABORT);
  ComPtr<ISSSchedule> schedule;
  ASSERT_EQ(store.LoadSchedule(2, IID_ISSSchedule, schedule.PutVoid()), S_OK);
  DWORD type = 0, hour = 0, minute = 0;
  ASSERT_EQ(schedule->GetSummary(&type, &hour, &minute), S_OK);
  EXPECT_EQ(type, 2u);
  EXPECT_EQ(hour, 18u);
  EXPECT_EQ(minute, 15u);
  LONGLONG next = 0;
  ASSERT_EQ(schedule->GetNextRunTime(kMonday0830, 0, &next), S_OK);
  EXPECT_EQ(next, kSaturday1815);
  // Saved again, the file is the same.
  ASSERT_EQ(store.Save(), S_OK);
  EXPECT_EQ(Hex(FileBytes(StoreFile())), Hex(golden));
}

TEST_F(JobStoreTest, AMissingFileIsAnEmptyStoreInAnOwnerOnlyDirectory) {
  CSSJobStore store(StoreDir());
  ULONG count = 7;
  EXPECT_EQ(store.Count(&count), SS_E_NOT_INITIALISED);
  ASSERT_EQ(store.Initialise(), S_OK);
  EXPECT_EQ(store.Initialise(), S_FALSE);
  ASSERT_EQ(store.Count(&count), S_OK);
  EXPECT_EQ(count, 0u);
  EXPECT_FALSE(std::filesystem::exists(StoreFile()));
  struct stat st {};
  ASSERT_EQ(stat(StoreDir().c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0700u);
  // An empty store saved and read again.
  ASSERT_EQ(store.Save(), S_OK);
  CSSJobStore again(StoreDir());
  ASSERT_EQ(again.Initialise(), S_OK);
  ASSERT_EQ(again.Count(&count), S_OK);
  EXPECT_EQ(count, 0u);
}

TEST_F(JobStoreTest, EveryOperationOfAnUninitialisedStoreIsRefused) {
  CSSJobStore store(StoreDir());
  std::vector<JobRecord> jobs;
  ComPtr<IUnknown> object;
  ULONG count = 0;
  EXPECT_EQ(store.StoreJobObjects(kOwner, kMonday0830, NewTask().Get(), Daily().Get(), nullptr), SS_E_NOT_INITIALISED);
  EXPECT_EQ(store.RemoveJob(kOwner, 1), SS_E_NOT_INITIALISED);
  EXPECT_EQ(store.SetNextRun(1, kMonday0830), SS_E_NOT_INITIALISED);
  EXPECT_EQ(store.LoadTask(1, IID_IUnknown, object.PutVoid()), SS_E_NOT_INITIALISED);
  EXPECT_EQ(store.LoadSchedule(1, IID_IUnknown, object.PutVoid()), SS_E_NOT_INITIALISED);
  EXPECT_EQ(store.Save(), SS_E_NOT_INITIALISED);
  EXPECT_EQ(store.Count(&count), SS_E_NOT_INITIALISED);
  EXPECT_EQ(store.Snapshot(kOwner, &jobs), SS_E_NOT_INITIALISED);
  EXPECT_FALSE(std::filesystem::exists(StoreDir()));
}

TEST_F(JobStoreTest, AJobGetsTheLowestUnusedIdFromOne) {
  const struct {
    const char* name;
    std::vector<DWORD> inUse;
    DWORD next;
  } cases[] = {
      {"none in use", {}, 1},
      {"1 in use", {1}, 2},
      {"1, 2 and 4 in use", {1, 2, 4}, 3},
      {"2 and 3 in use", {2, 3}, 1},
      {"1, 2 and 3 in use", {1, 2, 3}, 4},
  };
  int round = 0;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    CSSJobStore store(StoreDir() + "-" + std::to_string(++round));
    ASSERT_EQ(store.Initialise(), S_OK);
    const DWORD highest = c.inUse.empty() ? 0 : *std::max_element(c.inUse.begin(), c.inUse.end());
    for (DWORD id = 1; id <= highest; ++id) ASSERT_EQ(Add(store), id);
    for (DWORD id = 1; id <= highest; ++id) {
      if (std::find(c.inUse.begin(), c.inUse.end(), id) == c.inUse.end()) {
        ASSERT_EQ(store.RemoveJob(kOwner, id), S_OK);
      }
    }
    EXPECT_EQ(Ids(store), c.inUse);
    EXPECT_EQ(Add(store), c.next);
    // The ids stay sorted, in memory and in the file.
    std::vector<DWORD> expected = c.inUse;
    expected.insert(std::lower_bound(expected.begin(), expected.end(), c.next), c.next);
    EXPECT_EQ(Ids(store), expected);
    CSSJobStore reread(StoreDir() + "-" + std::to_string(round));
    ASSERT_EQ(reread.Initialise(), S_OK);
    EXPECT_EQ(Ids(reread), expected);
  }
}

TEST_F(JobStoreTest, JobsAddedOnEightThreadsAtOnceGetDistinctIdsInOrder) {
  CSSJobStore store(StoreDir());
  ASSERT_EQ(store.Initialise(), S_OK);
  constexpr int kThreads = 8, kEach = 6;
  std::vector<std::vector<DWORD>> given(kThreads);
  std::vector<std::thread> threads;
  for (int t = 0; t < kThreads; ++t)
    threads.emplace_back([&, t] {
      for (int i = 0; i < kEach; ++i) {
        JobRecord record;
        if (SUCCEEDED(store.StoreJobObjects(kOwner, kMonday0830 + t, NewTask().Get(), Daily().Get(), &record)))
          given[t].push_back(record.jobId);
      }
    });
  for (auto& t : threads) t.join();
  std::set<DWORD> all;
  for (const auto& ids : given) all.insert(ids.begin(), ids.end());
  ASSERT_EQ(all.size(), size_t(kThreads * kEach));
  EXPECT_EQ(*all.begin(), 1u);
  EXPECT_EQ(*all.rbegin(), DWORD(kThreads * kEach));
  const std::vector<DWORD> ids = Ids(store);
  EXPECT_TRUE(std::is_sorted(ids.begin(), ids.end()));
  EXPECT_EQ(ids.size(), all.size());
}

TEST_F(JobStoreTest, AJobThatCannotBeStoredLeavesNothingBehind) {
  ClassAllowList withoutWeekly;
  for (const AllowedClass& entry : SchedulerClassAllowList())
    if (!IsEqualCLSID(entry.clsid, CLSID_CSSWeeklySchedule)) withoutWeekly.push_back(entry);
  CSSJobStore store(StoreDir(), withoutWeekly);
  ASSERT_EQ(store.Initialise(), S_OK);
  ASSERT_EQ(Add(store), 1u);
  const Bytes before = FileBytes(StoreFile());
  const ComPtr<ISSSchedule> weekly = NewSchedule(CLSID_CSSWeeklySchedule, {18, 15, 0x41});
  const struct {
    const char* name;
    LONGLONG nextRun;
    bool withTask;
    ISSSchedule* schedule;
    HRESULT expected;
  } cases[] = {
      {"a next run before 1970", -1, true, Daily().Detach(), SS_E_NEXT_RUN_OVERFLOW},
      {"a next run past the word", 0x100000000LL, true, Daily().Detach(), SS_E_NEXT_RUN_OVERFLOW},
      {"no schedule", kMonday0830, true, nullptr, E_INVALIDARG},
      {"no task", kMonday0830, false, Daily().Detach(), E_INVALIDARG},
      {"a schedule class off the allow-list", kMonday0830, true, weekly.Get(), REGDB_E_CLASSNOTREG},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    auto task = NewTask();
    EXPECT_EQ(store.StoreJobObjects(kOwner, c.nextRun, c.withTask ? task.Get() : nullptr, c.schedule, nullptr),
              c.expected);
    if (c.schedule && c.schedule != weekly.Get()) c.schedule->Release();
    EXPECT_EQ(Ids(store), std::vector<DWORD>{1});
    EXPECT_EQ(Hex(FileBytes(StoreFile())), Hex(before));
  }
  // A save that fails keeps nothing either: the temporary's name is taken.
  std::filesystem::create_directory(StoreFile() + ".tmp");
  EXPECT_TRUE(FAILED(store.StoreJobObjects(kOwner, kMonday0830, NewTask().Get(), Daily().Get(), nullptr)));
  EXPECT_EQ(Ids(store), std::vector<DWORD>{1});
  EXPECT_TRUE(FAILED(store.RemoveJob(kOwner, 1)));
  EXPECT_EQ(Ids(store), std::vector<DWORD>{1});
  ComPtr<IUnknown> kept;
  EXPECT_EQ(store.LoadTask(1, IID_IUnknown, kept.PutVoid()), S_OK);
  EXPECT_EQ(Hex(FileBytes(StoreFile())), Hex(before));
  std::filesystem::remove(StoreFile() + ".tmp");
  EXPECT_EQ(Add(store), 2u);
}

TEST_F(JobStoreTest, RemoveJobTakesOnlyTheOwnersJobWithItsTaskAndSchedule) {
  CSSJobStore store(StoreDir());
  ASSERT_EQ(store.Initialise(), S_OK);
  ASSERT_EQ(Add(store), 1u);
  ASSERT_EQ(Add(store, kMonday0830, kOtherOwner), 2u);
  EXPECT_EQ(store.RemoveJob(kOwner, 0), E_INVALIDARG);
  EXPECT_EQ(store.RemoveJob(kOwner, 2), S_FALSE);  // another client's
  EXPECT_EQ(store.RemoveJob(kOwner, 3), S_FALSE);  // none
  EXPECT_EQ(Ids(store, kOtherOwner), std::vector<DWORD>{2});
  ASSERT_EQ(store.RemoveJob(kOwner, 1), S_OK);
  ComPtr<IUnknown> gone;
  EXPECT_EQ(store.LoadTask(1, IID_IUnknown, gone.PutVoid()), HS_E_NO_CHILD);
  EXPECT_EQ(store.LoadSchedule(1, IID_IUnknown, gone.PutVoid()), HS_E_NO_CHILD);
  CSSJobStore reread(StoreDir());
  ASSERT_EQ(reread.Initialise(), S_OK);
  EXPECT_EQ(Ids(reread), std::vector<DWORD>{});
  EXPECT_EQ(Ids(reread, kOtherOwner), std::vector<DWORD>{2});
}

TEST_F(JobStoreTest, SetNextRunIsSavedAndRefusesWhatTheWordCannotHold) {
  CSSJobStore store(StoreDir());
  ASSERT_EQ(store.Initialise(), S_OK);
  ASSERT_EQ(Add(store), 1u);
  EXPECT_EQ(store.SetNextRun(1, 0xFFFFFFFFLL), S_OK);  // the word is unsigned
  EXPECT_EQ(store.SetNextRun(1, 0x100000000LL), SS_E_NEXT_RUN_OVERFLOW);
  EXPECT_EQ(store.SetNextRun(2, kSaturday1815), S_FALSE);
  CSSJobStore reread(StoreDir());
  ASSERT_EQ(reread.Initialise(), S_OK);
  std::vector<JobRecord> jobs;
  ASSERT_EQ(reread.Snapshot(kOwner, &jobs), S_OK);
  ASSERT_EQ(jobs.size(), 1u);
  EXPECT_EQ(jobs[0].nextRun, 0xFFFFFFFFu);
}

TEST_F(JobStoreTest, LoadedObjectsAreNewCopiesOfTheStoredForms) {
  CSSJobStore store(StoreDir());
  ASSERT_EQ(store.Initialise(), S_OK);
  ASSERT_EQ(store.StoreJobObjects(kOwner, kMonday0830, NewTask(E_ABORT).Get(), Daily(6, 5).Get(), nullptr), S_OK);
  ComPtr<ISSTask> first, second;
  ASSERT_EQ(store.LoadTask(1, IID_ISSTask, first.PutVoid()), S_OK);
  ASSERT_EQ(store.LoadTask(1, IID_ISSTask, second.PutVoid()), S_OK);
  EXPECT_NE(first.Get(), second.Get());
  static_cast<CSSStandInTask*>(first.Get())->SetRunResult(S_OK);
  EXPECT_EQ(static_cast<CSSStandInTask*>(second.Get())->RunResult(), E_ABORT);
  ComPtr<IUnknown> missing;
  EXPECT_EQ(store.LoadTask(9, IID_IUnknown, missing.PutVoid()), HS_E_NO_CHILD);
  ComPtr<ISSTask> notATask;
  EXPECT_EQ(store.LoadSchedule(1, IID_ISSTask, notATask.PutVoid()), E_NOINTERFACE);
}

// A store file built from parts by hand: records in the blob, children in
// the two lists, sealed as the writer seals.
struct Crafted {
  std::vector<JobRecord> records;
  ULONG blobBytes = ~0u;  // the blob cut or padded to this length
  std::vector<DWORD> taskKeys, scheduleKeys;
  CLSID taskClass = CLSID_CSSStandInTask;
  bool fourthChild = false;
};

JobRecord Record(DWORD id, DWORD taskIndex = 0) {
  JobRecord record;
  record.nextRun = DWORD(kMonday0830);
  record.owner = kOwner;
  record.jobId = id;
  record.taskIndex = taskIndex ? taskIndex : id;
  record.scheduleIndex = id;
  return record;
}

Bytes Build(const Crafted& c) {
  auto root = NewNode();
  Bytes blob(c.records.size() * kJobRecordBytes);
  for (size_t i = 0; i < c.records.size(); ++i) JobRecordToBytes(c.records[i], blob.data() + i * kJobRecordBytes);
  if (c.blobBytes != ~0u) blob.resize(c.blobBytes);
  EXPECT_EQ(DataOf(Child(root.Get(), kJobRecordsKey).Get())->SetBlob(blob.data(), ULONG(blob.size())), S_OK);
  auto tasks = Child(root.Get(), kTaskListKey);
  for (DWORD key : c.taskKeys) {
    auto task = Child(tasks.Get(), LONG(key));
    EXPECT_EQ(WriteNodeClassId(task.Get(), &c.taskClass), S_OK);
    EXPECT_EQ(DataOf(Child(task.Get(), 1).Get())->SetU32(0), S_OK);
  }
  auto schedules = Child(root.Get(), kScheduleListKey);
  for (DWORD key : c.scheduleKeys) {
    auto schedule = Child(schedules.Get(), LONG(key));
    EXPECT_EQ(WriteNodeClassId(schedule.Get(), &CLSID_CSSDailySchedule), S_OK);
    EXPECT_EQ(DataOf(Child(schedule.Get(), 1).Get())->SetU32(8), S_OK);
    EXPECT_EQ(DataOf(Child(schedule.Get(), 2).Get())->SetU32(30), S_OK);
  }
  if (c.fourthChild) Child(root.Get(), 4);
  BYTE* block = nullptr;
  ULONG size = 0;
  {
    auto writer = ComPtr<CMemoryByteWriter>::Adopt(new CMemoryByteWriter(&block, &size, 0));
    EXPECT_EQ(WriteHSFile(TRUE, static_cast<IByteWriter*>(writer.Get()), root.Get()), S_OK);
  }
  Bytes bytes(block, block + size);
  CoTaskMemFree(block);
  return bytes;
}

std::vector<JobRecord> Records(DWORD count) {
  std::vector<JobRecord> records;
  for (DWORD id = 1; id <= count; ++id) records.push_back(Record(id));
  return records;
}

TEST_F(JobStoreTest, CraftedStoresAreRefusedWithTheirCodeAndLeftAsTheyWere) {
  const Bytes golden = GoldenHex();
  ClassAllowList withUnregistered = SchedulerClassAllowList();
  constexpr CLSID kUnregistered = MakeGuid("{8B1C2D3E-4F50-4617-8293-A4B5C6D7E8F9}");
  withUnregistered.push_back({kUnregistered, "CUnregistered"});
  struct Case {
    std::string name;
    Bytes bytes;
    HRESULT expected;
    const ClassAllowList* allowed = &SchedulerClassAllowList();
  };
  std::vector<Case> cases = {
      {"the golden file itself", golden, S_OK},
      {"a blob of 35 bytes", Build({Records(1), 35, {1}, {1}}), HS_E_DAMAGED},
      {"100 001 jobs", Build({Records(kMaxStoredJobs + 1), ~0u, {}, {}}), HS_E_DAMAGED},
      {"a duplicate id", Build({{Record(1), Record(1)}, ~0u, {1}, {1}}), HS_E_DAMAGED},
      {"ids out of order", Build({{Record(2), Record(1)}, ~0u, {1, 2}, {1, 2}}), HS_E_DAMAGED},
      {"id 0", Build({{Record(0)}, ~0u, {0}, {0}}), HS_E_DAMAGED},
      {"a missing task child", Build({Records(2), ~0u, {1}, {1, 2}}), HS_E_DAMAGED},
      {"a task child of no job", Build({Records(1), ~0u, {1, 2}, {1}}), HS_E_DAMAGED},
      {"a task index that differs from the id", Build({{Record(1, 2)}, ~0u, {1}, {1}}), HS_E_DAMAGED},
      {"a fourth child of the root", Build({Records(1), ~0u, {1}, {1}, CLSID_CSSStandInTask, true}), HS_E_DAMAGED},
      {"a class not on the allow-list", Build({Records(1), ~0u, {1}, {1}, CLSID_CHSNode}), REGDB_E_CLASSNOTREG},
      {"an allowed class no registry holds", Build({Records(1), ~0u, {1}, {1}, kUnregistered}), REGDB_E_CLASSNOTREG,
       &withUnregistered},
  };
  // A blob that claims 4 GiB: its value header grows to four length bytes.
  Bytes huge = golden;
  huge[40] = 0x0C;
  huge.erase(huge.begin() + 42, huge.begin() + 44);
  huge.insert(huge.begin() + 42, {0xFF, 0xFF, 0xFF, 0xFF});
  cases.push_back({"a blob that claims 4 GiB", huge, HS_E_DAMAGED});
  for (size_t length = 0; length < golden.size(); ++length)
    cases.push_back({"a prefix of " + std::to_string(length) + " bytes", Bytes(golden.begin(), golden.begin() + long(length)),
                     HS_E_DAMAGED});
  Bytes flipped = golden;
  flipped[44] ^= 0x01;  // job 1's next run
  cases.push_back({"one flipped byte", flipped, HS_E_SEAL_MISMATCH});

  int round = 0;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string dir = Root() + "/crafted-" + std::to_string(++round);
    WriteBytes(dir + "/" + kJobStoreFileName, c.bytes);
    CSSJobStore store(dir, *c.allowed);
    EXPECT_EQ(store.Initialise(), c.expected);
    EXPECT_EQ(Hex(FileBytes(dir + "/" + kJobStoreFileName)), Hex(c.bytes));
    ULONG count = 0;
    EXPECT_EQ(store.Count(&count), c.expected == S_OK ? S_OK : SS_E_NOT_INITIALISED);
    std::filesystem::remove_all(dir);
  }
}

TEST_F(JobStoreTest, EveryFlippedByteOfTheGoldenFileIsRefused) {
  const Bytes golden = GoldenHex();
  for (size_t at = 0; at < golden.size(); ++at) {
    Bytes bytes = golden;
    bytes[at] ^= 0x20;
    JobStoreContent content;
    const HRESULT hr = ReadJobStore(bytes.data(), bytes.size(), SchedulerClassAllowList(), &content);
    EXPECT_TRUE(hr == HS_E_DAMAGED || hr == HS_E_SEAL_MISMATCH || hr == REGDB_E_CLASSNOTREG)
        << "byte " << at << ": " << std::hex << hr;
    EXPECT_EQ(content.root.Get(), nullptr);
  }
}

}  // namespace
