// A library index for the scheduler clients' tests, made in a few lines:
// daily schedules, schedules sets (the library's own among them) and CIDs.
#pragma once

#include <gtest/gtest.h>

#include <algorithm>
#include <vector>

#include "console/dialogs/scheduler/schedulerclient.h"
#include "index/tests/testobjects.h"
#include "mobrey/schedules.h"
#include "storage/com/classreg.h"
#include "storage/nodes/nodehelpers.h"

inline constexpr GUID kFirstCidId = MakeGuid("{0A1B2C3D-0000-4000-8000-000000000001}");

// A library index made in a few lines: schedules, sets and CIDs.
struct Library {
  ComPtr<IMCIndex> index = NewMCIndex();

  // A schedule whose definition holds a daily schedule at child 2, or, when
  // broken, the id of a class nobody registered.
  ComPtr<IIndexSchedule> Schedule(bool broken = false) {
    ComPtr<IIndexSchedule> schedule;
    EXPECT_EQ(index->CreateSchedule(IID_IIndexSchedule, schedule.PutVoid()), S_OK);
    auto definition = NewNode();
    EXPECT_EQ(WriteNodeClassId(Child(definition.Get(), 1).Get(), &CLSID_CSSDailySchedule), S_OK);
    if (broken) {
      const CLSID nobody = MakeGuid("{DEADBEEF-0000-4000-8000-000000000000}");
      EXPECT_EQ(WriteNodeClassId(Child(definition.Get(), 2).Get(), &nobody), S_OK);
    } else {
      ComPtr<IHSStorable> daily;
      EXPECT_EQ(CreateLocalInstance(CLSID_CSSDailySchedule, IID_IHSStorable, daily.PutVoid()), S_OK);
      EXPECT_EQ(daily->SaveWithClassId(Child(definition.Get(), 2).Get()), S_OK);
    }
    EXPECT_EQ(schedule->SetScheduleObject(definition.Get()), S_OK);
    return schedule;
  }
  // A set of n schedules (broken ones at the given positions).
  ComPtr<IIndexSchedulesSet> Set(int n, std::vector<int> broken = {}) {
    ComPtr<IIndexSchedulesSet> set;
    EXPECT_EQ(index->CreateSchedulesSet(IID_IIndexSchedulesSet, set.PutVoid()), S_OK);
    for (int i = 0; i < n; ++i)
      EXPECT_EQ(set->AddSchedule(Schedule(std::find(broken.begin(), broken.end(), i) != broken.end()).Get()), S_OK);
    return set;
  }
  ComPtr<IIndexSchedulesSet> LibrarySet(int n, std::vector<int> broken = {}) {
    auto set = Set(n, std::move(broken));
    EXPECT_EQ(set->SetMCIDID(&kLibrarySchedulesSetId), S_OK);
    return set;
  }
  // A CID with its id; a set of `schedules` when not negative.
  ComPtr<IDistribution> Cid(int n, int schedules, bool automatic = false, bool binned = false,
                            std::vector<int> broken = {}) {
    ComPtr<IDistribution> cid;
    EXPECT_EQ(index->CreateDistribution(IID_IDistribution, cid.PutVoid()), S_OK);
    GUID id = kFirstCidId;
    id.Data1 = DWORD(n);
    EXPECT_EQ(cid->SetMCIDID(&id), S_OK);
    if (schedules >= 0) {
      EXPECT_EQ(cid->SetSchedulesSet(Set(schedules, std::move(broken)).Get()), S_OK);
    }
    EXPECT_EQ(cid->SetFlag01(automatic ? 1 : 0), S_OK);  // a new CID is automatic
    if (binned) {
      EXPECT_EQ(cid->SetFlag1(TRUE), S_OK);
    }
    return cid;
  }
};

// The job ids the index's own schedules set lists, as signed ids.
inline std::vector<LONG> LibrarySetJobIds(IMCIndex* index) {
  std::vector<LONG> listed;
  ComPtr<IIndexSchedulesSet> own;
  EXPECT_EQ(index->FindObject(&kLibrarySchedulesSetId, IID_IIndexSchedulesSet, own.PutVoid()), S_OK);
  if (!own) return listed;
  ComPtr<IU32Array> ids;
  EXPECT_EQ(own->GetJobIds(IID_IU32Array, ids.PutVoid()), S_OK);
  if (!ids) return listed;
  for (DWORD id : ValuesOf(ids.Get())) listed.push_back(LONG(id));
  return listed;
}
