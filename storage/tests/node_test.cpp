#include <functional>

#include "storage/nodes/nodehelpers.h"
#include "storage/tests/fixtures.h"
#include "storage/tests/storable_only.h"
#include "storage/util/datetime.h"
#include "storage/util/md5.h"

namespace {

std::vector<LONG> KeysOf(IRHSNode* node) {
  std::vector<LONG> keys;
  ComPtr<IHSNodeEnum> e;
  EXPECT_EQ(node->EnumChildren(IID_IHSNodeEnum, e.PutVoid()), S_OK);
  IRHSNode* child = nullptr;
  ULONG fetched = 0;
  while (e->Next(1, &child, &fetched) == S_OK) {
    LONG key;
    child->GetKey(&key);
    keys.push_back(key);
    child->Release();
  }
  return keys;
}

ComPtr<IWDateTime> NewDate(LONG year) {
  ComPtr<IWDateTime> date;
  EXPECT_EQ(CreateRegisteredInstance(CLSID_CDateTime, IID_IWDateTime, date.PutVoid()), S_OK);
  date->SetDate(year, 1, 1);
  return date;
}

TEST(NodeValue, GettersAnswerOnlyTheirOwnTag) {
  auto node = NewNode();
  auto data = DataOf(node.Get());
  data->SetU16(7);
  DWORD u32 = 99;
  WORD u16 = 0;
  EXPECT_EQ(data->GetU32(&u32), HS_E_WRONG_TYPE);
  EXPECT_EQ(u32, 99u);  // untouched
  EXPECT_EQ(data->GetU16(&u16), S_OK);
  EXPECT_EQ(u16, 7);
  data->SetS08(-3);
  char s08 = 0;
  EXPECT_EQ(data->GetS08(&s08), S_OK);
  EXPECT_EQ(s08, -3);
}

TEST(NodeValue, TextAndBlobCopyOut) {
  auto node = NewNode();
  auto data = DataOf(node.Get());
  data->SetString16(u"abc");
  WCHAR buffer[4];
  ULONG length = 0;
  EXPECT_EQ(data->GetString16(buffer, 4, &length), S_OK);  // exactly length + 1
  EXPECT_EQ(std::u16string(buffer), u"abc");
  buffer[0] = u'#';
  EXPECT_EQ(data->GetString16(buffer, 3, &length), HS_E_BUFFER_TOO_SMALL);
  EXPECT_EQ(length, 4u);
  EXPECT_EQ(buffer[0], 0);
  EXPECT_EQ(data->GetString16(nullptr, 0, nullptr), E_INVALIDARG);

  const BYTE bytes[3] = {1, 2, 3};
  data->SetBlob(bytes, 3);
  BYTE out[2] = {9, 9};
  EXPECT_EQ(data->GetBlob(out, 2, &length), HS_E_BUFFER_TOO_SMALL);
  EXPECT_EQ(length, 3u);
  EXPECT_EQ(out[0], 9);
}

TEST(NodeValue, HeldAndSerialisedObjects) {
  auto node = NewNode();
  auto data = DataOf(node.Get());
  auto date = NewDate(2000);

  ASSERT_EQ(data->SetInterface(date.Get()), S_OK);
  ComPtr<IUnknown> a, b;
  data->GetObject(IID_IUnknown, a.PutVoid());
  data->GetObject(IID_IUnknown, b.PutVoid());
  EXPECT_EQ(a.Get(), b.Get());  // tag 12: the same object

  ASSERT_EQ(data->SetObject(date.Get()), S_OK);
  data->GetObject(IID_IUnknown, a.PutVoid());
  data->GetObject(IID_IUnknown, b.PutVoid());
  EXPECT_NE(a.Get(), b.Get());  // tag 13: a new copy each time
  ComPtr<IRDateTime> copy;
  ASSERT_EQ(a.As(&copy), S_OK);
  SHORT order = 9;
  copy->Compare(date.Get(), &order);
  EXPECT_EQ(order, 0);

  // Two values holding one object are not equal; an empty one says so.
  auto other = NewNode();
  auto otherData = DataOf(other.Get());
  data->SetInterface(date.Get());
  otherData->SetInterface(date.Get());
  EXPECT_EQ(data->IsEqual(otherData.Get()), S_FALSE);
  otherData->SetInterface(nullptr);
  EXPECT_EQ(data->IsEqual(otherData.Get()), HS_E_ABSENT);
}

TEST(NodeValue, SetObjectOfAnUnstorableObjectKeepsTheOldValue) {
  auto node = NewNode();
  auto data = DataOf(node.Get());
  data->SetU32(5);
  auto* plain = new CMd5Digest;  // neither storable interface
  EXPECT_EQ(data->SetObject(static_cast<IMd5Digest*>(plain)), E_NOINTERFACE);
  plain->Release();
  DWORD v = 0;
  EXPECT_EQ(data->GetU32(&v), S_OK);
  EXPECT_EQ(v, 5u);
}

TEST(NodeValue, CopyFromCopiesEveryKind) {
  auto date = NewDate(1999);
  const BYTE blob[2] = {7, 8};
  std::function<void(IWHSNodeData*)> setters[] = {
      [](IWHSNodeData* d) { d->SetBool(5); },        [](IWHSNodeData* d) { d->SetS16(-9); },
      [](IWHSNodeData* d) { d->SetU32(0xFFFFFFFF); }, [](IWHSNodeData* d) { d->SetString08("x"); },
      [](IWHSNodeData* d) { d->SetString16(u"yz"); }, [&](IWHSNodeData* d) { d->SetBlob(blob, 2); },
  };
  for (auto& set : setters) {
    auto from = NewNode(), to = NewNode();
    set(DataOf(from.Get()).Get());
    ASSERT_EQ(DataOf(to.Get())->CopyFrom(DataOf(from.Get()).Get()), S_OK);
    EXPECT_EQ(DataOf(to.Get())->IsEqual(DataOf(from.Get()).Get()), S_OK);
  }
  auto from = NewNode(), to = NewNode();
  DataOf(from.Get())->SetInterface(date.Get());
  ASSERT_EQ(DataOf(to.Get())->CopyFrom(DataOf(from.Get()).Get()), S_OK);
  ComPtr<IUnknown> held;
  DataOf(to.Get())->GetObject(IID_IUnknown, held.PutVoid());
  ComPtr<IUnknown> original;
  date.As(&original);
  EXPECT_EQ(held.Get(), original.Get());  // shared, not cloned
}

TEST(Node, ChildrenOrderByUnsignedKey) {
  auto root = NewNode();
  for (LONG key : {2, -2, 0, 1, -5, -1}) Child(root.Get(), key);
  EXPECT_EQ(KeysOf(root.Get()), std::vector<LONG>({0, 1, 2, -5, -2, -1}));
}

TEST(Node, CreateAndRemoveChildren) {
  auto root = NewNode();
  EXPECT_EQ(root->RemoveChild(3), S_OK);  // never had children
  ComPtr<IWHSNode> first, second;
  EXPECT_EQ(root->CreateChild(5, IID_IWHSNode, first.PutVoid()), S_OK);
  EXPECT_EQ(root->CreateChild(5, IID_IWHSNode, second.PutVoid()), MakeHr(0x00040502u));
  EXPECT_EQ(first.Get(), second.Get());
  EXPECT_EQ(root->RemoveChild(3), HS_E_NO_CHILD);
  ComPtr<IRHSNode> parent;
  EXPECT_EQ(first->GetParent(IID_IRHSNode, parent.PutVoid()), S_OK);
  EXPECT_EQ(root->RemoveChild(5), S_OK);
  EXPECT_EQ(first->GetParent(IID_IRHSNode, parent.PutVoid()), HS_E_NO_CHILD);
  LONG count = 9;
  root->GetChildCount(&count);
  EXPECT_EQ(count, 0);
}

TEST(Node, CloneKeepsEveryKeyAndCopyFromRefilesAChild) {
  auto root = NewNode();
  auto a = Child(root.Get(), 3);
  auto b = Child(a.Get(), -4);
  DataOf(Child(b.Get(), 9).Get())->SetString08("deep");

  ComPtr<IWHSNode> clone;
  ASSERT_EQ(a->Clone(7, IID_IWHSNode, clone.PutVoid()), S_OK);
  LONG key = 0;
  clone->GetKey(&key);
  EXPECT_EQ(key, 7);
  ComPtr<IRHSNode> parent;
  EXPECT_EQ(clone->GetParent(IID_IRHSNode, parent.PutVoid()), HS_E_NO_CHILD);
  ComPtr<IRHSNode> deep;
  ASSERT_EQ(OpenNodePath(FALSE, clone.Get(), IID_IRHSNode, deep.PutVoid(), {-4, 9}), S_OK);
  char text[8];
  ASSERT_EQ(DataOf(deep.Get())->GetString08(text, 8, nullptr), S_OK);
  EXPECT_STREQ(text, "deep");

  // a copies a source of key 11: it moves to 11 in its parent.
  auto source = NewNode();
  auto keyed = Child(source.Get(), 11);
  ASSERT_EQ(a->CopyFrom(TRUE, keyed.Get()), S_OK);
  EXPECT_EQ(KeysOf(root.Get()), std::vector<LONG>({11}));
  a->GetKey(&key);
  EXPECT_EQ(key, 11);
}

TEST(Node, IsEqualComparesKeysValuesAndChildren) {
  auto a = NewNode(), b = NewNode();
  DataOf(Child(a.Get(), 1).Get())->SetU32(3);
  DataOf(Child(b.Get(), 1).Get())->SetU32(3);
  EXPECT_EQ(a->IsEqual(b.Get()), S_OK);
  DataOf(Child(b.Get(), 1).Get())->SetU32(4);
  EXPECT_EQ(a->IsEqual(b.Get()), S_FALSE);
  DataOf(Child(b.Get(), 1).Get())->SetU32(3);
  Child(b.Get(), 2);
  EXPECT_EQ(a->IsEqual(b.Get()), S_FALSE);
}

TEST(Node, StreamEndingInsideAChildIsDamaged) {
  // A root announcing two children, with one.
  ReaderStream in({0x0C, 0xFF, 0xFF, 0xFF, 0xFF, 0x00, 0x02, 0x01, 0x01, 0x00});
  auto node = NewNode();
  ComPtr<IStreamable> loader;
  node.As(&loader);
  EXPECT_EQ(loader->Load(in.In()), HS_E_DAMAGED);
}

TEST(Node, StoredChildrenOutOfOrderAndRepeatedKeys) {
  ReaderStream in({
      0x09, 0x00, 0x00, 0x03,  // root: key 0, empty value, three children
      0x01, 0x05, 0x00,        //   key 5, empty, no children
      0x01, 0x02, 0x00,        //   key 2, empty, no children
      0x09, 0x05, 0x00, 0x01,  //   key 5 again, empty, one child:
      0x01, 0x07, 0x00,        //     key 7, empty, no children
  });
  auto node = NewNode();
  ComPtr<IStreamable> loader;
  node.As(&loader);
  ASSERT_EQ(loader->Load(in.In()), S_OK);
  EXPECT_EQ(KeysOf(node.Get()), std::vector<LONG>({2, 5}));
  // The later child of key 5 wins.
  ComPtr<IRHSNode> five;
  ASSERT_EQ(node->GetChild(5, IID_IRHSNode, five.PutVoid()), S_OK);
  EXPECT_EQ(KeysOf(five.Get()), std::vector<LONG>({7}));
  ComPtr<IRHSNode> parent;
  ASSERT_EQ(five->GetParent(IID_IRHSNode, parent.PutVoid()), S_OK);
  EXPECT_EQ(parent.Get(), static_cast<IRHSNode*>(node.Get()));
}

TEST(Node, LargeKeysAndCountsRoundTrip) {
  auto root = NewNode();
  for (LONG key : {0x10000, 0x12345678, -65536, -61441, 70000}) Child(root.Get(), key);
  for (LONG key = 100; key < 100 + 70000; ++key) Child(root.Get(), key);
  const Bytes form = TreeForm(root.Get());
  ReaderStream in(form);
  auto copy = NewNode();
  ComPtr<IStreamable> loader;
  copy.As(&loader);
  ASSERT_EQ(loader->Load(in.In()), S_OK);
  EXPECT_EQ(copy->IsEqual(root.Get()), S_OK);
}

TEST(Node, StorableFormInsideANode) {
  auto inner = NewNode();
  DataOf(Child(inner.Get(), 4).Get())->SetU32(8);
  ComPtr<IHSStorable> storable;
  inner.As(&storable);
  auto target = NewNode();
  ASSERT_EQ(storable->Save(target.Get()), S_OK);
  // Below child 1, re-filed under the saved node's own key.
  ComPtr<IRHSNode> holder, placed;
  ASSERT_EQ(target->GetChild(1, IID_IRHSNode, holder.PutVoid()), S_OK);
  ASSERT_EQ(holder->GetChild(-1, IID_IRHSNode, placed.PutVoid()), S_OK);
  EXPECT_EQ(placed->IsEqual(inner.Get()), S_OK);

  auto back = NewNode();
  ComPtr<IHSStorable> loader;
  back.As(&loader);
  ASSERT_EQ(loader->Load(target.Get()), S_OK);
  EXPECT_EQ(back->IsEqual(inner.Get()), S_OK);
}

TEST(Node, SaveToMemoryAndCloneStoredObject) {
  auto* source = new CTestNodeOnly;
  source->SetField(12);
  auto node = NewNode();
  ASSERT_EQ(SaveObjectToNode(node.Get(), static_cast<ITestField*>(source)), S_OK);
  source->Release();

  ComPtr<IHSNodeByteSave> saver;
  node.As(&saver);
  BYTE* block = nullptr;
  ULONG size = 0;
  ASSERT_EQ(saver->SaveToMemory(&block, &size), S_OK);
  EXPECT_EQ(Bytes(block, block + size), TreeForm(node.Get()));
  CoTaskMemFree(block);

  ComPtr<ITestField> first, second;
  ASSERT_EQ(CloneStoredObject(node.Get(), IID_ITestField, first.PutVoid()), S_OK);
  ASSERT_EQ(CloneStoredObject(node.Get(), IID_ITestField, second.PutVoid()), S_OK);
  EXPECT_EQ(first->Field(), 12u);
  EXPECT_NE(first.Get(), second.Get());
  first->SetField(1);
  EXPECT_EQ(second->Field(), 12u);
}

}  // namespace
