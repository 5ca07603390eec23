// Schedules and schedule sets: their own field through both stored forms
// and the copy, and the job-id copies the set hands out.
#include <gtest/gtest.h>

#include <vector>

#include "index/schedules.h"
#include "index/tests/testobjects.h"

namespace {

std::vector<DWORD> JobIdsOf(IIndexSchedulesSet* set) {
  ComPtr<IU32Array> ids;
  EXPECT_EQ(set->GetJobIds(IID_IU32Array, ids.PutVoid()), S_OK);
  return ids ? ValuesOf(ids.Get()) : std::vector<DWORD>{};
}

// A set whose job ids are 30, 10, 20 (kept sorted), made the way a loaded
// set is: from a node whose child 11 holds the list.
ComPtr<IIndexSchedulesSet> SetWithJobIds() {
  auto ids = NewObject<IU32Array>(CLSID_CU32Array);
  for (DWORD id : {30u, 10u, 20u}) ids->Add(id, nullptr);
  auto node = NewNode();
  EXPECT_EQ(SaveObjectAtPath(node.Get(), ids.Get(), {11}), S_OK);
  ComPtr<IHSStorableFactory> factory;
  EXPECT_EQ(GetRegisteredClassObject(CLSID_CIndexSchedulesSet, IID_IHSStorableFactory, factory.PutVoid()), S_OK);
  ComPtr<IIndexSchedulesSet> set;
  EXPECT_EQ(factory->CreateFromNode(node.Get(), IID_IIndexSchedulesSet, set.PutVoid()), S_OK);
  return set;
}

TEST(SchedulesSet, JobIdsAreHandedOutAsCopies) {
  auto fresh = NewObject<IIndexSchedulesSet>(CLSID_CIndexSchedulesSet);
  EXPECT_TRUE(JobIdsOf(fresh.Get()).empty());  // an empty list from the start

  auto set = SetWithJobIds();
  ComPtr<IU32Array> copy;
  ASSERT_EQ(set->GetJobIds(IID_IU32Array, copy.PutVoid()), S_OK);
  EXPECT_EQ(ValuesOf(copy.Get()), (std::vector<DWORD>{10, 20, 30}));
  ASSERT_EQ(copy->Add(40, nullptr), S_OK);
  ASSERT_EQ(copy->Add(40, nullptr), S_OK);  // duplicates are allowed
  EXPECT_EQ(JobIdsOf(set.Get()), (std::vector<DWORD>{10, 20, 30}));
  ComPtr<IUnknown> refused;
  EXPECT_EQ(set->GetJobIds(IID_IRDateTime, refused.PutVoid()), E_NOINTERFACE);  // the copy's own answer
  EXPECT_EQ(set->GetJobIds(IID_IU32Array, nullptr), E_INVALIDARG);
}

TEST(SchedulesSet, JobIdsTravelThroughBothFormsAndTheCopy) {
  auto set = SetWithJobIds();
  auto node = NewNode();
  ASSERT_EQ(NodeSave(set.Get(), node.Get(), true), S_OK);
  ASSERT_TRUE(HasChild(node.Get(), 11));
  ComPtr<IIndexSchedulesSet> fromNode;
  ASSERT_EQ(CreateObjectFromNode(node.Get(), IID_IIndexSchedulesSet, fromNode.PutVoid()), S_OK);
  EXPECT_EQ(JobIdsOf(fromNode.Get()), (std::vector<DWORD>{10, 20, 30}));

  const Saved saved = StreamSave(set.Get(), true);
  ASSERT_TRUE(SUCCEEDED(saved.hr));
  auto buffer = BufferOf(saved.bytes);
  ComPtr<IIndexSchedulesSet> fromStream;
  ASSERT_EQ(buffer->ReadObject(IID_IIndexSchedulesSet, fromStream.PutVoid()), S_OK);
  EXPECT_EQ(JobIdsOf(fromStream.Get()), (std::vector<DWORD>{10, 20, 30}));

  auto copy = NewObject<IIndexSchedulesSet>(CLSID_CIndexSchedulesSet);
  ASSERT_EQ(copy->CopyFrom(FALSE, set.Get()), S_OK);
  EXPECT_EQ(JobIdsOf(copy.Get()), (std::vector<DWORD>{10, 20, 30}));
  // The copy holds a list of its own.
  ComPtr<IU32Array> mine, theirs;
  copy->GetJobIds(IID_IU32Array, mine.PutVoid());
  set->GetJobIds(IID_IU32Array, theirs.PutVoid());
  EXPECT_NE(mine.Get(), theirs.Get());
}

TEST(SchedulesSet, NodeWithoutChild11KeepsTheList) {
  auto set = SetWithJobIds();
  ASSERT_EQ(NodeLoad(set.Get(), NewNode().Get()), S_OK);
  EXPECT_EQ(JobIdsOf(set.Get()), (std::vector<DWORD>{10, 20, 30}));
  // A child 11 that holds no list leaves none, and the load goes on.
  auto node = NewNode();
  DataOf(Child(node.Get(), 11).Get())->SetInterface(NewNode().Get());
  DataOf(Child(node.Get(), 1).Get())->SetInterface(NewNode().Get());
  ASSERT_EQ(NodeLoad(set.Get(), node.Get()), S_OK);
  ComPtr<IUnknown> ids;
  EXPECT_EQ(set->GetJobIds(IID_IUnknown, ids.PutVoid()), kAbsent);
  EXPECT_TRUE(Held(&IIndexObject::GetName, set.Get()));
  // A set without a list saves no child 11, and copies pass that on.
  auto saved = NewNode();
  Child(saved.Get(), 11);
  ASSERT_EQ(NodeSave(set.Get(), saved.Get()), S_OK);
  EXPECT_FALSE(HasChild(saved.Get(), 11));
  auto copy = SetWithJobIds();
  ASSERT_EQ(copy->CopyFrom(FALSE, set.Get()), S_OK);
  EXPECT_EQ(copy->GetJobIds(IID_IUnknown, ids.PutVoid()), kAbsent);
}

TEST(SchedulesSet, LaterOperationsAreNotThereYet) {
  auto database = NewDataBase();
  auto set = NewObjectIn<IIndexSchedulesSet>(database.Get(), CLSID_CIndexSchedulesSet);
  auto schedule = NewObjectIn<IIndexSchedule>(database.Get(), CLSID_CIndexSchedule);
  ComPtr<IUnknown> out;
  EXPECT_EQ(set->AddSchedule(schedule.Get()), E_NOTIMPL);
  EXPECT_EQ(set->RemoveSchedule(schedule.Get()), E_NOTIMPL);
  EXPECT_EQ(set->EnumSchedules(IID_IUnknown, out.PutVoid()), E_NOTIMPL);
  EXPECT_EQ(set->SetJobIds(NewObject<IU32Array>(CLSID_CU32Array).Get()), E_NOTIMPL);
}

TEST(Schedule, ScheduleObjectTravelsAndIsShared) {
  auto definition = NewNode();
  DataOf(Child(definition.Get(), 3).Get())->SetU32(0x1234);
  auto schedule = NewObject<IIndexSchedule>(CLSID_CIndexSchedule);
  ComPtr<IUnknown> held;
  EXPECT_EQ(schedule->GetScheduleObject(IID_IUnknown, held.PutVoid()), kAbsent);
  ASSERT_EQ(schedule->SetScheduleObject(definition.Get()), S_OK);

  auto node = NewNode();
  ASSERT_EQ(NodeSave(schedule.Get(), node.Get()), S_OK);
  auto fromNode = NewObject<IIndexSchedule>(CLSID_CIndexSchedule);
  ASSERT_EQ(NodeLoad(fromNode.Get(), node.Get()), S_OK);
  const Saved saved = StreamSave(schedule.Get());
  ASSERT_TRUE(SUCCEEDED(saved.hr));
  auto fromStream = NewObject<IIndexSchedule>(CLSID_CIndexSchedule);
  ASSERT_TRUE(SUCCEEDED(StreamLoad(fromStream.Get(), saved.bytes)));
  for (IIndexSchedule* loaded : {fromNode.Get(), fromStream.Get()}) {
    ComPtr<IRHSNode> tree;
    ASSERT_EQ(loaded->GetScheduleObject(IID_IRHSNode, tree.PutVoid()), S_OK);
    EXPECT_EQ(tree->IsEqual(definition.Get()), S_OK);
  }

  auto copy = NewObject<IIndexSchedule>(CLSID_CIndexSchedule);
  ASSERT_EQ(copy->CopyFrom(TRUE, schedule.Get()), S_OK);
  ASSERT_EQ(copy->GetScheduleObject(IID_IUnknown, held.PutVoid()), S_OK);
  EXPECT_EQ(held.Get(), Identity(definition.Get()));

  // Without a schedule object: no child 11, nothing back, and a copy from
  // such a schedule answers absent after taking the common part.
  ASSERT_EQ(schedule->SetScheduleObject(nullptr), S_OK);
  schedule->SetName(NewNode().Get());
  ASSERT_EQ(NodeSave(schedule.Get(), node.Get()), S_OK);
  EXPECT_FALSE(HasChild(node.Get(), 11));
  ASSERT_EQ(NodeLoad(fromNode.Get(), node.Get()), S_OK);
  EXPECT_EQ(fromNode->GetScheduleObject(IID_IUnknown, held.PutVoid()), kAbsent);
  EXPECT_EQ(copy->CopyFrom(FALSE, schedule.Get()), kAbsent);
  EXPECT_TRUE(Held(&IIndexObject::GetName, copy.Get()));
  ASSERT_EQ(copy->GetScheduleObject(IID_IUnknown, held.PutVoid()), S_OK);  // its own stays
}

}  // namespace
