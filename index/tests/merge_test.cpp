// The index merge: one table of library/parent pairs with what the new
// index lists afterwards, then the arguments, the failures and the two walks
// over base chains.
#include "index/merge.h"

#include <gtest/gtest.h>

#include <string>

#include "index/tests/indexbuilder.h"

namespace {

constexpr BYTE X = kPackageExtension, L = kPackageLocked, S = kPackageSubscribed, F8 = kPackageFlag08,
               C = kPackageCustomised, F = kPackageComplete, P = kPackagePublished, U = kPackageUnsupported;

// Package n selecting component 100 + n (through attribute 200 + n), which
// holds file 1000 + n at "pkg<n>\f.dat".
ComPtr<IPackage> Offered(IndexBuilder& b, DWORD n, BYTE flags, DWORD rollout = 0, DWORD fileFlags = 0) {
  auto attribute = b.Attribute(200 + n);
  auto component = b.Component(100 + n, {attribute.Get()}, rollout);
  b.File(component.Get(), 1000 + n, ("pkg" + std::to_string(n) + "\\f.dat").c_str(), fileFlags);
  auto package = b.Package(n, flags, rollout);
  IndexBuilder::Select(package.Get(), {attribute.Get()});
  return package;
}

ComPtr<IIndexObject> Find(IndexBuilder& b, DWORD n) {
  ComPtr<IIndexObject> object;
  const GUID id = TestId(n);
  EXPECT_EQ(b.Index()->FindObject(&id, IID_IIndexObject, object.PutVoid()), S_OK);
  return object;
}

template <typename I, typename From>
ComPtr<I> As(const ComPtr<From>& object) {
  ComPtr<I> typed;
  EXPECT_EQ(object.As(&typed), S_OK);
  return typed;
}

// The parent builds package 3 on 1 and also holds 2; the library builds
// its 3 on 2. Answers the parent's 3 and 2.
struct Rebased {
  ComPtr<IPackage> package, libraryBase;
};
Rebased RebasedPair(IndexBuilder& local, IndexBuilder& parent, DWORD rollout = 0) {
  auto oldBase = Offered(parent, 1, 0);
  Rebased parents{Offered(parent, 3, P | S, rollout), Offered(parent, 2, 0)};
  IndexBuilder::Base(parents.package.Get(), oldBase.Get());
  auto localBase = Offered(local, 2, S);
  IndexBuilder::Base(Offered(local, 3, S, rollout).Get(), localBase.Get());
  return parents;
}

struct MergeCase {
  const char* name;
  void (*build)(IndexBuilder& local, IndexBuilder& parent);
  BOOL keepLocalBases;
  HRESULT answer;
  const char* expected;  // IndexSummary of the result (when the merge succeeds)
  bool parentChanges;    // re-basing changes the parent's package objects
};

// A file copied from the parent has no location and is not in the library:
// only the library's own copy of a file gives it those (the summary shows
// "F1001" for such a file). Every package's complete flag is computed again
// from the result's files when its extensions are updated at the end.
const MergeCase kCases[] = {
    {"BothEmpty", [](IndexBuilder&, IndexBuilder&) {}, FALSE, S_OK, "", false},

    {"PublishedAndSubscribedComesWithComponentsAndFiles",
     [](IndexBuilder&, IndexBuilder& parent) { Offered(parent, 1, P | S, 0, kInLibrary | kAutoDeploy); }, FALSE,
     S_OK,
     "packages: P1[L c101]\n"
     "components: C101[f1001 a201]\n"
     "files: F1001[dp]\n"
     "attributes: A201\n",
     false},

    // The parent publishes nothing: the library keeps what it subscribed to
    // and customised, its CIDs, schedules and schedule sets, and the
    // attribute sets of both sides come along.
    {"ParentOfferingNothingKeepsTheLibrarysOwn",
     [](IndexBuilder& local, IndexBuilder& parent) {
       Offered(parent, 1, S);
       parent.AttributesSet(301, {As<IAttribute>(Find(parent, 201)).Get()});
       auto held = Offered(local, 1, S);
       Offered(local, 2, C);
       Offered(local, 3, 0);
       auto daily = local.Schedule(31, "daily");
       auto set = local.SchedulesSet(41, {daily.Get()}, {7, 9});
       local.Cid(11, held.Get(), "\\\\srv\\cid", set.Get());
       // The set's own attribute lies one link deeper than the set
       // import creates: only attributes the result holds are listed.
       local.AttributesSet(302, {As<IAttribute>(Find(local, 202)).Get(), local.Attribute(212).Get()});
     },
     FALSE, S_OK,
     "packages: P1[LSU c101] P2[C c102]\n"
     "components: C101[f1001 a201] C102[f1002 a202]\n"
     "files: F1001[pkg1\\f.dat] F1002[pkg2\\f.dat]\n"
     "cids: D11[p1 s41 \\\\srv\\cid]\n"
     "schedules: S31[daily]\n"
     "sets: Q41[s31 j7,9]\n"
     "attributes: A201 A202\n"
     "attrsets: T301[a201] T302[a202]\n",
     false},

    // Equal rollout numbers: the parent's copy (it selects component 101,
    // the library's selects nothing), locked, no longer customised, with
    // the library's published and subscribed marks; 0x08 is not copied.
    {"EqualRolloutsTakeTheParentsCopyWithTheLibrarysMarks",
     [](IndexBuilder& local, IndexBuilder& parent) {
       Offered(parent, 1, P | S | C, 2);
       local.Package(1, S | P | F8, 2);
     },
     FALSE, S_OK,
     "packages: P1[LSP r2 c101]\n"
     "components: C101[r2 f1001 a201]\n"
     "files: F1001\n"
     "attributes: A201\n",
     false},

    {"NewerLocalCopyKeepsAllItsFlags",
     [](IndexBuilder& local, IndexBuilder& parent) {
       Offered(parent, 1, P | S, 1);
       Offered(local, 1, X | S | P, 3);
     },
     FALSE, S_OK,
     "packages: P1[XSP r3 c101]\n"
     "components: C101[r3 f1001 a201]\n"
     "files: F1001[pkg1\\f.dat]\n"
     "attributes: A201\n",
     false},

    {"NeitherSubscribedNorCustomisedLocalPackageIsDropped",
     [](IndexBuilder& local, IndexBuilder&) { Offered(local, 3, P | L); }, FALSE, S_OK, "", false},

    // Published but not subscribed by the parent: not taken; an extension
    // is taken although the parent does not publish it.
    {"ParentsUnsubscribedPackageStaysOutItsExtensionComesIn",
     [](IndexBuilder&, IndexBuilder& parent) {
       Offered(parent, 1, P);
       Offered(parent, 2, X);
     },
     FALSE, S_OK,
     "packages: P2[XLU c102]\n"
     "components: C102[f1002 a202]\n"
     "files: F1002\n"
     "attributes: A202\n",
     false},

    {"FlaggedPackagesOfEitherSideAreLeftOut",
     [](IndexBuilder& local, IndexBuilder& parent) {
       Offered(parent, 1, P | S)->SetFlag1(TRUE);
       Offered(local, 2, S)->SetFlag1(TRUE);
     },
     FALSE, S_OK, "", false},

    // The library re-bases package 3 on package 2 while the parent builds
    // it on package 1: the parent's package takes the library's base, and
    // the old base comes along with 0x08.
    {"KeepLocalBasesRebasesAndMarksTheOldBase",
     [](IndexBuilder& local, IndexBuilder& parent) { RebasedPair(local, parent); },
     TRUE, S_OK,
     "packages: P1[L8FU] P2[c102] P3[LS b2 c102,103]\n"
     "components: C102[f1002 a202] C103[f1003 a203]\n"
     "files: F1002[pkg2\\f.dat] F1003[pkg3\\f.dat]\n"
     "attributes: A201 A202 A203\n",
     true},

    // The same pair without keepLocalBases: the update of the library's
    // package list still links the library's base into the result's copy
    // (a link key below 255 keeps its role), but the parent is left alone,
    // so the library's base is not offered and the parent's old base is.
    {"WithoutKeepLocalBasesTheLibrarysBaseIsNotOffered",
     [](IndexBuilder& local, IndexBuilder& parent) { RebasedPair(local, parent); },
     FALSE, S_OK,
     "packages: P1[c101] P2[LSU c102] P3[LS b2 c102,103]\n"
     "components: C101[f1001 a201] C102[f1002 a202] C103[f1003 a203]\n"
     "files: F1001 F1002[pkg2\\f.dat] F1003[pkg3\\f.dat]\n"
     "attributes: A201 A202 A203\n",
     false},

    // A base that the library already holds complete is not replaced.
    {"KeepLocalBasesLeavesACompleteLocalCopyOfTheParentsBase",
     [](IndexBuilder& local, IndexBuilder& parent) {
       local.Package(1, F);
       RebasedPair(local, parent);
     },
     TRUE, S_OK,
     "packages: P1[c101] P2[LSU c102] P3[LS b2 c102,103]\n"
     "components: C101[f1001 a201] C102[f1002 a202] C103[f1003 a203]\n"
     "files: F1001 F1002[pkg2\\f.dat] F1003[pkg3\\f.dat]\n"
     "attributes: A201 A202 A203\n",
     false},

    // 1 is held but no longer published; 2 is offered as the base of the
    // published 3; the customised 4 stands on the unsupported 1, the
    // customised 5 on the supported 3.
    {"PackagesTheParentNoLongerOffersEndUnsupported",
     [](IndexBuilder& local, IndexBuilder& parent) {
       Offered(parent, 1, S);
       auto base = Offered(parent, 2, 0);
       IndexBuilder::Base(Offered(parent, 3, P | S).Get(), base.Get());
       auto held = Offered(local, 1, S);
       auto offered = Offered(local, 3, 0);
       IndexBuilder::Base(Offered(local, 4, C).Get(), held.Get());
       IndexBuilder::Base(Offered(local, 5, C).Get(), offered.Get());
     },
     FALSE, S_OK,
     "packages: P1[LSU c101] P2[c102] P3[L b2 c102,103] P4[CU b1 c101,104] P5[C b3 c102,103,105]\n"
     "components: C101[f1001 a201] C102[f1002 a202] C103[f1003 a203] C104[f1004 a204] C105[f1005 a205]\n"
     "files: F1001[pkg1\\f.dat] F1002 F1003[pkg3\\f.dat] F1004[pkg4\\f.dat] F1005[pkg5\\f.dat]\n"
     "attributes: A201 A202 A203 A204 A205\n",
     false},

    {"SubscribedPackageTheParentNoLongerHoldsStaysUnsupported",
     [](IndexBuilder& local, IndexBuilder&) { Offered(local, 1, S | P); }, FALSE, S_OK,
     "packages: P1[SPU c101]\n"
     "components: C101[f1001 a201]\n"
     "files: F1001[pkg1\\f.dat]\n"
     "attributes: A201\n",
     false},

    {"FlaggedDistributionIsLeftOut",
     [](IndexBuilder& local, IndexBuilder&) {
       auto package = Offered(local, 1, S);
       local.Cid(11, package.Get(), "cid11")->SetFlag1(TRUE);
       local.Cid(12, package.Get(), "cid12");
     },
     FALSE, S_OK,
     "packages: P1[SU c101]\n"
     "components: C101[f1001 a201]\n"
     "files: F1001[pkg1\\f.dat]\n"
     "cids: D12[p1 cid12]\n"
     "attributes: A201\n",
     false},

    {"DistributionWithoutPackageFailsTheMerge",
     [](IndexBuilder& local, IndexBuilder& parent) {
       Offered(parent, 1, P | S);
       local.Cid(11, nullptr, "cid11");
     },
     FALSE, HS_E_ABSENT, nullptr, false},

    // The library's location, in-library state and flags reach the parent's
    // copy of the file; a file only the library lists stays out; a file the
    // parent downloads in every pass comes in although nothing links it.
    {"LocalFileStateReachesTheResult",
     [](IndexBuilder& local, IndexBuilder& parent) {
       Offered(parent, 1, P | S, 0, kAutoDeploy);
       parent.File(nullptr, 1098, "extra.dat", kAutoDownload);
       parent.File(nullptr, 1097, "other.dat", kInLibrary);
       auto package = local.Package(1, S);
       auto attribute = local.Attribute(201);
       auto component = local.Component(101, {attribute.Get()});
       local.File(component.Get(), 1001, "lib\\f1.dat", kInLibrary | kFileFlag08);
       local.File(nullptr, 1099, "loose.dat", kInLibrary);
       IndexBuilder::Select(package.Get(), {attribute.Get()});
     },
     FALSE, S_OK,
     "packages: P1[LSF c101]\n"
     "components: C101[f1001 a201]\n"
     "files: F1001[in dp 8 lib\\f1.dat] F1098[dl]\n"
     "attributes: A201\n",
     false},

    // A package whose component expression was set twice, and one whose
    // expression names one attribute twice, select in the result what they
    // select in the parent.
    {"CopiedExpressionsSelectAsInTheParent",
     [](IndexBuilder&, IndexBuilder& parent) {
       auto a = parent.Attribute(201), b = parent.Attribute(202);
       parent.Component(101, {a.Get()});
       parent.Component(102, {b.Get()});
       parent.Component(103, {a.Get(), b.Get()});
       auto twice = parent.Package(1, P | S);
       IndexBuilder::Select(twice.Get(), {b.Get()});
       IndexBuilder::Select(twice.Get(), {a.Get()});
       auto repeated = parent.Package(2, P | S);
       IndexBuilder::SelectExpression(repeated.Get(), {LOGIC_HEADER, IdOf(b.Get()), IdOf(b.Get()), LOGIC_OR});
     },
     FALSE, S_OK,
     "packages: P1[LF c101,103] P2[LF c102,103]\n"
     "components: C101[a201] C102[a202] C103[a201,202]\n"
     "attributes: A201 A202\n",
     false},

    // Flagged schedules are not imported by themselves, but a set that
    // lists one brings it.
    {"SchedulesAndSetsComeWithTheirObjectsAndJobIds",
     [](IndexBuilder& local, IndexBuilder&) {
       auto daily = local.Schedule(31, "daily 02:00"), weekly = local.Schedule(32, "weekly");
       auto never = local.Schedule(33, "never");
       never->SetFlag1(TRUE);
       local.SchedulesSet(41, {daily.Get(), weekly.Get()}, {7, 9});
       local.SchedulesSet(42, {never.Get()}, {});
     },
     FALSE, S_OK,
     "schedules: S31[daily 02:00] S32[weekly]\n"
     "sets: Q41[s31,32 j7,9] Q42[s33]\n",
     false},

    {"BaseCycleInTheParentFails",
     [](IndexBuilder& local, IndexBuilder& parent) {
       auto first = Offered(parent, 1, P | S), second = Offered(parent, 2, 0);
       IndexBuilder::LinkBase(first.Get(), second.Get());
       IndexBuilder::LinkBase(second.Get(), first.Get());
       Offered(local, 1, S);
     },
     TRUE, E_UNEXPECTED, nullptr, false},

    // Neither side holds a cycle, but the newer copies of each side link
    // each other as base.
    {"BasesCrossingIntoACycleFail",
     [](IndexBuilder& local, IndexBuilder& parent) {
       auto parentBase = Offered(parent, 1, 0, 1);
       IndexBuilder::Base(Offered(parent, 2, P | S, 1).Get(), parentBase.Get());
       auto localBase = Offered(local, 2, 0, 0);
       IndexBuilder::Base(Offered(local, 1, S, 5).Get(), localBase.Get());
     },
     FALSE, E_UNEXPECTED, nullptr, false},
};

class MergeTable : public testing::TestWithParam<MergeCase> {};

TEST_P(MergeTable, ResultListsWhatTheMergeTakesAndLeavesTheLibraryAsItWas) {
  const MergeCase& row = GetParam();
  IndexBuilder local, parent;
  row.build(local, parent);
  const Bytes localBefore = StreamSave(local.Index()).bytes;
  const Bytes parentBefore = StreamSave(parent.Index()).bytes;

  const LONG objectsBefore = CObjectBase::ModuleObjectCount();
  ASSERT_GT(objectsBefore, 0);
  IMCIndex* const kUntouched = reinterpret_cast<IMCIndex*>(uintptr_t(0x1234));
  IMCIndex* result = kUntouched;
  ASSERT_EQ(local.Index()->Merge(parent.Index(), IID_IMCIndex, reinterpret_cast<void**>(&result), row.keepLocalBases),
            row.answer);
  auto kept = ComPtr<IMCIndex>::Adopt(result == kUntouched ? nullptr : result);
  if (SUCCEEDED(row.answer)) {
    ASSERT_TRUE(kept);
    EXPECT_EQ(IndexSummary::Of(kept.Get()), row.expected);
  } else {
    EXPECT_EQ(result, kUntouched);
  }
  kept.Reset();
  EXPECT_EQ(CObjectBase::ModuleObjectCount(), objectsBefore) << "objects of the merge outlive it";
  EXPECT_EQ(StreamSave(local.Index()).bytes, localBefore);
  EXPECT_EQ(StreamSave(parent.Index()).bytes != parentBefore, row.parentChanges);
}

INSTANTIATE_TEST_SUITE_P(Merge, MergeTable, testing::ValuesIn(kCases),
                         [](const testing::TestParamInfo<MergeCase>& info) { return std::string(info.param.name); });

// The re-based parent package: its base is the parent's copy of the
// library's base, its rollout number the library's.
TEST(Merge, RebasingChangesTheParentsPackage) {
  IndexBuilder local, parent;
  const Rebased parents = RebasedPair(local, parent, 4);
  auto localCopy = As<IPackage>(Find(local, 3));
  localCopy->SetRolloutNumber(6);
  ComPtr<IMCIndex> result;
  ASSERT_EQ(MergeIndexes(local.Index(), parent.Index(), IID_IMCIndex, result.PutVoid(), TRUE), S_OK);
  ComPtr<IPackage> base;
  ASSERT_EQ(parents.package->GetBasePackage(IID_IPackage, base.PutVoid()), S_OK);
  EXPECT_EQ(Identity(base.Get()), Identity(parents.libraryBase.Get()));
  DWORD rollout = 0;
  parents.package->GetRolloutNumber(&rollout);
  EXPECT_EQ(rollout, 6u);
}

// The package notifications the library has sent stay recorded when the
// parent's copy of the package is taken.
TEST(Merge, ThePackageKeepsTheNotificationsTheLibrarySent) {
  const struct {
    const char* what;
    DWORD library, parent, merged;
  } kCases[] = {
      {"library ahead", 5, 0, 5},
      {"parent ahead", 2, 7, 7},
      {"neither sent any", 0, 0, 0},
  };
  for (const auto& c : kCases) {
    IndexBuilder local, parent;
    As<IPackage2>(Offered(local, 1, S))->SetLastNotificationId(c.library);
    As<IPackage2>(Offered(parent, 1, P | S))->SetLastNotificationId(c.parent);
    ComPtr<IMCIndex> result;
    ASSERT_EQ(MergeIndexes(local.Index(), parent.Index(), IID_IMCIndex, result.PutVoid(), FALSE), S_OK) << c.what;
    ComPtr<IPackage2> merged;
    const GUID id = TestId(1);
    ASSERT_EQ(result->FindObject(&id, IID_IPackage2, merged.PutVoid()), S_OK) << c.what;
    DWORD number = 0;
    EXPECT_EQ(merged->GetLastNotificationId(&number), S_OK);
    EXPECT_EQ(number, c.merged) << c.what;
  }
}

TEST(Merge, TheResultIsANewIndexAskedForTheInterface) {
  IndexBuilder local, parent;
  Offered(parent, 1, P | S);
  ComPtr<IStreamable> result;
  ASSERT_EQ(MergeIndexes(local.Index(), parent.Index(), IID_IStreamable, result.PutVoid(), FALSE), S_OK);
  ComPtr<IMCIndex> index;
  ASSERT_EQ(result.As(&index), S_OK);
  EXPECT_NE(Identity(index.Get()), Identity(local.Index()));
  EXPECT_NE(Identity(index.Get()), Identity(parent.Index()));
  EXPECT_EQ(IndexSummary::Of(index.Get()), "packages: P1[L c101]\ncomponents: C101[f1001 a201]\n"
                                           "files: F1001\nattributes: A201\n");
}

TEST(Merge, RefusesMissingArgumentsAndAnOtherThatIsNoIndex) {
  IndexBuilder local;
  void* result = &local;
  auto notAnIndex = NewObject<IU32Array>(CLSID_CU32Array);
  EXPECT_EQ(MergeIndexes(local.Index(), nullptr, IID_IMCIndex, &result, FALSE), E_INVALIDARG);
  EXPECT_EQ(MergeIndexes(local.Index(), local.Index(), IID_IMCIndex, nullptr, FALSE), E_INVALIDARG);
  EXPECT_EQ(MergeIndexes(nullptr, local.Index(), IID_IMCIndex, &result, FALSE), E_INVALIDARG);
  EXPECT_EQ(MergeIndexes(local.Index(), notAnIndex.Get(), IID_IMCIndex, &result, FALSE), E_NOINTERFACE);
  EXPECT_EQ(MergeIndexes(local.Index(), local.Index(), IID_IU32Array, &result, FALSE), E_NOINTERFACE);
  EXPECT_EQ(result, &local);
}

// Calls visit for each object of one list of an index, in list order.
template <typename I, typename Visit>
void EachListed(IMCIndex* index, HRESULT (IMCIndex::*list)(REFIID, void**), Visit&& visit) {
  ComPtr<IIndexObjectEnum> items;
  ASSERT_EQ((index->*list)(IID_IIndexObjectEnum, items.PutVoid()), S_OK);
  items->Reset();
  for (;;) {
    ComPtr<I> item;
    if (items->NextAs(1, IidOf<I>(), item.PutVoid(), nullptr) != S_OK || !item) return;
    visit(item.Get());
  }
}

// The attribute sets of an index, each as its name, its type and its
// attributes (by number, 0 for one without an MCIDID), in list order.
std::vector<std::string> SetsOf(IMCIndex* index) {
  std::vector<std::string> sets;
  EachListed<IAttributesSet>(index, &IMCIndex::EnumAttributesSets, [&](IAttributesSet* set) {
    ComPtr<IUnknown> name;
    DWORD type = 0;
    set->GetName(IID_IUnknown, name.PutVoid());
    set->GetType(&type);
    std::string text = TextOf(name.Get()) + " " + std::to_string(type) + " [";
    ComPtr<IAttributeEnum> attributes;
    EXPECT_EQ(set->EnumAttributes(IID_IAttributeEnum, attributes.PutVoid()), S_OK);
    attributes->Reset();
    for (;;) {
      ComPtr<IAttribute> attribute;
      if (attributes->NextTyped(1, attribute.Put(), nullptr) != S_OK || !attribute) break;
      text += std::to_string(NumberOf(attribute.Get())) + " ";
    }
    sets.push_back(text + "]");
  });
  return sets;
}

// How many attributes without an MCIDID an index lists.
int UnnamedAttributes(IMCIndex* index) {
  int count = 0;
  EachListed<IAttribute>(index, &IMCIndex::EnumAttributes, [&](IAttribute* attribute) {
    if (NumberOf(attribute) == 0) ++count;
  });
  return count;
}

// An attribute set or attribute without an MCIDID can only be told from
// another by what it holds: the library's copy of one is the parent's when
// its name, type and attributes are the same, so five updates (each merge's
// result the next merge's library) leave the sets the parent has, once.
TEST(Merge, ASetWithoutAnMcididIsTakenOnceWhateverTheNumberOfMerges) {
  IndexBuilder parent;
  // The package's component holds both attributes, so the result holds
  // them and its sets list them.
  Offered(parent, 1, P | S);
  auto named = As<IAttribute>(Find(parent, 201));
  ComPtr<IAttribute> unnamed;
  ASSERT_EQ(parent.Index()->CreateAttribute(IID_IAttribute, unnamed.PutVoid()), S_OK);
  unnamed->SetName(LocationObject("Other").Get());
  ASSERT_EQ(As<IIndexComponent>(Find(parent, 101))->AddAttribute(unnamed.Get()), S_OK);
  ComPtr<IAttributesSet> platforms;
  ASSERT_EQ(parent.Index()->CreateAttributesSet(IID_IAttributesSet, platforms.PutVoid()), S_OK);
  platforms->SetName(LocationObject("Platforms").Get());
  platforms->SetType(1);
  ASSERT_EQ(platforms->AddAttribute(named.Get()), S_OK);
  ASSERT_EQ(platforms->AddAttribute(unnamed.Get()), S_OK);
  auto languages = parent.AttributesSet(300, {unnamed.Get()});  // a named set of the unnamed attribute
  languages->SetName(LocationObject("Languages").Get());
  const std::vector<std::string> expected = {"Platforms 1 [201 0 ]", "Languages 0 [0 ]"};
  ASSERT_EQ(SetsOf(parent.Index()), expected);

  // The library's own set without an MCIDID holds something else: it stays.
  IndexBuilder own;
  ComPtr<IAttributesSet> mine;
  ASSERT_EQ(own.Index()->CreateAttributesSet(IID_IAttributesSet, mine.PutVoid()), S_OK);
  mine->SetName(LocationObject("Platforms").Get());
  mine->SetType(2);
  ComPtr<IMCIndex> library(own.Index());
  for (int update = 1; update <= 5; ++update) {
    SCOPED_TRACE(update);
    ComPtr<IMCIndex> merged;
    ASSERT_EQ(library->Merge(parent.Index(), IID_IMCIndex, merged.PutVoid(), FALSE), S_OK);
    std::vector<std::string> sets = SetsOf(merged.Get());
    std::sort(sets.begin(), sets.end());
    EXPECT_EQ(sets, (std::vector<std::string>{"Languages 0 [0 ]", "Platforms 1 [201 0 ]", "Platforms 2 []"}));
    EXPECT_EQ(UnnamedAttributes(merged.Get()), 1);
    library = merged;
  }
}

// An index whose database could not be loaded has nothing to merge.
TEST(Merge, AnIndexWithoutDatabaseIsRefused) {
  IndexBuilder local, broken;
  EXPECT_NE(StreamLoad(broken.Index(), Bytes{0x01}), S_OK);
  void* result = nullptr;
  EXPECT_EQ(MergeIndexes(local.Index(), broken.Index(), IID_IMCIndex, &result, FALSE), HS_E_ABSENT);
  EXPECT_EQ(MergeIndexes(broken.Index(), local.Index(), IID_IMCIndex, &result, FALSE), HS_E_ABSENT);
  EXPECT_EQ(result, nullptr);
}

// 3 (published) stands on 2 (record flag 1), which stands on 1.
class OfferedChain : public testing::Test {
 protected:
  void SetUp() override {
    one = index.Package(1, 0);
    two = index.Package(2, 0);
    three = index.Package(3, P);
    IndexBuilder::Base(two.Get(), one.Get());
    IndexBuilder::Base(three.Get(), two.Get());
  }
  IndexBuilder index;
  ComPtr<IPackage> one, two, three;
};

TEST_F(OfferedChain, ABaseReachedThroughPublishedPackagesIsOffered) {
  EXPECT_EQ(IsOfferedByIndex(three.Get(), index.Index()), S_OK);
  EXPECT_EQ(IsOfferedByIndex(two.Get(), index.Index()), S_OK);
  EXPECT_EQ(IsOfferedByIndex(one.Get(), index.Index()), S_OK);
}

TEST_F(OfferedChain, RecordFlag1HidesThePackageAndWhatItStandsOn) {
  two->SetFlag1(TRUE);
  EXPECT_EQ(IsOfferedByIndex(three.Get(), index.Index()), S_OK);
  EXPECT_EQ(IsOfferedByIndex(two.Get(), index.Index()), S_FALSE);
  EXPECT_EQ(IsOfferedByIndex(one.Get(), index.Index()), S_FALSE);
}

TEST_F(OfferedChain, APackageOfAnotherIndexIsFoundByItsMCIDID) {
  IndexBuilder other;
  auto copy = other.Package(1, 0);
  auto stranger = other.Package(9, P);
  EXPECT_EQ(IsOfferedByIndex(copy.Get(), index.Index()), S_OK);
  EXPECT_EQ(IsOfferedByIndex(stranger.Get(), index.Index()), S_FALSE);
}

TEST_F(OfferedChain, ACycleAnswersUnexpected) {
  IndexBuilder::LinkBase(one.Get(), three.Get());
  EXPECT_EQ(IsOfferedByIndex(one.Get(), index.Index()), E_UNEXPECTED);
  EXPECT_EQ(HasOnlySupportedBases(three.Get()), E_UNEXPECTED);
}

TEST_F(OfferedChain, SupportedBasesLookAtTheWholeChainButNotThePackage) {
  EXPECT_EQ(HasOnlySupportedBases(three.Get()), S_OK);
  EXPECT_EQ(HasOnlySupportedBases(one.Get()), S_OK);  // no base
  three->SetUnsupported(1);
  EXPECT_EQ(HasOnlySupportedBases(three.Get()), S_OK);
  one->SetUnsupported(1);
  EXPECT_EQ(HasOnlySupportedBases(three.Get()), S_FALSE);
  EXPECT_EQ(HasOnlySupportedBases(two.Get()), S_FALSE);
  EXPECT_EQ(HasOnlySupportedBases(one.Get()), S_OK);
}

TEST(MergeWalks, AChainDeeperThanTheWalksMayIsRefused) {
  IndexBuilder index;
  std::vector<ComPtr<IPackage>> chain{index.Package(1, P)};
  for (DWORD n = 2; n <= DWORD(kMaxPackageWalkDepth) + 1; ++n) {
    chain.push_back(index.Package(n, 0));
    IndexBuilder::LinkBase(chain[n - 2].Get(), chain.back().Get());
  }
  EXPECT_EQ(HasOnlySupportedBases(chain[1].Get()), S_OK);  // 64 packages on the walk
  EXPECT_EQ(HasOnlySupportedBases(chain[0].Get()), E_UNEXPECTED);
  EXPECT_EQ(IsOfferedByIndex(chain.back().Get(), index.Index()), E_UNEXPECTED);
  IndexBuilder local;
  void* result = nullptr;
  EXPECT_EQ(MergeIndexes(local.Index(), index.Index(), IID_IMCIndex, &result, FALSE), E_UNEXPECTED);
}

TEST(MergeWalks, NullArgumentsAreRefused) {
  IndexBuilder index;
  auto package = index.Package(1, 0);
  EXPECT_EQ(IsOfferedByIndex(nullptr, index.Index()), E_INVALIDARG);
  EXPECT_EQ(IsOfferedByIndex(package.Get(), nullptr), E_INVALIDARG);
  EXPECT_EQ(HasOnlySupportedBases(nullptr), E_INVALIDARG);
}

}  // namespace
