// The package item: its texts, its base chain, new objects made from it and
// its extensions.
#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "console/dialogs/items/ciditem.h"
#include "console/res/strings.h"
#include "console/tests/items/itemsindex.h"
#include "platform/ui/resources.h"

namespace {

// The address of the static anchor tells UiModuleOf which module's string table to read, so the
// text comes from the module this function is linked into. The buffer starts zeroed, so a load
// that writes nothing gives an empty string.
std::string ConsoleText(UINT id) {
  static const int anchor = 0;
  char text[256] = {};
  LoadStringA(UiModuleOf(&anchor), id, text, sizeof text);
  return text;
}

// The date comes from the description of the one attribute the root package carries in the release
// date set. The text has three fields parted by slashes, and the last is a count of seconds since
// 1970. No such attribute text, a second attribute, a count of 0 or 1, or a cleared flag is a
// failure, and each failure must also clear the caller's date.
TEST(PackageItem, ReleaseDateTable) {
  struct Case {
    const char* what;
    const char* description;  // of the one attribute; null: none
    int attributes;           // how many the root package carries in the set
    bool flag08;
    HRESULT hr;
  };
  // An empty description and a missing one fail with different codes: the empty text is read and
  // found malformed (E_UNEXPECTED), while the missing one passes on kAbsent from the read.
  const Case cases[] = {
      {"a time", "7/3/1000000000", 1, true, S_OK},
      {"time 0", "7/3/0", 1, true, E_UNEXPECTED},
      {"time 1", "7/3/1", 1, true, E_UNEXPECTED},
      {"two fields", "7/1000000000", 1, true, E_UNEXPECTED},
      {"an empty text", "", 1, true, E_UNEXPECTED},
      {"no text", nullptr, 1, true, kAbsent},
      {"two attributes", "7/3/1000000000", 2, true, E_UNEXPECTED},
      {"flag 0x08 clear", "7/3/1000000000", 1, false, E_UNEXPECTED},
  };
  for (const Case& c : cases) {
    ItemsIndex fixture;
    auto set = fixture.Set(kReleaseDateSetId, "Release date");
    for (int i = 0; i < c.attributes; ++i) {
      // Ids from 10 up keep these attributes apart from each other and from the fixture's own,
      // which use 1 and 2.
      auto attribute = fixture.Attribute("Release", TestId(10 + DWORD(i)), set.Get());
      if (c.description) attribute->SetDescription(TextObject(c.description).Get());
      fixture.p->AddAttribute(attribute.Get());
    }
    fixture.p->SetFlag08(c.flag08 ? 1 : 0);
    SYSTEMTIME date{};
    // Values that are not zero go in first, so the failing cases can show that the call wipes them
    // rather than leaving the structure as it was.
    date.wYear = 1999;
    date.wMonth = 5;
    // Asked of C2: the date is its root package's.
    EXPECT_EQ(fixture.Item(fixture.c2.Get())->GetReleaseDate(&date), c.hr) << c.what;
    if (c.hr == S_OK) {
      // 1000000000 seconds after the start of 1970 is 9 September 2001, 01:46:40 UTC. The third
      // value is the day of the week, 0 for Sunday; memcmp compares it and the milliseconds too,
      // so both must be filled in correctly.
      const SYSTEMTIME expected{2001, 9, 0, 9, 1, 46, 40, 0};
      EXPECT_EQ(std::memcmp(&date, &expected, sizeof date), 0) << c.what;
    } else {
      EXPECT_EQ(date.wYear, 0) << c.what;
      EXPECT_EQ(date.wMonth, 0) << c.what;
    }
  }
}

// A type name is given only when exactly one of the three type attributes is carried: with {0, 2}
// the answer is the same as with none. A test that fails outweighs a match already found, so the
// last case yields no name although "Server" was met first. Every failure empties the text.
TEST(PackageItem, PackageTypeTable) {
  struct Case {
    const char* what;
    std::vector<int> carried;  // of the three type attributes, in test order
    bool middleFails;
    HRESULT hr;
    const char* name;
  };
  const Case cases[] = {
      {"none", {}, false, ITEM_E_NO_ATTRIBUTE, ""},
      {"the first", {0}, false, S_OK, "Server"},
      {"the last", {2}, false, S_OK, "Client"},
      {"two", {0, 2}, false, ITEM_E_NO_ATTRIBUTE, ""},
      {"the first, then a test that fails", {0}, true, E_UNEXPECTED, ""},
  };
  const char* names[] = {"Server", "Workstation", "Client"};
  for (const Case& c : cases) {
    ItemsIndex fixture;
    ComPtr<IAttribute> types[3];
    // The names run parallel to kPackageTypeAttributes, so the numbers in a case's carried list
    // index both: {2} adds the third attribute and expects "Client".
    for (int i = 0; i < 3; ++i) types[i] = fixture.Attribute(names[i], kPackageTypeAttributes[i]);
    auto package = fixture.Package("Typed");
    for (int i : c.carried) package->AddAttribute(types[i].Get());
    if (c.middleFails) {
      // The package's own attribute answers at once; the next test walks
      // the base chain, which a loaded file closed into a cycle.
      auto other = fixture.Package("Other");
      LinkBaseAtRecordLevel(package.Get(), other.Get());
      LinkBaseAtRecordLevel(other.Get(), package.Get());
    }
    std::string name = "before";
    EXPECT_EQ(fixture.Item(package.Get())->GetPackageTypeName(&name), c.hr) << c.what;
    EXPECT_EQ(name, c.name) << c.what;
  }
}

TEST(PackageItem, VersionAndPlatformTexts) {
  ItemsIndex fixture;
  const std::string formatA = ConsoleText(IDS_VERSION), formatB = ConsoleText(IDS_LATEST_VERSION);
  // The texts expected below are built from this format, so the test stops here if the resource
  // did not load or reads differently.
  ASSERT_EQ(formatB, "Latest (%1)");
  std::string text;
  EXPECT_EQ(fixture.Item(fixture.p.Get())->FormatVersionText(formatA, formatB, &text), S_OK);
  EXPECT_EQ(text, "3.5");
  // This attribute is put in no set, so it only switches the text to the second format and does
  // not count as another version: "Latest (%1)" with 3.5 becomes "Latest (3.5)".
  fixture.p->AddAttribute(fixture.Attribute("Most recent", kMostRecentAttribute).Get());
  EXPECT_EQ(fixture.Item(fixture.p.Get())->FormatVersionText(formatA, formatB, &text), S_OK);
  EXPECT_EQ(text, "Latest (3.5)");

  EXPECT_EQ(fixture.Item(fixture.p.Get())->GetPlatformsText(&text), S_OK);
  EXPECT_EQ(text, "Windows");
  fixture.p->AddAttribute(fixture.Attribute("Linux", TestId(3), fixture.platforms.Get()).Get());
  EXPECT_EQ(fixture.Item(fixture.c2.Get())->GetPlatformsText(&text), S_OK);  // through the base
  EXPECT_EQ(text, "Windows, Linux");
  text = "before";
  // E carries no attributes itself; Windows appears only in its package expression, which does not
  // count as a platform of its own. A missing platform is an error with the text emptied, whereas
  // a missing version below is S_OK with an empty text.
  EXPECT_EQ(fixture.Item(fixture.e.Get())->GetPlatformsText(&text), ITEM_E_NO_ATTRIBUTE);
  EXPECT_EQ(text, "");
  EXPECT_EQ(fixture.Item(fixture.e.Get())->GetVersionText(&text), S_OK);
  EXPECT_EQ(text, "");
}

// Here a failure does not leave the text empty: it is replaced by a readable message, while the
// result still tells that the description was not had.
TEST(PackageItem, DescriptionFromTheLibraryWithTheTextOfAFailure) {
  ItemsIndex fixture;
  std::string text;
  const HRESULT hr = fixture.Item(fixture.p.Get())->GetDescription(&text, u"/nonexistent/library");
  EXPECT_NE(hr, S_OK);
  EXPECT_EQ(text, "Could not retrieve package description.");
}

// The root is the package at the end of the chain that has no base, so P is its own root.
// IsDerivedFrom counts the package itself as well as its bases. Its "no" is S_FALSE, which is a
// success code, so callers must compare with S_OK and not use SUCCEEDED.
TEST(PackageItem, BaseChains) {
  ItemsIndex fixture;
  auto c2 = fixture.Item(fixture.c2.Get());
  ComPtr<IPackage> root;
  ASSERT_EQ(c2->GetRootPackage(root.Put()), S_OK);
  EXPECT_EQ(root.Get(), fixture.p.Get());
  ASSERT_EQ(fixture.Item(fixture.p.Get())->GetRootPackage(root.Put()), S_OK);
  EXPECT_EQ(root.Get(), fixture.p.Get());

  for (IPackage* base : {fixture.c2.Get(), fixture.c1.Get(), fixture.p.Get()}) EXPECT_EQ(c2->IsDerivedFrom(base), S_OK);
  EXPECT_EQ(c2->IsDerivedFrom(fixture.e.Get()), S_FALSE);
  EXPECT_EQ(fixture.Item(fixture.p.Get())->IsDerivedFrom(fixture.c2.Get()), S_FALSE);
  EXPECT_EQ(c2->IsDerivedFrom(nullptr), E_INVALIDARG);
}

// A departure: the walks along base packages are guarded, so a cycle that
// a loaded file holds answers E_UNEXPECTED at once.
TEST(PackageItem, ABaseCycleAnswersUnexpected_Departure) {
  ItemsIndex fixture;
  // The item is made while the chain is still sound and sees the cycle closed afterwards, so the
  // bases are walked on each call and not remembered from construction.
  auto c2 = fixture.Item(fixture.c2.Get());
  ComPtr<IPackage> root;
  // P's base made C2 by a loaded file: C2 -> C1 -> P -> C2.
  LinkBaseAtRecordLevel(fixture.p.Get(), fixture.c2.Get());
  EXPECT_EQ(c2->GetRootPackage(root.Put()), E_UNEXPECTED);
  EXPECT_EQ(root.Get(), nullptr);
  EXPECT_EQ(c2->IsDerivedFrom(fixture.e.Get()), E_UNEXPECTED);
  EXPECT_EQ(c2->IsDerivedFrom(fixture.p.Get()), S_OK);  // met before the cycle closes
  SYSTEMTIME date{};
  // The release date is the root package's, so it fails with the same code when no root can be
  // reached.
  EXPECT_EQ(c2->GetReleaseDate(&date), E_UNEXPECTED);

  // A package that is its own base.
  LinkBaseAtRecordLevel(fixture.e.Get(), fixture.e.Get());
  auto e = fixture.Item(fixture.e.Get());
  EXPECT_EQ(e->GetRootPackage(root.Put()), E_UNEXPECTED);
  EXPECT_EQ(e->IsDerivedFrom(fixture.p.Get()), E_UNEXPECTED);

  // A chain deeper than the bound, without a cycle, as a loaded file can
  // hold it.
  ComPtr<IPackage> deepest = fixture.Package("Base");
  // Each round puts a new package on top of the previous one, so the variable ends on the package
  // farthest from "Base", with 70 links below it. The count only has to exceed the bound of the
  // walk; a higher bound needs a longer chain here.
  for (int i = 0; i < 70; ++i) {
    auto next = fixture.Package("Customised");
    LinkBaseAtRecordLevel(next.Get(), deepest.Get());
    deepest = next;
  }
  auto deep = fixture.Item(deepest.Get());
  EXPECT_EQ(deep->GetRootPackage(root.Put()), E_UNEXPECTED);
  // P is not in this chain. A walk that reached the end would answer S_FALSE, so the error shows
  // that it stopped at the bound.
  EXPECT_EQ(deep->IsDerivedFrom(fixture.p.Get()), E_UNEXPECTED);
}

// Only a package that needs customising and is not marked deployable is held back, with S_FALSE.
// The attributes are put on P and asked of C1, so those of the base count. C1 is itself
// customised, yet that alone does not lift the demand; the deployable attribute does.
TEST(PackageItem, DeployAttributesTable) {
  struct Case {
    bool needsCustomising, deployable;
    HRESULT hr;
  };
  const Case cases[] = {{false, false, S_OK}, {true, false, S_FALSE}, {true, true, S_OK}, {false, true, S_OK}};
  for (const Case& c : cases) {
    ItemsIndex fixture;
    auto needs = fixture.Attribute("Needs customising", kNeedsCustomisingAttribute);
    auto deployable = fixture.Attribute("Deployable", kDeployableAttribute);
    if (c.needsCustomising) fixture.p->AddAttribute(needs.Get());
    if (c.deployable) fixture.p->AddAttribute(deployable.Get());
    EXPECT_EQ(fixture.Item(fixture.c1.Get())->TestDeployAttributes(), c.hr)
        << c.needsCustomising << " " << c.deployable;
  }
}

// E is both applied to C2 and matched by its expression, and must still give one row. The applied
// extension comes first and is selected; the one that merely matches follows unselected. The row
// vectors run parallel, so one index names the same extension in each.
TEST(PackageItem, MatchingExtensionsListAnAppliedOneOnce) {
  ItemsIndex fixture;
  ASSERT_EQ(fixture.c2->AddExtension(fixture.e.Get()), S_OK);
  auto otherPlatform = fixture.Attribute("Linux", TestId(3), fixture.platforms.Get());
  // Its expression asks for Linux, which nothing in the chain C2, C1, P carries, so it must get no
  // row.
  auto unmatched = fixture.Extension("For Linux", otherPlatform.Get());
  auto matching = fixture.Extension("Second", fixture.windows.Get());
  // A version adds a suffix to the row's name, "Second (1.0)"; E has no version and is listed as
  // plain "E".
  matching->AddAttribute(fixture.Attribute("1.0", TestId(4), fixture.versions.Get()).Get());
  matching->SetDescription(TextObject("Adds a second tool").Get());

  auto c2 = fixture.Item(fixture.c2.Get());
  ExtensionRows rows;
  ASSERT_EQ(c2->AddMatchingExtensions(&rows), S_OK);
  ASSERT_EQ(rows.items.size(), 2u);
  ASSERT_EQ(rows.names.size(), 2u);
  ASSERT_EQ(rows.descriptions.size(), 2u);
  ASSERT_EQ(rows.selected.size(), 2u);
  EXPECT_EQ(rows.items[0]->GetPackage(), fixture.e.Get());
  EXPECT_EQ(rows.names[0], "E");
  EXPECT_EQ(rows.selected[0], 1);
  EXPECT_EQ(rows.items[1]->GetPackage(), matching.Get());
  EXPECT_EQ(rows.names[1], "Second (1.0)");
  EXPECT_EQ(rows.descriptions[1], "Adds a second tool");
  EXPECT_EQ(rows.selected[1], 0);

  // The same selection changes nothing the item reports.
  ASSERT_EQ(c2->SetExtensions(rows), S_OK);
  EXPECT_FALSE(c2->ItemChanged());
  // Another one does, and the package has exactly the selected ones.
  rows.selected = {0, 1};
  ASSERT_EQ(c2->SetExtensions(rows), S_OK);
  EXPECT_TRUE(c2->ItemChanged());
  ComPtr<IPackageEnum> extensions;
  ASSERT_EQ(fixture.c2->EnumExtensions(IID_IPackageEnum, extensions.PutVoid()), S_OK);
  ComPtr<IPackage> only, none;
  ASSERT_EQ(extensions->NextTyped(1, only.Put(), nullptr), S_OK);
  EXPECT_EQ(only.Get(), matching.Get());
  // The second fetch finding nothing proves that E was removed and not just joined by the new one.
  EXPECT_EQ(extensions->NextTyped(1, none.Put(), nullptr), S_FALSE);
}

// A departure: a failure other than a refusal while the selected ones are
// added gives the package back the extensions it had, where the bare steps
// would leave it with those added before the failure (here none). A
// refusal keeps the steps' outcome.
TEST(PackageItem, SetExtensionsKeepsTheFormerOnesOnAFailure_Departure) {
  // Each kind of damage makes adding the extension fail at a different point, and the result code
  // decides whether the former extensions come back.
  enum class Damage { Unmatched, BaseIsNoPackage, ExprLinksGone };
  struct Case {
    const char* what;
    Damage damage;  // of the one newly selected
    HRESULT hr;
    bool keepsFormer;  // else no extension is left
  };
  const Case cases[] = {
      {"refused: its expression does not hold", Damage::Unmatched, E_INVALIDARG, false},
      {"its base link leads to an attribute", Damage::BaseIsNoPackage, E_NOINTERFACE, true},
      {"its expression's attribute links are gone", Damage::ExprLinksGone, E_UNEXPECTED, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    ItemsIndex fixture;
    ASSERT_EQ(fixture.c1->AddExtension(fixture.e.Get()), S_OK);
    auto added = fixture.Extension("Added", fixture.windows.Get());
    auto c1 = fixture.Item(fixture.c1.Get());
    ExtensionRows rows;
    // The rows are collected while the new extension is still sound. The damage has to follow,
    // since an extension whose expression does not hold would get no row to select.
    ASSERT_EQ(c1->AddMatchingExtensions(&rows), S_OK);
    ASSERT_EQ(rows.items.size(), 2u);
    ASSERT_EQ(rows.items[1]->GetPackage(), added.Get());
    rows.selected = {0, 1};  // E goes, the new one comes
    switch (c.damage) {
      case Damage::Unmatched: {
        auto other = fixture.Attribute("Linux", TestId(3), fixture.platforms.Get());
        DWORD id = 0;
        ASSERT_EQ(other->GetId(&id), S_OK);
        ASSERT_EQ(added->SetPackageExpr(Expression({LOGIC_HEADER, id}).Get()), S_OK);
        break;
      }
      case Damage::BaseIsNoPackage:
        // The base link now leads to an attribute's record, which cannot be had as a package;
        // hence E_NOINTERFACE.
        LinkBaseAtRecordLevel(added.Get(), fixture.windows.Get());
        break;
      case Damage::ExprLinksGone:
        DropPackageExprLinks(added.Get());
        break;
    }
    EXPECT_EQ(c1->SetExtensions(rows), c.hr);
    // The item reports no change in all three cases, including the refusal, after which E is no
    // longer applied. The extensions themselves are therefore checked separately below.
    EXPECT_FALSE(c1->ItemChanged());
    const std::vector<IPackage*> former{fixture.e.Get()};
    EXPECT_EQ(ExtensionsOf(fixture.c1.Get()), c.keepsFormer ? former : std::vector<IPackage*>{});
  }
}

// A new CID has a location that reads as an empty text with S_OK, unlike one whose location was
// never set, which answers kAbsent. It also has its package and a schedules set from the start.
TEST(PackageItem, CreateCidGivesAnEmptyLocationAndAFreshId) {
  ItemsIndex fixture;
  auto p = fixture.Item(fixture.p.Get());
  std::unique_ptr<CCidItem> first, second;
  ASSERT_EQ(p->CreateCid("New CID", "A new one", &first), S_OK);
  ASSERT_EQ(p->CreateCid("New CID", "Another", &second), S_OK);
  ASSERT_TRUE(first && second);
  std::string text = "before";
  EXPECT_EQ(first->GetLocation(&text), S_OK);
  EXPECT_EQ(text, "");
  EXPECT_EQ(first->GetName(&text), S_OK);
  EXPECT_EQ(text, "New CID");
  EXPECT_EQ(first->GetPackage(), static_cast<IUnknown*>(fixture.p.Get()));
  ComPtr<IIndexSchedulesSet> set;
  EXPECT_EQ(first->GetSchedulesSet(IID_IIndexSchedulesSet, set.PutVoid()), S_OK);
  const GUID* a = nullptr;
  const GUID* b = nullptr;
  ASSERT_EQ(first->GetDistribution()->GetMCIDID(&a), S_OK);
  ASSERT_EQ(second->GetDistribution()->GetMCIDID(&b), S_OK);
  // Both CIDs were given the same name, so only the ids tell them apart; they must differ and must
  // not be null.
  EXPECT_FALSE(*a == *b);
  EXPECT_FALSE(*a == GUID_NULL);
}

// The new package is based directly on the item's own package and not on the root: the chain is
// the new one, C1, P. An id and a creation time must be readable at once, though their values are
// not checked.
TEST(PackageItem, CreateCustomisedPackageIsBasedOnTheItemsPackage) {
  ItemsIndex fixture;
  auto c1 = fixture.Item(fixture.c1.Get());
  std::unique_ptr<CPackageItem> made;
  ASSERT_EQ(c1->CreateCustomisedPackage("Mine", "Customised here", &made), S_OK);
  ASSERT_TRUE(made);
  EXPECT_TRUE(made->IsCustomised());
  EXPECT_EQ(made->GetBasePackage(), fixture.c1.Get());
  EXPECT_EQ(made->IsDerivedFrom(fixture.p.Get()), S_OK);
  std::string text;
  EXPECT_EQ(made->GetName(&text), S_OK);
  EXPECT_EQ(text, "Mine");
  const GUID* id = nullptr;
  EXPECT_EQ(made->GetPackage()->GetMCIDID(&id), S_OK);
  ComPtr<IRDateTime> date;
  EXPECT_EQ(made->GetPackage()->GetUTCDateTime(IID_IRDateTime, date.PutVoid()), S_OK);
}

}  // namespace
