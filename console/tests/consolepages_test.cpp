// The console's property-page base, and the main window that stays
// disabled while a sheet is open.
#include <gtest/gtest.h>

#include "console/core/consolelock.h"
#include "console/core/snapinpropertypage.h"
#include "console/dialogs/longoperation.h"
#include "console/framework/opensheets.h"
#include "console/tests/recordinghost.h"
#include "console/tests/wizard_demo/demowizard.h"
#include "platform/ui/app.h"
#include "platform/ui/testing/scriptedmessages.h"

namespace {

// A page of the demo's General template on the console's page base.
class GeneralPage final : public CSnapinPropertyPage {
 public:
  explicit GeneralPage(IConsoleHost* host) : CSnapinPropertyPage(host, IDD_DEMO_GENERAL, IDS_GENERAL_TAB, 0,
                                                                 DemoWizardModule()) {}
  void DoDataExchange(CDataExchange* dx) override {
    DDX_Text(dx, IDC_NAME, name);
    DDX_Text(dx, IDC_PORT, port);
  }
  BOOL IsPageValid() override { return valid; }
  std::u16string name = u"server";
  UINT port = 80;
  BOOL valid = TRUE;
};

class SnapinPropertyPage : public ::testing::Test {
 protected:
  void TearDown() override { UiProcessEvents(0); }
  RecordingHost* host_ = new RecordingHost;
  ~SnapinPropertyPage() override { host_->Release(); }
};

TEST_F(SnapinPropertyPage, ModifiedApplyAndTheButtonsOfItsValidity) {
  CWizardSheet sheet(u"Properties", 0, 0, nullptr, 0, DemoWizardModule());
  GeneralPage page(host_);
  page.SetItemHandle(0x51);
  sheet.CPropertySheetEx::AddPage(&page);
  ASSERT_TRUE(sheet.Create());
  page.SetModifiedState(TRUE);
  EXPECT_TRUE(sheet.ButtonEnabled(ID_APPLY_NOW));
  // Validity decides the sheet's OK button.
  page.valid = FALSE;
  page.UpdateSheetButtons();
  EXPECT_FALSE(sheet.ButtonEnabled(IDOK));
  page.valid = TRUE;
  page.UpdateSheetButtons();
  EXPECT_TRUE(sheet.ButtonEnabled(IDOK));
  // Apply to the item: the controls are read, the item hears of it.
  page.Controls().SetText(IDC_NAME, u"mirror");
  ASSERT_TRUE(page.ApplyToItem(7));
  EXPECT_EQ(page.name, u"mirror");
  EXPECT_EQ(host_->propertyChanges, (std::vector<std::pair<LONG_PTR, LPARAM>>{{0x51, 7}}));
  EXPECT_FALSE(page.IsModified());
  EXPECT_FALSE(sheet.ButtonEnabled(ID_APPLY_NOW));
  // A value that cannot be read is not handed on.
  page.Controls().SetText(IDC_PORT, u"eighty");
  ScriptedMessageBoxes boxes;
  EXPECT_FALSE(page.ApplyToItem(8));
  EXPECT_EQ(host_->propertyChanges.size(), 1u);
  sheet.PressButton(IDCANCEL);
}

TEST_F(SnapinPropertyPage, InAWizardItsValiditySetsBackAndNext) {
  CWizardSheet wizard(u"Wizard", IDB_DEMO_WATERMARK, IDB_DEMO_HEADER, nullptr, 0, DemoWizardModule());
  wizard.SetWizardMode();
  GeneralPage page(host_);
  wizard.CPropertySheetEx::AddPage(&page);
  for (const BOOL valid : {FALSE, TRUE}) {
    page.valid = valid;
    page.UpdateSheetButtons();
    UiProcessEvents(10);
    EXPECT_EQ(wizard.WizardButtons(), valid ? PSWIZB_BACK | PSWIZB_NEXT : DWORD(PSWIZB_BACK));
  }
}

TEST(ConsoleLock, TheMainWindowStaysDisabledWhileASheetIsOpen) {
  auto* host = new RecordingHost;
  host->mainWindow =
      UiCreateMessageWindow(u"main", [](HWND, UINT, WPARAM, LPARAM, void*) -> LRESULT { return 0; }, nullptr);
  {
    CWizardSheet sheet(u"Sheet", 0, 0);
    // A long operation ends while the sheet is open: its busy cursor does
    // not enable the disabled main window.
    DisableConsole(host);
    EXPECT_EQ(host->mainEnabled, std::vector<BOOL>{FALSE});
    EXPECT_TRUE(ConsoleKeptDisabled(host->mainWindow));
    EXPECT_FALSE(ReenableConsole());
    EnableWindow(host->mainWindow, FALSE);
    {
      CBusyCursor busy;
    }
    EXPECT_FALSE(IsWindowEnabled(host->mainWindow));
  }
  // The last sheet went: the console enabled its window again.
  EXPECT_TRUE(OpenSheetCount::NoneOpen());
  EXPECT_EQ(host->mainEnabled, (std::vector<BOOL>{FALSE, TRUE}));
  EXPECT_FALSE(ConsoleKeptDisabled(host->mainWindow));
  DestroyWindow(host->mainWindow);
  host->Release();
}

}  // namespace
