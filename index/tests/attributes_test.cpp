// Attribute sets: the type, the attribute list of the set's record, the
// copy and the set inside a database's stored forms.
#include <gtest/gtest.h>

#include <vector>

#include "index/attributes.h"
#include "index/indexenums.h"
#include "index/tests/testobjects.h"
#include "storage/nodes/nodehelpers.h"

namespace {

// The record ids the set's attribute list enumerates, in order.
std::vector<DWORD> AttributeIds(IAttributesSet* set) {
  ComPtr<IAttributeEnum> attributes;
  EXPECT_EQ(set->EnumAttributes(IID_IAttributeEnum, attributes.PutVoid()), S_OK);
  std::vector<DWORD> ids;
  if (!attributes) return ids;
  ComPtr<IAttribute> attribute;
  while (attributes->NextTyped(1, attribute.Put(), nullptr) == S_OK) ids.push_back(IdOf(attribute.Get()));
  return ids;
}

TEST(AttributesSet, ListNeedsARecord) {
  auto set = NewObject<IAttributesSet>(CLSID_CAttributesSet);
  auto database = NewDataBase();
  auto attribute = NewObjectIn<IAttribute>(database.Get(), CLSID_CAttribute);
  ComPtr<IUnknown> attributes;
  EXPECT_EQ(set->AddAttribute(attribute.Get()), E_UNEXPECTED);
  EXPECT_EQ(set->RemoveAttribute(attribute.Get()), E_UNEXPECTED);
  EXPECT_EQ(set->EnumAttributes(IID_IAttributeEnum, attributes.PutVoid()), E_UNEXPECTED);
  DWORD type = 5;
  ASSERT_EQ(set->GetType(&type), S_OK);
  EXPECT_EQ(type, 0u);
  EXPECT_EQ(set->GetType(nullptr), E_INVALIDARG);
}

TEST(AttributesSet, EnumeratesInRecordIdOrder) {
  auto database = NewDataBase();
  std::vector<ComPtr<IAttribute>> attributes;
  for (int i = 0; i < 3; ++i) attributes.push_back(NewObjectIn<IAttribute>(database.Get(), CLSID_CAttribute));
  auto set = NewObjectIn<IAttributesSet>(database.Get(), CLSID_CAttributesSet);

  // Bound but without a list yet: an empty enumerator of the class.
  ComPtr<IAttributeEnum> none;
  ASSERT_EQ(set->EnumAttributes(IID_IAttributeEnum, none.PutVoid()), S_OK);
  IAttribute* item = nullptr;
  ULONG fetched = 3;
  EXPECT_EQ(none->NextTyped(1, &item, &fetched), S_FALSE);
  EXPECT_EQ(fetched, 0u);
  ComPtr<IUnknown> nothing;
  EXPECT_EQ(none->GetDataBase(IID_IUnknown, nothing.PutVoid()), kAbsent);
  EXPECT_EQ(set->RemoveAttribute(attributes[0].Get()), kAbsent);

  for (int i : {2, 0, 1}) ASSERT_EQ(set->AddAttribute(attributes[size_t(i)].Get()), S_OK);
  EXPECT_EQ(AttributeIds(set.Get()), (std::vector<DWORD>{1, 2, 3}));

  // Removing one that was never added changes nothing.
  auto stranger = NewObjectIn<IAttribute>(database.Get(), CLSID_CAttribute);
  EXPECT_EQ(set->RemoveAttribute(stranger.Get()), kAbsent);
  EXPECT_EQ(AttributeIds(set.Get()), (std::vector<DWORD>{1, 2, 3}));
  ASSERT_EQ(set->RemoveAttribute(attributes[1].Get()), S_OK);
  EXPECT_EQ(AttributeIds(set.Get()), (std::vector<DWORD>{1, 3}));
  EXPECT_EQ(set->AddAttribute(NewNode().Get()), E_NOINTERFACE);
}

TEST(AttributesSet, CopyTakesTheTypeNotTheAttributes) {
  auto database = NewDataBase();
  auto attribute = NewObjectIn<IAttribute>(database.Get(), CLSID_CAttribute);
  auto source = NewObjectIn<IAttributesSet>(database.Get(), CLSID_CAttributesSet);
  auto target = NewObjectIn<IAttributesSet>(database.Get(), CLSID_CAttributesSet);
  source->SetType(7);
  source->SetName(NewNode().Get());
  ASSERT_EQ(source->AddAttribute(attribute.Get()), S_OK);
  for (BOOL copyAll : {FALSE, TRUE}) {
    ASSERT_EQ(target->CopyFrom(copyAll, source.Get()), S_OK);
    DWORD type = 0;
    target->GetType(&type);
    EXPECT_EQ(type, 7u);
    EXPECT_EQ(Held(&IIndexObject::GetName, target.Get()).Get(), Held(&IIndexObject::GetName, source.Get()).Get());
    EXPECT_TRUE(AttributeIds(target.Get()).empty());
  }
  EXPECT_EQ(target->CopyFrom(FALSE, attribute.Get()), E_NOINTERFACE);  // an attribute is no set
}

TEST(AttributesSet, NodeFormKeepsTheTypeAtChild11) {
  auto set = NewObject<IAttributesSet>(CLSID_CAttributesSet);
  set->SetType(0xFFFFFFFFu);
  auto node = NewNode();
  ASSERT_EQ(NodeSave(set.Get(), node.Get()), S_OK);
  DWORD stored = 0;
  ASSERT_EQ(ReadNodeField(node.Get(), HSGetU32(&stored), {11}), S_OK);
  EXPECT_EQ(stored, 0xFFFFFFFFu);

  // Without child 11: the type as it was, the common part loaded, and the
  // read's failure.
  auto loaded = NewObject<IAttributesSet>(CLSID_CAttributesSet);
  loaded->SetType(3);
  auto withoutType = NewNode();
  DataOf(Child(withoutType.Get(), 1).Get())->SetInterface(NewNode().Get());
  EXPECT_EQ(NodeLoad(loaded.Get(), withoutType.Get()), MakeHr(0x80040500u));
  DWORD type = 0;
  loaded->GetType(&type);
  EXPECT_EQ(type, 3u);
  EXPECT_TRUE(Held(&IIndexObject::GetName, loaded.Get()));
  EXPECT_FALSE(HasChild(withoutType.Get(), 11));  // nothing was made in the node read
}

// The attribute list is saved with the records, the type with the set.
TEST(AttributesSet, TravelsWithItsDataBase) {
  auto database = NewDataBase();
  auto first = NewObjectIn<IAttribute>(database.Get(), CLSID_CAttribute);
  auto second = NewObjectIn<IAttribute>(database.Get(), CLSID_CAttribute);
  auto set = NewObjectIn<IAttributesSet>(database.Get(), CLSID_CAttributesSet);
  set->SetType(9);
  set->AddAttribute(second.Get());
  set->AddAttribute(first.Get());
  const DWORD setId = IdOf(set.Get());

  const Saved saved = StreamSave(database.Get());
  ASSERT_EQ(saved.hr, S_OK);
  auto copy = NewDataBase();
  ASSERT_EQ(StreamLoad(copy.Get(), saved.bytes), S_OK);
  auto loaded = ObjectOfRecord<IAttributesSet>(copy.Get(), setId);
  ASSERT_TRUE(loaded);
  DWORD type = 0;
  loaded->GetType(&type);
  EXPECT_EQ(type, 9u);
  EXPECT_EQ(AttributeIds(loaded.Get()), (std::vector<DWORD>{1, 2}));
}

// A set record whose stored object lacks child 11 fails the database's
// load with the read's code instead of losing the set.
TEST(AttributesSet, DataBaseNodeWithoutTypeFailsToLoad) {
  auto database = NewDataBase();
  auto set = NewObjectIn<IAttributesSet>(database.Get(), CLSID_CAttributesSet);
  set->SetType(4);
  const DWORD setId = IdOf(set.Get());
  auto tree = NewNode();
  ASSERT_EQ(NodeSave(database.Get(), tree.Get()), S_OK);

  // The set's object as a class id and fields at child 16 of its record.
  auto recordNode = Child(tree.Get(), LONG(setId));
  ASSERT_EQ(recordNode->RemoveChild(16), S_OK);
  auto objectNode = Child(recordNode.Get(), 16);
  ASSERT_EQ(WriteNodeClassId(objectNode.Get(), &CLSID_CAttributesSet), S_OK);
  ASSERT_EQ(SetNodePathValue(objectNode.Get(), HSSetU32(6), {11}), S_OK);

  auto loaded = NewDataBase();
  ASSERT_EQ(NodeLoad(loaded.Get(), tree.Get()), S_OK);
  auto withType = ObjectOfRecord<IAttributesSet>(loaded.Get(), setId);
  ASSERT_TRUE(withType);
  DWORD type = 0;
  withType->GetType(&type);
  EXPECT_EQ(type, 6u);

  ASSERT_EQ(objectNode->RemoveChild(11), S_OK);
  EXPECT_EQ(NodeLoad(NewDataBase().Get(), tree.Get()), MakeHr(0x80040500u));
}

}  // namespace
