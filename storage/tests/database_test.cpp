// The object database and its records: ids, links, MCIDIDs and the stored
// forms, against a hand-built fixture and crafted damage.
#include <algorithm>

#include "platform/testing/prefixes.h"
#include "storage/tests/db_fixtures.h"

namespace {

constexpr GUID kMcidid = MakeGuid("{1B2C3D4E-5F60-4718-9A2B-3C4D5E6F7081}");
constexpr GUID kOther = MakeGuid("{1B2C3D4E-5F60-4718-9A2B-3C4D5E6F7082}");
constexpr CLSID kUnregistered = MakeGuid("{5E1F00FF-0000-4000-8000-0000000000FF}");

// The database of the fixture: record 1 (flags 2, the MCIDID, rollout 3)
// links to record 2 under key 5 with data 9.
ComPtr<IHSDataBase> FixtureDataBase() {
  auto database = NewDataBase();
  auto first = NewRecord(database.Get());
  auto second = NewRecord(database.Get());
  EXPECT_EQ(first->SetFlag1(TRUE), S_OK);
  EXPECT_EQ(first->SetMCIDID(&kMcidid), S_OK);
  EXPECT_EQ(first->SetRolloutNumber(3), S_OK);
  DWORD key = 5;
  EXPECT_EQ(first->SetLinkRecord(&key, second.Get(), 9), S_OK);
  return database;
}

TEST(DataBaseRecord, LinkKeys) {
  auto database = NewDataBase();
  auto record = NewRecord(database.Get());
  DWORD key = 0;
  ASSERT_EQ(record->SetLink(&key, 11, 0), S_OK);
  EXPECT_EQ(key, 257u);
  key = 0;
  ASSERT_EQ(record->SetLink(&key, 12, 0), S_OK);
  EXPECT_EQ(key, 258u);
  ASSERT_EQ(record->SetLink(nullptr, 13, 0), S_OK);  // no key given: the next one

  auto other = NewRecord(database.Get());
  key = 300;
  ASSERT_EQ(other->SetLink(&key, 11, 0), S_OK);
  key = 0;
  ASSERT_EQ(other->SetLink(&key, 12, 0), S_OK);
  EXPECT_EQ(key, 301u);

  // A named key replaces its link.
  key = 5;
  ASSERT_EQ(other->SetLink(&key, 20, 1), S_OK);
  key = 5;
  ASSERT_EQ(other->SetLink(&key, 21, 2), S_OK);
  DWORD id = 0, data = 0;
  ASSERT_EQ(other->GetLinkId(5, &id, &data), S_OK);
  EXPECT_EQ(id, 21u);
  EXPECT_EQ(data, 2u);
  EXPECT_EQ(other->GetLinkId(6, &id, &data), S_FALSE);

  // The link ids never hold the counter of the key-0 element.
  ComPtr<IU32Array> ids;
  ASSERT_EQ(other->EnumLinkIds(IID_IU32Array, ids.PutVoid(), TRUE), S_OK);
  ULONG count = 0;
  ids->GetCount(&count);
  EXPECT_EQ(count, 3u);  // 11, 12, 21
  EXPECT_EQ(ids->Find(301, nullptr), S_FALSE);
  EXPECT_EQ(ids->Find(kFirstLinkCounter, nullptr), S_FALSE);

  // Removing a key that is absent keeps every link.
  EXPECT_EQ(other->RemoveLink(77), kAbsent);
  ASSERT_EQ(other->EnumLinkIds(IID_IU32Array, ids.PutVoid(), TRUE), S_OK);
  ids->GetCount(&count);
  EXPECT_EQ(count, 3u);
  DWORD position = 0;
  ASSERT_EQ(other->FindLink(21, &position, &data), S_OK);
  EXPECT_EQ(position, 2u);  // after the counter and key 5
  ASSERT_EQ(other->RemoveLinkTo(21), S_OK);
  EXPECT_EQ(other->FindLink(21, &position, &data), kAbsent);
  EXPECT_EQ(other->RemoveLinkTo(21), kAbsent);
  ASSERT_EQ(other->RemoveLink(300), S_OK);
  EXPECT_EQ(other->GetLinkId(300, nullptr, nullptr), S_FALSE);
}

TEST(DataBaseRecord, FlagsAndLinkedRecords) {
  auto database = NewDataBase();
  auto record = NewRecord(database.Get());
  auto target = NewRecord(database.Get());
  ASSERT_EQ(record->SetFlags(2), S_OK);
  EXPECT_EQ(record->TestFlag1(), S_OK);
  EXPECT_EQ(record->TestFlag0(), S_FALSE);
  ASSERT_EQ(record->SetFlags(3), S_OK);
  ASSERT_EQ(record->SetFlag0(FALSE), S_OK);
  DWORD flags = 0;
  record->GetFlags(&flags);
  EXPECT_EQ(flags, 2u);

  DWORD uses = 0;
  record->GetUseCount(&uses);
  EXPECT_EQ(uses, 1u);
  record->ReleaseUse();
  record->ReleaseUse();
  record->GetUseCount(&uses);
  EXPECT_EQ(uses, 0u);  // never below 0
  DWORD rollout = 0;
  ASSERT_EQ(record->NextRolloutNumber(&rollout), S_OK);
  EXPECT_EQ(rollout, 1u);
  EXPECT_EQ(record->GetRolloutNumber(nullptr), E_INVALIDARG);

  DWORD key = 4, data = 0;
  ASSERT_EQ(record->SetLinkRecord(&key, target.Get(), 6), S_OK);
  ComPtr<IHSDataBaseRecord> linked;
  ASSERT_EQ(record->GetLinkedRecord(4, &data, IID_IHSDataBaseRecord, linked.PutVoid()), S_OK);
  EXPECT_EQ(IdOf(linked.Get()), IdOf(target.Get()));
  EXPECT_EQ(data, 6u);
  EXPECT_EQ(record->GetLinkedRecord(8, &data, IID_IHSDataBaseRecord, linked.PutVoid()), kAbsent);

  // The link enumerator never hands out key 0.
  ComPtr<IHSDataBaseLinkEnum> links;
  ASSERT_EQ(record->EnumLinks(IID_IHSDataBaseLinkEnum, links.PutVoid()), S_OK);
  ASSERT_EQ(links->Next(&key, &data, IID_IHSDataBaseRecord, linked.PutVoid()), S_OK);
  EXPECT_EQ(key, 4u);
  EXPECT_EQ(links->Next(&key, &data, IID_IHSDataBaseRecord, linked.PutVoid()), S_FALSE);
  ASSERT_EQ(links->Reset(), S_OK);
  EXPECT_EQ(links->Next(nullptr, nullptr, IID_IHSDataBaseRecord, linked.PutVoid()), S_OK);
  EXPECT_EQ(links->Next(nullptr, nullptr, IID_IHSDataBaseRecord, nullptr), E_INVALIDARG);
}

TEST(DataBase, Ids) {
  auto database = NewDataBase();
  for (DWORD expected : {1u, 2u, 3u}) EXPECT_EQ(IdOf(NewRecord(database.Get()).Get()), expected);
  ComPtr<IHSDataBaseRecord> none;
  EXPECT_EQ(database->GetObjectById(9, IID_IHSDataBaseRecord, none.PutVoid()), kAbsent);
  EXPECT_EQ(database->GetObjectByMCIDID(&UNSET_GUID, IID_IHSDataBaseRecord, none.PutVoid()), kAbsent);
  EXPECT_EQ(database->Reserved1(nullptr), E_NOTIMPL);
  EXPECT_EQ(database->CreateRecord(IID_IHSDataBaseRecord, nullptr), E_INVALIDARG);
  EXPECT_EQ(database->ReleaseObject(nullptr), E_INVALIDARG);

  // Loading records 5 and 9 puts the next id at 10.
  auto source = NewDataBase();
  auto record = NewRecord(source.Get());
  auto tree = DataBaseNode(source.Get());
  auto root = NewNode();
  PutNodeAt(root.Get(), 9, ChildNode(tree.Get(), 1).Get());
  PutNodeAt(root.Get(), 5, ChildNode(tree.Get(), 1).Get());
  auto loaded = NewDataBase();
  ASSERT_EQ(LoadDataBaseNode(loaded.Get(), root.Get()), S_OK);
  EXPECT_EQ(IdOf(RecordById(loaded.Get(), 5).Get()), 5u);
  EXPECT_EQ(IdOf(NewRecord(loaded.Get()).Get()), 10u);

  // An id map is a sorted pair array without duplicates.
  ComPtr<IUnknown> map;
  ASSERT_EQ(database->CreateIdMap(map.Put()), S_OK);
  ComPtr<IU32u32Array> pairs;
  ASSERT_EQ(map->QueryInterface(IID_IU32u32Array, pairs.PutVoid()), S_OK);
  ASSERT_EQ(pairs->Add({2, 1, 0}, nullptr), S_OK);
  EXPECT_EQ(pairs->Add({2, 5, 0}, nullptr), kAlreadyPresent);
}

TEST(DataBase, CreatesObjectsOfRegisteredClasses) {
  auto database = NewDataBase();
  auto object = NewTestObject(database.Get(), 7);
  ASSERT_TRUE(object);
  DWORD id = 0;
  ASSERT_EQ(object->GetId(&id), S_OK);
  ComPtr<IHSDataBaseRecord> record;
  ASSERT_EQ(database->GetObjectById(id, IID_IHSDataBaseRecord, record.PutVoid()), S_OK);
  ComPtr<IHSDataBaseObject> held;
  ASSERT_EQ(record->GetObject(IID_IHSDataBaseObject, held.PutVoid()), S_OK);
  EXPECT_EQ(held.Get(), object.Get());
  EXPECT_EQ(database->CreateObject(kUnregistered, IID_IHSDataBaseObject, held.PutVoid()), REGDB_E_CLASSNOTREG);
}

TEST(DataBase, FixtureByteForByte) {
  const Bytes expected = LoadHex("database_two_records.hex");
  auto built = FixtureDataBase();
  EXPECT_EQ(Hex(DataBaseStream(built.Get())), Hex(expected));

  auto read = NewDataBase();
  ASSERT_EQ(LoadDataBaseStream(read.Get(), expected), S_OK);
  EXPECT_EQ(Hex(DataBaseStream(read.Get())), Hex(expected));
  ComPtr<IHSDataBaseRecord> first;
  ASSERT_EQ(read->GetObjectByMCIDID(&kMcidid, IID_IHSDataBaseRecord, first.PutVoid()), S_OK);
  DWORD rollout = 0, id = 0, data = 0;
  first->GetRolloutNumber(&rollout);
  EXPECT_EQ(rollout, 3u);
  ASSERT_EQ(first->GetLinkId(5, &id, &data), S_OK);
  EXPECT_EQ(id, 2u);
  EXPECT_EQ(data, 9u);

  // The node form of both comes back as an equal tree.
  auto node = DataBaseNode(built.Get());
  EXPECT_EQ(node->IsEqual(DataBaseNode(read.Get()).Get()), S_OK);
  auto again = NewDataBase();
  ASSERT_EQ(LoadDataBaseNode(again.Get(), node.Get()), S_OK);
  EXPECT_EQ(DataBaseNode(again.Get())->IsEqual(node.Get()), S_OK);
  EXPECT_EQ(Hex(DataBaseStream(again.Get())), Hex(expected));
  // Record 1's node: the MCIDID, flags, use count, rollout and link table.
  DWORD flags = 0, linkKey = 0;
  CLSID mcidid{};
  EXPECT_EQ(ReadNodeField(node.Get(), HSGetU32(&flags), {1, 1}), S_OK);
  EXPECT_EQ(flags, 2u);
  EXPECT_EQ(ReadNodeClassId(ChildNode(ChildNode(node.Get(), 1).Get(), 0).Get(), &mcidid), S_OK);
  EXPECT_EQ(GuidToString(mcidid), GuidToString(kMcidid));
  EXPECT_EQ(ReadNodeField(node.Get(), HSGetU32(&linkKey), {1, 17, 2, 0}), S_OK);
  EXPECT_EQ(linkKey, 5u);

  // With the class id the stream form is the object form.
  ComPtr<IStreamable> streamable;
  ASSERT_EQ(built->QueryInterface(IID_IStreamable, streamable.PutVoid()), S_OK);
  ComPtr<IHSDataBase> object;
  auto form = NewBuffer();
  ASSERT_EQ(streamable->SaveWithClassId(form.Get()), S_OK);
  ASSERT_EQ(form->ReadObject(IID_IHSDataBase, object.PutVoid()), S_OK);
  EXPECT_EQ(Hex(DataBaseStream(object.Get())), Hex(expected));
  EXPECT_EQ(IdOf(NewRecord(read.Get()).Get()), 3u);
}

TEST(DataBase, EveryCutOfTheFixtureFails) {
  const Bytes whole = LoadHex("database_two_records.hex");
  testsupport::ForEachPrefix(whole, [](const Bytes& cut, size_t n) {
    auto database = NewDataBase();
    const HRESULT hr = LoadDataBaseStream(database.Get(), cut);
    EXPECT_TRUE(FAILED(hr)) << n << " bytes: " << std::hex << hr;
  });
}

TEST(DataBase, IdsOutsideTheRange) {
  // Node children 0 and 0xFFFF0001 are not records.
  auto tree = DataBaseNode(FixtureDataBase().Get());
  auto root = NewNode();
  PutNodeAt(root.Get(), 0, ChildNode(tree.Get(), 2).Get());
  PutNodeAt(root.Get(), LONG(0xFFFF0001u), ChildNode(tree.Get(), 2).Get());
  PutNodeAt(root.Get(), 4, ChildNode(tree.Get(), 2).Get());
  auto database = NewDataBase();
  ASSERT_EQ(LoadDataBaseNode(database.Get(), root.Get()), S_OK);
  EXPECT_TRUE(RecordById(database.Get(), 4));
  EXPECT_EQ(IdOf(NewRecord(database.Get()).Get()), 5u);

  // The same ids in the stream form, and a marker other than 0 and 255.
  Bytes record2(LoadHex("database_two_records.hex"));
  const size_t record2At = 4 + 4 + 1 + 28 + 6 + 24 + 16;
  record2.erase(record2.begin() + 4, record2.begin() + record2At);
  record2[0] = 1;  // one record: id 2
  ASSERT_EQ(LoadDataBaseStream(database.Get(), record2), S_OK);
  for (DWORD id : {0u, 0xFFFF0001u}) {
    Bytes bad = record2;
    for (int i = 0; i < 4; ++i) bad[4 + i] = BYTE(id >> (8 * i));
    EXPECT_EQ(LoadDataBaseStream(database.Get(), bad), E_UNEXPECTED) << id;
  }
  Bytes marker = record2;
  marker[8] = 7;
  EXPECT_EQ(LoadDataBaseStream(database.Get(), marker), E_UNEXPECTED);
  // Marker 0: nothing follows and no record is made.
  const Bytes empty = {1, 0, 0, 0, 2, 0, 0, 0, 0};
  ASSERT_EQ(LoadDataBaseStream(database.Get(), empty), S_OK);
  EXPECT_FALSE(RecordById(database.Get(), 2));
}

TEST(DataBase, RecordsNobodyUses) {
  // A record node without key 2 has use count 0: it gets no record object
  // and the next node save leaves it out.
  auto tree = DataBaseNode(FixtureDataBase().Get());
  ASSERT_EQ(ChildNode(tree.Get(), 2)->RemoveChild(2), S_OK);
  auto database = NewDataBase();
  ASSERT_EQ(LoadDataBaseNode(database.Get(), tree.Get()), S_OK);
  ComPtr<IHSDataBaseRecord> record;
  EXPECT_EQ(database->GetObjectById(2, IID_IHSDataBaseRecord, record.PutVoid()), kAbsent);
  LONG children = 0;
  DataBaseNode(database.Get())->GetChildCount(&children);
  EXPECT_EQ(children, 1);
  // The stream form keeps it as a record without record object: id 2, marker 0.
  const std::string stream = Hex(DataBaseStream(database.Get()));
  EXPECT_EQ(stream.substr(stream.size() - 15), "02 00 00 00 00 ");
}

TEST(DataBase, StoredObjectsMustLoad) {
  auto database = NewDataBase();
  auto object = NewTestObject(database.Get(), 42);
  // Records with objects come back with them, in both forms.
  auto loaded = NewDataBase();
  ASSERT_EQ(LoadDataBaseStream(loaded.Get(), DataBaseStream(database.Get())), S_OK);
  ComPtr<IHSDataBaseObject> back;
  ASSERT_EQ(RecordById(loaded.Get(), 1)->GetObject(IID_IHSDataBaseObject, back.PutVoid()), S_OK);
  ASSERT_TRUE(TestObjectOf(back.Get()));
  EXPECT_EQ(TestObjectOf(back.Get())->Value(), 42u);
  DWORD id = 0;
  EXPECT_EQ(back->GetId(&id), S_OK);
  EXPECT_EQ(id, 1u);

  // The node form holds the live object; the loaded database gets its own.
  auto tree = DataBaseNode(database.Get());
  auto fromNode = NewDataBase();
  ASSERT_EQ(LoadDataBaseNode(fromNode.Get(), tree.Get()), S_OK);
  ASSERT_EQ(RecordById(fromNode.Get(), 1)->GetObject(IID_IHSDataBaseObject, back.PutVoid()), S_OK);
  EXPECT_NE(back.Get(), object.Get());
  EXPECT_EQ(TestObjectOf(back.Get())->Value(), 42u);
  EXPECT_EQ(IdOf(RecordOf(object.Get()).Get()), 1u);  // the source object keeps its record

  // Key 16 naming a class this module does not have fails the node load.
  auto bad = DataBaseNode(database.Get());
  auto key16 = ChildNode(ChildNode(bad.Get(), 1).Get(), 16);
  ASSERT_EQ(key16->RemoveAllChildren(), S_OK);
  ASSERT_EQ(DataOf(key16.Get())->SetU32(0), S_OK);
  ASSERT_EQ(WriteNodeClassId(key16.Get(), &kUnregistered), S_OK);
  EXPECT_EQ(LoadDataBaseNode(NewDataBase().Get(), bad.Get()), REGDB_E_CLASSNOTREG);

  // The same record in the stream form fails the stream load.
  Bytes stream = DataBaseStream(database.Get());
  const auto clsid = GuidToBytes(CLSID_CTestDbObject);
  const auto at = std::search(stream.begin(), stream.end(), clsid.begin(), clsid.end());
  ASSERT_NE(at, stream.end());
  const auto unknown = GuidToBytes(kUnregistered);
  std::copy(unknown.begin(), unknown.end(), at);
  EXPECT_EQ(LoadDataBaseStream(NewDataBase().Get(), stream), REGDB_E_CLASSNOTREG);
}

TEST(DataBase, DepartureOneRecordPerMCIDID) {
  auto database = NewDataBase();
  auto first = NewRecord(database.Get());
  auto second = NewRecord(database.Get());
  ASSERT_EQ(first->SetMCIDID(&kMcidid), S_OK);
  // Another record's value is refused and nothing changes.
  EXPECT_EQ(second->SetMCIDID(&kMcidid), kAlreadyPresent);
  const GUID* held = nullptr;
  EXPECT_EQ(second->GetMCIDID(&held), S_FALSE);
  ComPtr<IHSDataBaseRecord> found;
  ASSERT_EQ(database->GetObjectByMCIDID(&kMcidid, IID_IHSDataBaseRecord, found.PutVoid()), S_OK);
  EXPECT_EQ(IdOf(found.Get()), 1u);
  // The same value again answers that it is indexed.
  EXPECT_EQ(first->SetMCIDID(&kMcidid), kAlreadyPresent);
  // A changed value leaves the index with the old one.
  ASSERT_EQ(first->SetMCIDID(&kOther), S_OK);
  EXPECT_EQ(database->GetObjectByMCIDID(&kMcidid, IID_IHSDataBaseRecord, found.PutVoid()), kAbsent);
  ASSERT_EQ(database->GetObjectByMCIDID(&kOther, IID_IHSDataBaseRecord, found.PutVoid()), S_OK);
  EXPECT_EQ(IdOf(found.Get()), 1u);
  ASSERT_EQ(second->SetMCIDID(&kMcidid), S_OK);

  // A stored database holding one MCIDID twice fails to load, in both forms.
  auto tree = DataBaseNode(database.Get());
  ASSERT_EQ(WriteNodeClassId(ChildNode(ChildNode(tree.Get(), 2).Get(), 0).Get(), &kOther), S_OK);
  EXPECT_EQ(LoadDataBaseNode(NewDataBase().Get(), tree.Get()), kAlreadyPresent);
  Bytes stream = DataBaseStream(database.Get());
  const auto mine = GuidToBytes(kMcidid), other = GuidToBytes(kOther);
  const auto at = std::search(stream.begin(), stream.end(), mine.begin(), mine.end());
  ASSERT_NE(at, stream.end());
  std::copy(other.begin(), other.end(), at);
  EXPECT_EQ(LoadDataBaseStream(NewDataBase().Get(), stream), kAlreadyPresent);
}

}  // namespace

namespace {

// The MCIDID of number n, as a library's generator makes them: the counter
// in the first field, the rest fixed.
GUID NumberedMcidid(uint32_t n, uint32_t salt) {
  GUID id = kMcidid;
  id.Data1 = n;
  id.Data4[7] = BYTE(salt);
  return id;
}

TEST(DataBase, DepartureManyMCIDIDsChangedAndLookedUp) {
  auto database = NewDataBase();
  constexpr uint32_t kCount = 3000;
  std::vector<ComPtr<IHSDataBaseRecord>> records;
  for (uint32_t n = 0; n < kCount; ++n) {
    records.push_back(NewRecord(database.Get()));
    const GUID id = NumberedMcidid(n, 0);
    ASSERT_EQ(records.back()->SetMCIDID(&id), S_OK);
  }
  // Every third record takes a new value and every seventh none: the old
  // values leave the index, the others stay findable.
  const GUID none = UNSET_GUID;
  for (uint32_t n = 0; n < kCount; ++n) {
    const GUID id = NumberedMcidid(n, 1);
    if (n % 3 == 0) {
      ASSERT_EQ(records[n]->SetMCIDID(&id), S_OK);
    } else if (n % 7 == 0) {
      ASSERT_EQ(records[n]->SetMCIDID(&none), S_OK);
    }
  }
  for (uint32_t n = 0; n < kCount; ++n) {
    SCOPED_TRACE(n);
    const GUID first = NumberedMcidid(n, 0), second = NumberedMcidid(n, 1);
    const bool moved = n % 3 == 0, dropped = !moved && n % 7 == 0;
    ComPtr<IHSDataBaseRecord> found;
    EXPECT_EQ(database->GetObjectByMCIDID(&first, IID_IHSDataBaseRecord, found.PutVoid()),
              moved || dropped ? kAbsent : S_OK);
    if (!moved && !dropped) {
      EXPECT_EQ(IdOf(found.Get()), n + 1);
    }
    EXPECT_EQ(database->GetObjectByMCIDID(&second, IID_IHSDataBaseRecord, found.PutVoid()), moved ? S_OK : kAbsent);
    if (moved) {
      EXPECT_EQ(IdOf(found.Get()), n + 1);
    }
  }
  // The stored form reads back with the same index.
  auto read = NewDataBase();
  ASSERT_EQ(LoadDataBaseStream(read.Get(), DataBaseStream(database.Get())), S_OK);
  for (uint32_t n = 0; n < kCount; n += 11) {
    const GUID id = NumberedMcidid(n, n % 3 == 0 ? 1 : 0);
    ComPtr<IHSDataBaseRecord> found;
    EXPECT_EQ(read->GetObjectByMCIDID(&id, IID_IHSDataBaseRecord, found.PutVoid()),
              n % 3 != 0 && n % 7 == 0 ? kAbsent : S_OK);
  }
}

}  // namespace
