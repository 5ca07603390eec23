// The deployment file list: its entries, its order and duplicate rules, its
// cursor, both stored forms, the CID file list file and its printing.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include <unistd.h>

#include "index/deployfile.h"
#include "index/dump/cidlist.h"
#include "index/tests/testobjects.h"
#include "platform/testing/prefixes.h"
#include "storage/db/objecttree.h"
#include "storage/strings/stringdata.h"

namespace {

// Expected for cut files, for a count the data cannot fill and for a null entry in a list.
constexpr HRESULT kDamaged = MakeHr(0x80040503u);
// Expected for a text of 4096 bytes; one of 4095 bytes still loads.
constexpr HRESULT kTooLong = MakeHr(0x80040200u);

// Sets bytes 0 and 15 of the key's byte form and leaves the rest zero. Lists order entries by
// these bytes, so the first argument alone decides the order in most tests.
GUID KeyStartingWith(BYTE first, BYTE last = 0) {
  BYTE bytes[16] = {};
  bytes[0] = first;
  bytes[15] = last;
  return GuidFromBytes(bytes);
}

// The length is passed explicitly, so the text needs no terminating zero.
ComPtr<IUnknown> Text(const std::string& text) {
  auto data = NewObject<IWStringData>(CLSID_CZarnStringData);
  EXPECT_EQ(data->SetString08(kStringNativeOrder, text.data(), ULONG(text.size()), STRING_ANSI, 0, 0), S_OK);
  return ComPtr<IUnknown>(data.Get());
}

// An empty name or place leaves its slot unset instead of storing an empty text. The difference
// shows: an unset slot answers kAbsent and gets no child in the node form.
ComPtr<IDeployFile> Entry(const GUID& key, DWORD value, const std::string& name = "", const std::string& place = "") {
  auto entry = NewObject<IDeployFile>(CLSID_CDeployFile);
  entry->SetKey(&key);
  entry->SetValue(value);
  if (!name.empty()) entry->SetObject1(Text(name).Get());
  if (!place.empty()) entry->SetObject2(Text(place).Get());
  return entry;
}

// A new list is sorted and allows duplicates; tests that need other flags set them before the
// first Add, because the sorted flag is locked once the list has an entry.
ComPtr<IDeployFileArray> NewList() { return NewObject<IDeployFileArray>(CLSID_CDeployFileArray); }

// Starts at 99, so a GetCount that succeeds without writing its result does not pass for an empty
// list.
ULONG CountOf(IDeployFileArray* list) {
  ULONG count = 99;
  EXPECT_EQ(list->GetCount(&count), S_OK);
  return count;
}

// Values serve as labels for the entries, so the returned sequence shows the list's order by
// index.
std::vector<DWORD> ValuesInOrder(IDeployFileArray* list) {
  std::vector<DWORD> values;
  for (ULONG i = 0; i < CountOf(list); ++i) {
    ComPtr<IDeployFile> entry;
    EXPECT_EQ(list->GetAt(entry.Put(), i), S_OK);
    DWORD value = 0;
    entry->GetValue(&value);
    values.push_back(value);
  }
  return values;
}

std::string TextOf(IDeployFile* entry, HRESULT (IDeployFile::*get)(REFIID, void**)) {
  ComPtr<IRStringData> data;
  if ((entry->*get)(IID_IRStringData, data.PutVoid()) != S_OK) return "<none>";
  char buffer[64] = {};
  ULONG length = 0;
  EXPECT_EQ(data->GetString08(buffer, sizeof buffer, &length), S_OK);
  return std::string(buffer, length);
}

// key byte 0, value and the first three texts of every entry.
std::string Describe(IDeployFileArray* list) {
  std::string text;
  for (ULONG i = 0; i < CountOf(list); ++i) {
    ComPtr<IDeployFile> entry;
    list->GetAt(entry.Put(), i);
    GUID key{};
    DWORD value = 0;
    entry->GetKey(&key);
    entry->GetValue(&value);
    // The key byte is printed in decimal: an entry whose key starts with 0x90 begins with "144:".
    text += std::to_string(GuidToBytes(key)[0]) + ":" + std::to_string(value) + ":" +
            TextOf(entry.Get(), &IDeployFile::GetObject1) + ":" + TextOf(entry.Get(), &IDeployFile::GetObject2) + ":" +
            TextOf(entry.Get(), &IDeployFile::GetObject3) + ";";
  }
  return text;
}

TEST(DeployFile, ANewEntry) {
  auto entry = NewObject<IDeployFile>(CLSID_CDeployFile);
  DWORD value = 0;
  ASSERT_EQ(entry->GetValue(&value), S_OK);
  EXPECT_EQ(value, 2u);
  // Preset to another key, so the comparison after GetKey proves that the call wrote its result.
  GUID key = KeyStartingWith(7);
  ASSERT_EQ(entry->GetKey(&key), S_OK);
  EXPECT_TRUE(IsEqualGUID(key, GUID{}));
  ComPtr<IUnknown> object;
  EXPECT_EQ(entry->GetObject3(IID_IUnknown, object.PutVoid()), kAbsent);
  EXPECT_EQ(entry->GetValue(nullptr), E_INVALIDARG);
  EXPECT_EQ(entry->GetKey(nullptr), E_INVALIDARG);
  // A slot hands out the object it holds.
  auto text = Text("a");
  ASSERT_EQ(entry->SetObject5(text.Get()), S_OK);
  ASSERT_EQ(entry->GetObject5(IID_IUnknown, object.PutVoid()), S_OK);
  // Only slot 5 was filled; the check that follows shows that its neighbour, slot 4, is still
  // unset.
  EXPECT_EQ(object.Get(), Identity(text.Get()));
  EXPECT_EQ(entry->GetObject4(IID_IUnknown, object.PutVoid()), kAbsent);
}

// The named slots are objects 1 to 5, and the slots PeekSlotText numbers 0
// to 4, in that order.
TEST(DeployFile, TheNamedSlotsAreObjectsOneToFive) {
  using Getter = HRESULT (IDeployFile::*)(REFIID, void**);
  // Every slot has a text of its own, so two slots swapped in a setter, a getter or the stream
  // would show up as the wrong text.
  const struct {
    DeployFileSlot slot;
    Getter get;
    const char* text;
  } slots[] = {
      {DeployFileSlot::kName, &IDeployFile::GetObject1, "name"},
      {DeployFileSlot::kLibraryLocation, &IDeployFile::GetObject2, "library location"},
      {DeployFileSlot::kLibraryNativePath, &IDeployFile::GetObject3, "library path"},
      {DeployFileSlot::kCidLocation, &IDeployFile::GetObject4, "CID location"},
      {DeployFileSlot::kCidNativePath, &IDeployFile::GetObject5, "CID path"},
  };
  // Makes the test fail when the number of slots changes without this table being extended.
  ASSERT_EQ(std::size(slots), size_t(kDeployFileSlots));
  auto entry = NewObject<IDeployFile>(CLSID_CDeployFile);
  for (const auto& s : slots) ASSERT_EQ(SetDeployFileSlot(entry.Get(), s.slot, Text(s.text).Get()), S_OK);
  const Saved saved = StreamSave(entry.Get());
  ASSERT_EQ(saved.hr, S_OK);
  // Loads the stream into a second entry, seen through IDeployFileText. PeekSlotText returns a
  // pointer and a length, which are used together below; the caller does not free the text.
  auto read = NewObject<IDeployFileText>(CLSID_CDeployFile);
  ASSERT_EQ(StreamLoad(read.Get(), saved.bytes), S_OK);
  for (const auto& s : slots) {
    EXPECT_EQ(TextOf(entry.Get(), s.get), s.text);
    ComPtr<IUnknown> object, direct;
    ASSERT_EQ(GetDeployFileSlot(entry.Get(), s.slot, IID_IUnknown, object.PutVoid()), S_OK);
    ASSERT_EQ((entry.Get()->*s.get)(IID_IUnknown, direct.PutVoid()), S_OK);
    EXPECT_EQ(object.Get(), direct.Get()) << s.text;
    const char* peeked = nullptr;
    ULONG length = 0;
    ASSERT_EQ(read->PeekSlotText(ULONG(s.slot), &peeked, &length), S_OK) << s.text;
    EXPECT_EQ(std::string(peeked, length), s.text);
  }
  EXPECT_EQ(GetDeployFileSlot(nullptr, DeployFileSlot::kName, IID_IUnknown, nullptr), E_INVALIDARG);
  EXPECT_EQ(SetDeployFileSlot(nullptr, DeployFileSlot::kName, nullptr), E_INVALIDARG);
}

// The third Add searches a list holding 0x10 at index 0 and 0x90 at index 1, finds the equal key
// at 1 and inserts there. The older entry moves to index 2, which gives the values 2, 3, 1.
TEST(DeployFileArray, EqualKeysAreBothKeptInKeyOrder) {
  auto list = NewList();
  ULONG at = 9;
  ASSERT_EQ(list->Add(Entry(KeyStartingWith(0x90), 1).Get(), &at), S_OK);
  ASSERT_EQ(list->Add(Entry(KeyStartingWith(0x10), 2).Get(), &at), S_OK);
  EXPECT_EQ(at, 0u);
  ASSERT_EQ(list->Add(Entry(KeyStartingWith(0x90), 3).Get(), &at), S_OK);
  EXPECT_EQ(at, 1u);  // before the equal key the search found
  // 0x90 sorts after 0x10: the bytes compare unsigned.
  EXPECT_EQ(ValuesInOrder(list.Get()), (std::vector<DWORD>{2, 3, 1}));
  ULONG index = 9;
  // A missing key gives S_FALSE together with the insertion index: 0x50 belongs after 0x10 at
  // index 0, hence 1.
  EXPECT_EQ(list->Find(KeyStartingWith(0x50), &index), S_FALSE);
  EXPECT_EQ(index, 1u);  // where it would go
  EXPECT_EQ(list->Find(KeyStartingWith(0x10), &index), S_OK);
  EXPECT_EQ(index, 0u);
  EXPECT_EQ(list->Add(nullptr, &at), E_INVALIDARG);
  EXPECT_EQ(CountOf(list.Get()), 3u);
}

TEST(DeployFileArray, SortedCanOnlyChangeWhileEmpty) {
  auto list = NewList();
  EXPECT_EQ(list->SetSorted(FALSE), S_OK);
  ASSERT_EQ(list->Add(Entry(KeyStartingWith(5), 1).Get(), nullptr), S_OK);
  // Switching to sorted with entries present would leave them in whatever order they were added,
  // which a search by key order could not rely on.
  EXPECT_EQ(list->SetSorted(TRUE), E_INVALIDARG);
  // Unsorted: appended, and a found key moves the cursor there.
  ASSERT_EQ(list->Add(Entry(KeyStartingWith(1), 2).Get(), nullptr), S_OK);
  EXPECT_EQ(ValuesInOrder(list.Get()), (std::vector<DWORD>{1, 2}));
  ULONG index = 0, cursor = 9;
  EXPECT_EQ(list->Find(KeyStartingWith(1), &index), S_OK);
  EXPECT_EQ(index, 1u);
  list->GetCurrentIndex(&cursor);
  EXPECT_EQ(cursor, 1u);
  // In an unsorted list a missing key gives the append position, which is the count, 2.
  EXPECT_EQ(list->Find(KeyStartingWith(3), &index), S_FALSE);
  EXPECT_EQ(index, 2u);
  // SetAt works on unsorted lists only.
  ASSERT_EQ(list->SetAt(Entry(KeyStartingWith(9), 7).Get(), 0), S_OK);
  EXPECT_EQ(ValuesInOrder(list.Get()), (std::vector<DWORD>{7, 2}));
  // With two entries the valid indexes are 0 and 1. SetAt replaces an entry and does not append,
  // so an index equal to the count is refused.
  EXPECT_EQ(list->SetAt(Entry(KeyStartingWith(9), 7).Get(), 2), E_INVALIDARG);
  auto sorted = NewList();
  sorted->Add(Entry(KeyStartingWith(1), 1).Get(), nullptr);
  // The index is valid here; the call is refused because replacing an entry could break the key
  // order.
  EXPECT_EQ(sorted->SetAt(Entry(KeyStartingWith(2), 2).Get(), 0), E_INVALIDARG);
}

// Runs for sorted and unsorted lists, since the duplicate rule has to hold whichever way a key is
// looked up. The refused Add must leave the count at 2.
TEST(DeployFileArray, ARefusedDuplicateLeavesTheCount) {
  for (BOOL sorted : {TRUE, FALSE}) {
    SCOPED_TRACE(sorted);
    auto list = NewList();
    // Has to come before the first Add, because the sorted flag can only change while the list is
    // empty.
    list->SetSorted(sorted);
    ASSERT_EQ(list->SetAllowDuplicates(FALSE), S_OK);
    ASSERT_EQ(list->Add(Entry(KeyStartingWith(4), 1).Get(), nullptr), S_OK);
    ASSERT_EQ(list->Add(Entry(KeyStartingWith(2), 2).Get(), nullptr), S_OK);
    EXPECT_EQ(list->Add(Entry(KeyStartingWith(4), 3).Get(), nullptr), kAlreadyPresent);
    EXPECT_EQ(CountOf(list.Get()), 2u);
    // InsertAt does not look at the order; SetAt keeps the duplicate rule.
    ASSERT_EQ(list->InsertAt(Entry(KeyStartingWith(9), 4).Get(), 0), S_OK);
    // The list holds three entries by now, so index 4 lies past its end; the refused call leaves
    // the count at 3.
    EXPECT_EQ(list->InsertAt(Entry(KeyStartingWith(8), 5).Get(), 4), E_INVALIDARG);
    EXPECT_EQ(CountOf(list.Get()), 3u);
  }
}

// Follows one cursor over four entries. Skip and Next share it: after Skip(2), a request for five
// entries gets the remaining two, and S_FALSE reports that fewer were delivered than asked for.
TEST(DeployFileArray, TheCursorHandsOutAndSkips) {
  auto list = NewList();
  for (BYTE k = 1; k <= 4; ++k) list->Add(Entry(KeyStartingWith(k), k).Get(), nullptr);
  EXPECT_EQ(list->Skip(2), S_OK);  // moves two
  ULONG cursor = 0;
  list->GetCurrentIndex(&cursor);
  EXPECT_EQ(cursor, 2u);
  IDeployFile* items[5] = {};
  ULONG fetched = 99;
  EXPECT_EQ(list->Next(5, items, &fetched), S_FALSE);
  EXPECT_EQ(fetched, 2u);
  DWORD values[2] = {};
  for (int i = 0; i < 2; ++i) {
    items[i]->GetValue(&values[i]);
    // Next hands out a reference with each entry, and the caller has to release it.
    items[i]->Release();
  }
  EXPECT_EQ(values[0], 3u);
  EXPECT_EQ(values[1], 4u);
  // At the end: nothing handed out, fetched 0.
  fetched = 99;
  EXPECT_EQ(list->Next(1, items, &fetched), S_FALSE);
  EXPECT_EQ(fetched, 0u);
  EXPECT_EQ(items[2], nullptr);
  EXPECT_EQ(list->Skip(1), S_FALSE);
  ASSERT_EQ(list->Reset(), S_OK);
  // The fetched pointer may be null, as it is here for a request of one entry.
  EXPECT_EQ(list->Next(1, items, nullptr), S_OK);
  items[0]->Release();
  // The cursor stands at 1 after one Next. Skipping five stops at the end, so it becomes 4 and not
  // 6.
  EXPECT_EQ(list->Skip(5), S_FALSE);  // only three were left
  list->GetCurrentIndex(&cursor);
  EXPECT_EQ(cursor, 4u);
}

// Storage is allocated with the first entry, not with the list, and is given back when the last
// entry goes. Adding again afterwards has to work from a capacity of 0.
TEST(DeployFileArray, StorageGrowsInStepsOf32AndGoesWithTheLastItem) {
  HRESULT hr = S_OK;
  auto list = ComPtr<CDeployFileArray>::Adopt(new CDeployFileArray(&hr));
  ASSERT_EQ(hr, S_OK);
  EXPECT_EQ(list->Capacity(), 0u);
  ASSERT_EQ(list->Add(Entry(KeyStartingWith(1), 1).Get(), nullptr), S_OK);
  EXPECT_EQ(list->Capacity(), 32u);
  ASSERT_EQ(list->RemoveAt(0), S_OK);  // the only item
  EXPECT_EQ(CountOf(list.Get()), 0u);
  EXPECT_EQ(list->Capacity(), 0u);
  EXPECT_EQ(list->RemoveAt(0), E_INVALIDARG);
  for (BYTE k = 0; k < 33; ++k) list->Add(Entry(KeyStartingWith(k), k).Get(), nullptr);
  // The 33rd entry no longer fits into 32 places, so a second step of 32 is added.
  EXPECT_EQ(list->Capacity(), 64u);
  ASSERT_EQ(list->RemoveAt(0), S_OK);
  EXPECT_EQ(CountOf(list.Get()), 32u);
}

// The clone's order 20, 10 belongs to keys 2 and 1, so it shows that the unsorted flag came along.
// Entries are shared, not copied: a change made through one list's entry is visible through the
// other.
TEST(DeployFileArray, ACloneHasTheFlagsItemsAndCursor) {
  auto list = NewList();
  list->SetSorted(FALSE);
  list->SetAllowDuplicates(FALSE);
  auto shared = Entry(KeyStartingWith(2), 20);
  list->Add(shared.Get(), nullptr);
  list->Add(Entry(KeyStartingWith(1), 10).Get(), nullptr);
  list->Skip(1);
  ComPtr<IDeployFileArray> copy;
  ASSERT_EQ(list->Clone(copy.Put()), S_OK);
  EXPECT_EQ(ValuesInOrder(copy.Get()), (std::vector<DWORD>{20, 10}));
  ULONG cursor = 0;
  copy->GetCurrentIndex(&cursor);
  EXPECT_EQ(cursor, 1u);
  ComPtr<IDeployFile> first;
  copy->GetAt(first.Put(), 0);
  EXPECT_EQ(first.Get(), shared.Get());  // the same entries
  // Key 1 is already in the copy, so the refusal shows that the duplicate flag was cloned as well.
  EXPECT_EQ(copy->Add(Entry(KeyStartingWith(1), 30).Get(), nullptr), kAlreadyPresent);
  ComPtr<IDeployFileEnum> asEnum;
  ASSERT_EQ(list->CloneAs(IID_IDeployFileEnum, asEnum.PutVoid()), S_OK);
  EXPECT_EQ(list->CloneAs(IID_IDeployFileEnum, nullptr), E_INVALIDARG);
  EXPECT_EQ(list->Clone(nullptr), E_INVALIDARG);
}

// The list of the golden file: entries added out of order.
ComPtr<IDeployFileArray> GoldenList() {
  // The entry with key byte 0x90 is added first, yet the one with key byte 1 comes first in the
  // list, because a new list is sorted.
  auto list = NewList();
  auto second = Entry(GuidFromBytes(std::vector<BYTE>{0x90, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 1}.data()), 7,
                      "readme.txt", "pkg\\readme.txt");
  // Only this entry gets a third text, so the file covers both a filled and an unset slot 3.
  second->SetObject3(Text("x").Get());
  const BYTE firstKey[16] = {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 16};
  list->Add(second.Get(), nullptr);
  list->Add(Entry(GuidFromBytes(firstKey), 2, "setup.exe", "pkg\\setup.exe").Get(), nullptr);
  return list;
}

// As built (slot 3 of the first entry empty) and as read back (every slot
// a text, the empty slot an empty one).
const char kGoldenDescription[] = "1:2:setup.exe:pkg\\setup.exe:<none>;144:7:readme.txt:pkg\\readme.txt:x;";
const char kReadDescription[] = "1:2:setup.exe:pkg\\setup.exe:;144:7:readme.txt:pkg\\readme.txt:x;";

// The loop variable is an int, which keeps a 0xFF byte distinct from EOF. A file that cannot be
// opened fails the test and gives no bytes.
Bytes GoldenFile() {
  std::FILE* f = std::fopen(GOLDEN_DIR "/mcidchk_2entries.dat", "rb");
  EXPECT_NE(f, nullptr);
  Bytes bytes;
  if (!f) return bytes;
  for (int c; (c = std::fgetc(f)) != EOF;) bytes.push_back(BYTE(c));
  std::fclose(f);
  return bytes;
}

// The writer leaves its output in block and size. The bytes are copied out first, then the block
// is released with CoTaskMemFree, which is the caller's duty.
Bytes WrittenFile(IUnknown* list) {
  BYTE* block = nullptr;
  ULONG size = 0;
  auto writer = ComPtr<CMemoryByteWriter>::Adopt(new CMemoryByteWriter(&block, &size, 0));
  EXPECT_EQ(WriteHSFile(FALSE, static_cast<IByteWriter*>(writer.Get()), list), S_OK);
  Bytes bytes(block, block + size);
  CoTaskMemFree(block);
  return bytes;
}

// Returns the result unchecked, so that tests with damaged files can compare the exact code.
HRESULT ReadFile(const Bytes& bytes, ComPtr<IDeployFileArray>* list) {
  auto reader = ComPtr<CMemoryByteReader>::Adopt(new CMemoryByteReader(bytes.data(), ULONG(bytes.size())));
  return ReadHSFile(IID_IDeployFileArray, list->PutVoid(), static_cast<IByteReader*>(reader.Get()), FALSE);
}

TEST(CidFileList, TheGoldenFileIsWhatWeWriteAndReadsBackEqual) {
  const Bytes golden = GoldenFile();
  // Ties the binary file to its hex listing first, so that a later mismatch points to the code and
  // not to the test data.
  EXPECT_EQ(Hex(golden), Hex(LoadHex("mcidchk_2entries.hex")));
  auto list = GoldenList();
  ASSERT_EQ(Describe(list.Get()), kGoldenDescription);
  EXPECT_EQ(Hex(WrittenFile(list.Get())), Hex(golden));

  ComPtr<IDeployFileArray> read;
  ASSERT_EQ(ReadFile(golden, &read), S_OK);
  EXPECT_EQ(Describe(read.Get()), kReadDescription);
  ComPtr<IDeployFile> first;
  ASSERT_EQ(read->GetAt(first.Put(), 0), S_OK);
  ComPtr<IRStringData> empty;
  EXPECT_EQ(first->GetObject5(IID_IRStringData, empty.PutVoid()), S_OK);  // an empty text, read back as one
  // Reading turned unset slots into empty texts, yet writing again gives the same bytes: the
  // stream form stores both as a length of zero.
  EXPECT_EQ(Hex(WrittenFile(read.Get())), Hex(golden));
}

TEST(CidFileList, BothFormsRoundTripWithTheFlags) {
  auto list = GoldenList();
  list->SetAllowDuplicates(FALSE);
  // With true the form starts with the class id, which ReadObject needs below to choose the class.
  // The 22 bytes compared next are 16 of class id, 4 of count (2, low byte first), then sorted = 1
  // and duplicates = 0.
  const Saved saved = StreamSave(list.Get(), true);
  ASSERT_EQ(saved.hr, S_OK);
  EXPECT_EQ(Hex(Bytes(saved.bytes.begin(), saved.bytes.begin() + 22)),
            "44 C6 37 8F FB 69 D4 11 87 FE 00 10 4B B7 90 39 02 00 00 00 01 00 ");
  auto buffer = BufferOf(saved.bytes);
  ComPtr<IDeployFileArray> fromStream;
  ASSERT_EQ(buffer->ReadObject(IID_IDeployFileArray, fromStream.PutVoid()), S_OK);
  EXPECT_EQ(Describe(fromStream.Get()), kReadDescription);
  // This key is 01 followed by zeros and differs from the stored 01 02 03 and so on, so the first
  // Add succeeds. The second is refused, which shows that the duplicate flag was restored.
  EXPECT_EQ(fromStream->Add(Entry(KeyStartingWith(1, 0), 1).Get(), nullptr), S_OK);
  EXPECT_EQ(fromStream->Add(Entry(KeyStartingWith(1, 0), 1).Get(), nullptr), kAlreadyPresent);

  auto node = NewNode();
  DataOf(Child(node.Get(), 40).Get())->SetU32(1);  // saving removes every child first
  ASSERT_EQ(NodeSave(list.Get(), node.Get(), true), S_OK);
  EXPECT_FALSE(HasChild(node.Get(), 40));
  DWORD count = 0;
  LONG sorted = 9, duplicates = 9;
  // Child 0 of the list's node is the header: count, sorted flag and duplicate flag at its
  // children 0, 1 and 2.
  EXPECT_EQ(ReadNodeField(node.Get(), HSGetU32(&count), {0, 0}), S_OK);
  EXPECT_EQ(ReadNodeField(node.Get(), HSGetBool(&sorted), {0, 1}), S_OK);
  EXPECT_EQ(ReadNodeField(node.Get(), HSGetBool(&duplicates), {0, 2}), S_OK);
  EXPECT_EQ(count, 2u);
  EXPECT_TRUE(sorted);
  EXPECT_FALSE(duplicates);
  ComPtr<IDeployFileArray> fromNode;
  ASSERT_EQ(CreateObjectFromNode(node.Get(), IID_IDeployFileArray, fromNode.PutVoid()), S_OK);
  EXPECT_EQ(Describe(fromNode.Get()), kGoldenDescription);
  // The node form survives its own stream form; the entries in it are kept
  // in their stream form, so the empty slot comes back as an empty text.
  auto tree = NodeFromTree(TreeForm(node.Get()));
  ASSERT_EQ(CreateObjectFromNode(tree.Get(), IID_IDeployFileArray, fromNode.PutVoid()), S_OK);
  EXPECT_EQ(Describe(fromNode.Get()), kReadDescription);
  EXPECT_EQ(fromNode->Add(Entry(KeyStartingWith(1, 0), 1).Get(), nullptr), S_OK);
  EXPECT_EQ(fromNode->Add(Entry(KeyStartingWith(1, 0), 1).Get(), nullptr), kAlreadyPresent);
}

// An entry's node has the five slots at children 0 to 4, the value at 5 and the key at 6, written
// in the form of a class id.
TEST(DeployFile, NodeFormOfAnEntry) {
  auto entry = Entry(KeyStartingWith(0xAB, 0xCD), 0x11223344u, "", "place");
  auto node = NewNode();
  DataOf(Child(node.Get(), 0).Get())->SetU32(5);  // an empty slot leaves no child
  ASSERT_EQ(NodeSave(entry.Get(), node.Get()), S_OK);
  // Child 0 was filled by hand before the save, so its absence shows that saving an unset slot
  // removes an old child.
  for (LONG key : {0, 2, 3, 4}) EXPECT_FALSE(HasChild(node.Get(), key)) << key;
  EXPECT_TRUE(HasChild(node.Get(), 1));
  DWORD value = 0;
  EXPECT_EQ(ReadNodeField(node.Get(), HSGetU32(&value), {5}), S_OK);
  EXPECT_EQ(value, 0x11223344u);
  ComPtr<IRHSNode> keyNode;
  ASSERT_EQ(node->GetChild(6, IID_IRHSNode, keyNode.PutVoid()), S_OK);
  CLSID key{};
  ASSERT_EQ(ReadNodeClassId(keyNode.Get(), &key), S_OK);
  EXPECT_TRUE(IsEqualGUID(key, KeyStartingWith(0xAB, 0xCD)));

  auto read = NewObject<IDeployFile>(CLSID_CDeployFile);
  // The node has no child 0, so loading must clear this text; otherwise a reused entry would mix
  // old and new slots.
  read->SetObject1(Text("old").Get());
  ASSERT_EQ(NodeLoad(read.Get(), node.Get()), S_OK);
  EXPECT_EQ(TextOf(read.Get(), &IDeployFile::GetObject1), "<none>");
  EXPECT_EQ(TextOf(read.Get(), &IDeployFile::GetObject2), "place");
  // Without the value it is 2 again; without the key the load fails.
  node->RemoveChild(5);
  ASSERT_EQ(NodeLoad(read.Get(), node.Get()), S_OK);
  read->GetValue(&value);
  // The entry held 0x11223344 from the load before, so 2 shows that a missing value is reset to
  // the default and not left as it was.
  EXPECT_EQ(value, 2u);
  node->RemoveChild(6);
  EXPECT_TRUE(FAILED(NodeLoad(read.Get(), node.Get())));
  EXPECT_EQ(NodeLoad(read.Get(), nullptr), E_INVALIDARG);
}

// Stream forms of lists, written out byte by byte.
Bytes ListHeader(DWORD count, BYTE sorted, BYTE duplicates) {
  // The class id's 16 bytes, the same ones a saved list starts with. They come first in the form,
  // so a test can drop them to get the list's body.
  Bytes b = {0x44, 0xC6, 0x37, 0x8F, 0xFB, 0x69, 0xD4, 0x11, 0x87, 0xFE, 0x00, 0x10, 0x4B, 0xB7, 0x90, 0x39};
  // Writes the count low byte first: 0x10000000 becomes 00 00 00 10.
  for (int i = 0; i < 4; ++i) b.push_back(BYTE(count >> (8 * i)));
  b.push_back(sorted);
  b.push_back(duplicates);
  return b;
}

// Builds one entry: class id, five texts each preceded by a 4-byte length, the value 2 and a
// 16-byte key. Only the first text has content, firstTextLength times 'a'. With length 1 the entry
// takes 16 + 5 + 16 + 4 + 16 = 57 bytes.
Bytes EntryForm(BYTE keyByte, ULONG firstTextLength = 1) {
  Bytes b = {0xF2, 0xFE, 0x12, 0xFB, 0x40, 0x69, 0xD4, 0x11, 0x87, 0xFD, 0x00, 0x10, 0x4B, 0xB7, 0x90, 0x39};
  for (int i = 0; i < 4; ++i) b.push_back(BYTE(firstTextLength >> (8 * i)));
  b.insert(b.end(), firstTextLength, 'a');
  for (int t = 0; t < 4; ++t) b.insert(b.end(), {0, 0, 0, 0});
  b.insert(b.end(), {2, 0, 0, 0});
  b.push_back(keyByte);
  b.insert(b.end(), 15, 0);
  return b;
}

Bytes Join(std::initializer_list<Bytes> parts) {
  Bytes all;
  for (const Bytes& p : parts) all.insert(all.end(), p.begin(), p.end());
  return all;
}

// The bytes include the class id, and the test uses them both with and without it.
struct CraftedCase {
  const char* name;
  Bytes bytes;
  HRESULT expected;
};

TEST(CidFileList, CraftedListsAreRefusedAndLeaveTheListEmpty) {
  const Bytes nullMarker = ObjectForm(nullptr);
  // The first case promises 0x10000000 entries but carries two, so a load must fail when the data
  // runs out and not trust the count. The duplicate case repeats key 3 with the duplicate flag
  // off. The last case stores a date-time object where an entry belongs.
  const CraftedCase cases[] = {
      {"a count the data cannot fill", Join({ListHeader(0x10000000u, 1, 1), EntryForm(1), EntryForm(2)}), kDamaged},
      {"a 4096-byte text", Join({ListHeader(1, 1, 1), EntryForm(1, 4096)}), kTooLong},
      {"a null entry", Join({ListHeader(2, 1, 1), EntryForm(1), nullMarker}), kDamaged},
      {"a duplicate refused", Join({ListHeader(2, 0, 0), EntryForm(3), EntryForm(3)}), kAlreadyPresent},
      {"an entry that is no entry", Join({ListHeader(1, 1, 1), ObjectForm(NewDateTime(1, 2, 3, 4, 5, 6).Get())}),
       E_NOINTERFACE},
  };
  for (const CraftedCase& c : cases) {
    SCOPED_TRACE(c.name);
    // Starts with two entries, so the count of 0 after the failed load shows that neither the old
    // entries nor the ones read before the error remain.
    auto list = GoldenList();
    ComPtr<IStreamable> streamable;
    ASSERT_EQ(list->QueryInterface(IID_IStreamable, streamable.PutVoid()), S_OK);
    // Through byte readers, as files are read (a memory buffer read to its
    // end starts over).
    ReaderStream body(Bytes(c.bytes.begin() + 16, c.bytes.end()));
    EXPECT_EQ(streamable->Load(body.In()), c.expected);
    EXPECT_EQ(CountOf(list.Get()), 0u);
    ComPtr<IDeployFileArray> none;
    ReaderStream objects(c.bytes);
    // Reads the same data with its class id, so the list is made by the stream itself. On failure
    // no half-filled list may reach the caller.
    EXPECT_EQ(objects.In()->ReadObject(IID_IDeployFileArray, none.PutVoid()), c.expected);
    EXPECT_EQ(none.Get(), nullptr);
  }
  // The longest text that fits is 4095 bytes.
  auto buffer = BufferOf(Join({ListHeader(1, 1, 1), EntryForm(1, 4095)}));
  ComPtr<IDeployFileArray> longest;
  ASSERT_EQ(buffer->ReadObject(IID_IDeployFileArray, longest.PutVoid()), S_OK);
  EXPECT_EQ(CountOf(longest.Get()), 1u);
}

TEST(CidFileList, EveryProperPrefixOfTheGoldenFileIsRefused) {
  const Bytes golden = GoldenFile();
  // Pins the layout that the lengths below depend on. The list takes 22 bytes of header plus
  // entries of 78 and 81 bytes, 181 in all, which leaves 15 for the rest of the file.
  ASSERT_EQ(golden.size(), 196u);
  testsupport::ForEachPrefix(golden, [](const Bytes& cut, size_t length) {
    ComPtr<IDeployFileArray> list;
    const HRESULT hr = ReadFile(cut, &list);
    // Only a cut inside the content version word is the object-tree file's
    // own E_UNEXPECTED; every other cut is damage.
    EXPECT_EQ(hr, length == 13 || length == 14 ? E_UNEXPECTED : kDamaged) << length;
    // Whatever the cut, the caller's pointer stays null, even when the first entry was complete.
    EXPECT_EQ(list.Get(), nullptr) << length;
  });
}

TEST(CidFileList, NodeLoadsCheckEveryItem) {
  auto node = NewNode();
  ASSERT_EQ(NodeSave(GoldenList().Get(), node.Get()), S_OK);
  // Raises the stored count while the node still has only two entries, at children 1 and 2 beside
  // the header at child 0. Unlike in the stream form, the failure names the missing child.
  SetNodePathValue(node.Get(), HSSetU32(0x10000000u), {0, 0});
  auto list = GoldenList();
  EXPECT_EQ(NodeLoad(list.Get(), node.Get()), MakeHr(0x80040501u));  // child 3 is missing
  EXPECT_EQ(CountOf(list.Get()), 0u);
  node->RemoveChild(0);
  // Without child 0 there is no header, so the count is unknown and the load has to fail.
  EXPECT_TRUE(FAILED(NodeLoad(list.Get(), node.Get())));
  EXPECT_EQ(NodeLoad(list.Get(), nullptr), E_INVALIDARG);
}

// Each class is reached through a factory that makes objects from nodes and also answers for
// IStreamableFactory, which covers the stream form.
TEST(CidFileList, TheFactoriesOfBothClasses) {
  for (const CLSID* clsid : {&CLSID_CDeployFile, &CLSID_CDeployFileArray}) {
    ComPtr<IHSStorableFactory> factory;
    ASSERT_EQ(GetRegisteredClassObject(*clsid, IID_IHSStorableFactory, factory.PutVoid()), S_OK);
    EXPECT_EQ(factory->LockServer(TRUE), E_NOTIMPL);
    EXPECT_EQ(factory->CreateFromNode(NewNode().Get(), IID_IUnknown, nullptr), E_INVALIDARG);
    ComPtr<IStreamableFactory> streams;
    EXPECT_EQ(factory->QueryInterface(IID_IStreamableFactory, streams.PutVoid()), S_OK);
    ComPtr<IUnknown> made;
    // The first argument is COM's outer object. A non-null one is accepted here and does not stop
    // the creation.
    EXPECT_EQ(factory->CreateInstance(NewNode().Get(), IID_IStreamable, made.PutVoid()), S_OK);
  }
}

// The printing, as "mcidx cidlist FILE" does it, through temporary files.
struct TempFile {
  // mkstemp replaces the X characters in place and creates the file, so the name must be a
  // writable string. The descriptor is closed at once because the tests open the file again by its
  // path.
  TempFile() {
    std::string name = (std::filesystem::temp_directory_path() / "cidlistXXXXXX").string();
    const int fd = mkstemp(name.data());
    EXPECT_GE(fd, 0);
    if (fd >= 0) close(fd);
    path = name;
  }
  ~TempFile() { std::remove(path.c_str()); }
  // Returns nothing because gtest's ASSERT macros can only be used in functions returning void.
  void Write(const Bytes& bytes) const {
    std::FILE* f = std::fopen(path.c_str(), "wb");
    ASSERT_NE(f, nullptr);
    std::fwrite(bytes.data(), 1, bytes.size(), f);
    std::fclose(f);
  }
  std::string Read() const {
    std::FILE* f = std::fopen(path.c_str(), "rb");
    std::string text;
    if (!f) return text;
    for (int c; (c = std::fgetc(f)) != EOF;) text += char(c);
    std::fclose(f);
    return text;
  }
  std::string path;
};

// Runs the printing on a file with the given bytes and returns what went to the output; the exit
// code and the error text come back through the pointers.
std::string Print(const Bytes& file, int* code, std::string* errors) {
  TempFile input, output, error;
  input.Write(file);
  std::FILE* out = std::fopen(output.path.c_str(), "wb");
  std::FILE* err = std::fopen(error.path.c_str(), "wb");
  *code = PrintCidList(input.path.c_str(), out, err);
  // Both streams are buffered, so they have to be closed before their files are read back.
  std::fclose(out);
  std::fclose(err);
  *errors = error.Read();
  return output.Read();
}

TEST(CidFileList, PrintingOneLinePerEntry) {
  int code = 9;
  std::string errors;
  // The GUID text shows the first three fields as numbers, so the key bytes 01 02 03 04 appear as
  // 04030201. Backslashes are doubled, and slots without a text print as "".
  EXPECT_EQ(Print(GoldenFile(), &code, &errors),
            "{04030201-0605-0807-090A-0B0C0D0E0F10} 2 \"setup.exe\" \"pkg\\\\setup.exe\" \"\" \"\" \"\"\n"
            "{00000090-0000-0000-0000-000000000001} 7 \"readme.txt\" \"pkg\\\\readme.txt\" \"x\" \"\" \"\"\n");
  EXPECT_EQ(code, 0);
  EXPECT_EQ(errors, "");

  Bytes cut = GoldenFile();
  // The cut falls into the key at the end of the second entry. The first entry is intact, yet
  // nothing is printed: the whole list has to load before the first line is written.
  cut.resize(cut.size() - 5);
  EXPECT_EQ(Print(cut, &code, &errors), "");
  EXPECT_EQ(code, 1);
  EXPECT_NE(errors.find("0x80040503"), std::string::npos) << errors;

  TempFile missing, sinkFile;
  // The constructor created the file, so it is removed to get a path where nothing exists.
  std::remove(missing.path.c_str());
  std::FILE* sink = std::fopen(sinkFile.path.c_str(), "wb");
  EXPECT_EQ(PrintCidList(missing.path.c_str(), sink, sink), 1);
  std::fclose(sink);
}

}  // namespace
