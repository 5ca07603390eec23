/*
 * Tests the helpers that read and write values and objects in node trees, along with failed loads
 * in storable factories and the date class. Path helpers take a list of child keys and reach a
 * value from a top node; holder classes chain such calls and remember the first failure. An object
 * goes into a node by reference or as a class id with fields, and comes back through the matching
 * create call. A forwarding node repeats the path tests on a top node of another class.
 */
#include "storage/nodes/nodehelpers.h"
#include "storage/streams/storable.h"
#include "storage/tests/fixtures.h"
#include "storage/tests/storable_only.h"
#include "storage/util/datetime.h"

namespace {

// The 16-byte class id takes four u32 children with keys -2 to -5, which stay clear of field keys
// such as 3 for a date's day. A node without them gives E_UNEXPECTED, not a zero id.
TEST(NodeHelpers, ClassIdWordsAtMinusTwoToMinusFive) {
  auto node = NewNode();
  ASSERT_EQ(WriteNodeClassId(node.Get(), &CLSID_CHSNode), S_OK);
  const std::pair<LONG, DWORD> expected[] = {{-2, 0xD98085D1}, {-3, 0x11D37586}, {-4, 0x10008AB0}, {-5, 0x2B5A305A}};
  for (const auto& [key, word] : expected) {
    DWORD v = 0;
    ASSERT_EQ(GetNodePathValue(node.Get(), HSGetU32(&v), {key}), S_OK);
    EXPECT_EQ(v, word) << key;
  }
  CLSID back{};
  ASSERT_EQ(ReadNodeClassId(node.Get(), &back), S_OK);
  EXPECT_TRUE(IsEqualGUID(back, CLSID_CHSNode));
  EXPECT_EQ(WriteNodeClassId(nullptr, &CLSID_CHSNode), E_INVALIDARG);
  auto empty = NewNode();
  EXPECT_EQ(ReadNodeClassId(empty.Get(), &back), E_UNEXPECTED);
}

// GetNodePathValue has a side effect: asking for the absent key 3 fails with HS_E_WRONG_TYPE, yet
// the child exists afterwards. OpenNodePath with FALSE, used further down, reports HS_E_NO_CHILD
// for an absent key.
TEST(NodeHelpers, ReadingAMissingFieldLeavesAnEmptyChild) {
  auto node = NewNode();
  DWORD v = 0;
  EXPECT_EQ(GetNodePathValue(node.Get(), HSGetU32(&v), {3}), HS_E_WRONG_TYPE);
  ComPtr<IRHSNode> left;
  ASSERT_EQ(node->GetChild(3, IID_IRHSNode, left.PutVoid()), S_OK);
  LONG tag = -1;
  DataOf(left.Get())->GetType(&tag);
  EXPECT_EQ(tag, HSV_EMPTY);

  // The first call fills the empty child with 4. The second finds a value there, still returns
  // S_OK and changes nothing, so the result does not tell whether it wrote.
  EXPECT_EQ(SetNodePathValueIfEmpty(node.Get(), HSSetU32(4), {3}), S_OK);
  EXPECT_EQ(SetNodePathValueIfEmpty(node.Get(), HSSetU32(5), {3}), S_OK);
  EXPECT_EQ(GetNodePathValue(node.Get(), HSGetU32(&v), {3}), S_OK);
  EXPECT_EQ(v, 4u);
}

TEST(NodeHelpers, HoldersChildCreatesOnlyForWriting) {
  auto node = NewNode();
  IRHSNodePtr reader(node.Get());
  IRHSNodePtr child;
  reader.Child(child, 4);
  EXPECT_EQ(child.Result(), HS_E_NO_CHILD);
  // The failure shows in the holder that was asked as well as in the child holder.
  EXPECT_EQ(reader.Result(), HS_E_NO_CHILD);
  LONG count = 9;
  node->GetChildCount(&count);
  EXPECT_EQ(count, 0);

  IWHSNodePtr writer(node.Get());
  IWHSNodePtr made;
  writer.Child(made, 4);
  EXPECT_EQ(made.Result(), S_OK);
  ASSERT_NE(made.Get(), nullptr);
  node->GetChildCount(&count);
  EXPECT_EQ(count, 1);
}

TEST(NodeHelpers, HolderStopsAtItsFirstFailure) {
  auto node = NewNode();
  DataOf(node.Get())->SetU32(1);  // the node holds a value of its own
  IWHSNodePtr writer(node.Get());
  DWORD wrongType = 0;
  // Key 1 is written; key 2 has no number to read and sets HS_E_WRONG_TYPE; the write to key 3 is
  // then skipped, which is why that child does not exist below.
  writer.SetU32(1, 10).GetU32(2, &wrongType).SetU32(3, 30);
  EXPECT_EQ(writer.Result(), HS_E_WRONG_TYPE);
  ComPtr<IRHSNode> third;
  EXPECT_EQ(node->GetChild(3, IID_IRHSNode, third.PutVoid()), HS_E_NO_CHILD);
  // New holders are used here, since writer keeps its first failure.
  EXPECT_EQ(IWHSNodePtr(node.Get()).SetValue(1, 2.5).Result(), E_NOTIMPL);
  EXPECT_EQ(IWHSNodePtr(nullptr).SetU32(1, 1).Result(), HS_E_ABSENT);
}

TEST(NodeHelpers, ObjectsInNodes) {
  ComPtr<IWDateTime> date;
  CreateRegisteredInstance(CLSID_CDateTime, IID_IWDateTime, date.PutVoid());
  auto node = NewNode();
  // Both interfaces: held by reference, no class id.
  ASSERT_EQ(SaveObjectToNode(node.Get(), date.Get()), S_OK);
  LONG tag = 0;
  DataOf(node.Get())->GetType(&tag);
  EXPECT_EQ(tag, HSV_INTERFACE);
  LONG count = 9;
  node->GetChildCount(&count);
  EXPECT_EQ(count, 0);
  // COM identity holds only for IUnknown pointers, so both sides are asked for IUnknown before
  // they are compared.
  ComPtr<IUnknown> same, original;
  ASSERT_EQ(CreateObjectFromNode(node.Get(), IID_IUnknown, same.PutVoid()), S_OK);
  date.As(&original);
  EXPECT_EQ(same.Get(), original.Get());
  // Loading fields into an object from a node that holds one is refused.
  EXPECT_EQ(LoadStorableFromNode(node.Get(), date.Get()), E_UNEXPECTED);

  // Node-only: class id and fields, created again from them.
  auto* nodeOnly = new CTestNodeOnly;
  nodeOnly->SetField(3);
  auto stored = NewNode();
  // stored starts empty, so saving also makes child 2 and its child 5 on the way.
  ASSERT_EQ(SaveObjectAtPath(stored.Get(), static_cast<ITestField*>(nodeOnly), {2, 5}), S_OK);
  nodeOnly->Release();
  ComPtr<ITestField> made;
  ASSERT_EQ(CreateObjectAtPath(stored.Get(), IID_ITestField, made.PutVoid(), {2, 5}), S_OK);
  EXPECT_EQ(made->Field(), 3u);
  EXPECT_EQ(CreateObjectAtPath(stored.Get(), IID_ITestField, made.PutVoid(), {2, 6}), HS_E_NO_CHILD);
}

TEST(StorableContract, FailedLoadLeavesNoObjectBehind) {
  ComPtr<IHSStorableFactory> factory;
  ASSERT_EQ(GetRegisteredClassObject(CLSID_CTestFailingLoad, IID_IHSStorableFactory, factory.PutVoid()), S_OK);
  auto node = NewNode();
  // Taken after the factory and the node exist, so those do not disturb the comparison; a
  // half-loaded object left behind would raise the count.
  const LONG before = CObjectBase::ModuleObjectCount();
  void* made = reinterpret_cast<void*>(1);
  EXPECT_EQ(factory->CreateFromNode(node.Get(), IID_IUnknown, &made), E_FAIL);
  EXPECT_EQ(made, nullptr);
  EXPECT_EQ(CObjectBase::ModuleObjectCount(), before);
  ComPtr<IStreamableFactory> streamFactory;
  ASSERT_EQ(factory.As(&streamFactory), S_OK);
  // The temporary buffer lives until the end of this statement, so it is gone before the count is
  // read again.
  EXPECT_EQ(streamFactory->CreateFromStream(NewBuffer().Get(), IID_IUnknown, &made), E_FAIL);
  EXPECT_EQ(CObjectBase::ModuleObjectCount(), before);
  EXPECT_EQ(factory->LockServer(TRUE), E_NOTIMPL);
  EXPECT_EQ(factory->CreateFromNode(node.Get(), IID_IUnknown, nullptr), E_INVALIDARG);
}

// The first field that differs decides: 1 June beats 30 May on the month, whatever the day and
// hour say. A year of -1 is 4294967295 when read as unsigned, so it counts as later than 2000.
TEST(DateTime, CompareGoesYearFirstThenDownToTheSecond) {
  struct Case {
    LONG a[6], b[6];
    SHORT result;
  } cases[] = {
      {{1999, 12, 31, 23, 59, 59}, {2000, 1, 1, 0, 0, 0}, -1},
      {{2000, 1, 1, 0, 0, 0}, {1999, 12, 31, 23, 59, 59}, 1},
      {{2000, 5, 5, 10, 10, 10}, {2000, 5, 5, 10, 10, 11}, -1},
      {{2000, 5, 5, 10, 10, 12}, {2000, 5, 5, 10, 10, 11}, 1},
      {{2000, 5, 5, 10, 10, 10}, {2000, 5, 5, 10, 10, 10}, 0},
      {{2000, 6, 1, 0, 0, 0}, {2000, 5, 30, 23, 0, 0}, 1},
      {{-1, 1, 1, 0, 0, 0}, {2000, 1, 1, 0, 0, 0}, 1},  // compared unsigned
  };
  for (const auto& c : cases) {
    ComPtr<IWDateTime> a, b;
    CreateRegisteredInstance(CLSID_CDateTime, IID_IWDateTime, a.PutVoid());
    CreateRegisteredInstance(CLSID_CDateTime, IID_IWDateTime, b.PutVoid());
    a->SetDate(c.a[0], c.a[1], c.a[2]);
    a->SetTime(c.a[3], c.a[4], c.a[5]);
    b->SetDate(c.b[0], c.b[1], c.b[2]);
    b->SetTime(c.b[3], c.b[4], c.b[5]);
    SHORT result = 42;
    ASSERT_EQ(a->Compare(b.Get(), &result), S_OK);
    EXPECT_EQ(result, c.result) << c.a[0] << "-" << c.a[1] << "-" << c.a[2];
  }
  ComPtr<IWDateTime> a;
  CreateRegisteredInstance(CLSID_CDateTime, IID_IWDateTime, a.PutVoid());
  SHORT result;
  EXPECT_EQ(a->Compare(nullptr, &result), E_INVALIDARG);
  LONG h, m;
  EXPECT_EQ(a->GetTime(&h, &m, nullptr), E_INVALIDARG);
}

TEST(DateTime, NodeFormRoundTrips) {
  ComPtr<IWDateTime> a;
  CreateRegisteredInstance(CLSID_CDateTime, IID_IWDateTime, a.PutVoid());
  a->SetDate(2024, 2, 29);
  a->SetTime(1, 2, 3);
  auto node = NewNode();
  ComPtr<IHSStorable> storable;
  a.As(&storable);
  // The class id must be stored with the fields, because CreateObjectFromNode below is not told
  // which class to make.
  ASSERT_EQ(storable->SaveWithClassId(node.Get()), S_OK);
  DWORD day = 0;
  ASSERT_EQ(GetNodePathValue(node.Get(), HSGetU32(&day), {3}), S_OK);
  EXPECT_EQ(day, 29u);
  ComPtr<IRDateTime> back;
  ASSERT_EQ(CreateObjectFromNode(node.Get(), IID_IRDateTime, back.PutVoid()), S_OK);
  SHORT order = 9;
  back->Compare(a.Get(), &order);
  EXPECT_EQ(order, 0);
}

// A node of another implementation that hands every call to one of ours:
// the path helpers walk it through its interfaces.
class CForwardingNode final : public IWHSNode, public CObjectBase {
 public:
  explicit CForwardingNode(IWHSNode* inner) : inner_(inner) {}
  OBJECT_BASE_UNKNOWN
  void* FindInterface(REFIID riid) override {
    if (IsEqualIID(riid, IID_IUnknown) || IsEqualIID(riid, IID_IRHSNode) || IsEqualIID(riid, IID_IWHSNode))
      return static_cast<IWHSNode*>(this);
    return nullptr;
  }
  // Children come straight from the inner node, so only the top of a path is foreign; after the
  // first step the walk is on the inner tree's own nodes.
  HRESULT GetChild(LONG key, REFIID riid, void** ppv) override { return inner_->GetChild(key, riid, ppv); }
  HRESULT GetParent(REFIID riid, void** ppv) override { return inner_->GetParent(riid, ppv); }
  HRESULT GetChildCount(LONG* count) override { return inner_->GetChildCount(count); }
  HRESULT EnumChildren(REFIID riid, void** ppv) override { return inner_->EnumChildren(riid, ppv); }
  HRESULT GetKey(LONG* key) override { return inner_->GetKey(key); }
  HRESULT GetData(REFIID riid, void** ppv) override { return inner_->GetData(riid, ppv); }
  HRESULT Clone(LONG key, REFIID riid, void** ppv) override { return inner_->Clone(key, riid, ppv); }
  HRESULT IsEqual(IRHSNode* other) override { return inner_->IsEqual(other); }
  HRESULT RemoveAllChildren() override { return inner_->RemoveAllChildren(); }
  HRESULT CreateChild(LONG key, REFIID riid, void** ppv) override { return inner_->CreateChild(key, riid, ppv); }
  HRESULT RemoveChild(LONG key) override { return inner_->RemoveChild(key); }
  HRESULT CopyFrom(BOOL recursive, IRHSNode* source) override { return inner_->CopyFrom(recursive, source); }

 private:
  ComPtr<IWHSNode> inner_;
};

TEST(NodeHelpers, PathsThroughOurNodesAndThroughOthers) {
  auto inner = NewNode();
  DataOf(Child(Child(inner.Get(), 1).Get(), 2).Get())->SetU32(77);
  auto other = ComPtr<IWHSNode>::Adopt(new CForwardingNode(inner.Get()));
  for (IWHSNode* top : {inner.Get(), other.Get()}) {
    SCOPED_TRACE(top == inner.Get() ? "ours" : "another implementation");
    DWORD v = 0;
    ASSERT_EQ(GetNodePathValue(top, HSGetU32(&v), {1, 2}), S_OK);
    EXPECT_EQ(v, 77u);
    ComPtr<IRHSNode> reached;
    // Key -1 ends the path, so the 5 after it is not looked up and the node reached is the one
    // with key 2.
    ASSERT_EQ(OpenNodePath(FALSE, top, IID_IRHSNode, reached.PutVoid(), {1, 2, -1, 5}), S_OK);
    LONG key = 0;
    ASSERT_EQ(reached->GetKey(&key), S_OK);
    EXPECT_EQ(key, 2);
    // A path that leaves the nodes there: not found for reading, made for writing.
    EXPECT_EQ(OpenNodePath(FALSE, top, IID_IRHSNode, reached.PutVoid(), {1, 9}), HS_E_NO_CHILD);
    ASSERT_EQ(SetNodePathValue(top, HSSetU32(5), {1, 9}), S_OK);
    ASSERT_EQ(GetNodePathValue(top, HSGetU32(&v), {1, 9}), S_OK);
    EXPECT_EQ(v, 5u);
    ComPtr<IWHSNode> one;
    ASSERT_EQ(inner->GetChild(1, IID_IWHSNode, one.PutVoid()), S_OK);
    // Both passes share one inner tree, so child 9 has to go again; otherwise the second pass
    // would find it where HS_E_NO_CHILD is expected.
    ASSERT_EQ(one->RemoveChild(9), S_OK);
    // The interface asked for is answered, or refused, as by the node itself.
    ComPtr<IHSStorable> storable;
    EXPECT_EQ(OpenNodePath(FALSE, top, IID_IHSStorable, storable.PutVoid(), {1}), S_OK);
    ComPtr<IUnknown> none;
    EXPECT_EQ(OpenNodePath(FALSE, top, IID_IHSNodeEnum, none.PutVoid(), {1}), E_NOINTERFACE);
  }
  // No reference is left behind on the way.
  const ULONG held = inner->AddRef() - 1;
  inner->Release();
  DWORD v = 0;
  ASSERT_EQ(GetNodePathValue(inner.Get(), HSGetU32(&v), {1, 2}), S_OK);
  EXPECT_EQ(inner->AddRef() - 1, held);
  inner->Release();
}

}  // namespace
