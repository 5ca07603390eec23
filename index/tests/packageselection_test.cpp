// What a package selects: its expressions, extensions, components and
// files, the complete flag, and the walks along base packages and
// extensions with their guard against cycles.
#include <gtest/gtest.h>

#include <map>

#include "index/tests/packageindex.h"

namespace {

// A list that SetComponentExpr or SetPackageExpr accepts starts with this word. Lists that start
// otherwise, or are empty, are answered with E_UNEXPECTED below.
constexpr DWORD H = LOGIC_HEADER;

// The record is reached in two steps: the object is asked for its database side, and that hands
// out the record it is bound to. Works for packages, attributes and other bound objects alike,
// since only IUnknown is needed.
ComPtr<IHSDataBaseRecord> RecordOf(IUnknown* object) {
  ComPtr<IHSDataBaseObject> bound;
  ComPtr<IHSDataBaseRecord> record;
  EXPECT_EQ(object->QueryInterface(IID_IHSDataBaseObject, bound.PutVoid()), S_OK);
  EXPECT_EQ(bound->QueryRecord(IID_IHSDataBaseRecord, record.PutVoid()), S_OK);
  return record;
}

// The record's links above the fixed keys: key -> linked id (also for a
// link to an id no record has).
std::map<DWORD, DWORD> OperandLinks(IUnknown* object) {
  auto record = RecordOf(object);
  ComPtr<IHSDataBaseLinkEnum> links;
  EXPECT_EQ(record->EnumLinks(IID_IHSDataBaseLinkEnum, links.PutVoid()), S_OK);
  std::map<DWORD, DWORD> keys;
  for (;;) {
    DWORD key = 0, id = 0;
    ComPtr<IHSDataBaseRecord> linked;
    // Next is not asked for the id, only for the key and the record. The id is read separately
    // with GetLinkId, so a link whose record does not exist can still be reported.
    const HRESULT hr = links->Next(&key, nullptr, IID_IHSDataBaseRecord, linked.PutVoid());
    // S_FALSE ends the walk. kAbsent only means that the linked id has no record, so the walk goes
    // on to the next key. Any other failure ends it with the links found so far.
    if (hr == S_FALSE || (FAILED(hr) && hr != kAbsent)) break;
    // Keys up to 255 are left out, because they hold the package's own fixed links, such as 2 for
    // the extension list and 3 for the base package. What remains are the links made for
    // expression operands.
    if (key > 255 && record->GetLinkId(key, &id, nullptr) == S_OK) keys[key] = id;
  }
  return keys;
}

// The interface asked for follows from Enum, so a caller has to name the enumerator that fits the
// method it passes. A failing call marks the test as failed but does not stop it, which is why
// ComponentIds and ExtensionIds look at the pointer before they use it.
template <typename Enum>
ComPtr<Enum> Enumerate(IPackage* package, HRESULT (IPackage::*enumerate)(REFIID, void**)) {
  ComPtr<Enum> items;
  EXPECT_EQ((package->*enumerate)(IidOf<Enum>(), items.PutVoid()), S_OK);
  return items;
}

std::vector<DWORD> ComponentIds(IPackage* package) {
  auto components = Enumerate<IIndexComponentEnum>(package, &IPackage::EnumComponents);
  return components ? IdsOf(components.Get()) : std::vector<DWORD>{};
}

std::vector<DWORD> ExtensionIds(IPackage* package) {
  auto extensions = Enumerate<IPackageEnum>(package, &IPackage::EnumExtensions);
  return extensions ? IdsOf(extensions.Get()) : std::vector<DWORD>{};
}

// Expressions.

// Compiled expressions put the marker before each operand: the markers
// stay in both forms and take no link.
TEST(PackageExpression, DepartureMarkedOperandsKeepTheirMarkersAndTakeNoLink) {
  TestIndex index;
  auto package = index.Package();
  auto a = index.Attribute(), b = index.Attribute();
  // Postfix order: a, b, AND, TRUE, OR, which reads as (a AND b) OR TRUE. Position 0 is the list's
  // own header, and positions 1, 3 and 6 are the markers before the three operands.
  const std::vector<DWORD> external = {H, H, IdOf(a.Get()), H, IdOf(b.Get()), LOGIC_AND, H, LOGIC_TRUE, LOGIC_OR};
  ASSERT_EQ(package->SetComponentExpr(
                Expression({H, H, IdOf(a.Get()), H, IdOf(b.Get()), LOGIC_AND, H, LOGIC_TRUE, LOGIC_OR}).Get()),
            S_OK);
  // Only the two attribute ids become links. LOGIC_TRUE at position 7 is a constant and stays in
  // the list as it is.
  EXPECT_EQ(OperandLinks(package.Get()).size(), 2u);
  ComPtr<IU32Array> back, stored;
  ASSERT_EQ(package->GetComponentExpr(IID_IU32Array, back.PutVoid()), S_OK);
  EXPECT_EQ(ValuesOf(back.Get()), external);
  ASSERT_EQ(package->GetComponentExprArray(IID_IU32Array, stored.PutVoid()), S_OK);
  const std::vector<DWORD> keys = ValuesOf(stored.Get());
  // Positions 2 and 4 are passed over: in the stored form they hold link keys in place of the ids
  // of a and b.
  for (size_t i : {0, 1, 3, 5, 6, 7, 8}) EXPECT_EQ(keys[i], external[i]) << i;
}

TEST(PackageExpression, GivenIdsComeBackAndKeysAreLinks) {
  TestIndex index;
  auto package = index.Package();
  auto a = index.Attribute(), b = index.Attribute();
  const DWORD idA = IdOf(a.Get()), idB = IdOf(b.Get());
  // The operands are at positions 1, 2, 4 and 5, the rest being the header and operators.
  // 0xFFFFFF05 has a value close to the operators but counts as an id, so it gets a link like the
  // others.
  const std::vector<DWORD> external = {H, idA, idB, LOGIC_AND, idA, 0xFFFFFF05u, LOGIC_OR, LOGIC_XOR};
  ASSERT_EQ(package->SetComponentExpr(Expression({H, idA, idB, LOGIC_AND, idA, 0xFFFFFF05u, LOGIC_OR, LOGIC_XOR}).Get()),
            S_OK);

  ComPtr<IU32Array> back, stored;
  ASSERT_EQ(package->GetComponentExpr(IID_IU32Array, back.PutVoid()), S_OK);
  EXPECT_EQ(ValuesOf(back.Get()), external);
  ASSERT_EQ(package->GetComponentExprArray(IID_IU32Array, stored.PutVoid()), S_OK);
  const std::vector<DWORD> keys = ValuesOf(stored.Get());
  const auto links = OperandLinks(package.Get());
  // The loop below indexes both lists with one counter, so unequal lengths have to stop the test
  // here.
  ASSERT_EQ(keys.size(), external.size());
  EXPECT_EQ(links.size(), 4u);  // one link per operand, the repeated one too
  for (size_t i = 0; i < keys.size(); ++i) {
    if (!IsLogicOperand(external[i])) {
      EXPECT_EQ(keys[i], external[i]) << i;
    } else {
      // The assertion comes before at(), which would throw on a key that has no link.
      ASSERT_TRUE(links.count(keys[i])) << i;
      EXPECT_EQ(links.at(keys[i]), external[i]) << i;
    }
  }
  EXPECT_NE(keys[1], keys[4]);  // the same id twice, two links

  // A new expression drops the old one's links.
  ASSERT_EQ(package->SetComponentExpr(Expression({H, idB}).Get()), S_OK);
  // Had the first expression's four links been kept, the count would be five.
  EXPECT_EQ(OperandLinks(package.Get()).size(), 1u);
}

TEST(PackageExpression, ABadHeaderOrNullLeavesNoExpression) {
  TestIndex index;
  auto package = index.Package();
  auto a = index.Attribute();
  const DWORD idA = IdOf(a.Get());
  // One list has its header in second place, the other is empty. A good expression is set before
  // each, so that there is something to lose: the refused call must also clear the old expression
  // and its links, not keep them.
  for (auto bad : {Expression({idA, H}), Expression({})}) {
    ASSERT_EQ(package->SetComponentExpr(Expression({H, idA}).Get()), S_OK);
    EXPECT_EQ(package->SetComponentExpr(bad.Get()), E_UNEXPECTED);
    ComPtr<IU32Array> none;
    EXPECT_EQ(package->GetComponentExpr(IID_IU32Array, none.PutVoid()), kAbsent);
    EXPECT_EQ(package->GetComponentExprArray(IID_IU32Array, none.PutVoid()), kAbsent);
    EXPECT_TRUE(OperandLinks(package.Get()).empty());
  }
  // The same id twice gives two links, so the null call that follows has more than one to remove.
  ASSERT_EQ(package->SetPackageExpr(Expression({H, idA, idA}).Get()), S_OK);
  EXPECT_EQ(OperandLinks(package.Get()).size(), 2u);
  // Null gets another error code than a malformed list, but the effect is the same: the earlier
  // expression is gone.
  EXPECT_EQ(package->SetPackageExpr(nullptr), E_INVALIDARG);
  ComPtr<IU32Array> none;
  EXPECT_EQ(package->GetPackageExpr(IID_IU32Array, none.PutVoid()), kAbsent);
  EXPECT_TRUE(OperandLinks(package.Get()).empty());

  // This package is made outside a database. The list itself is well formed, so the refusal comes
  // from the missing record to put links in.
  auto unbound = NewObject<IPackage2>(CLSID_CPackage);
  EXPECT_EQ(unbound->SetComponentExpr(Expression({H, idA}).Get()), E_UNEXPECTED);
}

TEST(PackageExpression, ArraysAreTakenOnlyIntoAnEmptyField) {
  TestIndex index;
  auto package = index.Package();
  auto stored = Expression({H, LOGIC_TRUE});
  EXPECT_EQ(package->SetComponentExprArray(stored.Get()), S_OK);
  // The second array is well formed too. It is refused because the field is taken, unlike
  // SetComponentExpr, which replaces what is there.
  EXPECT_EQ(package->SetComponentExprArray(Expression({H}).Get()), E_UNEXPECTED);
  ComPtr<IU32Array> held;
  ASSERT_EQ(package->GetComponentExprArray(IID_IU32Array, held.PutVoid()), S_OK);
  EXPECT_EQ(held.Get(), stored.Get());  // shared, as it was given
  // The package expression is still empty here, so the object's type is the only reason for this
  // refusal.
  EXPECT_EQ(package->SetPackageExprArray(TextObject("not an array").Get()), E_NOINTERFACE);
}

// Selection of components and files.

TEST(PackageSelection, ComponentsOfTheExpressionBaseAndExtensions) {
  TestIndex index;
  auto x = index.Attribute(), y = index.Attribute();
  // Four components cover each combination of the two attributes: x alone, y alone, both, and
  // neither. Each expression below therefore picks a different subset.
  auto cx = index.Component({x.Get()}), cy = index.Component({y.Get()}), cxy = index.Component({x.Get(), y.Get()}),
       none = index.Component({});
  auto package = index.Package(), base = index.Package(), extension = index.Package();
  EXPECT_TRUE(ComponentIds(package.Get()).empty());  // without an expression nothing of its own

  ASSERT_EQ(package->SetComponentExpr(Expression({H, IdOf(x.Get()), IdOf(y.Get()), LOGIC_AND}).Get()), S_OK);
  EXPECT_EQ(ComponentIds(package.Get()), IdsOf({cxy.Get()}));

  ASSERT_EQ(base->SetComponentExpr(Expression({H, IdOf(y.Get()), LOGIC_NOT}).Get()), S_OK);
  ASSERT_EQ(package->SetBasePackage(base.Get()), S_OK);
  // The base's NOT y selects cx and the one without attributes, and the package's own x AND y adds
  // cxy. The base's selection is joined to the package's, not filtered by it.
  EXPECT_EQ(ComponentIds(package.Get()), IdsOf({cx.Get(), cxy.Get(), none.Get()}));

  // A package expression that is always true lets any package take this one as an extension.
  // Without a package expression AddExtension would refuse it.
  ASSERT_EQ(extension->SetPackageExpr(Expression({H, LOGIC_TRUE}).Get()), S_OK);
  ASSERT_EQ(extension->SetComponentExpr(Expression({H, IdOf(y.Get())}).Get()), S_OK);
  ASSERT_EQ(package->AddExtension(extension.Get()), S_OK);
  // The extension's expression y selects cy and cxy. cxy was already chosen by the package itself
  // and is listed once.
  EXPECT_EQ(ComponentIds(package.Get()), IdsOf({cx.Get(), cy.Get(), cxy.Get(), none.Get()}));

  // The files are those of the components; a library file is not among
  // them unless a component lists it.
  auto f1 = index.File(cx.Get(), "a.txt", "\\a.txt"), f2 = index.File(cy.Get(), "b.txt", "\\b.txt");
  auto loose = NewObjectIn<IIndexFile>(index.DataBase(), CLSID_CIndexFile);
  ASSERT_EQ(package->SetDeployDLL(loose.Get()), S_OK);
  auto files = Enumerate<IIndexFileEnum>(package.Get(), &IPackage::EnumFiles);
  // Each file arrives by a different way: a.txt through cx, which the base selects, and b.txt
  // through cy, which only the extension selects.
  EXPECT_EQ(IdsOf(files.Get()), IdsOf({f1.Get(), f2.Get()}));
  ComPtr<IIndexComponentEnum> got;
  EXPECT_EQ(NewObject<IPackage2>(CLSID_CPackage)->EnumComponents(IID_IIndexComponentEnum, got.PutVoid()), E_UNEXPECTED);
}

TEST(PackageSelection, UpdateCompleteFollowsTheFiles) {
  TestIndex index;
  auto x = index.Attribute();
  auto component = index.Component({x.Get()});
  auto package = index.Package();
  package->SetComplete(0);
  // The flag was cleared just before, so a set flag afterwards can only come from the
  // recomputation. A package without files counts as complete.
  EXPECT_EQ(package->UpdateComplete(), S_OK);  // no files at all
  EXPECT_EQ(package->IsComplete(), S_OK);

  ASSERT_EQ(package->SetComponentExpr(Expression({H, IdOf(x.Get())}).Get()), S_OK);
  index.File(component.Get(), "in.txt", "\\in.txt", true);
  EXPECT_EQ(package->UpdateComplete(), S_OK);
  EXPECT_EQ(package->IsComplete(), S_OK);
  // The last argument says whether the file is in the library. One absent file among the selected
  // ones is enough to make the package incomplete.
  auto missing = index.File(component.Get(), "out.txt", "\\out.txt", false);
  EXPECT_EQ(package->UpdateComplete(), S_FALSE);
  EXPECT_EQ(package->IsComplete(), S_FALSE);
  // The change is made on the file, not on the package. The package's flag is looked at only after
  // an operation that recomputes it, here the adding of an unrelated attribute.
  missing->SetInLibrary(1);
  EXPECT_EQ(package->AddAttribute(index.Attribute().Get()), S_OK);  // recomputes
  EXPECT_EQ(package->IsComplete(), S_OK);
}

TEST(PackageSelection, EffectiveAttributesSetsAndMatchingPackages) {
  TestIndex index;
  auto x = index.Attribute(), y = index.Attribute(), z = index.Attribute(), w = index.Attribute();
  auto package = index.Package(), base = index.Package(), extension = index.Package(), other = index.Package();
  package->AddAttribute(x.Get());
  base->AddAttribute(y.Get());
  extension->AddAttribute(z.Get());
  // The base has to be set before the extension is added: the extension requires y, which only the
  // base carries, and admission looks at the attributes the package has at that moment.
  ASSERT_EQ(package->SetBasePackage(base.Get()), S_OK);
  ASSERT_EQ(extension->SetPackageExpr(Expression({H, IdOf(y.Get())}).Get()), S_OK);
  ASSERT_EQ(package->AddExtension(extension.Get()), S_OK);
  auto effective = Enumerate<IAttributeEnum>(package.Get(), &IPackage::EnumEffectiveAttributes);
  // One attribute comes from each source: x from the package, y from the base, z from the
  // extension. w belongs to none of them and must not appear.
  EXPECT_EQ(IdsOf(effective.Get()), IdsOf({x.Get(), y.Get(), z.Get()}));

  auto set = NewObjectIn<IAttributesSet>(index.DataBase(), CLSID_CAttributesSet);
  set->AddAttribute(z.Get());
  set->AddAttribute(w.Get());
  set->AddAttribute(x.Get());
  ComPtr<IAttributeEnum> inSet;
  ASSERT_EQ(package->EnumAttributesInSet(set.Get(), IID_IAttributeEnum, inSet.PutVoid()), S_OK);
  // The set holds z, w and x. w drops out because the package does not have it, and y because the
  // set does not.
  EXPECT_EQ(IdsOf(inSet.Get()), IdsOf({x.Get(), z.Get()}));
  EXPECT_EQ(package->EnumAttributesInSet(nullptr, IID_IAttributeEnum, inSet.PutVoid()), E_INVALIDARG);

  // Every package whose package expression holds for this one, itself too.
  ASSERT_EQ(other->SetPackageExpr(Expression({H, IdOf(z.Get()), IdOf(w.Get()), LOGIC_OR}).Get()), S_OK);
  ASSERT_EQ(base->SetPackageExpr(Expression({H, IdOf(w.Get())}).Get()), S_OK);
  // Setting the package's own package expression also re-admits its extensions. The extension
  // stays, since the base still supplies y.
  ASSERT_EQ(package->SetPackageExpr(Expression({H, IdOf(x.Get())}).Get()), S_OK);
  auto matching = Enumerate<IPackageEnum>(package.Get(), &IPackage::EnumMatchingPackages);
  // The package passes by its own x, the extension by y from the base, and the other one by z from
  // the extension. The base asks for w, which is missing, so it is left out although it is linked
  // to this package.
  EXPECT_EQ(IdsOf(matching.Get()), IdsOf({package.Get(), extension.Get(), other.Get()}));
  EXPECT_EQ(package->MatchesPackageExpr(base.Get()), S_FALSE);
  EXPECT_EQ(package->MatchesPackageExpr(index.Package().Get()), S_FALSE);  // no package expression
}

// What each changing operation recomputes afterwards.

TEST(PackagePropagation, WhatEachChangeRecomputes) {
  struct Change {
    const char* what;
    // A plain function pointer is enough because the lambdas in the table capture nothing. Each
    // gets what it needs through the index and the package.
    HRESULT (*apply)(TestIndex& index, IPackage2* package);
    bool complete;    // the complete flag is recomputed
    bool dropped;     // the extension that is no longer admissible is gone
  };
  const Change changes[] = {
      {"AddAttribute", [](TestIndex& i, IPackage2* p) { return p->AddAttribute(i.Attribute().Get()); }, true, false},
      {"RemoveAttribute",
       [](TestIndex& i, IPackage2* p) {
         auto a = i.Attribute();
         p->AddAttribute(a.Get());
         // AddAttribute has just recomputed the flag. It has to be made wrong again here, or the
         // row could not show that RemoveAttribute leaves it alone.
         p->SetComplete(0);
         return p->RemoveAttribute(a.Get());
       },
       false, false},
      {"SetComponentExpr", [](TestIndex&, IPackage2* p) { return p->SetComponentExpr(Expression({H}).Get()); }, true,
       false},
      {"SetComponentExprArray",
       [](TestIndex&, IPackage2* p) { return p->SetComponentExprArray(Expression({H}).Get()); }, true, false},
      {"SetDeployDLL",
       [](TestIndex& i, IPackage2* p) {
         return p->SetDeployDLL(NewObjectIn<IIndexFile>(i.DataBase(), CLSID_CIndexFile).Get());
       },
       true, false},
      {"SetConfigDLL",
       [](TestIndex& i, IPackage2* p) {
         return p->SetConfigDLL(NewObjectIn<IIndexFile>(i.DataBase(), CLSID_CIndexFile).Get());
       },
       true, false},
      {"ClearExtensions", [](TestIndex&, IPackage2* p) { return p->ClearExtensions(); }, true, true},
      // Through the extensions' re-admission, which clears them first.
      {"SetPackageExpr", [](TestIndex&, IPackage2* p) { return p->SetPackageExpr(Expression({H}).Get()); }, true,
       true},
      {"SetPackageExprArray",
       [](TestIndex&, IPackage2* p) { return p->SetPackageExprArray(Expression({H}).Get()); }, true, true},
      {"SetBasePackage", [](TestIndex& i, IPackage2* p) { return p->SetBasePackage(i.Package().Get()); }, true, true},
      {"RemoveExtension",
       [](TestIndex& i, IPackage2* p) {
         // There must be something to remove, so a second extension is added first. The row
         // expects an empty list afterwards: the added one is removed and the stale one is refused
         // when the rest are admitted again.
         auto other = i.Package();
         other->SetPackageExpr(Expression({H, LOGIC_TRUE}).Get());
         p->AddExtension(other.Get());
         // Cleared once more after the preparation, so that the flag seen later comes from
         // RemoveExtension alone.
         p->SetComplete(0);
         return p->RemoveExtension(other.Get());
       },
       true, true},
      {"CopyFrom", [](TestIndex& i, IPackage2* p) { return p->CopyFrom(FALSE, i.Package().Get()); }, true, true},
      {"UpdateExtensions", [](TestIndex&, IPackage2* p) { return p->UpdateExtensions(); }, true, true},
  };
  // Each change gets a new index, so no row sees what another has altered.
  for (const Change& change : changes) {
    TestIndex index;
    auto x = index.Attribute();
    auto package = index.Package(), extension = index.Package();
    ASSERT_EQ(extension->SetPackageExpr(Expression({H, LOGIC_TRUE}).Get()), S_OK);
    ASSERT_EQ(package->AddExtension(extension.Get()), S_OK);
    // The extension now needs what the package lacks, and the complete flag
    // says what is not so (the package has no files).
    ASSERT_EQ(extension->SetPackageExpr(Expression({H, IdOf(x.Get())}).Get()), S_OK);
    package->SetComplete(0);
    // The table does not say which success code an operation returns, so any success will do here.
    EXPECT_TRUE(SUCCEEDED(change.apply(index, package.Get()))) << change.what;
    // With no files selected a recomputation always gives S_OK. S_FALSE therefore means that the
    // cleared flag was left as it was.
    EXPECT_EQ(package->IsComplete(), change.complete ? S_OK : S_FALSE) << change.what;
    // The package starts with exactly one extension, so an empty list means that this one was
    // dropped.
    EXPECT_EQ(ExtensionIds(package.Get()).empty(), change.dropped) << change.what;
  }
}

// Extensions.

TEST(PackageExtensions, AdmissionNeedsTheExpression) {
  TestIndex index;
  auto x = index.Attribute();
  auto package = index.Package(), plain = index.Package(), needsX = index.Package();
  // A package without a package expression is not open to all: it cannot be an extension at all.
  // LOGIC_TRUE is what makes one open.
  EXPECT_EQ(package->AddExtension(plain.Get()), E_INVALIDARG);  // no package expression
  ASSERT_EQ(needsX->SetPackageExpr(Expression({H, IdOf(x.Get())}).Get()), S_OK);
  EXPECT_EQ(package->AddExtension(needsX.Get()), E_INVALIDARG);
  EXPECT_TRUE(ExtensionIds(package.Get()).empty());
  package->AddAttribute(x.Get());
  EXPECT_EQ(package->AddExtension(needsX.Get()), S_OK);
  EXPECT_EQ(ExtensionIds(package.Get()), IdsOf({needsX.Get()}));
  EXPECT_EQ(package->RemoveExtension(needsX.Get()), S_OK);
  // Removing a link that is no longer there is reported as absent, not as success.
  EXPECT_EQ(package->RemoveExtension(needsX.Get()), kAbsent);
  EXPECT_TRUE(ExtensionIds(package.Get()).empty());
}

TEST(PackageExtensions, ReAdmissionInEitherOrderOfTheList) {
  for (bool needyFirst : {false, true}) {
    TestIndex index;
    auto x = index.Attribute(), y = index.Attribute(), z = index.Attribute();
    auto package = index.Package(), giver = index.Package(), needy = index.Package(), lost = index.Package();
    package->AddAttribute(x.Get());
    // The giver carries y, which the needy one will require. The lost one will require z, which no
    // package here carries.
    giver->AddAttribute(y.Get());
    ASSERT_EQ(giver->SetPackageExpr(Expression({H, IdOf(x.Get())}).Get()), S_OK);
    // Both start with an expression that always holds, because with their final ones AddExtension
    // would refuse them at once, or depending on the order.
    for (auto open : {needy, lost}) ASSERT_EQ(open->SetPackageExpr(Expression({H, LOGIC_TRUE}).Get()), S_OK);
    // The list in the order asked: the needy one before or after the one
    // that carries what it needs.
    if (needyFirst) {
      ASSERT_EQ(package->AddExtension(needy.Get()), S_OK);
    }
    ASSERT_EQ(package->AddExtension(giver.Get()), S_OK);
    if (!needyFirst) {
      ASSERT_EQ(package->AddExtension(needy.Get()), S_OK);
    }
    ASSERT_EQ(package->AddExtension(lost.Get()), S_OK);
    ASSERT_EQ(needy->SetPackageExpr(Expression({H, IdOf(y.Get())}).Get()), S_OK);
    ASSERT_EQ(lost->SetPackageExpr(Expression({H, IdOf(z.Get())}).Get()), S_OK);

    // With the needy one first, a single pass in list order would refuse it, as y is present only
    // once the giver is back. It has to be tried again after the giver, and the result must not
    // depend on the order.
    EXPECT_EQ(package->UpdateExtensions(), S_OK) << needyFirst;
    EXPECT_EQ(ExtensionIds(package.Get()), IdsOf({giver.Get(), needy.Get()})) << needyFirst;  // lost was refused
  }
}

TEST(PackageExtensions, AFailedReAdmissionKeepsEveryExtension) {
  TestIndex index;
  auto package = index.Package(), first = index.Package(), second = index.Package(), third = index.Package();
  // The one that will fail is in the middle of three, so that stopping halfway would show as a
  // lost second or third extension.
  for (auto extension : {first, second, third}) {
    ASSERT_EQ(extension->SetPackageExpr(Expression({H, LOGIC_TRUE}).Get()), S_OK);
    ASSERT_EQ(package->AddExtension(extension.Get()), S_OK);
  }
  // The second's kept expression loses its header: reading it fails,
  // which is no refusal.
  ComPtr<IU32Array> stored;
  ASSERT_EQ(second->GetPackageExprArray(IID_IU32Array, stored.PutVoid()), S_OK);
  // Writes the value 5 over the header at index 0. This reaches the package because the getter
  // hands out the array it holds, not a copy.
  ASSERT_EQ(stored->SetAt(5, 0), S_OK);
  EXPECT_EQ(package->UpdateExtensions(), E_UNEXPECTED);
  EXPECT_EQ(ExtensionIds(package.Get()), IdsOf({first.Get(), second.Get(), third.Get()}));
}

TEST(PackageExtensions, ClearRemovesEveryLink) {
  TestIndex index;
  auto package = index.Package(), extension = index.Package();
  ASSERT_EQ(extension->SetPackageExpr(Expression({H, LOGIC_TRUE}).Get()), S_OK);
  ASSERT_EQ(package->AddExtension(extension.Get()), S_OK);
  ASSERT_EQ(package->AddExtension(extension.Get()), S_OK);  // a second link, listed once
  EXPECT_EQ(ExtensionIds(package.Get()), IdsOf({extension.Get()}));
  // Two links lead to the same extension by now. If only one were removed, the list below would
  // still name it.
  EXPECT_EQ(package->ClearExtensions(), S_OK);
  EXPECT_TRUE(ExtensionIds(package.Get()).empty());
}

// Cycles.

// Links as a loaded file can hold them, past the checks of the setters.
void LinkBaseAtRecordLevel(IUnknown* package, IUnknown* base) {
  // Key 3 is the fixed link to the base package. Writing it on the record goes round the cycle
  // check in SetBasePackage.
  DWORD key = 3;
  ASSERT_EQ(RecordOf(package)->SetLinkRecord(&key, RecordOf(base).Get(), 0), S_OK);
}

void LinkExtensionAtRecordLevel(IUnknown* package, IUnknown* extension) {
  auto record = RecordOf(package);
  ComPtr<IHSDataBaseRecord> list;
  // The extensions hang on a list record of their own under key 2. A package that has none yet
  // gets a new one, and a further call adds to the same list.
  if (FAILED(record->GetLinkedRecord(2, nullptr, IID_IHSDataBaseRecord, list.PutVoid()))) {
    ComPtr<IHSDataBase> database;
    ASSERT_EQ(record->GetDataBase(IID_IHSDataBase, database.PutVoid()), S_OK);
    ASSERT_EQ(database->CreateRecord(IID_IHSDataBaseRecord, list.PutVoid()), S_OK);
    DWORD key = 2;
    ASSERT_EQ(record->SetLinkRecord(&key, list.Get(), 0), S_OK);
  }
  DWORD key = 0;
  ASSERT_EQ(list->SetLinkRecord(&key, RecordOf(extension).Get(), 0), S_OK);
}

TEST(PackageCycles, LinksThatWouldCloseACycleAreRefused) {
  TestIndex index;
  auto p = index.Package(), q = index.Package(), r = index.Package();
  // All three get an expression that always holds. A missing one would give the same E_INVALIDARG,
  // and the refusals below could then not be put down to the cycle.
  for (auto package : {p, q, r}) ASSERT_EQ(package->SetPackageExpr(Expression({H, LOGIC_TRUE}).Get()), S_OK);
  ASSERT_EQ(q->SetBasePackage(p.Get()), S_OK);
  ASSERT_EQ(r->AddExtension(p.Get()), S_OK);

  struct Refusal {
    const char* what;
    // Both setters have this signature, so one table can hold the base and the extension cases.
    HRESULT (IPackage::*link)(IUnknown*);
    IPackage* to;
  };
  const Refusal refusals[] = {
      {"base of itself", &IPackage::SetBasePackage, p.Get()},
      {"base whose base is this one", &IPackage::SetBasePackage, q.Get()},
      {"base whose extension is this one", &IPackage::SetBasePackage, r.Get()},
      {"extension of itself", &IPackage::AddExtension, p.Get()},
      {"extension whose base is this one", &IPackage::AddExtension, q.Get()},
      {"extension whose extension is this one", &IPackage::AddExtension, r.Get()},
  };
  for (const Refusal& refusal : refusals) {
    EXPECT_EQ((p.Get()->*refusal.link)(refusal.to), E_INVALIDARG) << refusal.what;
    ComPtr<IPackage> base;
    // A refused call must leave no link behind. This also keeps p unlinked for the next row, so
    // each is judged from the same starting state.
    EXPECT_EQ(p->GetBasePackage(IID_IPackage, base.PutVoid()), kAbsent) << refusal.what;
    EXPECT_TRUE(ExtensionIds(p.Get()).empty()) << refusal.what;
  }
}

TEST(PackageCycles, WalksEndAtALoadedCycle) {
  // The default CID path follows base packages only.
  struct Shape {
    const char* what;
    void (*make)(IUnknown* p, IUnknown* q);
    // Differs by shape: a cycle made of base links alone gives E_UNEXPECTED, while a cycle that
    // needs an extension link lets the base walk end normally, so the path is merely absent.
    HRESULT defCidPath;
  };
  const Shape shapes[] = {
      {"its own base", [](IUnknown* p, IUnknown*) { LinkBaseAtRecordLevel(p, p); }, E_UNEXPECTED},
      {"base cycle",
       [](IUnknown* p, IUnknown* q) {
         LinkBaseAtRecordLevel(p, q);
         LinkBaseAtRecordLevel(q, p);
       },
       E_UNEXPECTED},
      {"extension cycle",
       [](IUnknown* p, IUnknown* q) {
         LinkExtensionAtRecordLevel(p, q);
         LinkExtensionAtRecordLevel(q, p);
       },
       kAbsent},
      {"base and extension",
       [](IUnknown* p, IUnknown* q) {
         LinkBaseAtRecordLevel(p, q);
         LinkExtensionAtRecordLevel(q, p);
       },
       kAbsent},
  };
  for (const Shape& shape : shapes) {
    TestIndex index;
    auto attribute = index.Attribute(9);
    auto p = index.Package(1), q = index.Package(2);
    shape.make(p.Get(), q.Get());
    // The attribute was made but given to neither package. HasAttribute can therefore not stop
    // early on a match and has to run into the cycle.
    const GUID carriedByNone = TestId(9);
    ComPtr<IUnknown> out;
    BYTE digest[16];
    EXPECT_EQ(p->GetDefCIDPath(IID_IUnknown, out.PutVoid()), shape.defCidPath) << shape.what;
    EXPECT_EQ(p->HasAttribute(&carriedByNone), E_UNEXPECTED) << shape.what;
    EXPECT_EQ(p->EnumComponents(IID_IIndexComponentEnum, out.PutVoid()), E_UNEXPECTED) << shape.what;
    EXPECT_EQ(p->EnumEffectiveAttributes(IID_IAttributeEnum, out.PutVoid()), E_UNEXPECTED) << shape.what;
    EXPECT_EQ(p->EnumFiles(IID_IIndexFileEnum, out.PutVoid()), E_UNEXPECTED) << shape.what;
    EXPECT_EQ(p->GetContentHash(digest), E_UNEXPECTED) << shape.what;
    ComPtr<IHashable> hashable;
    // The hash can also be asked for through this interface, so that way in is tried as well.
    ASSERT_EQ(p->QueryInterface(IID_IHashable, hashable.PutVoid()), S_OK);
    EXPECT_EQ(hashable->GetHash(digest), E_UNEXPECTED) << shape.what;
    EXPECT_EQ(p->UpdateComplete(), E_UNEXPECTED) << shape.what;
  }
}

TEST(PackageCycles, AChainDeeperThanTheBoundEnds) {
  TestIndex index;
  std::vector<ComPtr<IPackage2>> chain;
  // Makes one package more than the bound, each with the previous one as its base. For a bound of
  // N, the package at index N - 1 stands on a chain of N packages, which is allowed, and the one
  // at index N on N + 1, which is not.
  for (int i = 0; i <= kMaxPackageWalkDepth; ++i) {
    chain.push_back(index.Package());
    if (i == 0) continue;
    // The last link is made, but the recomputation after it goes too deep.
    const HRESULT expected = i < kMaxPackageWalkDepth ? S_OK : E_UNEXPECTED;
    ASSERT_EQ(chain[size_t(i)]->SetBasePackage(chain[size_t(i) - 1].Get()), expected) << i;
  }
  BYTE digest[16];
  EXPECT_EQ(chain.back()->GetContentHash(digest), E_UNEXPECTED);
  // The last package that is still within the bound can be hashed, which puts the limit exactly
  // between these two.
  EXPECT_EQ(chain[size_t(kMaxPackageWalkDepth) - 1]->GetContentHash(digest), S_OK);
}

}  // namespace
