// Data objects: their four formats byte for byte, the item record and the
// refusal of a record that is not this component data's.
#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "console/core/componentdata.h"
#include "console/tests/recordinghost.h"
#include "console/tests/testsnapin.h"
#include "platform/com/comptr.h"

namespace {

// Asks twice, first without a buffer for the length and then for the bytes. A failure in either
// call gives an empty vector, which no comparison with expected bytes below accepts.
std::vector<uint8_t> Format(ISnapinDataObject* object, UINT format) {
  ULONG length = 0;
  if (FAILED(object->GetData(format, nullptr, 0, &length))) return {};
  std::vector<uint8_t> bytes(length);
  if (FAILED(object->GetData(format, bytes.data(), length, &length))) return {};
  return bytes;
}

// Pins the 32-byte layout: the GUID at 0, the cookie at 16, the kind at 24 and four zero bytes at
// 28, numbers with the low byte first. The GUID's first field 00112233 is therefore stored as 33
// 22 11 00, while its last eight bytes keep their written order.
TEST(DataObject, TheItemRecordByteForByte) {
  SnapinItemRecord record;
  record.instance = MakeGuid("{00112233-4455-6677-8899-AABBCCDDEEFF}");
  record.cookie = 0x0102030405060708ull;
  record.kind = SNAPIN_RESULT_ITEM;
  uint8_t bytes[kItemRecordSize];
  WriteItemRecord(record, bytes);
  const uint8_t expected[kItemRecordSize] = {
      0x33, 0x22, 0x11, 0x00, 0x55, 0x44, 0x77, 0x66, 0x88, 0x99, 0xAA, 0xBB, 0xCC, 0xDD, 0xEE, 0xFF,  // instance
      0x08, 0x07, 0x06, 0x05, 0x04, 0x03, 0x02, 0x01,                                                  // cookie
      0x02, 0x00, 0x00, 0x00,                                                                          // kind
      0x00, 0x00, 0x00, 0x00,
  };
  EXPECT_EQ(std::memcmp(bytes, expected, kItemRecordSize), 0);
  // Reads from the literal bytes and not from what WriteItemRecord made, so that a mistake shared
  // by writer and reader would still show.
  SnapinItemRecord read;
  ASSERT_TRUE(ReadItemRecord(expected, kItemRecordSize, &read));
  EXPECT_TRUE(IsEqualGUID(read.instance, record.instance));
  EXPECT_EQ(read.cookie, record.cookie);
  EXPECT_EQ(read.kind, record.kind);

  // One defect per entry. An offset of -1 changes the size alone; otherwise the byte at that
  // offset is overwritten, 24 being the low byte of the kind and 28 to 31 the reserved bytes.
  struct Bad {
    size_t size;
    int at;
    uint8_t value;
    const char* what;
  } bad[] = {
      {31, -1, 0, "short"},     {33, -1, 0, "long"},           {32, 24, 0, "kind 0"},
      {32, 24, 3, "kind 3"},    {32, 28, 1, "reserved byte"},  {32, 31, 0x80, "last reserved byte"},
  };
  for (const Bad& b : bad) {
    std::vector<uint8_t> copy(expected, expected + kItemRecordSize);
    // Starts from a fresh copy of the valid record each time. Size 31 cuts off the last reserved
    // byte, and size 33 appends a zero, so the length is the sole reason for refusal there.
    copy.resize(b.size, 0);
    if (b.at >= 0) copy[size_t(b.at)] = b.value;
    EXPECT_FALSE(ReadItemRecord(copy.data(), copy.size(), &read)) << b.what;
  }
}

TEST(DataObject, FourFormatsOfAnItem) {
  auto host = ComPtr<RecordingHost>::Adopt(new RecordingHost);
  auto owner = ComPtr<TestSnapin>::Adopt(new TestSnapin);
  ASSERT_EQ(owner->Initialize(host.Get()), S_OK);
  CSnapinResultItem* row = owner->Folder()->ResultView()->Rows()[1].get();  // "Mail scanner"
  ComPtr<ISnapinDataObject> object;
  ASSERT_EQ(owner->QueryDataObject(row->Cookie(), SNAPIN_RESULT_ITEM, object.Put()), S_OK);
  EXPECT_EQ(Format(object.Get(), SNAPIN_CF_NODETYPE), std::vector<uint8_t>(16, 0));  // the null type
  const auto clsid = GuidToBytes(CLSID_TestSnapin);
  EXPECT_EQ(Format(object.Get(), SNAPIN_CF_SNAPIN_CLSID), std::vector<uint8_t>(clsid.begin(), clsid.end()));
  std::vector<uint8_t> name;
  // The display name is UTF-16 with the low byte first and a terminating null: 12 characters make
  // 24 bytes, and the null makes it 26.
  for (char c : std::string("Mail scanner")) name.insert(name.end(), {uint8_t(c), 0});
  name.insert(name.end(), {0, 0});
  EXPECT_EQ(Format(object.Get(), SNAPIN_CF_DISPLAY_NAME), name);
  const std::vector<uint8_t> record = Format(object.Get(), SNAPIN_CF_ITEM_RECORD);
  ASSERT_EQ(record.size(), kItemRecordSize);
  const auto instance = GuidToBytes(owner->Instance());
  // The record opens with the instance GUID of the component data that made it, which is what
  // tells its rows from those of another one.
  EXPECT_TRUE(std::equal(instance.begin(), instance.end(), record.begin()));
  SnapinItemRecord read;
  ASSERT_TRUE(ReadItemRecord(record.data(), record.size(), &read));
  EXPECT_EQ(read.cookie, row->Cookie());
  EXPECT_EQ(read.kind, SNAPIN_RESULT_ITEM);
  // What the formats refuse.
  ULONG length = 0;
  uint8_t small[8];
  // A buffer that is too small is refused, yet the length still reports the 32 bytes needed, so a
  // caller can allocate and ask again.
  EXPECT_EQ(object->GetData(SNAPIN_CF_ITEM_RECORD, small, sizeof small, &length), STG_E_MEDIUMFULL);
  EXPECT_EQ(length, kItemRecordSize);
  EXPECT_EQ(object->GetData(99, nullptr, 0, &length), DV_E_FORMATETC);
  // Two component datas never share an instance GUID.
  auto other = ComPtr<TestSnapin>::Adopt(new TestSnapin);
  ASSERT_EQ(other->Initialize(host.Get()), S_OK);
  EXPECT_FALSE(IsEqualGUID(other->Instance(), owner->Instance()));
  // A cookie that names no item gets no data object at all.
  EXPECT_EQ(owner->QueryDataObject(0x7FFFFFFF, SNAPIN_SCOPE_ITEM, object.Put()), E_INVALIDARG);
  other->Destroy();
  owner->Destroy();
}

// A data object of any bytes, as another process or a forger would hand one.
class ForeignObject final : public ISnapinDataObject, public CObjectBase {
 public:
  // Goes through WriteItemRecord, so the layout is valid and a refusal must come from the
  // instance, the cookie or the kind.
  explicit ForeignObject(const SnapinItemRecord& record) { WriteItemRecord(record, record_); }
  OBJECT_BASE_UNKNOWN
  void* FindInterface(REFIID riid) override { return FindInterfaceOf<ISnapinDataObject>(this, riid); }
  HRESULT GetData(UINT format, BYTE* buffer, ULONG size, ULONG* length) override {
    // Offers the item record alone; whoever receives this object has nothing else to identify its
    // source by.
    if (format != SNAPIN_CF_ITEM_RECORD) return DV_E_FORMATETC;
    *length = kItemRecordSize;
    if (!buffer) return S_OK;
    if (size < kItemRecordSize) return STG_E_MEDIUMFULL;
    std::memcpy(buffer, record_, kItemRecordSize);
    return S_OK;
  }

 private:
  uint8_t record_[kItemRecordSize];
};

// Offers five sources to one folder, of which only a live row of the same component data, with the
// right kind, may be accepted. The query and the paste itself must give the same answer, so a
// paste that was not preceded by a query is checked as well.
TEST(DataObject, ARecordOfAnotherInstanceIsRefusedForPaste) {
  auto host = ComPtr<RecordingHost>::Adopt(new RecordingHost);
  auto owner = ComPtr<TestSnapin>::Adopt(new TestSnapin);
  auto other = ComPtr<TestSnapin>::Adopt(new TestSnapin);
  ASSERT_EQ(owner->Initialize(host.Get()), S_OK);
  ASSERT_EQ(other->Initialize(host.Get()), S_OK);
  TestFolder* folder = owner->Folder();
  ComPtr<ISnapinDataObject> target;
  ASSERT_EQ(owner->QueryDataObject(folder->Cookie(), SNAPIN_SCOPE_ITEM, target.Put()), S_OK);
  CSnapinResultItem* ownRow = folder->ResultView()->Rows()[0].get();
  CSnapinResultItem* otherRow = other->Folder()->ResultView()->Rows()[0].get();
  struct Source {
    ComPtr<ISnapinDataObject> object;
    HRESULT answer;
    const char* what;
  };
  // Holds a reference to each source while the loop runs, since Notify gets them as bare pointers
  // inside an LPARAM.
  std::vector<Source> sources;
  ComPtr<ISnapinDataObject> own, foreign;
  owner->QueryDataObject(ownRow->Cookie(), SNAPIN_RESULT_ITEM, own.Put());
  other->QueryDataObject(otherRow->Cookie(), SNAPIN_RESULT_ITEM, foreign.Put());
  sources.push_back({own, S_OK, "a row of this component data"});
  sources.push_back({foreign, S_FALSE, "a row of another component data"});
  // The other's instance with a cookie that is alive here.
  SnapinItemRecord forged{other->Instance(), ownRow->Cookie(), SNAPIN_RESULT_ITEM};
  sources.push_back({ComPtr<ISnapinDataObject>::Adopt(new ForeignObject(forged)), S_FALSE, "another instance"});
  // The instance is right here, but the cookie belongs to no item, so the lookup has to fail
  // without the number being used as a pointer.
  SnapinItemRecord dead{owner->Instance(), 0x7FFF0000, SNAPIN_RESULT_ITEM};
  sources.push_back({ComPtr<ISnapinDataObject>::Adopt(new ForeignObject(dead)), S_FALSE, "a cookie of no item"});
  // Instance and cookie are both right and name a living row; the record merely calls it a scope
  // item.
  SnapinItemRecord wrongKind{owner->Instance(), ownRow->Cookie(), SNAPIN_SCOPE_ITEM};
  sources.push_back({ComPtr<ISnapinDataObject>::Adopt(new ForeignObject(wrongKind)), S_FALSE, "the wrong kind"});
  for (const Source& source : sources) {
    // Cleared for each source, or the row accepted in the first round would still stand there when
    // a later source is refused.
    folder->pasted = nullptr;
    EXPECT_EQ(owner->Notify(target.Get(), SNAPIN_QUERY_PASTE, reinterpret_cast<LPARAM>(source.object.Get()), 0),
              source.answer)
        << source.what;
    EXPECT_EQ(owner->Notify(target.Get(), SNAPIN_PASTE, reinterpret_cast<LPARAM>(source.object.Get()), 0),
              source.answer)
        << source.what;
    // An accepted paste hands the folder the row object itself, and a refused one must not reach
    // the folder.
    EXPECT_EQ(folder->pasted, source.answer == S_OK ? static_cast<CSnapinItem*>(ownRow) : nullptr) << source.what;
  }
  // A notification about a foreign item reaches none of this owner's items.
  EXPECT_EQ(owner->Notify(foreign.Get(), SNAPIN_DELETE, 0, 0), E_INVALIDARG);
  other->Destroy();
  owner->Destroy();
}

}  // namespace
