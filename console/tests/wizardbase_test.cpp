// The wizard page and sheet base: the buttons of each place, applying all
// pages in order, the parent page that a refusal makes active, the
// completion summary and the flags of the sheet.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "console/tests/wizard_demo/demowizard.h"
#include "platform/ui/app.h"
#include "platform/ui/testing/scriptedmessages.h"

namespace {

// A sheet that keeps every set of buttons delivered to it.
class RecordingSheet : public CWizardSheet {
 public:
  explicit RecordingSheet(bool wizard) : CWizardSheet(u"Recording", IDB_DEMO_WATERMARK, IDB_DEMO_HEADER, nullptr, 0,
                                                      DemoWizardModule()) {
    if (wizard) SetWizardMode();
  }
  std::vector<DWORD> delivered;

 protected:
  void OnSetWizardButtons(DWORD flags) override {
    delivered.push_back(flags);
    CWizardSheet::OnSetWizardButtons(flags);
  }
};

class Source final : public ISummarySource {
 public:
  explicit Source(std::u16string text) : text_(std::move(text)) {}
  void GetSummary(std::u16string* text) override { *text = text_; }

 private:
  std::u16string text_;
};

class WizardBase : public ::testing::Test {
 protected:
  void TearDown() override { UiProcessEvents(0); }
  ScriptedMessageBoxes boxes_;
  ConnectionSettings settings_;
};

TEST_F(WizardBase, EachPlaceAndValidityGivesItsButtons) {
  const struct {
    int position;
    BOOL valid;
    DWORD buttons;
  } table[] = {
      {0, TRUE, PSWIZB_NEXT},
      {0, FALSE, 0},
      {1, TRUE, PSWIZB_BACK | PSWIZB_NEXT},
      {1, FALSE, PSWIZB_BACK},
      {2, TRUE, PSWIZB_BACK | PSWIZB_FINISH},
      {2, FALSE, PSWIZB_BACK},
      {3, TRUE, 0},
      {-1, FALSE, 0},
  };
  for (const auto& row : table) {
    EXPECT_EQ(CWizardPage::WizardButtonsFor(row.position, row.valid), row.buttons) << row.position;
    RecordingSheet sheet(true);
    CScriptedPage page(&sheet, row.position);
    page.valid = row.valid;
    sheet.AddPage(&page);
    // Without a view nothing is posted.
    page.UpdateWizardButtons(TRUE);
    ASSERT_TRUE(sheet.Create());
    UiProcessEvents(10);
    // The page's activation posted the buttons of its validity.
    ASSERT_EQ(sheet.delivered.size(), 1u) << row.position;
    EXPECT_EQ(sheet.delivered[0], row.buttons) << row.position << " " << row.valid;
    EXPECT_EQ(sheet.WizardButtons(), row.buttons);
    // A change of the page posts them again and marks the page modified.
    page.UpdatePageState();
    UiProcessEvents(10);
    ASSERT_EQ(sheet.delivered.size(), 2u);
    EXPECT_EQ(sheet.delivered[1], row.buttons);
    EXPECT_TRUE(page.IsModified());
    sheet.PressButton(IDCANCEL);
  }
  // A Properties sheet hears no button call at all.
  RecordingSheet properties(false);
  CScriptedPage page(&properties, CWizardPage::kMiddle);
  properties.AddPage(&page);
  ASSERT_TRUE(properties.Create());
  page.UpdateWizardButtons(TRUE);
  page.OnPageChanged();
  UiProcessEvents(10);
  EXPECT_TRUE(properties.delivered.empty());
  EXPECT_TRUE(properties.IsChanged());
  EXPECT_TRUE(properties.ButtonEnabled(ID_APPLY_NOW));
  properties.PressButton(IDCANCEL);
}

TEST_F(WizardBase, FinishAppliesThePagesInOrderUntilOneRefuses) {
  CWizardSheet wizard(u"Wizard", IDB_DEMO_WATERMARK, IDB_DEMO_HEADER, nullptr, 0, DemoWizardModule());
  wizard.SetWizardMode();
  CScriptedPage first(&wizard, 0), refusing(&wizard, 1), after(&wizard, 1), last(&wizard, 2, IDD_DEMO_DONE);
  refusing.applyAnswer = FALSE;
  for (CScriptedPage* page : {&first, &refusing, &after, &last}) wizard.AddPage(page);
  ASSERT_TRUE(wizard.Create());
  // To the last page by jumping there; the pages between were never shown.
  first.nextAnswer = IDD_DEMO_DONE;
  UiProcessEvents(10);
  ASSERT_TRUE(wizard.PressButton(ID_WIZNEXT));
  UiProcessEvents(10);
  ASSERT_TRUE(wizard.ButtonEnabled(ID_WIZFINISH));
  ASSERT_TRUE(wizard.PressButton(ID_WIZFINISH));
  EXPECT_EQ(first.applies, 1);
  EXPECT_EQ(refusing.applies, 1);
  EXPECT_FALSE(refusing.HasWindow());
  EXPECT_EQ(after.applies, 0);
  EXPECT_EQ(last.applies, 0);
  // The wizard stays open on its current page; the refusing page is no
  // parent page, so it does not become active.
  EXPECT_FALSE(wizard.Ended());
  EXPECT_EQ(wizard.GetActivePage(), &last);
  EXPECT_FALSE(wizard.IsApplied());
  // Once it accepts, Finish ends the wizard.
  refusing.applyAnswer = TRUE;
  ASSERT_TRUE(wizard.PressButton(ID_WIZFINISH));
  EXPECT_EQ(after.applies, 1);
  EXPECT_EQ(last.applies, 1);
  EXPECT_EQ(wizard.Result(), ID_WIZFINISH);
}

TEST_F(WizardBase, ARefusingPageNeverShownBecomesActiveOnlyAsAParentPage) {
  for (const char* pageClass : {"COtherPage", CWizardPage::kParentPageClass}) {
    CWizardSheet sheet(u"Properties", 0, 0, nullptr, 0, DemoWizardModule());
    CScriptedPage general(&sheet, -1), parent(&sheet, -1, IDD_DEMO_NAME);
    parent.applyAnswer = FALSE;
    parent.pageClass = pageClass;
    sheet.AddPage(&general);
    sheet.AddPage(&parent);
    ASSERT_TRUE(sheet.Create());
    ASSERT_FALSE(parent.HasWindow());
    ASSERT_TRUE(sheet.PressButton(IDOK));
    EXPECT_EQ(parent.applies, 1);
    EXPECT_FALSE(sheet.Ended());
    const bool isParent = std::string(pageClass) == CWizardPage::kParentPageClass;
    EXPECT_EQ(sheet.GetActivePage(), isParent ? static_cast<CPropertyPageEx*>(&parent) : &general) << pageClass;
    EXPECT_EQ(parent.HasWindow(), isParent);
    // OK set the applied flag although a page refused: the pages before it
    // have written their values already (kept as the sheets were built).
    EXPECT_TRUE(sheet.IsApplied());
    sheet.PressButton(IDCANCEL);
    EXPECT_EQ(sheet.Result(), IDCANCEL);
  }
}

TEST_F(WizardBase, ApplyAndOkSetTheAppliedFlagAndTheApplyingFlag) {
  CWizardSheet sheet(u"Properties", 0, 0, nullptr, 0, DemoWizardModule());
  CScriptedPage page(&sheet, -1);
  sheet.AddPage(&page);
  ASSERT_TRUE(sheet.Create());
  page.OnPageChanged();
  ASSERT_TRUE(sheet.PressButton(ID_APPLY_NOW));
  EXPECT_TRUE(page.appliedWhileApplying);
  EXPECT_FALSE(page.IsApplying());
  EXPECT_TRUE(sheet.IsApplied());
  // A refusing Apply keeps the page modified.
  page.applyAnswer = FALSE;
  page.OnPageChanged();
  sheet.SetApplied(FALSE);
  ASSERT_TRUE(sheet.PressButton(ID_APPLY_NOW));
  EXPECT_TRUE(page.IsModified());
  EXPECT_FALSE(sheet.IsApplied());
  // OK ends the sheet with IDOK once every page accepts.
  page.applyAnswer = TRUE;
  ASSERT_TRUE(sheet.PressButton(IDOK));
  EXPECT_FALSE(page.appliedWhileApplying);
  EXPECT_EQ(sheet.Result(), IDOK);
}

TEST_F(WizardBase, TheSummaryHasEachSourceAsOftenAsItWasAdded) {
  CWizardSheet wizard(u"Wizard", IDB_DEMO_WATERMARK, IDB_DEMO_HEADER, nullptr, 0, DemoWizardModule());
  wizard.SetWizardMode();
  CWizardCompletionPage done(&wizard, IDD_DEMO_DONE, 0, DemoWizardModule());
  Source a(u"First paragraph"), b(u"Second paragraph");
  done.AddSummarySource(&a);
  done.AddSummarySource(&b);
  done.AddSummarySource(&a);
  EXPECT_EQ(done.BuildSummary(), u"First paragraph\r\nSecond paragraph\r\nFirst paragraph");
  done.RemoveSummarySource(&a);
  EXPECT_EQ(done.BuildSummary(), u"Second paragraph\r\nFirst paragraph");
  done.RemoveSummarySource(&b);
  done.RemoveSummarySource(&b);  // no longer there: nothing
  EXPECT_EQ(done.BuildSummary(), u"First paragraph");
  // Filling the controls puts the summary and the completion note there.
  wizard.SetCompletionNote(u"Done soon.");
  ASSERT_TRUE(done.UpdateData(FALSE));
  EXPECT_EQ(done.Controls().Text(IDC_WIZARD_SUMMARY), u"First paragraph");
  EXPECT_EQ(done.Controls().Text(IDC_WIZARD_NOTE), u"Done soon.");
  // Reading back keeps nothing.
  done.Controls().SetText(IDC_WIZARD_SUMMARY, u"typed");
  ASSERT_TRUE(done.UpdateData(TRUE));
  EXPECT_EQ(done.BuildSummary(), u"First paragraph");
  // A completion page without 4317 shows the summary only.
  CWizardCompletionPage plain(&wizard, IDD_DEMO_DONE_PLAIN, 0, DemoWizardModule());
  plain.AddSummarySource(&b);
  ASSERT_FALSE(plain.Controls().Has(IDC_WIZARD_NOTE));
  ASSERT_TRUE(plain.UpdateData(FALSE));
  EXPECT_EQ(plain.Controls().Text(IDC_WIZARD_SUMMARY), u"Second paragraph");
}

TEST_F(WizardBase, TheDemoWizardSummarisesItsPagesAndFinishes) {
  CDemoWizard wizard(&settings_);
  ASSERT_TRUE(wizard.Create());
  // The exterior pages' title has the title font.
  EXPECT_EQ(reinterpret_cast<HFONT>(SendDlgItemMessageW(wizard.welcome.GetSafeHwnd(), IDC_WIZARD_TITLE, WM_GETFONT,
                                                         0, 0)),
            wizard.welcome.TitleFont());
  for (int step = 0; step < 3; ++step) {
    UiProcessEvents(10);
    ASSERT_TRUE(wizard.PressButton(ID_WIZNEXT)) << step;
  }
  SetDlgItemTextW(wizard.name.GetSafeHwnd(), IDC_PORT, u"8080");
  EXPECT_EQ(wizard.GetActivePage(), &wizard.done);
  EXPECT_EQ(wizard.done.Controls().Text(IDC_WIZARD_SUMMARY), u"Server: parent.example.net, port 80\r\nSchedule: Weekly");
  EXPECT_EQ(wizard.done.Controls().Text(IDC_WIZARD_NOTE), u"The library connects to the server at its next update.");
  // Back and forth: the summary is built again from the pages' values.
  UiProcessEvents(10);
  ASSERT_TRUE(wizard.PressButton(ID_WIZBACK));
  wizard.options.Controls().CheckRadio(IDC_DAILY, IDC_MONTHLY, IDC_MONTHLY);
  UiProcessEvents(10);
  ASSERT_TRUE(wizard.PressButton(ID_WIZNEXT));
  EXPECT_EQ(wizard.done.Controls().Text(IDC_WIZARD_SUMMARY), u"Server: parent.example.net, port 80\r\nSchedule: Monthly");
  UiProcessEvents(10);
  ASSERT_TRUE(wizard.PressButton(ID_WIZFINISH));
  EXPECT_EQ(wizard.Result(), ID_WIZFINISH);
  EXPECT_EQ(settings_.port, 8080u);
  EXPECT_EQ(settings_.schedule, 2);
}

}  // namespace
