// The questions about a package of the index: the attribute names of the
// package headings, its base chain's root, and whether the library uses it.
#include <gtest/gtest.h>

#include "engine/report/packageusage.h"
#include "index/tests/indexbuilder.h"

namespace {

constexpr BYTE kExtension = 0x01, kSubscribed = 0x04, kCustomised = 0x10, kPublished = 0x40, kUnsupported = 0x80;

// What else the index holds beside the package under test.
enum class Around {
  kNothing,
  kUnlockedCid,         // a CID with record flag 1 clear deploys it
  kLockedCid,           // only a CID with record flag 1 set does
  kCustomisedOnIt,      // a customised package has it as base
  kCustomisedExtension, // the same package, but an extension
  kLockedCustomised,    // the same package, with record flag 1 set
  kUnsupportedBase,     // its own base package is unsupported
};

struct UsageRow {
  const char* name;
  BYTE flags;
  Around around;
  bool used;
  bool usedButUnsupported;
  bool usedButNotSubscribed;
};

class PackageUsageTable : public ::testing::TestWithParam<UsageRow> {};

TEST_P(PackageUsageTable, GivesTheThreeAnswers) {
  const UsageRow& row = GetParam();
  IndexBuilder index;
  auto package = index.Package(1, row.flags);
  switch (row.around) {
    case Around::kNothing: break;
    case Around::kUnlockedCid: index.Cid(10, package.Get(), "\\\\srv\\cid"); break;
    case Around::kLockedCid: ASSERT_EQ(index.Cid(10, package.Get(), "\\\\srv\\cid")->SetFlag1(TRUE), S_OK); break;
    case Around::kCustomisedOnIt:
    case Around::kCustomisedExtension:
    case Around::kLockedCustomised: {
      const BYTE flags = kCustomised | (row.around == Around::kCustomisedExtension ? kExtension : 0);
      auto customised = index.Package(2, flags);
      IndexBuilder::Base(customised.Get(), package.Get());
      if (row.around == Around::kLockedCustomised) {
        ASSERT_EQ(customised->SetFlag1(TRUE), S_OK);
      }
      break;
    }
    case Around::kUnsupportedBase: {
      auto base = index.Package(3, kUnsupported);
      IndexBuilder::Base(package.Get(), base.Get());
      break;
    }
  }
  EXPECT_EQ(IsPackageUsed(index.Index(), package.Get()) != FALSE, row.used);
  EXPECT_EQ(IsUsedButUnsupported(index.Index(), package.Get()) != FALSE, row.usedButUnsupported);
  EXPECT_EQ(IsUsedButNotSubscribed(index.Index(), package.Get()) != FALSE, row.usedButNotSubscribed);
  // Without an index every answer is no.
  EXPECT_FALSE(IsPackageUsed(nullptr, package.Get()));
  EXPECT_FALSE(IsUsedButUnsupported(nullptr, package.Get()));
  EXPECT_FALSE(IsUsedButNotSubscribed(nullptr, package.Get()));
}

INSTANTIATE_TEST_SUITE_P(
    Shapes, PackageUsageTable,
    ::testing::Values(UsageRow{"Unused", 0, Around::kNothing, false, false, false},
                      UsageRow{"InAnUnlockedCid", 0, Around::kUnlockedCid, true, false, true},
                      UsageRow{"OnlyInLockedCids", 0, Around::kLockedCid, false, false, false},
                      UsageRow{"BaseOfACustomisedPackage", 0, Around::kCustomisedOnIt, true, false, false},
                      UsageRow{"BaseOfACustomisedExtension", 0, Around::kCustomisedExtension, false, false, false},
                      UsageRow{"BaseOfALockedCustomised", 0, Around::kLockedCustomised, false, false, false},
                      UsageRow{"Published", kPublished, Around::kNothing, true, false, true},
                      UsageRow{"UnsupportedUnused", kUnsupported, Around::kNothing, false, false, false},
                      UsageRow{"UnsupportedInACid", kUnsupported, Around::kUnlockedCid, true, true, false},
                      UsageRow{"PublishedOnAnUnsupportedBase", kPublished, Around::kUnsupportedBase, true, false,
                               false},
                      UsageRow{"SubscribedInACid", kSubscribed, Around::kUnlockedCid, true, false, false},
                      UsageRow{"SubscribedAndPublished", kSubscribed | kPublished, Around::kNothing, true, false,
                               false}),
    [](const ::testing::TestParamInfo<UsageRow>& info) { return std::string(info.param.name); });

class PackageUsage : public ::testing::Test {
 protected:
  ComPtr<IAttribute> Named(DWORD n, const char* name) {
    auto attribute = index_.Attribute(n);
    EXPECT_EQ(attribute->SetName(TextObject(name).Get()), S_OK);
    return attribute;
  }
  // The attributes set of the package headings with these attributes.
  void HeadingSet(std::initializer_list<IAttribute*> attributes) {
    ComPtr<IAttributesSet> set;
    ASSERT_EQ(index_.Index()->CreateAttributesSet(IID_IAttributesSet, set.PutVoid()), S_OK);
    ASSERT_EQ(set->SetMCIDID(&kPackageHeadingAttributesSet), S_OK);
    for (IAttribute* attribute : attributes) ASSERT_EQ(set->AddAttribute(attribute), S_OK);
  }
  IndexBuilder index_;
};

TEST_F(PackageUsage, ListsTheHeadingAttributesInEnumeratorOrder) {
  auto a = Named(1, "A"), b = Named(2, "B"), c = Named(3, "C"), other = Named(4, "Other");
  HeadingSet({a.Get(), b.Get(), c.Get()});
  auto package = index_.Package(10, 0);
  for (IAttribute* attribute : {a.Get(), other.Get(), b.Get(), c.Get()})
    ASSERT_EQ(package->AddAttribute(attribute), S_OK);
  std::string text = "x: ";
  EXPECT_EQ(ListPackageAttributes(index_.Index(), package.Get(), &text), S_OK);
  EXPECT_EQ(text, "x: A, B, C");

  ComPtr<IAttributesSet> set;
  ASSERT_EQ(index_.Index()->FindObject(&kPackageHeadingAttributesSet, IID_IAttributesSet, set.PutVoid()), S_OK);
  ComPtr<IIndexObjectEnum> attributes;
  ASSERT_EQ(package->EnumAttributesInSet(set.Get(), IID_IIndexObjectEnum, attributes.PutVoid()), S_OK);
  std::string joined;
  ULONG count = 99;
  EXPECT_EQ(JoinObjectNames(attributes.Get(), &joined, &count), S_OK);
  EXPECT_EQ(joined, "A, B, C");
  EXPECT_EQ(count, 3u);
}

TEST_F(PackageUsage, APackageWithoutHeadingAttributesLeavesTheTextAlone) {
  auto a = Named(1, "A");
  HeadingSet({a.Get()});
  auto package = index_.Package(10, 0);
  std::string text = "unchanged";
  EXPECT_EQ(ListPackageAttributes(index_.Index(), package.Get(), &text), S_FALSE);
  EXPECT_EQ(text, "unchanged");
}

TEST_F(PackageUsage, AnIndexWithoutTheSetGivesTheFailureOfTheLookUp) {
  auto package = index_.Package(10, 0);
  std::string text;
  EXPECT_EQ(ListPackageAttributes(index_.Index(), package.Get(), &text), HS_E_ABSENT);
  EXPECT_EQ(text, "");
}

TEST_F(PackageUsage, TheRootOfAThreeDeepChainIsTheLast) {
  auto first = index_.Package(1, 0), second = index_.Package(2, 0), third = index_.Package(3, 0);
  IndexBuilder::Base(first.Get(), second.Get());
  IndexBuilder::Base(second.Get(), third.Get());
  ComPtr<IPackage> root;
  ASSERT_EQ(GetRootBasePackage(first.Get(), root.Put()), S_OK);
  EXPECT_EQ(root.Get(), third.Get());
  ASSERT_EQ(GetRootBasePackage(third.Get(), root.Put()), S_OK);
  EXPECT_EQ(root.Get(), third.Get());
  EXPECT_EQ(GetRootBasePackage(nullptr, root.Put()), E_UNEXPECTED);
}

TEST_F(PackageUsage, ABaseCycleEndsTheWalkAtOnce) {
  // A -> B -> A, as a damaged file may hold it; B is unsupported, so a
  // root taken anywhere on the cycle would be unsupported.
  auto a = index_.Package(1, kPublished), b = index_.Package(2, kUnsupported);
  IndexBuilder::LinkBase(a.Get(), b.Get());
  IndexBuilder::LinkBase(b.Get(), a.Get());
  ComPtr<IPackage> root;
  EXPECT_EQ(GetRootBasePackage(a.Get(), root.Put()), E_UNEXPECTED);
  EXPECT_FALSE(root);
  // A root that cannot be had counts as supported.
  EXPECT_TRUE(IsUsedButNotSubscribed(index_.Index(), a.Get()));
}

TEST_F(PackageUsage, AChainDeeperThanThePackageWalksHasNoRoot) {
  std::vector<ComPtr<IPackage>> chain;
  for (DWORD n = 1; n <= DWORD(kMaxPackageWalkDepth) + 1; ++n) chain.push_back(index_.Package(n, 0));
  for (size_t i = 0; i + 1 < chain.size(); ++i) IndexBuilder::LinkBase(chain[i].Get(), chain[i + 1].Get());
  ComPtr<IPackage> root;
  EXPECT_EQ(GetRootBasePackage(chain[0].Get(), root.Put()), E_UNEXPECTED);
  EXPECT_EQ(GetRootBasePackage(chain[1].Get(), root.Put()), S_OK);
  EXPECT_EQ(root.Get(), chain.back().Get());
}

}  // namespace
