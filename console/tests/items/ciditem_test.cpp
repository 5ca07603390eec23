// The CID item: its location, its deleted mark, the package's default
// path and its description.
#include <gtest/gtest.h>

#include <cstring>

#include "console/tests/items/itemsindex.h"

namespace {

TEST(CidItem, SetLocationInOtherCaseLeavesTheRecord) {
  ItemsIndex fixture;
  const BYTE digest[16] = {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 16};
  ASSERT_EQ(fixture.cid1->SetChecksum1(digest), S_OK);
  auto item = fixture.Item(fixture.cid1.Get());

  EXPECT_EQ(item->SetLocation("\\\\SRV\\cids\\ONE"), S_OK);
  const BYTE* kept = nullptr;
  ASSERT_EQ(fixture.cid1->GetChecksum1(&kept), S_OK);
  EXPECT_EQ(std::memcmp(kept, digest, 16), 0);
  std::string location;
  ASSERT_EQ(item->GetLocation(&location), S_OK);
  EXPECT_EQ(location, "\\\\srv\\Cids\\One");

  // Another location is set, and the record forgets the deployed digest.
  EXPECT_EQ(item->SetLocation("\\\\srv\\Cids\\Three"), S_OK);
  ASSERT_EQ(item->GetLocation(&location), S_OK);
  EXPECT_EQ(location, "\\\\srv\\Cids\\Three");
  EXPECT_EQ(fixture.cid1->GetChecksum1(&kept), S_FALSE);
}

TEST(CidItem, SetLocationOnACidWhoseLocationCannotBeReadSetsIt) {
  ItemsIndex fixture;
  auto cid = fixture.Cid(fixture.p.Get(), nullptr);
  auto item = fixture.Item(cid.Get());
  std::string location = "before";
  EXPECT_EQ(item->GetLocation(&location), kAbsent);
  EXPECT_EQ(location, "before");
  EXPECT_EQ(item->SetLocation("\\\\srv\\Cids\\New"), S_OK);
  ASSERT_EQ(item->GetLocation(&location), S_OK);
  EXPECT_EQ(location, "\\\\srv\\Cids\\New");
}

TEST(CidItem, ACopyReadsTheDeletedMarkTheRecordHoldsThen) {
  ItemsIndex fixture;
  auto first = fixture.Item(fixture.cid1.Get());
  auto second = fixture.Item(fixture.cid1.Get());
  ASSERT_EQ(second->Lock(), S_OK);
  EXPECT_EQ(second->IsLocked(), 1);
  EXPECT_EQ(first->IsLocked(), 0);  // its own mark, from before
  CCidItem copy(*first);
  EXPECT_EQ(copy.IsLocked(), 1);
  ASSERT_EQ(copy.Unlock(), S_OK);
  EXPECT_EQ(copy.IsLocked(), 0);
  EXPECT_EQ(fixture.cid1->TestFlag1(), S_FALSE);
}

TEST(CidItem, PackageDefaultPathFallsBackToTheBasePackage) {
  ItemsIndex fixture;
  std::string path;
  EXPECT_EQ(fixture.Item(fixture.cid2.Get())->GetPackageDefCidPath(&path), S_OK);  // C2 has none of its own
  EXPECT_EQ(path, "\\Vesk");
  // A CID without a package: no path, the text as it was.
  ComPtr<IDistribution> cid;
  ASSERT_EQ(fixture.index->CreateDistribution(IID_IDistribution, cid.PutVoid()), S_OK);
  path = "before";
  EXPECT_TRUE(FAILED(fixture.Item(cid.Get())->GetPackageDefCidPath(&path)));
  EXPECT_EQ(path, "before");
  EXPECT_EQ(fixture.Item(cid.Get())->GetPackage(), nullptr);
}

TEST(CidItem, DescriptionIsEmptyAfterAFailure) {
  ItemsIndex fixture;
  auto item = fixture.Item(fixture.cid1.Get());
  std::string description = "before";
  EXPECT_EQ(item->GetDescription(&description), kAbsent);
  EXPECT_EQ(description, "");
}

// A departure: a description is read as any string object, not only as a
// translatable one, so that what the item writes (string data) reads back.
TEST(CidItem, DescriptionReadsBackWhatTheItemWrote_Departure) {
  ItemsIndex fixture;
  auto item = fixture.Item(fixture.cid1.Get());
  ASSERT_EQ(item->SetDescription("Servers of the second floor"), S_OK);
  std::string description;
  EXPECT_EQ(item->GetDescription(&description), S_OK);
  EXPECT_EQ(description, "Servers of the second floor");
  ASSERT_EQ(fixture.cid1->SetDescription(TextObject("From the parent").Get()), S_OK);
  EXPECT_EQ(item->GetDescription(&description), S_OK);
  EXPECT_EQ(description, "From the parent");
}

}  // namespace
