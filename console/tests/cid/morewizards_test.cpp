// The Add multiple CIDs wizard (its list parser, its checks, its summary
// and note, and the session's command that creates the CIDs) and the
// network account wizard (its pages, its Finish on the services computer
// and the session's command that offers it).
#include <gtest/gtest.h>

#include "console/dialogs/items/routines.h"
#include "console/tests/cid/cidfixture.h"
#include "console/wizards/cid/cidwizard.h"
#include "console/wizards/cid/multiplecids.h"
#include "console/wizards/cid/networkaccount.h"
#include "platform/shell/shellapi.h"
#include "platform/ui/app.h"

namespace {

// ---- Add multiple CIDs --------------------------------------------------------------------------

TEST(MultipleCidsList, PiecesEndWithSemicolonsAndAreCleaned) {
  const struct {
    const char* text;
    std::vector<std::string> locations;
  } table[] = {
      {"", {}},
      {"\\\\a\\s;\\\\b\\t", {"\\\\a\\s"}},
      {"\\\\a\\s;\r\n\\\\b\\t;\r\n", {"\\\\a\\s", "\\\\b\\t"}},
      {";;", {"", ""}},
      {"\"//a/s/\";", {"\\\\a\\s"}},
      {"  '\\\\a\\s\\\\ ' ;", {"\\\\a\\s"}},
      {"\t\\\\a\\my share\\\r\n;", {"\\\\a\\my share"}},
  };
  for (const auto& row : table) EXPECT_EQ(ParseCidLocations(row.text), row.locations) << row.text;
}

class MultipleCidsTest : public CidFixture {};

TEST_F(MultipleCidsTest, MultipleCidsSummaryMarksManagedAndInaccessibleAndSaysNoneForNothing) {
  Open();
  auto package = PackageItem(fixture.p.Get());
  CAddMultipleCidsWizard wizard(nullptr, session(), package.get());
  std::u16string text;
  wizard.shares.GetSummary(&text);
  EXPECT_EQ(text, u"None");
  wizard.Entries() = {{"\\\\a\\s", 1, 1}, {"\\\\b\\s", 0, 0}, {"\\\\c\\s", 1, 0}, {"\\\\d\\s", 0, 1}};
  wizard.shares.GetSummary(&text);
  EXPECT_EQ(text, u"(*)\t\\\\a\\s\r\n(?)\t\\\\b\\s\r\n(*)(?)\t\\\\c\\s\r\n\t\\\\d\\s\r\n");
}

TEST_F(MultipleCidsTest, MultipleCidsNoteFollowsManagedInaccessibleAndTheChoice) {
  Open();
  const std::u16string overwritten = CidText(IDS_CIDS_OVERWRITTEN), unchanged = CidText(IDS_CIDS_LEFT_UNCHANGED),
                       inaccessible = CidText(IDS_CIDS_INACCESSIBLE);
  const struct {
    bool managed, inaccessible, overwrite;
    std::u16string note;
  } table[] = {
      {false, false, true, u""},
      {false, false, false, u""},
      {true, false, true, overwritten},
      {true, false, false, unchanged},
      {false, true, true, inaccessible},
      {false, true, false, inaccessible},
      {true, true, true, overwritten + inaccessible},
      {true, true, false, unchanged + inaccessible},
  };
  for (const auto& row : table) {
    const std::vector<CidEntry> entries{{"\\\\a\\s", row.managed ? 1 : 0, 1}, {"\\\\b\\s", 0, row.inaccessible ? 0 : 1}};
    EXPECT_EQ(CidConflictsNote(session(), entries, row.overwrite), row.note)
        << row.managed << row.inaccessible << row.overwrite;
  }
}

// The list page checks each location with create off, the global CID
// account (0 when unset) as the fallback, and goes on whatever it found;
// the completion page shows the marks and the note.
TEST_F(MultipleCidsTest, MultipleCidsNextVerifiesEveryLocationWithTheGlobalAccountAsFallback) {
  for (DWORD global : {0u, 5u}) {
    setters.clear();
    Open(global);
    auto package = PackageItem(fixture.p.Get());
    state.jobResult = E_ACCESSDENIED;
    CAddMultipleCidsWizard wizard(nullptr, session(), package.get());
    ASSERT_TRUE(wizard.Create());
    ASSERT_TRUE(Press(wizard, ID_WIZNEXT));
    ASSERT_EQ(wizard.GetActivePage(), &wizard.shares);
    EXPECT_EQ(wizard.shares.Controls().Text(IDC_CID_SHARE_PATH), u"Tolvarn\\Vesk");
    wizard.shares.Controls().SetText(IDC_CID_SHARE_LIST, u"\\\\SRV\\cids\\one;\r\n\\\\pc7\\Tolvarn\\Vesk;\r\n");
    ASSERT_TRUE(Press(wizard, ID_WIZNEXT));
    ASSERT_EQ(wizard.GetActivePage(), &wizard.conflicts);
    const auto checks = CheckSettings();
    ASSERT_EQ(checks.size(), 2u);
    for (const auto& check : checks) {
      EXPECT_EQ(check.kind, GuidToString(kCheckVerifyCidFolder));
      EXPECT_EQ(check.account, 0);
      EXPECT_EQ(check.fallback, long(global));
    }
    EXPECT_EQ(checks[1].location, "\\\\pc7\\Tolvarn\\Vesk");
    ClickRadio(wizard.conflicts, IDC_CID_IGNORE, {IDC_CID_OVERWRITE, IDC_CID_IGNORE});
    ASSERT_TRUE(Press(wizard, ID_WIZNEXT));
    EXPECT_EQ(wizard.done.Controls().Text(IDC_WIZARD_SUMMARY),
              u"(*)(?)\t\\\\SRV\\cids\\one\r\n(?)\t\\\\pc7\\Tolvarn\\Vesk\r\n\r\n");
    EXPECT_EQ(wizard.done.Controls().Text(IDC_WIZARD_NOTE),
              CidText(IDS_CIDS_LEFT_UNCHANGED) + CidText(IDS_CIDS_INACCESSIBLE));
    wizard.PressButton(IDCANCEL);
    TearDown();
    SetUp();
  }
}

// A browser that offers one computer and records what it was asked.
class FakeShell final : public ShellService {
 public:
  FakeShell() : previous_(ShellSetService(this)) {}
  ~FakeShell() override { ShellSetService(previous_); }
  HINSTANCE Execute(HWND, const std::u16string&, const std::u16string&, int) override { return nullptr; }
  BOOL BrowseForFolder(HWND, const std::u16string&, std::u16string*, const std::u16string&, UINT) override {
    ++folders;
    return FALSE;
  }
  BOOL BrowseForComputer(HWND, const std::u16string& prompt, std::u16string* computer) override {
    prompts.push_back(prompt);
    if (answer.empty()) return FALSE;
    *computer = answer;
    return TRUE;
  }
  std::u16string answer;
  std::vector<std::u16string> prompts;
  int folders = 0;

 private:
  ShellService* previous_;
};

TEST_F(MultipleCidsTest, MultipleCidsComputerButtonAddsAComputerWithTheShareText) {
  Open();
  FakeShell shell;
  auto package = PackageItem(fixture.p.Get());
  CAddMultipleCidsWizard wizard(nullptr, session(), package.get());
  ASSERT_TRUE(wizard.Create());
  ASSERT_TRUE(Press(wizard, ID_WIZNEXT));
  CDialogControls& c = wizard.shares.Controls();
  c.SetText(IDC_CID_SHARE_PATH, u"Tolvarn/Other");
  shell.answer = u"PC7";
  wizard.shares.Notify(IDC_CID_COMPUTER, BN_CLICKED);
  shell.answer.clear();  // cancelled: nothing added
  wizard.shares.Notify(IDC_CID_COMPUTER, BN_CLICKED);
  EXPECT_EQ(c.Text(IDC_CID_SHARE_LIST), u"\\\\PC7\\Tolvarn\\Other;\r\n");
  // Only the computer browser is asked, never the folder browser.
  EXPECT_EQ(shell.prompts, (std::vector<std::u16string>(2, CidText(IDS_CID_BROWSE_SERVER))));
  EXPECT_EQ(shell.folders, 0);
  wizard.PressButton(IDCANCEL);
}

TEST_F(MultipleCidsTest, MultipleCidsFinishCreatesNewCidsAndOverwritesOrLeavesManagedOnes) {
  for (bool overwrite : {true, false}) {
    Open();
    ASSERT_EQ(session()->EnterEditMode(), S_OK);
    std::unique_ptr<CPackageItem> package;
    ComPtr<IPackageEnum> packages;
    ComPtr<IPackage> p;
    ASSERT_EQ(session()->Index()->EnumPackages(IID_IPackageEnum, packages.PutVoid()), S_OK);
    ForEachItem(packages.Get(), [&](IPackage* each) {
      std::string name;
      ReadIndexObjectName(each, &name, session()->StringFactory());
      if (name == "P") p = ComPtr<IPackage>(each);
      return S_OK;
    });
    ASSERT_TRUE(p);
    package = PackageItem(p.Get());
    SetCidSheetShownHook([&](CWizardSheet* sheet) {
      auto& wizard = *static_cast<CAddMultipleCidsWizard*>(sheet);
      ASSERT_TRUE(Press(wizard, ID_WIZNEXT));
      wizard.shares.Controls().SetText(IDC_CID_SHARE_LIST, u"\\\\srv\\Cids\\Two;\\\\pc7\\Tolvarn\\Vesk;;");
      ASSERT_TRUE(Press(wizard, ID_WIZNEXT));
      if (!overwrite) ClickRadio(wizard.conflicts, IDC_CID_IGNORE, {IDC_CID_OVERWRITE, IDC_CID_IGNORE});
      ASSERT_TRUE(Press(wizard, ID_WIZNEXT));
      ASSERT_TRUE(Press(wizard, ID_WIZFINISH));
    });
    EXPECT_EQ(session()->AddMultipleCids(package.get()), S_OK);
    SetCidSheetShownHook(nullptr);
    // The new CID of P at the new location, its folder made after Finish.
    ComPtr<IDistribution> made;
    FindCidAtLocation(session()->Index(), "\\\\pc7\\Tolvarn\\Vesk", nullptr, &made);
    ASSERT_TRUE(made);
    std::string name;
    ReadIndexObjectName(made.Get(), &name, session()->StringFactory());
    EXPECT_NE(name.find("P"), std::string::npos);
    const auto checks = CheckSettings();
    ASSERT_EQ(checks.size(), 4u);  // three verified, one made
    EXPECT_EQ(checks[3].kind, GuidToString(kCheckCreateCidFolder));
    EXPECT_EQ(checks[3].location, "\\\\pc7\\Tolvarn\\Vesk");
    // Two was C2's: overwritten it is P's and renamed, ignored it stays.
    ComPtr<IDistribution> two;
    FindCidAtLocation(session()->Index(), "\\\\srv\\Cids\\Two", nullptr, &two);
    ASSERT_TRUE(two);
    ComPtr<IPackage> of;
    ASSERT_EQ(two->GetPackage(IID_IPackage, of.PutVoid()), S_OK);
    ComPtr<IUnknown> a, b;
    of->QueryInterface(IID_IUnknown, a.PutVoid());
    p->QueryInterface(IID_IUnknown, b.PutVoid());
    EXPECT_EQ(a.Get() == b.Get(), overwrite);
    ReadIndexObjectName(two.Get(), &name, session()->StringFactory());
    EXPECT_EQ(name == "Two", !overwrite) << name;
    EXPECT_GE(log.Count("AddLibraryJobs"), 1u);
    TearDown();
    setters.clear();
    SetUp();
  }
}

// ---- The network account wizard ----------------------------------------------------------------

class NetworkAccountWizardTest : public CidFixture {
 protected:
  void ToType(CNetworkAccountWizard& wizard) {
    ASSERT_TRUE(wizard.Create());
    ASSERT_TRUE(Press(wizard, ID_WIZNEXT));
    ASSERT_EQ(wizard.GetActivePage(), &wizard.type);
  }
  void Passwords(CNetworkAccountWizard& wizard, const std::u16string& password, const std::u16string& confirm) {
    wizard.passwordPage.Controls().SetText(IDC_ACCOUNT_PASSWORD, password);
    wizard.passwordPage.Controls().SetText(IDC_ACCOUNT_CONFIRM, confirm);
  }
};

TEST_F(NetworkAccountWizardTest, NetworkAccountWizardCreateIgnoresTheTypedName) {
  Open();
  CNetworkAccountWizard wizard(nullptr, session());
  ToType(wizard);
  wizard.type.Controls().SetText(IDC_ACCOUNT_NAME, u"someone");
  ClickRadio(wizard.type, IDC_ACCOUNT_CREATE, {IDC_ACCOUNT_EXISTING, IDC_ACCOUNT_CREATE});
  EXPECT_FALSE(wizard.type.Controls().Enabled(IDC_ACCOUNT_NAME));
  EXPECT_FALSE(wizard.type.Controls().Enabled(IDC_ACCOUNT_BROWSE));
  ASSERT_TRUE(Press(wizard, ID_WIZNEXT));
  ASSERT_EQ(wizard.GetActivePage(), &wizard.passwordPage);
  EXPECT_EQ(wizard.accountName, u"VeskLibUser1");
  EXPECT_EQ(wizard.create, 1);
  EXPECT_EQ(wizard.passwordPage.Controls().Text(IDC_ACCOUNT_SELECTED), u"VeskLibUser1");
  EXPECT_TRUE(wizard.passwordPage.Controls().ReadOnly(IDC_ACCOUNT_SELECTED));
  wizard.PressButton(IDCANCEL);
}

TEST_F(NetworkAccountWizardTest, NetworkAccountWizardEmptyNameShows667AndBrowseTakesUsersOnly) {
  Open();
  std::vector<ChosenTrustee> offered;
  std::vector<std::u16string> asked;
  SetAccountBrowser([&](HWND, const std::u16string& computer, std::vector<ChosenTrustee>* chosen) {
    asked.push_back(computer);
    *chosen = offered;
    return TRUE;
  });
  CNetworkAccountWizard wizard(nullptr, session());
  ToType(wizard);
  ASSERT_TRUE(Press(wizard, ID_WIZNEXT));
  EXPECT_EQ(wizard.GetActivePage(), &wizard.type);
  ASSERT_EQ(boxes.shown.size(), 1u);
  EXPECT_EQ(boxes.shown[0].text, CidText(IDS_USER_NAME_EMPTY));
  CDialogControls& c = wizard.type.Controls();
  c.SetText(IDC_ACCOUNT_NAME, u"typed");
  offered = {{u"Administrators", 2}, {u"alice", 1}};
  wizard.type.Notify(IDC_ACCOUNT_BROWSE, BN_CLICKED);
  EXPECT_EQ(c.Text(IDC_ACCOUNT_NAME), u"typed");
  offered = {{u"bob", 1}, {u"Administrators", 2}};
  wizard.type.Notify(IDC_ACCOUNT_BROWSE, BN_CLICKED);
  EXPECT_EQ(c.Text(IDC_ACCOUNT_NAME), u"bob");
  // The accounts of the services computer are offered.
  EXPECT_EQ(asked, (std::vector<std::u16string>{u"", u""}));
  SetAccountBrowser(nullptr);
  wizard.PressButton(IDCANCEL);
}

TEST_F(NetworkAccountWizardTest, NetworkAccountWizardRefusesDifferentPasswordsAndAnEmptyOneForANewAccount) {
  Open();
  const struct {
    bool create;
    const char16_t* password;
    const char16_t* confirm;
    UINT refusal;  // 0: the page is left
  } table[] = {
      {false, u"a", u"A", IDS_PASSWORDS_DIFFER},
      {true, u"a", u"b", IDS_PASSWORDS_DIFFER},
      {true, u"", u"", IDS_NEW_ACCOUNT_PASSWORD_EMPTY},
      {false, u"", u"", 0},
      {true, u"pw", u"pw", 0},
  };
  for (const auto& row : table) {
    boxes.shown.clear();
    CNetworkAccountWizard wizard(nullptr, session());
    ToType(wizard);
    if (row.create) ClickRadio(wizard.type, IDC_ACCOUNT_CREATE, {IDC_ACCOUNT_EXISTING, IDC_ACCOUNT_CREATE});
    else wizard.type.Controls().SetText(IDC_ACCOUNT_NAME, u"svc");
    ASSERT_TRUE(Press(wizard, ID_WIZNEXT));
    Passwords(wizard, row.password, row.confirm);
    ASSERT_TRUE(Press(wizard, ID_WIZNEXT));
    if (row.refusal) {
      EXPECT_EQ(wizard.GetActivePage(), &wizard.passwordPage);
      ASSERT_EQ(boxes.shown.size(), 1u);
      EXPECT_EQ(boxes.shown[0].text, CidText(row.refusal));
    } else {
      EXPECT_EQ(wizard.GetActivePage(), &wizard.done);
      EXPECT_TRUE(boxes.shown.empty());
    }
    wizard.PressButton(IDCANCEL);
  }
  EXPECT_TRUE(state.Calls().empty());
}

TEST_F(NetworkAccountWizardTest, NetworkAccountWizardNotAnAdministratorPuts675IntoTheFailure) {
  Open();
  for (bool create : {true, false}) {
    boxes.shown.clear();
    state.calls.clear();
    state.setLibraryAccountResult = kAccountNotAdministrator;
    CNetworkAccountWizard wizard(nullptr, session());
    ToType(wizard);
    if (create) ClickRadio(wizard.type, IDC_ACCOUNT_CREATE, {IDC_ACCOUNT_EXISTING, IDC_ACCOUNT_CREATE});
    else wizard.type.Controls().SetText(IDC_ACCOUNT_NAME, u"svc");
    ASSERT_TRUE(Press(wizard, ID_WIZNEXT));
    Passwords(wizard, u"pw", u"pw");
    ASSERT_TRUE(Press(wizard, ID_WIZNEXT));
    ASSERT_TRUE(Press(wizard, ID_WIZFINISH));
    EXPECT_FALSE(wizard.Ended());
    ASSERT_EQ(boxes.shown.size(), 1u);
    EXPECT_EQ(boxes.shown[0].textId, UINT(create ? IDS_CREATE_ACCOUNT_FAILED : IDS_CHANGE_ACCOUNT_FAILED));
    const std::u16string account = create ? u"VeskLibUser1" : u"svc";
    std::u16string inner;
    ASSERT_TRUE(UiFormatString(CidTestStrings(), IDS_NOT_ADMINISTRATOR, {account, u""}, &inner));
    EXPECT_NE(boxes.shown[0].text.find(inner), std::u16string::npos) << WideToNarrow(boxes.shown[0].text);
    EXPECT_NE(boxes.shown[0].text.find(u"0x80040b19"), std::u16string::npos);
    // The temporary account went again.
    EXPECT_EQ(StoredAccounts(), 0u);
    EXPECT_EQ(state.CallsOf("SetLibraryAccount").size(), 1u);
    EXPECT_EQ(state.CallsOf("RemoveAccount").size(), 1u);
    wizard.PressButton(IDCANCEL);
  }
}

TEST_F(NetworkAccountWizardTest, NetworkAccountWizardFinishSetsTheAccountAndLeavesNoTemporaryOne) {
  Open();
  CNetworkAccountWizard wizard(nullptr, session());
  ToType(wizard);
  ClickRadio(wizard.type, IDC_ACCOUNT_CREATE, {IDC_ACCOUNT_EXISTING, IDC_ACCOUNT_CREATE});
  ASSERT_TRUE(Press(wizard, ID_WIZNEXT));
  Passwords(wizard, u"pw", u"pw");
  ASSERT_TRUE(Press(wizard, ID_WIZNEXT));
  std::u16string expected;
  ASSERT_TRUE(UiFormatString(CidTestStrings(), IDS_SUMMARY_CREATE_ACCOUNT, {u"VeskLibUser1"}, &expected));
  EXPECT_EQ(wizard.done.BuildSummary(), expected + u"\r\n");
  ASSERT_TRUE(Press(wizard, ID_WIZFINISH));
  EXPECT_TRUE(wizard.Ended());
  const auto added = state.CallsOf("AddAccount");
  ASSERT_EQ(added.size(), 1u);
  EXPECT_EQ(added[0].rfind("AddAccount VeskLibUser1 pw ", 0), 0u);
  const auto set = state.CallsOf("SetLibraryAccount");
  ASSERT_EQ(set.size(), 1u);
  EXPECT_EQ(set[0].substr(set[0].size() - 2), " 1");
  EXPECT_EQ(StoredAccounts(), 0u);
}

TEST_F(NetworkAccountWizardTest, NetworkAccountWizardIsOfferedOnlyWhenNothingIsConfigured) {
  Open();
  int shown = 0;
  HRESULT nested = E_UNEXPECTED;
  SetCidSheetShownHook([&](CWizardSheet* sheet) {
    ++shown;
    nested = session()->ConfigureNetworkAccount();  // a second call while it runs
    sheet->PressButton(IDCANCEL);
  });
  // Not locked for editing: not offered.
  EXPECT_EQ(session()->ConfigureNetworkAccount(), S_FALSE);
  EXPECT_EQ(shown, 0);
  ASSERT_EQ(session()->EnterEditMode(), S_OK);
  EXPECT_EQ(session()->ConfigureNetworkAccount(), S_FALSE);  // offered and cancelled
  EXPECT_EQ(shown, 1);
  EXPECT_EQ(nested, S_FALSE);
  // Setting 13 at 1: not offered.
  ComPtr<IWHSNode> settings;
  ASSERT_EQ(session()->GetLibrarySettings(settings.Put()), S_OK);
  ASSERT_EQ(SetNodePathValue(settings.Get(), HSSetU32(1), {kNetworkAccountConfiguredKey}), S_OK);
  EXPECT_EQ(session()->ConfigureNetworkAccount(), S_FALSE);
  EXPECT_EQ(shown, 1);
  ASSERT_EQ(SetNodePathValue(settings.Get(), HSSetU32(0), {kNetworkAccountConfiguredKey}), S_OK);
  // Finished: the setting is 1 and the library committed.
  SetCidSheetShownHook([&](CWizardSheet* sheet) {
    auto& wizard = *static_cast<CNetworkAccountWizard*>(sheet);
    ASSERT_TRUE(Press(wizard, ID_WIZNEXT));
    wizard.type.Controls().SetText(IDC_ACCOUNT_NAME, u"svc");
    ASSERT_TRUE(Press(wizard, ID_WIZNEXT));
    Passwords(wizard, u"pw", u"pw");
    ASSERT_TRUE(Press(wizard, ID_WIZNEXT));
    ASSERT_TRUE(Press(wizard, ID_WIZFINISH));
  });
  EXPECT_EQ(session()->ConfigureNetworkAccount(), S_OK);
  SetCidSheetShownHook(nullptr);
  DWORD configured = 0;
  ASSERT_EQ(session()->GetLibrarySettings(settings.Put()), S_OK);
  ASSERT_EQ(GetNodePathValue(settings.Get(), HSGetU32(&configured), {kNetworkAccountConfiguredKey}), S_OK);
  EXPECT_EQ(configured, 1u);
  EXPECT_GE(log.Count("Write"), 1u);
}

}  // namespace
