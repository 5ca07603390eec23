// The library's share connection of a reporting operation lasts until its
// final report has gone, as the network layer's call record shows.
#include <string>
#include <vector>

#include "engine/sync/syncmciddb.h"
#include "engine/tasks/lumettasks.h"
#include "engine/tests/cidwalk/cidwalktest.h"

namespace cidwalktest {
namespace {

// What the network layer had recorded when the report was handed over.
std::vector<std::string> g_callsAtReport;

// Stands in for the reporter and copies the call names at the moment of the report. A copy is
// needed because the records go on growing, and the disconnect that follows must not show up in
// it.
HRESULT RecordCalls(CErrorStack*, const MessageModuleLocator*, const char*, WORD) {
  g_callsAtReport.clear();
  for (const WNetCallRecord& r : WNetCallRecords()) g_callsAtReport.push_back(r.call);
  return S_OK;
}

// A synchronisation object whose every step succeeds.
class CQuietSync final : public ISyncMCIDDB2, public CObjectBase {
 public:
  OBJECT_BASE_UNKNOWN
  void* FindInterface(REFIID riid) override { return FindInterfaceOf<ISyncMCIDDB2, ISyncMCIDDB>(this, riid); }
  // The methods do nothing and ignore their arguments, so no network call in the records can come
  // from this object; what is recorded comes from the task around it.
  HRESULT Open(IUnknown*, IUnknown*, IUnknown*, BOOL) override { return S_OK; }
  HRESULT Reload() override { return S_OK; }
  HRESULT Commit() override { return S_OK; }
  HRESULT Rollback() override { return S_OK; }
  HRESULT UpdateFromParent(BOOL, DWORD) override { return S_OK; }
  HRESULT CheckLibraryFiles(WORD) override { return S_OK; }
  HRESULT DownloadPackages(WORD) override { return S_OK; }
  HRESULT DownloadPackage(const GUID*) override { return S_OK; }
  HRESULT UpdateAllCIDs() override { return S_OK; }
  HRESULT UpdateCIDs(const GUID*, BOOL, WORD) override { return S_OK; }
  HRESULT Reserved() override { return E_NOTIMPL; }
  HRESULT ImportPDL(IUnknown*) override { return S_OK; }
  HRESULT SetLastUpdateStatus(IUnknown*, HRESULT) override { return S_OK; }
  HRESULT SendNotifications() override { return S_OK; }
  HRESULT ConnectCID(IDistribution*) override { return S_OK; }
  HRESULT DisconnectCID() override { return S_OK; }
};

// The new object starts with one reference, which Release gives back. After a successful query the
// caller's reference keeps the object alive; after a failed one Release destroys it.
HRESULT CreateQuietSync(REFIID riid, void** out) {
  auto* sync = new CQuietSync;
  const HRESULT hr = sync->QueryInterface(riid, out);
  sync->Release();
  return hr;
}

class EngineTaskShare : public CidWalkTest {
 protected:
  void SetUp() override {
    CidWalkTest::SetUp();
    Share("srv", "VeltraVesk");
    Account("srv", "VESK", "librarian", {}, "pw-lib");
    ASSERT_EQ(enginetest::StoreKeyMaterial("material"), S_OK);
    HKEY key = nullptr;
    const std::string path = std::string(kLibrariesKeyPath) + "\\srv\\VeltraVesk";
    // The link between library and account: the number 3 under the library's registry key names
    // the account stored as "3" below, whose user and password match those of the share's server.
    const DWORD number = 3;
    ASSERT_EQ(RegCreateKeyExA(HKEY_LOCAL_MACHINE, path.c_str(), 0, nullptr, 0, KEY_ALL_ACCESS, nullptr, &key,
                              nullptr),
              ERROR_SUCCESS);
    ASSERT_EQ(RegSetValueExA(key, "Key", 0, REG_DWORD, reinterpret_cast<const BYTE*>(&number), 4), ERROR_SUCCESS);
    RegCloseKey(key);
    StoreAccount("3", u"VESK\\librarian", u"pw-lib", "material");
    CLumetTasks::SetSyncCreatorForTesting(&CreateQuietSync);
    CLumetTasks::SetReporterForTesting(&RecordCalls);
    // Comes last, so that nothing done during the set-up counts as a call of the test.
    WNetClearCallRecords();
  }
  void TearDown() override {
    // Both hooks are static and would outlast this fixture, so they are taken out again before the
    // base class cleans up.
    CLumetTasks::SetSyncCreatorForTesting(nullptr);
    CLumetTasks::SetReporterForTesting(nullptr);
    CidWalkTest::TearDown();
  }
  static std::vector<std::string> CallNames() {
    std::vector<std::string> names;
    for (const WNetCallRecord& r : WNetCallRecords()) names.push_back(r.call);
    return names;
  }
};

TEST_F(EngineTaskShare, ConnectionLivesUntilTheReportHasGone) {
  const std::vector<std::string> connected = {"WNetAddConnection2A"};
  // The lists are compared whole, so a second connection or an early disconnect fails the test as
  // well as a missing one.
  const std::vector<std::string> ended = {"WNetAddConnection2A", "WNetCancelConnection2A"};
  auto tasks = ComPtr<CLumetTasks>::Adopt(new CLumetTasks);
  auto library = StringObject("\\\\srv\\VeltraVesk");
  for (int operation = 0; operation < 3; ++operation) {
    WNetClearCallRecords();
    // Without this, an operation that sends no report would pass on the list left by the one
    // before it; now the list stays empty and the comparison fails.
    g_callsAtReport.clear();
    const GUID cid = MakeGuid("{A0000001-0000-4000-8000-000000000001}");
    HRESULT hr = E_FAIL;
    if (operation == 0) hr = tasks->UpdateTask(nullptr, library.Get(), nullptr, 0, 3, nullptr);
    if (operation == 1) hr = tasks->UpdateDeploy(nullptr, library.Get(), nullptr);
    if (operation == 2) hr = tasks->UpdateDeployOne(nullptr, library.Get(), &cid, FALSE, 3, nullptr);
    EXPECT_EQ(hr, S_OK);
    // At the report only the connect has happened; once the operation has returned, the disconnect
    // has followed it.
    EXPECT_EQ(g_callsAtReport, connected) << "operation " << operation;
    EXPECT_EQ(CallNames(), ended) << "operation " << operation;
  }
}

}  // namespace
}  // namespace cidwalktest
