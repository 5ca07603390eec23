// The Add CID wizard and the CID sheet, driven through their controls:
// the name, package, credentials, location and integrity pages, the
// accounts the wizard leaves in the store, and the session's add command.
#include <gtest/gtest.h>

#include <filesystem>

#include "console/tests/cid/cidfixture.h"
#include "console/wizards/cid/cidwizard.h"
#include "platform/ui/app.h"

namespace {

class CidWizardTest : public CidFixture {
 protected:
  // A new CID of P, as the add command makes it.
  std::unique_ptr<CCidItem> NewCid() {
    ComPtr<IDistribution> record;
    EXPECT_EQ(PackageItem(fixture.p.Get())->CreateDistribution(IID_IDistribution, record.PutVoid()), S_OK);
    record->SetMode(1);
    return Item(record.Get());
  }
  // From the welcome page to the name page, then through name and
  // description to the credentials page.
  void ToCredentials(CAddCidWizard& wizard, const std::u16string& name = u"C1") {
    ASSERT_TRUE(wizard.Create());
    ASSERT_TRUE(Press(wizard, ID_WIZNEXT));
    ASSERT_TRUE(Press(wizard, ID_WIZNEXT));
    ASSERT_EQ(wizard.GetActivePage(), &wizard.name);
    wizard.name.Controls().SetText(IDC_CID_NAME, name);
    wizard.name.Controls().SetText(IDC_CID_DESCRIPTION, u"The workstations' CID");
    ASSERT_TRUE(Press(wizard, ID_WIZNEXT));
    ASSERT_EQ(wizard.GetActivePage(), &wizard.credentials);
  }
  void Individual(CAddCidWizard& wizard, const std::u16string& password = u"s3cret",
                  const std::u16string& confirm = u"s3cret") {
    ClickRadio(wizard.credentials, IDC_CID_INDIVIDUAL, {IDC_CID_GLOBAL, IDC_CID_INDIVIDUAL});
    wizard.credentials.Controls().SetText(IDC_CID_USER_NAME, u"cidwriter");
    wizard.credentials.Controls().SetText(IDC_CID_PASSWORD, password);
    wizard.credentials.Controls().SetText(IDC_CID_CONFIRM, confirm);
  }
  static const std::u16string kDefault;
};

const std::u16string CidWizardTest::kDefault = u"\\\\srv\\Lib\\CIDRoot\\Vesk";

// ---- The wizard's pages -----------------------------------------------------------------------

TEST_F(CidWizardTest, AddCidWizardNextStaysDisabledUntilNameAndDescriptionAreFilled) {
  Open();
  auto cid = NewCid();
  CAddCidWizard wizard(nullptr, session(), nullptr, cid.get());
  ASSERT_TRUE(wizard.Create());
  ASSERT_TRUE(Press(wizard, ID_WIZNEXT));
  ASSERT_TRUE(Press(wizard, ID_WIZNEXT));
  ASSERT_EQ(wizard.GetActivePage(), &wizard.name);
  CDialogControls& c = wizard.name.Controls();
  // The provisional name is there; the description is not.
  c.SetText(IDC_CID_NAME, u"");
  Pump();
  EXPECT_FALSE(wizard.ButtonEnabled(ID_WIZNEXT));
  c.SetText(IDC_CID_NAME, u"C1");
  Pump();
  EXPECT_FALSE(wizard.ButtonEnabled(ID_WIZNEXT));
  c.SetText(IDC_CID_DESCRIPTION, u"D");
  Pump();
  EXPECT_TRUE(wizard.ButtonEnabled(ID_WIZNEXT));
  c.SetText(IDC_CID_NAME, u"");
  Pump();
  EXPECT_FALSE(wizard.ButtonEnabled(ID_WIZNEXT));
  EXPECT_EQ(c.TextLimit(IDC_CID_NAME), 1024u);
  wizard.PressButton(IDCANCEL);
}

TEST_F(CidWizardTest, AddCidWizardSummaryListsNamePackageLocationCredentialsAndIntegrity) {
  Open();
  auto cid = NewCid();
  CAddCidWizard wizard(nullptr, session(), nullptr, cid.get());
  ToCredentials(wizard);
  ASSERT_TRUE(Press(wizard, ID_WIZNEXT));
  ASSERT_EQ(wizard.GetActivePage(), &wizard.location);
  ASSERT_TRUE(Press(wizard, ID_WIZNEXT));
  ASSERT_EQ(wizard.GetActivePage(), &wizard.schedule);
  ASSERT_TRUE(Press(wizard, ID_WIZNEXT));
  ASSERT_EQ(wizard.GetActivePage(), &wizard.integrity);
  ClickRadio(wizard.integrity, IDC_CID_LEVEL_HIGH, {IDC_CID_LEVEL_NONE, IDC_CID_LEVEL_STANDARD, IDC_CID_LEVEL_HIGH});
  ASSERT_TRUE(Press(wizard, ID_WIZNEXT));
  ASSERT_EQ(wizard.GetActivePage(), &wizard.done);
  const std::u16string expected = u"CID configuration:\n  C1\n  The workstations' CID\n\r\n"
                                  u"Package to place in the CID:\n  P\n  Windows\n\r\n"
                                  u"Location:\n  " + kDefault + u"\n\r\n"
                                  u"\r\n"
                                  u"Schedule type(s):\r\n\r\n"
                                  u"Integrity Check:\r\n   High\r\n";
  EXPECT_EQ(wizard.done.BuildSummary(), expected);
  wizard.PressButton(IDCANCEL);
}

TEST_F(CidWizardTest, AddCidWizardPackageListIsShownButCannotBeChanged) {
  Open();
  auto cid = NewCid();
  CAddCidWizard wizard(nullptr, session(), nullptr, cid.get());
  ASSERT_TRUE(wizard.Create());
  ASSERT_TRUE(Press(wizard, ID_WIZNEXT));
  CDialogControls& c = wizard.package.Controls();
  // P and the two customised packages on it; the CID's own is selected.
  ASSERT_EQ(c.Count(IDC_CID_PACKAGE_LIST), 3);
  EXPECT_EQ(c.ItemText(IDC_CID_PACKAGE_LIST, c.CurSel(IDC_CID_PACKAGE_LIST)), u"P (3.5)");
  EXPECT_FALSE(c.Enabled(IDC_CID_PACKAGE_LIST));
  EXPECT_EQ(c.Text(IDC_CID_PACKAGE_PLATFORM), u"Windows");
  wizard.PressButton(IDCANCEL);
}

TEST_F(CidWizardTest, CidSheetPackageListOpensOnlyInEditModeAfterTheAlternativeBox) {
  Open();
  for (BOOL editable : {TRUE, FALSE}) {
    auto cid = Item(fixture.cid1.Get());
    CCidSettingsSheet sheet(u"One Properties", nullptr, editable, session(), nullptr, cid.get());
    ASSERT_TRUE(sheet.Create());
    ASSERT_TRUE(sheet.ChooseTab(2));
    Pump();
    CDialogControls& c = sheet.package.Controls();
    EXPECT_FALSE(c.Enabled(IDC_CID_PACKAGE_LIST)) << editable;
    c.SetCheck(IDC_CID_ALTERNATIVE_PACKAGE, BST_CHECKED);
    sheet.package.Notify(IDC_CID_ALTERNATIVE_PACKAGE, BN_CLICKED);
    EXPECT_EQ(c.Enabled(IDC_CID_PACKAGE_LIST), editable == TRUE) << editable;
    sheet.PressButton(IDCANCEL);
  }
}

TEST_F(CidWizardTest, AddCidWizardIndividualNextBackGlobalClearsTheTestAccountBeforeTheCheck) {
  Open(7);
  auto cid = NewCid();
  {
    CAddCidWizard wizard(nullptr, session(), nullptr, cid.get());
    ToCredentials(wizard);
    Individual(wizard);
    ASSERT_TRUE(Press(wizard, ID_WIZNEXT));
    ASSERT_EQ(wizard.GetActivePage(), &wizard.location);
    // The typed account is a temporary account of the store.
    EXPECT_EQ(StoredAccounts(), 1u);
    EXPECT_NE(wizard.location.CidTestAccount(), 0u);
    EXPECT_EQ(wizard.location.GlobalTestAccount(), 7u);
    ASSERT_TRUE(Press(wizard, ID_WIZBACK));
    ClickRadio(wizard.credentials, IDC_CID_GLOBAL, {IDC_CID_GLOBAL, IDC_CID_INDIVIDUAL});
    wizard.credentials.Controls().SetText(IDC_CID_PASSWORD, u"");
    wizard.credentials.Controls().SetText(IDC_CID_CONFIRM, u"");
    ASSERT_TRUE(Press(wizard, ID_WIZNEXT));
    EXPECT_EQ(StoredAccounts(), 0u);
    EXPECT_EQ(wizard.location.CidTestAccount(), 0u);
    ASSERT_TRUE(Press(wizard, ID_WIZNEXT));
    ASSERT_EQ(wizard.GetActivePage(), &wizard.schedule);
    const auto checks = CheckSettings();
    ASSERT_EQ(checks.size(), 1u);
    EXPECT_EQ(checks[0].account, 0);
    EXPECT_EQ(checks[0].fallback, 7);
    EXPECT_EQ(checks[0].location, "\\\\srv\\Lib\\CIDRoot\\Vesk");
    wizard.PressButton(IDCANCEL);
  }
  EXPECT_EQ(StoredAccounts(), 0u);
}

// A click on "&Individual", as the button takes it, clears "&Global": the
// text beside "&Global" does not split the group.
TEST_F(CidWizardTest, AddCidWizardAClickOnIndividualClearsGlobal) {
  Open();
  ASSERT_EQ(session()->EnterEditMode(), S_OK);
  SetCidSheetShownHook([&](CWizardSheet* sheet) {
    auto& wizard = *static_cast<CAddCidWizard*>(sheet);
    ToCredentials(wizard);
    SendMessageW(GetDlgItem(wizard.credentials.GetSafeHwnd(), IDC_CID_INDIVIDUAL), BM_CLICK, 0, 0);
    Pump();
    EXPECT_EQ(wizard.credentials.Controls().Check(IDC_CID_INDIVIDUAL), UINT(BST_CHECKED));
    EXPECT_EQ(wizard.credentials.Controls().Check(IDC_CID_GLOBAL), UINT(BST_UNCHECKED));
    wizard.PressButton(IDCANCEL);
  });
  session()->AddCid(PackageItem(fixture.p.Get()).get());
  SetCidSheetShownHook(nullptr);
}

TEST_F(CidWizardTest, AddCidWizardPasswordsThatDifferShow509AndKeepThePage) {
  Open();
  auto cid = NewCid();
  CAddCidWizard wizard(nullptr, session(), nullptr, cid.get());
  ToCredentials(wizard);
  Individual(wizard, u"s3cret", u"S3cret");
  ASSERT_TRUE(Press(wizard, ID_WIZNEXT));
  EXPECT_EQ(wizard.GetActivePage(), &wizard.credentials);
  ASSERT_FALSE(boxes.shown.empty());
  EXPECT_EQ(boxes.shown.back().text, CidText(IDS_PASSWORDS_DIFFER));
  EXPECT_EQ(StoredAccounts(), 0u);
  EXPECT_EQ(Checks(), 0u);
  wizard.PressButton(IDCANCEL);
}

TEST_F(CidWizardTest, AddCidWizardTickingAScheduleUnderOnDemandSwitchesToAsScheduled) {
  ComPtr<IIndexSchedule> nightly;
  ASSERT_EQ(fixture.index->CreateSchedule(IID_IIndexSchedule, nightly.PutVoid()), S_OK);
  nightly->SetName(TextObject("Nightly").Get());
  Open();
  auto cid = NewCid();
  ASSERT_EQ(cid->SetFlag(0), S_OK);  // on demand
  ComPtr<IIndexSchedulesSet> set;
  ASSERT_EQ(cid->GetSchedulesSet(IID_IIndexSchedulesSet, set.PutVoid()), S_OK);
  CAddCidWizard wizard(nullptr, session(), set.Get(), cid.get());
  ASSERT_TRUE(wizard.Create());
  ASSERT_TRUE(wizard.SetActivePage(&wizard.schedule));
  Pump();
  CDialogControls& c = wizard.schedule.Controls();
  ASSERT_EQ(c.Count(IDC_SCHEDULE_LIST), 1);
  EXPECT_EQ(c.Check(IDC_CID_ON_DEMAND), UINT(BST_CHECKED));
  c.SetItemCheck(IDC_SCHEDULE_LIST, 0, 1);
  wizard.schedule.Notify(IDC_SCHEDULE_LIST, CLBN_CHKCHANGE);
  EXPECT_EQ(c.Check(IDC_CID_SCHEDULED), UINT(BST_CHECKED));
  EXPECT_EQ(c.Check(IDC_CID_ON_DEMAND), UINT(BST_UNCHECKED));
  EXPECT_EQ(c.Check(IDC_CID_AUTOMATIC), UINT(BST_UNCHECKED));
  // While a schedule is ticked, "automatic" cannot be chosen.
  ClickRadio(wizard.schedule, IDC_CID_AUTOMATIC, {IDC_CID_AUTOMATIC, IDC_CID_ON_DEMAND, IDC_CID_SCHEDULED});
  EXPECT_EQ(c.Check(IDC_CID_SCHEDULED), UINT(BST_CHECKED));
  // Unticked again, "As scheduled" stays and the CID is not automatic.
  c.SetItemCheck(IDC_SCHEDULE_LIST, 0, 0);
  wizard.schedule.Notify(IDC_SCHEDULE_LIST, CLBN_CHKCHANGE);
  EXPECT_EQ(c.Check(IDC_CID_SCHEDULED), UINT(BST_CHECKED));
  wizard.schedule.Validate();
  EXPECT_FALSE(wizard.schedule.Automatic());
  // Ticked at Finish: the CID's set holds the schedule.
  c.SetItemCheck(IDC_SCHEDULE_LIST, 0, 1);
  wizard.schedule.Notify(IDC_SCHEDULE_LIST, CLBN_CHKCHANGE);
  ASSERT_TRUE(wizard.schedule.ApplyChanges());
  EXPECT_EQ(cid->TestFlag(), S_FALSE);
  ComPtr<IIndexScheduleEnum> held;
  ASSERT_EQ(set->EnumSchedules(IID_IIndexScheduleEnum, held.PutVoid()), S_OK);
  ULONG count = 0;
  ForEachItem(held.Get(), [&](IIndexSchedule*) { return ++count, S_OK; });
  EXPECT_EQ(count, 1u);
  wizard.PressButton(IDCANCEL);
}

TEST_F(CidWizardTest, CidSheetScheduleTabOpensAutomaticAndKeepsItOnOk) {
  Open();
  ComPtr<IDistribution> one = CidNamed("One");
  ASSERT_EQ(one->SetFlag01(1), S_OK);
  auto cid = Item(one.Get());
  ComPtr<IIndexSchedulesSet> set;
  cid->GetSchedulesSet(IID_IIndexSchedulesSet, set.PutVoid());
  CCidSettingsSheet sheet(u"One Properties", nullptr, TRUE, session(), set.Get(), cid.get());
  ASSERT_TRUE(sheet.Create());
  ASSERT_TRUE(sheet.ChooseTab(1));
  Pump();
  EXPECT_EQ(sheet.schedule.Controls().Check(IDC_CID_AUTOMATIC), UINT(BST_CHECKED));
  EXPECT_TRUE(sheet.schedule.Controls().Has(IDC_EDIT_SCHEDULE));
  ASSERT_TRUE(sheet.PressButton(IDOK));
  EXPECT_TRUE(sheet.Ended());
  EXPECT_EQ(cid->TestFlag(), S_OK);
}

// ---- Accounts and the add command ----------------------------------------------------------------

TEST_F(CidWizardTest, AddCidWizardTwoRefusedFinishesLeaveOneAccountAndCancelNone) {
  Open();
  size_t finishes = 0;
  SetCidSheetShownHook([&](CWizardSheet* sheet) {
    auto& wizard = *static_cast<CAddCidWizard*>(sheet);
    ToCredentials(wizard);
    Individual(wizard);
    ASSERT_TRUE(Press(wizard, ID_WIZNEXT));  // the location, checked: reached
    for (int page = 0; page < 3; ++page) ASSERT_TRUE(Press(wizard, ID_WIZNEXT));
    ASSERT_EQ(wizard.GetActivePage(), &wizard.done);
    // The check at Finish fails now, and the person says No twice.
    state.jobResult = E_FAIL;
    boxes.Answer(IDNO);
    boxes.Answer(IDNO);
    for (int i = 0; i < 2; ++i) {
      ASSERT_TRUE(Press(wizard, ID_WIZFINISH));
      ASSERT_FALSE(wizard.Ended());
      ++finishes;
    }
    EXPECT_EQ(StoredAccounts(), 1u);
    wizard.PressButton(IDCANCEL);
  });
  EXPECT_EQ(session()->AddCid(PackageItem(fixture.p.Get()).get()), S_FALSE);
  SetCidSheetShownHook(nullptr);
  EXPECT_EQ(finishes, 2u);
  EXPECT_EQ(StoredAccounts(), 0u);
  EXPECT_FALSE(CidNamed("C1"));
  EXPECT_FALSE(CidNamed(WideToNarrow(CidText(IDS_NEW_CID_CONFIGURATION))));
}

TEST_F(CidWizardTest, AddCidWizardFinishKeepsTheCidWithItsAccountLocationAndLevel) {
  Open();
  ASSERT_EQ(session()->EnterEditMode(), S_OK);
  // The library's default CID level is high: the new CID starts there.
  ComPtr<IWHSNode> settings;
  ASSERT_EQ(session()->GetLibrarySettings(settings.Put()), S_OK);
  ASSERT_EQ(SetNodePathValue(settings.Get(), HSSetU16(2), {kDefaultCidIntegrityKey}), S_OK);
  SetCidSheetShownHook([&](CWizardSheet* sheet) {
    auto& wizard = *static_cast<CAddCidWizard*>(sheet);
    ToCredentials(wizard);
    Individual(wizard);
    for (int page = 0; page < 4; ++page) ASSERT_TRUE(Press(wizard, ID_WIZNEXT));
    ASSERT_EQ(wizard.GetActivePage(), &wizard.done);
    ASSERT_TRUE(Press(wizard, ID_WIZFINISH));
  });
  EXPECT_EQ(session()->AddCid(PackageItem(fixture.p.Get()).get()), S_OK);
  SetCidSheetShownHook(nullptr);
  ComPtr<IDistribution> made = CidNamed("C1");
  ASSERT_TRUE(made);
  auto item = Item(made.Get());
  std::string location;
  ASSERT_EQ(item->GetLocation(&location), S_OK);
  EXPECT_EQ(location, "\\\\srv\\Lib\\CIDRoot\\Vesk");
  const DWORD account = ReadCidAccount(made.Get());
  EXPECT_NE(account, 0u);
  // Only the CID's own account is left: the test copy went.
  ASSERT_EQ(StoredAccounts(), 1u);
  EXPECT_EQ(state.accounts.begin()->first, LONG(account));
  const GUID* id = nullptr;
  EXPECT_EQ(made->GetMCIDID(&id), S_OK);
  WORD level = 0;
  ASSERT_EQ(made->GetMode(&level), S_OK);
  EXPECT_EQ(level, 2);
  // Verified at Next and at Finish, then made.
  const auto checks = CheckSettings();
  ASSERT_EQ(checks.size(), 3u);
  EXPECT_EQ(checks[2].kind, GuidToString(kCheckCreateCidFolder));
  EXPECT_EQ(checks[2].account, LONG(account));
  EXPECT_GE(log.Count("AddLibraryJobs"), 1u);
}

}  // namespace
