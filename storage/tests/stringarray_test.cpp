// String arrays and translatable strings: the duplicate and order rules,
// the cursor, growth, their node and stream forms and the digest.
#include <cstdint>
#include <functional>

#include "storage/nodes/nodehelpers.h"
#include "storage/tests/string_helpers.h"

namespace {

ComPtr<CZarnStringArray> NewArray() { return ComPtr<CZarnStringArray>::Adopt(new CZarnStringArray); }

IUnknown* Item(const ComPtr<IWStringData>& data) { return data.Get(); }

TEST(StringArray, RefusesDuplicatesUntilAllowed) {
  auto array = NewArray();
  auto a = Ansi("a");
  ULONG index = 7;
  EXPECT_EQ(array->Add(Item(a), &index), S_OK);
  EXPECT_EQ(index, 0u);
  EXPECT_EQ(array->Add(Item(a), &index), HS_E_ALREADY_PRESENT);
  EXPECT_EQ(array->SetAllowDuplicates(1), S_OK);
  EXPECT_EQ(array->Add(Item(a), &index), S_OK);
  ULONG count = 0;
  array->GetCount(&count);
  EXPECT_EQ(count, 2u);
  EXPECT_EQ(array->Add(nullptr, &index), E_INVALIDARG);
}

TEST(StringArray, SortedArraysKeepPointerOrder) {
  auto items = {Ansi("x"), Ansi("y"), Ansi("z")};
  std::vector<IUnknown*> byAddress;
  for (const auto& i : items) byAddress.push_back(i.Get());
  std::sort(byAddress.begin(), byAddress.end(), [](IUnknown* a, IUnknown* b) {
    return reinterpret_cast<uintptr_t>(a) < reinterpret_cast<uintptr_t>(b);
  });
  auto array = NewArray();
  for (auto it = byAddress.rbegin(); it != byAddress.rend(); ++it) ASSERT_EQ(array->Add(*it, nullptr), S_OK);
  for (ULONG i = 0; i < 3; ++i) {
    ComPtr<IUnknown> at;
    ASSERT_EQ(array->GetAt(at.Put(), i), S_OK);
    EXPECT_EQ(at.Get(), byAddress[i]) << i;
  }
  ULONG index = 9;
  EXPECT_EQ(array->Find(byAddress[1], &index), S_OK);
  EXPECT_EQ(index, 1u);
  EXPECT_EQ(array->SetAt(byAddress[0], 0), E_INVALIDARG);  // sorted arrays refuse SetAt
}

TEST(StringArray, SortingCanChangeOnlyWhileEmpty) {
  auto array = NewArray();
  EXPECT_EQ(array->SetSorted(0), S_OK);
  EXPECT_EQ(array->SetSorted(1), S_OK);
  auto a = Ansi("a");
  ASSERT_EQ(array->Add(Item(a), nullptr), S_OK);
  EXPECT_EQ(array->SetSorted(0), E_INVALIDARG);
}

TEST(StringArray, ReserveRoundsUpToEvenSlots) {
  auto array = NewArray();
  EXPECT_EQ(array->Capacity(), 0u);
  const std::pair<ULONG, ULONG> cases[] = {{1, 2}, {3, 4}, {4, 6}, {0, 6}};
  for (const auto& [n, capacity] : cases) {
    EXPECT_EQ(array->Reserve(n), S_OK) << n;
    EXPECT_EQ(array->Capacity(), capacity) << n;
  }
}

TEST(StringArray, RemovingTheOnlyItemFreesTheStorage) {
  auto array = NewArray();
  auto a = Ansi("a"), b = Ansi("b");
  ASSERT_EQ(array->Add(Item(a), nullptr), S_OK);
  ASSERT_EQ(array->Add(Item(b), nullptr), S_OK);
  EXPECT_EQ(array->RemoveAt(2), E_INVALIDARG);
  EXPECT_EQ(array->RemoveAt(0), S_OK);
  EXPECT_EQ(array->Capacity(), 2u);
  EXPECT_EQ(array->RemoveAt(0), S_OK);
  EXPECT_EQ(array->Capacity(), 0u);
}

// Three items, the cursor where the case puts it.
TEST(StringArray, DepartureSkipMovesByTheCountUpToTheEnd) {
  struct Case {
    ULONG start, skip;
    HRESULT expected;
    ULONG cursor;
  } cases[] = {
      {0, 5, S_FALSE, 3}, {0, 2, S_OK, 2}, {0, 3, S_OK, 3}, {1, 0, S_OK, 1}, {3, 1, S_FALSE, 3},
  };
  auto items = {Ansi("a"), Ansi("b"), Ansi("c")};
  for (const auto& c : cases) {
    auto array = NewArray();
    for (const auto& i : items) array->Add(i.Get(), nullptr);
    ASSERT_EQ(array->Skip(c.start), S_OK);
    EXPECT_EQ(array->Skip(c.skip), c.expected) << c.start << " + " << c.skip;
    ULONG cursor = 99;
    array->GetCurrentIndex(&cursor);
    EXPECT_EQ(cursor, c.cursor) << c.start << " + " << c.skip;
  }
}

TEST(StringArray, NextStopsAtTheEnd) {
  auto array = NewArray();
  auto a = Ansi("a"), b = Ansi("b");
  array->Add(Item(a), nullptr);
  array->Add(Item(b), nullptr);
  ASSERT_EQ(array->Skip(1), S_OK);
  IUnknown* items[2] = {};
  ULONG fetched = 99;
  EXPECT_EQ(array->Next(2, items, &fetched), S_FALSE);
  EXPECT_EQ(fetched, 1u);
  ASSERT_NE(items[0], nullptr);
  items[0]->Release();
  fetched = 99;
  EXPECT_EQ(array->Next(1, items, &fetched), S_FALSE);
  EXPECT_EQ(fetched, 99u);
  EXPECT_EQ(array->Reset(), S_OK);
  EXPECT_EQ(array->Next(2, items, &fetched), S_OK);
  EXPECT_EQ(fetched, 2u);
  items[0]->Release();
  items[1]->Release();
}

TEST(StringArray, UnsortedFindMovesTheCursor) {
  auto array = NewArray();
  ASSERT_EQ(array->SetSorted(0), S_OK);
  auto a = Ansi("a"), b = Ansi("b"), c = Ansi("c");
  for (auto* i : {Item(c), Item(a), Item(b)}) ASSERT_EQ(array->Add(i, nullptr), S_OK);
  ULONG index = 0, cursor = 0;
  EXPECT_EQ(array->Find(Item(b), &index), S_OK);
  array->GetCurrentIndex(&cursor);
  EXPECT_EQ(index, 2u);
  EXPECT_EQ(cursor, 2u);
  auto d = Ansi("d");
  EXPECT_EQ(array->Find(Item(d), &index), S_FALSE);
  EXPECT_EQ(index, 3u);
  EXPECT_EQ(array->SetAt(Item(d), 0), S_OK);
  EXPECT_EQ(array->SetAt(Item(a), 0), HS_E_ALREADY_PRESENT);
}

TEST(StringArray, ClonesKeepItemsFlagsAndCursor) {
  auto a = Ansi("a"), b = Ansi("b");
  auto translatable = NewTranslatable({Item(a), Item(b)});
  ASSERT_EQ(translatable->SetAllowDuplicates(1), S_OK);
  ASSERT_EQ(translatable->Skip(1), S_OK);
  ComPtr<IZarnStringArray> copy;
  ASSERT_EQ(translatable->CloneAs(IID_IZarnStringArray, copy.PutVoid()), S_OK);
  ULONG cursor = 0;
  copy->GetCurrentIndex(&cursor);
  EXPECT_EQ(cursor, 1u);
  EXPECT_EQ(VariantsOf(copy.Get()), VariantsOf(translatable.Get()));
  EXPECT_EQ(copy->Add(Item(a), nullptr), S_OK);  // duplicates still allowed
  // A copy of a translatable string is a plain array.
  ComPtr<IHashable> hashable;
  EXPECT_EQ(copy.As(&hashable), E_NOINTERFACE);
  EXPECT_EQ(translatable->Clone(nullptr), E_INVALIDARG);
}

TEST(TranslatableString, DigestDoesNotDependOnTheVariantsOrder) {
  auto en = Ansi("colour", 0x809), de = Unicode(u"Farbe", 0x407);
  auto first = NewTranslatable({Item(en), Item(de)}, false);
  auto second = NewTranslatable({Item(de), Item(en)}, false);
  Bytes d1(16), d2(16);
  ComPtr<IHashable> h1, h2;
  ASSERT_EQ(first.As(&h1), S_OK);
  ASSERT_EQ(second.As(&h2), S_OK);
  ASSERT_EQ(first->Skip(1), S_OK);
  ASSERT_EQ(h1->GetHash(d1.data()), S_OK);
  ASSERT_EQ(h2->GetHash(d2.data()), S_OK);
  EXPECT_EQ(d1, d2);
  ULONG cursor = 5;
  first->GetCurrentIndex(&cursor);
  EXPECT_EQ(cursor, 0u);

  auto fr = Ansi("couleur", 0x40C);
  ASSERT_EQ(second->Add(Item(fr), nullptr), S_OK);
  ASSERT_EQ(h2->GetHash(d2.data()), S_OK);
  EXPECT_NE(d1, d2);

  // An item without a digest of its own spoils the digest.
  auto node = NewNode();
  ASSERT_EQ(second->Add(node.Get(), nullptr), S_OK);
  EXPECT_EQ(h2->GetHash(d2.data()), E_UNEXPECTED);
}

TEST(TranslatableString, NodeFormRoundTrips) {
  auto en = Ansi("colour", 0x809), de = Unicode(u"Farbe", 0x407);
  auto built = NewTranslatable({Item(en), Item(de)});
  // As a field, a streamable object is held by the node's value.
  auto node = NewNode();
  ASSERT_EQ(SaveObjectToNode(node.Get(), built.Get()), S_OK);
  LONG tag = HSV_EMPTY, children = -1;
  DataOf(node.Get())->GetType(&tag);
  node->GetChildCount(&children);
  EXPECT_EQ(tag, HSV_INTERFACE);
  EXPECT_EQ(children, 0);

  ComPtr<IHSStorable> storable;
  ASSERT_EQ(built.As(&storable), S_OK);
  auto fields = NewNode();
  ASSERT_EQ(storable->SaveWithClassId(fields.Get()), S_OK);
  DWORD count = 0;
  LONG sorted = 0, duplicates = 1;
  IRHSNodePtr read(fields.Get());
  CLSID clsid{};
  read.GetU32(0, &count).Get(1, HSGetBool(&sorted)).Get(2, HSGetBool(&duplicates)).GetClassId(&clsid);
  ASSERT_EQ(read.Result(), S_OK);
  EXPECT_EQ(count, 2u);
  EXPECT_EQ(sorted, 1);
  EXPECT_EQ(duplicates, 0);
  EXPECT_TRUE(IsEqualGUID(clsid, CLSID_CTranslatableString));

  ComPtr<IZarnStringArray> loaded;
  ASSERT_EQ(CreateObjectFromNode(fields.Get(), IID_IZarnStringArray, loaded.PutVoid()), S_OK);
  EXPECT_EQ(VariantsOf(loaded.Get()), VariantsOf(built.Get()));
  ComPtr<IHashable> hashable;
  EXPECT_EQ(loaded.As(&hashable), S_OK);
}

// Children 1 and 2 hold a flag value and an item at once: without its
// item, child 2 still holds the duplicates flag.
TEST(TranslatableString, ANodeMissingAnItemFailsAfterTheItemsBefore) {
  struct Case {
    const char* name;
    std::function<void(IWHSNode*)> damage;
    HRESULT expected;
    ULONG loaded;
  } cases[] = {
      {"count 2, child 2 without its item", [](IWHSNode* n) { Child(n, 2)->RemoveAllChildren(); }, HS_E_WRONG_TYPE,
       1},
      {"count 3, no child 3", [](IWHSNode* n) { DataOf(Child(n, 0).Get())->SetU32(3); }, HS_E_NO_CHILD, 2},
  };
  auto a = Ansi("a"), b = Ansi("b");
  auto built = NewTranslatable({Item(a), Item(b)});
  ComPtr<IHSStorable> storable;
  ASSERT_EQ(built.As(&storable), S_OK);
  for (const auto& c : cases) {
    auto node = NewNode();
    ASSERT_EQ(storable->Save(node.Get()), S_OK);
    c.damage(node.Get());
    auto loaded = NewArray();
    EXPECT_EQ(loaded->Load(node.Get()), c.expected) << c.name;
    ULONG count = 0;
    loaded->GetCount(&count);
    EXPECT_EQ(count, c.loaded) << c.name;
  }
}

TEST(TranslatableString, StreamFormRoundTrips) {
  auto en = Ansi("colour", 0x809), de = Unicode(u"Farbe", 0x407);
  auto built = NewTranslatable({Item(en), Item(de)});
  const Bytes form = ObjectForm(built.Get());
  ASSERT_GE(form.size(), 22u);
  EXPECT_EQ(Bytes(form.begin(), form.begin() + 22),
            AfterClassId(CLSID_CTranslatableString, {{0x02, 0x00, 0x00, 0x00, 0x01, 0x00}}));
  ReaderStream in(form);
  ComPtr<IZarnStringArray> read;
  ASSERT_EQ(in.In()->ReadObject(IID_IZarnStringArray, read.PutVoid()), S_OK);
  EXPECT_EQ(VariantsOf(read.Get()), VariantsOf(built.Get()));
  EXPECT_EQ(ObjectForm(read.Get()).size(), form.size());
}

TEST(TranslatableString, CraftedStreamsFailWithoutLargeAllocations) {
  const Bytes claimsAll = {0xFF, 0xFF, 0xFF, 0xFF, 0x01, 0x00};  // 0xFFFFFFFF items, then nothing
  struct Case {
    const char* name;
    Bytes input;
    HRESULT expected;
  } cases[] = {
      {"array stream claiming 0xFFFFFFFF items in 6 bytes", AfterClassId(CLSID_CZarnStringArray, {claimsAll}),
       HS_E_DAMAGED},
      {"translatable string of the same", AfterClassId(CLSID_CTranslatableString, {claimsAll}), HS_E_DAMAGED},
      {"flags cut off", AfterClassId(CLSID_CTranslatableString, {{0x01, 0x00, 0x00, 0x00, 0x01}}), HS_E_DAMAGED},
      {"a null item", AfterClassId(CLSID_CZarnStringArray, {{0x01, 0, 0, 0, 0x01, 0x00}, AfterClassId(UNSET_GUID)}),
       E_INVALIDARG},
  };
  for (const auto& c : cases) {
    ReaderStream in(c.input);
    ComPtr<IUnknown> object;
    EXPECT_EQ(in.In()->ReadObject(IID_IUnknown, object.PutVoid()), c.expected) << c.name;
  }
  auto array = NewArray();
  EXPECT_EQ(array->Load(static_cast<IinStream*>(nullptr)), E_INVALIDARG);
}

}  // namespace
