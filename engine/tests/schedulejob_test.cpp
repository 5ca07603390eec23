// A schedule as the console keeps it in an index schedule (child 1 of its
// node the kind's class id, child 2 the kind's parameters), through the
// index's object-tree file: the same next run time before and after.
#include <gtest/gtest.h>

#include "index/indexenums.h"
#include "index/mcindex.h"
#include "index/tests/testobjects.h"
#include "mobrey/schedules.h"
#include "storage/db/objecttree.h"

namespace {

// Rebuilds a live schedule from the stored form: the class id in child 1 is checked, child 2 is
// turned back into a timing object, and that object works out the next run. EXPECT is used
// throughout because ASSERT cannot return from a function that has a result. Without a definition
// or a timing object the answer is -1.
LONGLONG NextRunOf(IIndexSchedule* schedule, LONGLONG from) {
  ComPtr<IRHSNode> definition, parameters;
  EXPECT_EQ(schedule->GetScheduleObject(IID_IRHSNode, definition.PutVoid()), S_OK);
  if (!definition) return -1;
  CLSID kind{};
  ComPtr<IRHSNode> named;
  EXPECT_EQ(definition->GetChild(1, IID_IRHSNode, named.PutVoid()), S_OK);
  EXPECT_EQ(ReadNodeClassId(named.Get(), &kind), S_OK);
  EXPECT_TRUE(IsEqualGUID(kind, CLSID_CSSWeeklySchedule));
  EXPECT_EQ(definition->GetChild(2, IID_IRHSNode, parameters.PutVoid()), S_OK);
  ComPtr<ISSSchedule> timing;
  EXPECT_EQ(CreateObjectFromNode(parameters.Get(), IID_ISSSchedule, timing.PutVoid()), S_OK);
  LONGLONG next = -1;
  if (timing) {
    EXPECT_EQ(timing->GetNextRunTime(from, from, &next), S_OK);
  }
  return next;
}

TEST(ScheduleInIndexFile, KeepsItsNextRunTime) {
  ComPtr<IMCIndexFactory> factory;
  ASSERT_EQ(GetLocalClassObject(CLSID_CMCIndex, IID_IMCIndexFactory, factory.PutVoid()), S_OK);
  ComPtr<IMCIndex> index;
  ASSERT_EQ(factory->CreateInstance(nullptr, IID_IMCIndex, index.PutVoid()), S_OK);
  ComPtr<IIndexSchedule> schedule;
  ASSERT_EQ(index->CreateSchedule(IID_IIndexSchedule, schedule.PutVoid()), S_OK);

  // Saturdays and Sundays at 08:30.
  ComPtr<IHSStorable> weekly;
  ASSERT_EQ(CreateLocalInstance(CLSID_CSSWeeklySchedule, IID_IHSStorable, weekly.PutVoid()), S_OK);
  ComPtr<ISSScheduleValues> values;
  ASSERT_EQ(weekly->QueryInterface(IID_ISSScheduleValues, values.PutVoid()), S_OK);
  // Hour, minute and day mask: 0x41 has bits 0 and 6 set, one for each of the two weekend days.
  const DWORD weekend[3] = {8, 30, 0x41};
  ASSERT_EQ(values->SetValues(3, weekend), S_OK);
  auto definition = NewNode();
  ASSERT_EQ(WriteNodeClassId(Child(definition.Get(), 1).Get(), &CLSID_CSSWeeklySchedule), S_OK);
  ASSERT_EQ(weekly->SaveWithClassId(Child(definition.Get(), 2).Get()), S_OK);
  ASSERT_EQ(schedule->SetScheduleObject(definition.Get()), S_OK);

  const LONGLONG from = 1678460400;  // Friday 2023-03-10 15:00
  const LONGLONG before = NextRunOf(schedule.Get(), from);
  // That is 63000 seconds, or 17 hours 30 minutes, after the start. The number is pinned because
  // the comparison after loading would also hold if both calls gave the same wrong time.
  EXPECT_EQ(before, 1678523400);  // Saturday 2023-03-11 08:30

  BYTE* block = nullptr;
  ULONG size = 0;
  auto writer = ComPtr<CMemoryByteWriter>::Adopt(new CMemoryByteWriter(&block, &size, 0));
  ASSERT_EQ(WriteHSFile(FALSE, static_cast<IByteWriter*>(writer.Get()), index.Get()), S_OK);
  // The block is copied before it is freed, and the copy is declared ahead of the reader so that
  // it outlives the object given its address.
  const Bytes file(block, block + size);
  CoTaskMemFree(block);

  auto reader = ComPtr<CMemoryByteReader>::Adopt(new CMemoryByteReader(file.data(), ULONG(file.size())));
  ComPtr<IMCIndex> loaded;
  ASSERT_EQ(ReadHSFile(IID_IMCIndex, loaded.PutVoid(), static_cast<IByteReader*>(reader.Get()), FALSE), S_OK);
  ComPtr<IIndexScheduleEnum> schedules;
  ASSERT_EQ(loaded->EnumSchedules(IID_IIndexScheduleEnum, schedules.PutVoid()), S_OK);
  ComPtr<IIndexSchedule> read;
  ASSERT_EQ(schedules->NextTyped(1, read.Put(), nullptr), S_OK);
  EXPECT_EQ(NextRunOf(read.Get(), from), before);
  ComPtr<IIndexSchedule> more;
  // S_FALSE with one item asked for marks the end: exactly one schedule came back from the file.
  EXPECT_EQ(schedules->NextTyped(1, more.Put(), nullptr), S_FALSE);
}

}  // namespace
