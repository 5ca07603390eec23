// The schedule item: its waste-bin state.
#include <gtest/gtest.h>

#include "console/dialogs/items/scheduleitem.h"
#include "console/tests/items/itemsindex.h"

namespace {

ComPtr<IIndexSchedule> NewSchedule(IMCIndex* index, const char* name) {
  ComPtr<IIndexSchedule> schedule;
  // Not fatal, since the function returns a value; the next line needs the schedule all the same.
  EXPECT_EQ(index->CreateSchedule(IID_IIndexSchedule, schedule.PutVoid()), S_OK);
  schedule->SetName(TextObject(name).Get());
  return schedule;
}

// Two schedules, one in the waste bin, each with its item.
struct Schedules {
  Schedules()
      : binned(NewSchedule(fixture.index.Get(), "Nightly")),
        kept(NewSchedule(fixture.index.Get(), "Weekly")),
        binnedFlag(binned->SetFlag1(TRUE)),
        deleted(binned.Get(), fixture.index.Get(), fixture.factory.Get(), nullptr),
        present(kept.Get(), fixture.index.Get(), fixture.factory.Get(), nullptr) {
    EXPECT_EQ(binnedFlag, S_OK);
  }

  ItemsIndex fixture;
  ComPtr<IIndexSchedule> binned, kept;
  // Has to stay declared between the schedules and the items. Members are initialised in the order
  // of their declaration, and the flag must be set before the item "deleted" is built, as an item
  // takes its state from the schedule then.
  HRESULT binnedFlag;
  CScheduleItem deleted, present;
};

TEST(ScheduleItem, StartsDeletedForAScheduleInTheWasteBin) {
  Schedules s;
  EXPECT_EQ(s.deleted.IsDeleted(), 1);
  EXPECT_EQ(s.present.IsDeleted(), 0);
  std::string name;
  EXPECT_EQ(s.deleted.GetName(&name), S_OK);
  EXPECT_EQ(name, "Nightly");
  // A copy reads the schedule again.
  ASSERT_EQ(s.present.Delete(), S_OK);
  // Changes the schedule directly and not through its item, so the copy made next can answer 0
  // only by asking the schedule.
  ASSERT_EQ(s.binned->SetFlag1(FALSE), S_OK);
  EXPECT_EQ(CScheduleItem(s.deleted).IsDeleted(), 0);
  EXPECT_EQ(s.present.IsDeleted(), 1);
}

TEST(ScheduleItem, AFailingSetFlag1LeavesTheFlagAsItWas) {
  Schedules s;
  // Schedules whose records are gone refuse every flag change.
  auto binnedRecord = RecordOf(s.binned.Get());
  auto keptRecord = RecordOf(s.kept.Get());
  // The records are held above so they can be attached again below.
  ASSERT_EQ(s.binned->AttachRecord(nullptr), S_OK);
  ASSERT_EQ(s.kept->AttachRecord(nullptr), S_OK);
  EXPECT_EQ(s.deleted.Undelete(), E_UNEXPECTED);
  EXPECT_EQ(s.deleted.IsDeleted(), 1);
  EXPECT_EQ(s.present.Delete(), E_UNEXPECTED);
  EXPECT_EQ(s.present.IsDeleted(), 0);
  ASSERT_EQ(s.binned->AttachRecord(binnedRecord.Get()), S_OK);
  ASSERT_EQ(s.kept->AttachRecord(keptRecord.Get()), S_OK);
  // The same call that failed now succeeds, so the failure left the item usable and came from the
  // detached record.
  EXPECT_EQ(s.deleted.Undelete(), S_OK);
  EXPECT_EQ(s.deleted.IsDeleted(), 0);
}

}  // namespace
