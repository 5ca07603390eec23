// The common part of every index object: identity, the common getters and
// setters, their stored forms and their copy, and the factory.
#include <gtest/gtest.h>

#include "index/attributes.h"
#include "index/component.h"
#include "index/indexfile.h"
#include "index/schedules.h"
#include "index/tests/testobjects.h"
#include "storage/tests/string_helpers.h"

namespace {

struct IndexClass {
  const char* name;
  const CLSID* clsid;
  DWORD kind;
  const IID* primary;
};

const IndexClass kClasses[] = {
    {"CAttribute", &CLSID_CAttribute, 2, &IID_IAttribute},
    {"CAttributesSet", &CLSID_CAttributesSet, 3, &IID_IAttributesSet},
    {"CIndexComponent", &CLSID_CIndexComponent, 4, &IID_IIndexComponent},
    {"CIndexFile", &CLSID_CIndexFile, 5, &IID_IIndexFile},
    {"CIndexSchedule", &CLSID_CIndexSchedule, 7, &IID_IIndexSchedule},
    {"CIndexSchedulesSet", &CLSID_CIndexSchedulesSet, 8, &IID_IIndexSchedulesSet},
};

void PrintTo(const IndexClass& c, std::ostream* out) { *out << c.name; }

class EveryIndexClass : public ::testing::TestWithParam<IndexClass> {};

INSTANTIATE_TEST_SUITE_P(Classes, EveryIndexClass, ::testing::ValuesIn(kClasses),
                         [](const auto& info) { return std::string(info.param.name); });

using Getter = HRESULT (IIndexObject::*)(REFIID, void**);

TEST_P(EveryIndexClass, NewObjectAnswers) {
  const IndexClass& c = GetParam();
  auto object = NewObject<IIndexObject>(*c.clsid);
  ASSERT_TRUE(object);
  for (Getter getter : {&IIndexObject::GetName, &IIndexObject::GetDescription, &IIndexObject::GetUTCDateTime,
                        &IIndexObject::GetExtraObject, &IIndexObject::GetIndex}) {
    IUnknown* out = reinterpret_cast<IUnknown*>(0x1);
    EXPECT_EQ((object.Get()->*getter)(IID_IUnknown, reinterpret_cast<void**>(&out)), kAbsent);
    EXPECT_EQ(out, reinterpret_cast<IUnknown*>(0x1));  // untouched
  }
  DWORD kind = 0;
  ASSERT_EQ(object->GetKind(&kind), S_OK);
  EXPECT_EQ(kind, c.kind);
  EXPECT_EQ(object->GetKind(nullptr), E_INVALIDARG);
  const CLSID* clsid = nullptr;
  ASSERT_EQ(object->GetClassID(&clsid), S_OK);
  EXPECT_TRUE(IsEqualCLSID(*clsid, *c.clsid));
  EXPECT_EQ(object->GetClassID(nullptr), E_INVALIDARG);
  // The database-object part without a record.
  DWORD id = 0;
  EXPECT_EQ(object->GetId(&id), E_UNEXPECTED);
  ComPtr<IHSDataBaseObject> asDbObject;
  ASSERT_EQ(object->QueryInterface(IID_IHSDataBaseObject, asDbObject.PutVoid()), S_OK);
  ASSERT_EQ(asDbObject->GetClassID(&clsid), S_OK);  // the same entry through the other interface
  EXPECT_TRUE(IsEqualCLSID(*clsid, *c.clsid));
}

TEST_P(EveryIndexClass, AnswersItsFiveInterfacesAndNoOther) {
  const IndexClass& c = GetParam();
  auto object = NewObject<IUnknown>(*c.clsid);
  ComPtr<IUnknown> primary, unknown;
  ASSERT_EQ(object->QueryInterface(*c.primary, primary.PutVoid()), S_OK);
  ASSERT_EQ(object->QueryInterface(IID_IUnknown, unknown.PutVoid()), S_OK);
  EXPECT_EQ(primary.Get(), unknown.Get());  // the primary pointer is the identity
  for (const IID* iid : {&IID_IHSStorable, &IID_IStreamable, &IID_IIndexObject, &IID_IHSDataBaseObject}) {
    ComPtr<IUnknown> view;
    EXPECT_EQ(object->QueryInterface(*iid, view.PutVoid()), S_OK) << GuidToString(*iid);
  }
  for (const IndexClass& other : kClasses) {
    if (IsEqualIID(*other.primary, *c.primary)) continue;
    ComPtr<IUnknown> view;
    EXPECT_EQ(object->QueryInterface(*other.primary, view.PutVoid()), E_NOINTERFACE) << other.name;
  }
  ComPtr<IUnknown> hashable;
  EXPECT_EQ(object->QueryInterface(IID_IHashable, hashable.PutVoid()), c.kind == 4 ? S_OK : E_NOINTERFACE);
}

TEST_P(EveryIndexClass, RefusedInterfaceLeavesNoObject) {
  ComPtr<IClassFactory> factory;
  ASSERT_EQ(GetRegisteredClassObject(*GetParam().clsid, IID_IClassFactory, factory.PutVoid()), S_OK);
  const LONG before = CObjectBase::ModuleObjectCount();
  IUnknown* out = reinterpret_cast<IUnknown*>(0x1);
  EXPECT_EQ(factory->CreateInstance(nullptr, IID_IRDateTime, reinterpret_cast<void**>(&out)), E_NOINTERFACE);
  EXPECT_EQ(out, nullptr);
  EXPECT_EQ(CObjectBase::ModuleObjectCount(), before);
  EXPECT_EQ(factory->LockServer(TRUE), E_NOTIMPL);
}

TEST_P(EveryIndexClass, FactoryServesAllItsWays) {
  const IndexClass& c = GetParam();
  ComPtr<IIndexObjectFactory> factory;
  ASSERT_EQ(GetRegisteredClassObject(*c.clsid, IID_IIndexObjectFactory, factory.PutVoid()), S_OK);
  for (const IID* iid : {&IID_IUnknown, &IID_IClassFactory, &IID_IHSStorableFactory}) {
    ComPtr<IUnknown> view;
    ASSERT_EQ(factory->QueryInterface(*iid, view.PutVoid()), S_OK);
    EXPECT_EQ(view.Get(), static_cast<IUnknown*>(factory.Get()));
  }
  ComPtr<IStreamableFactory> streams;
  ASSERT_EQ(factory->QueryInterface(IID_IStreamableFactory, streams.PutVoid()), S_OK);
  EXPECT_NE(static_cast<void*>(streams.Get()), static_cast<void*>(factory.Get()));  // the second pointer
  EXPECT_EQ(streams->LockServer(FALSE), E_NOTIMPL);

  // From a node and from a stream, each loaded from what a new object saves.
  auto source = NewObject<IIndexObject>(*c.clsid);
  source->SetName(Ansi("one").Get());
  auto node = NewNode();
  ASSERT_TRUE(SUCCEEDED(NodeSave(source.Get(), node.Get())));
  ComPtr<IIndexObject> fromNode, fromStream;
  ASSERT_EQ(factory->CreateFromNode(node.Get(), IID_IIndexObject, fromNode.PutVoid()), S_OK);
  EXPECT_EQ(FieldsOf(Held(&IIndexObject::GetName, fromNode.Get()).Get()).bytes, "one");
  const Saved saved = StreamSave(source.Get());
  ASSERT_TRUE(SUCCEEDED(saved.hr));
  ReaderStream in(saved.bytes);
  ASSERT_EQ(streams->CreateFromStream(in.In(), IID_IIndexObject, fromStream.PutVoid()), S_OK);
  EXPECT_EQ(FieldsOf(Held(&IIndexObject::GetName, fromStream.Get()).Get()).bytes, "one");
  EXPECT_EQ(factory->CreateFromNode(node.Get(), IID_IIndexObject, nullptr), E_INVALIDARG);
  EXPECT_EQ(streams->CreateFromStream(in.In(), IID_IIndexObject, nullptr), E_INVALIDARG);

  // For a record: attached, and the record's object.
  auto database = NewDataBase();
  ComPtr<IHSDataBaseRecord> record;
  ASSERT_EQ(database->CreateRecord(IID_IHSDataBaseRecord, record.PutVoid()), S_OK);
  ComPtr<IIndexObject> bound;
  ASSERT_EQ(factory->CreateForRecord(record.Get(), IID_IIndexObject, bound.PutVoid()), S_OK);
  DWORD id = 0, recordId = 0;
  ASSERT_EQ(bound->GetId(&id), S_OK);
  record->GetId(&recordId);
  EXPECT_EQ(id, recordId);
  ComPtr<IUnknown> held;
  ASSERT_EQ(record->GetObject(IID_IUnknown, held.PutVoid()), S_OK);
  EXPECT_EQ(held.Get(), Identity(bound.Get()));
  EXPECT_EQ(factory->CreateForRecord(record.Get(), IID_IIndexObject, nullptr), E_INVALIDARG);
}

// The common getters and setters, on one class: the entries are shared.

TEST(CommonPart, SettersKeepWhatTheyAreGiven) {
  auto object = NewObject<IIndexObject>(CLSID_CAttribute);
  auto name = Ansi("name");
  ASSERT_EQ(object->SetName(name.Get()), S_OK);
  ComPtr<IRStringData> text;
  ASSERT_EQ(object->GetName(IID_IRStringData, text.PutVoid()), S_OK);
  EXPECT_EQ(static_cast<IUnknown*>(text.Get()), Identity(name.Get()));
  ComPtr<IUnknown> missing;
  EXPECT_EQ(object->GetName(IID_IRDateTime, missing.PutVoid()), E_NOINTERFACE);  // the object's own answer
  EXPECT_EQ(object->SetName(nullptr), S_OK);
  EXPECT_EQ(object->GetName(IID_IUnknown, missing.PutVoid()), kAbsent);

  // Anything goes as the extra object, and is kept as given.
  auto extra = NewNode();
  ASSERT_EQ(object->SetExtraObject(extra.Get()), S_OK);
  EXPECT_EQ(Held(&IIndexObject::GetExtraObject, object.Get()).Get(), Identity(extra.Get()));
}

TEST(CommonPart, IndexIsWhatAnswersIMCIndex) {
  auto object = NewObject<IIndexObject>(CLSID_CAttribute);
  ComPtr<IUnknown> held;
  EXPECT_EQ(object->SetIndex(Ansi("no index").Get()), E_NOINTERFACE);
  EXPECT_EQ(object->GetIndex(IID_IUnknown, held.PutVoid()), kAbsent);
  auto index = NewMCIndex();
  ASSERT_EQ(object->SetIndex(static_cast<IMCIndex*>(index.Get())), S_OK);
  ComPtr<IMCIndex> got;
  ASSERT_EQ(object->GetIndex(IID_IMCIndex, got.PutVoid()), S_OK);
  EXPECT_EQ(got.Get(), static_cast<IMCIndex*>(index.Get()));
  // A refused object clears what was held before.
  EXPECT_EQ(object->SetIndex(NewNode().Get()), E_NOINTERFACE);
  EXPECT_EQ(object->GetIndex(IID_IUnknown, held.PutVoid()), kAbsent);
  ASSERT_EQ(object->SetIndex(static_cast<IMCIndex*>(index.Get())), S_OK);
  EXPECT_EQ(object->SetIndex(nullptr), S_OK);
  EXPECT_EQ(object->GetIndex(IID_IUnknown, held.PutVoid()), kAbsent);
}

TEST(CommonPart, NodeFormRemovesUnsetChildren) {
  auto object = NewObject<IIndexObject>(CLSID_CAttribute);
  object->SetName(Ansi("name").Get());
  object->SetUTCDateTime(NewDateTime(2003, 1, 1, 0, 0, 0).Get());
  auto node = NewNode();
  Child(node.Get(), 2);  // a description from before
  Child(node.Get(), 4);
  ASSERT_EQ(NodeSave(object.Get(), node.Get()), S_OK);
  EXPECT_TRUE(HasChild(node.Get(), 1));
  EXPECT_FALSE(HasChild(node.Get(), 2));
  EXPECT_TRUE(HasChild(node.Get(), 3));
  EXPECT_FALSE(HasChild(node.Get(), 4));

  auto loaded = NewObject<IIndexObject>(CLSID_CAttribute);
  ASSERT_EQ(NodeLoad(loaded.Get(), node.Get()), S_OK);
  EXPECT_EQ(FieldsOf(Held(&IIndexObject::GetName, loaded.Get()).Get()).bytes, "name");
  ComPtr<IRDateTime> time;
  ASSERT_EQ(loaded->GetUTCDateTime(IID_IRDateTime, time.PutVoid()), S_OK);
  LONG y = 0, m = 0, d = 0;
  time->GetDate(&y, &m, &d);
  EXPECT_EQ(y, 2003);

  // A node without children 1-4 loads with four null fields, also over
  // fields that were set.
  ASSERT_EQ(NodeLoad(loaded.Get(), NewNode().Get()), S_OK);
  for (Getter getter : {&IIndexObject::GetName, &IIndexObject::GetDescription, &IIndexObject::GetUTCDateTime,
                        &IIndexObject::GetExtraObject})
    EXPECT_FALSE(Held(getter, loaded.Get()));
  // An unreadable child is no failure either.
  auto damaged = NewNode();
  constexpr CLSID kNoSuchClass = MakeGuid("{5E1F00FF-0000-4000-8000-0000000000D9}");
  WriteNodeClassId(Child(damaged.Get(), 1).Get(), &kNoSuchClass);
  DataOf(Child(damaged.Get(), 2).Get())->SetU32(5);
  EXPECT_EQ(NodeLoad(loaded.Get(), damaged.Get()), S_OK);
  EXPECT_FALSE(Held(&IIndexObject::GetName, loaded.Get()));
  EXPECT_FALSE(Held(&IIndexObject::GetDescription, loaded.Get()));
}

TEST(CommonPart, StreamFormAnswersTheLastObject) {
  auto object = NewObject<IIndexObject>(CLSID_CAttribute);
  const Saved empty = StreamSave(object.Get());
  EXPECT_EQ(empty.hr, kNullObject);
  EXPECT_EQ(empty.bytes.size(), 4u * 16);
  EXPECT_EQ(StreamLoad(object.Get(), empty.bytes), kNullObject);

  object->SetExtraObject(NewDateTime(2000, 2, 3, 4, 5, 6).Get());
  const Saved full = StreamSave(object.Get());
  EXPECT_EQ(full.hr, S_OK);
  EXPECT_EQ(StreamLoad(object.Get(), full.bytes), S_OK);

  // Cut inside the extra object: the reader's failure, the fields read
  // before stay set.
  object->SetName(Ansi("kept").Get());
  Bytes cut = StreamSave(object.Get()).bytes;
  cut.resize(cut.size() - 3);
  auto loaded = NewObject<IIndexObject>(CLSID_CAttribute);
  EXPECT_EQ(StreamLoad(loaded.Get(), cut), MakeHr(0x80040503u));
  EXPECT_EQ(FieldsOf(Held(&IIndexObject::GetName, loaded.Get()).Get()).bytes, "kept");
  EXPECT_FALSE(Held(&IIndexObject::GetExtraObject, loaded.Get()));
}

TEST(CommonPart, NullArguments) {
  auto object = NewObject<IIndexObject>(CLSID_CAttribute);
  ExpectStoredFormsRefuseNull(object.Get());
  EXPECT_EQ(object->CopyFrom(FALSE, nullptr), E_INVALIDARG);
}

TEST(CommonPart, CopySharesAndSkipsWhatTheSourceLacks) {
  auto database = NewDataBase();
  auto source = NewObjectIn<IIndexObject>(database.Get(), CLSID_CAttribute);
  auto target = NewObjectIn<IIndexObject>(database.Get(), CLSID_CAttribute);
  auto name = Ansi("name");
  auto description = Ansi("target's own");
  source->SetName(name.Get());
  source->SetRolloutNumber(4);
  target->SetDescription(description.Get());
  ASSERT_EQ(target->CopyFrom(FALSE, source.Get()), S_OK);  // no date-time in the source: still S_OK
  EXPECT_EQ(Held(&IIndexObject::GetName, target.Get()).Get(), Held(&IIndexObject::GetName, source.Get()).Get());
  EXPECT_EQ(Held(&IIndexObject::GetDescription, target.Get()).Get(), Identity(description.Get()));
  EXPECT_FALSE(Held(&IIndexObject::GetUTCDateTime, target.Get()));
  DWORD rollout = 0;
  target->GetRolloutNumber(&rollout);
  EXPECT_EQ(rollout, 4u);  // the database-object part came over
  // The index is neither copied nor saved.
  auto index = NewMCIndex();
  source->SetIndex(static_cast<IMCIndex*>(index.Get()));
  ASSERT_EQ(target->CopyFrom(FALSE, source.Get()), S_OK);
  EXPECT_FALSE(Held(&IIndexObject::GetIndex, target.Get()));
  // A source that is no index object.
  EXPECT_EQ(target->CopyFrom(FALSE, NewNode().Get()), E_NOINTERFACE);
}

}  // namespace
