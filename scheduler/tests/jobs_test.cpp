#include <vector>

#include "scheduler/tests/storetest.h"

namespace {

using namespace schedtest;

JobRecord Record(DWORD id) {
  JobRecord record;
  record.nextRun = DWORD(kMonday0830) + id;
  record.owner = kOwner;
  record.scheduleIndex = record.taskIndex = record.jobId = id;
  return record;
}

ComPtr<IKoJobEnum> EnumOf(std::vector<JobRecord> jobs) {
  ComPtr<IKoJobEnum> enumerator;
  EXPECT_EQ(CreateJobEnum(std::move(jobs), IID_IKoJobEnum, enumerator.PutVoid()), S_OK);
  return enumerator;
}

// The ids that Next hands out, one at a time, to the end.
std::vector<LONG> Rest(IKoJobEnum* enumerator) {
  std::vector<LONG> ids;
  IKoJob* job = nullptr;
  LONG fetched = 0;
  while (enumerator->Next(1, &job, &fetched) == S_OK && fetched == 1) {
    LONG id = 0;
    job->GetJobId(&id);
    ids.push_back(id);
    job->Release();
  }
  return ids;
}

TEST(Job, ItsGettersCopyTheRecordsWordsAndGetResultIsWordEight) {
  JobRecord record;
  record.nextRun = 0x6B3B5888;
  record.scheduleIndex = 5;
  record.taskIndex = 6;
  record.jobId = 7;
  record.result = MakeHr(0x80070005u);
  ComPtr<IKoJob> job;
  ASSERT_EQ(CreateJob(record, IID_IKoJob, job.PutVoid()), S_OK);
  LONG time = 0, task = 0, schedule = 0, id = 0;
  ASSERT_EQ(job->GetNextRunTime(&time), S_OK);
  ASSERT_EQ(job->GetTaskIndex(&task), S_OK);
  ASSERT_EQ(job->GetScheduleIndex(&schedule), S_OK);
  ASSERT_EQ(job->GetJobId(&id), S_OK);
  EXPECT_EQ(time, 0x6B3B5888);
  EXPECT_EQ(task, 6);
  EXPECT_EQ(schedule, 5);
  EXPECT_EQ(id, 7);
  EXPECT_EQ(job->GetResult(), MakeHr(0x80070005u));
  EXPECT_EQ(job->GetJobId(nullptr), E_INVALIDARG);
}

TEST(JobDeparture, GetTaskAndGetScheduleAreNotImplementedAndClearTheirOutput) {
  ComPtr<IKoJob> job;
  ASSERT_EQ(CreateJob(Record(1), IID_IKoJob, job.PutVoid()), S_OK);
  void* task = &job;
  void* schedule = &job;
  EXPECT_EQ(job->GetTask(IID_ISSTask, &task), E_NOTIMPL);
  EXPECT_EQ(job->GetSchedule(IID_ISSSchedule, &schedule), E_NOTIMPL);
  EXPECT_EQ(task, nullptr);
  EXPECT_EQ(schedule, nullptr);
}

TEST(JobEnum, NextHandsOutAtMostCountAndSaysWhenFewerWereLeft) {
  const struct {
    const char* name;
    ULONG skipFirst;
    ULONG count;
    HRESULT result;
    LONG fetched;
    LONG firstId;
  } cases[] = {
      {"two of three", 0, 2, S_OK, 2, 1},
      {"more than there are", 0, 5, S_FALSE, 3, 1},
      {"more than are left", 2, 2, S_FALSE, 1, 3},
      {"at the end", 3, 1, S_FALSE, 0, 0},
      {"none asked", 1, 0, S_OK, 0, 0},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    auto enumerator = EnumOf({Record(1), Record(2), Record(3)});
    ASSERT_EQ(enumerator->Skip(c.skipFirst), S_OK);
    IKoJob* jobs[5] = {};
    LONG fetched = -1;
    EXPECT_EQ(enumerator->Next(c.count, jobs, &fetched), c.result);
    EXPECT_EQ(fetched, c.fetched);
    for (LONG i = 0; i < 5; ++i) {
      if (i >= c.fetched) {
        EXPECT_EQ(jobs[i], nullptr);
        continue;
      }
      LONG id = 0;
      jobs[i]->GetJobId(&id);
      EXPECT_EQ(id, c.firstId + i);
      jobs[i]->Release();
    }
  }
  auto enumerator = EnumOf({Record(1)});
  IKoJob* job = nullptr;
  EXPECT_EQ(enumerator->Next(1, &job, nullptr), S_OK);  // fetched is optional
  job->Release();
  EXPECT_EQ(enumerator->Next(1, nullptr, nullptr), E_INVALIDARG);
}

TEST(JobEnum, SkipPassesOverJobsAndResetAndCloneKeepTheirPlaces) {
  auto enumerator = EnumOf({Record(1), Record(2), Record(3), Record(4)});
  ASSERT_EQ(enumerator->Skip(2), S_OK);
  ComPtr<IKoJobEnum> clone;
  ASSERT_EQ(enumerator->Clone(clone.Put()), S_OK);
  EXPECT_EQ(Rest(enumerator.Get()), (std::vector<LONG>{3, 4}));
  EXPECT_EQ(Rest(clone.Get()), (std::vector<LONG>{3, 4}));  // the clone starts where the original was
  EXPECT_EQ(enumerator->Skip(1), S_FALSE);
  ASSERT_EQ(clone->Reset(), S_OK);
  EXPECT_EQ(clone->Skip(5), S_FALSE);
  ASSERT_EQ(clone->Reset(), S_OK);
  EXPECT_EQ(Rest(clone.Get()), (std::vector<LONG>{1, 2, 3, 4}));
}

using JobEnumStoreTest = StoreTest;

TEST_F(JobEnumStoreTest, AnEnumeratorShowsItsOwnersJobsAsTheyWereWhenItWasMade) {
  CSSJobStore store(StoreDir());
  ASSERT_EQ(store.Initialise(), S_OK);
  ASSERT_EQ(Add(store), 1u);
  ASSERT_EQ(Add(store, kMonday0830, kOtherOwner), 2u);
  ASSERT_EQ(Add(store), 3u);
  std::vector<JobRecord> jobs;
  ASSERT_EQ(store.Snapshot(kOwner, &jobs), S_OK);
  auto enumerator = EnumOf(jobs);
  ASSERT_EQ(Add(store), 4u);
  EXPECT_EQ(Rest(enumerator.Get()), (std::vector<LONG>{1, 3}));
  ASSERT_EQ(store.RemoveJob(kOwner, 1), S_OK);
  ASSERT_EQ(enumerator->Reset(), S_OK);
  EXPECT_EQ(Rest(enumerator.Get()), (std::vector<LONG>{1, 3}));
}

}  // namespace
