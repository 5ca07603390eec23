#include "storage/db/objecttree.h"
#include "storage/tests/fixtures.h"
#include "storage/util/datetime.h"

namespace {

// Writes into a block of memory through the memory byte writer.
Bytes WriteTree(BOOL sealed, IUnknown* object, HRESULT expected = S_OK) {
  BYTE* block = nullptr;
  ULONG size = 0;
  auto writer = ComPtr<CMemoryByteWriter>::Adopt(new CMemoryByteWriter(&block, &size, 0));
  EXPECT_EQ(WriteHSFile(sealed, static_cast<IByteWriter*>(writer.Get()), object), expected);
  Bytes out(block, block + size);
  writer.Reset();
  CoTaskMemFree(block);
  return out;
}

HRESULT ReadTree(const Bytes& bytes, BOOL sealed, ComPtr<IUnknown>* object, ULONG* consumed = nullptr) {
  auto reader = ComPtr<CMemoryByteReader>::Adopt(new CMemoryByteReader(bytes.data(), ULONG(bytes.size())));
  HRESULT hr = ReadHSFile(IID_IUnknown, object->PutVoid(), static_cast<IByteReader*>(reader.Get()), sealed);
  if (consumed) *consumed = reader->Position();
  return hr;
}

ComPtr<IWDateTime> EndOf1999() {
  ComPtr<IWDateTime> date;
  CreateRegisteredInstance(CLSID_CDateTime, IID_IWDateTime, date.PutVoid());
  date->SetDate(1999, 12, 31);
  date->SetTime(23, 59, 59);
  return date;
}

TEST(ObjectTreeFile, GoldenFiles) {
  const Bytes null = LoadHex("objecttree_null.hex");
  EXPECT_EQ(null.size(), 31u);
  EXPECT_EQ(WriteTree(FALSE, nullptr, HS_S_NULL_OBJECT), null);
  ComPtr<IUnknown> object;
  EXPECT_EQ(ReadTree(null, FALSE, &object), HS_S_NULL_OBJECT);
  EXPECT_FALSE(object);

  const Bytes sealed = LoadHex("objecttree_datetime_sealed.hex");
  auto date = EndOf1999();
  EXPECT_EQ(WriteTree(TRUE, date.Get()), sealed);
  ASSERT_EQ(ReadTree(sealed, TRUE, &object), S_OK);
  ComPtr<IRDateTime> read;
  ASSERT_EQ(object.As(&read), S_OK);
  SHORT order = 9;
  read->Compare(date.Get(), &order);
  EXPECT_EQ(order, 0);

  // Read as unsealed: the seal is left unread.
  ULONG consumed = 0;
  EXPECT_EQ(ReadTree(sealed, FALSE, &object, &consumed), S_OK);
  EXPECT_EQ(consumed, sealed.size() - 16);
}

// The bytes with the one at offset at set to value.
Bytes Changed(Bytes bytes, size_t at, BYTE value) {
  bytes[at] = value;
  return bytes;
}

TEST(ObjectTreeFile, DamageIsRefused) {
  const Bytes sealed = LoadHex("objecttree_datetime_sealed.hex");
  auto change = [&](size_t at, BYTE value) { return Changed(sealed, at, value); };
  struct Case {
    const char* name;
    Bytes bytes;
    BOOL sealed;
    HRESULT expected;
  } cases[] = {
      {"a class id byte changed", change(20, sealed[20] ^ 0x40), TRUE, REGDB_E_CLASSNOTREG},
      {"letters without their NUL", change(8, 'X'), FALSE, HS_E_DAMAGED},
      {"file version 2", change(9, 2), FALSE, HS_E_DAMAGED},
      {"short header", Bytes(sealed.begin(), sealed.begin() + 11), FALSE, HS_E_DAMAGED},
      {"content version 2", change(13, 2), FALSE, E_UNEXPECTED},
      {"empty file", Bytes(), FALSE, HS_E_DAMAGED},
  };
  for (const auto& c : cases) {
    ComPtr<IUnknown> object;
    EXPECT_EQ(ReadTree(c.bytes, c.sealed, &object), c.expected) << c.name;
    EXPECT_FALSE(object) << c.name;  // nothing is handed out from a damaged file
  }
  ComPtr<IUnknown> object;
  EXPECT_EQ(ReadHSFile(IID_IUnknown, object.PutVoid(), NewNode().Get(), FALSE), E_INVALIDARG);
  EXPECT_EQ(WriteHSFile(FALSE, NewNode().Get(), nullptr), E_INVALIDARG);
}

// A seal that does not match is reported with 0x80040201, and the object
// read is handed out with it, so that a caller can show or salvage it.
TEST(ObjectTreeFile, ASealThatDoesNotMatchHandsOutTheObjectWithTheCode) {
  const Bytes sealed = LoadHex("objecttree_datetime_sealed.hex");
  auto change = [&](size_t at, BYTE value) { return Changed(sealed, at, value); };
  struct Case {
    const char* name;
    Bytes bytes;
    LONG year;  // of the date-time handed out
  } cases[] = {
      {"last seal byte changed", change(sealed.size() - 1, sealed.back() ^ 1), 1999},
      {"a field byte changed", change(31, sealed[31] ^ 0x40), 1999 ^ 0x40},
      {"seal missing", Bytes(sealed.begin(), sealed.end() - 16), 1999},
      {"seal cut short", Bytes(sealed.begin(), sealed.end() - 1), 1999},
  };
  for (const auto& c : cases) {
    ComPtr<IUnknown> object;
    EXPECT_EQ(ReadTree(c.bytes, TRUE, &object), HS_E_SEAL_MISMATCH) << c.name;
    ComPtr<IRDateTime> date;
    ASSERT_TRUE(object) << c.name;
    ASSERT_EQ(object.As(&date), S_OK) << c.name;
    LONG year = 0, month = 0, day = 0;
    ASSERT_EQ(date->GetDate(&year, &month, &day), S_OK) << c.name;
    EXPECT_EQ(year, c.year) << c.name;
  }
}

TEST(ObjectTreeFile, DigestingStreamsNeedSetUp) {
  auto reader = ComPtr<CDigestingByteReader>::Adopt(new CDigestingByteReader);
  BYTE b[4];
  ULONG got = 0;
  EXPECT_EQ(reader->Read(b, 4, &got), HS_E_NOT_SET_UP);
  EXPECT_EQ(reader->Close(), HS_E_NOT_SET_UP);
  auto writer = ComPtr<CDigestingByteWriter>::Adopt(new CDigestingByteWriter);
  EXPECT_EQ(writer->Write(b, 4), HS_E_NOT_SET_UP);

  // Set up, the reader digests exactly what it hands out.
  const BYTE data[3] = {'a', 'b', 'c'};
  auto inner = ComPtr<CMemoryByteReader>::Adopt(new CMemoryByteReader(data, 3));
  auto digest = ComPtr<CMd5Digest>::Adopt(new CMd5Digest);
  ASSERT_EQ(reader->SetUp(IID_IByteReader, static_cast<IByteReader*>(inner.Get()), IID_IMd5Digest,
                          static_cast<IMd5Digest*>(digest.Get())),
            S_OK);
  EXPECT_EQ(reader->Read(b, 4, &got), HS_S_SHORT_READ);
  EXPECT_EQ(got, 3u);
  BYTE out[16];
  digest->Final(out, 16, nullptr);
  EXPECT_EQ(Hex(Bytes(out, out + 16)), "90 01 50 98 3C D2 4F B0 D6 96 3F 7D 28 E1 7F 72 ");
}

}  // namespace
