// Schedules and schedule sets: their own field through both stored forms
// and the copy, and the job-id copies the set hands out.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "index/indexenums.h"
#include "index/schedules.h"
#include "index/tests/testobjects.h"

namespace {

// Fetches a fresh copy of the list and returns its values. If GetJobIds fails, the EXPECT records
// it and the null check keeps ValuesOf from being called on a null pointer, so an empty result
// means an empty list only when no failure was recorded.
std::vector<DWORD> JobIdsOf(IIndexSchedulesSet* set) {
  ComPtr<IU32Array> ids;
  EXPECT_EQ(set->GetJobIds(IID_IU32Array, ids.PutVoid()), S_OK);
  return ids ? ValuesOf(ids.Get()) : std::vector<DWORD>{};
}

// A set whose job ids are 30, 10, 20 (kept sorted), made the way a loaded
// set is: from a node whose child 11 holds the list.
ComPtr<IIndexSchedulesSet> SetWithJobIds() {
  auto ids = NewObject<IU32Array>(CLSID_CU32Array);
  // Added out of order, so that reading back 10, 20, 30 shows the list is sorted and not merely
  // kept in insertion order.
  for (DWORD id : {30u, 10u, 20u}) ids->Add(id, nullptr);
  auto node = NewNode();
  EXPECT_EQ(SaveObjectAtPath(node.Get(), ids.Get(), {11}), S_OK);
  ComPtr<IHSStorableFactory> factory;
  // The node gets no class id of its own here, so the class is named by asking for its factory.
  // CreateObjectFromNode, used further down, is given nodes saved with a class id.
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
  // Edits to the handed-out copy must succeed and stay in it: after 40 is added twice, a new fetch
  // from the set still gives 10, 20, 30.
  ASSERT_EQ(copy->Add(40, nullptr), S_OK);
  ASSERT_EQ(copy->Add(40, nullptr), S_OK);  // duplicates are allowed
  EXPECT_EQ(JobIdsOf(set.Get()), (std::vector<DWORD>{10, 20, 30}));
  ComPtr<IUnknown> refused;
  EXPECT_EQ(set->GetJobIds(IID_IRDateTime, refused.PutVoid()), E_NOINTERFACE);  // the copy's own answer
  // A null out pointer is refused with E_INVALIDARG, a different answer from the one for an
  // unsupported interface.
  EXPECT_EQ(set->GetJobIds(IID_IU32Array, nullptr), E_INVALIDARG);
}

TEST(SchedulesSet, JobIdsTravelThroughBothFormsAndTheCopy) {
  auto set = SetWithJobIds();
  auto node = NewNode();
  // Saved with the class id, because CreateObjectFromNode below is told only which interface is
  // wanted and must find the class in the node.
  ASSERT_EQ(NodeSave(set.Get(), node.Get(), true), S_OK);
  ASSERT_TRUE(HasChild(node.Get(), 11));
  ComPtr<IIndexSchedulesSet> fromNode;
  ASSERT_EQ(CreateObjectFromNode(node.Get(), IID_IIndexSchedulesSet, fromNode.PutVoid()), S_OK);
  EXPECT_EQ(JobIdsOf(fromNode.Get()), (std::vector<DWORD>{10, 20, 30}));

  const Saved saved = StreamSave(set.Get(), true);
  ASSERT_TRUE(SUCCEEDED(saved.hr));
  auto buffer = BufferOf(saved.bytes);
  ComPtr<IIndexSchedulesSet> fromStream;
  // Likewise, the reader learns the class from the stream, so the bytes must come from
  // SaveWithClassId and not from a plain Save.
  ASSERT_EQ(buffer->ReadObject(IID_IIndexSchedulesSet, fromStream.PutVoid()), S_OK);
  EXPECT_EQ(JobIdsOf(fromStream.Get()), (std::vector<DWORD>{10, 20, 30}));

  // The target starts with the empty list of a fresh set, so the three ids can only have arrived
  // through CopyFrom.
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
  // Loading from an empty node does not reset the field: the ids held before the load survive it.
  // Compare the schedule class, where a missing child 11 clears the object.
  ASSERT_EQ(NodeLoad(set.Get(), NewNode().Get()), S_OK);
  EXPECT_EQ(JobIdsOf(set.Get()), (std::vector<DWORD>{10, 20, 30}));
  // A child 11 that holds no list leaves none, and the load goes on.
  auto node = NewNode();
  // Child 11 exists here but holds a node, which is no IU32Array. Unlike a missing child, this
  // drops the list while the load still answers S_OK.
  DataOf(Child(node.Get(), 11).Get())->SetInterface(NewNode().Get());
  // Child 1 is what GetName returns after a load. Filling it lets the check below prove that the
  // common part was still read in spite of the unusable child 11.
  DataOf(Child(node.Get(), 1).Get())->SetInterface(NewNode().Get());
  ASSERT_EQ(NodeLoad(set.Get(), node.Get()), S_OK);
  ComPtr<IUnknown> ids;
  EXPECT_EQ(set->GetJobIds(IID_IUnknown, ids.PutVoid()), kAbsent);
  EXPECT_TRUE(Held(&IIndexObject::GetName, set.Get()));
  // A set without a list saves no child 11, and copies pass that on.
  auto saved = NewNode();
  // Created before the save, so its absence afterwards shows that Save removes an old child 11 and
  // does not merely skip writing one.
  Child(saved.Get(), 11);
  ASSERT_EQ(NodeSave(set.Get(), saved.Get()), S_OK);
  EXPECT_FALSE(HasChild(saved.Get(), 11));
  // The target has ids of its own, so getting kAbsent afterwards shows that CopyFrom clears the
  // list when the source has none.
  auto copy = SetWithJobIds();
  ASSERT_EQ(copy->CopyFrom(FALSE, set.Get()), S_OK);
  EXPECT_EQ(copy->GetJobIds(IID_IUnknown, ids.PutVoid()), kAbsent);
}

TEST(SchedulesSet, SchedulesAreLinkList1OfTheRecord) {
  auto database = NewDataBase();
  auto set = NewObjectIn<IIndexSchedulesSet>(database.Get(), CLSID_CIndexSchedulesSet);
  ComPtr<IIndexScheduleEnum> schedules;
  ASSERT_EQ(set->EnumSchedules(IID_IIndexScheduleEnum, schedules.PutVoid()), S_OK);  // no list yet
  // A nonzero start value, so that reading 0 proves GetCount wrote its result.
  ULONG count = 9;
  EXPECT_EQ(schedules->GetCount(&count), S_OK);
  EXPECT_EQ(count, 0u);
  ComPtr<IIndexSchedule> item;
  // Asking for one item from an empty enumeration answers S_FALSE, which is a success code, so
  // callers must compare with S_OK and not just test for failure.
  EXPECT_EQ(schedules->NextTyped(1, item.Put(), nullptr), S_FALSE);

  auto first = NewObjectIn<IIndexSchedule>(database.Get(), CLSID_CIndexSchedule);
  auto second = NewObjectIn<IIndexSchedule>(database.Get(), CLSID_CIndexSchedule);
  // Added in the reverse of the order in which the records were created. The enumeration must
  // follow the record ids, so first still comes before second.
  ASSERT_EQ(set->AddSchedule(second.Get()), S_OK);
  ASSERT_EQ(set->AddSchedule(first.Get()), S_OK);
  // Collects the record ids of the set's schedules in enumeration order. It asks for a new
  // enumerator on each call, so it sees the additions and removals made since the last one.
  auto idsOf = [&] {
    ComPtr<IIndexScheduleEnum> e;
    EXPECT_EQ(set->EnumSchedules(IID_IIndexScheduleEnum, e.PutVoid()), S_OK);
    std::vector<DWORD> ids;
    if (e) ForEachItem(e.Get(), [&](IIndexSchedule* s) {
        ids.push_back(IdOf(s));
        return S_OK;
      });
    return ids;
  };
  EXPECT_EQ(idsOf(), (std::vector<DWORD>{IdOf(first.Get()), IdOf(second.Get())}));  // ascending record ids
  ASSERT_EQ(set->RemoveSchedule(first.Get()), S_OK);
  EXPECT_EQ(idsOf(), (std::vector<DWORD>{IdOf(second.Get())}));
}

TEST(SchedulesSet, WithoutARecordTheListOperationsAreUnexpected) {
  auto set = NewObject<IIndexSchedulesSet>(CLSID_CIndexSchedulesSet);
  auto database = NewDataBase();
  // The schedule does have a record, so the E_UNEXPECTED answers below come from the set, which
  // was made outside any database.
  auto schedule = NewObjectIn<IIndexSchedule>(database.Get(), CLSID_CIndexSchedule);
  ComPtr<IUnknown> out;
  EXPECT_EQ(set->AddSchedule(schedule.Get()), E_UNEXPECTED);
  EXPECT_EQ(set->RemoveSchedule(schedule.Get()), E_UNEXPECTED);
  EXPECT_EQ(set->EnumSchedules(IID_IIndexScheduleEnum, out.PutVoid()), E_UNEXPECTED);
  EXPECT_EQ(out.Get(), nullptr);
}

TEST(SchedulesSet, SetJobIdsKeepsACopy) {
  auto set = NewObject<IIndexSchedulesSet>(CLSID_CIndexSchedulesSet);
  auto ids = NewObject<IU32Array>(CLSID_CU32Array);
  ids->Add(7, nullptr);
  ASSERT_EQ(set->SetJobIds(ids.Get()), S_OK);
  ids->Add(8, nullptr);  // the set's copy does not follow
  EXPECT_EQ(JobIdsOf(set.Get()), (std::vector<DWORD>{7}));
  // A null argument is refused and the list stays.
  EXPECT_EQ(set->SetJobIds(nullptr), E_INVALIDARG);
  // Checked before the next call, because the two refusals differ: null leaves {7} in place,
  // whereas an object of the wrong type returns an error and also discards the list.
  EXPECT_EQ(JobIdsOf(set.Get()), (std::vector<DWORD>{7}));
  // Something that is no u32 list leaves none.
  EXPECT_EQ(set->SetJobIds(NewNode().Get()), E_NOINTERFACE);
  ComPtr<IUnknown> none;
  EXPECT_EQ(set->GetJobIds(IID_IUnknown, none.PutVoid()), kAbsent);
}

// The own field of both classes through both forms: what the save leaves
// at child 11, and what a new object made from the saved form holds.
struct OwnFieldCase {
  const char* name;
  // The address of the class id constant; the test dereferences it to create the object.
  const CLSID* clsid;
  // Brings a newly created object into the state under test. The rows use lambdas without
  // captures, which convert to this plain function pointer.
  void (*prepare)(IUnknown* object);
  // Whether the field is non-null when saved. The node must then have child 11, and the stream
  // must not have the null marker in the field's place.
  bool child11;
  // Expected OwnFieldOf text of the object made from the node, such as "ids:5,9,".
  const char* afterNode;
  // Kept apart from afterNode because the two forms can differ: a set without a list comes back as
  // "ids:" from a node but as "absent" from a stream.
  const char* afterStream;
};

// Turns the own field of either class into text so that one table can cover both. An object that
// answers for IIndexSchedulesSet is read as a set, and anything else must be a schedule. Ids 5 and
// 9 give "ids:5,9,", and a schedule tree whose child 3 holds 44 gives "node:44".
std::string OwnFieldOf(IUnknown* object) {
  ComPtr<IIndexSchedulesSet> set;
  if (SUCCEEDED(object->QueryInterface(IID_IIndexSchedulesSet, set.PutVoid()))) {
    ComPtr<IU32Array> ids;
    // No list and an empty list are different states: the first gives "absent", the second "ids:"
    // with nothing after it.
    if (set->GetJobIds(IID_IU32Array, ids.PutVoid()) == kAbsent) return "absent";
    std::string text = "ids:";
    for (DWORD id : ValuesOf(ids.Get())) text += std::to_string(id) + ",";
    return text;
  }
  ComPtr<IIndexSchedule> schedule;
  EXPECT_EQ(object->QueryInterface(IID_IIndexSchedule, schedule.PutVoid()), S_OK);
  ComPtr<IRHSNode> tree;
  const HRESULT hr = schedule->GetScheduleObject(IID_IRHSNode, tree.PutVoid());
  if (hr == kAbsent) return "absent";
  DWORD value = 0;
  // Path {3} must match the child that the "schedule object" row fills in.
  EXPECT_EQ(ReadNodeField(tree.Get(), HSGetU32(&value), {3}), S_OK);
  return "node:" + std::to_string(value);
}

// Returns void because the ASSERT macros need that. A failed ASSERT leaves only this helper, so
// the calling test carries on with the object as it is.
void SetIds(IUnknown* object, std::initializer_list<DWORD> values) {
  ComPtr<IIndexSchedulesSet> set;
  ASSERT_EQ(object->QueryInterface(IID_IIndexSchedulesSet, set.PutVoid()), S_OK);
  auto ids = NewObject<IU32Array>(CLSID_CU32Array);
  for (DWORD v : values) ids->Add(v, nullptr);
  ASSERT_EQ(set->SetJobIds(ids.Get()), S_OK);
}

const OwnFieldCase kOwnFields[] = {
    {"empty job ids", &CLSID_CIndexSchedulesSet, [](IUnknown* o) { SetIds(o, {}); }, true, "ids:", "ids:"},
    {"job ids 9 and 5", &CLSID_CIndexSchedulesSet, [](IUnknown* o) { SetIds(o, {9, 5}); }, true, "ids:5,9,",
     "ids:5,9,"},
    // Without a list: a node gives the fresh list of construction, a stream
    // its null marker.
    {"no job ids", &CLSID_CIndexSchedulesSet,
     [](IUnknown* o) {
       ComPtr<IIndexSchedulesSet> set;
       o->QueryInterface(IID_IIndexSchedulesSet, set.PutVoid());
       // The way to a set without a list: null would be refused and change nothing, but an object
       // that is no u32 list makes the set drop the one it has. The error it returns is expected
       // and ignored.
       set->SetJobIds(NewNode().Get());
     },
     false, "ids:", "absent"},
    {"schedule object", &CLSID_CIndexSchedule,
     [](IUnknown* o) {
       ComPtr<IIndexSchedule> schedule;
       o->QueryInterface(IID_IIndexSchedule, schedule.PutVoid());
       auto definition = NewNode();
       // Child 3 is the one OwnFieldOf reads, so this value appears as "node:44" in the expected
       // texts.
       DataOf(Child(definition.Get(), 3).Get())->SetU32(44);
       schedule->SetScheduleObject(definition.Get());
     },
     true, "node:44", "node:44"},
    {"no schedule object", &CLSID_CIndexSchedule, [](IUnknown*) {}, false, "absent", "absent"},
};

TEST(Schedules, OwnFieldThroughBothFormsOfBothClasses) {
  for (const OwnFieldCase& c : kOwnFields) {
    // Adds the row's name to failure messages. A failed ASSERT ends the whole test, so later rows
    // are then not run.
    SCOPED_TRACE(c.name);
    auto object = NewObject<IUnknown>(*c.clsid);
    c.prepare(object.Get());

    auto node = NewNode();
    Child(node.Get(), 11);  // a stale child goes when the field is null
    ASSERT_EQ(NodeSave(object.Get(), node.Get(), true), S_OK);
    EXPECT_EQ(HasChild(node.Get(), 11), c.child11);
    ComPtr<IUnknown> fromNode;
    ASSERT_EQ(CreateObjectFromNode(node.Get(), IID_IUnknown, fromNode.PutVoid()), S_OK);
    EXPECT_EQ(OwnFieldOf(fromNode.Get()), c.afterNode);

    const Saved saved = StreamSave(object.Get(), true);
    ASSERT_TRUE(SUCCEEDED(saved.hr));
    const Bytes nullMarker = ObjectForm(nullptr);
    // The slice below needs 32 bytes; going past the end of the vector would be undefined
    // behaviour.
    ASSERT_GE(saved.bytes.size(), 32u);
    // The own field comes right after the 16 bytes of the class id, so bytes 16 to 31 equal the
    // null marker exactly when the field is null. The "no job ids" row must match the marker;
    // "empty job ids" must not, as an empty list is still an object.
    EXPECT_EQ(Bytes(saved.bytes.begin() + 16, saved.bytes.begin() + 32) == nullMarker, !c.child11);
    auto buffer = BufferOf(saved.bytes);
    ComPtr<IUnknown> fromStream;
    ASSERT_EQ(buffer->ReadObject(IID_IUnknown, fromStream.PutVoid()), S_OK);
    EXPECT_EQ(OwnFieldOf(fromStream.Get()), c.afterStream);
  }
}

// The keys of node's children, ascending.
std::vector<LONG> ChildKeys(IRHSNode* node) {
  ComPtr<IHSNodeEnum> children;
  EXPECT_EQ(node->EnumChildren(IID_IHSNodeEnum, children.PutVoid()), S_OK);
  std::vector<LONG> keys;
  for (;;) {
    // Declared inside the loop so that each pass starts with an empty pointer and releases the
    // previous child.
    ComPtr<IRHSNode> child;
    if (children->Next(1, child.Put(), nullptr) != S_OK) break;
    LONG key = 0;
    child->GetKey(&key);
    keys.push_back(key);
  }
  // Sorted so that the comparison does not depend on the order in which the node enumerates its
  // children.
  std::sort(keys.begin(), keys.end());
  return keys;
}

TEST(Schedules, SaveWithClassIdLeavesOnlyTheClassIdOwnAndCommonChildren) {
  for (const CLSID* clsid : {&CLSID_CIndexSchedulesSet, &CLSID_CIndexSchedule}) {
    auto object = NewObject<IIndexObject>(*clsid);
    // Only the schedule needs its own field filled: a new set already has an empty list, so both
    // classes write child 11.
    ComPtr<IIndexSchedule> schedule;
    if (SUCCEEDED(object->QueryInterface(IID_IIndexSchedule, schedule.PutVoid())))
      schedule->SetScheduleObject(NewNode().Get());
    object->SetName(NewNode().Get());
    object->SetDescription(NewNode().Get());
    object->SetUTCDateTime(NewDateTime(2024, 2, 29, 1, 2, 3).Get());
    object->SetExtraObject(NewNode().Get());
    auto node = NewNode();
    // Unrelated keys placed around the ones a save uses, for example 0 and 5 on either side of 1
    // to 4. None of them may survive the save.
    for (LONG key : {-6, -1, 0, 5, 10, 12, 20}) DataOf(Child(node.Get(), key).Get())->SetU32(1);
    ASSERT_EQ(NodeSave(object.Get(), node.Get(), true), S_OK);
    // The four negative keys are the class id, 1 to 4 the common values set above, and 11 the own
    // field.
    EXPECT_EQ(ChildKeys(node.Get()), (std::vector<LONG>{-5, -4, -3, -2, 1, 2, 3, 4, 11}));
    CLSID stored{};
    ASSERT_EQ(ReadNodeClassId(node.Get(), &stored), S_OK);
    EXPECT_TRUE(IsEqualGUID(stored, *clsid));
  }
}

TEST(Schedules, FactoriesOfBothClasses) {
  for (const CLSID* clsid : {&CLSID_CIndexSchedulesSet, &CLSID_CIndexSchedule}) {
    ComPtr<IIndexObjectFactory> factory;
    ASSERT_EQ(GetRegisteredClassObject(*clsid, IID_IIndexObjectFactory, factory.PutVoid()), S_OK);
    EXPECT_EQ(factory->LockServer(TRUE), E_NOTIMPL);
    // An outer object is not looked at: the object is its own identity.
    auto outer = NewNode();
    ComPtr<IIndexObject> made;
    ASSERT_EQ(factory->CreateInstance(outer.Get(), IID_IIndexObject, made.PutVoid()), S_OK);
    // COM identity is compared through IUnknown, since pointers to other interfaces of one object
    // may differ.
    EXPECT_NE(Identity(made.Get()), Identity(outer.Get()));
    DWORD kind = 0;
    ASSERT_EQ(made->GetKind(&kind), S_OK);
    // Both classes share this loop, so the expected kind is chosen by class: 7 for a schedule, 8
    // for a set.
    EXPECT_EQ(kind, IsEqualGUID(*clsid, CLSID_CIndexSchedule) ? 7u : 8u);
    ComPtr<IUnknown> none;
    // A refused interface must also leave the out pointer null, which the next check confirms.
    EXPECT_EQ(factory->QueryInterface(IID_IRHSNode, none.PutVoid()), E_NOINTERFACE);
    EXPECT_EQ(none.Get(), nullptr);
    // A record of a database gets the object as its own.
    auto database = NewDataBase();
    ComPtr<IHSDataBaseRecord> record;
    ASSERT_EQ(database->CreateRecord(IID_IHSDataBaseRecord, record.PutVoid()), S_OK);
    ComPtr<IIndexObject> bound;
    // Creates the object and binds it to the record in one step; asking the record for its object
    // must then give this same pointer.
    ASSERT_EQ(factory->CreateForRecord(record.Get(), IID_IIndexObject, bound.PutVoid()), S_OK);
    ComPtr<IIndexObject> owned;
    ASSERT_EQ(record->GetObject(IID_IIndexObject, owned.PutVoid()), S_OK);
    EXPECT_EQ(owned.Get(), bound.Get());
  }
}

TEST(Schedule, DepartureAChild11ThatCannotBeMadeFailsTheLoad) {
  const CLSID unknown = MakeGuid("{0BADC1A5-0000-4000-8000-000000000011}");
  auto node = NewNode();
  ASSERT_EQ(WriteNodeClassId(Child(node.Get(), 11).Get(), &unknown), S_OK);
  ComPtr<IUnknown> none;
  // The actual failure code is captured here and not written as a constant, so the load below can
  // be checked for passing on that same code.
  const HRESULT creation = CreateObjectAtPath(node.Get(), IID_IUnknown, none.PutVoid(), {11});
  ASSERT_TRUE(FAILED(creation));
  auto schedule = NewObject<IIndexSchedule>(CLSID_CIndexSchedule);
  // Gives the schedule an object first, so that kAbsent after the failed load shows the old one
  // was dropped and not left in place.
  ASSERT_EQ(schedule->SetScheduleObject(NewNode().Get()), S_OK);
  EXPECT_EQ(NodeLoad(schedule.Get(), node.Get()), creation);
  ComPtr<IUnknown> held;
  EXPECT_EQ(schedule->GetScheduleObject(IID_IUnknown, held.PutVoid()), kAbsent);
  // The set keeps its rule: the load goes on without a list.
  auto set = NewObject<IIndexSchedulesSet>(CLSID_CIndexSchedulesSet);
  EXPECT_EQ(NodeLoad(set.Get(), node.Get()), S_OK);
  EXPECT_EQ(set->GetJobIds(IID_IUnknown, held.PutVoid()), kAbsent);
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
    // Compares the content of the trees: what was loaded is equal to the definition.
    EXPECT_EQ(tree->IsEqual(definition.Get()), S_OK);
  }

  auto copy = NewObject<IIndexSchedule>(CLSID_CIndexSchedule);
  ASSERT_EQ(copy->CopyFrom(TRUE, schedule.Get()), S_OK);
  ASSERT_EQ(copy->GetScheduleObject(IID_IUnknown, held.PutVoid()), S_OK);
  // CopyFrom shares the schedule object instead of duplicating it: both schedules hold the same
  // definition, so a later change to it shows through either. A set, by contrast, copies its job
  // ids.
  EXPECT_EQ(held.Get(), Identity(definition.Get()));

  // Without a schedule object: no child 11, nothing back, and a copy from
  // such a schedule answers absent after taking the common part.
  ASSERT_EQ(schedule->SetScheduleObject(nullptr), S_OK);
  schedule->SetName(NewNode().Get());
  // The same node as before, still with child 11 from the first save, so the check below proves
  // its removal.
  ASSERT_EQ(NodeSave(schedule.Get(), node.Get()), S_OK);
  EXPECT_FALSE(HasChild(node.Get(), 11));
  // fromNode still holds the tree of its first load. Loading a node without child 11 must clear
  // it, where a set would keep its list.
  ASSERT_EQ(NodeLoad(fromNode.Get(), node.Get()), S_OK);
  EXPECT_EQ(fromNode->GetScheduleObject(IID_IUnknown, held.PutVoid()), kAbsent);
  // The answer is a failure code although part of the work is done: the name has been copied by
  // then, so callers cannot take this failure to mean nothing changed.
  EXPECT_EQ(copy->CopyFrom(FALSE, schedule.Get()), kAbsent);
  EXPECT_TRUE(Held(&IIndexObject::GetName, copy.Get()));
  ASSERT_EQ(copy->GetScheduleObject(IID_IUnknown, held.PutVoid()), S_OK);  // its own stays
}

}  // namespace

namespace {

TEST(SchedulesGolden, SetWithJobIds5And9) {
  const Bytes golden = LoadHex("schedset_jobids_5_9.hex");
  auto set = NewObject<IIndexSchedulesSet>(CLSID_CIndexSchedulesSet);
  // Given as 9, 5 while the file holds the sorted order, so matching bytes also depend on the
  // sorting.
  SetIds(set.Get(), {9, 5});
  const Saved saved = StreamSave(set.Get());
  // kNullObject has its top bit clear, so it counts as success and would pass a SUCCEEDED check.
  // The job ids are set here, but the common values such as the name are not.
  EXPECT_EQ(saved.hr, kNullObject);
  EXPECT_EQ(Hex(saved.bytes), Hex(golden));

  auto read = NewObject<IIndexSchedulesSet>(CLSID_CIndexSchedulesSet);
  ASSERT_EQ(StreamLoad(read.Get(), golden), kNullObject);
  EXPECT_EQ(JobIdsOf(read.Get()), (std::vector<DWORD>{5, 9}));
  // Saving what was just loaded must reproduce the file byte for byte, so reading and writing
  // agree on the format.
  EXPECT_EQ(Hex(StreamSave(read.Get()).bytes), Hex(golden));
}

TEST(SchedulesGolden, ScheduleWithoutObject) {
  const Bytes golden = LoadHex("schedule_noobject.hex");
  auto schedule = NewObject<IIndexSchedule>(CLSID_CIndexSchedule);
  const Saved saved = StreamSave(schedule.Get());
  EXPECT_EQ(saved.hr, kNullObject);
  EXPECT_EQ(Hex(saved.bytes), Hex(golden));

  auto read = NewObject<IIndexSchedule>(CLSID_CIndexSchedule);
  // Holds an object before the load, so that kAbsent afterwards shows the null in the stream
  // replaced it.
  read->SetScheduleObject(NewNode().Get());
  ASSERT_EQ(StreamLoad(read.Get(), golden), kNullObject);
  ComPtr<IUnknown> held;
  EXPECT_EQ(read->GetScheduleObject(IID_IUnknown, held.PutVoid()), kAbsent);
  EXPECT_EQ(Hex(StreamSave(read.Get()).bytes), Hex(golden));
}

}  // namespace
