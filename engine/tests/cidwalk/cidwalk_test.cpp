// The CID updates from the library: the skip rules, the outcome records,
// the force flag and the integrity level, over a recording deployment
// host; and once over real CID directories and the engine's host.
#include <filesystem>

#include "engine/progress/progress.h"
#include "engine/tests/cidwalk/cidwalktest.h"
#include "platform/testing/files.h"

namespace cidwalktest {
namespace {

class CidWalk : public CidWalkTest {
 protected:
  void SetUp() override {
    CidWalkTest::SetUp();
    OpenLibrary();
  }
  HostLog log_;
  TestServices services_{&log_};
};

TEST_F(CidWalk, ThreeCidsGiveOneUpToDateRecordThreeStepsAndNoChange) {
  auto locked = AddCid(Root() + "/one", true, true);
  auto manual = AddCid(Root() + "/two", false);
  auto current = AddCid(Root() + "/three", true);
  ASSERT_EQ(current->Deploy(0, sync_->LibraryFiles(), 0), S_OK);  // its package is deployed and unchanged
  log_ = HostLog{};
  ASSERT_FALSE(sync_->IsChanged());
  StartTaskProgress(nullptr);

  EXPECT_EQ(sync_->UpdateAllCIDs(), S_OK);
  EXPECT_EQ(Events(), std::vector<std::string>{"c0000d3a 00000001 4 " + Root() + "/three"});
  EXPECT_TRUE(log_.integrity.empty());
  EXPECT_FALSE(sync_->IsChanged());
  ComPtr<IRProgressEntry> snapshot;
  ASSERT_EQ(GetTaskProgress()->Snapshot(IID_IRProgressEntry, snapshot.PutVoid()), S_OK);
  DWORD position = 0, total = 0;
  snapshot->GetPosition(&position, 2);
  snapshot->GetTotal(&total, 2);
  EXPECT_EQ(position, 3u);
  EXPECT_EQ(total, 3u);
  EndTaskProgress();
}

TEST_F(CidWalk, AChangedPackageDeploysAndTheNextRunIsUpToDate) {
  AddCid(Root() + "/one", true, false, 1);
  EXPECT_EQ(sync_->UpdateAllCIDs(), S_OK);
  EXPECT_EQ(Events(), std::vector<std::string>{"c0000d3f 00000000 4 " + Root() + "/one"});
  EXPECT_EQ(log_.integrity, std::vector<WORD>{1});  // the CID's own mode
  EXPECT_EQ(log_.cidPaths, std::vector<std::string>{Root() + "/one"});
  EXPECT_TRUE(sync_->IsChanged());
  ClearRecords();
  EXPECT_EQ(sync_->UpdateAllCIDs(), S_OK);
  EXPECT_EQ(Events(), std::vector<std::string>{"c0000d3a 00000001 4 " + Root() + "/one"});
  EXPECT_EQ(log_.integrity.size(), 1u);
}

TEST_F(CidWalk, ForceRedeploysAnUnchangedPackage) {
  auto cid = AddCid(Root() + "/one", false);
  const GUID* id = nullptr;
  ASSERT_EQ(cid->GetMCIDID(&id), S_OK);
  EXPECT_EQ(sync_->UpdateCIDs(id, FALSE, 0), S_OK);
  EXPECT_EQ(sync_->UpdateCIDs(id, FALSE, 0), S_FALSE);
  EXPECT_EQ(sync_->UpdateCIDs(id, TRUE, 0), S_OK);
  EXPECT_EQ(Count(EV_CID_UPDATED), 2);
  EXPECT_EQ(Count(EV_CID_UP_TO_DATE), 1);
  EXPECT_EQ(log_.integrity.size(), 2u);
}

TEST_F(CidWalk, LevelThreeIsTheCidsOwnModeAndOthersPassAsTheyAre) {
  auto cid = AddCid(Root() + "/one", false, false, 2);
  const GUID* id = nullptr;
  ASSERT_EQ(cid->GetMCIDID(&id), S_OK);
  for (WORD level : {WORD(3), WORD(1), WORD(0), WORD(2)}) EXPECT_EQ(sync_->UpdateCIDs(id, TRUE, level), S_OK);
  EXPECT_EQ(log_.integrity, (std::vector<WORD>{2, 1, 0, 2}));
}

TEST_F(CidWalk, AnUnknownOrLockedCidMakesNoRecord) {
  const GUID unknown = MakeGuid("{0BADC1D0-0000-4000-8000-000000000000}");
  EXPECT_EQ(sync_->UpdateCIDs(&unknown, TRUE, 0), MakeHr(0x80040203u));
  auto locked = AddCid(Root() + "/one", true, true);
  const GUID* id = nullptr;
  ASSERT_EQ(locked->GetMCIDID(&id), S_OK);
  EXPECT_EQ(sync_->UpdateCIDs(id, TRUE, 0), S_FALSE);
  EXPECT_TRUE(Events().empty());
  EXPECT_TRUE(log_.integrity.empty());
}

TEST_F(CidWalk, AnIncompletePackageIsReportedAndNotConnectedTo) {
  // Everything a connection needs is there.
  Share("SRV", "cids");
  Account("SRV", "VESK", "deployer", {}, "right");
  StoreKeyMaterial("material");
  StoreAccount("12", u"VESK\\deployer", u"right", "material");
  SetDefaultAccount(12);
  auto cid = AddCid("\\\\SRV\\cids\\one", true);
  Package()->SetComplete(0);

  EXPECT_EQ(sync_->UpdateAllCIDs(), S_OK);
  EXPECT_EQ(Events(), std::vector<std::string>{"80000d27 00000000 2 \\\\SRV\\cids\\one"});
  ClearRecords();
  const GUID* id = nullptr;
  ASSERT_EQ(cid->GetMCIDID(&id), S_OK);
  EXPECT_EQ(sync_->UpdateCIDs(id, TRUE, 0), S_FALSE);
  EXPECT_EQ(Events(), std::vector<std::string>{"80000d27 00000001 2 \\\\SRV\\cids\\one"});
  EXPECT_TRUE(Calls().empty());
  EXPECT_TRUE(log_.integrity.empty());

  // Complete again: the same CID is connected around its update.
  Package()->SetComplete(1);
  EXPECT_EQ(sync_->UpdateCIDs(id, TRUE, 0), S_OK);
  EXPECT_EQ(Calls(), (std::vector<std::string>{"WNetAddConnection2A \\\\SRV\\cids VESK\\deployer 0",
                                               "WNetCancelConnection2A \\\\SRV\\cids  0"}));
}

TEST_F(CidWalk, AFailingDeployIsReportedAndTheWalkGoesOn) {
  AddCid(Root() + "/one", true);
  AddCid(Root() + "/two", true);
  log_.results = {E_FAIL, S_OK};
  EXPECT_EQ(sync_->UpdateAllCIDs(), S_OK);
  EXPECT_EQ(Events(), (std::vector<std::string>{"40000d26 80004005 1 " + Root() + "/one",
                                                "c0000d3f 00000000 4 " + Root() + "/two"}));
  auto third = AddCid(Root() + "/three", false);
  const GUID* id = nullptr;
  ASSERT_EQ(third->GetMCIDID(&id), S_OK);
  log_.results = {E_ACCESSDENIED};
  EXPECT_EQ(sync_->UpdateCIDs(id, FALSE, 0), E_ACCESSDENIED);
}

TEST_F(CidWalk, ALibraryWithoutCidsAnswersSoAndRecordsNothing) {
  StartTaskProgress(nullptr);
  GetTaskProgress()->SetPosition(5, 2);
  EXPECT_EQ(sync_->UpdateAllCIDs(), SYNC_S_NO_CIDS);
  EXPECT_TRUE(Events().empty());
  ComPtr<IRProgressEntry> snapshot;
  ASSERT_EQ(GetTaskProgress()->Snapshot(IID_IRProgressEntry, snapshot.PutVoid()), S_OK);
  DWORD position = 0;
  snapshot->GetPosition(&position, 2);
  EXPECT_EQ(position, 5u);  // untouched
  EndTaskProgress();
}

// Two real CID directories and the old-interface test library as the
// package's deployment library, deployed by the engine's host.
class CidWalkDirectories : public CidWalkTest {};

TEST_F(CidWalkDirectories, DeployAllFillsOnlyTheAutomaticCid) {
  const std::string library = testsupport::ReadWholeFile(std::string(DEPLOYLIB_DIR) + "/deploylib_old.so");
  ASSERT_FALSE(library.empty());
  LibraryPlan plan;
  plan.files = {{"/pkg/a.dat", "alpha"}, {"/pkg/vdeploy.dll", library}};
  plan.pdl =
      "f = new File().SetMCIDID({C0000001-0000-4000-8000-000000000001})\n"
      "    .SetName(\"a.dat\").SetLocation(\"/pkg/a.dat\").SetSize(5).SetChecksum(CreateGUIDFromFile(\"@LIB@/pkg/a.dat\"));\n"
      "d = new File().SetMCIDID({C0000002-0000-4000-8000-000000000002})\n"
      "    .SetLocation(\"/pkg/vdeploy.dll\").SetSize(" +
      std::to_string(library.size()) +
      ").SetChecksum(CreateGUIDFromFile(\"@LIB@/pkg/vdeploy.dll\"));\n"
      "c = new Component().SetMCIDID({D0000001-0000-4000-8000-000000000001})\n"
      "    .SetRelativePath(\"/pkg/\").AddFile(f);\n"
      "p = new Package().SetMCIDID({E0000003-0000-4000-8000-000000000003}).SetName(\"Package\")\n"
      "    .SetDeployDLL(d).SetComponentExpr(true);\n";
  OpenLibrary(&plan);
  const std::string automatic = Root() + "/cids/auto";
  const std::string manual = Root() + "/cids/manual";
  std::filesystem::create_directories(automatic);
  std::filesystem::create_directories(manual);
  AddCid(automatic, true, false, 1);
  AddCid(manual, false, false, 1);
  TestServices services(nullptr);
  EXPECT_EQ(sync_->UpdateAllCIDs(), S_OK);
  EXPECT_EQ(Count(EV_CID_UPDATED), 1) << ::testing::PrintToString(Events());
  EXPECT_FALSE(std::filesystem::is_empty(automatic));
  EXPECT_TRUE(std::filesystem::is_empty(manual));
}

}  // namespace
}  // namespace cidwalktest
