// The import of records from one database into another: one table of tiny
// databases, then the cycles and chains that must end.
#include <functional>
#include <vector>

#include "storage/tests/db_fixtures.h"

namespace {

GUID McididOf(int tag) {
  GUID id = MakeGuid("{00000000-1111-2222-3333-444455556666}");
  id.Data1 = DWORD(tag);
  return id;
}

// A record holding an object of the test class with value tag; a positive
// tag also names its MCIDID.
ComPtr<IHSDataBaseRecord> Put(IHSDataBase* database, int tag, DWORD rollout = 0, bool flag0 = false) {
  auto object = NewTestObject(database, DWORD(tag < 0 ? -tag : tag));
  if (tag > 0) {
    const GUID id = McididOf(tag);
    EXPECT_EQ(object->SetMCIDID(&id), S_OK);
  }
  object->SetRolloutNumber(rollout);
  object->SetFlag0(flag0);
  return RecordOf(object.Get());
}

void Link(IHSDataBaseRecord* from, DWORD key, IHSDataBaseRecord* to, DWORD data = 0) {
  EXPECT_EQ(from->SetLinkRecord(&key, to, data), S_OK);
}

ComPtr<IHSDataBaseRecord> ByTag(IHSDataBase* database, int tag) {
  const GUID id = McididOf(tag);
  ComPtr<IHSDataBaseRecord> record;
  database->GetObjectByMCIDID(&id, IID_IHSDataBaseRecord, record.PutVoid());
  return record;
}

ULONG RecordsIn(IHSDataBase* database) { return static_cast<CHSDataBase*>(database)->RecordCount(); }

ComPtr<IHSDataBaseRecord> Linked(IHSDataBaseRecord* record, DWORD key) {
  ComPtr<IHSDataBaseRecord> linked;
  record->GetLinkedRecord(key, nullptr, IID_IHSDataBaseRecord, linked.PutVoid());
  return linked;
}

DWORD ValueOf(IHSDataBaseRecord* record) {
  ComPtr<IHSDataBaseObject> object;
  if (!record || FAILED(record->GetObject(IID_IHSDataBaseObject, object.PutVoid()))) return 0;
  auto* test = TestObjectOf(object.Get());
  return test ? test->Value() : 0;
}

// Links of a record, the key-0 element left out.
ULONG LinksOf(IHSDataBaseRecord* record) {
  ComPtr<IU32Array> ids;
  EXPECT_EQ(record->EnumLinkIds(IID_IU32Array, ids.PutVoid(), TRUE), S_OK);
  ULONG count = 0;
  ids->GetCount(&count);
  return count;
}

struct Scene {
  ComPtr<IHSDataBase> source = NewDataBase();
  ComPtr<IHSDataBase> destination = NewDataBase();
  ComPtr<IHSDataBase> other;  // given to the import when set
  ComPtr<IUnknown> idMap;
  ComPtr<IHSDataBaseRecord> start;  // the record imported
  HRESULT Import(DWORD mode, ComPtr<IHSDataBaseRecord>* out) {
    return destination->ImportRecordAs(mode, idMap.Get(), start.Get(), nullptr, other.Get(), IID_IHSDataBaseRecord,
                                       out->PutVoid());
  }
};

// A chain of tagged records start -> ... under key 1.
void Chain(Scene& s, IHSDataBase* database, int first, int count) {
  ComPtr<IHSDataBaseRecord> previous;
  for (int tag = first; tag < first + count; ++tag) {
    auto record = Put(database, tag);
    if (previous) Link(previous.Get(), 1, record.Get());
    else if (database == s.source.Get()) s.start = record;
    previous = record;
  }
}

// A second import with mode 0 returns the record the first one gave.
void ExpectFoundAgain(Scene& s, IHSDataBaseRecord* got) {
  const ULONG before = RecordsIn(s.destination.Get());
  ComPtr<IHSDataBaseRecord> again;
  ASSERT_EQ(s.Import(0, &again), S_OK);
  EXPECT_EQ(IdOf(again.Get()), IdOf(got));
  EXPECT_EQ(RecordsIn(s.destination.Get()), before);
}

// The start record links to a second one; the destination holds only the start.
void HeldStartWithLink(Scene& s) {
  s.start = Put(s.source.Get(), 1);
  Link(s.start.Get(), 3, Put(s.source.Get(), 2).Get());
  Put(s.destination.Get(), 1);
}

// The start record (value 1) has rollout number mine; the other database
// holds its MCIDID with rollout number theirs and value 70.
std::function<void(Scene&)> Rollouts(DWORD mine, DWORD theirs) {
  return [=](Scene& s) {
    s.start = Put(s.source.Get(), 1, mine);
    s.other = NewDataBase();
    ComPtr<IHSDataBaseObject> object;
    ASSERT_EQ(Put(s.other.Get(), 1, theirs)->GetObject(IID_IHSDataBaseObject, object.PutVoid()), S_OK);
    TestObjectOf(object.Get())->SetValue(70);
  };
}

TEST(Import, Scenarios) {
  struct Case {
    const char* name;
    std::function<void(Scene&)> build;
    DWORD mode;
    HRESULT result;
    std::function<void(Scene&, IHSDataBaseRecord*)> check;
  } cases[] = {
      {"mode 0 into an empty database: the record, the linked records whose flag 0 is clear, links, objects",
       [](Scene& s) {
         s.start = Put(s.source.Get(), 1);
         auto second = Put(s.source.Get(), 2);
         auto hidden = Put(s.source.Get(), 3, 0, true);
         Link(s.start.Get(), 3, second.Get(), 8);
         Link(s.start.Get(), 0, hidden.Get());
       },
       0, S_OK,
       [](Scene& s, IHSDataBaseRecord* got) {
         EXPECT_EQ(RecordsIn(s.destination.Get()), 2u);
         EXPECT_EQ(IdOf(got), IdOf(ByTag(s.destination.Get(), 1).Get()));
         EXPECT_EQ(ValueOf(got), 1u);
         DWORD data = 0;
         ComPtr<IHSDataBaseRecord> linked;
         ASSERT_EQ(got->GetLinkedRecord(3, &data, IID_IHSDataBaseRecord, linked.PutVoid()), S_OK);
         EXPECT_EQ(ValueOf(linked.Get()), 2u);
         EXPECT_EQ(data, 8u);
         EXPECT_EQ(LinksOf(got), 1u);
         EXPECT_FALSE(ByTag(s.destination.Get(), 3));
         ComPtr<IHSDataBaseObject> object;
         ASSERT_EQ(got->GetObject(IID_IHSDataBaseObject, object.PutVoid()), S_OK);
         EXPECT_EQ(TestObjectOf(object.Get())->LastCopyAll(), 0);
         ExpectFoundAgain(s, got);
       }},
      {"a record without MCIDID is found again through the id map",
       [](Scene& s) {
         s.start = Put(s.source.Get(), -4);
         s.destination->CreateIdMap(s.idMap.Put());
       },
       0, S_OK,
       [](Scene& s, IHSDataBaseRecord* got) { ExpectFoundAgain(s, got); }},
      {"0x80000000 follows flag-0 records too and copies with copyAll",
       [](Scene& s) {
         s.start = Put(s.source.Get(), 1);
         Link(s.start.Get(), 3, Put(s.source.Get(), 3, 0, true).Get());
       },
       kImportFollowAll, S_OK,
       [](Scene& s, IHSDataBaseRecord* got) {
         EXPECT_EQ(ValueOf(Linked(got, 3).Get()), 3u);
         EXPECT_EQ(RecordsIn(s.destination.Get()), 2u);
         ComPtr<IHSDataBaseObject> object;
         ASSERT_EQ(got->GetObject(IID_IHSDataBaseObject, object.PutVoid()), S_OK);
         EXPECT_EQ(TestObjectOf(object.Get())->LastCopyAll(), 1);
       }},
      {"0x02000000: a record the destination lacks is not created",
       [](Scene& s) {
         s.start = Put(s.source.Get(), 1);
         Link(s.start.Get(), 3, Put(s.source.Get(), 2).Get());
       },
       kImportNotThisRecord, S_FALSE,
       [](Scene& s, IHSDataBaseRecord* got) {
         EXPECT_EQ(got, nullptr);
         EXPECT_EQ(RecordsIn(s.destination.Get()), 0u);
       }},
      {"0x20000000: linked records the destination lacks are passed over", HeldStartWithLink, kImportNeverCreate | kImportUpdate, S_OK,
       [](Scene& s, IHSDataBaseRecord* got) {
         EXPECT_EQ(LinksOf(got), 0u);
         EXPECT_EQ(RecordsIn(s.destination.Get()), 1u);
       }},
      {"a link to a record that cannot be had ends the import with the look-up's failure",
       [](Scene& s) {
         s.start = Put(s.source.Get(), 1);
         DWORD key = 3;
         EXPECT_EQ(s.start->SetLink(&key, 999, 0), S_OK);  // no record 999 in the source
         Link(s.start.Get(), 4, Put(s.source.Get(), 2).Get());
       },
       0, HS_E_ABSENT,
       [](Scene&, IHSDataBaseRecord* got) { EXPECT_EQ(got, nullptr); }},
      {"without the update bit an existing record comes back untouched", HeldStartWithLink, 0, S_OK,
       [](Scene& s, IHSDataBaseRecord* got) {
         EXPECT_EQ(LinksOf(got), 0u);
         EXPECT_EQ(RecordsIn(s.destination.Get()), 1u);
       }},
      {"rollout 7 in the other database against 5: the other database's record travels", Rollouts(5, 7), 0, S_OK,
       [](Scene&, IHSDataBaseRecord* got) {
         EXPECT_EQ(ValueOf(got), 70u);
         DWORD rollout = 0;
         got->GetRolloutNumber(&rollout);
         EXPECT_EQ(rollout, 7u);
       }},
      {"rollout 5 against 5: the given record travels", Rollouts(5, 5), 0, S_OK,
       [](Scene&, IHSDataBaseRecord* got) { EXPECT_EQ(ValueOf(got), 1u); }},
      {"a key-300 link arrives under a key of the destination record, a key-3 link keeps 3",
       [](Scene& s) {
         s.start = Put(s.source.Get(), 1);
         Link(s.start.Get(), 3, Put(s.source.Get(), 2).Get());
         Link(s.start.Get(), 300, Put(s.source.Get(), 3).Get());
       },
       0, S_OK,
       [](Scene&, IHSDataBaseRecord* got) {
         EXPECT_EQ(ValueOf(Linked(got, 3).Get()), 2u);
         EXPECT_FALSE(Linked(got, 300));
         EXPECT_EQ(ValueOf(Linked(got, 257).Get()), 3u);
       }},
      {"a fixed-key link lands on the record the destination holds in that role",
       [](Scene& s) {
         s.start = Put(s.source.Get(), 1);
         Link(s.start.Get(), 3, Put(s.source.Get(), -2).Get());
         auto mine = Put(s.destination.Get(), 1);
         Link(mine.Get(), 3, Put(s.destination.Get(), -9).Get());
       },
       kImportUpdate, S_OK,
       [](Scene& s, IHSDataBaseRecord* got) {
         EXPECT_EQ(ValueOf(Linked(got, 3).Get()), 9u);
         EXPECT_EQ(LinksOf(got), 1u);
         EXPECT_EQ(RecordsIn(s.destination.Get()), 2u);
       }},
      {"creation depth 2 creates the first two records of a chain",
       [](Scene& s) { Chain(s, s.source.Get(), 1, 4); }, kImportCreationDepth | 2, S_OK,
       [](Scene& s, IHSDataBaseRecord* got) {
         EXPECT_EQ(RecordsIn(s.destination.Get()), 2u);
         auto second = Linked(got, 1);
         ASSERT_TRUE(second);
         EXPECT_EQ(ValueOf(second.Get()), 2u);
         EXPECT_EQ(LinksOf(second.Get()), 0u);
       }},
      {"update depth 2 adds links to the first two records the destination holds",
       [](Scene& s) {
         Chain(s, s.source.Get(), 1, 4);
         Chain(s, s.destination.Get(), 1, 4);
         for (int tag = 1; tag <= 3; ++tag) ByTag(s.destination.Get(), tag)->RemoveLink(1);
       },
       kImportUpdateDepth | (2 << 8), S_OK,
       [](Scene& s, IHSDataBaseRecord* got) {
         EXPECT_EQ(IdOf(Linked(got, 1).Get()), IdOf(ByTag(s.destination.Get(), 2).Get()));
         EXPECT_EQ(IdOf(Linked(ByTag(s.destination.Get(), 2).Get(), 1).Get()), IdOf(ByTag(s.destination.Get(), 3).Get()));
         EXPECT_EQ(LinksOf(ByTag(s.destination.Get(), 3).Get()), 0u);
         EXPECT_EQ(RecordsIn(s.destination.Get()), 4u);
       }},
  };
  for (auto& c : cases) {
    SCOPED_TRACE(c.name);
    Scene scene;
    c.build(scene);
    ComPtr<IHSDataBaseRecord> got;
    ASSERT_EQ(scene.Import(c.mode, &got), c.result);
    c.check(scene, got.Get());
  }
}

TEST(Import, CyclesEndAndEachLinkIsMadeOnce) {
  Scene s;
  s.start = Put(s.source.Get(), 1);
  auto second = Put(s.source.Get(), 2);
  Link(s.start.Get(), 3, second.Get());
  Link(second.Get(), 4, s.start.Get());
  Link(s.start.Get(), 0, second.Get());
  Put(s.destination.Get(), 1);
  Put(s.destination.Get(), 2);
  ComPtr<IHSDataBaseRecord> got;
  ASSERT_EQ(s.Import(kImportUpdate, &got), S_OK);
  auto other = ByTag(s.destination.Get(), 2);
  EXPECT_EQ(IdOf(Linked(got.Get(), 3).Get()), IdOf(other.Get()));
  EXPECT_EQ(IdOf(Linked(other.Get(), 4).Get()), IdOf(got.Get()));
  EXPECT_EQ(LinksOf(got.Get()), 1u);  // one link to the second record, not two
  EXPECT_EQ(LinksOf(other.Get()), 1u);
  // Importing again changes nothing.
  ASSERT_EQ(s.Import(kImportUpdate, &got), S_OK);
  EXPECT_EQ(LinksOf(got.Get()), 1u);
  EXPECT_EQ(RecordsIn(s.destination.Get()), 2u);
}

TEST(Import, LongChainsAreBounded) {
  Scene fits;
  Chain(fits, fits.source.Get(), 1, kMaxImportDepth);
  ComPtr<IHSDataBaseRecord> got;
  ASSERT_EQ(fits.Import(0, &got), S_OK);
  EXPECT_EQ(RecordsIn(fits.destination.Get()), ULONG(kMaxImportDepth));

  // 100 000 records linked one after the other, without objects.
  Scene chain;
  ComPtr<IHSDataBaseRecord> previous;
  for (int i = 0; i < 100000; ++i) {
    auto record = NewRecord(chain.source.Get());
    if (previous) Link(previous.Get(), 1, record.Get());
    else chain.start = record;
    previous = record;
  }
  EXPECT_EQ(chain.Import(0, &got), E_UNEXPECTED);
  EXPECT_EQ(RecordsIn(chain.destination.Get()), ULONG(kMaxImportDepth));
}

TEST(Import, ObjectsAndArguments) {
  Scene s;
  s.start = Put(s.source.Get(), 1);
  ComPtr<IHSDataBaseObject> object, imported;
  ASSERT_EQ(s.start->GetObject(IID_IHSDataBaseObject, object.PutVoid()), S_OK);
  ASSERT_EQ(s.destination->ImportObjectAs(0, nullptr, object.Get(), nullptr, nullptr, IID_IHSDataBaseObject,
                                          imported.PutVoid()),
            S_OK);
  EXPECT_EQ(TestObjectOf(imported.Get())->Value(), 1u);
  const GUID* mcidid = nullptr;
  ASSERT_EQ(imported->GetMCIDID(&mcidid), S_OK);
  EXPECT_EQ(GuidToString(*mcidid), GuidToString(McididOf(1)));
  EXPECT_EQ(s.destination->ImportObject(0, nullptr, object.Get(), nullptr, nullptr), S_OK);
  EXPECT_EQ(s.destination->ImportRecord(0, nullptr, s.start.Get(), nullptr, nullptr), S_OK);
  EXPECT_EQ(RecordsIn(s.destination.Get()), 1u);
  EXPECT_EQ(s.destination->ImportRecord(0, nullptr, nullptr, nullptr, nullptr), E_INVALIDARG);
  EXPECT_EQ(s.destination->ImportRecordAs(0, nullptr, s.start.Get(), nullptr, nullptr, IID_IHSDataBaseRecord, nullptr),
            E_INVALIDARG);
}

}  // namespace
