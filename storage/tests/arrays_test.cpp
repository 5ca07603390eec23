// The typed array family: the members side by side, their stored forms
// against hand-built fixtures, and the rules callers rely on.
#include <functional>
#include <tuple>

#include "storage/arrays/arrays.h"
#include "storage/nodes/nodehelpers.h"
#include "storage/strings/str2strmap.h"
#include "storage/tests/fixtures.h"
#include "storage/tests/test_objects.h"
#include "storage/util/datetime.h"

namespace {

// Add and SetAt answer this for a key the array already holds while duplicates are not allowed,
// and Load passes it on when stored items break their own flag.
constexpr HRESULT kPresent = MakeHr(0x80040204u);

// The two ids differ in their first field alone, so low comes before high whether ids are compared
// field by field or byte by byte.
constexpr GUID kLowGuid = MakeGuid("{00000001-0000-0000-0000-000000000000}");
constexpr GUID kHighGuid = MakeGuid("{00000002-0000-0000-0000-000000000000}");

// What one member does, found by driving it.
struct MemberFacts {
  bool sortedByDefault = false;  // after adding high then low, low is first
  // The results start as E_FAIL, which no row of the table expects, so a probe that returns early
  // cannot pass by its defaults.
  HRESULT secondEqualKey = E_FAIL;
  ULONG capacityBelowStep = 0;  // after reserving step - 1
  ULONG capacityAtStep = 0;     // after reserving step
  HRESULT streamSave = E_FAIL;  // one item in a stream
  HRESULT nodeSave = E_FAIL;    // one item in a node
  GUID classIdWritten{};        // in front of an empty array's stream form
  bool answersItsInterfaces = false;
};

// Drives one member through its registered class and returns what it saw, leaving the judgement to
// the caller's table. Item is a tuple of the arguments Add takes before the index, and Key is what
// Find takes. The third item must share its key with high, and low must sort before high.
template <typename Items, typename Item, typename Key>
MemberFacts Probe(const Item& low, const Item& high, const Item& sameKeyAsHigh, Key lowKey) {
  using Array = TArray<Items>;
  MemberFacts facts;
  ComPtr<Array> array;
  EXPECT_EQ(CreateRegisteredInstance(Items::kClsid, IidOf<Array>(), array.PutVoid()), S_OK);
  if (!array) return facts;
  // Unpacks the tuple and appends a null index pointer, so members whose Add takes one struct and
  // members whose Add takes several values share this code: {kLowGuid, 1} becomes Add(kLowGuid, 1,
  // nullptr).
  auto add = [&](const Item& item) { return std::apply([&](auto... a) { return array->Add(a..., nullptr); }, item); };

  ComPtr<IUnknown> probe;
  facts.answersItsInterfaces = array->QueryInterface(IidOf<TArrayEnum<Items>>(), probe.PutVoid()) == S_OK &&
                               array->QueryInterface(IID_IHSStorable, probe.PutVoid()) == S_OK &&
                               array->QueryInterface(IID_IStreamable, probe.PutVoid()) == S_OK;

  // The class id is read from an array that is still empty, because members that cannot store
  // items can still save an empty array. The id comes first in the stream and takes 16 bytes; with
  // fewer, classIdWritten stays zero and the row fails.
  auto empty = NewBuffer();
  ComPtr<IStreamable> streamable;
  EXPECT_EQ(array.As(&streamable), S_OK);
  EXPECT_EQ(streamable->SaveWithClassId(empty.Get()), S_OK);
  if (empty->Length() >= 16) facts.classIdWritten = GuidFromBytes(empty->Data());

  // High goes in first, so low can be found at index 0 only if the array moved it ahead.
  EXPECT_EQ(add(high), S_OK);
  EXPECT_EQ(add(low), S_OK);
  // Starting at 99 keeps a Find that writes no index from looking like a hit at 0.
  ULONG at = 99;
  facts.sortedByDefault = array->Find(lowKey, &at) == S_OK && at == 0;
  facts.secondEqualKey = add(sameKeyAsHigh);

  // The saves need an item in the array, since an empty one would succeed even in a member that
  // answers E_NOTIMPL for its items.
  array->RemoveAll();
  add(low);
  auto stream = NewBuffer();
  facts.streamSave = streamable->Save(stream.Get());
  ComPtr<IHSStorable> storable;
  EXPECT_EQ(array.As(&storable), S_OK);
  facts.nodeSave = storable->Save(NewNode().Get());

  // Reserve and Capacity are driven on the implementation class itself, on a new array, so the
  // items added above have no part in the figures.
  auto sized = ComPtr<CTypedArray<Items>>::Adopt(new CTypedArray<Items>);
  EXPECT_EQ(sized->Reserve(Items::kStep - 1), S_OK);
  facts.capacityBelowStep = sized->Capacity();
  // Reserving a whole step gives two: with a step of 10, Reserve(9) makes room for 10 and
  // Reserve(10) makes room for 20.
  EXPECT_EQ(sized->Reserve(Items::kStep), S_OK);
  facts.capacityAtStep = sized->Capacity();
  return facts;
}

TEST(Arrays, TheMembersSideBySide) {
  ComPtr<IUnknown> first, second;
  ASSERT_EQ(CreateRegisteredInstance(CLSID_CDateTime, IID_IUnknown, first.PutVoid()), S_OK);
  ASSERT_EQ(CreateRegisteredInstance(CLSID_CDateTime, IID_IUnknown, second.PutVoid()), S_OK);
  // Objects sort by their pointer values.
  IUnknown* lo = std::less<IUnknown*>()(first.Get(), second.Get()) ? first.Get() : second.Get();
  // std::less gives a total order even for pointers to unrelated objects, which the built-in
  // comparison does not promise. Both objects stay held by first and second while the table runs,
  // so the two pointers stay valid and distinct.
  IUnknown* hi = lo == first.Get() ? second.Get() : first.Get();

  // The expected facts of one member beside the probe that finds them. The probes run later, in
  // the loop below, so those that capture lo and hi by reference must stay within this scope.
  struct Row {
    const char* name;
    CLSID clsid;
    ULONG step;
    bool duplicates;
    bool stored;
    std::function<MemberFacts()> probe;
  } rows[] = {
      {"CU32Array", CLSID_CU32Array, 10, true, true,
       [] { return Probe<U32Items>(std::tuple{DWORD(3)}, std::tuple{DWORD(5)}, std::tuple{DWORD(5)}, DWORD(3)); }},
      {"CU16Array", CLSID_CU16Array, 10, true, true,
       [] { return Probe<U16Items>(std::tuple{WORD(3)}, std::tuple{WORD(5)}, std::tuple{WORD(5)}, WORD(3)); }},
      {"CU08Array", CLSID_CU08Array, 10, true, true,
       [] { return Probe<U08Items>(std::tuple{BYTE(3)}, std::tuple{BYTE(5)}, std::tuple{BYTE(5)}, BYTE(3)); }},
      {"CS32Array", CLSID_CS32Array, 10, true, true,
       [] { return Probe<S32Items>(std::tuple{LONG(-1)}, std::tuple{LONG(0)}, std::tuple{LONG(0)}, LONG(-1)); }},
      {"CS16Array", CLSID_CS16Array, 10, true, true,
       [] { return Probe<S16Items>(std::tuple{SHORT(-1)}, std::tuple{SHORT(0)}, std::tuple{SHORT(0)}, SHORT(-1)); }},
      {"CS08Array", CLSID_CS08Array, 10, true, true,
       [] { return Probe<S08Items>(std::tuple{char(-1)}, std::tuple{char(0)}, std::tuple{char(0)}, char(-1)); }},
      {"CGUIDArray", CLSID_CGUIDArray, 32, false, false,
       [] { return Probe<GuidItems>(std::tuple{kLowGuid}, std::tuple{kHighGuid}, std::tuple{kHighGuid}, kLowGuid); }},
      {"CU32u32Array", CLSID_CU32u32Array, 4, false, true,
       [] {
         // The third item repeats key 2 with other values, so its refusal shows that the key alone
         // decides what counts as a duplicate.
         return Probe<U32u32Items>(std::tuple{U32u32Item{1, 0, 0}}, std::tuple{U32u32Item{2, 0, 0}},
                                   std::tuple{U32u32Item{2, 9, 9}}, DWORD(1));
       }},
      {"CGUIDu32Array", CLSID_CGUIDu32Array, 32, false, true,
       [] {
         // This member's Add takes the id and the number as two arguments, hence a tuple of two
         // where the struct members have a tuple of one.
         return Probe<GUIDu32Items>(std::tuple{kLowGuid, DWORD(1)}, std::tuple{kHighGuid, DWORD(2)},
                                    std::tuple{kHighGuid, DWORD(3)}, kLowGuid);
       }},
      {"CUnkArray", CLSID_CUnkArray, 8, false, true,
       [&] { return Probe<UnkItems>(std::tuple{lo}, std::tuple{hi}, std::tuple{hi}, lo); }},
      {"CU32UnkArray", CLSID_CU32UnkArray, 8, false, true,
       [&] {
         // Key 2 comes back with the other object, so neither the pointer nor the pair as a whole
         // can be what is compared.
         return Probe<U32UnkItems>(std::tuple{U32UnkItem{1, lo}}, std::tuple{U32UnkItem{2, hi}},
                                   std::tuple{U32UnkItem{2, lo}}, DWORD(1));
       }},
      {"CGuidUnkArray", CLSID_CGuidUnkArray, 32, false, true,
       [&] {
         return Probe<GuidUnkItems>(std::tuple{GuidUnkItem{kLowGuid, lo}}, std::tuple{GuidUnkItem{kHighGuid, hi}},
                                    std::tuple{GuidUnkItem{kHighGuid, lo}}, kLowGuid);
       }},
      {"CStr2StrMapArray", CLSID_CStr2StrMapArray, 8, false, false,
       [] {
         return Probe<Str2StrItems>(std::tuple{"a", "1"}, std::tuple{"b", "2"}, std::tuple{"b", "3"}, "a");
       }},
      {"CU32ObjBaseArray", CLSID_CU32ObjBaseArray, 32, false, false,
       [&] {
         return Probe<U32ObjBaseItems>(std::tuple{U32UnkItem{1, lo}}, std::tuple{U32UnkItem{2, hi}},
                                       std::tuple{U32UnkItem{2, lo}}, DWORD(1));
       }},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.name);
    const MemberFacts facts = row.probe();
    EXPECT_TRUE(facts.answersItsInterfaces);
    EXPECT_TRUE(facts.sortedByDefault);
    // Members that allow duplicates by default take the second equal key; the others refuse it
    // with kPresent.
    EXPECT_EQ(facts.secondEqualKey, row.duplicates ? S_OK : kPresent);
    EXPECT_EQ(facts.capacityBelowStep, row.step);
    EXPECT_EQ(facts.capacityAtStep, 2 * row.step);
    EXPECT_EQ(facts.streamSave, row.stored ? S_OK : E_NOTIMPL);
    EXPECT_EQ(facts.nodeSave, row.stored ? S_OK : E_NOTIMPL);
    // Comparing the ids as text lets a failure print them in readable form.
    EXPECT_EQ(GuidToString(facts.classIdWritten), GuidToString(row.clsid));
  }
  // Every member is in the class registry under its own name's CLSID; the
  // CLSID of CU32Array is the IID of IU32Enum and is answered as one.
  ComPtr<IU32Array> u32;
  ComPtr<IUnknown> asEnum;
  ASSERT_EQ(CreateRegisteredInstance(CLSID_CU32Array, IID_IU32Array, u32.PutVoid()), S_OK);
  // SaveWithClassId writes class ids into stored data, so this value is pinned as text and not
  // just compared with its own constant.
  EXPECT_EQ(GuidToString(CLSID_CU32Array), "{5CC73402-7662-11D3-871B-00104BB79039}");
  EXPECT_EQ(u32->QueryInterface(CLSID_CU32Array, asEnum.PutVoid()), S_OK);
}

// Stored forms against the hand-built fixtures, then read back and written again.
TEST(Arrays, StoredFormsByteForByte) {
  // One stored form: the fixture's name, the class that reads it back and a builder for the array
  // that should produce it.
  struct Case {
    const char* fixture;
    CLSID clsid;
    std::function<ComPtr<IStreamable>()> build;
  } cases[] = {
      {"array_u16_sorted.hex", CLSID_CU16Array,
       [] {
         // The pointer a builder returns must hold a reference of its own, since the local one
         // gives its reference up when the lambda ends.
         auto a = ComPtr<CU16Array>::Adopt(new CU16Array);
         // Added as 2 then 1, so the stored bytes also show that a sorted array writes its items
         // in order and not as they were added.
         a->Add(2, nullptr);
         a->Add(1, nullptr);
         return ComPtr<IStreamable>(a.Get());
       }},
      {"array_u32unk_null.hex", CLSID_CU32UnkArray,
       [] {
         auto a = ComPtr<CU32UnkArray>::Adopt(new CU32UnkArray);
         // The flag has to change before the first Add, because SetSorted is refused once the
         // array holds an item.
         a->SetSorted(FALSE);
         a->Add({5, nullptr}, nullptr);
         return ComPtr<IStreamable>(a.Get());
       }},
      {"array_u32u32_one.hex", CLSID_CU32u32Array,
       [] {
         auto a = ComPtr<CU32u32Array>::Adopt(new CU32u32Array);
         a->Add({7, 1, 2}, nullptr);
         return ComPtr<IStreamable>(a.Get());
       }},
      {"array_guidu32_one.hex", CLSID_CGUIDu32Array,
       [] {
         auto a = ComPtr<CGUIDu32Array>::Adopt(new CGUIDu32Array);
         a->Add(MakeGuid("{00112233-4455-6677-8899-AABBCCDDEEFF}"), 42, nullptr);
         return ComPtr<IStreamable>(a.Get());
       }},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.fixture);
    const Bytes expected = LoadHex(c.fixture);
    auto built = c.build();
    auto written = NewBuffer();
    // Save writes no class id in front, which is why each case names the class that reads the
    // bytes back.
    ASSERT_EQ(built->Save(written.Get()), S_OK);
    EXPECT_EQ(Hex(Contents(written.Get())), Hex(expected));

    ComPtr<IStreamable> read;
    ASSERT_EQ(CreateRegisteredInstance(c.clsid, IID_IStreamable, read.PutVoid()), S_OK);
    ReaderStream in(expected);
    ASSERT_EQ(read->Load(in.In()), S_OK);
    // Load has to stop exactly at the end of its own data; in a longer stream, reading further
    // would eat into whatever follows.
    EXPECT_EQ(in.reader->Position(), expected.size());
    auto again = NewBuffer();
    ASSERT_EQ(read->Save(again.Get()), S_OK);
    // Writing the loaded array again shows that the flags and items all came back, including those
    // no getter is asked for here.
    EXPECT_EQ(Hex(Contents(again.Get())), Hex(expected));
  }
}

TEST(Arrays, NodeFormRoundTrips) {
  auto source = ComPtr<CU32u32Array>::Adopt(new CU32u32Array);
  // Without this the second 4 below would be refused.
  source->SetAllowDuplicates(TRUE);
  // Sorting turns 9, 4, 4 into 4, 4, 9, so the item with key 9 ends up in child 3, where the field
  // check below looks for it.
  for (DWORD key : {9u, 4u, 4u}) ASSERT_EQ(source->Add({key, key * 10, key * 100}, nullptr), S_OK);
  auto node = NewNode();
  // CreateObjectFromNode further down takes the class from the node, so the plain Save would not
  // be enough here.
  ASSERT_EQ(source->SaveWithClassId(node.Get()), S_OK);
  // Child 0 holds the header; children 1 to 3 the items; -2..-5 the class id.
  DWORD count = 0, key = 0;
  LONG duplicates = 0;
  EXPECT_EQ(ReadNodeField(node.Get(), HSGetU32(&count), {0, 0}), S_OK);
  EXPECT_EQ(ReadNodeField(node.Get(), HSGetBool(&duplicates), {0, 2}), S_OK);
  EXPECT_EQ(ReadNodeField(node.Get(), HSGetU32(&key), {3, 0}), S_OK);
  EXPECT_EQ(count, 3u);
  EXPECT_EQ(duplicates, TRUE);
  EXPECT_EQ(key, 9u);
  CLSID clsid{};
  EXPECT_EQ(ReadNodeClassId(node.Get(), &clsid), S_OK);
  EXPECT_EQ(GuidToString(clsid), GuidToString(CLSID_CU32u32Array));

  ComPtr<IU32u32Array> loaded;
  ASSERT_EQ(CreateObjectFromNode(node.Get(), IID_IU32u32Array, loaded.PutVoid()), S_OK);
  auto copy = NewNode();
  ComPtr<IHSStorable> storable;
  ASSERT_EQ(loaded.As(&storable), S_OK);
  ASSERT_EQ(storable->SaveWithClassId(copy.Get()), S_OK);
  // The comparison takes in the whole node, so the header, the items and the class id must all
  // survive the round trip.
  EXPECT_EQ(copy->IsEqual(node.Get()), S_OK);
}

TEST(Arrays, OrderAndGrowth) {
  auto u32 = ComPtr<CU32Array>::Adopt(new CU32Array);
  ULONG index = 0;
  ASSERT_EQ(u32->Add(5, &index), S_OK);
  ASSERT_EQ(u32->Add(3, &index), S_OK);
  ASSERT_EQ(u32->Add(5, &index), S_OK);
  // With 3 and 5 held, an equal key is placed at the first position that keeps the order, which is
  // index 1 and not 2.
  EXPECT_EQ(index, 1u);  // the new 5 goes before the one already there
  DWORD items[3] = {};
  ULONG fetched = 0;
  // Next starts at item 0, so the three Adds have not moved the cursor.
  ASSERT_EQ(u32->Next(3, items, &fetched), S_OK);
  EXPECT_EQ(items[0], 3u);
  EXPECT_EQ(items[1], 5u);
  EXPECT_EQ(items[2], 5u);

  // Signed and unsigned order.
  auto s32 = ComPtr<CS32Array>::Adopt(new CS32Array);
  s32->Add(0, nullptr);
  s32->Add(-1, nullptr);
  LONG first = 0;
  ASSERT_EQ(s32->GetAt(&first, 0), S_OK);
  // Compared as unsigned bits, -1 would be 0xFFFFFFFF and sort last; the unsigned array below
  // checks the opposite case.
  EXPECT_EQ(first, -1);
  auto big = ComPtr<CU32Array>::Adopt(new CU32Array);
  big->Add(0xFFFFFFFFu, nullptr);
  big->Add(0, nullptr);
  DWORD last = 0;
  ASSERT_EQ(big->GetAt(&last, 1), S_OK);
  EXPECT_EQ(last, 0xFFFFFFFFu);

  // The 11th item grows the block by one step.
  auto grown = ComPtr<CU32Array>::Adopt(new CU32Array);
  for (DWORD i = 0; i < 10; ++i) grown->Add(i, nullptr);
  // Ten items fill the first step exactly, and adding does not grow the block ahead of need,
  // unlike Reserve(10), which gives 20.
  EXPECT_EQ(grown->Capacity(), 10u);
  grown->Add(10, nullptr);
  EXPECT_EQ(grown->Capacity(), 20u);

  // A second equal key goes before the first when duplicates are allowed.
  auto pairs = ComPtr<CU32u32Array>::Adopt(new CU32u32Array);
  ASSERT_EQ(pairs->Add({7, 1, 2}, nullptr), S_OK);
  EXPECT_EQ(pairs->Add({7, 3, 4}, nullptr), kPresent);
  // Unlike SetSorted, this flag can change while the array holds items.
  ASSERT_EQ(pairs->SetAllowDuplicates(TRUE), S_OK);
  ASSERT_EQ(pairs->Add({7, 3, 4}, nullptr), S_OK);
  U32u32Item item{};
  ASSERT_EQ(pairs->GetAt(&item, 0), S_OK);
  // The values tell the two equal keys apart: 3 and 4 at index 0 belong to the later pair.
  EXPECT_EQ(item.value1, 3u);
  EXPECT_EQ(item.value2, 4u);

  // SetAt only on an unsorted array; SetSorted only on an empty one.
  EXPECT_EQ(u32->SetAt(9, 0), E_INVALIDARG);
  EXPECT_EQ(u32->SetSorted(FALSE), E_INVALIDARG);
  u32->RemoveAll();
  ASSERT_EQ(u32->SetSorted(FALSE), S_OK);
  u32->Add(1, nullptr);
  EXPECT_EQ(u32->SetAt(9, 0), S_OK);
  // InsertAt keeps no order of its own.
  auto sorted = ComPtr<CU32Array>::Adopt(new CU32Array);
  sorted->Add(1, nullptr);
  // The array is sorted and holds 1, yet 7 goes in front of it. A caller who inserts by index has
  // to keep the order that a sorted Find relies on.
  ASSERT_EQ(sorted->InsertAt(7, 0), S_OK);
  ASSERT_EQ(sorted->GetAt(&last, 0), S_OK);
  EXPECT_EQ(last, 7u);
  // The array holds two items here, so index 3 lies beyond even the position after the last one.
  EXPECT_EQ(sorted->InsertAt(7, 3), E_INVALIDARG);
}

TEST(Arrays, DepartureSkipByTheCountAndTheCursor) {
  auto a = ComPtr<CU32Array>::Adopt(new CU32Array);
  for (DWORD v : {1u, 2u, 3u}) a->Add(v, nullptr);
  DWORD items[2] = {};
  ULONG fetched = 0;
  ASSERT_EQ(a->Skip(2), S_OK);
  ULONG cursor = 0;
  a->GetCurrentIndex(&cursor);
  EXPECT_EQ(cursor, 2u);
  // From cursor 2 of 3 only one item is left for a request of two, so the call hands over that
  // one, counts it and answers S_FALSE.
  EXPECT_EQ(a->Next(2, items, &fetched), S_FALSE);
  EXPECT_EQ(fetched, 1u);
  EXPECT_EQ(items[0], 3u);
  fetched = 77;
  EXPECT_EQ(a->Next(2, items, &fetched), S_FALSE);
  EXPECT_EQ(fetched, 77u);  // at the end nothing is written

  a->Reset();
  // Skipping 5 of 3 items stops the cursor at the end, at 3, and says so with S_FALSE; it does not
  // stay where it was.
  EXPECT_EQ(a->Skip(5), S_FALSE);
  a->GetCurrentIndex(&cursor);
  EXPECT_EQ(cursor, 3u);
  EXPECT_EQ(a->Skip(1), S_FALSE);
  a->Reset();
  // A request for no items succeeds and does write its count, in contrast to a call made at the
  // end.
  EXPECT_EQ(a->Next(0, items, &fetched), S_OK);
  EXPECT_EQ(fetched, 0u);

  // Clones copy the cursor; then each moves its own.
  a->Skip(1);
  ComPtr<IU32Enum> clone;
  ASSERT_EQ(a->Clone(clone.Put()), S_OK);
  // The clone starts at the copied cursor 1 and so reads the value 2. The count pointer may be
  // null when one item is asked for.
  ASSERT_EQ(clone->Next(1, items, nullptr), S_OK);
  EXPECT_EQ(items[0], 2u);
  a->GetCurrentIndex(&cursor);
  EXPECT_EQ(cursor, 1u);

  // A sorted Find leaves the cursor; an unsorted one moves it to the item.
  a->Reset();
  ULONG at = 0;
  ASSERT_EQ(a->Find(3, &at), S_OK);
  a->GetCurrentIndex(&cursor);
  EXPECT_EQ(cursor, 0u);
  auto unsorted = ComPtr<CU32Array>::Adopt(new CU32Array);
  unsorted->SetSorted(FALSE);
  for (DWORD v : {8u, 6u, 7u}) unsorted->Add(v, nullptr);
  // The unsorted array keeps 8, 6, 7 as added, so 6 is at index 1.
  ASSERT_EQ(unsorted->Find(6, &at), S_OK);
  EXPECT_EQ(at, 1u);
  unsorted->GetCurrentIndex(&cursor);
  EXPECT_EQ(cursor, 1u);
  EXPECT_EQ(unsorted->Find(5, &at), S_FALSE);
  // A failed unsorted search still writes the index, giving the number of items, here 3, so
  // callers must go by the result and not the index.
  EXPECT_EQ(at, 3u);

  // Removing the only item frees the storage.
  auto single = ComPtr<CU32Array>::Adopt(new CU32Array);
  single->Add(4, nullptr);
  EXPECT_EQ(single->Capacity(), 10u);
  ASSERT_EQ(single->RemoveAt(0), S_OK);
  EXPECT_EQ(single->Capacity(), 0u);
  EXPECT_EQ(single->RemoveAt(0), E_INVALIDARG);
}

TEST(Arrays, LoadingRefusesWhatTheFlagsForbid) {
  // Count 2, sorted, no duplicates, the value 4 twice.
  const Bytes repeated = {0x02, 0, 0, 0, 0x01, 0x00, 0x04, 0, 0, 0, 0x04, 0, 0, 0};
  auto a = ComPtr<CU32Array>::Adopt(new CU32Array);
  ReaderStream in(repeated);
  EXPECT_EQ(a->Load(in.In()), kPresent);
  ULONG count = 9;
  a->GetCount(&count);
  // The first 4 was acceptable by itself, but a failed load keeps none of the items it had already
  // read.
  EXPECT_EQ(count, 0u);

  // A count that the data does not hold: the load fails once the items run
  // out, and never takes room for the stored count.
  const Bytes claimed = {0xFF, 0xFF, 0xFF, 0xFF, 0x01, 0x01, 0x04, 0, 0, 0};
  ReaderStream short_(claimed);
  EXPECT_EQ(a->Load(short_.In()), HS_E_DAMAGED);
  EXPECT_EQ(a->Capacity(), 0u);
  auto pairs = ComPtr<CGUIDu32Array>::Adopt(new CGUIDu32Array);
  ReaderStream pairsIn(claimed);
  // An item of this member is a GUID and a number, 20 bytes, so the four bytes left do not fill
  // even one; the exact failure code is left open.
  EXPECT_TRUE(FAILED(pairs->Load(pairsIn.In())));

  // The same through a node whose header claims more items than it holds.
  auto node = NewNode();
  ASSERT_EQ(SetNodePathValue(node.Get(), HSSetU32(0xFFFFFFFFu), {0, 0}), S_OK);
  ASSERT_EQ(SetNodePathValue(node.Get(), HSSetBool(TRUE), {0, 1}), S_OK);
  ASSERT_EQ(SetNodePathValue(node.Get(), HSSetBool(TRUE), {0, 2}), S_OK);
  // An item with a single field is the value of its child node itself, at {1}, where items with
  // several fields use {1, 0} and onwards.
  ASSERT_EQ(SetNodePathValue(node.Get(), HSSetU32(1), {1}), S_OK);
  // The cast picks the overload of Load that reads nodes. Item 1 is there, and the missing child 2
  // ends the load.
  EXPECT_EQ(a->Load(static_cast<IRHSNode*>(node.Get())), HS_E_NO_CHILD);
  EXPECT_EQ(a->Capacity(), 0u);

  // Loading a thousand items grows the block to what the count asks.
  auto many = ComPtr<CU32Array>::Adopt(new CU32Array);
  // 5000 items are far more than one step of 10, so the load has to grow its block as it reads.
  for (DWORD i = 0; i < 5000; ++i) many->Add(i, nullptr);
  auto stream = NewBuffer();
  ASSERT_EQ(many->Save(stream.Get()), S_OK);
  auto back = ComPtr<CU32Array>::Adopt(new CU32Array);
  ReaderStream manyIn(Contents(stream.Get()));
  ASSERT_EQ(back->Load(manyIn.In()), S_OK);
  back->GetCount(&count);
  EXPECT_EQ(count, 5000u);
  // The block ends up as Reserve(5000) rounds it: one whole step past the count, just as
  // Reserve(10) gives 20.
  EXPECT_EQ(back->Capacity(), 5010u);
}

// Object references, counted on an object that tells its count.
TEST(Arrays, ObjectReferences) {
  auto thing = ComPtr<CTestThingFactory>::Adopt(new CTestThingFactory(1));
  // The array tells objects apart by pointer, so the same IUnknown pointer has to be used
  // throughout.
  IUnknown* object = static_cast<IClassFactory*>(thing.Get());
  // The later checks are differences from this count, so they do not depend on how many references
  // the object starts with.
  const ULONG base = thing->Count();
  {
    auto a = ComPtr<CUnkArray>::Adopt(new CUnkArray);
    ASSERT_EQ(a->Add(object, nullptr), S_OK);
    EXPECT_EQ(thing->Count(), base + 1);
    EXPECT_EQ(a->Add(object, nullptr), kPresent);  // the same pointer twice
    // A refused Add must give back any reference it took, or the object would never be freed.
    EXPECT_EQ(thing->Count(), base + 1);
    IUnknown* got = nullptr;
    ASSERT_EQ(a->GetAt(&got, 0), S_OK);  // a reference for the caller
    EXPECT_EQ(thing->Count(), base + 2);
    got->Release();

    ComPtr<IUnkEnum> clone;
    ASSERT_EQ(a->Clone(clone.Put()), S_OK);
    // The clone counts the object for itself: one reference is the array's and one the clone's.
    EXPECT_EQ(thing->Count(), base + 2);
    clone.Reset();
    EXPECT_EQ(thing->Count(), base + 1);

    // Unsorted with duplicates allowed, SetAt of the same object keeps one reference.
    auto u = ComPtr<CUnkArray>::Adopt(new CUnkArray);
    u->SetSorted(FALSE);
    ASSERT_EQ(u->Add(object, nullptr), S_OK);
    // Without duplicates even putting an object back into its own slot is refused, because the
    // array already holds that pointer.
    EXPECT_EQ(u->SetAt(object, 0), kPresent);
    u->SetAllowDuplicates(TRUE);
    ASSERT_EQ(u->SetAt(object, 0), S_OK);
    // The two references are those of the two arrays; replacing an object by itself neither leaks
    // one nor drops the last.
    EXPECT_EQ(thing->Count(), base + 2);
    ASSERT_EQ(u->Add(nullptr, nullptr), S_OK);
    ASSERT_EQ(u->RemoveAll(), S_OK);  // a stored null is passed over
    EXPECT_EQ(thing->Count(), base + 1);
  }
  EXPECT_EQ(thing->Count(), base);

  auto keyed = ComPtr<CU32UnkArray>::Adopt(new CU32UnkArray);
  ASSERT_EQ(keyed->Add({1, object}, nullptr), S_OK);
  U32UnkItem lent{};
  // Here GetAt differs from that of CUnkArray: the caller must not release the object and can rely
  // on it only while the array or another holder keeps it.
  ASSERT_EQ(keyed->GetAt(&lent, 0), S_OK);  // lent, not counted
  EXPECT_EQ(lent.object, object);
  EXPECT_EQ(thing->Count(), base + 1);
  ASSERT_EQ(keyed->RemoveAt(0), S_OK);
  EXPECT_EQ(thing->Count(), base);
}

TEST(Arrays, TextPairs) {
  auto source = ComPtr<CStr2StrMapArray>::Adopt(new CStr2StrMapArray);
  ASSERT_EQ(source->Add("b", "2", nullptr), S_OK);
  ASSERT_EQ(source->Add("a", "1", nullptr), S_OK);
  Str2StrItem item{};
  ASSERT_EQ(source->GetAt(&item, 0), S_OK);
  EXPECT_STREQ(item.key, "a");
  EXPECT_STREQ(item.value, "1");
  // Keys are compared with their letter case, so B is not b, and the index pointer may be null.
  EXPECT_EQ(source->Find("B", nullptr), S_FALSE);

  ComPtr<IStr2StrMapEnum> clone;
  ASSERT_EQ(source->Clone(clone.Put()), S_OK);
  // The source goes before the clone is read, so the texts must not depend on the array they were
  // added to.
  source.Reset();  // the clone still holds the shared pairs
  Str2StrItem items[2] = {};
  ASSERT_EQ(clone->Next(2, items, nullptr), S_OK);
  EXPECT_STREQ(items[1].key, "b");
  EXPECT_STREQ(items[1].value, "2");
}

TEST(Arrays, HeaderOnlyMembers) {
  auto guids = ComPtr<CGUIDArray>::Adopt(new CGUIDArray);
  auto node = NewNode();
  // With no items to write, the header is the whole stored form and the save succeeds.
  EXPECT_EQ(guids->Save(static_cast<IWHSNode*>(node.Get())), S_OK);
  ASSERT_EQ(guids->Add(kLowGuid, nullptr), S_OK);
  EXPECT_EQ(guids->Save(static_cast<IWHSNode*>(node.Get())), E_NOTIMPL);
  // The header and an empty child 1 stay behind.
  DWORD count = 0;
  LONG children = 0;
  EXPECT_EQ(ReadNodeField(node.Get(), HSGetU32(&count), {0, 0}), S_OK);
  // The count reads 1 although the earlier save of the empty array wrote 0 to the same node, so
  // the header is rewritten before the items fail.
  EXPECT_EQ(count, 1u);
  ComPtr<IRHSNode> child1;
  ASSERT_EQ(node->GetChild(1, IID_IRHSNode, child1.PutVoid()), S_OK);
  child1->GetChildCount(&children);
  EXPECT_EQ(children, 0);
  node->GetChildCount(&children);
  EXPECT_EQ(children, 2);
  // Such a node loads as E_NOTIMPL and leaves the array empty.
  EXPECT_EQ(guids->Load(static_cast<IRHSNode*>(node.Get())), E_NOTIMPL);
  ULONG held = 9;
  guids->GetCount(&held);
  // The id held before the call is gone as well: a failed load clears the array and does not
  // restore its old contents.
  EXPECT_EQ(held, 0u);
  // An empty one comes back.
  auto empty = NewBuffer();
  auto blank = ComPtr<CGUIDArray>::Adopt(new CGUIDArray);
  ASSERT_EQ(blank->Save(empty.Get()), S_OK);
  // Four bytes of count 0, then sorted as 01 and duplicates as 00.
  EXPECT_EQ(Hex(Contents(empty.Get())), "00 00 00 00 01 00 ");
  ReaderStream in(Contents(empty.Get()));
  EXPECT_EQ(guids->Load(in.In()), S_OK);
}

TEST(Str2StrMap, KeysAndValues) {
  ComPtr<IStr2StrMap> map;
  ASSERT_EQ(CreateRegisteredInstance(CLSID_CStr2StrMap, IID_IStr2StrMap, map.PutVoid()), S_OK);
  ASSERT_EQ(map->Add("Key", "first"), S_OK);
  ASSERT_EQ(map->Add("key", "lower"), S_OK);  // letter case tells keys apart
  EXPECT_EQ(map->Add("Key", "second"), kPresent);
  const char* value = nullptr;
  ASSERT_EQ(map->GetValue("Key", &value), S_OK);
  // The refused Add has not replaced the first value, so changing a value takes a Remove before
  // the Add.
  EXPECT_STREQ(value, "first");
  EXPECT_EQ(map->GetValue("KEY", &value), S_FALSE);
  // A missing key clears the output, so the value of the lookup before it cannot be mistaken for
  // an answer.
  EXPECT_EQ(value, nullptr);
  // Removing an absent key is an error, whereas looking one up gives S_FALSE, which SUCCEEDED
  // accepts.
  EXPECT_EQ(map->Remove("absent"), E_INVALIDARG);

  const char* key = nullptr;
  // The lookups above have not moved the cursor, so the walk begins at the first key without a
  // Reset.
  ASSERT_EQ(map->Next(&key, &value), S_OK);
  EXPECT_STREQ(key, "Key");  // 'K' sorts before 'k'
  ASSERT_EQ(map->Next(&key, &value), S_OK);
  EXPECT_STREQ(key, "key");
  EXPECT_EQ(map->Next(&key, &value), S_FALSE);
  EXPECT_EQ(key, nullptr);
  EXPECT_EQ(value, nullptr);
  ASSERT_EQ(map->Reset(), S_OK);
  ASSERT_EQ(map->Next(&key, &value), S_OK);
  EXPECT_STREQ(key, "Key");

  ASSERT_EQ(map->Remove("Key"), S_OK);
  EXPECT_EQ(map->GetValue("Key", &value), S_FALSE);
  ASSERT_EQ(map->RemoveAll(), S_OK);
  EXPECT_EQ(map->GetValue("key", &value), S_FALSE);
}

}  // namespace
