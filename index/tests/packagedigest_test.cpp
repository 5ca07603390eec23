// The two digests of a package, and its copy: the flag rules and the
// expressions of packages that the database import brings into another
// database.
#include <gtest/gtest.h>

#include <array>
#include <set>

#include "index/schedules.h"
#include "index/tests/packageindex.h"
#include "platform/testing/hex.h"
#include "storage/strings/stringdata.h"

namespace {

// Builds small throwaway indexes through TestIndex and compares what the packages in them answer
// with values worked out here. The content hash is MD5 over a 16-byte identity, the MCIDID with
// the rollout number added to its first u32, followed by the content hashes of base and extensions
// in ascending order. The package digest is MD5 over the identities of the selected components
// followed by that content hash. Expressions are postfix arrays behind the header H whose operands
// are record ids of one database, so the import tests compare selections by MCIDID instead of
// comparing arrays.
constexpr DWORD H = LOGIC_HEADER;
using Digest = std::array<BYTE, 16>;

// Helpers that return a value use EXPECT, because a gtest ASSERT contains a plain return and
// compiles in void functions alone. A failed call is therefore recorded and the test goes on with
// whatever the digest holds.
Digest ContentHashOf(IPackage* package) {
  Digest digest{};
  EXPECT_EQ(package->GetContentHash(digest.data()), S_OK);
  return digest;
}

// The package digest is reached through IHashable, unlike the content hash, which is a method of
// IPackage itself. The two must not be swapped in a test: they differ even for a package without
// components.
Digest HashOf(IUnknown* package) {
  ComPtr<IHashable> hashable;
  Digest digest{};
  EXPECT_EQ(package->QueryInterface(IID_IHashable, hashable.PutVoid()), S_OK);
  EXPECT_EQ(hashable->GetHash(digest.data()), S_OK);
  return digest;
}

// A failing ASSERT here leaves this helper but not the calling test, which continues with an
// object that is only partly identified.
void Identify(IIndexObject* object, const GUID& id, DWORD rollout) {
  ASSERT_EQ(object->SetMCIDID(&id), S_OK);
  ASSERT_EQ(object->SetRolloutNumber(rollout), S_OK);
}

// The shortest expression that holds for everything: the header and one constant, with no record
// id, so it is usable in whichever database the test has open.
ComPtr<IU32Array> Open() { return Expression({H, LOGIC_TRUE}); }

TEST(PackageDigest, ThePackageDigestOfAHandAssembledInput) {
  TestIndex index;
  auto selector = index.Attribute();
  auto component = index.Component({selector.Get()});
  auto package = index.Package(), base = index.Package();
  Identify(package.Get(), MakeGuid("{FFFFFFFE-1111-4111-8111-111111111111}"), 3);  // the first u32 wraps to 1
  Identify(base.Get(), MakeGuid("{0B0B0B0B-2222-4222-8222-222222222222}"), 0);
  // Rollout 0x100 turns 0x0C0C0C0C into 0x0C0C0D0C. Stored little-endian this is 0c 0d 0c 0c, so
  // the sum shows up in the second byte of the last input below and a wrong byte order would be
  // noticed.
  Identify(component.Get(), MakeGuid("{0C0C0C0C-3333-4333-8333-333333333333}"), 0x100);
  ASSERT_EQ(package->SetBasePackage(base.Get()), S_OK);
  ASSERT_EQ(package->SetComponentExpr(Expression({H, IdOf(selector.Get())}).Get()), S_OK);
  index.File(component.Get(), "f.txt", "\\f.txt");  // files enter only through the rollout

  // printf '\x0b\x0b\x0b\x0b\x22\x22\x22\x42\x82\x22\x22\x22\x22\x22\x22\x22' | md5sum
  EXPECT_EQ(testsupport::HexOf(ContentHashOf(base.Get())), "4739bd45621c95034c7d8d5b0a937feb");
  // printf '\x01\x00\x00\x00\x11\x11\x11\x41\x81\x11\x11\x11\x11\x11\x11\x11\x47\x39\xbd\x45\x62\x1c\x95\x03\x4c\x7d\x8d\x5b\x0a\x93\x7f\xeb' | md5sum
  EXPECT_EQ(testsupport::HexOf(ContentHashOf(package.Get())), "67b148eba09c4e514a6552d9da4e3d0d");
  // printf '\x0c\x0d\x0c\x0c\x33\x33\x33\x43\x83\x33\x33\x33\x33\x33\x33\x33\x67\xb1\x48\xeb\xa0\x9c\x4e\x51\x4a\x65\x52\xd9\xda\x4e\x3d\x0d' | md5sum
  EXPECT_EQ(testsupport::HexOf(HashOf(package.Get())), "ee338ede61d5b95b10cf2dd91441c283");
}

// The identity value of TestId(n) at rollout number 0.
Digest IdentityBytes(DWORD n) {
  // No rollout is added here, so an expectation built from this fits only objects created with the
  // default rollout of 0.
  const auto bytes = GuidToBytes(TestId(n));
  Digest digest{};
  std::copy(bytes.begin(), bytes.end(), digest.begin());
  return digest;
}

// Joins the parts in the order given and hashes them in one pass, so two parts make a single
// 32-byte input. Nothing is sorted here; a caller whose rule needs an order must arrange the parts
// first.
Digest Md5Of(std::initializer_list<Digest> parts) {
  std::vector<BYTE> input;
  for (const Digest& part : parts) input.insert(input.end(), part.begin(), part.end());
  Digest digest{};
  EXPECT_EQ(DigestOf({{input.data(), input.size()}}, digest.data()), S_OK);
  return digest;
}

TEST(PackageDigest, ADiamondIsDigestedByTheSameRule) {
  // P has base B and extension E, both built on D; D selects component X.
  TestIndex index;
  auto selector = index.Attribute();
  auto x = index.Component({selector.Get()}, 5);
  auto p = index.Package(1), b = index.Package(2), e = index.Package(3), d = index.Package(4);
  ASSERT_EQ(d->SetComponentExpr(Expression({H, IdOf(selector.Get())}).Get()), S_OK);
  ASSERT_EQ(b->SetBasePackage(d.Get()), S_OK);
  ASSERT_EQ(e->SetBasePackage(d.Get()), S_OK);
  ASSERT_EQ(e->SetPackageExpr(Open().Get()), S_OK);
  ASSERT_EQ(p->SetBasePackage(b.Get()), S_OK);
  ASSERT_EQ(p->AddExtension(e.Get()), S_OK);

  // The expectation is built from the leaf upwards. D has neither base nor extension, so its hash
  // covers its identity alone, and that same value then enters both B and E: a shared ancestor
  // counts once in each branch.
  const Digest cd = Md5Of({IdentityBytes(4)});
  const Digest cb = Md5Of({IdentityBytes(2), cd}), ce = Md5Of({IdentityBytes(3), cd});
  // Base and extension are ordered by digest value, not by role. Arrays of BYTE compare as
  // unsigned bytes from the front, so a digest starting with 3a goes before one starting with c1,
  // whichever of the two is the base.
  const Digest cp = cb < ce ? Md5Of({IdentityBytes(1), cb, ce}) : Md5Of({IdentityBytes(1), ce, cb});
  EXPECT_EQ(ContentHashOf(p.Get()), cp);
  EXPECT_EQ(HashOf(p.Get()), Md5Of({IdentityBytes(5), cp}));  // X once, though two paths reach it
}

TEST(PackageDigest, ContentHashFollowsTheRolloutsOfPackageBaseAndExtension) {
  TestIndex index;
  auto package = index.Package(1), base = index.Package(2), extension = index.Package(3);
  ASSERT_EQ(extension->SetPackageExpr(Open().Get()), S_OK);
  ASSERT_EQ(package->SetBasePackage(base.Get()), S_OK);
  ASSERT_EQ(package->AddExtension(extension.Get()), S_OK);
  Digest before = ContentHashOf(package.Get());
  // Each round raises one rollout and compares with the previous round, not with the start, so
  // every one of the three objects has to change the hash of the package by itself.
  for (auto rising : {package, base, extension}) {
    DWORD next = 0;
    rising->NextRolloutNumber(&next);
    const Digest after = ContentHashOf(package.Get());
    EXPECT_NE(after, before);
    before = after;
  }
  // Attributes, components and flags are not part of it.
  auto attribute = index.Attribute();
  package->AddAttribute(attribute.Get());
  package->SetComponentExpr(Expression({H, IdOf(attribute.Get())}).Get());
  // This component carries the attribute that the expression now names, so the package selects it.
  // The content hash must still stay as the loop left it.
  index.Component({attribute.Get()}, 9);
  package->SetPublished(1);
  EXPECT_EQ(ContentHashOf(package.Get()), before);
  EXPECT_EQ(package->GetContentHash(nullptr), E_INVALIDARG);
}

// Each order gets its own index with the same MCIDIDs and rollouts, so the sequence of the
// AddExtension calls is the one intended difference between the two digests.
TEST(PackageDigest, ContentHashDoesNotDependOnTheOrderOfExtensions) {
  Digest digests[2];
  for (int order = 0; order < 2; ++order) {
    TestIndex index;
    auto package = index.Package(1), first = index.Package(2, 4), second = index.Package(3, 9);
    for (auto extension : {first, second}) ASSERT_EQ(extension->SetPackageExpr(Open().Get()), S_OK);
    ASSERT_EQ(package->AddExtension((order ? second : first).Get()), S_OK);
    ASSERT_EQ(package->AddExtension((order ? first : second).Get()), S_OK);
    digests[order] = ContentHashOf(package.Get());
  }
  EXPECT_EQ(digests[0], digests[1]);
}

TEST(PackageDigest, PackageDigestFollowsSelectedComponentsNotTheirFiles) {
  TestIndex index;
  auto selector = index.Attribute();
  // The second component carries no attribute, so the expression never selects it and raising its
  // rollout must leave the digest alone. The same step on the first component must change it.
  auto selected = index.Component({selector.Get()}, 5, 1), other = index.Component({}, 6);
  auto package = index.Package(1);
  ASSERT_EQ(package->SetComponentExpr(Expression({H, IdOf(selector.Get())}).Get()), S_OK);
  const Digest before = HashOf(package.Get());
  index.File(selected.Get(), "new.txt", "\\new.txt");
  EXPECT_EQ(HashOf(package.Get()), before);
  DWORD next = 0;
  other->NextRolloutNumber(&next);
  EXPECT_EQ(HashOf(package.Get()), before);
  selected->NextRolloutNumber(&next);
  EXPECT_NE(HashOf(package.Get()), before);

  // Without components the package digest is that of its content digest.
  auto alone = index.Package(7);
  // With no identities in front, the input is just the 16 bytes of the content hash, which are
  // hashed once more rather than returned unchanged.
  EXPECT_EQ(HashOf(alone.Get()), Md5Of({ContentHashOf(alone.Get())}));
}

// The copy.

void SetFlags(IPackage* package, BYTE flags) {
  // The table covers all eight bits of the byte, so each call sets or clears every flag and
  // nothing remains from an earlier state. FlagsOf reads the same bits back. The setters receive
  // the masked bit, for example 0x40 for published, and not 1.
  const std::pair<HRESULT (IPackage::*)(DWORD), BYTE> bits[] = {
      {&IPackage::SetExtension, 0x01}, {&IPackage::SetLocked, 0x02},     {&IPackage::SetSubscribed, 0x04},
      {&IPackage::SetFlag08, 0x08},    {&IPackage::SetCustomised, 0x10}, {&IPackage::SetComplete, 0x20},
      {&IPackage::SetPublished, 0x40}, {&IPackage::SetUnsupported, 0x80}};
  for (const auto& [set, bit] : bits) (package->*set)(flags & bit);
}

TEST(PackageCopy, FlagRules) {
  // A database without root lists: nothing recomputes the complete flag.
  auto database = NewDataBase();
  struct FlagCase {
    BOOL copyAll;
    BYTE source;
    bool sourceFlag1, targetFlag1;
    BYTE expected;
  };
  // Every target starts with all flags on, so the expected byte also shows what is cleared. In the
  // first row 0xFF meets 0xFF and leaves 0x13: without copyAll, subscribed, complete and published
  // are dropped even though both sides had them.
  const FlagCase cases[] = {
      {FALSE, 0xFF, true, false, 0x13},  // customised, extension, locked
      {TRUE, 0xFF, true, false, 0x77},   // and subscribed, published, complete
      {FALSE, 0x00, false, true, 0x00},
      {TRUE, 0x88, false, true, 0x00},  // 0x08 and 0x80 never come over
  };
  for (const FlagCase& c : cases) {
    auto source = NewObjectIn<IPackage2>(database.Get(), CLSID_CPackage);
    auto target = NewObjectIn<IPackage2>(database.Get(), CLSID_CPackage);
    SetFlags(source.Get(), c.source);
    source->SetFlag1(c.sourceFlag1);
    SetFlags(target.Get(), 0xFF);
    target->SetFlag1(c.targetFlag1);
    EXPECT_EQ(target->CopyFrom(c.copyAll, source.Get()), S_OK);
    // The cast is needed for a readable failure message, since a BYTE would be streamed as a
    // character.
    EXPECT_EQ(FlagsOf(target.Get()), c.expected) << int(c.source) << " " << c.copyAll;
    // Record flag 1 is set when the source has it, never cleared.
    EXPECT_EQ(target->TestFlag1(), c.sourceFlag1 || c.targetFlag1 ? S_OK : S_FALSE);
  }
  auto target = NewObjectIn<IPackage2>(database.Get(), CLSID_CPackage);
  // A missing source and a source of the wrong kind are told apart: null is a bad argument, while
  // an attribute fails because it lacks the interface the copy asks for.
  EXPECT_EQ(target->CopyFrom(FALSE, nullptr), E_INVALIDARG);
  auto attribute = NewObjectIn<IAttribute>(database.Get(), CLSID_CAttribute);
  EXPECT_EQ(target->CopyFrom(FALSE, attribute.Get()), E_NOINTERFACE);
}

TEST(PackageCopy, DepartureInOneDatabaseTheExpressionIsRebuiltNotShared) {
  TestIndex index;
  auto a = index.Attribute(), b = index.Attribute();
  auto base = index.Package(), source = index.Package(), target = index.Package(), keeper = index.Package();
  auto path = TextObject("D:\\Cid");
  base->SetDefCIDPath(path.Get());
  ASSERT_EQ(source->SetBasePackage(base.Get()), S_OK);
  // The repeated operand is deliberate: a OR a AND b must come back with both copies of a and in
  // this order, because sorting or removing duplicates would break a postfix expression. The list
  // is written out again below because Expression takes an initializer list, not a vector.
  const std::vector<DWORD> expression = {H, IdOf(a.Get()), IdOf(a.Get()), LOGIC_OR, IdOf(b.Get()), LOGIC_AND};
  ASSERT_EQ(source->SetComponentExpr(
                Expression({H, IdOf(a.Get()), IdOf(a.Get()), LOGIC_OR, IdOf(b.Get()), LOGIC_AND}).Get()),
            S_OK);
  ASSERT_EQ(source->SetPackageExpr(Open().Get()), S_OK);
  source->SetLastNotificationId(12);
  ASSERT_EQ(keeper->SetComponentExpr(Expression({H, LOGIC_FALSE}).Get()), S_OK);

  ASSERT_EQ(target->CopyFrom(TRUE, source.Get()), S_OK);
  ComPtr<IU32Array> copied, theirs, mine;
  ASSERT_EQ(target->GetComponentExpr(IID_IU32Array, copied.PutVoid()), S_OK);
  EXPECT_EQ(ValuesOf(copied.Get()), expression);
  ASSERT_EQ(source->GetComponentExprArray(IID_IU32Array, theirs.PutVoid()), S_OK);
  ASSERT_EQ(target->GetComponentExprArray(IID_IU32Array, mine.PutVoid()), S_OK);
  // Equal contents are not enough. The two packages must hold separate array objects, so that a
  // change to one expression cannot reach the other.
  EXPECT_NE(mine.Get(), theirs.Get());
  ComPtr<IU32Array> packageExpr;
  ASSERT_EQ(target->GetPackageExpr(IID_IU32Array, packageExpr.PutVoid()), S_OK);
  EXPECT_EQ(ValuesOf(packageExpr.Get()), (std::vector<DWORD>{H, LOGIC_TRUE}));
  ComPtr<IUnknown> inherited;
  ASSERT_EQ(target->GetDefCIDPath(IID_IUnknown, inherited.PutVoid()), S_OK);
  // The path was set on the base and not on the source, yet the target answers with the very same
  // object.
  EXPECT_EQ(inherited.Get(), path.Get());
  DWORD last = 0;
  target->GetLastNotificationId(&last);
  EXPECT_EQ(last, 12u);

  // The keeper already has a component expression, so the copy succeeds but leaves it in place.
  // The target above had none and received the one of the source.
  ASSERT_EQ(keeper->CopyFrom(TRUE, source.Get()), S_OK);
  ComPtr<IU32Array> kept;
  ASSERT_EQ(keeper->GetComponentExpr(IID_IU32Array, kept.PutVoid()), S_OK);
  EXPECT_EQ(ValuesOf(kept.Get()), (std::vector<DWORD>{H, LOGIC_FALSE}));
}

// Answers with the small numbers that TestId puts into Data1, which stay comparable between
// databases where record ids do not. Each listed component must have an MCIDID, as it is read
// without a test. The set drops order and repetition.
std::set<DWORD> SelectedMcidids(IPackage* package) {
  ComPtr<IIndexComponentEnum> components;
  EXPECT_EQ(package->EnumComponents(IID_IIndexComponentEnum, components.PutVoid()), S_OK);
  std::set<DWORD> selected;
  if (!components) return selected;
  ForEachItem(components.Get(), [&](IIndexComponent* component) {
    const GUID* id = nullptr;
    component->GetMCIDID(&id);
    selected.insert(id->Data1);
    return S_OK;
  });
  return selected;
}

// The id map may be null for a single import. A result other than the expected one is recorded
// without stopping the test, so callers that go on to use the object check the pointer themselves.
template <typename I>
ComPtr<I> Import(IHSDataBase* into, IUnknown* idMap, IUnknown* object, HRESULT expected = S_OK) {
  ComPtr<I> imported;
  EXPECT_EQ(into->ImportObjectAs(0, idMap, object, nullptr, nullptr, IidOf<I>(), imported.PutVoid()), expected);
  return imported;
}

TEST(PackageCopy, DepartureImportedPackagesSelectWhatTheirSourcesSelect) {
  TestIndex source;
  auto a1 = source.Attribute(1), a2 = source.Attribute(), a3 = source.Attribute(3);  // a2 has no MCIDID
  auto c1 = source.Component({a1.Get()}, 101), c2 = source.Component({a2.Get()}, 102),
       c3 = source.Component({a1.Get(), a2.Get()}, 103), c4 = source.Component({a3.Get()}, 104);
  auto setTwice = source.Package(201), repeated = source.Package(202);
  ASSERT_EQ(setTwice->SetComponentExpr(Expression({H, IdOf(a3.Get())}).Get()), S_OK);
  // The second call must replace the first expression. Only component 103 carries both a1 and a2;
  // had the a3 expression survived, 104 would be selected instead.
  ASSERT_EQ(setTwice->SetComponentExpr(Expression({H, IdOf(a2.Get()), IdOf(a1.Get()), LOGIC_AND}).Get()), S_OK);
  // Reads as (a2 AND a2) AND NOT a1. Component 102 has a2 alone and passes; 103 also has a1, so
  // NOT yields false and it drops out; 101 fails on a2.
  ASSERT_EQ(repeated->SetComponentExpr(
                Expression({H, IdOf(a2.Get()), IdOf(a2.Get()), LOGIC_AND, IdOf(a1.Get()), LOGIC_NOT, LOGIC_AND}).Get()),
            S_OK);
  ASSERT_EQ(SelectedMcidids(setTwice.Get()), (std::set<DWORD>{103}));
  ASSERT_EQ(SelectedMcidids(repeated.Get()), (std::set<DWORD>{102}));

  TestIndex target;
  ComPtr<IUnknown> idMap;
  // One map serves all six imports, so that packages and components can agree on the copies of
  // their attributes. This matters most for a2, which has no MCIDID to be recognised by.
  ASSERT_EQ(target.DataBase()->CreateIdMap(idMap.Put()), S_OK);
  // The components must be in the target's root list before any copy is asked for its selection,
  // because packages look for components there.
  for (auto component : {c1, c2, c3, c4})
    target.ListComponent(Import<IIndexComponent>(target.DataBase(), idMap.Get(), component.Get()).Get());
  for (auto package : {setTwice, repeated}) {
    auto copy = Import<IPackage2>(target.DataBase(), idMap.Get(), package.Get());
    ASSERT_TRUE(copy);
    target.ListPackage(copy.Get());
    EXPECT_EQ(SelectedMcidids(copy.Get()), SelectedMcidids(package.Get()));
  }
}

TEST(PackageCopy, DepartureAnOperandWithoutACopyFailsTheImport) {
  TestIndex source;
  auto hidden = source.Attribute();  // no MCIDID, and flag 0 keeps the import from following it
  hidden->SetFlag0(TRUE);
  auto package = source.Package(301);
  ASSERT_EQ(package->SetComponentExpr(Expression({H, IdOf(hidden.Get())}).Get()), S_OK);
  TestIndex target;
  // The operand is a record id of the source database and has no counterpart in the target. The
  // import must report this instead of delivering a package whose expression lacks an operand or
  // names an unrelated record.
  Import<IPackage2>(target.DataBase(), nullptr, package.Get(), E_UNEXPECTED);
}

TEST(PackageCopy, ACopyThatFindsNothingToTakeIsNoImportFailure) {
  TestIndex source, target;
  auto schedule = NewObjectIn<IIndexSchedule>(source.DataBase(), CLSID_CIndexSchedule);  // no schedule object
  // The import must answer S_OK and hand over an object, even though the source has no content to
  // pass on.
  auto copy = Import<IIndexSchedule>(target.DataBase(), nullptr, schedule.Get());
  EXPECT_TRUE(copy);
}

}  // namespace
