// The index object item base: joined names, member names, the single
// virtual base the wrappers share, and the session's helper for the
// schedules sets of fixed id.
#include <gtest/gtest.h>

#include <vector>

#include "console/tests/items/itemsindex.h"
#include "storage/util/datetime.h"

namespace {

TEST(IndexObjectItem, JoinsNamesTable) {
  // nullptr: no name at all; "!date": a name that is no string object.
  struct Case {
    const char* what;
    std::vector<const char*> names;
    const char* joined;
  };
  const Case cases[] = {
      {"none", {}, ""},
      {"one", {"A"}, "A"},
      {"three", {"A", "B", "C"}, "A, B, C"},
      {"a name that cannot be had", {"A", nullptr, "C"}, "A, , C"},
      {"a name that cannot be read", {"!date", "B"}, ", B"},
  };
  for (const Case& c : cases) {
    ItemsIndex fixture;
    auto set = fixture.Set(TestId(100), "Set");
    for (const char* name : c.names) {
      ComPtr<IAttribute> attribute;
      ASSERT_EQ(fixture.index->CreateAttribute(IID_IAttribute, attribute.PutVoid()), S_OK);
      if (name && std::string(name) == "!date") {
        ComPtr<IUnknown> date;
        ASSERT_EQ(CreateRegisteredInstance(CLSID_CDateTime, IID_IUnknown, date.PutVoid()), S_OK);
        attribute->SetName(date.Get());
      } else if (name) {
        attribute->SetName(TextObject(name).Get());
      }
      ASSERT_EQ(set->AddAttribute(attribute.Get()), S_OK);
    }
    ComPtr<IAttributeEnum> attributes;
    ASSERT_EQ(set->EnumAttributes(IID_IAttributeEnum, attributes.PutVoid()), S_OK);
    CLibraryIndexHelper item(fixture.index.Get(), fixture.factory.Get(), nullptr);
    std::string text = "before";
    ULONG count = 99;
    EXPECT_EQ(item.JoinObjectNames(attributes.Get(), &text, &count), S_FALSE) << c.what;
    EXPECT_EQ(text, c.joined) << c.what;
    EXPECT_EQ(count, c.names.size()) << c.what;
  }
}

TEST(IndexObjectItem, MemberNamesOfTheHelper) {
  ItemsIndex fixture;
  CLibraryIndexHelper helper(fixture.index.Get(), fixture.factory.Get(), nullptr);
  std::string text;
  EXPECT_EQ(helper.GetPlatformsSetName(&text), S_OK);
  EXPECT_EQ(text, "Platform");
  EXPECT_EQ(helper.GetVersionsSetName(&text), S_OK);
  EXPECT_EQ(text, "Version");
  // The fixture has no package types object: a failure and no text.
  text = "before";
  EXPECT_EQ(helper.GetTypesSetName(&text), kAbsent);
  EXPECT_EQ(text, "");
}

// A package item reaches the base along two paths and holds it once: one
// reference on the index and one on the factory per item, copies included.
TEST(IndexObjectItem, AnItemHoldsOneReferenceOnTheIndexAndTheFactory) {
  ItemsIndex fixture;
  const ULONG index = ReferencesOf(fixture.index.Get());
  const ULONG factory = ReferencesOf(fixture.factory.Get());
  {
    auto item = fixture.Item(fixture.c2.Get());
    EXPECT_EQ(ReferencesOf(fixture.index.Get()), index + 1);
    EXPECT_EQ(ReferencesOf(fixture.factory.Get()), factory + 1);
    CPackageItem copy(*item);
    EXPECT_EQ(ReferencesOf(fixture.index.Get()), index + 2);
    EXPECT_EQ(copy.GetIndex(), fixture.index.Get());
    CCidItem cid(*fixture.Item(fixture.cid1.Get()));
    EXPECT_EQ(ReferencesOf(fixture.factory.Get()), factory + 3);
  }
  EXPECT_EQ(ReferencesOf(fixture.index.Get()), index);
  EXPECT_EQ(ReferencesOf(fixture.factory.Get()), factory);
}

TEST(IndexObjectItem, LibrarySchedulesSetIsCreatedOnceAndFoundAfter) {
  ItemsIndex fixture;
  CLibraryIndexHelper helper(fixture.index.Get(), fixture.factory.Get(), nullptr);
  ComPtr<IUnknown> first, second, found;
  ASSERT_EQ(helper.GetLibrarySchedulesSet(IID_IUnknown, first.PutVoid()), S_OK);
  ASSERT_EQ(fixture.index->FindObject(&kLibrarySchedulesSetId, IID_IUnknown, found.PutVoid()), S_OK);
  EXPECT_EQ(found.Get(), first.Get());
  ASSERT_EQ(helper.GetLibrarySchedulesSet(IID_IUnknown, second.PutVoid()), S_OK);
  EXPECT_EQ(second.Get(), first.Get());
  ComPtr<IIndexSchedulesSetEnum> sets;
  ULONG count = 0;
  ASSERT_EQ(fixture.index->EnumSchedulesSets(IID_IIndexSchedulesSetEnum, sets.PutVoid()), S_OK);
  ASSERT_EQ(sets->GetCount(&count), S_OK);
  EXPECT_EQ(count, 1u);
  // The other set of fixed id is another set.
  ComPtr<IUnknown> aux;
  ASSERT_EQ(helper.GetAuxSchedulesSet(IID_IUnknown, aux.PutVoid()), S_OK);
  EXPECT_NE(aux.Get(), first.Get());
}

}  // namespace
