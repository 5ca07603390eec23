// String data objects: their stored form byte for byte, their digest, the
// bounds of their getters and the stored forms they refuse.
#include <functional>

#include "platform/testing/prefixes.h"
#include "storage/nodes/nodehelpers.h"
#include "storage/tests/string_helpers.h"

namespace {

const StringFields kAbc{kStringWidth8, 0, STRING_ANSI, 0, 0, "abc"};
// The units 0x4100 and 0x4200: "AB" with the bytes of every unit exchanged.
const StringFields kSwappedAB{kStringWidth16, kStringSwappedOrder, STRING_UNICODE, 0, 0, Units(u"\u4100\u4200")};

TEST(StringData, ObjectFormsAgainstHandBuiltFixtures) {
  const std::pair<const char*, StringFields> cases[] = {
      {"string_data_ansi_abc.hex", kAbc},
      {"string_data_swapped_ab.hex", kSwappedAB},
  };
  for (const auto& [fixture, fields] : cases) {
    const Bytes expected = LoadHex(fixture);
    auto built = MakeData(fields);
    EXPECT_EQ(ObjectForm(built.Get()), expected) << fixture << ": " << Hex(ObjectForm(built.Get()));

    ReaderStream in(expected);
    ComPtr<IUnknown> read;
    ASSERT_EQ(in.In()->ReadObject(IID_IUnknown, read.PutVoid()), S_OK) << fixture;
    EXPECT_EQ(FieldsOf(read.Get()), fields) << fixture;
    ComPtr<IHashable> isStringData;
    EXPECT_EQ(read.As(&isStringData), S_OK) << fixture;
    EXPECT_EQ(ObjectForm(read.Get()), expected) << fixture;

    testsupport::ForEachPrefix(expected, [&](const Bytes& bytes, size_t n) {
      ReaderStream cut(bytes);
      ComPtr<IUnknown> none;
      EXPECT_EQ(cut.In()->ReadObject(IID_IUnknown, none.PutVoid()), HS_E_DAMAGED) << fixture << " cut to " << n;
    });
  }
}

TEST(StringData, DigestOfAbcIsTheHandComputedOne) {
  const Bytes expected = LoadHex("digest_string_data_abc.hex");
  ComPtr<IHashable> hashable;
  ASSERT_EQ(MakeData(kAbc).As(&hashable), S_OK);
  Bytes digest(16);
  ASSERT_EQ(hashable->GetHash(digest.data()), S_OK);
  EXPECT_EQ(digest, expected);
  EXPECT_EQ(hashable->GetHash(nullptr), E_INVALIDARG);

  // Every field takes part.
  StringFields other = kAbc;
  other.language = 0x409;
  ASSERT_EQ(MakeData(other).As(&hashable), S_OK);
  ASSERT_EQ(hashable->GetHash(digest.data()), S_OK);
  EXPECT_NE(digest, expected);
}

TEST(StringData, GettersCopyExactlyTheLength) {
  auto data = MakeData(kAbc);
  char buffer[4] = {'x', 'x', 'x', 'x'};
  ULONG length = 0;
  EXPECT_EQ(data->GetString08(buffer, 3, &length), S_OK);
  EXPECT_EQ(length, 3u);
  EXPECT_EQ(std::string(buffer, 4), "abcx");  // no terminator written

  char small[2] = {'y', 'y'};
  length = 0;
  EXPECT_EQ(data->GetString08(small, 2, &length), HS_E_BUFFER_TOO_SMALL);
  EXPECT_EQ(length, 3u);
  EXPECT_EQ(std::string(small, 2), "yy");

  length = 0;
  EXPECT_EQ(data->GetString08(nullptr, 0, &length), S_OK);
  EXPECT_EQ(length, 3u);
  // 8-bit text has no 16-bit units to give.
  WCHAR units[8];
  EXPECT_EQ(data->GetString16(units, 8, &length), E_UNEXPECTED);

  EXPECT_EQ(data->GetFormat(nullptr, nullptr), E_INVALIDARG);
  EXPECT_EQ(data->GetEncoding(nullptr, nullptr), E_INVALIDARG);
  EXPECT_EQ(data->GetLanguage(nullptr), E_INVALIDARG);
}

TEST(StringData, CopiesAreTheirOwn) {
  const StringFields fields{kStringWidth16, 0, STRING_UNICODE, 0, 0x407, Units(u"Stra\u00DFe")};
  auto source = MakeData(fields);
  ComPtr<IWStringData> clone;
  ASSERT_EQ(source->Clone(IID_IWStringData, clone.PutVoid()), S_OK);
  auto copy = ComPtr<IWStringData>::Adopt(new CZarnStringData);
  ASSERT_EQ(copy->CopyFrom(source.Get()), S_OK);
  ASSERT_EQ(source->SetString08(0, "z", 1, STRING_ANSI, 0, 0), S_OK);
  EXPECT_EQ(FieldsOf(clone.Get()), fields);
  EXPECT_EQ(FieldsOf(copy.Get()), fields);
  EXPECT_EQ(copy->CopyFrom(nullptr), E_INVALIDARG);
}

TEST(StringData, ConstructorWithAnUnknownWidthLeavesItEmpty) {
  auto data = ComPtr<IWStringData>::Adopt(new CZarnStringData("abc", 3, 2, 0, STRING_ANSI, 0, 0));
  EXPECT_EQ(FieldsOf(data.Get()), StringFields{});
}

// A node with the six numbers and, when given, a text blob under its key.
ComPtr<IWHSNode> StoredString(DWORD width, DWORD encoding, LONG textKey, const Bytes& blob) {
  auto node = NewNode();
  IWHSNodePtr n(node.Get());
  n.SetU32(1, width).SetU32(2, 0).SetU32(3, 1).SetU32(4, encoding).SetU32(5, 0).SetU32(6, 0);
  if (textKey) n.Set(textKey, HSSetBlob(blob.data(), ULONG(blob.size())));
  EXPECT_EQ(n.Result(), S_OK);
  return node;
}

TEST(StringData, CraftedStoredFormsAreRefused) {
  struct Case {
    const char* name;
    ComPtr<IWHSNode> node;
    HRESULT expected;
  } cases[] = {
      {"width 2", StoredString(2, STRING_ANSI, 7, {0x61}), HS_E_DAMAGED},
      {"encoding 2", StoredString(0, 2, 7, {0x61}), HS_E_DAMAGED},
      {"16-bit text of odd size", StoredString(1, STRING_UNICODE, 8, {0x41, 0x00, 0x42}), HS_E_DAMAGED},
      {"ANSI text of width 1", StoredString(1, STRING_ANSI, 7, {0x61, 0x00}), HS_E_DAMAGED},
      {"Unicode text of width 0", StoredString(0, STRING_UNICODE, 8, {0x61, 0x00}), HS_E_DAMAGED},
      {"text stored under the other key", StoredString(0, STRING_MBCS, 8, {0x61, 0x00}), HS_E_WRONG_TYPE},
      {"no text", StoredString(0, STRING_ANSI, 0, {}), HS_E_WRONG_TYPE},
  };
  for (const auto& c : cases) {
    auto data = MakeData(kAbc);
    ComPtr<IHSStorable> storable;
    ASSERT_EQ(data.As(&storable), S_OK);
    EXPECT_EQ(storable->Load(c.node.Get()), c.expected) << c.name;
    EXPECT_EQ(FieldsOf(data.Get()), kAbc) << c.name << ": a refused load changes nothing";
  }
}

TEST(StringData, SavesNoFormForAWidthItsEncodingCannotHold) {
  auto node = NewNode();
  ComPtr<IHSStorable> storable;
  ASSERT_EQ(MakeData({kStringWidth8, 0, STRING_UNICODE, 0, 0, "ab"}).As(&storable), S_OK);
  EXPECT_EQ(storable->Save(node.Get()), E_UNEXPECTED);
}

}  // namespace
