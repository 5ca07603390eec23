// The package properties sheet: its tabs, the General tab's rules and
// apply, the notifications and CIDs tabs, the base tab and the rollout
// number, on the item tests' index opened by a library session.
#include <gtest/gtest.h>

#include <filesystem>

#include "console/tests/sheets/packagefixture.h"
#include "console/wizards/cid/cidwizard.h"

namespace {

// Drives the package sheet through its controls and checks both what the pages show and what OK
// writes to the index. A test sets a control's state and then calls Notify with the matching code,
// which is when the page applies its rules. After PressButton(IDOK) the result is read back from
// the package, often through a newly built item, and not from the sheet. The last test creates a
// real window instead and saves a picture of each tab.
TEST_F(PackageSheetTest, PackageTabsOfPlainAndCustomisedPackages) {
  auto plain = Sheet(Item("P"), TRUE);
  EXPECT_EQ(Tabs(*plain), (std::vector<std::u16string>{u"General", u"Notifications", u"CIDs"}));
  auto customised = Sheet(Item("C1"), TRUE);
  EXPECT_EQ(Tabs(*customised),
            (std::vector<std::u16string>{u"General", u"Notifications", u"CIDs", u"Base", u"Customisations"}));
}

TEST_F(PackageSheetTest, PackageSheetSubscribedAndPublishedEnabling) {
  // A sheet that is not editable disables both boxes. In an editable one, Subscribed is enabled
  // only while Published is unchecked, and Published is enabled once either box is checked. With
  // both checked, for example, Published must be cleared before Subscribed can be.
  const struct {
    BOOL editable;
    UINT subscribed, published;
    bool subscribedEnabled, publishedEnabled;
  } kCases[] = {
      {FALSE, BST_CHECKED, BST_UNCHECKED, false, false},   {FALSE, BST_CHECKED, BST_CHECKED, false, false},
      {TRUE, BST_UNCHECKED, BST_UNCHECKED, true, false},   {TRUE, BST_CHECKED, BST_UNCHECKED, true, true},
      {TRUE, BST_CHECKED, BST_CHECKED, false, true},       {TRUE, BST_UNCHECKED, BST_CHECKED, false, true},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(testing::Message() << c.editable << c.subscribed << c.published);
    auto sheet = Sheet(Item("P"), c.editable);
    CCustomPackageNamePage* general = sheet->General();
    CDialogControls& controls = general->Controls();
    controls.SetCheck(IDC_PACKAGE_SUBSCRIBED, c.subscribed);
    controls.SetCheck(IDC_PACKAGE_PUBLISHED, c.published);
    // Both boxes are set before this single notification, so the page judges the final pair and
    // not a state in between.
    general->Notify(IDC_PACKAGE_PUBLISHED, BN_CLICKED);
    EXPECT_EQ(controls.Enabled(IDC_PACKAGE_SUBSCRIBED), c.subscribedEnabled);
    EXPECT_EQ(controls.Enabled(IDC_PACKAGE_PUBLISHED), c.publishedEnabled);
  }
}

TEST_F(PackageSheetTest, PackageSheetGeneralTabTextsAndApply) {
  // A package that is not customised keeps its name and description.
  auto plain = Sheet(Item("P"), TRUE);
  EXPECT_TRUE(plain->General()->Controls().ReadOnly(IDC_PACKAGE_NAME));
  EXPECT_EQ(plain->General()->Controls().Text(IDC_PACKAGE_PLATFORMS), u"Windows");
  // Without platforms: "Unknown".
  auto customised = Sheet(Item("C1"), TRUE);
  CCustomPackageNamePage* general = customised->General();
  CDialogControls& c = general->Controls();
  EXPECT_FALSE(c.ReadOnly(IDC_PACKAGE_NAME));
  EXPECT_EQ(c.TextLimit(IDC_PACKAGE_NAME), 1024u);
  // An empty name must fail validation; the same page passes as soon as it has a name again.
  c.SetText(IDC_PACKAGE_NAME, u"");
  EXPECT_FALSE(general->Validate());
  c.SetText(IDC_PACKAGE_NAME, u"Renamed");
  EXPECT_TRUE(general->Validate());
  // SetUp has subscribed C1, so publishing it here is a combination the page allows.
  c.SetCheck(IDC_PACKAGE_PUBLISHED, BST_CHECKED);
  general->Notify(IDC_PACKAGE_PUBLISHED, BN_CLICKED);
  ASSERT_TRUE(customised->PressButton(IDOK));
  EXPECT_EQ(customised->Result(), IDOK);
  std::string name;
  // The lookup goes through the index by the new name, so it shows that OK stored the name in the
  // package.
  ASSERT_EQ(Item("Renamed")->GetName(&name), S_OK);
  EXPECT_TRUE(Item("Renamed")->IsPublished());
  std::u16string summary;
  general->GetSummary(&summary);
  // rfind with position 0 can match only at the start, so this checks the beginning of the summary
  // and leaves the rest open.
  EXPECT_EQ(summary.rfind(u"New Package:\r\n   Renamed\r\n", 0), 0u);
}

TEST_F(PackageSheetTest, PackageSheetReadOnlyOkChangesNothing) {
  CPackageItem* item = Item("C1");
  DWORD rollout = 0;
  ASSERT_EQ(item->GetPackage()->GetRolloutNumber(&rollout), S_OK);
  auto sheet = Sheet(item, FALSE);
  EXPECT_TRUE(sheet->General()->Controls().ReadOnly(IDC_PACKAGE_NAME));
  // The control takes the new state even in a read-only sheet; the point is that OK must not carry
  // it into the package.
  sheet->General()->Controls().SetCheck(IDC_PACKAGE_SUBSCRIBED, BST_UNCHECKED);
  ASSERT_TRUE(sheet->PressButton(IDOK));
  EXPECT_TRUE(Item("C1")->IsSubscribed());
  // The rollout number of a customised package advances in any case.
  DWORD after = 0;
  ASSERT_EQ(item->GetPackage()->GetRolloutNumber(&after), S_OK);
  EXPECT_EQ(after, rollout + 1);
}

TEST_F(PackageSheetTest, PackageSheetRolloutNumberOnlyForCustomisedPackages) {
  for (const char* name : {"P", "C1"}) {
    SCOPED_TRACE(name);
    CPackageItem* item = Item(name);
    DWORD before = 0, after = 0;
    ASSERT_EQ(item->GetPackage()->GetRolloutNumber(&before), S_OK);
    auto sheet = Sheet(item, TRUE);
    // No control is touched before OK, so the number depends on the kind of package and not on an
    // edit: C1 goes up by one, P stays as it was.
    ASSERT_TRUE(sheet->PressButton(IDOK));
    ASSERT_EQ(item->GetPackage()->GetRolloutNumber(&after), S_OK);
    EXPECT_EQ(after, item->IsCustomised() ? before + 1 : before);
  }
}

TEST_F(PackageSheetTest, PackageTabsNotificationsTexts) {
  // A failed HRESULT outranks the text, so "ignored" never appears. The code is printed as a
  // signed decimal: 0x80070002 is 2147942402 unsigned, less 4294967296 gives -2147024894.
  const struct {
    HRESULT hr;
    std::u16string answer, shown;
  } kCases[] = {
      {S_OK, u"", u"There are no notifications for this package."},
      {S_OK, u"Update 7 replaces the scanner.", u"Update 7 replaces the scanner."},
      {E_UNEXPECTED, u"", u"Error reading notification data. Error code: -2147418113"},
      {MakeHr(0x80070002u), u"ignored", u"Error reading notification data. Error code: -2147024894"},
  };
  for (const auto& c : kCases)
    EXPECT_EQ(CPackageNotificationsPage::NotificationsText(c.hr, c.answer, Module()), c.shown);
  // A package without a notification file has none.
  auto sheet = Sheet(Item("P"), FALSE);
  EXPECT_EQ(sheet->Notifications()->Controls().Text(IDC_NOTIFICATIONS_TEXT),
            u"There are no notifications for this package.");
  std::u16string summary;
  sheet->Notifications()->GetSummary(&summary);
  EXPECT_EQ(summary, u"Package notifications for :\r\n   P\r\n");
}

TEST_F(PackageSheetTest, PackageTabsCidsLeaveOutLockedCids) {
  CPackageItem* p = Item("P");
  {
    // Column 0 holds the CID's path and column 1 its name. The block ends this sheet before the
    // flags change below.
    auto sheet = Sheet(p, FALSE);
    ASSERT_EQ(sheet->CidsTab()->Cids().size(), 1u);
    EXPECT_EQ(sheet->CidsTab()->Controls().ItemText(IDC_PACKAGE_CIDS_LIST, 0, 0), u"\\\\srv\\Cids\\One");
    EXPECT_EQ(sheet->CidsTab()->Controls().ItemText(IDC_PACKAGE_CIDS_LIST, 0, 1), u"One");
  }
  // The CID in the waste bin is not listed.
  ComPtr<IDistributionEnum> all;
  ASSERT_EQ(session_->Index()->EnumDistributions(IID_IDistributionEnum, all.PutVoid()), S_OK);
  // The flag is set on every distribution, so the new sheet built afterwards has nothing left to
  // list.
  ForEachItem(all.Get(), [](IDistribution* cid) { return cid->SetFlag1(TRUE); });
  auto sheet = Sheet(p, FALSE);
  EXPECT_TRUE(sheet->CidsTab()->Cids().empty());
  EXPECT_EQ(sheet->CidsTab()->Controls().Count(IDC_PACKAGE_CIDS_LIST), 0);
}

TEST_F(PackageSheetTest, PackageTabsCidSheetIsReadOnlyOutsideEditModeDeparture) {
  CPackageItem* p = Item("P");
  // The order matters: edit mode is entered in the second pass and not left again, so the
  // read-only case has to come first.
  for (bool editing : {false, true}) {
    SCOPED_TRACE(editing);
    if (editing) {
      ASSERT_EQ(session_->EnterEditMode(false), S_OK);
    }
    auto sheet = Sheet(p, editing);
    std::vector<bool> readOnly;  // the name edit disabled
    // The hook runs while OpenCid has the CID sheet up. It notes the state of the name edit and
    // then cancels, so nothing is applied.
    SetCidSheetShownHook([&](CWizardSheet* shown) {
      auto* cidSheet = static_cast<CCidSettingsSheet*>(shown);
      readOnly.push_back(!cidSheet->name.Controls().Enabled(IDC_CID_NAME));
      shown->PressButton(IDCANCEL);
    });
    // Counted after the package sheet is built, so the difference below comes from OpenCid alone.
    const size_t disabled = host->mainEnabled.size();
    sheet->CidsTab()->OpenCid(0);
    // The hook refers to locals of this pass, so it is removed before they go out of scope.
    SetCidSheetShownHook(nullptr);
    // Comparing with a one-element vector also proves that the hook ran exactly once.
    EXPECT_EQ(readOnly, std::vector<bool>{!editing});
    // The console's window is disabled again while the sheets are open.
    EXPECT_EQ(host->mainEnabled.size(), disabled + 1);
  }
}

TEST_F(PackageSheetTest, PackageSheetBaseTabOffersAlternativesAndApplies) {
  // C2 is based on C1; the strict alternatives of C2 are P and C1.
  CPackageItem* c2 = Item("C2");
  auto sheet = Sheet(c2, TRUE);
  CBasePackagePage* base = sheet->Base();
  ASSERT_NE(base, nullptr);
  CDialogControls& c = base->Controls();
  ASSERT_EQ(c.Count(IDC_BASE_LIST), 2);
  // Before any change the selected row is the current base, shown as name and version.
  EXPECT_EQ(c.ItemText(IDC_BASE_LIST, base->Selection()), u"C1 (3.5)");
  EXPECT_EQ(c.Text(IDC_BASE_NAME), u"C1");
  EXPECT_FALSE(c.Enabled(IDC_BASE_LIST));
  c.SetCheck(IDC_BASE_ALLOW_ALTERNATIVE, BST_CHECKED);
  base->Notify(IDC_BASE_ALLOW_ALTERNATIVE, BN_CLICKED);
  EXPECT_TRUE(c.Enabled(IDC_BASE_LIST));
  // The search gives a negative index when the text is missing, so the row is checked before it is
  // selected.
  const int p = c.FindStringExact(IDC_BASE_LIST, u"P (3.5)");
  ASSERT_GE(p, 0);
  c.SetCurSel(IDC_BASE_LIST, p);
  // Win32 sends no CBN_SELCHANGE for a selection made by code, so the test sends it; the platform
  // and the summary are then read for P.
  base->Notify(IDC_BASE_LIST, CBN_SELCHANGE);
  EXPECT_EQ(c.Text(IDC_BASE_PLATFORM), u"Windows");
  std::u16string summary;
  base->GetSummary(&summary);
  EXPECT_EQ(summary, u"Base Package:\r\n   P\r\n   Platform: Windows\r\n   Version: 3.5\r\n");
  ASSERT_TRUE(sheet->PressButton(IDOK));
  ComPtr<IPackage> newBase;
  // The base is read from the package itself, which shows that OK replaced C1 there and not just
  // in the page.
  ASSERT_EQ(c2->GetPackage()->GetBasePackage(IID_IPackage, newBase.PutVoid()), S_OK);
  std::string name;
  CPackageItem baseItem(nullptr, newBase.Get(), session_->Index(), session_->StringFactory(), session_);
  ASSERT_EQ(baseItem.GetName(&name), S_OK);
  EXPECT_EQ(name, "P");
}

}  // namespace

namespace {

// Pictures of the customised package's tabs, in console/screenshots/.
TEST_F(PackageSheetTest, ScreenshotsOfThePackageTabs) {
  std::filesystem::create_directories(CONSOLE_SCREENSHOTS);
  // Built here and not by Sheet, because the pictures need a real window from Create and a title
  // of their own.
  auto sheet = std::make_unique<CPackageSettingsSheet>(u"C2 Properties", nullptr, TRUE, TRUE, Item("C2"), session_,
                                                       Module());
  ASSERT_TRUE(sheet->Create());
  // Indexed by page number, so the names must follow the tab order and there must be one for each
  // page.
  const char* const names[] = {"package-sheet-4047-general.png", "package-sheet-601-notifications.png",
                               "package-sheet-605-cids.png", "package-sheet-4048-base.png",
                               "package-sheet-4049-customisations.png"};
  for (int page = 0; page < sheet->GetPageCount(); ++page) {
    ASSERT_TRUE(sheet->SetActivePage(page));
    // Lets the newly active page handle its pending events before the picture is taken.
    UiProcessEvents(30);
    const std::string path = std::string(CONSOLE_SCREENSHOTS) + "/" + names[page];
    ASSERT_TRUE(UiSaveWindowPicture(sheet->GetSafeHwnd(), path));
    // A rough check that the picture has content; its look is not compared with anything.
    EXPECT_GT(std::filesystem::file_size(path), 3000u);
  }
  sheet->PressButton(IDCANCEL);
}

}  // namespace
