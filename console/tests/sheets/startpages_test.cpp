// The start page's sheets: the central installations page, the packages
// page with its filter and its apply, the download prompt and a package's
// General page, on the item tests' index opened by a library session
// with the session tests' fakes.
#include <gtest/gtest.h>

#include "console/core/snapinitem.h"
#include "console/dialogs/startpage/startpages.h"
#include "console/res/strings.h"
#include "console/tests/items/itemsindex.h"
#include "console/tests/recordinghost.h"
#include "console/tests/session/sessionfakes.h"
#include "storage/tests/fixtures.h"
#include "platform/root/testing/fresh_root.h"
#include "platform/shell/shellapi.h"
#include "platform/ui/resources.h"
#include "platform/ui/testing/scriptedmessages.h"
#include "storage/strings/stringdata.h"

namespace {

constexpr CLSID kSheetsSnapin = MakeGuid("{0B1C2D3E-4F50-4617-8283-94A5B6C7D8F1}");
const int kAnchor = 0;
HINSTANCE Module() { return UiModuleOf(&kAnchor); }

// The shell of the tests: it records what it is asked to explore.
class FakeShell final : public ShellService {
 public:
  FakeShell() : previous_(ShellSetService(this)) {}
  ~FakeShell() override { ShellSetService(previous_); }
  HINSTANCE Execute(HWND, const std::u16string& verb, const std::u16string& file, int) override {
    calls.push_back(verb + u" " + file);
    return reinterpret_cast<HINSTANCE>(INT_PTR(answer));
  }
  BOOL BrowseForFolder(HWND, const std::u16string&, std::u16string*, const std::u16string&, UINT) override {
    return FALSE;
  }
  BOOL BrowseForComputer(HWND, const std::u16string&, std::u16string*) override { return FALSE; }
  std::vector<std::u16string> calls;
  int answer = SE_OPENED;

 private:
  ShellService* previous_;
};

class StartPagesTest : public FreshRootTest {
 protected:
  void SetUp() override {
    FreshRootTest::SetUp();
    SetTaskMonitoring(false);
    ASSERT_EQ(fixture.cid1->SetName(TextObject("One").Get()), S_OK);
    ASSERT_EQ(fixture.cid2->SetName(TextObject("Two").Get()), S_OK);
    ASSERT_EQ(fixture.p->SetSubscribed(1), S_OK);
    needs = fixture.Attribute("Needs customising", kNeedsCustomisingAttribute);
    byDefault = fixture.Attribute("Default", kDefaultPackageAttribute);
    recent = fixture.Attribute("Most recent", kMostRecentAttribute);
  }
  void TearDown() override {
    if (session_) {
      session_->Destroy();
      component_->Destroy();
      component_->Release();
      static_cast<ISnapinComponentData*>(session_)->Release();
    }
    FreshRootTest::TearDown();
  }
  ComPtr<IPackage> Package(const char* name, const char* defaultPath, std::initializer_list<IAttribute*> attributes) {
    ComPtr<IPackage> package = fixture.Package(name);
    if (defaultPath) package->SetDefCIDPath(LocationObject(defaultPath).Get());
    for (IAttribute* attribute : attributes) package->AddAttribute(attribute);
    return package;
  }
  // Marks the CID deployed with its package as it is now.
  static void Deploy(IDistribution* cid, IPackage* package) {
    ASSERT_EQ(package->SetComplete(1), S_OK);
    ComPtr<IHashable> hashable;
    ASSERT_EQ(package->QueryInterface(IID_IHashable, hashable.PutVoid()), S_OK);
    BYTE digest[16];
    ASSERT_EQ(hashable->GetHash(digest), S_OK);
    ASSERT_EQ(cid->SetChecksum1(digest), S_OK);
  }
  // The fixture's index stored and opened by a session.
  CLibrarySession* Open() {
    database.Store(fixture.index.Get());
    session_ = new CLibrarySession(kSheetsSnapin, Module(), {&database, &scheduler, &clock});
    EXPECT_EQ(session_->Initialize(host.Get()), S_OK);
    ISnapinComponent* component = nullptr;
    EXPECT_EQ(session_->CreateComponent(&component), S_OK);
    EXPECT_EQ(component->Initialize(host.Get()), S_OK);
    component_ = component;
    session_->SetLibrary(u"\\\\srv\\Lib", u"SRV");
    EXPECT_EQ(session_->OpenLibrary(false), S_OK);
    return session_;
  }
  // A package of the open library by name.
  IPackage* Opened(const std::string& name) {
    IPackage* found = nullptr;
    ComPtr<IPackageEnum> all;
    EXPECT_EQ(session_->Index()->EnumPackages(IID_IPackageEnum, all.PutVoid()), S_OK);
    ForEachItem(all.Get(), [&](IPackage* package) {
      HRESULT made = S_OK;
      CPackageItem item(&made, package, session_->Index(), session_->StringFactory(), session_);
      std::string text;
      if (SUCCEEDED(item.GetName(&text)) && text == name) found = package;
      return S_OK;
    });
    return found;
  }
  // The CIDs of the open library: name → location.
  std::map<std::string, std::string> Cids() {
    std::map<std::string, std::string> cids;
    ComPtr<IDistributionEnum> all;
    EXPECT_EQ(session_->Index()->EnumDistributions(IID_IDistributionEnum, all.PutVoid()), S_OK);
    ForEachItem(all.Get(), [&](IDistribution* cid) {
      HRESULT made = S_OK;
      CCidItem item(&made, cid, session_->Index(), session_->StringFactory(), session_);
      std::string name, location;
      item.GetName(&name);
      item.GetLocation(&location);
      cids[name] = location;
      return S_OK;
    });
    return cids;
  }
  static int ListRowOf(CPackagesPage& page, const std::string& name) {
    const auto listed = page.ListedRows();
    for (size_t i = 0; i < listed.size(); ++i)
      if (listed[i]->name == name) return int(i);
    return -1;
  }

  ItemsIndex fixture;
  ComPtr<IAttribute> needs, byDefault, recent;
  CallLog log;
  FakeDatabase database{&log};
  FakeScheduler scheduler{&log};
  FakeClock clock;
  ComPtr<RecordingHost> host = ComPtr<RecordingHost>::Adopt(new RecordingHost);
  ScriptedMessageBoxes boxes;

 private:
  CLibrarySession* session_ = nullptr;
  ISnapinComponent* component_ = nullptr;
};

// ---- Central installations ---------------------------------------------------------------

TEST_F(StartPagesTest, CidsPageListsOnlyUpToDateCids) {
  Deploy(fixture.cid1.Get(), fixture.p.Get());
  // cid2 was never deployed; a third was, but its package changed since.
  ComPtr<IPackage> changed = Package("Changed", "/W95Inst/", {});
  ComPtr<IDistribution> stale = fixture.Cid(changed.Get(), "\\\\srv\\Cids\\Stale");
  Deploy(stale.Get(), changed.Get());
  const BYTE other[16] = {1};
  ASSERT_EQ(stale->SetChecksum1(other), S_OK);
  ComPtr<IDistribution> binned = fixture.Cid(fixture.p.Get(), "\\\\srv\\Cids\\Binned");
  Deploy(binned.Get(), fixture.p.Get());
  ASSERT_EQ(binned->SetFlag1(TRUE), S_OK);
  CLibrarySession* session = Open();
  CCidsPage page(session->Index(), session->StringFactory(), session, Module());
  ASSERT_EQ(page.Rows().size(), 1u);
  EXPECT_EQ(page.Rows()[0]->name, "One");
  EXPECT_EQ(page.Controls().Count(IDC_CIDS_LIST), 1);
  EXPECT_EQ(page.Controls().ItemText(IDC_CIDS_LIST, 0, 1), u"\\\\srv\\Cids\\One");
  EXPECT_EQ(page.Controls().ColumnCount(IDC_CIDS_LIST), 2);
}

TEST_F(StartPagesTest, CidsPageStartDeploymentNeedsAPlatformFolder) {
  const struct {
    const char* defaultPath;
    bool enabled;
  } kCases[] = {{"/NTInst/i386/", true}, {"/ntinst/AXP/", true}, {"/W95Inst/", true}, {"/NTInst/i386", false},
                {"\\Vesk", false}};
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.defaultPath);
    ItemsIndex local;
    ComPtr<IPackage> package = local.Package("Deployable");
    package->SetDefCIDPath(LocationObject(c.defaultPath).Get());
    ComPtr<IDistribution> cid = local.Cid(package.Get(), "\\\\srv\\Cids\\D");
    Deploy(cid.Get(), package.Get());
    CCidsPage page(local.index.Get(), local.factory.Get(), nullptr, Module());
    ASSERT_EQ(page.Rows().size(), 1u);
    page.OnListClick(0);
    EXPECT_TRUE(page.Controls().Enabled(IDC_CIDS_VIEW));
    EXPECT_EQ(page.Controls().Enabled(IDC_CIDS_START_DEPLOYMENT), c.enabled);
    page.OnListClick(-1);
    EXPECT_FALSE(page.Controls().Enabled(IDC_CIDS_VIEW));
    EXPECT_FALSE(page.Controls().Enabled(IDC_CIDS_START_DEPLOYMENT));
  }
}

TEST_F(StartPagesTest, CidsPageViewCidGoesToTheShell) {
  Deploy(fixture.cid1.Get(), fixture.p.Get());
  ItemsIndex& local = fixture;
  for (int answer : {SE_OPENED, 32, SE_ERR_PNF}) {
    SCOPED_TRACE(answer);
    FakeShell shell;
    shell.answer = answer;
    ScriptedMessageBoxes messages;
    CCidsPage page(local.index.Get(), local.factory.Get(), nullptr, Module());
    page.Controls().SetItemState(IDC_CIDS_LIST, 0, LVIS_SELECTED | LVIS_FOCUSED, LVIS_SELECTED | LVIS_FOCUSED);
    page.Notify(IDC_CIDS_VIEW, BN_CLICKED);
    ASSERT_EQ(shell.calls, std::vector<std::u16string>{u"explore \\\\srv\\Cids\\One"});
    if (answer > 32) {
      EXPECT_TRUE(messages.shown.empty());
      continue;
    }
    ASSERT_EQ(messages.shown.size(), 1u);
    EXPECT_EQ(messages.shown[0].textId, UINT(IDS_EXPLORER_FAILED));
    EXPECT_EQ(messages.shown[0].text, u"Could not display Explorer window for the \\\\srv\\Cids\\One folder, error: " +
                                          NarrowToWide(std::to_string(answer)) + u".");
  }
}

// ---- Packages ----------------------------------------------------------------------------------

TEST(PackagesPage, InitialFilterTable) {
  const struct {
    bool lacks, subscribedLacks;
    DWORD filter;
    bool defaultOnly;
  } kCases[] = {{false, false, 8, true}, {true, false, 12, true}, {true, true, 8, false}, {false, true, 8, true}};
  for (const auto& c : kCases) {
    bool checked = !c.defaultOnly;
    EXPECT_EQ(CPackagesPage::InitialFilter(c.lacks, c.subscribedLacks, &checked), c.filter);
    EXPECT_EQ(checked, c.defaultOnly);
  }
}

TEST(PackagesPage, RowVisibilityPredicate) {
  const struct {
    DWORD filter, flags;
    bool deleted, shown;
  } kCases[] = {
      {0, 0, false, true},   {8, 0, false, false},  {8, 8, false, true},    {4, 8, false, false},
      {4, 4, false, true},   {12, 4, false, false}, {12, 12, false, true},  {12, 13, false, true},
      {0, 0, true, false},   {12, 12, true, false},
  };
  for (const auto& c : kCases)
    EXPECT_EQ(CPackagesPage::RowShown(c.filter, c.flags, c.deleted), c.shown)
        << c.filter << " " << c.flags << " " << c.deleted;
}

TEST_F(StartPagesTest, PackagesPageRowsFilterAndChecks) {
  Package("Recent", "\\Recent", {recent.Get(), byDefault.Get()});
  Package("Old", "\\Old", {byDefault.Get()});
  ComPtr<IPackage> binned = Package("Binned", "\\Binned", {recent.Get(), byDefault.Get()});
  ASSERT_EQ(binned->SetFlag1(TRUE), S_OK);
  CLibrarySession* session = Open();
  CPackagesPage page(session->Index(), session->StringFactory(), session, Module());
  // Extensions are no rows; P, C1, C2 lack the default attribute and P is
  // subscribed: 4114 unchecked, the filter 8.
  std::vector<std::string> names;
  for (const auto& row : page.Rows()) names.push_back(row->name);
  EXPECT_EQ(names, (std::vector<std::string>{"P", "C1", "C2", "Recent", "Old", "Binned"}));
  EXPECT_EQ(page.Filter(), 8u);
  EXPECT_EQ(page.Controls().Check(IDC_PACKAGES_DEFAULT_ONLY), UINT(BST_UNCHECKED));
  ASSERT_EQ(page.ListedRows().size(), 1u);
  EXPECT_EQ(page.ListedRows()[0]->name, "Recent");
  // P is subscribed and a CID uses it: checked.
  EXPECT_EQ(page.Rows()[0]->flags & CPackagesPage::kChecked, CPackagesPage::kChecked);
  page.Controls().SetCheck(IDC_PACKAGES_RECENT_ONLY, BST_UNCHECKED);
  page.Notify(IDC_PACKAGES_RECENT_ONLY, BN_CLICKED);
  EXPECT_EQ(page.Filter(), 0u);
  EXPECT_EQ(page.ListedRows().size(), 5u);  // not the binned one
  EXPECT_EQ(page.Controls().ItemImage(IDC_PACKAGES_LIST, 0), 1);
  EXPECT_EQ(page.Controls().ItemText(IDC_PACKAGES_LIST, 0, 1), u"3.5");
  page.Controls().SetCheck(IDC_PACKAGES_DEFAULT_ONLY, BST_CHECKED);
  page.Notify(IDC_PACKAGES_DEFAULT_ONLY, BN_CLICKED);
  EXPECT_EQ(page.Filter(), 4u);
  EXPECT_EQ(page.ListedRows().size(), 2u);
}

TEST_F(StartPagesTest, PackagesPageApplyScenarios) {
  Package("Fresh", "\\Fresh", {});
  Package("Raw", "\\Raw", {needs.Get()});
  Package("First", "\\Same", {});
  Package("Second", "\\Same", {});
  CLibrarySession* session = Open();
  CPackagesPage page(session->Index(), session->StringFactory(), session, Module());
  page.Controls().SetCheck(IDC_PACKAGES_RECENT_ONLY, BST_UNCHECKED);
  page.Notify(IDC_PACKAGES_RECENT_ONLY, BN_CLICKED);
  for (const char* name : {"Fresh", "Raw", "First", "Second"}) page.OnListClick(ListRowOf(page, name), true);
  // Checking a package that must be customised first warns, and keeps it.
  ASSERT_EQ(boxes.shown.size(), 1u);
  EXPECT_EQ(boxes.shown[0].textId, UINT(IDS_NEEDS_CUSTOMISING));
  EXPECT_EQ(boxes.shown[0].caption, u"Veltra Vesk Library");
  EXPECT_EQ(page.Controls().ItemImage(IDC_PACKAGES_LIST, ListRowOf(page, "Raw")), 1);
  const size_t generation = database.Generation();
  ASSERT_TRUE(page.ApplySubscriptions());
  // The second package of the same default path: 541, and no CID.
  ASSERT_EQ(boxes.shown.size(), 2u);
  EXPECT_EQ(boxes.shown[1].textId, UINT(IDS_DEFAULT_CID_IN_USE));
  EXPECT_EQ(boxes.shown[1].text.rfind(u"Second\n\n", 0), 0u);
  for (const char* name : {"Fresh", "Raw", "First", "Second"}) EXPECT_EQ(Opened(name)->IsSubscribed(), S_OK) << name;
  // P was checked and had its CID: untouched.
  EXPECT_EQ(Opened("P")->IsSubscribed(), S_OK);
  std::vector<std::string> locations;
  for (const auto& [name, location] : Cids()) locations.push_back(location);
  std::sort(locations.begin(), locations.end());
  EXPECT_EQ(locations, (std::vector<std::string>{"\\\\srv\\Cids\\One", "\\\\srv\\Cids\\Two",
                                                 "\\\\srv\\Lib\\CIDRoot\\Fresh", "\\\\srv\\Lib\\CIDRoot\\Same"}));
  // Committed under the edit lock, without the "now locked" message.
  EXPECT_EQ(size_t(database.Generation()), generation + 1);
  EXPECT_EQ(session->GetEditState(), kStateEditing);
  EXPECT_TRUE(host->messages.empty());
  EXPECT_EQ(host->mainEnabled.size(), 1u);
}

TEST_F(StartPagesTest, PackagesPageOkWithNothingToggledChangesNothingDeparture) {
  // C1 is subscribed without a CID: it shows unchecked, and OK keeps it
  // subscribed (OK used to unsubscribe it).
  ASSERT_EQ(fixture.c1->SetSubscribed(1), S_OK);
  CLibrarySession* session = Open();
  const Bytes before = ObjectForm(database.Stored().Get());
  {
    CPackagePropertySheet sheet(session->Index(), session, session->StringFactory(), Module(), IDS_PACKAGES_CAPTION);
    EXPECT_EQ(sheet.Caption(), u"Packages");
    sheet.Start();
    ASSERT_TRUE(sheet.PressButton(IDOK));
    EXPECT_EQ(sheet.Result(), IDOK);
  }
  EXPECT_EQ(ObjectForm(database.Stored().Get()), before);
  EXPECT_EQ(log.Count("Write"), 0u);
  EXPECT_EQ(Opened("C1")->IsSubscribed(), S_OK);
  EXPECT_EQ(session->GetEditState(), kStateOpen);
}

TEST_F(StartPagesTest, PackagesPageApplyEntersEditModeAndReportsTheCommitDeparture) {
  CLibrarySession* session = Open();
  {
    CPackagesPage page(session->Index(), session->StringFactory(), session, Module());
    page.Controls().SetCheck(IDC_PACKAGES_RECENT_ONLY, BST_UNCHECKED);
    page.Notify(IDC_PACKAGES_RECENT_ONLY, BN_CLICKED);
    page.OnListClick(ListRowOf(page, "P"), true);
    // A task of the library runs: no edit mode, nothing applied.
    scheduler.idle = TaskAnswer(S_OK, "Update", 10);
    EXPECT_FALSE(page.ApplySubscriptions());
    EXPECT_EQ(session->GetEditState(), kStateOpen);
    EXPECT_EQ(Opened("P")->IsSubscribed(), S_OK);
    ASSERT_EQ(host->messages.size(), 1u);
    EXPECT_EQ(host->messages[0], UiLoadString(Module(), IDS_TASK_RUNNING));
    scheduler.idle = TaskAnswer();
    // A commit that fails keeps the sheet open; the next Apply tries again.
    database.writeFailure = E_FAIL;
    EXPECT_FALSE(page.ApplySubscriptions());
    database.writeFailure = S_OK;
    EXPECT_TRUE(page.ApplySubscriptions());
  }
  EXPECT_EQ(Opened("P")->IsSubscribed(), S_FALSE);
  EXPECT_EQ(log.Count("Write"), 2u);
}

// ---- The download prompt ---------------------------------------------------------------------

TEST(DownloadPrompt, AnswersYesLaterAndNo) {
  const struct {
    int button;
    INT_PTR result;
  } kCases[] = {{IDYES, 6}, {IDNO, 7}, {IDCANCEL, 2}};
  for (const auto& c : kCases) {
    CDownloadPromptDlg prompt(u"\\\\srv\\Tolvarn", Module());
    EXPECT_EQ(prompt.Controls().Text(IDC_DOWNLOAD_TEXT), u"\\\\srv\\Tolvarn");
    UiPostToUiThread([&prompt, c] { prompt.Notify(c.button, BN_CLICKED); });
    EXPECT_EQ(prompt.DoModal(), c.result) << c.button;
  }
}

// ---- A package's General page ----------------------------------------------------------------

TEST_F(StartPagesTest, PackageGeneralPageShowsTheCachedStates) {
  ComPtr<IPackage> bare = Package("Bare", nullptr, {});
  bare->SetDescription(TextObject("No platform at all").Get());
  ASSERT_EQ(bare->SetComplete(0), S_OK);
  ASSERT_EQ(fixture.p->SetComplete(0), S_OK);
  const struct {
    IPackage* package;
    std::u16string platforms, status;
    UINT subscribed;
  } kCases[] = {
      {bare.Get(), u"", u"Not downloaded", BST_UNCHECKED},
      {fixture.p.Get(), u"Windows", u"Not downloaded", BST_CHECKED},
  };
  for (const auto& c : kCases) {
    auto item = fixture.Item(c.package);
    // What changes after the item was made does not reach its page.
    ASSERT_EQ(c.package->SetSubscribed(c.subscribed == BST_CHECKED ? 0 : 1), S_OK);
    CPackageGeneralPage page(item.get(), nullptr, Module());
    CDialogControls& controls = page.Controls();
    EXPECT_EQ(controls.Text(IDC_PACKAGE_PLATFORMS), c.platforms);
    EXPECT_EQ(controls.Text(IDC_PACKAGE_STATUS), c.status);
    EXPECT_EQ(controls.Check(IDC_PACKAGE_SUBSCRIBED), c.subscribed);
    EXPECT_FALSE(controls.Enabled(IDC_PACKAGE_SUBSCRIBED));
    EXPECT_FALSE(controls.Enabled(IDC_PACKAGE_PUBLISHED));
    EXPECT_TRUE(controls.ReadOnly(IDC_PACKAGE_NAME));
  }
  auto item = fixture.Item(bare.Get());
  ASSERT_EQ(bare->SetComplete(1), S_OK);
  auto complete = fixture.Item(bare.Get());
  CPackageGeneralPage page(complete.get(), nullptr, Module());
  EXPECT_EQ(page.Controls().Text(IDC_PACKAGE_STATUS), u"Downloaded");
  EXPECT_EQ(page.Controls().Text(IDC_PACKAGE_NAME), u"Bare");
  EXPECT_EQ(page.Controls().Text(IDC_PACKAGE_DESCRIPTION), u"No platform at all");
}

}  // namespace
