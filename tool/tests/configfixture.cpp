/*
 * Builds a small package library for the tests and runs the configuration tool over it. SetUp
 * prepares the root, computer name, share and classes; BuildBareLibrary makes the packages from a
 * script, and BuildFixture adds parents, CIDs and schedules before it stores passwords, accounts
 * and alert switches outside the database. Database edits go through OpenForChanges and Save,
 * while Loaded, Exported and Imported drive the tool's own object. The tool's messages gather in
 * printed_, which keeps growing until a test clears it.
 */
#include "tool/tests/configfixture.h"

#include <filesystem>

#include "alerts/senders.h"
#include "engine/logon/credentials.h"
#include "engine/parent/siteparams.h"
#include "engine/testsupport/libraryfixture.h"
#include "index/indexenums.h"
#include "mobrey/schedules.h"
#include "mobrey/types.h"
#include "platform/registry/registry.h"
#include "platform/win32/paths.h"
#include "storage/com/classreg.h"
#include "storage/nodes/nodehelpers.h"
#include "storage/strings/stringholders.h"

namespace configtest {

namespace {

constexpr char kMaterial[] = "tool test material";

// A name is assigned before a later line uses it. The package ids repeat kScanner to kLight of the
// header and must stay equal to them, since tests look packages up by those constants. Attribute
// order shows in the exported version: v45 then build gives "4.5, build 7".
const char kPdl[] =
    "v45 = new Attribute().SetMCIDID({B1000001-0000-4000-8000-000000000001}).SetName(\"4.5\");\n"
    "build = new Attribute().SetMCIDID({B1000001-0000-4000-8000-000000000002}).SetName(\"build 7\");\n"
    "headings = new AttributesSet().SetMCIDID({E2BF5A06-9B4C-11D3-B0C7-00105A305A2B}).SetName(\"Versions\")"
    ".AddAttribute(v45, build);\n"
    "scanner = new Package().SetMCIDID({E1000001-0000-4000-8000-000000000001}).SetName(\"Scanner\")"
    ".AddAttribute(v45, build);\n"
    "tools = new Package().SetMCIDID({E1000001-0000-4000-8000-000000000002}).SetName(\"Tools & more\")"
    ".AddAttribute(v45);\n"
    "tweaks = new Package().SetMCIDID({E1000001-0000-4000-8000-000000000003}).SetName(\"Server tweaks\")"
    ".SetExtension(true).SetPackageExpr(true);\n"
    "servers = new Package().SetMCIDID({E1000001-0000-4000-8000-000000000004}).SetName(\"Scanner for servers\")"
    ".SetBasePackage(scanner).AddExtension(tweaks).SetRolloutNumber(3);\n"
    "light = new Package().SetMCIDID({E1000001-0000-4000-8000-000000000005}).SetName(\"Scanner light\")"
    ".SetBasePackage(scanner);\n";

HRESULT SetText(IWHSNode* node, LONG key, const char* text) { return SetMBCSStringAt(node, key, CMBCSString(text)); }

// Fills the primary parent at {1, 1} and the secondary at {1, 2}, creating the nodes because of
// TRUE. Each step runs only while hr is a success, so the result is the first failure and nothing
// after it is written.
HRESULT SetParents(IWHSNode* root) {
  ComPtr<IWHSNode> primary, secondary;
  HRESULT hr = OpenNodePath(TRUE, root, IID_IWHSNode, primary.PutVoid(), {1, 1});
  // Kind 3 is a web address; kind 2, used for the secondary, is a UNC path. The kind is an 8-bit
  // value, the flags and the port are 16-bit, and reading with another width can fail with
  // HS_E_WRONG_TYPE.
  if (SUCCEEDED(hr)) hr = SetNodePathValue(primary.Get(), HSSetU08(3), {1});
  if (SUCCEEDED(hr)) hr = SetText(primary.Get(), 2, "");
  if (SUCCEEDED(hr)) hr = SetText(primary.Get(), 3, "http://parent.example/lib/");
  if (SUCCEEDED(hr)) hr = SetNodePathValue(primary.Get(), HSSetU16(1), {4});
  if (SUCCEEDED(hr)) hr = SetText(primary.Get(), 5, "webuser");
  if (SUCCEEDED(hr)) hr = SetText(primary.Get(), 6, "");
  if (SUCCEEDED(hr)) hr = SetNodePathValue(primary.Get(), HSSetU16(1), {7});
  if (SUCCEEDED(hr)) hr = SetText(primary.Get(), 8, "proxy.example");
  if (SUCCEEDED(hr)) hr = SetNodePathValue(primary.Get(), HSSetU16(8080), {9});
  if (SUCCEEDED(hr)) hr = SetNodePathValue(primary.Get(), HSSetU16(1), {10});
  if (SUCCEEDED(hr)) hr = SetText(primary.Get(), 11, "CORP\\proxyuser");
  if (SUCCEEDED(hr)) hr = SetText(primary.Get(), 12, "");
  if (SUCCEEDED(hr)) hr = OpenNodePath(TRUE, root, IID_IWHSNode, secondary.PutVoid(), {1, 2});
  if (SUCCEEDED(hr)) hr = SetNodePathValue(secondary.Get(), HSSetU08(2), {1});
  if (SUCCEEDED(hr)) hr = SetText(secondary.Get(), 2, "\\\\PARENT\\VeltraVesk");
  return hr;
}

// The package must already be in the index, as it is looked up by id first. ASSERT cannot be used
// in a function with a result, so a failed step is recorded and the rest still runs. An account of
// 0 means that the CID has none.
ComPtr<IDistribution2> AddCid(IMCIndex* index, const char* id, const char* name, const char* package, const char* path,
                              WORD mode, DWORD account) {
  ComPtr<IDistribution2> cid;
  ComPtr<IPackage> received;
  const GUID cidId = Id(id), packageId = Id(package);
  EXPECT_EQ(index->FindObject(&packageId, IID_IPackage, received.PutVoid()), S_OK);
  EXPECT_EQ(index->CreateDistribution(IID_IDistribution2, cid.PutVoid()), S_OK);
  EXPECT_EQ(cid->SetMCIDID(&cidId), S_OK);
  EXPECT_EQ(cid->SetName(IZarnStringArrayPtr(name).Get()), S_OK);
  EXPECT_EQ(cid->SetObject(IRStringDataPtr(path).Get()), S_OK);
  EXPECT_EQ(cid->SetPackage(received.Get()), S_OK);
  EXPECT_EQ(cid->SetMode(mode), S_OK);
  EXPECT_EQ(cid->SetValue(account), S_OK);
  return cid;
}

ComPtr<IIndexSchedulesSet> AddSet(IMCIndex* index, const char* id) {
  ComPtr<IIndexSchedulesSet> set;
  const GUID setId = Id(id);
  EXPECT_EQ(index->CreateSchedulesSet(IID_IIndexSchedulesSet, set.PutVoid()), S_OK);
  EXPECT_EQ(set->SetMCIDID(&setId), S_OK);
  return set;
}

// The schedule gets its timing and id before it joins the set. The id is generated, so tests
// compare ids read before and after an import. A failed ASSERT leaves this function only; the
// caller goes on.
void AddSchedule(IMCIndex* index, IIndexSchedulesSet* set, REFCLSID kind, DWORD hour, DWORD minute) {
  ComPtr<IWHSNode> definition;
  ASSERT_EQ(MakeScheduleDefinition(kind, hour, minute, definition.Put()), S_OK);
  ComPtr<IIndexSchedule> schedule;
  ASSERT_EQ(index->CreateSchedule(IID_IIndexSchedule, schedule.PutVoid()), S_OK);
  ASSERT_EQ(schedule->SetScheduleObject(definition.Get()), S_OK);
  GUID id{};
  ASSERT_EQ(index->GenerateGUID(&id), S_OK);
  ASSERT_EQ(schedule->SetMCIDID(&id), S_OK);
  ASSERT_EQ(set->AddSchedule(schedule.Get()), S_OK);
}

// The number of the library's own account lives in the registry, unlike that of the default CID
// account, which is a database node. The path has to match the computer and share names of SetUp.
void StoreLibraryAccountNumber(DWORD number) {
  HKEY key = nullptr;
  const std::string path = std::string(kLibrariesKeyPath) + "\\LIBSRV\\L";
  ASSERT_EQ(RegCreateKeyExA(HKEY_LOCAL_MACHINE, path.c_str(), 0, nullptr, 0, KEY_ALL_ACCESS, nullptr, &key, nullptr),
            ERROR_SUCCESS);
  ASSERT_EQ(RegSetValueExA(key, "Key", 0, REG_DWORD, reinterpret_cast<const BYTE*>(&number), 4), ERROR_SUCCESS);
  RegCloseKey(key);
}

}  // namespace

void ConfigTest::SetUp() {
  FreshRootTest::SetUp();
  ASSERT_TRUE(SetComputerNameA("LIBSRV"));
  std::filesystem::create_directories(LibraryDirectory());
  ASSERT_EQ(ComputerTableSet(ComputerTable::Shares, "L", LibraryDirectory()), 0u);
  RegisterConfigClasses();
  ASSERT_EQ(RegisterScheduleTypes(), S_OK);
  // COM returns S_FALSE on a thread that is already initialised, so asking for S_OK also catches
  // an earlier CoInitialize that was not balanced.
  ASSERT_EQ(CoInitialize(nullptr), S_OK);
}

void ConfigTest::TearDown() {
  CoUninitialize();
  FreshRootTest::TearDown();
}

void ConfigTest::BuildBareLibrary() {
  enginetest::LibraryPlan plan;
  plan.pdl = kPdl;
  ASSERT_EQ(enginetest::BuildLibrary(LibraryDirectory(), plan), S_OK);
  auto sync = OpenForChanges();
  ComPtr<IPackage> servers;
  const GUID id = Id(kServers);
  ASSERT_EQ(sync->LibraryIndex()->FindObject(&id, IID_IPackage, servers.PutVoid()), S_OK);
  // This flag moves the package from the export's package list to its customised packages.
  ASSERT_EQ(servers->SetCustomised(1), S_OK);
  ComPtr<IPackage> tools;
  const GUID toolsId = Id(kTools);
  ASSERT_EQ(sync->LibraryIndex()->FindObject(&toolsId, IID_IPackage, tools.PutVoid()), S_OK);
  ASSERT_EQ(tools->SetPublished(0), S_OK);
  Save(sync.Get());
}

void ConfigTest::BuildFixture() {
  BuildBareLibrary();
  auto sync = OpenForChanges();
  IMCIndex* index = sync->LibraryIndex();
  ASSERT_EQ(SetParents(sync->LibraryRoot()), S_OK);
  // Key 12 holds the default CID account's number, key 9 the library's integrity level and key 10
  // the default level for CIDs. The levels 2 and 0 differ from the 1 exported when the keys are
  // missing, so a test can tell a stored value from a default.
  ASSERT_EQ(SetNodePathValue(sync->LibraryRoot(), HSSetU32(kDefaultAccount), {12}), S_OK);
  ASSERT_EQ(SetNodePathValue(sync->LibraryRoot(), HSSetU16(2), {9}), S_OK);
  ASSERT_EQ(SetNodePathValue(sync->LibraryRoot(), HSSetU16(0), {10}), S_OK);
  auto servers = AddCid(index, kServersCid, "Servers", kServers, "\\\\LIBSRV\\C1\\Servers", 2, kCidAccount);
  AddCid(index, kDesksCid, "Desks", kTools, "C:\\CIDs\\Desks", 1, 0);
  auto library = AddSet(index, kLibrarySet);
  AddSchedule(index, library.Get(), CLSID_CSSWeeklySchedule, 8, 30);
  AddSchedule(index, library.Get(), CLSID_CSSDailySchedule, 2, 0);
  auto serversSet = AddSet(index, kServersSet);
  AddSchedule(index, serversSet.Get(), CLSID_CSSMonthlySchedule, 23, 15);
  ASSERT_EQ(servers->SetSchedulesSet(serversSet.Get()), S_OK);
  Save(sync.Get());

  ASSERT_EQ(StoreParentPassword("\\\\LIBSRV\\L\\", 1, ParentSecret::Web, "pw-web"), S_OK);
  ASSERT_EQ(StoreParentPassword("\\\\LIBSRV\\L\\", 1, ParentSecret::Proxy, "pw-proxy"), S_OK);
  // The key material goes in before the accounts, because their helper works with the stored
  // material.
  ASSERT_EQ(enginetest::StoreKeyMaterial(kMaterial), S_OK);
  ASSERT_EQ(enginetest::StoreAccountWithStoredMaterial(kCidAccount, u"VESK\\cidwriter", u"pw-cid"), S_OK);
  ASSERT_EQ(enginetest::StoreAccountWithStoredMaterial(kDefaultAccount, u"VESK\\deployer", u"pw-default"), S_OK);
  ASSERT_EQ(enginetest::StoreAccountWithStoredMaterial(kLibraryAccount, u"VESK\\librarian", u"pw-library"), S_OK);
  StoreLibraryAccountNumber(kLibraryAccount);

  HKEY product = nullptr;
  ASSERT_EQ(RegCreateKeyExW(HKEY_LOCAL_MACHINE, u"Software\\Veltra\\Tarnhold", 0, nullptr, 0, KEY_ALL_ACCESS, nullptr,
                            &product, nullptr),
            ERROR_SUCCESS);
  RegCloseKey(product);
  // Position 0 is the enabled switch, 2 system errors and 6 system information, as the
  // notification tests show. NetMsg gets no switches, so a full export prints that its
  // configuration was not found.
  ASSERT_EQ(WriteSenderSwitches(AlertChannel::Email, BasicSettings{1, 0, 1, 1, 0, 1, 0, 0}), 0);
  ASSERT_EQ(WriteSenderSwitches(AlertChannel::EventLog, BasicSettings{0, 1, 1, 1, 1, 1, 1, 0}), 0);
}

// Adopt takes over the reference that the new object starts with. Tests that edit and then import
// keep the result in an inner block, so it is released before the import loads the library with
// the lock.
ComPtr<CSyncMCIDDB> ConfigTest::OpenForChanges() {
  auto sync = ComPtr<CSyncMCIDDB>::Adopt(new CSyncMCIDDB);
  EXPECT_EQ(sync->Open(nullptr, enginetest::StringObject("\\\\LIBSRV\\L\\").Get(), nullptr, FALSE), S_OK);
  return sync;
}

void ConfigTest::Save(CSyncMCIDDB* sync) {
  sync->SetChanged();
  ASSERT_EQ(sync->Commit(), S_OK);
}

std::unique_ptr<CLibraryConfig> ConfigTest::Loaded(bool holdLock) {
  auto config = std::make_unique<CLibraryConfig>(LocateLibrary(kLibraryPath), messages_);
  if (accountSource_) config->SetAccountManagerSource(accountSource_);
  EXPECT_EQ(config->LoadLibrary(holdLock), S_OK);
  return config;
}

CXmlLibrary ConfigTest::Exported(bool withPasswords) {
  auto config = Loaded();
  EXPECT_EQ(config->Convert(ConfigDirection::Export, withPasswords), S_OK) << printed_;
  return config->Document();
}

// A failed conversion returns before the save, so the index files stay as they were, and the end
// of config takes back accounts it added. On success the database is saved first and the settings
// outside it follow.
HRESULT ConfigTest::Imported(const CXmlLibrary& file) {
  auto config = Loaded(true);
  config->Document() = file;
  const HRESULT hr = config->Convert(ConfigDirection::Import);
  if (FAILED(hr)) return hr;
  EXPECT_EQ(config->SaveLibrary(), S_OK);
  EXPECT_TRUE(config->ApplyAfterSave()) << printed_;
  return hr;
}

std::map<std::string, std::string> ConfigTest::IndexFiles() const {
  std::map<std::string, std::string> files;
  for (const auto& e : std::filesystem::directory_iterator(LibraryDirectory() + "/index"))
    files[e.path().filename().string()] = testsupport::ReadWholeFile(e.path().string());
  return files;
}

HRESULT ReadRootU16(IWHSNode* root, std::initializer_list<LONG> keys, WORD* value) {
  return GetNodePathValue(root, HSGetU16(value), keys);
}
HRESULT ReadRootU32(IWHSNode* root, std::initializer_list<LONG> keys, DWORD* value) {
  return GetNodePathValue(root, HSGetU32(value), keys);
}

}  // namespace configtest
