// What the scheduler's tests share: a store in a fresh data root, the
// objects a job is made of, and the bytes of files.
#pragma once

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "mobrey/schedules.h"
#include "platform/com/comptr.h"
#include "platform/root/testing/fresh_root.h"
#include "scheduler/jobstore.h"
#include "scheduler/standintask.h"
#include "storage/com/classreg.h"

namespace schedtest {

using Bytes = std::vector<BYTE>;

inline constexpr GUID kOwner = MakeGuid("{11223344-5566-7788-99AA-BBCCDDEEFF00}");
inline constexpr GUID kOtherOwner = MakeGuid("{0F0E0D0C-0B0A-0908-0706-050403020100}");

// 2027-01-04 08:30 and 2027-01-09 18:15, local wall-clock seconds.
constexpr LONGLONG kMonday0830 = 1799051400;
constexpr LONGLONG kSaturday1815 = 1799518500;

inline ComPtr<CSSStandInTask> NewTask(HRESULT runResult = S_OK) {
  auto task = ComPtr<CSSStandInTask>::Adopt(new CSSStandInTask);
  task->SetRunResult(runResult);
  return task;
}

inline ComPtr<ISSSchedule> NewSchedule(const CLSID& kind, std::vector<DWORD> values) {
  ComPtr<ISSScheduleValues> setup;
  EXPECT_EQ(CreateRegisteredInstance(kind, IID_ISSScheduleValues, setup.PutVoid()), S_OK);
  EXPECT_EQ(setup->SetValues(ULONG(values.size()), values.data()), S_OK);
  ComPtr<ISSSchedule> schedule;
  EXPECT_EQ(setup.As(&schedule), S_OK);
  return schedule;
}

inline ComPtr<ISSSchedule> Daily(DWORD hour = 8, DWORD minute = 30) {
  return NewSchedule(CLSID_CSSDailySchedule, {hour, minute});
}

inline Bytes FileBytes(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return Bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

inline void WriteBytes(const std::string& path, const Bytes& bytes) {
  std::filesystem::create_directories(std::filesystem::path(path).parent_path());
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out.write(reinterpret_cast<const char*>(bytes.data()), std::streamsize(bytes.size()));
}

inline std::string GoldenPath(const char* name) { return std::string(SCHEDULER_GOLDEN_DIR) + "/" + name; }

// A test with a data root of its own and a store in its scheduler folder.
class StoreTest : public FreshRootTest {
 protected:
  std::string StoreDir() const { return Root() + "/scheduler"; }
  std::string StoreFile() const { return StoreDir() + "/" + kJobStoreFileName; }

  // Adds a job of the stand-in task and a daily schedule at 08:30.
  static DWORD Add(CSSJobStore& store, LONGLONG nextRun = kMonday0830, const GUID& owner = kOwner) {
    JobRecord record;
    const HRESULT hr = store.StoreJobObjects(owner, nextRun, NewTask().Get(), Daily().Get(), &record);
    EXPECT_EQ(hr, S_OK);
    return SUCCEEDED(hr) ? record.jobId : 0;
  }

  static std::vector<DWORD> Ids(CSSJobStore& store, const GUID& owner = kOwner) {
    std::vector<JobRecord> jobs;
    EXPECT_EQ(store.Snapshot(owner, &jobs), S_OK);
    std::vector<DWORD> ids;
    for (const JobRecord& job : jobs) ids.push_back(job.jobId);
    return ids;
  }
};

}  // namespace schedtest
