// Database objects: their binding to records, the list helpers and the two
// generic enumerators.
#include "storage/tests/db_fixtures.h"

namespace {

// Checks how objects behave with a record, without one and after their database is gone. An object
// answers for its id, flags and MCIDID through its record, and gives E_UNEXPECTED when it cannot.
// A list is a record too: the owner's record links to it under a fixed key, and it links to the
// members under generated keys. The enumerators walk such links. Ids count up from 1 in a new
// database, so some expected ids depend on the order in which things are created.
constexpr GUID kMine = MakeGuid("{3A4B5C6D-0000-4000-8000-000000000001}");

// Adopt takes over the reference that new returns, so the object is freed with the pointer. It is
// made outside any database and therefore has no record.
ComPtr<CTestDbObject> Unattached() { return ComPtr<CTestDbObject>::Adopt(new CTestDbObject); }

TEST(DataBaseObject, WithoutRecord) {
  auto object = Unattached();
  DWORD id = 0;
  const GUID* mcidid = nullptr;
  EXPECT_EQ(object->GetId(&id), E_UNEXPECTED);
  EXPECT_EQ(object->GetMCIDID(&mcidid), E_UNEXPECTED);
  EXPECT_EQ(object->TestFlag0(), E_UNEXPECTED);
  EXPECT_EQ(object->SetRolloutNumber(1), E_UNEXPECTED);
  ComPtr<IUnknown> record;
  EXPECT_EQ(object->QueryRecord(IID_IUnknown, record.PutVoid()), E_UNEXPECTED);
  // Attaching null is accepted and leaves the object without a record, as the next call shows.
  EXPECT_EQ(object->AttachRecord(nullptr), S_OK);
  ComPtr<IIndexObjectEnum> enumerated;
  // Without a record this is an error. An object that has a record but no list under the key gets
  // an empty enumerator instead, as the Lists test shows.
  EXPECT_EQ(object->EnumLinkObjects(1, IID_IIndexObjectEnum, enumerated.PutVoid(), TRUE), E_UNEXPECTED);
  // Something that is not a record is refused and leaves none.
  EXPECT_EQ(object->AttachRecord(static_cast<IHSDataBaseObject*>(Unattached().Get())), E_NOINTERFACE);
  EXPECT_EQ(object->GetId(&id), E_UNEXPECTED);
}

TEST(DataBaseObject, CopyBaseFrom) {
  auto database = NewDataBase();
  auto source = NewTestObject(database.Get(), 1);
  auto target = NewTestObject(database.Get(), 2);
  // Only the target gets an MCIDID, so a copy that also took over the source's unset value would
  // be noticed.
  ASSERT_EQ(target->SetMCIDID(&kMine), S_OK);
  ASSERT_EQ(source->SetRolloutNumber(6), S_OK);
  ASSERT_EQ(source->SetFlag1(TRUE), S_OK);
  // Set on the source so that the S_FALSE expected from the target means "not copied" and not "was
  // never set".
  ASSERT_EQ(source->SetFlag0(TRUE), S_OK);
  ASSERT_EQ(target->CopyBaseFrom(source.Get()), S_OK);
  const GUID* mcidid = nullptr;
  ASSERT_EQ(target->GetMCIDID(&mcidid), S_OK);  // an unset MCIDID is not copied
  EXPECT_EQ(GuidToString(*mcidid), GuidToString(kMine));
  DWORD rollout = 0;
  target->GetRolloutNumber(&rollout);
  EXPECT_EQ(rollout, 6u);
  EXPECT_EQ(target->TestFlag1(), S_OK);
  EXPECT_EQ(target->TestFlag0(), S_FALSE);  // flag 0 never comes over
  EXPECT_EQ(target->CopyBaseFrom(nullptr), E_INVALIDARG);
}

TEST(DataBaseObject, Lists) {
  auto database = NewDataBase();
  auto owner = NewTestObject(database.Get(), 1);
  // A borrowed pointer to the concrete class, through which the list helpers are called. It is
  // valid only while owner holds the object.
  auto* helpers = TestObjectOf(owner.Get());
  auto first = NewTestObject(database.Get(), 10), second = NewTestObject(database.Get(), 20);

  // No list yet: an empty enumerator of either kind.
  ComPtr<IIndexObjectEnum> none;
  ASSERT_EQ(helpers->EnumLinkObjects(7, IID_IIndexObjectEnum, none.PutVoid(), TRUE), S_OK);
  IUnknown* item = nullptr;
  // Starts at 9 so that the 0 expected below must have been written by Next.
  ULONG fetched = 9;
  EXPECT_EQ(none->Next(1, &item, &fetched), S_FALSE);
  EXPECT_EQ(fetched, 0u);
  ComPtr<IUnknown> held;
  EXPECT_EQ(none->GetDataBase(IID_IUnknown, held.PutVoid()), kAbsent);
  ASSERT_EQ(helpers->GetLinkedObject(7, CLSID_CTestObjectEnum, IID_IIndexObjectEnum, none.PutVoid(), TRUE), S_OK);
  EXPECT_EQ(none->Next(1, &item, &fetched), S_FALSE);
  EXPECT_EQ(helpers->RemoveFromList(7, first.Get()), kAbsent);

  // A key of 0 asks for a generated one, which is written back. The first two links of the list
  // record get 257 and 258.
  DWORD key1 = 0, key2 = 0;
  // The first add also makes the list record, since RemoveFromList found none just before. Its id
  // is 4, after owner (1), first (2) and second (3).
  ASSERT_EQ(helpers->AddToList(7, &key1, 5, first.Get()), S_OK);
  ASSERT_EQ(helpers->AddToList(7, &key2, 6, second.Get()), S_OK);
  EXPECT_EQ(key1, 257u);
  EXPECT_EQ(key2, 258u);
  ComPtr<IHSDataBaseRecord> list;
  ASSERT_EQ(RecordOf(owner.Get())->GetLinkedRecord(7, nullptr, IID_IHSDataBaseRecord, list.PutVoid()), S_OK);
  ComPtr<IHSDataBaseObject> listObject;
  EXPECT_EQ(list->GetObject(IID_IHSDataBaseObject, listObject.PutVoid()), kAbsent);  // list records have none

  ComPtr<IIndexObjectEnum> members;
  ASSERT_EQ(helpers->EnumLinkObjects(7, IID_IIndexObjectEnum, members.PutVoid(), TRUE), S_OK);
  // Three are asked for and two exist, so the answer is S_FALSE with fetched at 2. The third slot
  // is not filled, and the loop below releases only the fetched ones.
  ITestDbValue* values[3] = {};
  ASSERT_EQ(members->NextAs(3, IID_ITestDbValue, reinterpret_cast<void**>(values), &fetched), S_FALSE);
  ASSERT_EQ(fetched, 2u);
  EXPECT_EQ(values[0]->Value(), 10u);
  EXPECT_EQ(values[1]->Value(), 20u);
  for (ULONG i = 0; i < fetched; ++i) values[i]->Release();

  // The typed form goes through the enumerator class's factory.
  ComPtr<IIndexObjectEnum> typed;
  ASSERT_EQ(helpers->GetLinkedObject(7, CLSID_CTestObjectEnum, IID_IIndexObjectEnum, typed.PutVoid(), TRUE), S_OK);
  ULONG count = 0;
  ASSERT_EQ(typed->GetCount(&count), S_OK);
  EXPECT_EQ(count, 2u);

  ASSERT_EQ(helpers->RemoveFromList(7, first.Get()), S_OK);
  ASSERT_EQ(helpers->EnumLinkObjects(7, IID_IIndexObjectEnum, members.PutVoid(), TRUE), S_OK);
  members->GetCount(&count);
  EXPECT_EQ(count, 1u);

  // A fixed-role link to another object, and a new record linked from this one.
  DWORD key = 3;
  // A key that is not 0 is used as given, so the link can be found again under 3.
  ASSERT_EQ(helpers->LinkObject(&key, 0, second.Get()), S_OK);
  ComPtr<ITestDbValue> linked;
  ASSERT_EQ(helpers->GetLinkObject(3, IID_ITestDbValue, linked.PutVoid()), S_OK);
  EXPECT_EQ(linked->Value(), 20u);
  EXPECT_EQ(helpers->GetLinkObject(4, IID_ITestDbValue, linked.PutVoid()), kAbsent);
  ComPtr<IHSDataBaseRecord> created;
  key = 0;
  ASSERT_EQ(helpers->CreateLinkedRecord(&key, 1, IID_IHSDataBaseRecord, created.PutVoid()), S_OK);
  // Generated keys are counted per record. The members took 257 and 258 in the list record, yet
  // the owner's own record still starts at 257, and its named keys 7 and 3 do not move that start.
  EXPECT_EQ(key, 257u);
  // Records 1 to 4 are the owner, the two members and the list.
  EXPECT_EQ(IdOf(created.Get()), 5u);
}

TEST(RecordIdEnum, SharedCursorsAndMerges) {
  auto database = NewDataBase();
  auto owner = NewRecord(database.Get());
  std::vector<ComPtr<IHSDataBaseObject>> objects;
  for (DWORD v : {1u, 2u, 3u}) {
    objects.push_back(NewTestObject(database.Get(), v));
    DWORD key = 0;
    ASSERT_EQ(owner->SetLinkObject(&key, objects.back().Get(), 0), S_OK);
  }
  ComPtr<IIndexObjectEnum> all;
  ASSERT_EQ(owner->EnumLinkedObjects(IID_IIndexObjectEnum, all.PutVoid(), TRUE), S_OK);
  ComPtr<IIndexObjectEnum> clone;
  // The clone shares its cursor with the original and does not get a copy of the position.
  ASSERT_EQ(all->Clone(clone.Put()), S_OK);
  IUnknown* item = nullptr;
  ASSERT_EQ(clone->Next(1, &item, nullptr), S_OK);  // moves the shared cursor
  item->Release();
  ULONG fetched = 0;
  IUnknown* two[2] = {};
  // The clone already took the first object, so these are the second and third, with values 2 and
  // 3.
  ASSERT_EQ(all->Next(2, two, &fetched), S_OK);
  EXPECT_EQ(TestObjectOf(two[0])->Value(), 2u);
  for (IUnknown* p : two) p->Release();
  EXPECT_EQ(all->Reset(), S_OK);
  EXPECT_EQ(all->Skip(2), S_OK);
  // After the reset and Skip(2) one of three is left, so skipping 5 runs off the end. The clone
  // then finds nothing either, because the cursor is shared.
  EXPECT_EQ(all->Skip(5), S_FALSE);
  EXPECT_EQ(clone->Next(1, &item, &fetched), S_FALSE);

  // Merging: one database gives each id once; two databases are refused.
  ComPtr<IIndexObjectEnum> part;
  // This object's record has no links, so the enumerator starts empty. It gets one object by Add,
  // and the merge brings three of which one is already there: 3 in all, and S_OK despite the
  // duplicate.
  ASSERT_EQ(RecordOf(objects[0].Get())->EnumLinkedObjects(IID_IIndexObjectEnum, part.PutVoid(), TRUE), S_OK);
  ASSERT_EQ(part->Add(objects[0].Get()), S_OK);
  EXPECT_EQ(part->Add(objects[0].Get()), kAlreadyPresent);
  ASSERT_EQ(part->Merge(all.Get()), S_OK);
  ULONG count = 0;
  part->GetCount(&count);
  EXPECT_EQ(count, 3u);
  auto elsewhere = NewDataBase();
  ComPtr<IIndexObjectEnum> foreign;
  // The foreign enumerator lists nothing, since its object has no links. Merge must refuse it for
  // its database alone.
  ASSERT_EQ(RecordOf(NewTestObject(elsewhere.Get(), 9).Get())
                ->EnumLinkedObjects(IID_IIndexObjectEnum, foreign.PutVoid(), TRUE),
            S_OK);
  EXPECT_EQ(part->Merge(foreign.Get()), E_INVALIDARG);
  // An enumerator without database takes the other's.
  auto empty = ComPtr<CIndexObjectEnum>::Adopt(new CIndexObjectEnum(nullptr, nullptr, TRUE, nullptr));
  ComPtr<IUnknown> db;
  EXPECT_EQ(empty->Next(1, &item, &fetched), S_FALSE);
  EXPECT_EQ(empty->GetDataBase(IID_IUnknown, db.PutVoid()), kAbsent);
  ASSERT_EQ(empty->Merge(all.Get()), S_OK);
  EXPECT_EQ(empty->GetDataBase(IID_IHSDataBase, db.PutVoid()), S_OK);
  // The merge brought in three ids, so 2 are left after this. A second removal of the same object
  // finds nothing.
  ASSERT_EQ(empty->Remove(objects[1].Get()), S_OK);
  EXPECT_EQ(empty->Remove(objects[1].Get()), kAbsent);
  empty->GetCount(&count);
  EXPECT_EQ(count, 2u);

  // The record enumerator hands out the records.
  ComPtr<IHSDataBaseRecordEnum> records;
  ASSERT_EQ(owner->EnumLinkedRecords(IID_IHSDataBaseRecordEnum, records.PutVoid(), TRUE), S_OK);
  ComPtr<IHSDataBaseRecord> record;
  ASSERT_EQ(records->NextAs(1, IID_IHSDataBaseRecord, record.PutVoid(), nullptr), S_OK);
  EXPECT_EQ(IdOf(record.Get()), IdOf(RecordOf(objects[0].Get()).Get()));
  // The source enumerator has already handed out one record. The new one still counts all three
  // and begins with the first.
  auto made = ComPtr<CHSDataBaseRecordEnum>::Adopt(new CHSDataBaseRecordEnum(records.Get(), TRUE, nullptr));
  made->GetCount(&count);
  EXPECT_EQ(count, 3u);
  // The cast puts the IUnknown result straight into a record pointer, so it relies on the
  // enumerator handing out the record interface itself. NextAs above asks for the interface by id
  // instead.
  ASSERT_EQ(made->Next(1, reinterpret_cast<IUnknown**>(record.Put()), nullptr), S_OK);  // the list was reset
  EXPECT_EQ(IdOf(record.Get()), IdOf(RecordOf(objects[0].Get()).Get()));
}

// Neither an object nor a record keeps its database alive. Both can still be called after it is
// gone and answer E_UNEXPECTED.
TEST(DataBaseObject, OutlivingTheDataBase) {
  ComPtr<IHSDataBaseObject> object;
  ComPtr<IHSDataBaseRecord> record;
  {
    // The database pointer lives only in this block, while object and record are declared outside
    // and survive it.
    auto database = NewDataBase();
    object = NewTestObject(database.Get(), 3);
    record = RecordOf(object.Get());
  }
  DWORD id = 0;
  EXPECT_EQ(object->GetId(&id), E_UNEXPECTED);
  EXPECT_EQ(record->GetId(&id), E_UNEXPECTED);
  EXPECT_EQ(record->TestFlag0(), E_UNEXPECTED);
}

}  // namespace
