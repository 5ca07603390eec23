// A deploy task on a real library whose walk over its CIDs fails part-way:
// what the CIDs before the failure were given stays with the library.
#include <string>
#include <vector>

#include "engine/cid/cidwalk.h"
#include "engine/sync/syncmciddb.h"
#include "engine/tasks/lumettasks.h"
#include "engine/tasks/taskframe.h"
#include "engine/tests/cidwalk/cidwalktest.h"

namespace cidwalktest {
namespace {

std::vector<ErrorRecord> g_reported;

HRESULT KeepReport(CErrorStack* stack, const MessageModuleLocator*, const char*, WORD) {
  for (ULONG i = 0; i < stack->GetCount(); ++i) g_reported.push_back(stack->GetAt(i));
  return S_OK;
}

class DeployTask : public CidWalkTest {
 protected:
  void SetUp() override {
    CidWalkTest::SetUp();
    g_reported.clear();
    CLumetTasks::SetReporterForTesting(&KeepReport);
  }
  void TearDown() override {
    CLumetTasks::SetReporterForTesting(nullptr);
    CidWalkTest::TearDown();
  }
  static int Reported(DWORD event) {
    int n = 0;
    for (const ErrorRecord& r : g_reported) n += r.messageId == event ? 1 : 0;
    return n;
  }
  // Whether the CID of that identifier holds the digest of its package,
  // as the library on disk has it.
  bool CidIsCurrent(const GUID& id) {
    auto sync = ComPtr<CSyncMCIDDB>::Adopt(new CSyncMCIDDB);
    EXPECT_EQ(sync->Open(nullptr, StringObject(lib_).Get(), nullptr, FALSE), S_OK);
    ComPtr<IDistribution> cid;
    EXPECT_EQ(sync->LibraryIndex()->FindObject(&id, IID_IDistribution, cid.PutVoid()), S_OK);
    return cid && cid->IsPackageCurrent() == S_OK;
  }
};

// Two automatic CIDs, then a member of the CID list that no record holds:
// the walk deploys both and fails at the third. The task reports the
// failure and leaves the two CIDs' records to the synchronisation object's
// release, which keeps them; the next run finds both up to date.
TEST_F(DeployTask, AWalkThatFailsPartWayKeepsTheCidsItDeployed) {
  OpenLibrary();
  GUID ids[2];
  for (int i = 0; i < 2; ++i) {
    auto cid = AddCid(Root() + "/cid" + std::to_string(i), true);
    const GUID* id = nullptr;
    ASSERT_EQ(cid->GetMCIDID(&id), S_OK);
    ids[i] = *id;
  }
  ComPtr<IHSDataBase> database;
  ComPtr<IHSDataBaseRecord> list;
  ASSERT_EQ(Index()->QueryDatabase(IID_IHSDataBase, database.PutVoid()), S_OK);
  ASSERT_EQ(database->GetObjectByMCIDID(&MCIDX_DISTRIBUTIONS, IID_IHSDataBaseRecord, list.PutVoid()), S_OK);
  DWORD key = 0;
  ASSERT_EQ(list->SetLink(&key, 0xFFF00000u, 0), S_OK);
  sync_->SetChanged();
  ASSERT_EQ(sync_->Commit(), S_OK);
  sync_.Reset();

  HostLog log;
  TestServices services(&log);
  auto tasks = ComPtr<CLumetTasks>::Adopt(new CLumetTasks);
  ASSERT_EQ(tasks->UpdateDeploy(nullptr, StringObject(lib_).Get(), nullptr), S_OK);
  EXPECT_EQ(log.integrity.size(), 2u);
  EXPECT_EQ(Reported(EV_CID_UPDATED), 2);
  EXPECT_EQ(Reported(EV_CIDS_NOT_UPDATED), 1);
  EXPECT_EQ(Reported(EV_LIBRARY_ROLLED_BACK), 0);
  ASSERT_FALSE(g_reported.empty());
  EXPECT_EQ(g_reported.back().messageId, EV_DEPLOY_FAILED);
  EXPECT_EQ(g_reported.back().hr, HS_E_ABSENT);
  EXPECT_TRUE(CidIsCurrent(ids[0]));
  EXPECT_TRUE(CidIsCurrent(ids[1]));

  // Nothing is deployed again.
  g_reported.clear();
  ASSERT_EQ(tasks->UpdateDeploy(nullptr, StringObject(lib_).Get(), nullptr), S_OK);
  EXPECT_EQ(log.integrity.size(), 2u);
  EXPECT_EQ(Reported(EV_CID_UP_TO_DATE), 2);
  EXPECT_EQ(Reported(EV_CID_UPDATED), 0);
}

}  // namespace
}  // namespace cidwalktest
