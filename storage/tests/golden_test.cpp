// The stored forms, byte for byte against hand-built fixtures, and back.
#include <functional>

#include "platform/testing/prefixes.h"
#include "storage/nodes/nodehelpers.h"
#include "storage/tests/fixtures.h"
#include "storage/tests/storable_only.h"
#include "storage/util/datetime.h"

namespace {

// A value lives in a node; tests reach its stream form directly.
struct Value {
  // The new node starts with one reference, which the destructor gives back. node is declared
  // before value because members are initialised in declaration order and value is built from it.
  Value() : node(new CHSNode), value(node) {}
  ~Value() { node->Release(); }
  CHSNode* node;
  HSNodeValue value;
};

Bytes WriteValue(HSNodeValue& v) {
  auto buffer = NewBuffer();
  EXPECT_EQ(v.WriteTo(buffer.Get()), S_OK);
  return Contents(buffer.Get());
}

TEST(Golden, Values) {
  // Sizes past one and two bytes: 300 is above 255, and 65536 is one above 65535. The lambdas
  // below capture both by reference, so they must outlive the loop.
  const std::u16string text300(300, u'a');
  const Bytes blob(65536, 0x5A);
  struct Case {
    const char* fixture;
    std::function<HRESULT(HSNodeValue&)> set;
  } cases[] = {
      {"value_u32_5.hex", [](HSNodeValue& v) { return v.SetU32(5); }},
      {"value_empty.hex", [](HSNodeValue&) { return S_OK; }},
      {"value_string08_abc.hex", [](HSNodeValue& v) { return v.SetString08("abc"); }},
      {"value_string16_300.hex", [&](HSNodeValue& v) { return v.SetString16(text300.c_str()); }},
      {"value_blob_65536.hex", [&](HSNodeValue& v) { return v.SetBlob(blob.data(), ULONG(blob.size())); }},
  };
  for (const auto& c : cases) {
    const Bytes expected = LoadHex(c.fixture);
    Value built;
    ASSERT_EQ(c.set(built.value), S_OK) << c.fixture;
    EXPECT_EQ(WriteValue(built.value), expected) << c.fixture;

    // Checked twice after reading: IsEqual compares the values, and writing again shows that the
    // value read still gives the very same bytes.
    Value read;
    ReaderStream in(expected);
    ASSERT_EQ(read.value.ReadFrom(in.In()), S_OK) << c.fixture;
    EXPECT_EQ(read.value.IsEqual(&built.value), S_OK) << c.fixture;
    EXPECT_EQ(WriteValue(read.value), expected) << c.fixture;
  }
}

TEST(Golden, Nodes) {
  struct Case {
    const char* fixture;
    std::function<void(IWHSNode*)> build;
  } cases[] = {
      {"node_empty_root.hex", [](IWHSNode*) {}},
      {"node_key1_u32_5.hex",
       [](IWHSNode* root) {
         // A node of key 1: the root takes the key by copying from a child.
         auto child = Child(root, 1);
         // child keeps the source node alive while the root copies over itself. The key 1 and the
         // value 5 come from it.
         DataOf(child.Get())->SetU32(5);
         // A failed ASSERT returns from the lambda alone, so the loop still goes on to compare the
         // bytes.
         ASSERT_EQ(root->CopyFrom(TRUE, child.Get()), S_OK);
       }},
      {"node_root_four_children.hex",
       [](IWHSNode* root) {
         // Made out of numeric order, with a negative and a zero key, so the fixture also fixes
         // the order in which children are written.
         for (LONG key : {2, -2, 0, 1}) Child(root, key);
       }},
  };
  for (const auto& c : cases) {
    const Bytes expected = LoadHex(c.fixture);
    auto built = NewNode();
    c.build(built.Get());
    EXPECT_EQ(TreeForm(built.Get()), expected) << c.fixture << ": " << Hex(TreeForm(built.Get()));

    auto read = NewNode();
    ReaderStream in(expected);
    ComPtr<IStreamable> loader;
    ASSERT_EQ(read.As(&loader), S_OK);
    ASSERT_EQ(loader->Load(in.In()), S_OK) << c.fixture;
    EXPECT_EQ(read->IsEqual(built.Get()), S_OK) << c.fixture;
    EXPECT_EQ(TreeForm(read.Get()), expected) << c.fixture;
  }
}

ComPtr<IWDateTime> EndOf1999() {
  ComPtr<IWDateTime> date;
  EXPECT_EQ(CreateRegisteredInstance(CLSID_CDateTime, IID_IWDateTime, date.PutVoid()), S_OK);
  date->SetDate(1999, 12, 31);
  date->SetTime(23, 59, 59);
  return date;
}

// Returns void because ASSERT_EQ leaves its function with a plain return; a failure here ends the
// helper, not the calling test.
void ExpectEndOf1999(IUnknown* object) {
  ComPtr<IRDateTime> date;
  ASSERT_EQ(object->QueryInterface(IID_IRDateTime, date.PutVoid()), S_OK);
  LONG y, mo, d, h, mi, s;
  date->GetDate(&y, &mo, &d);
  date->GetTime(&h, &mi, &s);
  EXPECT_EQ(std::vector<LONG>({y, mo, d, h, mi, s}), std::vector<LONG>({1999, 12, 31, 23, 59, 59}));
}

// Null has a stored form of its own and is reported by HS_S_NULL_OBJECT on both writing and
// reading, not by S_OK.
TEST(Golden, NullObject) {
  const Bytes expected = LoadHex("object_null.hex");
  auto buffer = NewBuffer();
  EXPECT_EQ(buffer->WriteObject(nullptr), HS_S_NULL_OBJECT);
  EXPECT_EQ(Contents(buffer.Get()), expected);
  ReaderStream in(expected);
  // A non-null start value proves that ReadObject itself stores the null.
  void* object = reinterpret_cast<void*>(1);
  EXPECT_EQ(in.In()->ReadObject(IID_IUnknown, &object), HS_S_NULL_OBJECT);
  EXPECT_EQ(object, nullptr);
}

TEST(Golden, DateTimeObject) {
  const Bytes expected = LoadHex("object_datetime.hex");
  auto date = EndOf1999();
  EXPECT_EQ(ObjectForm(date.Get()), expected);
  ReaderStream in(expected);
  ComPtr<IUnknown> read;
  ASSERT_EQ(in.In()->ReadObject(IID_IUnknown, read.PutVoid()), S_OK);
  ExpectEndOf1999(read.Get());
}

TEST(Golden, StorableOnlyObjectGoesThroughANode) {
  const Bytes expected = LoadHex("object_storable_only.hex");
  auto* object = new CTestNodeOnly;
  object->SetField(7);
  EXPECT_EQ(ObjectForm(static_cast<ITestField*>(object)), expected) << Hex(ObjectForm(static_cast<ITestField*>(object)));
  // Gives up the creation reference; the rest of the test reads the fixture and does not need this
  // object.
  object->Release();

  // It comes back as its own class, not as a node.
  ReaderStream in(expected);
  ComPtr<ITestField> read;
  ASSERT_EQ(in.In()->ReadObject(IID_ITestField, read.PutVoid()), S_OK);
  EXPECT_EQ(read->Field(), 7u);
  ComPtr<IRHSNode> notANode;
  EXPECT_EQ(read->QueryInterface(IID_IRHSNode, notANode.PutVoid()), E_NOINTERFACE);
}

// read is filled from the fixture alone, so GetObject must rebuild the date from the stored bytes.
// Writing read after that call shows that rebuilding leaves the stored form unchanged.
TEST(Golden, SerialisedObjectValue) {
  const Bytes expected = LoadHex("value_object_datetime.hex");
  Value built;
  auto date = EndOf1999();
  ASSERT_EQ(built.value.SetObject(date.Get()), S_OK);
  EXPECT_EQ(WriteValue(built.value), expected);

  Value read;
  ReaderStream in(expected);
  ASSERT_EQ(read.value.ReadFrom(in.In()), S_OK);
  LONG tag = 0;
  read.value.GetType(&tag);
  EXPECT_EQ(tag, HSV_OBJECT);
  ComPtr<IUnknown> rebuilt;
  ASSERT_EQ(read.value.GetObject(IID_IUnknown, rebuilt.PutVoid()), S_OK);
  ExpectEndOf1999(rebuilt.Get());
  EXPECT_EQ(WriteValue(read.value), expected);
}

// Every proper prefix of a stored form is refused as damaged, never read
// as something else.
TEST(Golden, EveryProperPrefixIsRefused) {
  // Says which reader a fixture needs: a value, a node tree and an object are loaded through
  // different calls.
  enum Kind { kValue, kNode, kObject };
  const std::pair<const char*, Kind> fixtures[] = {
      {"value_u32_5.hex", kValue},          {"value_string08_abc.hex", kValue},
      {"value_object_datetime.hex", kValue}, {"node_empty_root.hex", kNode},
      {"node_key1_u32_5.hex", kNode},        {"node_root_four_children.hex", kNode},
      {"object_null.hex", kObject},          {"object_datetime.hex", kObject},
      {"object_storable_only.hex", kObject},
  };
  for (const auto& fixture : fixtures) {
    const char* name = fixture.first;
    const Kind kind = fixture.second;
    // Each cut gets a new stream and a new target, so a partly loaded result from one length
    // cannot affect the next.
    testsupport::ForEachPrefix(LoadHex(name), [&](const Bytes& cut, size_t n) {
      ReaderStream in(cut);
      HRESULT hr;
      if (kind == kValue) {
        Value v;
        hr = v.value.ReadFrom(in.In());
      } else if (kind == kNode) {
        auto node = NewNode();
        ComPtr<IStreamable> loader;
        node.As(&loader);
        hr = loader->Load(in.In());
      } else {
        ComPtr<IUnknown> object;
        hr = in.In()->ReadObject(IID_IUnknown, object.PutVoid());
      }
      // The exact code matters: a truncated form must report damage, not some other failure, and
      // no prefix may itself pass as a complete form.
      EXPECT_EQ(hr, HS_E_DAMAGED) << name << " cut to " << n << " bytes";
    });
  }
}

}  // namespace
